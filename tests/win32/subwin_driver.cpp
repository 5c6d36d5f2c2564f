// Drives the sub-windows and the settings of sondrel.exe through Win32
// calls only: subwin_driver SONDREL_EXE OUT_FOLDER ARGS...
// It writes its songs into OUT_FOLDER/songs (one with a .txt and a .doc
// beside it, one damaged) and starts the program three times with ARGS and
// those songs:
// 1. without an ini file, answering the "Sondrel Notice" question No: no
//    file is written, and "Load ini file" refuses;
// 2. without one, answering Yes: the file appears beside the program; the
//    tracer windows exist hidden, their menu items answer "Not Supported.";
//    the document window follows the playing entry and steps through its
//    documents; the console shows the damaged song's warning, and its
//    verbosity, VALID and CLEAR controls work; the tool bar follows every
//    window; minimising the main dialog hides them; "Choose Font" writes
//    the document window's font; a language change restarts the windows in
//    the other variant with the playlist kept, and a No keeps them;
// 3. with the file: no question, the language, DocWndIndependent and the
//    document window's size come from the ini files.
// OUT_FOLDER/NAME.request asks the runner for a screenshot (of the
// geometry written in it), answered with NAME.done.  Exit status 0 when
// every check held.
// clang-format off
#include <windows.h>
// clang-format on

#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/win32/resource_ids.h"
#include "tests/win32/driver_support.h"

using namespace driver;

