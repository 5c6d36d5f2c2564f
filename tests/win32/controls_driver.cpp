// Drives sondrel.exe through its windows for the playback controls, the
// sound device that cannot be opened and the list window's font, with
// Win32 calls only:  controls_driver SONDREL_EXE OUT_FOLDER SCENARIO ARGS...
// The program is started with ARGS; its messages (standard output and
// error) are read through a pipe.  OUT_FOLDER/NAME.request asks the runner
// for a screenshot, which it answers with NAME.done.  Scenarios:
// - controls: the length on the panel, the time bar (drag, page, the end
//   of a scroll), Forward and Back held down, fields drawn again only when
//   they change, Play while a paused file plays, closing while it plays;
//   ARGS convert one song to OUT_FOLDER/out.wav.
// - device: -Od with no sound device (the Wine prefix's audio driver is
//   switched off here): the error box and the console text, and the loop
//   waits for the next request.
// - list: the list window follows the main window when that is minimised
//   and restored; "Choose Font" gives the list its font and writes it.
// Exit status 0 when every check held.
#include <windows.h>
// The tool bar messages; after <windows.h>, whose types they use.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/win32/resource_ids.h"
#include "tests/win32/driver_support.h"

using namespace driver;

namespace {

PROCESS_INFORMATION program{};
HWND main_window = nullptr;
HWND panel = nullptr;

void settle() { send(panel ? panel : main_window, WM_NULL); }

// Sent: once it returns, the command is done.
void command(int id) { send(main_window, WM_COMMAND, static_cast<WPARAM>(id), 0); }

bool find_main_window() {
  main_window = wait_for_main_window();
  if (!main_window) return false;
  panel = panel_of(main_window);
  check(panel != nullptr, "panel window");
  return panel != nullptr;
}

// Closes the main window; the process must end with `status` within
// `limit_ms`.
void close_and_expect(DWORD status, DWORD limit_ms, const char* what) {
  const Ending end = close_program(main_window, program.hProcess);
  check(end.ended && end.took_ms <= limit_ms, what, std::to_string(end.took_ms) + " ms");
  check(end.status == status, "exit status", std::to_string(end.status));
}

// ---- the panel as text: title, file, time, voices, volume, rate, list, status ----

std::vector<std::string> panel_fields() {
  std::vector<std::string> fields;
  const std::string t = text_of(panel);
  size_t from = 0;
  for (size_t at; (at = t.find('\n', from)) != std::string::npos; from = at + 1)
    fields.push_back(t.substr(from, at - from));
  fields.push_back(t.substr(from));
  return fields;
}

// The times of the time field "HH:MM:SS/HH:MM:SS" in seconds (-1 when unreadable).
int field_seconds(bool total) {
  const std::vector<std::string> f = panel_fields();
  if (f.size() < 3) return -1;
  int h = 0, m = 0, s = 0, th = 0, tm = 0, ts = 0;
  if (std::sscanf(f[2].c_str(), "%d:%d:%d/%d:%d:%d", &h, &m, &s, &th, &tm, &ts) != 6) return -1;
  return total ? th * 3600 + tm * 60 + ts : h * 3600 + m * 60 + s;
}
int now_seconds() { return field_seconds(false); }
int total_seconds() { return field_seconds(true); }

std::string panel_detail() {
  const std::vector<std::string> f = panel_fields();
  return f.size() > 4 ? f[2] + " " + f[4] : text_of(panel);
}

// ---- the output file ----

// The duration of a finished RIFF WAVE file (its header agrees with its
// size), in seconds; -1 while it is being written or missing.
double wave_seconds(const std::string& path) {
  const WaveHeader h = read_wave_header(path);
  if (!h.read || h.riff_size + 8ull != h.file_size || h.data_size + 44ull != h.file_size ||
      h.bytes_per_second == 0)
    return -1;
  return static_cast<double>(h.data_size) / h.bytes_per_second;
}

// ---- tool bar buttons and the screen ----

// A tool bar button's rectangle, asked with a buffer in the program's own
// memory (the message carries a pointer).
RECT button_rect(HWND bar, int index) {
  RECT r{};
  void* remote = VirtualAllocEx(program.hProcess, nullptr, sizeof r, MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return r;
  send(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote));
  SIZE_T got = 0;
  ReadProcessMemory(program.hProcess, remote, &r, sizeof r, &got);
  VirtualFreeEx(program.hProcess, remote, 0, MEM_RELEASE);
  return r;
}

// ---- the panel's repaints ----

// The update regions of the panel's paints, as the hook in the program
// (paint_hook.dll) posts them to this window.
std::mutex paints_lock;
std::vector<RECT> paints;

LRESULT CALLBACK paint_log_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_APP) return DefWindowProcA(w, msg, wp, lp);
  const RECT r{static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp)),
               static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  std::lock_guard<std::mutex> hold(paints_lock);
  paints.push_back(r);
  return 0;
}

