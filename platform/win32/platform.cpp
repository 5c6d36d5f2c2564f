// Win32 implementation of the operating-system layer.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The errno value closest to a Win32 error code.
int errno_from_win32(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_MOD_NOT_FOUND:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_BAD_ENVIRONMENT:
      return E2BIG;
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DATA:
      return EINVAL;
    case ERROR_WAIT_NO_CHILDREN:
    case ERROR_CHILD_NOT_COMPLETE:
      return ECHILD;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_FILE_INVALID:  // mapping an empty file
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_BAD_DEVICE:
      return ENODEV;
    default:
      return EIO;
  }
}

// Sets errno from the calling thread's last Win32 error; returns -1 so that
// a failing call can end with `return fail_win32();`.
int fail_win32() {
  errno = errno_from_win32(GetLastError());
  return -1;
}

bool file_attributes(const char* path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (!path || !*path) {
    errno = ENOENT;
    return false;
  }
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    fail_win32();
    return false;
  }
  return true;
}

// Seconds between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr int64_t FILETIME_EPOCH_SECONDS = 11644473600LL;

// The break handler the console routine calls.  A console control routine
// takes no context, so the handler is kept here; it is set before the routine
// is installed and only read afterwards.
std::atomic<BreakHandler>& break_handler() {
  static std::atomic<BreakHandler> handler{nullptr};
  return handler;
}

BOOL WINAPI console_control_routine(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  BreakHandler handler = break_handler().load();
  return handler && handler() ? TRUE : FALSE;
}

}  // namespace

std::string program_path() {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    // Truncated: try a larger buffer, up to the longest path Windows allows.
    if (buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> args = split_command_line(GetCommandLineA());
  std::string self = program_path();
  if (self.empty()) self = argc > 0 && argv[0] ? argv[0] : "";
  if (args.empty())
    args.push_back(self);
  else
    args[0] = self;
  return args;
}

const char* get_env(const char* name) { return std::getenv(name); }

int last_error() { return errno; }
void set_last_error(int err) { errno = err; }
std::string error_text(int err) { return std::strerror(err); }

std::string real_path(const char* path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too; the final path follows
  // links and junctions.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  char buffer[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n > 0 && n < sizeof buffer) return std::string(buffer, n);
  char full[MAX_PATH * 4];
  n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : std::string();
}

bool is_directory(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return file_attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool file_exists(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return file_attributes(path, data);
}

namespace {

// The volume and file index of an existing file; false when it cannot be
// opened for its attributes.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

bool same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return file_identity(a, ia) && file_identity(b, ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

int64_t modification_time(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!file_attributes(path, data)) return -1;
  ULARGE_INTEGER t;
  t.LowPart = data.ftLastWriteTime.dwLowDateTime;
  t.HighPart = data.ftLastWriteTime.dwHighDateTime;
  return static_cast<int64_t>(t.QuadPart / 10000000ULL) - FILETIME_EPOCH_SECONDS;
}

int set_modification_time(const char* path, int64_t seconds) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // Backup semantics let CreateFile open a folder as well as a file.
  HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_win32();
  ULARGE_INTEGER t;
  t.QuadPart = static_cast<ULONGLONG>(seconds + FILETIME_EPOCH_SECONDS) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  int err = ok ? 0 : errno_from_win32(GetLastError());
  CloseHandle(h);
  if (!ok) {
    errno = err;
    return -1;
  }
  return 0;
}

std::string make_temp_dir(const char* prefix) {
  char base[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) {
    fail_win32();
    return "";
  }
  // Unique across processes by the process id, within one by trying on.
  std::string stem = join_path(base, std::string(prefix ? prefix : "")) +
                     std::to_string(GetCurrentProcessId()) + "-";
  uint32_t start = GetTickCount();
  for (uint32_t i = 0; i < 10000; ++i) {
    std::string name = stem + std::to_string(start + i);
    if (CreateDirectoryA(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      fail_win32();
      return "";
    }
  }
  errno = EEXIST;
  return "";
}

std::FILE* scratch_file() {
  char folder[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof folder, folder);
  char name[MAX_PATH + 1];
  // GetTempFileNameA makes the file, under a name no other caller gets.
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "snd", 0, name) == 0) {
    fail_win32();
    return nullptr;
  }
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fail_win32();
    DeleteFileA(name);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "w+b");
  if (!stream) _close(fd);
  return stream;
}