namespace {

std::string program;
std::string program_dir;
std::vector<std::string> program_args;
DWORD program_pid = 0;
HANDLE program_process = nullptr;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct WindowSearch {
  const char* caption;
  HWND found;
};

BOOL CALLBACK match_window(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<WindowSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char c[256] = "";
  GetWindowTextA(w, c, sizeof c);
  if (pid == program_pid && std::strcmp(c, s->caption) == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// A top-level window of the program with this caption.
HWND program_window(const char* caption) {
  WindowSearch s{caption, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

INT_PTR CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The texts of a message box's static controls.
std::string box_text(HWND box) {
  std::string text;
  for (HWND c = FindWindowExA(box, nullptr, "Static", nullptr); c;
       c = FindWindowExA(box, c, "Static", nullptr))
    text += text_of(c);
  return text;
}

// Waits for a message box, checks its text and presses `button`; the
// box's text.
std::string answer_box(const char* caption, const std::string& expected, int button,
                       const char* what) {
  HWND box = nullptr;
  const bool seen = wait_for([&] { return (box = program_window(caption)) != nullptr; }, 30000);
  check(seen, what, caption);
  if (!seen) return "";
  const std::string text = box_text(box);
  check(contains(text, expected), what, text);
  PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
  wait_for([&] { return !IsWindow(box); }, 10000);
  return text;
}

// The file the ini question names.
std::string asked_path(const std::string& text) {
  const std::string mark = "Ini file path: ";
  const size_t at = text.find(mark);
  return at == std::string::npos ? "" : text.substr(at + mark.size());
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A key of an ini file (read as text: no profile cache between us and the
// program), "" when missing.
std::string ini_get(const std::string& path, const std::string& section, const std::string& key) {
  std::istringstream in(read_file(path));
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos && _stricmp(current.c_str(), section.c_str()) == 0 &&
        _stricmp(line.substr(0, eq).c_str(), key.c_str()) == 0)
      return line.substr(eq + 1);
  }
  return "";
}

// Sets a key, keeping the rest of the file.
void ini_set(const std::string& path, const std::string& section, const std::string& key,
             const std::string& value) {
  std::istringstream in(read_file(path));
  std::string line, current, out;
  bool done = false, in_section = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      if (in_section && !done) {
        out += key + "=" + value + "\r\n";
        done = true;
      }
      current = line.substr(1, line.find(']') - 1);
      in_section = _stricmp(current.c_str(), section.c_str()) == 0;
    } else if (in_section && !done) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && _stricmp(line.substr(0, eq).c_str(), key.c_str()) == 0) {
        out += key + "=" + value + "\r\n";
        done = true;
        continue;
      }
    }
    out += line + "\r\n";
  }
  if (!done) {
    if (!in_section) out += "[" + section + "]\r\n";
    out += key + "=" + value + "\r\n";
  }
  write_file(path, out);
}

std::string ini_path() { return program_dir + "/sondrelw.ini"; }
std::string window_ini_path() { return program_dir + "/sondrel_window.ini"; }

RECT rect_of(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

SIZE size_of(HWND w) {
  const RECT r = rect_of(w);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string size_text(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// A screenshot of one window, moved to (x, y) first.
void screenshot_at(const char* name, HWND w, int x, int y) {
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  screenshot_of(name, w);
}

// ---- the songs ----

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string smf(const std::string& track, uint32_t claimed_length) {
  return std::string("MThd") + be32(6) + std::string("\0\0\0\1\0\x60", 6) + "MTrk" +
         be32(claimed_length) + track;
}

std::string song_dir() { return out_folder + "/songs"; }

void write_songs() {
  CreateDirectoryA(song_dir().c_str(), nullptr);
  const std::string track = std::string(
      "\0\xff\x03\x08"
      "Doc song"
      "\0\xc0\0"
      "\0\x90\x3c\x64"
      "\x60\x80\x3c\0"
      "\0\xff\x2f\0",
      27);
  write_file(song_dir() + "/withdoc.mid", smf(track, static_cast<uint32_t>(track.size())));
  write_file(song_dir() + "/withdoc.txt", "Line one\r\nLine two\nLine three\r\tTabbed\x01\r\n");
  write_file(song_dir() + "/withdoc.doc", "Second document\n");
  // The track says 64 bytes and holds 8.
  write_file(song_dir() + "/damaged.mid", smf(std::string("\0\x90\x3c\x64\x60\x80\x3c\0", 8), 64));
}

// ---- the program ----

void start() {
  std::vector<std::string> args = program_args;
  args.push_back(song_dir() + "/withdoc.mid");
  args.push_back(song_dir() + "/damaged.mid");
  PROCESS_INFORMATION pi{};
  if (!start_program(command_line(program, args), &pi)) std::exit(2);
  CloseHandle(pi.hThread);
  program_process = pi.hProcess;
  program_pid = pi.dwProcessId;
}

HWND wait_main() { return wait_for_main_window(program_window); }

void end_program(HWND main) {
  const Ending end = close_program(main, program_process, 20000);
  check(end.ended && end.status == 0, "closing ends the program with status 0",
        std::to_string(end.status));
  CloseHandle(program_process);
  program_process = nullptr;
}

void set_button(HWND main, int id, bool checked) {
  SendMessageA(GetDlgItem(main, IDC_TOOLBAR_SUB), TB_CHECKBUTTON, static_cast<WPARAM>(id),
               MAKELPARAM(checked, 0));
}

// A window and its tool bar button agree with `shown`.
void expect_shown(HWND main, HWND w, int button, bool shown, const char* what) {
  const bool ok = wait_for(
      [&] {
        return (IsWindowVisible(w) != 0) == shown &&
               (!button || button_checked(main, IDC_TOOLBAR_SUB, button) == shown);
      },
      10000);
  check(ok, what,
        std::string("visible ") + (IsWindowVisible(w) ? "1" : "0") + ", button " +
            (button && button_checked(main, IDC_TOOLBAR_SUB, button) ? "1" : "0"));
}

void press(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string item_text(HWND dialog, int id) { return text_of(GetDlgItem(dialog, id)); }

// ---- the dialogs as the resources hold them ----

// The size of control `control` in dialog `id` of the program's resources,
// made here with the same fonts the program gets.
SIZE template_control_size(int id, int control) {
  HMODULE m = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  SIZE s{0, 0};
  if (!m) return s;
  if (HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG))) {
    const auto* t = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(m, r)));
    HWND d = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t, nullptr, quiet_dialog, 0);
    if (d) {
      s = size_of(GetDlgItem(d, control));
      DestroyWindow(d);
    }
  }
  FreeLibrary(m);
  return s;
}

