// The operating-system layer.  Everything that differs between Windows and
// POSIX systems is behind these declarations; platform/posix/ and
// platform/win32/ implement them.  Nothing here reports messages: failures
// return -1 (or false, or null) and leave the system error number set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Format checking for printf-style functions.  The MinGW C++ runtime formats
// with its own C99 printf (%zu, %lld and %g as on Linux), which GCC checks
// under a different archetype than plain `printf` (the Microsoft one).
// Usage: void f(const char* fmt, ...) SONDREL_PRINTF(1, 2);
#if defined(__MINGW32__)
#define SONDREL_PRINTF(fmt, first) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, first)))
#elif defined(__GNUC__)
#define SONDREL_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define SONDREL_PRINTF(fmt, first)
#endif

// The end of a line of text the program prints: "\r\n" on Windows (the
// console and the streams are in binary mode), "\n" elsewhere.  A macro, so
// that it joins string literals.
#ifdef _WIN32
#define SONDREL_NEWLINE "\r\n"
#else
#define SONDREL_NEWLINE "\n"
#endif

namespace platform {

#ifdef _WIN32
inline constexpr char PATH_SEP = '\\';
inline constexpr bool WINDOWS = true;
#else
inline constexpr char PATH_SEP = '/';
inline constexpr bool WINDOWS = false;
#endif

// True for the characters that separate path components: '/' everywhere,
// and '\' as well on Windows.
inline bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The full path of the running program, or "" when it cannot be found.
std::string program_path();

// The argument vector of the process.  On Windows it is made from the whole
// command line (GetCommandLineA) by split_command_line, with argument 0
// replaced by program_path(); elsewhere it is argv as given.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Splits a Windows command line.  The first word is the program's name as
// written (up to the first blank, or between double quotes when it starts
// with one).  The rest is cut into words at blanks (space, tab); a word may
// be enclosed in double or single quotes, inside which blanks belong to the
// word and either quote character ends it.  A quote met outside quotes
// starts a quoted word at the character after it, dropping the text before
// it in the same word; a quote that ends a word also ends it when no blank
// follows ("a"b gives a and b).  A quoted word may be empty; an unclosed
// one runs to the end of the line.  Portable, so that it is tested on every
// system.
std::vector<std::string> split_command_line(const char* command_line);

// Fixed places of the configuration files read at start-up.
// The main configuration file when the settings name none.
inline constexpr const char* DEFAULT_MAIN_CONFIG =
    WINDOWS ? "C:\\WINDOWS\\SONDREL.CFG" : "/etc/sondrel.cfg";
// The configuration file in the program's own folder.
inline constexpr const char* PROGRAM_CONFIG_NAME = WINDOWS ? "SONDREL.CFG" : "sondrel.cfg";
// The names tried in the home folder, in this order; the first that opens is
// read.
inline constexpr const char* HOME_CONFIG_NAMES[] = {"sondrel.cfg", "_sondrel.cfg", ".sondrel.cfg"};

// The folder of `path` with its trailing separator ("a/b/c" gives "a/b/"),
// or "" when the path has no folder.
std::string dir_of(const std::string& path);

// `dir` and `name` joined by one separator (none added when `dir` is empty
// or already ends in one).
std::string join_path(const std::string& dir, const std::string& name);

// Environment variable or null.
const char* get_env(const char* name);

// System error number (errno on POSIX, errno after translating the Win32
// error on Windows) and its text.
int last_error();
void set_last_error(int err);
std::string error_text(int err);

// File facts.  Times are seconds since the epoch; -1 when unknown.
bool is_directory(const char* path);
// The absolute path of an existing file or folder with every link resolved
// (realpath; on Windows the final path of the opened handle), so that two
// names of one file give one text; "" when the path cannot be resolved.
std::string real_path(const char* path);
bool file_exists(const char* path);
// True when both names reach one existing file (the same device and inode;
// on Windows the same volume and file index), whatever the names look like.
bool same_file(const char* a, const char* b);
int64_t modification_time(const char* path);
// Sets the modification time of a file or a folder; 0, or -1 with the
// system error set.
int set_modification_time(const char* path, int64_t seconds);

// A new, empty folder in the system's temporary folder, named from `prefix`
// and made unique; its full path, or "" with the system error set.
std::string make_temp_dir(const char* prefix);

// A scratch file for reading and writing, in the system's temporary
// folder, removed when it is closed; nullptr with the system error set.
// Safe to call from several threads at once (the Windows runtime's own
// tmpfile() is not: two threads may be given one name, and one fails).
std::FILE* scratch_file();

// A whole file mapped read-only into memory.  open() fails with the system
// error set; when the file exists but cannot be mapped (a device, a pipe, an
// empty file on some systems) it fails with `mappable` set to false so that
// the caller can read it through a buffered stream instead.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { close(); }