void run_paint_log(HANDLE ready) {
  WNDCLASSA c{};
  c.lpfnWndProc = paint_log_proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "Sondrel Paint Log";
  RegisterClassA(&c);
  CreateWindowExA(0, c.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, c.hInstance,
                  nullptr);
  SetEvent(ready);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
}

// Places the hook on the program's window thread.
bool watch_panel_paints() {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread(run_paint_log, ready).detach();
  WaitForSingleObject(ready, 10000);
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dll = path;
  dll = dll.substr(0, dll.find_last_of("/\\") + 1) + "paint_hook.dll";
  HMODULE hook_module = LoadLibraryA(dll.c_str());
  using Install = HHOOK (*)(DWORD);
  FARPROC found = hook_module ? GetProcAddress(hook_module, "paint_hook_install") : nullptr;
  auto install = reinterpret_cast<Install>(reinterpret_cast<void*>(found));
  return install && install(GetWindowThreadProcessId(main_window, nullptr)) != nullptr;
}

std::vector<RECT> take_paints() {
  std::lock_guard<std::mutex> hold(paints_lock);
  std::vector<RECT> taken;
  taken.swap(paints);
  return taken;
}

// The paints that follow a change: the program draws on its timer and the
// paint comes after; two round trips to its thread let both happen.
std::vector<RECT> paints_after_change() {
  wait_for(
      [] {
        std::lock_guard<std::mutex> hold(paints_lock);
        return !paints.empty();
      },
      5000);
  settle();
  settle();
  Sleep(100);  // the hook's last posts reach the log
  return take_paints();
}

std::string rects_text(const std::vector<RECT>& rects) {
  std::string t;
  for (const RECT& r : rects)
    t += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ") ";
  return t.empty() ? "none" : t;
}

// At least one paint, and every one inside `field`.
bool only_inside(const std::vector<RECT>& rects, const RECT& field) {
  if (rects.empty()) return false;
  for (const RECT& r : rects)
    if (r.left < field.left || r.top < field.top || r.right > field.right ||
        r.bottom > field.bottom)
      return false;
  return true;
}

// ---- controls ----

void scroll_time(int code, int position = 0) {
  send(main_window, WM_HSCROLL, MAKEWPARAM(code, position),
       reinterpret_cast<LPARAM>(GetDlgItem(main_window, IDC_TIME_BAR)));
}

int time_bar_position() {
  return static_cast<int>(send(GetDlgItem(main_window, IDC_TIME_BAR), SBM_GETPOS));
}

bool time_is(int seconds) { return now_seconds() == seconds; }

// Waits for the panel time, then for the time bar drawn in the same step.
void expect_time(int seconds, const char* what) {
  const bool ok = wait_for([&] { return time_is(seconds); }, 10000);
  settle();
  check(ok, what, panel_detail());
}

