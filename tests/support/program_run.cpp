#include "tests/support/program_run.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace test_support {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

#ifdef _WIN32
// Names of environment entries compared the Windows way, without case.
std::string upper_name(const std::string& entry) {
  std::string name = entry.substr(0, entry.find('='));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The window interface is the program's default on Windows, and it stays
// open after its list has played.  A test that runs the program without
// choosing an interface reads its messages, so it gets the text one.
std::vector<std::string> with_text_interface(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != sondrel_program_path()) return args;
  for (size_t i = 1; i < args.size() && args[i] != "--"; i++)
    if (args[i].rfind("-i", 0) == 0) return args;
  std::vector<std::string> words = args;
  words.insert(words.begin() + 1, "-id");
  return words;
}
#endif

}  // namespace

bool quote_command_line(const std::vector<std::string>& args, std::string* line) {
  line->clear();
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.find_first_of("\"'") != std::string::npos) return false;
    if (i > 0) *line += ' ';
    // The program's name always in double quotes (Windows finds its end by
    // them); an argument when it is empty or has a blank.
    if (i == 0 || a.empty() || std::any_of(a.begin(), a.end(), is_blank))
      *line += '"' + a + '"';
    else
      *line += a;
  }
  return true;
}

std::string test_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> home_env(const std::string& home) {
#ifdef _WIN32
  return {"HOME=" + home};
#else
  return {"HOME=" + home, "PATH=/usr/bin:/bin"};
#endif
}

std::string sondrel_program_path() {
#ifdef _WIN32
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(SONDREL_PROGRAM, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return SONDREL_PROGRAM;
  return std::string(full, n);
#else
  return SONDREL_PROGRAM;
#endif
}

ProcessResult run_sondrel(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> words = {sondrel_program_path()};
  words.insert(words.end(), args.begin(), args.end());
  RunOptions options;
  options.folder = folder;
  options.merge_error = true;
  return run_program(words, home_env(folder), options);
}

#ifdef _WIN32

namespace {

// A pump between the parent's end of a pipe and a string, run on a thread
// of its own so that no pipe can fill while another one is waited for.
struct Pump {
  HANDLE pipe = nullptr;
  std::string* sink = nullptr;          // reading: what came out
  const std::string* source = nullptr;  // writing: what goes in
  bool failed = false;
};

DWORD WINAPI pump_read(void* arg) {
  Pump* p = static_cast<Pump*>(arg);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(p->pipe, buf, sizeof buf, &n, nullptr) && n > 0) p->sink->append(buf, n);
  // ERROR_BROKEN_PIPE is the normal end: every writer has closed its end.
  return 0;
}

DWORD WINAPI pump_write(void* arg) {
  Pump* p = static_cast<Pump*>(arg);
  size_t at = 0;
  while (at < p->source->size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(p->source->size() - at, 65536));
    DWORD n = 0;
    if (!WriteFile(p->pipe, p->source->data() + at, want, &n, nullptr)) {
      // The child may end without reading all of its input.
      p->failed = true;
      break;
    }
    at += n;
  }
  CloseHandle(p->pipe);
  p->pipe = nullptr;
  return 0;
}

// Reads what a pipe holds now, without waiting for more.
void drain_pipe(HANDLE pipe, std::string* sink) {
  char buf[4096];
  for (DWORD waiting = 0; PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;) {
    DWORD n = 0;
    if (!ReadFile(pipe, buf, std::min<DWORD>(waiting, sizeof buf), &n, nullptr) || n == 0) return;
    sink->append(buf, n);
  }
}