  // 0 on success; -1 with the system error set.  `*mappable` (may be null)
  // tells whether a failure came from the mapping rather than the opening.
  int open(const char* path, bool* mappable);
  void close();
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
#ifdef _WIN32
  void* file_ = nullptr;     // HANDLE
  void* mapping_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
};

// Buffered binary reading of a file (the fallback for unmappable files).
FILE* open_binary(const char* path, const char* mode);

// The names in a folder in the order the system returns them ("." and ".."
// included, as find-first/find-next return them).  0, or -1 with the system
// error set.
int list_directory(const char* dir, std::vector<std::string>& names);

// A command started through the shell with its standard output readable
// (text mode on Windows).  close_pipe waits for it and returns its exit code,
// or -1 when it could not be waited for or did not exit normally.
FILE* open_pipe(const char* command);
int close_pipe(FILE* pipe);

// Standard input and output switched to binary mode where that matters.
void set_binary_mode(FILE* f);

// True when the processor and the system run AVX2 instructions (the
// synthesizer's wider inner loops; they give the same results).
bool cpu_has_avx2();

// Sleeping and the millisecond clock (GetTickCount on Windows: it wraps
// after 49.7 days, so compare differences).
void sleep_ms(unsigned ms);
uint32_t tick_ms();

// Seconds since the epoch with a fractional part (for seeding and timing).
double now_seconds();

// The process's id (for seeding).
uint32_t process_id();

// Raises the calling thread above normal priority; 0 on success.
int raise_thread_priority();

// Console break (Ctrl+C, Ctrl+Break on a Windows console).  The handler
// returns true when it handled the event.  On POSIX systems a break arrives
// as SIGINT and goes to the signal handler instead, so this installs nothing
// and returns 0.
using BreakHandler = bool (*)();
int install_console_break_handler(BreakHandler handler);

// Termination signals: SIGINT, SIGTERM (and SIGHUP, SIGQUIT where they
// exist).  The handler runs in signal context: it may only touch lock-free
// atomics and write with write_stderr_raw.  A blocked system call is not
// restarted after the handler: it fails with EINTR, so that an open or a
// write that waits for a reader (a FIFO) sees the signal.
using SignalHandler = void (*)(int sig);
int install_signal_handler(int sig, SignalHandler handler);
// The termination signals of this system, in the order they are installed.
const std::vector<int>& termination_signals();
int interrupt_signal();  // SIGINT

// An unbuffered write to standard error that is safe in a signal handler.
void write_stderr_raw(const char* text, size_t length);

// Seeds the C library's random() generator, which libmikmod draws on for its
// random vibrato and tremolo waves.  Linux has it in the C library; the
// Windows builds define random() and srandom() with the same generator, so
// that a module renders the same samples on every platform.
void seed_libc_random(unsigned seed);

}  // namespace platform

#include <atomic>

namespace platform {
// Console breaks and interrupt signals received.  It lives here because a
// signal handler touches it; the playback loop reads a non-zero value as a
// quit command.  One per process by nature.
std::atomic<int>& interrupt_count();
}  // namespace platform