// The file has played to its end and the output is closed: the panel has
// had the song's length, the time bar is disabled again, and the file's
// header agrees with its size and stays so (while a file is written the
// header is brought up to date now and then).
bool finished(const std::string& wav) {
  if (total_seconds() <= 0 || IsWindowEnabled(GetDlgItem(main_window, IDC_TIME_BAR))) return false;
  const double seconds = wave_seconds(wav);
  if (seconds <= 0) return false;
  Sleep(200);
  return wave_seconds(wav) == seconds;
}

std::string conversion_detail(const std::string& wav) {
  return panel_detail() + ", time bar " +
         (IsWindowEnabled(GetDlgItem(main_window, IDC_TIME_BAR)) ? "on" : "off") + ", file " +
         std::to_string(wave_seconds(wav)) + " s";
}

// Holds a tool bar button down until `until` holds (or 10 s), lets it go,
// and then the time must stay where it is.
template <typename F>
void hold_button(int index, const char* name, F until) {
  HWND bar = GetDlgItem(main_window, IDC_TOOLBAR_MAIN);
  const RECT r = button_rect(bar, index);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const int before = now_seconds();
  PostMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
  const bool repeated = wait_for(until, 10000);
  PostMessageA(bar, WM_LBUTTONUP, 0, at);
  settle();
  check(repeated, (std::string(name) + " held down steps again and again").c_str(),
        std::to_string(before) + " s -> " + std::to_string(now_seconds()) + " s");
  // The last steps queued before the release arrive; then nothing more.
  Sleep(300);
  const int released = now_seconds();
  const bool stopped = holds_for([&] { return now_seconds() == released; }, 1000);
  check(stopped, (std::string(name) + " released: the steps stop").c_str(), panel_detail());
}

