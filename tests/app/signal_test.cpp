// Interrupt and termination signals during a run (child processes): the
// first interrupts are counted and the run goes on; a further interrupt or
// a termination signal ends the run with status 1.
// Windows has no kill: there a break reaches the program through the console
// (SetConsoleCtrlHandler), so these tests skip there, each saying why.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/dumb_interface.h"
#include "app/entry.h"
#include "base/player.h"
#include "core_test_support.h"
#include "output/output_state.h"
#include "platform/platform.h"

namespace {

// The child's playback loop: reports the interrupt count whenever it
// changes and keeps playing until the run is asked to end.
class PatientPlayback final : public PlaybackDriver {
 public:
  PlayResult play_file(const char*) override;
  void wait_output_done() override {}
  void apply_queue_size() override {}
  int apply_option(int, const char*) override { return 0; }
};

PlayResult PatientPlayback::play_file(const char*) {
  int shown = -1;
  for (;;) {
    int n = platform::interrupt_count().load();
    if (n >= INTERRUPT_TERMINATE) return PlayResult::stopped(CMD_QUIT);
    if (n != shown) {
      shown = n;
      char line[32];
      int len = std::snprintf(line, sizeof line, "count=%d\n", n);
      if (write(1, line, static_cast<size_t>(len)) < 0) _exit(90);
    }
    platform::sleep_ms(2);
  }
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
  int err = -1;  // the child's standard error
};

Child start_child(const ScratchDir& dir) {
  int out_pipe[2], err_pipe[2];
  Child c;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    PatientPlayback playback;
    Player p;
    init_drivers(p);
    p.core.playback = &playback;
    PlayMode* wave = find_play_mode(p, 'w');
    if (!wave) _exit(91);
    p.out.play_mode = wave;
    p.settings.output_name = dir.file("out.wav");
    auto* d = dynamic_cast<DumbInterface*>(p.ctl);
    if (!d) _exit(92);
    d->standard_output = scratch_stream();  // keep the interface's text off the pipe
    _exit(pass_playing_list(p, {"song.mid"}));
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  c.out = out_pipe[0];
  c.err = err_pipe[0];
  return c;
}

// Reads one line (up to '\n') from a pipe; "" at the end of the stream.
std::string read_line(int fd) {
  std::string line;
  char ch;
  while (read(fd, &ch, 1) == 1) {
    line += ch;
    if (ch == '\n') break;
  }
  return line;
}

std::string read_all(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

#endif

namespace {

#ifdef _WIN32
constexpr const char* NO_KILL = "Windows sends no signals to another process (there is no kill)";
#endif

TEST(Signals, ThreeInterruptsAreCountedTheFourthEndsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << NO_KILL;
#else
  ScratchDir dir;
  Child c = start_child(dir);
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(read_line(c.out), "count=0\n");
  std::string err;
  for (int i = 1; i <= 3; i++) {
    ASSERT_EQ(kill(c.pid, SIGINT), 0);
    EXPECT_EQ(read_line(c.err), "Terminated sig=0x02\n");
    EXPECT_EQ(read_line(c.out), "count=" + std::to_string(i) + "\n");
  }
  ASSERT_EQ(kill(c.pid, SIGINT), 0);
  EXPECT_EQ(read_line(c.err), "Terminated sig=0x02\n");
  EXPECT_EQ(wait_status(c.pid), 1);
  EXPECT_EQ(read_all(c.err), "");
  EXPECT_EQ(read_all(c.out), "");
  close(c.out);
  close(c.err);
  // The output was closed on the way out: its file is there.
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.wav")));
#endif
}

TEST(Signals, TerminationSignalEndsTheRunAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << NO_KILL;
#else
  ScratchDir dir;
  Child c = start_child(dir);
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(read_line(c.out), "count=0\n");
  ASSERT_EQ(kill(c.pid, SIGTERM), 0);
  EXPECT_EQ(wait_status(c.pid), 1);
  char expect[32];
  std::snprintf(expect, sizeof expect, "Terminated sig=0x%02x\n", SIGTERM);
  EXPECT_EQ(read_all(c.err), expect);
  EXPECT_EQ(read_all(c.out), "");
  close(c.out);
  close(c.err);
#endif
}

}  // namespace