struct Variant {
  const char* caption;
  int japanese, english;
  int control;  // a button whose size tells the two apart
};
const Variant VARIANTS[] = {
    {"Console Window (Sondrel Win32GUI)", IDD_CONSOLE_JAPANESE, IDD_CONSOLE_ENGLISH,
     IDC_VERBOSITY_SET},
    {"Document Window (Sondrel Win32GUI)", IDD_DOC_JAPANESE, IDD_DOC_ENGLISH, IDC_DOC_BACK},
    {"List Window (Sondrel Win32GUI)", IDD_LIST_JAPANESE, IDD_LIST_ENGLISH, IDC_LIST_DOC},
};

// Every two-language dialog of the program is the variant of `english`.
void expect_variants(bool english, const char* when) {
  for (const Variant& v : VARIANTS) {
    const SIZE japanese = template_control_size(v.japanese, v.control);
    const SIZE eng = template_control_size(v.english, v.control);
    HWND w = program_window(v.caption);
    const SIZE running = w ? size_of(GetDlgItem(w, v.control)) : SIZE{0, 0};
    const SIZE want = english ? eng : japanese, other = english ? japanese : eng;
    const bool ok =
        w && size_text(japanese) != size_text(eng) && size_text(running) == size_text(want);
    check(ok, (std::string(when) + ": " + v.caption + (english ? " English" : " Japanese")).c_str(),
          "running " + size_text(running) + ", wanted " + size_text(want) + ", other " +
              size_text(other));
  }
}

// The debug window, which the program never opens, made here from its
// resource for a look.
void check_debug_resource() {
  HMODULE m = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC r = m ? FindResourceA(m, MAKEINTRESOURCEA(IDD_DEBUG), reinterpret_cast<LPCSTR>(RT_DIALOG))
              : nullptr;
  check(r != nullptr, "the debug window is a resource");
  if (!r) return;
  const auto* t = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(m, r)));
  HWND d = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t, nullptr, quiet_dialog, 0);
  check(d != nullptr, "the debug window can be made");
  if (d) {
    std::string buttons;
    for (int id : {IDC_CLEAR, IDC_VALID, IDC_DEBUG_EXIT, IDC_DEBUG_EXIT_PROCESS, IDC_DEBUG_HEAPS,
                   IDC_DEBUG_VARIABLES})
      buttons += text_of(GetDlgItem(d, id)) + "|";
    check(text_of(d) == "Debug Window (Sondrel Win32GUI)", "debug window caption", text_of(d));
    check(buttons == "C L E A R|VALID|E X I T|ExitProcess|Heaps Check|Variables Check|",
          "debug window controls", buttons);
    SetWindowPos(d, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(d, SW_SHOWNOACTIVATE);
    screenshot_of("debug", d);
    DestroyWindow(d);
  }
  FreeLibrary(m);
}

// ---- run 1: the question answered No ----

void run_declined() {
  std::printf("-- first start, no ini file, answer No\n");
  DeleteFileA(ini_path().c_str());
  DeleteFileA(window_ini_path().c_str());
  start();
  const std::string asked = asked_path(answer_box(
      "Sondrel Notice",
      "Ini file is not found, or old format is found.\nDo you want to initialize the ini file?\n\n"
      "Ini file path: ",
      IDNO, "the ini question at start-up"));
  check(
      asked.size() > 13 && _stricmp(asked.substr(asked.size() - 13).c_str(), "\\sondrelw.ini") == 0,
      "it names sondrelw.ini", asked);
  HWND main = wait_main();
  if (!main) return end_program(nullptr);
  check(!file_exists(ini_path()) && !file_exists(asked), "No writes no ini file");
  post_command(main, IDM_LOAD_INI);
  answer_box("Warning", "Can't load Ini file.", IDOK, "Load ini file refuses after No");
  end_program(main);
}

// ---- run 2 ----