int controls() {
  const std::string wav = out_folder + "/out.wav";
  HWND bar = GetDlgItem(main_window, IDC_TIME_BAR);

  // The song converts at once (auto start); the panel keeps its length.
  check(wait_for([&] { return finished(wav); }, 60000), "the first conversion ends",
        conversion_detail(wav));
  const int total = total_seconds();
  const double converted = wave_seconds(wav);
  check(total > 0 && converted >= total && converted <= total + 15,
        "the panel shows the song's length",
        panel_detail() + ", file " + std::to_string(converted) + " s");
  screenshot("controls-length");

  // Play, paused at once: the file plays and waits.
  command(IDB_PLAY);
  command(IDB_PAUSE);
  check(wait_for([&] { return IsWindowEnabled(bar) != 0; }, 30000),
        "the time bar is enabled while the file plays");
  check(button_checked(main_window, IDC_TOOLBAR_MAIN, IDB_PAUSE), "the Pause button is down");
  int low = -1, high = -1;
  send(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  check(low == 0 && high == total, "time bar range is the song's length",
        std::to_string(low) + ".." + std::to_string(high));

  // The end of a scroll jumps there; paused, the time stays.
  scroll_time(SB_THUMBTRACK, 30);
  scroll_time(SB_ENDSCROLL);
  expect_time(30, "the time bar jumps to 30 s");
  check(holds_for([] { return time_is(30); }, 1000) && IsWindowEnabled(bar),
        "paused: the time stays", panel_detail());
  check(time_bar_position() == 30, "the time bar is at 30 s", std::to_string(time_bar_position()));

  // While the thumb is dragged the bar does not follow the file.
  scroll_time(SB_THUMBTRACK, 60);
  command(IDB_FORWARD);  // one step: from the keyboard, not the tool bar
  expect_time(31, "Forward steps one second");
  check(time_bar_position() == 30, "dragged: the time bar stays",
        std::to_string(time_bar_position()));
  scroll_time(SB_ENDSCROLL);
  expect_time(60, "released: the jump to the dragged place");
  check(time_bar_position() == 60, "the time bar is at 60 s", std::to_string(time_bar_position()));
  scroll_time(SB_PAGERIGHT);
  scroll_time(SB_ENDSCROLL);
  expect_time(70, "a page right is 10 s");
  // An end of scroll with nothing pending queues no jump: the next step
  // goes on from 70 s.
  scroll_time(SB_ENDSCROLL);
  command(IDB_FORWARD);
  expect_time(71, "a lone end of scroll jumps nowhere");
  check(time_bar_position() == 71, "the time bar follows the paused file",
        std::to_string(time_bar_position()));

  // A click on Forward is one step.
  {
    HWND tb = GetDlgItem(main_window, IDC_TOOLBAR_MAIN);
    const RECT r = button_rect(tb, 5);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageA(tb, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(tb, WM_LBUTTONUP, 0, at);
    settle();
    expect_time(72, "a click on Forward steps once");
    check(holds_for([] { return time_is(72); }, 500), "and only once", panel_detail());
    scroll_time(SB_LINELEFT);
    scroll_time(SB_ENDSCROLL);
    expect_time(71, "a line left is 1 s back");
  }
  // Forward and Back held down repeat every 100 ms until released.
  hold_button(5, "Forward", [] { return now_seconds() >= 71 + 4; });
  const int forward_end = now_seconds();
  hold_button(3, "Back", [&] { return now_seconds() <= forward_end - 4; });

  // Fields are drawn again only when their values change: the panel's
  // paints cover the changed field alone (the update regions the program
  // leaves, seen by a hook on its window thread).
  RECT panel_area;
  GetClientRect(panel, &panel_area);
  const int R = panel_area.right;
  check(watch_panel_paints(), "the paint hook is in place");
  settle();
  take_paints();
  check(holds_for([] { return take_paints().empty(); }, 1000),
        "nothing changes: nothing is painted");
  HWND volume_bar = GetDlgItem(main_window, IDC_VOLUME_BAR);
  send(main_window, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), reinterpret_cast<LPARAM>(volume_bar));
  send(main_window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(volume_bar));
  check(wait_for([] { return panel_fields().size() > 4 && panel_fields()[4] == "075%"; }, 10000),
        "the volume bar raises the amplification to 75", panel_detail());
  std::vector<RECT> painted = paints_after_change();
  check(only_inside(painted, {R - 38, 30, R - 2, 42}),
        "the volume changed: only its field is painted", rects_text(painted));
  const int before_step = now_seconds();
  command(IDB_FORWARD);
  expect_time(before_step + 1, "Forward steps one second");
  painted = paints_after_change();
  check(only_inside(painted, {2, 30, 182, 55}), "the time changed: only its field is painted",
        rects_text(painted));
  // A double click on the panel draws everything again.
  PostMessageA(panel, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  painted = paints_after_change();
  check(!painted.empty() && painted[0].left == 0 && painted[0].top == 0 && painted[0].right == R &&
            painted[0].bottom == panel_area.bottom,
        "a double click paints the whole panel", rects_text(painted));

  // Play while the file plays (paused) only lifts the pause: the file goes
  // on from 30 s and is not started again, so the converted file holds
  // the song from 30 s to its end, not the whole song.
  scroll_time(SB_THUMBTRACK, 30);
  scroll_time(SB_ENDSCROLL);
  expect_time(30, "back to 30 s");
  screenshot("controls-paused");
  command(IDB_PLAY);
  check(!button_checked(main_window, IDC_TOOLBAR_MAIN, IDB_PAUSE),
        "Play releases the Pause button");
  check(wait_for([&] { return finished(wav); }, 60000), "the file plays on to its end",
        conversion_detail(wav));
  const double rest = wave_seconds(wav);
  check(rest >= total - 31 && rest < total - 10,
        "Play went on from 30 s without starting the song again",
        std::to_string(rest) + " s of " + std::to_string(total) + " s");

  // Closing while a file plays: stop, then quit, within about a second
  // (the windows wait at most 5 x 200 ms for the player to stop).
  command(IDB_PLAY);
  command(IDB_PAUSE);
  check(wait_for([&] { return IsWindowEnabled(bar) != 0; }, 30000), "playing again, paused");
  close_and_expect(0, 3000, "closing while a file plays ends the program");
  check(wave_seconds(wav) >= 0, "the output was closed with a valid header");
  return 0;
}

// ---- the sound device that cannot be opened ----

const char* const ERROR_BOX = "Sondrel Error";

// The console window's log, all of it.
std::string console_log() {
  HWND console = FindWindowA("#32770", "Console Window (Sondrel Win32GUI)");
  HWND log = console ? GetDlgItem(console, IDC_SUBWINDOW_TEXT) : nullptr;
  return log ? text_of(log) : "";
}

int device() {
  const std::string message = "Couldn't open Windows audio driver (`d') ";
  // At start-up the core cannot open the device either.
  std::string box = take_box(ERROR_BOX, 30000);
  check(box.rfind("Couldn't open Windows audio driver (`d')", 0) == 0, "the start-up error box",
        box);
  check(!IsWindowEnabled(GetDlgItem(main_window, IDC_TIME_BAR)), "nothing plays");
  check(wait_for([] { return text_of(panel).find("0001/0001") != std::string::npos; }, 10000),
        "the panel shows the list", text_of(panel));

  command(IDB_PLAY);
  find_box(ERROR_BOX, 30000);
  screenshot("device-error");
  box = take_box(ERROR_BOX, 30000);
  check(box == message, "Play: the error box", box);
  check(wait_for([&] { return console_log().find(message + "\r\n") != std::string::npos; }, 10000),
        "the console text", console_log());
  check(panel_fields().size() > 1 && panel_fields()[1] == "No file.", "no file was loaded",
        text_of(panel));

  // The loop waits for the next request: Play tries again.
  command(IDB_PLAY);
  box = take_box(ERROR_BOX, 30000);
  check(box == message, "Play again: the error box again", box);
  // The output failed at start-up: status 1.
  close_and_expect(1, 3000, "closing ends the program");
  return 0;
}

// Switches the sound drivers of this Wine prefix off (an empty driver
// list), so that the program finds no wave-out device.
void switch_audio_off() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    check(false, "the Wine driver key");
    return;
  }
  const LONG r = RegSetValueExA(key, "Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  RegCloseKey(key);
  check(r == ERROR_SUCCESS, "the audio drivers are switched off");
}

// ---- the list window ----

std::string list_ini(const std::string& program_path, const char* key) {
  std::string ini =
      program_path.substr(0, program_path.find_last_of("/\\") + 1) + "sondrel_window.ini";
  char value[256] = "";
  GetPrivateProfileStringA("ListWnd", key, "", value, sizeof value, ini.c_str());
  return value;
}

// A combo box line (Wine hands the texts across processes as wide text).
std::string combo_line(HWND combo, int index) {
  wchar_t wide[256] = L"";
  if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 256) return "";
  if (SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(wide)) <= 0)
    return "";
  char text[512] = "";
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

