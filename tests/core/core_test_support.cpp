/*
 * Supports the core tests with temporary streams, an isolated player and a way to run a program as
 * a child process. The stream helpers work as a pair: one opens a stream for writing and reading,
 * the other returns all that was written to it. Isolation redirects the player's configuration
 * paths and environment lookups into test data. The process runner, built only off Windows, feeds
 * optional input, collects both output streams and reports the exit status.
 */
#include "core_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

FILE* scratch_stream() {
#ifdef _WIN32
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart, and the counter keeps streams within one
  // process apart.
  const std::string name = (std::filesystem::temp_directory_path() /
                            ("sondrel-stream-" + std::to_string(_getpid()) + "-" +
                             std::to_string(counter++)))
                               .string();
  // "D": the runtime deletes the file when it is closed.
  FILE* f = std::fopen(name.c_str(), "w+bD");
#else
  FILE* f = std::tmpfile();
#endif
  EXPECT_NE(f, nullptr);
  return f;
}

std::string read_stream(FILE* f) {
  // Buffered writes must reach the file before reading starts. The position is left at the end, so
  // a later write appends.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

void isolate_player(Player& p, const ScratchDir& dir, std::map<std::string, std::string>* env) {
  p.core.places.main_config = dir.file("etc-sondrel.cfg");
  p.core.places.program_dir = dir.path() + "/bin/";
  p.core.pause_after_messages = 0;
  // The lambda keeps the map pointer, so the map must outlive the player's lookups. A null map
  // makes every variable look unset.
  p.core.get_env = [env](const char* name) -> const char* {
    if (!env) return nullptr;
    auto it = env->find(name);
    return it == env->end() ? nullptr : it->second.c_str();
  };
}

#ifndef _WIN32
ProcessResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string* input) {
  ProcessResult r;
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if ((input && pipe(in_pipe) != 0) || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (input) {
      dup2(in_pipe[0], 0);
      close(in_pipe[0]);
      close(in_pipe[1]);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops its copies of the write ends; otherwise the reads below would never see end
  // of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (input) {
    close(in_pipe[0]);
    if (!input->empty() && write(in_pipe[1], input->data(), input->size()) < 0)
      r.err = "write failed";
    close(in_pipe[1]);
  }
  // Both pipes are drained together, so a child that fills one cannot block while the parent waits
  // on the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        open_count--;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
#endif
