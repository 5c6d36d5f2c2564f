// POSIX implementation of the operating-system layer.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

// Implements the calls of platform.h on POSIX, with some Linux specifics such as /proc/self/exe.
// Most functions are thin wrappers that pass the system's result on and leave errno as the error
// number; where cleanup follows a failure, errno is saved first and put back after it. MappedFile
// is the part that holds resources between calls, a descriptor and a mapping that its close()
// releases.
std::string program_path() {
  char buf[4096];
  // readlink adds no terminator, so one byte is held back: at most 4095 are read and buf[n] stays
  // inside the buffer.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

const char* get_env(const char* name) { return std::getenv(name); }

void seed_libc_random(unsigned seed) { srandom(seed); }

int last_error() { return errno; }
void set_last_error(int err) { errno = err; }
std::string error_text(int err) { return std::strerror(err); }

std::string real_path(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (!resolved) return "";
  // realpath allocated the text with malloc because it was given no buffer; it is copied before
  // being freed.
  std::string out = resolved;
  std::free(resolved);
  return out;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int64_t modification_time(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

int set_modification_time(const char* path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path, times, 0);
}

std::string make_temp_dir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  // mkdtemp needs the six X's at the very end and replaces them in place, so tmpl itself becomes
  // the result. With TMPDIR unset or empty and the prefix "abc" the template is "/tmp/abcXXXXXX".
  std::string tmpl = join_path(base, std::string(prefix ? prefix : "") + "XXXXXX");
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl;
}

std::FILE* scratch_file() { return std::tmpfile(); }

int MappedFile::open(const char* path, bool* mappable) {
  // Releases an earlier mapping, so one object can be opened again and again.
  close();
  // Stays true when the opening fails or the path is a folder, where a buffered stream would not
  // help either.
  if (mappable) *mappable = true;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  // mmap rejects a length of zero, and files such as those in /proc report size 0 yet have
  // content, so these go to the caller's stream fallback along with pipes and devices.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    if (mappable) *mappable = false;
    errno = ENODEV;
    return -1;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    int err = errno;
    ::close(fd);
    if (mappable) *mappable = false;
    errno = err;
    return -1;
  }
  // The members are set only once everything has succeeded, so a failed open leaves the object
  // closed, with null data and size 0.
  fd_ = fd;
  data_ = static_cast<const uint8_t*>(p);
  size_ = static_cast<size_t>(st.st_size);
  return 0;
}

void MappedFile::close() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
  // The reset makes a second close(), such as the destructor's, do nothing.
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
}

FILE* open_binary(const char* path, const char* mode) { return std::fopen(path, mode); }

int list_directory(const char* dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before the loop and read before closedir can change it. Names are appended to what the
  // vector already holds.
  errno = 0;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  int err = errno;
  closedir(d);
  if (err) {
    errno = err;
    return -1;
  }
  return 0;
}

FILE* open_pipe(const char* command) { return popen(command, "r"); }
int close_pipe(FILE* pipe) {
  int status = pclose(pipe);
  if (status == -1) return -1;
  // A command that exits with 3 gives 3; one killed by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_binary_mode(FILE*) {}

void sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t tick_ms() {
  using namespace std::chrono;
  // Cutting to 32 bits makes the counter wrap, but unsigned differences stay right across it: 16 -
  // 4294967280 gives 32.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t process_id() { return static_cast<uint32_t>(getpid()); }

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int raise_thread_priority() {
  // Without real-time privileges a thread can only be made nicer on Linux;
  // try the nice value of the calling thread and report what happened.
  errno = 0;
  // -1 is also a valid nice value, so errno, cleared above, decides whether the call failed. Going
  // from 0 to -1 raises the priority and normally needs a privilege.
  int cur = getpriority(PRIO_PROCESS, 0);
  if (cur == -1 && errno != 0) return -1;
  return setpriority(PRIO_PROCESS, 0, cur - 1) == 0 ? 0 : -1;
}

int install_console_break_handler(BreakHandler) { return 0; }

int install_signal_handler(int sig, SignalHandler handler) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: see the header
  return sigaction(sig, &sa, nullptr);
}

const std::vector<int>& termination_signals() {
  static const std::vector<int> sigs = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  return sigs;
}

int interrupt_signal() { return SIGINT; }

void write_stderr_raw(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(2, text, length);
    // A short write goes on with the rest and an interrupted one is retried. Any other error, or a
    // write of zero bytes, gives up silently, so a signal handler cannot loop here forever on a
    // dead stream.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace platform
