/*
 * Steers the program from a separate process: finds its windows, posts or sends them messages, and
 * polls until the effect shows. Polls go through wait_for, which calls polling.each before its
 * looks, so a driver that sets it can answer boxes or pump messages meanwhile. Queries are sent
 * with a time limit, while commands are posted because they may open a modal box. Failed checks
 * add up in one counter, which finish turns into the exit status. out_folder must be set before a
 * screenshot, since the request and its answer are both named from it.
 */
#include "tests/win32/driver_support.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "gui/win32/resource_ids.h"

namespace driver {

int failures = 0;
Polling polling;
std::string out_folder;

// ---- checks ----

void check(bool ok, const char* what, const std::string& detail) {
  std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", what, detail.empty() ? "" : " -- ",
              detail.c_str());
  // Flushed at once, so the line is in the log even if the driver hangs later, and keeps its place
  // among the output copy_to_log writes from its thread.
  std::fflush(stdout);
  if (!ok) failures++;
}

int finish() {
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

bool has_arguments(int argc, int least, const char* usage) {
  if (argc >= least) return true;
  std::fprintf(stderr, "usage: %s\n", usage);
  return false;
}

// ---- waits ----

HWND answer_notice() {
  HWND box = FindWindowA("#32770", "Sondrel Notice");
  // Posted, so the box may still exist on return, and a second call can find the same one; a
  // caller that counts boxes must wait for it to go.
  if (box) PostMessageA(box, WM_COMMAND, IDNO, 0);
  return box;
}

void answer_notices() { answer_notice(); }

void pump_own_messages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// ---- windows ----

std::string text_of(HWND w) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length)) return "";
  // Zero-filled and never empty: if WM_GETTEXT times out, the result is still a terminated, empty
  // string.
  std::vector<char> buffer(length + 2, '\0');
  DWORD_PTR result = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_BLOCK, 5000, &result);
  return buffer.data();
}

bool send_answered(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT ms, LRESULT* result) {
  DWORD_PTR r = 0;
  const bool answered = SendMessageTimeoutA(w, msg, wp, lp, SMTO_BLOCK, ms, &r) != 0;
  if (result) *result = static_cast<LRESULT>(r);
  return answered;
}

LRESULT send(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT ms) {
  LRESULT result = 0;
  send_answered(w, msg, wp, lp, ms, &result);
  return result;
}

void post_command(HWND w, int id) { PostMessageA(w, WM_COMMAND, static_cast<WPARAM>(id), 0); }

bool button_checked(HWND main, int bar_id, int id) {
  return send(GetDlgItem(main, bar_id), TB_ISBUTTONCHECKED, static_cast<WPARAM>(id), 0) != 0;
}

HWND find_box(const char* caption, int ms) {
  HWND box = nullptr;
  const bool shown = wait_for(
      [&] {
        box = FindWindowA("#32770", caption);
        return box && IsWindowVisible(box);
      },
      ms);
  // The last look may have found a box that is not visible yet; that counts as none.
  return shown ? box : nullptr;
}

std::string take_box(const char* caption, int ms) {
  HWND box = find_box(caption, ms);
  if (!box) return "(no box)";
  // Read before OK is posted, because the text goes with the box.
  const std::string text = text_of(GetDlgItem(box, 0xFFFF));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  // Without this wait, the next search for the same caption could find the box just answered.
  wait_for([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000);
  return text;
}

HWND wait_for_main_window(HWND (*find)(const char* caption)) {
  HWND main = nullptr;
  // polling.each also runs here, so a start-up question can be answered before the main window
  // shows.
  const bool found = wait_for(
      [&] {
        main = find ? find("Sondrel Win32GUI") : FindWindowA("#32770", "Sondrel Win32GUI");
        return main && IsWindowVisible(main);
      },
      60000);
  check(found, "main window shown");
  return found ? main : nullptr;
}

HWND panel_of(HWND main) {
  return FindWindowExA(GetDlgItem(main, IDC_PANEL), nullptr, "Sondrel Main Panel", nullptr);
}

// ---- screenshots ----

void screenshot(const char* name, const std::string& geometry) {
  // The request appears whole: written under another name, then renamed.
  const std::string base = out_folder + "/" + name;
  if (FILE* f = std::fopen((base + ".tmp").c_str(), "wb")) {
    std::fputs(geometry.c_str(), f);
    std::fclose(f);
  }
  MoveFileExA((base + ".tmp").c_str(), (base + ".request").c_str(), MOVEFILE_REPLACE_EXISTING);
  const bool taken = wait_for([&] { return file_exists(base + ".done"); }, 20000);
  check(taken, "screenshot taken", name);
}

void screenshot_of(const char* name, HWND w) {
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r{};
  GetWindowRect(w, &r);
  char geometry[64];
  // A window from (100, 50) to (740, 530) gives "640x480+100+50".
  std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top,
                r.left, r.top);
  screenshot(name, geometry);
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- the program ----

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const std::string& a : args) line += " \"" + a + "\"";
  return line;
}

namespace {

// The program's messages go into the driver's log.
void copy_to_log(HANDLE pipe) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    std::fwrite(buffer, 1, n, stdout);
    std::fflush(stdout);
  }
}

}  // namespace

bool start_program(const std::string& line, PROCESS_INFORMATION* started, bool read_output) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  HANDLE read_end = nullptr, write_end = nullptr;
  if (read_output) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return false;
    // The child inherits the write end only; the read end stays with the driver.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
  }
  std::string l = line;
  *started = PROCESS_INFORMATION{};
  const BOOL ok = CreateProcessA(nullptr, l.data(), nullptr, nullptr, read_output, 0, nullptr,
                                 nullptr, &si, started);
  // The driver's own copy must go: while it is open, ReadFile in copy_to_log would never see the
  // end of the pipe.
  if (write_end) CloseHandle(write_end);
  if (!ok) {
    if (read_end) CloseHandle(read_end);
    std::fprintf(stderr, "cannot start %s\n", line.c_str());
    return false;
  }
  if (read_end) std::thread(copy_to_log, read_end).detach();
  return true;
}

Ending close_program(HWND main, HANDLE process, DWORD wait_ms) {
  Ending e;
  const DWORD closed_at = GetTickCount();
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  e.ended = WaitForSingleObject(process, wait_ms) == WAIT_OBJECT_0;
  // Unsigned subtraction stays right when the tick count wraps: 5 - 0xFFFFFFFB is 10.
  e.took_ms = GetTickCount() - closed_at;
  if (!e.ended)
    TerminateProcess(process, 1);
  else
    GetExitCodeProcess(process, &e.status);
  return e;
}

// ---- files ----

bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

WaveHeader read_wave_header(const std::string& path) {
  WaveHeader w;
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return w;
  unsigned char h[44];
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return w;
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  // "data" at offset 36 means a 12-byte RIFF header and a "fmt " chunk of 8 + 16 bytes before it;
  // a longer "fmt " chunk leaves read false.
  if (n != sizeof h || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 36, "data", 4) != 0)
    return w;
  auto le32 = [&](int at) {
    // Low byte first: 44 AC 00 00 gives 0xAC44, which is 44100. The casts keep a high top byte
    // from shifting into the sign bit of an int.
    return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
           static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
  };
  w.read = true;
  w.file_size = (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  w.riff_size = le32(4);
  w.channels = static_cast<uint16_t>(h[22] | h[23] << 8);
  w.rate = le32(24);
  w.bytes_per_second = le32(28);
  w.data_size = le32(40);
  return w;
}

}  // namespace driver
