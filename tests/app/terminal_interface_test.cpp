// The terminal interface driven as a user would: the program runs on a
// pseudo-terminal and plays through the ALSA "pulse" device (a PulseAudio
// null sink in CI gives it real time without hardware); the test reads the
// status line and types keys.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "tests/support/patch_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A song of one note held for `seconds` (120 beats a minute, 480 ticks).
void write_song(const std::string& path, int seconds) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  t.note_on(0, 0, 60, 100).note_off(static_cast<uint32_t>(seconds) * 960, 0, 60).end();
  f.tracks.push_back(t);
  const std::vector<uint8_t> bytes = f.bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool pulse_reachable() {
  if (!test_support::test_env("PULSE_SERVER").empty()) return true;
  const std::string runtime = test_support::test_env("XDG_RUNTIME_DIR");
  std::error_code ec;
  return !runtime.empty() && std::filesystem::exists(runtime + "/pulse/native", ec);
}

// The program on the slave side of a pseudo-terminal; the test holds the
// master.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave, &initial_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) ::close(slave);
      ::close(master_);
      std::vector<char*> argv, envp;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ::close(slave);
  }
  ~TerminalRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }
  void signal(int sig) { kill(pid_, sig); }
  const termios& initial() const { return initial_; }
  termios current() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  void type(const char* keys) { EXPECT_GT(::write(master_, keys, strlen(keys)), 0); }

  // Reads for `seconds`, or until `done` says the output so far is enough.
  template <class Done>
  bool read_until(double seconds, Done done) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (done(out_)) return true;
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return done(out_);  // the child closed the terminal
        out_.append(buf, static_cast<size_t>(n));
      }
    }
    return done(out_);
  }
  void read_for(double seconds) {
    read_until(seconds, [](const std::string&) { return false; });
  }

  // The exit status, or -1 when it did not end within `seconds`.
  int wait_exit(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      read_for(0.05);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string& out() const { return out_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios initial_{};
  std::string out_;
};

struct Status {
  std::string song;
  int seconds = -1;
  bool paused = false;
};

// The last status line shown so far.
Status last_status(const std::string& out) {
  static const std::regex line(R"(\x1b\[K(\S+)  (\d+):(\d\d) / \d+:\d\d  voices \d+/\d+  volume \d+%(  \[paused\])?)");
  Status s;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    s.song = m[1];
    s.seconds = std::stoi(m[2]) * 60 + std::stoi(m[3]);
    s.paused = m[4].matched;
  }
  return s;
}

// The songs, the patch and the configuration in `dir`, and the program's
// environment.
std::vector<std::string> prepare(const TempDir& dir) {
  write_song(dir.file("first.mid"), 20);
  write_song(dir.file("second.mid"), 20);
  write_song(dir.file("short.mid"), 1);
  EXPECT_TRUE(write_patch_file(dir.file("tone.pat"), sine_patch()));  // sounds to its end
  std::ofstream(dir.file("sondrel.cfg")) << "dir " << dir.path.string() << "\nbank 0\n 0 tone.pat\n";
  std::vector<std::string> env = {"HOME=" + dir.path.string(), "PATH=/usr/bin:/bin",
                                  "TERM=xterm"};
  for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_SERVER"})
    if (!test_support::test_env(name).empty())
      env.push_back(std::string(name) + "=" + test_support::test_env(name));
  return env;
}

TEST(TerminalInterface, EveryWayOutGivesTheTerminalItsSettingsBack) {
  if (!pulse_reachable())
    GTEST_SKIP() << "no PulseAudio daemon is reachable (the terminal test plays in real time)";
  TempDir dir("sondrel-terminal-");
  const std::vector<std::string> env = prepare(dir);
  struct Case {
    const char* what;
    const char* song;
    int sig;           // sent once the song plays; 0 for none
    const char* keys;  // typed once the song plays
    int status;
  };
  const Case cases[] = {
      {"the end of the list", "short.mid", 0, "", 0},
      {"Ctrl-C", "first.mid", 0, "\x03", 0},  // an interrupt ends the list, not in error
      {"SIGTERM", "first.mid", SIGTERM, "", 1},
  };
  for (const Case& c : cases) {
    TerminalRun run({test_support::sondrel_program_path(), "-c", dir.file("sondrel.cfg"), "-Od",
                     "-o", "pulse", dir.file(c.song)},
                    env);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until(6, [](const std::string& o) { return last_status(o).seconds >= 0; }))
        << c.what << run.out();
    if (c.sig) run.signal(c.sig);
    if (c.keys[0]) run.type(c.keys);
    EXPECT_EQ(run.wait_exit(5), c.status) << c.what << run.out();
    EXPECT_EQ(run.current().c_lflag, run.initial().c_lflag) << c.what;
  }
}

TEST(TerminalInterface, StatusLineAndKeysOnAPseudoTerminal) {
  if (!pulse_reachable())
    GTEST_SKIP() << "no PulseAudio daemon is reachable (the terminal test plays in real time)";
  TempDir dir("sondrel-terminal-");
  const std::vector<std::string> env = prepare(dir);

  TerminalRun run({test_support::sondrel_program_path(), "-c", dir.file("sondrel.cfg"), "-Od",
                   "-o", "pulse", dir.file("first.mid"), dir.file("second.mid")},
                  env);
  ASSERT_TRUE(run.started());

  // The status line advances as the song plays, with the keys read raw.
  ASSERT_TRUE(run.read_until(6, [](const std::string& o) { return last_status(o).seconds >= 1; }))
      << run.out();
  EXPECT_EQ(last_status(run.out()).song, "first.mid");
  EXPECT_EQ(run.current().c_lflag & (ICANON | ECHO), 0u);

  // Space pauses: the time stops.
  run.type(" ");
  ASSERT_TRUE(run.read_until(2, [](const std::string& o) { return last_status(o).paused; }))
      << run.out();
  run.read_for(0.3);
  const int paused_at = last_status(run.out()).seconds;
  run.read_for(1.2);
  EXPECT_TRUE(last_status(run.out()).paused);
  EXPECT_EQ(last_status(run.out()).seconds, paused_at);

  // Space again plays on; n moves to the next song.
  run.type(" ");
  run.read_for(0.2);
  run.type("n");
  EXPECT_TRUE(run.read_until(
      4, [](const std::string& o) { return last_status(o).song == "second.mid"; }))
      << run.out();

  // q quits with status 0 and gives the terminal its settings back.
  run.type("q");
  EXPECT_EQ(run.wait_exit(4), 0) << run.out();
  const termios after = run.current();
  EXPECT_EQ(after.c_lflag, run.initial().c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], run.initial().c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], run.initial().c_cc[VTIME]);
}

}  // namespace

#endif