int MappedFile::open(const char* path, bool* mappable) {
  close();
  if (mappable) *mappable = true;
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // Other readers may open the file at the same time (a SoundFont stays open
  // while its presets are read, two players may read one song); writers are
  // kept out so that the mapped view stays what was opened.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder cannot be opened without backup semantics; say what it is.
    if (GetLastError() == ERROR_ACCESS_DENIED && is_directory(path)) {
      errno = EISDIR;
      return -1;
    }
    return fail_win32();
  }
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  bool sized = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
  DWORD type = GetFileType(file);
  uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
  if (type != FILE_TYPE_DISK || !sized || size == 0 || size > SIZE_MAX) {
    // A device, a pipe or an empty file: read it through a buffered stream.
    CloseHandle(file);
    if (mappable) *mappable = false;
    errno = ENODEV;
    return -1;
  }
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    int err = errno_from_win32(GetLastError());
    CloseHandle(file);
    if (mappable) *mappable = false;
    errno = err;
    return -1;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    int err = errno_from_win32(GetLastError());
    CloseHandle(mapping);
    CloseHandle(file);
    if (mappable) *mappable = false;
    errno = err;
    return -1;
  }
  file_ = file;
  mapping_ = mapping;
  data_ = static_cast<const uint8_t*>(view);
  size_ = static_cast<size_t>(size);
  return 0;
}

void MappedFile::close() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_) CloseHandle(static_cast<HANDLE>(mapping_));
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  file_ = nullptr;
}

FILE* open_binary(const char* path, const char* mode) { return std::fopen(path, mode); }

int list_directory(const char* dir, std::vector<std::string>& names) {
  if (!dir || !*dir) {
    errno = ENOENT;
    return -1;
  }
  std::string pattern = dir;
  if (!is_path_separator(pattern.back())) pattern += PATH_SEP;
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (file_attributes(dir, data)) {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return -1;
      }
      // A folder without even "." and ".." (a drive's root) is empty.
      if (err == ERROR_FILE_NOT_FOUND) return 0;
    }
    errno = errno_from_win32(err);
    return -1;
  }
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) {
    errno = errno_from_win32(err);
    return -1;
  }
  return 0;
}

FILE* open_pipe(const char* command) { return _popen(command, "rt"); }
int close_pipe(FILE* pipe) { return _pclose(pipe); }

void set_binary_mode(FILE* f) {
  if (f) _setmode(_fileno(f), _O_BINARY);
}

void sleep_ms(unsigned ms) { Sleep(ms); }

uint32_t tick_ms() { return GetTickCount(); }

uint32_t process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int raise_thread_priority() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) return fail_win32();
  return 0;
}

int install_console_break_handler(BreakHandler handler) {
  break_handler().store(handler);
  if (!SetConsoleCtrlHandler(console_control_routine, handler ? TRUE : FALSE)) return fail_win32();
  return 0;
}

int install_signal_handler(int sig, SignalHandler handler) {
  // The runtime resets a handler to the default before calling it, so a
  // handler that wants the next signal too installs itself again.
  return std::signal(sig, handler) == SIG_ERR ? -1 : 0;
}

const std::vector<int>& termination_signals() {
  static const std::vector<int> sigs = {SIGINT, SIGTERM};
  return sigs;
}

int interrupt_signal() { return SIGINT; }

void write_stderr_raw(const char* text, size_t length) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (length > 0) {
    DWORD chunk = length > 65536 ? 65536 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(h, text, chunk, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

}  // namespace platform