SIZE window_size(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

int list(const std::string& program_path) {
  HWND list = FindWindowA("#32770", "List Window (Sondrel Win32GUI)");
  check(list != nullptr && !IsWindowVisible(list), "list window exists, hidden");
  command(IDM_LIST);
  check(IsWindowVisible(list) && button_checked(main_window, IDC_TOOLBAR_SUB, IDB_WND_LIST),
        "the list window is shown");

  // Minimised, the main window takes the list window with it; restored, it
  // brings it back, unless it was hidden before.
  send(main_window, WM_SYSCOMMAND, SC_MINIMIZE);
  check(wait_for([&] { return IsIconic(main_window) && !IsWindowVisible(list); }, 5000),
        "minimised: the list window is hidden");
  send(main_window, WM_SYSCOMMAND, SC_RESTORE);
  check(wait_for([&] { return !IsIconic(main_window) && IsWindowVisible(list); }, 5000),
        "restored: the list window is back");
  command(IDB_WND_LIST);
  check(!IsWindowVisible(list) && !button_checked(main_window, IDC_TOOLBAR_SUB, IDB_WND_LIST),
        "the tool bar hides the list");
  send(main_window, WM_SYSCOMMAND, SC_MINIMIZE);
  send(main_window, WM_SYSCOMMAND, SC_RESTORE);
  check(wait_for([&] { return !IsIconic(main_window); }, 5000) &&
            holds_for([&] { return !IsWindowVisible(list); }, 500),
        "restored: a list hidden before stays hidden");
  command(IDB_WND_LIST);
  check(IsWindowVisible(list) != 0, "the tool bar shows the list");

  // Choose Font: a face and a size from the font chooser.
  SetWindowPos(list, nullptr, 0, 0, 520, 330, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  wait_for([&] { return window_size(list).cx == 520; }, 5000);
  HWND box = GetDlgItem(list, IDC_LIST_BOX);
  const LRESULT line_height = send(box, LB_GETITEMHEIGHT);
  PostMessageA(list, WM_COMMAND, IDM_LIST_FONT, 0);
  HWND chooser = nullptr;
  check(wait_for(
            [&] {
              return (chooser = FindWindowA("#32770", "Font")) != nullptr &&
                     IsWindowVisible(chooser);
            },
            10000),
        "the font chooser opens");
  if (!chooser) return 0;
  // The second face the chooser lists (the faces differ between machines)
  // and 20 points.
  HWND faces = GetDlgItem(chooser, 0x470), sizes = GetDlgItem(chooser, 0x472);
  const LRESULT face = send(faces, CB_GETCOUNT) > 1 ? 1 : 0;
  const std::string face_name = combo_line(faces, static_cast<int>(face));
  send(faces, CB_SETCURSEL, static_cast<WPARAM>(face));
  send(chooser, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), reinterpret_cast<LPARAM>(faces));
  const LRESULT size =
      SendMessageA(sizes, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("20"));
  send(chooser, WM_COMMAND, MAKEWPARAM(0x472, CBN_SELCHANGE), reinterpret_cast<LPARAM>(sizes));
  check(!face_name.empty() && size >= 0, "a face and 20 points chosen", face_name);
  screenshot("list-font-chooser");
  PostMessageA(chooser, WM_COMMAND, IDOK, 0);
  check(wait_for([&] { return !IsWindow(chooser); }, 10000), "the font chooser closes");
  settle();
  const std::string name = list_ini(program_path, "fontName"),
                    height = list_ini(program_path, "fontHeight");
  check(name == face_name.substr(0, 31) && std::atoi(height.c_str()) > 20,
        "the font is written to the window ini", name + " " + height);
  const LRESULT new_height = send(box, LB_GETITEMHEIGHT);
  check(new_height > line_height, "the list's lines are taller",
        std::to_string(line_height) + " -> " + std::to_string(new_height));
  const SIZE now = window_size(list);
  check(now.cx == 520 && now.cy == 330 && list_ini(program_path, "Width") == "520" &&
            list_ini(program_path, "Height") == "330",
        "the window keeps its stored size", std::to_string(now.cx) + "x" + std::to_string(now.cy));
  screenshot("list-font");
  close_and_expect(0, 3000, "closing ends the program");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!has_arguments(argc, 4, "controls_driver SONDREL_EXE OUT_FOLDER SCENARIO ARGS...")) return 2;
  out_folder = argv[2];
  polling.period_ms = 20;
  polling.each = answer_notices;
  const std::string scenario = argv[3];
  if (scenario == "device") switch_audio_off();
  DeleteFileA((out_folder + "/out.wav").c_str());
  if (!start_program(command_line(argv[1], std::vector<std::string>(argv + 4, argv + argc)),
                     &program, true))
    return 2;
  if (find_main_window()) {
    if (scenario == "controls")
      controls();
    else if (scenario == "device")
      device();
    else if (scenario == "list")
      list(argv[1]);
    else
      check(false, "known scenario", scenario);
  }
  if (WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT)
    TerminateProcess(program.hProcess, 1);
  return finish();
}
