// What the window drivers (tests/win32/*_driver.cpp) share: checks that
// print a line each and are counted, waits by polling with a deadline,
// reads and sends across to the program's windows, the screenshot
// handshake with run-window-test, and starting and closing the program.
// Each driver is a program of its own; these live in every one of them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// ---- checks ----

// The checks that failed so far.
extern int failures;

// Prints "ok: WHAT" or "FAILED: WHAT", with " -- DETAIL" when there is one,
// and counts a failure.
void check(bool ok, const char* what, const std::string& detail = "");

// The driver's last line, "N failed"; its exit status (0 when every check
// held).
int finish();

// False (with USAGE on standard error) when fewer than `least` arguments
// (argv[0] included) were given.
bool has_arguments(int argc, int least, const char* usage);

// ---- waits ----

// What wait_for does while it waits: it looks every `period_ms`, and
// before each look calls `each` (when set).
struct Polling {
  int period_ms = 50;
  void (*each)() = nullptr;
};
extern Polling polling;

// Polls `done` for at most `ms` milliseconds; true as soon as it holds.
template <typename F>
bool wait_for(F done, int ms) {
  for (int t = 0; t < ms; t += polling.period_ms) {
    if (polling.each) polling.each();
    if (done()) return true;
    Sleep(static_cast<DWORD>(polling.period_ms));
  }
  return done();
}

// True when `done` holds over the whole period (polled every 50 ms).
template <typename F>
bool holds_for(F done, int ms) {
  for (int t = 0; t < ms; t += 50) {
    if (!done()) return false;
    Sleep(50);
  }
  return done();
}

// Answers the start-up question about the ini file ("Sondrel Notice") with
// No; the box answered, or null when there is none.
HWND answer_notice();
// The same for Polling::each.
void answer_notices();
// Dispatches what is queued for this driver's own windows (the dialogs it
// makes from the program's resources), for Polling::each.
void pump_own_messages();

// ---- windows ----

// A window's text, read through SendMessageTimeout: a busy program does
// not hang the driver.
std::string text_of(HWND w);

// Sends and waits at most `ms` for the window's thread; once this returns,
// what the thread was doing (a command, a draw on its timer) is done.  The
// message's result, 0 when the thread did not answer.
LRESULT send(HWND w, UINT msg, WPARAM wp = 0, LPARAM lp = 0, UINT ms = 10000);
// The same, true when the thread answered in time.
bool send_answered(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT ms, LRESULT* result = nullptr);

// A command (menu, tool bar) posted to `w`: nothing waits for it.
void post_command(HWND w, int id);

// A tool bar button of the main window is down.
bool button_checked(HWND main, int bar_id, int id);

// The text of the message box (a dialog) with `caption`, seen within `ms`
// (its static, id 0xFFFF); the box is closed with OK.  "(no box)" when no
// box came.
HWND find_box(const char* caption, int ms = 10000);
std::string take_box(const char* caption, int ms = 10000);

// The program's main window ("Sondrel Win32GUI") once it shows, checked as
// "main window shown"; null when it did not come within a minute.  `find`
// finds a window by its caption (by default a dialog of any process).
HWND wait_for_main_window(HWND (*find)(const char* caption) = nullptr);

// The panel window inside the main window.
HWND panel_of(HWND main);

// ---- screenshots ----

// The folder the runner watches (the driver's second argument).
extern std::string out_folder;

// Asks the runner for a screenshot OUT_FOLDER/NAME.png, of the whole screen
// or of `geometry` (WxH+X+Y), and waits until it is taken (NAME.done).
void screenshot(const char* name, const std::string& geometry = "");
// A screenshot of one window, brought to the top for it.
void screenshot_of(const char* name, HWND w);

// ---- the program ----

// A command line: `program` and each argument in double quotes.
std::string command_line(const std::string& program, const std::vector<std::string>& args);

// Starts the program with `line`; with `read_output` its standard output
// and error go into the driver's log through a pipe.  False (said on
// standard error) when it could not start.
bool start_program(const std::string& line, PROCESS_INFORMATION* started, bool read_output = false);

// How the program ended after close_program.
struct Ending {
  bool ended = false;
  DWORD status = 999;  // the exit status, 999 when it did not end
  DWORD took_ms = 0;   // from the close to the end
};

// Posts WM_CLOSE to `main` (when there is one) and waits at most `wait_ms`
// for `process` to end; one that does not is ended here.
Ending close_program(HWND main, HANDLE process, DWORD wait_ms = 15000);

// ---- files ----

bool file_exists(const std::string& path);

// The header of a RIFF WAVE file with its 44-byte header.
struct WaveHeader {
  bool read = false;  // a RIFF file with its "data" chunk where it belongs
  unsigned long long file_size = 0;
  uint32_t riff_size = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t bytes_per_second = 0;
  uint32_t data_size = 0;  // all ones while the file is written
};
WaveHeader read_wave_header(const std::string& path);

}  // namespace driver