std::string system_error_text(const char* what) {
  return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

// Both ends of a pipe; the child's end is inheritable, the parent's not.
bool make_pipe(HANDLE* child_end, HANDLE* parent_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return false;
  *child_end = child_reads ? r : w;
  *parent_end = child_reads ? w : r;
  SetHandleInformation(*parent_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void close_handle(HANDLE* h) {
  if (*h) CloseHandle(*h);
  *h = nullptr;
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const RunOptions& options) {
  ProcessResult r;
  if (args.empty()) {
    r.failure = "no program";
    return r;
  }
  std::string line;
  if (!quote_command_line(with_text_interface(args), &line)) {
    r.failure = "an argument holds a quote character, which the command line cannot carry";
    return r;
  }

  // The environment block: the given entries, the system entries the child
  // needs, sorted by name without case as Windows keeps them, each ended by
  // a zero byte and the block by one more.
  std::vector<std::string> entries = env;
  for (const char* name : {"SystemRoot", "PATH", "TEMP", "TMP"}) {
    const std::string upper = upper_name(name);
    const bool given = std::any_of(entries.begin(), entries.end(),
                                   [&](const std::string& e) { return upper_name(e) == upper; });
    const char* value = std::getenv(name);
    if (!given && value) entries.push_back(std::string(name) + "=" + value);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return upper_name(a) < upper_name(b);
  });
  std::string block;
  for (const std::string& e : entries) block += e + '\0';
  block += '\0';

  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(args[0].c_str(), sizeof full, full, nullptr);
  const std::string program = n > 0 && n < sizeof full ? std::string(full, n) : args[0];

  HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
  HANDLE parent_in = nullptr, parent_out = nullptr, parent_err = nullptr;
  if (!make_pipe(&child_in, &parent_in, true) || !make_pipe(&child_out, &parent_out, false) ||
      (!options.merge_error && !make_pipe(&child_err, &parent_err, false))) {
    r.failure = system_error_text("CreatePipe");
    for (HANDLE* h : {&child_in, &parent_in, &child_out, &parent_out, &child_err, &parent_err})
      close_handle(h);
    return r;
  }

  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = options.merge_error ? child_out : child_err;
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  std::vector<char> command(line.begin(), line.end());
  command.push_back('\0');
  // Under heavy parallel load Wine now and then refuses a start with
  // ERROR_INTERNAL_ERROR (1359) before the program exists; the same start a
  // moment later succeeds.  Any other refusal is the test's answer.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3; attempt++) {
    started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW, block.data(),
                             options.folder.empty() ? nullptr : options.folder.c_str(), &si, &pi);
    if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
    Sleep(200);
  }
  if (!started) r.failure = system_error_text("CreateProcessA") + " for " + program;
  // The child holds its own ends now; the parent's copies would keep the
  // pipes open after the child has ended.
  close_handle(&child_in);
  close_handle(&child_out);
  close_handle(&child_err);
  if (!started) {
    close_handle(&parent_in);
    close_handle(&parent_out);
    close_handle(&parent_err);
    return r;
  }
  CloseHandle(pi.hThread);

  Pump in{parent_in, nullptr, &options.input}, out{parent_out, &r.out}, err{parent_err, &r.err};
  HANDLE threads[3];
  DWORD count = 0;
  threads[count++] = CreateThread(nullptr, 0, pump_write, &in, 0, nullptr);
  threads[count++] = CreateThread(nullptr, 0, pump_read, &out, 0, nullptr);
  if (parent_err) threads[count++] = CreateThread(nullptr, 0, pump_read, &err, 0, nullptr);
  bool threads_ok = true;
  for (DWORD i = 0; i < count; i++) threads_ok = threads_ok && threads[i] != nullptr;
  if (threads_ok) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    // The child has ended, and what it wrote is in the pipes.  A process
    // that it started may still hold the pipes' other ends, and for ever:
    // Wine starts its desktop and services from the first program of a
    // session that needs them, and they inherit that program's standard
    // handles.  So the pumps get a while to read to the end; one still
    // blocked after that is stopped, and what its pipe still holds is read.
    if (WaitForMultipleObjects(count, threads, TRUE, 3000) == WAIT_TIMEOUT) {
      for (DWORD i = 0; i < count; i++) {
        if (WaitForSingleObject(threads[i], 0) == WAIT_OBJECT_0) continue;
        CancelSynchronousIo(threads[i]);
        if (WaitForSingleObject(threads[i], 1000) == WAIT_TIMEOUT) TerminateThread(threads[i], 1);
      }
      drain_pipe(parent_out, &r.out);
      if (parent_err) drain_pipe(parent_err, &r.err);
    }
  } else {
    // Without its pumps the child could block on a full pipe: end it.
    r.failure = system_error_text("CreateThread");
    TerminateProcess(pi.hProcess, 255);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  for (DWORD i = 0; i < count; i++) {
    if (!threads[i]) continue;
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
  }
  close_handle(&in.pipe);
  close_handle(&parent_out);
  close_handle(&parent_err);

  DWORD code = 0;
  if (GetExitCodeProcess(pi.hProcess, &code) && r.failure.empty()) {
    // Exception codes (0xC0000005 for an access violation ...) are how a
    // crash ends a Windows process: not a normal exit.
    if ((code & 0xC0000000u) == 0xC0000000u)
      r.failure = "ended by exception " + std::to_string(code);
    else
      r.status = static_cast<int>(code);
  }
  CloseHandle(pi.hProcess);
  return r;
}

#else

namespace {

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const RunOptions& options) {
  ProcessResult r;
  if (args.empty()) {
    r.failure = "no program";
    return r;
  }
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || (!options.merge_error && pipe(err_pipe) != 0)) {
    r.failure = std::string("pipe: ") + std::strerror(errno);
    for (int* fd :
         {&in_pipe[0], &in_pipe[1], &out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]})
      close_fd(fd);
    return r;
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // A child that ends without reading all of its input makes the write fail
  // with EPIPE instead of ending the test with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);

  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec: the program gets the
    // default back.
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(options.merge_error ? out_pipe[1] : err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd > 2) close(fd);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close_fd(&in_pipe[0]);
  close_fd(&out_pipe[1]);
  close_fd(&err_pipe[1]);
  if (pid < 0) {
    r.failure = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&in_pipe[1], &out_pipe[0], &err_pipe[0]}) close_fd(fd);
    sigaction(SIGPIPE, &previous, nullptr);
    return r;
  }

  // The input is written as the pipe takes it, while the output is read.
  fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) close_fd(&in_pipe[1]);
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  for (;;) {
    // poll passes over negative descriptors.
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      r.failure = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close_fd(&fds[i].fd);
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
      const ssize_t n = write(fds[2].fd, options.input.data() + written,
                              std::min<size_t>(options.input.size() - written, 65536));
      if (n > 0) written += static_cast<size_t>(n);
      // EPIPE: the child ended or closed its input without reading it all.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
        close_fd(&fds[2].fd);
    }
  }
  for (int i = 0; i < 3; i++) close_fd(&fds[i].fd);
  sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  else if (r.failure.empty())
    r.failure = "ended by signal " + std::to_string(WTERMSIG(status));
  return r;
}

#endif

}  // namespace test_support