void check_tracers(HWND main) {
  struct Tracer {
    const char* caption;
    int controls[2];
    const char* texts;
    int menu, button;
  };
  const Tracer tracers[] = {
      {"Tracer Window (Sondrel Win32GUI)",
       {IDC_FLUSH, IDC_VALID},
       "FLUSH|VALID|",
       IDM_TRACER,
       IDB_WND_TRACER},
      {"Wrd Tracer Window (Sondrel Win32GUI)",
       {IDC_FLUSH, IDC_VALID_WRD},
       "FLUSH|VALID|",
       IDM_WRD,
       IDB_WND_WRD},
      {"Sound Spec Window (Sondrel Win32GUI)",
       {IDC_CLEAR, IDC_VALID_WRD},
       "C L E A R|VALID|",
       IDM_SPECTROGRAM,
       0},
  };
  int x = 0;
  for (const Tracer& t : tracers) {
    HWND w = program_window(t.caption);
    check(w && !IsWindowVisible(w), "exists, hidden", t.caption);
    if (!w) continue;
    std::string texts;
    for (int id : t.controls) texts += item_text(w, id) + "|";
    check(texts == t.texts, "its controls", texts);
    // The menu item answers, and the button shows the window as it is.
    if (t.button) set_button(main, t.button, true);
    post_command(main, t.menu);
    answer_box("Warning!", "Not Supported.", IDOK, "menu item answers Not Supported.");
    check(!IsWindowVisible(w), "still hidden", t.caption);
    if (t.button) {
      check(wait_for([&] { return !button_checked(main, IDC_TOOLBAR_SUB, t.button); }, 5000),
            "button follows the hidden window");
      set_button(main, t.button, true);
      post_command(main, t.button);
      answer_box("Warning!", "Not Supported.", IDOK, "tool bar button answers Not Supported.");
      check(wait_for([&] { return !button_checked(main, IDC_TOOLBAR_SUB, t.button); }, 5000),
            "button released again");
    }
    // Shown here for a look; its close box only hides it.
    SetWindowPos(w, nullptr, x, 420, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    x += 330;
    ShowWindow(w, SW_SHOWNOACTIVATE);
    screenshot_of(t.menu == IDM_TRACER ? "tracer"
                  : t.menu == IDM_WRD  ? "wrd_tracer"
                                       : "sound_spec",
                  w);
    if (t.button) set_button(main, t.button, true);
    PostMessageA(w, WM_CLOSE, 0, 0);
    expect_shown(main, w, t.button, false, "the close box hides it");
    check(IsWindow(w) != 0, "closing keeps the window");
  }
  post_command(main, IDM_DEBUG);
  check(
      !wait_for([] { return program_window("Debug Window (Sondrel Win32GUI)") != nullptr; }, 1500),
      "deBug opens nothing");
}

const char* const FIRST_DOC = "Line one\r\nLine two\r\nLine three\r\n\tTabbed^A";

void check_documents(HWND main, HWND doc) {
  expect_shown(main, doc, IDB_WND_DOC, true, "the document window follows the playing entry");
  const bool first =
      wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(01/02) withdoc.txt"; }, 10000);
  check(first, "title edit of the first document", item_text(doc, IDC_DOC_TITLE));
  check(item_text(doc, IDC_DOC_NAME) == "withdoc.txt", "name edit", item_text(doc, IDC_DOC_NAME));
  check(item_text(doc, IDC_SUBWINDOW_TEXT) == FIRST_DOC, "the .txt shows line by line",
        item_text(doc, IDC_SUBWINDOW_TEXT));
  HWND back = GetDlgItem(doc, IDC_DOC_BACK), forward = GetDlgItem(doc, IDC_DOC_FORWARD);
  check(!IsWindowEnabled(back) && IsWindowEnabled(forward), "on the first: only >>");
  screenshot_at("document", doc, 620, 0);

  press(doc, IDC_DOC_FORWARD);
  check(wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(02/02) withdoc.doc"; }, 5000),
        ">> shows the .doc", item_text(doc, IDC_DOC_TITLE));
  check(item_text(doc, IDC_SUBWINDOW_TEXT) == "Second document", "its text",
        item_text(doc, IDC_SUBWINDOW_TEXT));
  check(IsWindowEnabled(back) && !IsWindowEnabled(forward), "on the last: only <<");
  press(doc, IDC_DOC_FORWARD);
  press(doc, IDC_DOC_BACK);
  check(wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(01/02) withdoc.txt"; }, 5000),
        ">> on the last changes nothing, << goes back", item_text(doc, IDC_DOC_TITLE));
  press(doc, IDC_DOC_BACK);
  press(doc, IDC_DOC_FORWARD);
  check(wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(02/02) withdoc.doc"; }, 5000),
        "<< on the first changes nothing", item_text(doc, IDC_DOC_TITLE));

  // Closing only hides; the menu and the button toggle it.
  PostMessageA(doc, WM_CLOSE, 0, 0);
  expect_shown(main, doc, IDB_WND_DOC, false, "document close box hides it");
  post_command(main, IDM_DOCUMENT);
  expect_shown(main, doc, IDB_WND_DOC, true, "menu Document shows it");
  post_command(main, IDB_WND_DOC);
  expect_shown(main, doc, IDB_WND_DOC, false, "tool bar hides it");
  post_command(main, IDB_WND_DOC);
  expect_shown(main, doc, IDB_WND_DOC, true, "tool bar shows it");
}

void set_verbosity_text(HWND console, const char* text) {
  SendMessageA(GetDlgItem(console, IDC_VERBOSITY_EDIT), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(text));
  press(console, IDC_VERBOSITY_SET);
}

bool verbosity_is(HWND console, const char* text) {
  return wait_for([&] { return item_text(console, IDC_VERBOSITY_EDIT) == text; }, 5000);
}

void check_console(HWND main, HWND console, HWND doc) {
  HWND log = GetDlgItem(console, IDC_SUBWINDOW_TEXT);
  check(!IsWindowVisible(console) && !button_checked(main, IDC_TOOLBAR_SUB, IDB_WND_CONSOLE),
        "console starts hidden");
  check(wait_for([&] { return contains(text_of(log), "withdoc.mid"); }, 30000),
        "console has the first song's messages", text_of(log));
  check(text_of(log).rfind("Console Window\r\n", 0) == 0, "console log starts with its greeting",
        text_of(log).substr(0, 40));
  post_command(main, IDM_CONSOLE);
  expect_shown(main, console, IDB_WND_CONSOLE, true, "menu Console shows it");

  // The damaged song's warning, and the document window hides: the song
  // has no documents.
  post_command(main, IDB_NEXT);
  check(wait_for([&] { return contains(text_of(log), "damaged.mid: Too shorten midi file."); },
                 60000),
        "console shows the damaged song's warning", text_of(log));
  expect_shown(main, doc, IDB_WND_DOC, false,
               "the document window hides for a song without documents");
  screenshot_at("console", console, 0, 300);

  // Verbosity: the arrows hold it to -1..4, the button takes any number.
  check(verbosity_is(console, "1"), "verbosity shown", item_text(console, IDC_VERBOSITY_EDIT));
  for (int i = 0; i < 4; i++) press(console, IDC_VERBOSITY_UP);
  check(verbosity_is(console, "4"), ">> stops at 4", item_text(console, IDC_VERBOSITY_EDIT));
  for (int i = 0; i < 7; i++) press(console, IDC_VERBOSITY_DOWN);
  check(verbosity_is(console, "-1"), "<< stops at -1", item_text(console, IDC_VERBOSITY_EDIT));
  set_verbosity_text(console, "9");
  check(verbosity_is(console, "9"), "VERBOSITY takes 9", item_text(console, IDC_VERBOSITY_EDIT));

  // At 0 the verbose lines go, errors stay.
  set_verbosity_text(console, "0");
  check(verbosity_is(console, "0"), "VERBOSITY takes 0");
  press(console, IDC_CLEAR);
  check(wait_for([&] { return text_of(log).empty(); }, 5000), "C L E A R empties the log",
        text_of(log));
  post_command(main, IDB_PREV);  // to the first song, then the damaged one again
  expect_shown(main, doc, IDB_WND_DOC, true, "back to the song with documents");
  post_command(main, IDB_NEXT);
  check(wait_for([&] { return contains(text_of(log), "Too shorten midi file."); }, 60000),
        "at verbosity 0 the warning still shows", text_of(log));
  check(!contains(text_of(log), "MIDI file: "), "at verbosity 0 the verbose lines are dropped",
        text_of(log));
  press(console, IDC_VERBOSITY_UP);
  check(verbosity_is(console, "1"), ">> back to 1");
  press(console, IDC_CLEAR);
  post_command(main, IDB_PREV);
  check(wait_for(
            [&] {
              return contains(text_of(log), "MIDI file: ") && contains(text_of(log), "withdoc.mid");
            },
            60000),
        "at verbosity 1 they show", text_of(log));

  // VALID off: nothing reaches the log.
  HWND valid = GetDlgItem(console, IDC_VALID);
  SendMessageA(valid, BM_SETCHECK, BST_UNCHECKED, 0);
  press(console, IDC_VALID);
  press(console, IDC_CLEAR);
  post_command(main, IDB_NEXT);
  expect_shown(main, doc, IDB_WND_DOC, false, "on to the damaged song");
  post_command(main, IDB_PREV);
  // The document window comes back once the damaged song is done.
  expect_shown(main, doc, IDB_WND_DOC, true, "back to the song with documents");
  check(!contains(text_of(log), "Too shorten"), "VALID off drops the messages", text_of(log));
  SendMessageA(valid, BM_SETCHECK, BST_CHECKED, 0);
  press(console, IDC_VALID);

  // Closing: the close command, then Escape's cancel, then the button.
  PostMessageA(console, WM_COMMAND, IDCLOSE, 0);
  expect_shown(main, console, IDB_WND_CONSOLE, false, "close command hides the console");
  post_command(main, IDB_WND_CONSOLE);
  expect_shown(main, console, IDB_WND_CONSOLE, true, "tool bar shows the console");
  PostMessageA(console, WM_COMMAND, IDCANCEL, 0);
  expect_shown(main, console, IDB_WND_CONSOLE, false, "Escape hides the console");
  post_command(main, IDM_CONSOLE);
  expect_shown(main, console, IDB_WND_CONSOLE, true, "menu Console shows it again");
}

void check_minimise(HWND main, HWND console, HWND doc) {
  ShowWindowAsync(main, SW_MINIMIZE);
  check(wait_for([&] { return !IsWindowVisible(console) && !IsWindowVisible(doc); }, 10000),
        "minimising the main window hides the sub-windows");
  ShowWindowAsync(main, SW_RESTORE);
  check(wait_for([&] { return IsWindowVisible(console) && IsWindowVisible(doc); }, 10000),
        "restoring it shows them again");
}

void check_choose_font(HWND doc) {
  check(ini_get(window_ini_path(), "DocWnd", "fontName").empty(), "no DocWnd font written yet");
  PostMessageA(doc, WM_SYSCOMMAND, IDM_DOC_FONT, 0);
  HWND chooser = nullptr;
  const bool opened =
      wait_for([&] { return (chooser = program_window("Font")) != nullptr; }, 10000);
  check(opened, "Choose Font opens the font chooser");
  if (!opened) return;
  screenshot_of("choose_font", chooser);
  PostMessageA(chooser, WM_COMMAND, IDOK, 0);
  const bool written = wait_for(
      [&] {
        return !ini_get(window_ini_path(), "DocWnd", "fontName").empty() &&
               std::atoi(ini_get(window_ini_path(), "DocWnd", "fontHeight").c_str()) > 0;
      },
      10000);
  check(written && !IsWindow(chooser), "OK writes the document window's font",
        ini_get(window_ini_path(), "DocWnd", "fontName") + " " +
            ini_get(window_ini_path(), "DocWnd", "fontHeight"));
}

// Loads the ini file with PlayerLanguage set, applies it as the preference
// sheet would, and answers the restart question.
void change_language(HWND main, int language, int answer) {
  // The settings in force (the file output of the command line) go to the
  // file first, so that only the language changes; the file goes first, so
  // that the save is seen to be done.
  DeleteFileA(ini_path().c_str());
  post_command(main, IDM_SAVE_INI);
  check(wait_for([] { return ini_get(ini_path(), "SONDREL", "opt_playmode").rfind('w', 0) == 0; },
                 10000),
        "Save ini file writes the settings in force",
        ini_get(ini_path(), "SONDREL", "opt_playmode"));
  ini_set(ini_path(), "PLAYER", "PlayerLanguage", std::to_string(language));
  post_command(main, IDM_LOAD_INI);
  // With a preference sheet, "Load ini file" opens it on the loaded values.
  HWND sheet = nullptr;
  if (wait_for([&] { return (sheet = program_window("Sondrel Win32GUI Preference")) != nullptr; },
               2000))
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  else
    post_command(main, IDM_APPLY_SETTINGS);
  answer_box("Sondrel", "Restart Sondrel?", answer, "a language change asks to restart");
}

void check_language(HWND& main) {
  expect_variants(false, "at start");
  HWND old_main = main, old_console = program_window("Console Window (Sondrel Win32GUI)");
  change_language(main, 2, IDYES);
  check(wait_for([&] { return !IsWindow(old_main) && !IsWindow(old_console); }, 15000),
        "the old windows are gone");
  main = wait_main();
  if (!main) return;
  check(main != old_main, "a new main window");
  expect_variants(true, "after the restart");
  check(ini_get(ini_path(), "PLAYER", "PlayerLanguage") == "2", "the language is saved",
        ini_get(ini_path(), "PLAYER", "PlayerLanguage"));

  // The playlist is kept.
  HWND list = program_window("List Window (Sondrel Win32GUI)");
  post_command(main, IDM_LIST);
  HWND box = list ? GetDlgItem(list, IDC_LIST_BOX) : nullptr;
  check(wait_for([&] { return box && SendMessageA(box, LB_GETCOUNT, 0, 0) == 2; }, 10000),
        "the list window still has both songs");
  HWND panel = panel_of(main);
  check(wait_for([&] { return panel && contains(text_of(panel), "0001/0002"); }, 10000),
        "the panel still shows the first of two", panel ? text_of(panel) : "");
  screenshot_of("main_english", main);
  if (list) {
    screenshot_at("list_english", list, 0, 330);
  }
  HWND console = program_window("Console Window (Sondrel Win32GUI)");
  if (console) {
    post_command(main, IDM_CONSOLE);
    expect_shown(main, console, IDB_WND_CONSOLE, true, "the new console shows");
    check(contains(text_of(GetDlgItem(console, IDC_SUBWINDOW_TEXT)), "Console Window"),
          "the new console greets");
    screenshot_at("console_english", console, 520, 330);
  }
  HWND doc = program_window("Document Window (Sondrel Win32GUI)");
  if (doc) {
    post_command(main, IDB_PLAY);
    expect_shown(main, doc, IDB_WND_DOC, true, "the new document window follows the song");
    check(wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(01/02) withdoc.txt"; }, 10000),
          "and shows its first document", item_text(doc, IDC_DOC_TITLE));
    check(item_text(doc, IDC_SUBWINDOW_TEXT) == FIRST_DOC, "its text",
          item_text(doc, IDC_SUBWINDOW_TEXT));
    screenshot_at("document_english", doc, 620, 0);
  }

  // Answering No keeps the windows as they are.
  change_language(main, 1, IDNO);
  check(!wait_for([&] { return !IsWindow(main); }, 2000), "No keeps the main window");
  expect_variants(true, "after No");
}

void run_accepted() {
  std::printf("-- second start, no ini file, answer Yes\n");
  DeleteFileA(ini_path().c_str());
  DeleteFileA(window_ini_path().c_str());
  start();
  const std::string asked = asked_path(
      answer_box("Sondrel Notice", "Ini file path: ", IDYES, "the ini question at start-up"));
  HWND main = wait_main();
  if (!main) return end_program(nullptr);
  // The file it named is the one beside the program.
  check(ini_get(ini_path(), "PLAYER", "IniVersion") == "2.1" &&
            ini_get(asked, "PLAYER", "IniVersion") == "2.1",
        "Yes writes the ini file beside the program", asked);
  screenshot_of("main", main);
  HWND console = program_window("Console Window (Sondrel Win32GUI)");
  HWND doc = program_window("Document Window (Sondrel Win32GUI)");
  check(console && doc, "console and document windows exist");
  if (!console || !doc) return end_program(main);
  check_tracers(main);
  check_documents(main, doc);
  check_console(main, console, doc);
  check_minimise(main, console, doc);
  check_choose_font(doc);
  check_language(main);
  end_program(main);
}

// ---- run 3: the answer and the settings remembered ----

void run_remembered() {
  std::printf("-- third start, with the ini files\n");
  ini_set(ini_path(), "PLAYER", "PlayerLanguage", "2");
  ini_set(ini_path(), "PLAYER", "DocWndIndependent", "1");
  ini_set(window_ini_path(), "DocWnd", "Width", "520");
  ini_set(window_ini_path(), "DocWnd", "Height", "360");
  start();
  bool asked = false;
  HWND main = nullptr;
  wait_for(
      [&] {
        if (HWND box = program_window("Sondrel Notice")) {
          asked = true;
          PostMessageA(box, WM_COMMAND, IDNO, 0);
        }
        main = program_window("Sondrel Win32GUI");
        return main && IsWindowVisible(main);
      },
      60000);
  check(main != nullptr, "main window shown");
  check(!asked, "no question with the ini file there");
  if (!main) return end_program(nullptr);
  expect_variants(true, "from the ini file");
  HWND doc = program_window("Document Window (Sondrel Win32GUI)");
  check(doc && size_text(size_of(doc)) == "520x360", "document window size from sondrel_window.ini",
        doc ? size_text(size_of(doc)) : "");

  // DocWndIndependent: the song plays and the window stays as it was; the
  // list window's DOC button shows the entry's documents.
  HWND console = program_window("Console Window (Sondrel Win32GUI)");
  HWND list = program_window("List Window (Sondrel Win32GUI)");
  if (doc && console && list) {
    HWND log = GetDlgItem(console, IDC_SUBWINDOW_TEXT);
    check(wait_for([&] { return contains(text_of(log), "Playing time:"); }, 60000),
          "the first song played", text_of(log));
    check(!IsWindowVisible(doc), "an independent document window does not follow the song");
    post_command(main, IDM_LIST);
    HWND box = GetDlgItem(list, IDC_LIST_BOX);
    wait_for([&] { return SendMessageA(box, LB_GETCOUNT, 0, 0) == 2; }, 10000);
    SendMessageA(box, LB_SETCURSEL, 0, 0);
    press(list, IDC_LIST_DOC);
    expect_shown(main, doc, IDB_WND_DOC, true, "the list's DOC button shows the document window");
    check(wait_for([&] { return item_text(doc, IDC_DOC_TITLE) == "(01/02) withdoc.txt"; }, 10000),
          "with the entry's first document", item_text(doc, IDC_DOC_TITLE));
  }
  end_program(main);
  check(ini_get(window_ini_path(), "DocWnd", "Width") == "520" &&
            ini_get(window_ini_path(), "DocWnd", "Height") == "360",
        "its size written back at the end",
        ini_get(window_ini_path(), "DocWnd", "Width") + "x" +
            ini_get(window_ini_path(), "DocWnd", "Height"));
}

}  // namespace

int main(int argc, char** argv) {
  if (!has_arguments(argc, 3, "subwin_driver SONDREL_EXE OUT_FOLDER ARGS...")) return 2;
  program = argv[1];
  out_folder = argv[2];
  // The dialogs made here from the program's resources stay painted while
  // the driver waits; the ini question is answered where it is expected.
  polling.each = pump_own_messages;
  program_dir = program.substr(0, program.find_last_of("/\\"));
  program_args.assign(argv + 3, argv + argc);
  write_songs();
  check_debug_resource();
  run_declined();
  run_accepted();
  run_remembered();
  return finish();
}
