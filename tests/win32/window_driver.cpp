// Drives the windows of sondrel.exe through Win32 calls only, as a user
// would: window_driver SONDREL_EXE SHOT_FOLDER ARGS...
// It starts the program with ARGS (two songs and a file output), answers
// the ini question with No, finds the main window, reads the panel's fields
// (the panel window's text), presses the tool bar and menu commands, moves
// the volume bar, opens the list window, plays the second entry by its key,
// cycles the canvas, and closes the main window; the program must end with
// status 0.  SHOT_FOLDER/NAME.request asks the runner for a screenshot,
// which it answers with NAME.done.  Exit status 0 when every check held.
#include <windows.h>
// The tool bar messages; after <windows.h>, whose types they use.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/win32/resource_ids.h"
#include "tests/win32/driver_support.h"

using namespace driver;

namespace {

HWND main_window = nullptr;
HWND panel = nullptr;
HWND canvas = nullptr;

// Waits for the condition, then reports it with the window's text as it is
// then.
template <typename F>
void expect(F done, int ms, const char* what, HWND detail) {
  const bool ok = wait_for(done, ms);
  check(ok, what, text_of(detail));
}

bool panel_has(const char* text) { return text_of(panel).find(text) != std::string::npos; }

void command(int id) { post_command(main_window, id); }

// A list box line (Wine hands list box texts across processes as wide text).
std::string list_line(HWND box, int index) {
  wchar_t wide[1024] = L"";
  const LRESULT n =
      SendMessageW(box, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide));
  if (n <= 0) return "";
  char text[1024] = "";
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

bool pause_pressed() { return button_checked(main_window, IDC_TOOLBAR_MAIN, IDB_PAUSE); }

}  // namespace

int main(int argc, char** argv) {
  if (!has_arguments(argc, 3, "window_driver SONDREL_EXE SHOT_FOLDER ARGS...")) return 2;
  out_folder = argv[2];
  PROCESS_INFORMATION pi{};
  if (!start_program(command_line(argv[1], std::vector<std::string>(argv + 3, argv + argc)), &pi))
    return 2;
  polling.each = answer_notices;

  // The main window and its caption.
  main_window = wait_for_main_window();
  if (!main_window) {
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  check(text_of(main_window) == "Sondrel Win32GUI", "caption", text_of(main_window));
  panel = panel_of(main_window);
  canvas = FindWindowExA(GetDlgItem(main_window, IDC_CANVAS), nullptr, "Sondrel Canvas", nullptr);
  check(panel != nullptr && canvas != nullptr, "panel and canvas windows");
  check(GetDlgItem(main_window, IDC_TOOLBAR_MAIN) && GetDlgItem(main_window, IDC_TOOLBAR_SUB),
        "tool bars");
  check(GetMenu(main_window) != nullptr, "menu");

  // The first song converts at once (auto start); its name and the
  // playlist position show on the panel.
  expect([] { return panel_has("0001/0002"); }, 60000, "playlist position 0001/0002", panel);
  const char* first_song = argc > 5 ? argv[argc - 2] : "";
  const char* base = std::strrchr(first_song, '/');
  expect([&] { return panel_has(base ? base + 1 : first_song); }, 60000,
         "file field shows the first song", panel);
  expect([] { return !panel_has("No title."); }, 60000, "title field filled", panel);
  check(panel_has("[SMF]"), "status line shows the file type", text_of(panel));
  screenshot("main");

  // Next and Prev move the current entry.
  command(IDB_NEXT);
  expect([] { return panel_has("0002/0002"); }, 60000, "Next moves to 0002/0002", panel);
  command(IDB_PREV);
  expect([] { return panel_has("0001/0002"); }, 60000, "Prev moves back to 0001/0002", panel);
  command(IDB_STOP);
  command(IDB_PLAY);
  expect([] { return panel_has("0001/0002"); }, 60000, "Stop and Play keep the entry", panel);

  // Pause: the button stays down until pressed again.
  command(IDB_PAUSE);
  check(wait_for([] { return pause_pressed(); }, 5000), "Pause button pressed");
  // The look follows the player's pause flag: let the player take the first.
  Sleep(1500);
  command(IDB_PAUSE);
  check(wait_for([] { return !pause_pressed(); }, 5000), "Pause button released");

  // The volume bar: one line up is 5 louder.
  HWND volume = GetDlgItem(main_window, IDC_VOLUME_BAR);
  PostMessageA(main_window, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), reinterpret_cast<LPARAM>(volume));
  PostMessageA(main_window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
               reinterpret_cast<LPARAM>(volume));
  expect([] { return panel_has("075%"); }, 10000, "volume bar raises the amplification to 75",
         panel);

  // The canvas cycles its modes on double click.
  check(text_of(canvas) == "Sleep", "canvas starts asleep", text_of(canvas));
  PostMessageA(canvas, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  expect([] { return text_of(canvas) == "Map"; }, 10000, "double click: map", canvas);
  PostMessageA(canvas, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  expect([] { return text_of(canvas) == "Keyboard"; }, 10000, "double click: keyboard", canvas);
  PostMessageA(canvas, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  expect([] { return text_of(canvas) == "Sleep"; }, 10000, "double click: sleep again", canvas);

  // The list window from the menu, then from the tool bar.
  HWND list = FindWindowA("#32770", "List Window (Sondrel Win32GUI)");
  check(list != nullptr && !IsWindowVisible(list), "list window exists, hidden");
  command(IDM_LIST);
  check(wait_for([&] { return list && IsWindowVisible(list); }, 5000),
        "menu shows the list window");
  HWND box = GetDlgItem(list, IDC_LIST_BOX);
  check(wait_for([&] { return SendMessageA(box, LB_GETCOUNT, 0, 0) == 2; }, 10000),
        "list shows both entries");
  std::string entry = list_line(box, 0);
  check(entry.rfind("==>0001 ", 0) == 0, "first line is the current entry", entry);
  entry = list_line(box, 1);
  check(entry.rfind("    0002 ", 0) == 0 && entry.find("relax_song.mid)") != std::string::npos,
        "second line", entry);
  screenshot("list");
  command(IDB_WND_LIST);
  check(wait_for([&] { return !IsWindowVisible(list); }, 5000), "tool bar hides the list window");
  command(IDB_WND_LIST);
  check(wait_for([&] { return IsWindowVisible(list) != 0; }, 5000),
        "tool bar shows the list window");

  // Enter on the second line plays it.
  SendMessageA(box, LB_SETCURSEL, 1, 0);
  SendMessageA(box, LB_SETCARETINDEX, 1, 0);
  PostMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
  expect([] { return panel_has("0002/0002"); }, 60000, "Enter plays the second entry", panel);
  {
    const bool ok = wait_for([&] { return list_line(box, 1).rfind("==>0002 ", 0) == 0; }, 10000);
    check(ok, "the second line is current", list_line(box, 1));
  }

  // The close box ends the program with status 0.
  const Ending end = close_program(main_window, pi.hProcess);
  check(end.ended && end.took_ms <= 11000, "closing ends the program",
        std::to_string(end.took_ms) + " ms");
  check(end.status == 0, "exit status 0", std::to_string(end.status));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return finish();
}
