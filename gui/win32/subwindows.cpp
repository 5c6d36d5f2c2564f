// The console, the document window and the three tracer windows.
// The player's headers come before <windows.h> (its FILE_TYPE_UNKNOWN macro
// would clash with midi/event.h).
#include "base/player.h"
#include "gui/playlist.h"
// clang-format off
#include "gui/win32/subwindows.h"
#include "gui/win32/win32_gui.h"
// clang-format on

#include <commdlg.h>

#include <algorithm>
#include <cstdlib>

#include "gui/subwindow_text.h"
#include "gui/win32/geometry_font.h"
#include "gui/win32/resource_ids.h"

namespace {

// Sent to a sub-window by another thread: the work is done on the GUI
// thread, and the sender waits for it.
constexpr UINT WM_APP_SHOW = WM_APP + 20;          // wParam: show
// The pointers in lParam refer to the sender's own objects, which stay alive because SendMessageA
// returns after the work is done. Posting these messages would leave the pointers dangling. The
// GUI thread must in turn not wait for the sending thread, or both would stop.
constexpr UINT WM_APP_CONSOLE_TEXT = WM_APP + 21;  // lParam: const std::string*
constexpr UINT WM_APP_CONSOLE_CLEAR = WM_APP + 22;
constexpr UINT WM_APP_DOCUMENTS = WM_APP + 23;  // wParam: clear, lParam: const DocumentShown*

constexpr int CONSOLE_LOG_LIMIT = 65536;
constexpr int DOCUMENT_EDIT_LIMIT = 65536;
constexpr int VERBOSITY_MIN = -1, VERBOSITY_MAX = 4;
constexpr int DOCUMENT_MIN_WIDTH = 300, DOCUMENT_MIN_HEIGHT = 200;

// Each window's place under the sub-window limit.
constexpr int SUB_WINDOW_OF[SubWindows::KINDS] = {SUB_CONSOLE, SUB_DOCUMENT, SUB_TRACER, SUB_WRD,
                                                  SUB_SPECTROGRAM};

// Null until the window's WM_INITDIALOG has stored the object, so the dialog procedures check for
// it before use.
SubWindows* from_window(HWND w) {
  return reinterpret_cast<SubWindows*>(GetWindowLongPtrA(w, GWLP_USERDATA));
}

SIZE window_size(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The verbosity is the interface's; the console's buttons change it on
// this thread while the player reads it for every message.
std::atomic_ref<int> verbosity_of(ControlInterface& ctl) {
  return std::atomic_ref<int>(ctl.verbosity);
}

}  // namespace

SubWindows::SubWindows(Win32Gui& gui, Player& player, SettingsStore& store, Playlist& playlist)
    : gui_(gui), player_(player), store_(store), playlist_(playlist) {}

SubWindows::~SubWindows() {
  if (document_font_) DeleteObject(document_font_);
}

bool SubWindows::english() const {
  return store_.gui_in_force.PlayerLanguage == PLAYER_LANGUAGE_ENGLISH;
}

// Read atomically because the console's VALID box writes its flag on the GUI thread while another
// thread may be in console_append.
bool SubWindows::flag_on(int GuiSettings::*flag) const {
  return std::atomic_ref<int>(store_.gui_in_force.*flag).load() != 0;
}

void SubWindows::create(HINSTANCE instance, HWND top, ControlInterface& ctl) {
  instance_ = instance;
  ctl_ = &ctl;
  // Set before the dialogs are made, so that messages handled during their creation already find
  // the right thread in on_gui_thread.
  gui_thread_ = GetCurrentThreadId();
  // Reaches the dialog procedures as the lParam of WM_INITDIALOG, which store it as the window's
  // user data.
  const LPARAM self = reinterpret_cast<LPARAM>(this);
  auto make = [&](int id, DLGPROC proc) {
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(id), top, proc, self);
  };
  windows_[CONSOLE] = make(english() ? IDD_CONSOLE_ENGLISH : IDD_CONSOLE_JAPANESE, console_proc);
  windows_[DOCUMENT] = make(english() ? IDD_DOC_ENGLISH : IDD_DOC_JAPANESE, document_proc);
  windows_[TRACER] = make(IDD_TRACER, plain_proc<TRACER>);
  windows_[WRD] = make(IDD_WRD, plain_proc<WRD>);
  windows_[SOUND_SPEC] = make(IDD_SOUND_SPEC, plain_proc<SOUND_SPEC>);
  for (int k = 0; k < KINDS; k++) gui_.register_sub_window(SUB_WINDOW_OF[k], windows_[k].load());
}

// True means the message was used up as a dialog key or dispatched to a control, and the loop must
// not dispatch it again.
bool SubWindows::dialog_message(MSG* m) {
  for (const std::atomic<HWND>& w : windows_) {
    HWND h = w.load();
    if (h && IsDialogMessageA(h, m)) return true;
  }
  return false;
}

// ---- showing and hiding ----

void SubWindows::show(Kind kind, bool show) {
  HWND w = windows_[kind].load();
  if (!w) return;
  // From another thread the request comes back through common_message, which shows the window
  // without activating it. A call on the GUI thread activates it.
  if (!on_gui_thread()) {
    SendMessageA(w, WM_APP_SHOW, show ? 1 : 0, 0);
    return;
  }
  show_here(kind, show, true);
}

void SubWindows::show_here(Kind kind, bool show, bool activate) {
  gui_.show_sub_window(SUB_WINDOW_OF[kind], show, activate);
}

bool SubWindows::common_message(Kind kind, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_APP_SHOW:
      // The player's doing (a file starts): the user's window keeps the focus.
      show_here(kind, wp != 0, false);
      return true;
    case WM_CLOSE:
      show(kind, false);
      return true;
    case WM_COMMAND:
      // Escape and the close command only hide.
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDCLOSE) {
        show(kind, false);
        return true;
      }
      return false;
    case WM_DESTROY:
      // From here on calls from other threads find null and drop out. The result is false so that
      // the window's own procedure still sees the message.
      windows_[kind] = nullptr;
      gui_.register_sub_window(SUB_WINDOW_OF[kind], nullptr);
      return false;
  }
  return false;
}

// A dialog procedure has no parameter for its kind, so the template gives each of the three plain
// windows a procedure that knows it.
template <SubWindows::Kind K>
INT_PTR CALLBACK SubWindows::plain_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(d, GWLP_USERDATA, lp);
    return TRUE;
  }
  SubWindows* self = from_window(d);
  // Their other controls do nothing.
  return self && self->common_message(K, msg, wp, lp) ? TRUE : FALSE;
}

// ---- the console ----

void SubWindows::console_append(const std::string& text) {
  HWND d = windows_[CONSOLE].load();
  // Tested before the text is converted, so a message that will be dropped costs little.
  if (!d || !flag_on(&GuiSettings::ConsoleWndFlag)) return;
  const std::string line = console_text(text);
  if (!on_gui_thread()) {
    SendMessageA(d, WM_APP_CONSOLE_TEXT, 0, reinterpret_cast<LPARAM>(&line));
    return;
  }
  append_log(line);
}

// Called from another thread this sends a message, whose handler calls it again on the GUI thread,
// where the edit is emptied.
void SubWindows::console_clear() {
  HWND d = windows_[CONSOLE].load();
  if (!d) return;
  if (!on_gui_thread()) {
    SendMessageA(d, WM_APP_CONSOLE_CLEAR, 0, 0);
    return;
  }
  SetDlgItemTextA(d, IDC_SUBWINDOW_TEXT, "");
}

void SubWindows::append_log(const std::string& text) {
  HWND d = windows_[CONSOLE].load();
  if (!d) return;
  HWND log = GetDlgItem(d, IDC_SUBWINDOW_TEXT);
  // With 65530 characters in the log and 10 to add, the sum 65540 passes 65536: the log is
  // emptied, the notice is put in and the new text follows it. With 65526 the sum just fits and
  // nothing is cleared.
  int length = GetWindowTextLengthA(log);
  // A full log starts again (the edit would refuse the text).
  if (length + static_cast<int>(text.size()) > CONSOLE_LOG_LIMIT) {
    SetWindowTextA(log, "");
    length = 0;
    const std::string notice = console_text("### EN_ERRSPACE -> Clear! ###\n");
    SendMessageA(log, EM_SETSEL, 0, 0);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(notice.c_str()));
    // Read again so that the new text lands after the notice and not at the old position.
    length = GetWindowTextLengthA(log);
  }
  // An empty selection at the end makes EM_REPLACESEL insert there. Without it the text would
  // replace whatever the user has selected in the log.
  SendMessageA(log, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void SubWindows::show_verbosity() {
  HWND d = windows_[CONSOLE].load();
  if (!d || !ctl_) return;
  // TRUE asks for a signed number, so a verbosity of -1 survives the cast to UINT and shows as -1.
  SetDlgItemInt(d, IDC_VERBOSITY_EDIT, static_cast<UINT>(verbosity_of(*ctl_).load()), TRUE);
  CheckDlgButton(d, IDC_VALID, flag_on(&GuiSettings::ConsoleWndFlag) ? BST_CHECKED : BST_UNCHECKED);
}

void SubWindows::set_verbosity(int value) {
  if (!ctl_) return;
  verbosity_of(*ctl_).store(value);
  show_verbosity();
}

void SubWindows::init_console(HWND d) {
  SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Stored here already, because create gets the handle only after this has run, while append_log
  // and show_verbosity look the window up in windows_.
  windows_[CONSOLE] = d;
  SendDlgItemMessageA(d, IDC_SUBWINDOW_TEXT, EM_SETLIMITTEXT, CONSOLE_LOG_LIMIT, 0);
  SendDlgItemMessageA(d, IDC_VERBOSITY_EDIT, EM_SETLIMITTEXT, 3, 0);
  // Brings the interface's verbosity into range, so 7 becomes 4, and set_verbosity also fills the
  // edit and the VALID box.
  if (ctl_) set_verbosity(std::clamp(verbosity_of(*ctl_).load(), VERBOSITY_MIN, VERBOSITY_MAX));
  if (flag_on(&GuiSettings::ConsoleWndFlag)) append_log(console_text("Console Window\n"));
}

void SubWindows::console_command(HWND d, int id, int code) {
  const int now = ctl_ ? verbosity_of(*ctl_).load() : 0;
  switch (id) {
    case IDC_VERBOSITY_SET: {
      char text[61] = "";
      GetDlgItemTextA(d, IDC_VERBOSITY_EDIT, text, sizeof text);
      // An empty box changes nothing. Otherwise strtol takes the leading number, so "2x" gives 2
      // and text without a number gives 0.
      if (text[0]) set_verbosity(static_cast<int>(std::strtol(text, nullptr, 10)));
      return;
    }
    case IDC_VERBOSITY_DOWN:
      // Clamping after the step makes the button stop at the end of the range: from -1 the step
      // gives -2, which goes back to -1.
      set_verbosity(std::clamp(now - 1, VERBOSITY_MIN, VERBOSITY_MAX));
      return;
    case IDC_VERBOSITY_UP:
      set_verbosity(std::clamp(now + 1, VERBOSITY_MIN, VERBOSITY_MAX));
      return;
    case IDC_VALID:
      // The box is the switch itself: console_append tests this flag for the next message, with no
      // apply step between.
      std::atomic_ref<int>(store_.gui_in_force.ConsoleWndFlag)
          .store(IsDlgButtonChecked(d, IDC_VALID) == BST_CHECKED);
      return;
    case IDC_CLEAR:
      console_clear();
      return;
    case IDC_SUBWINDOW_TEXT:
      // append_log makes room beforehand, so this catches what still does not fit, such as a
      // single text longer than the limit.
      if (code == EN_ERRSPACE || code == EN_MAXTEXT) {
        SetDlgItemTextA(d, IDC_SUBWINDOW_TEXT, "");
        if (flag_on(&GuiSettings::ConsoleWndFlag))
          append_log(console_text("### EN_ERRSPACE -> Clear! ###\n"));
      } else if (code == EN_SETFOCUS) {
        HideCaret(GetDlgItem(d, IDC_SUBWINDOW_TEXT));
      }
      return;
  }
}

INT_PTR CALLBACK SubWindows::console_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    reinterpret_cast<SubWindows*>(lp)->init_console(d);
    return TRUE;
  }
  SubWindows* self = from_window(d);
  if (!self) return FALSE;
  // The shared messages go first, so Escape and the close command hide the window before
  // console_command could see them.
  if (self->common_message(CONSOLE, msg, wp, lp)) return TRUE;
  switch (msg) {
    case WM_APP_CONSOLE_TEXT:
      self->append_log(*reinterpret_cast<const std::string*>(lp));
      return TRUE;
    case WM_APP_CONSOLE_CLEAR:
      self->console_clear();
      return TRUE;
    case WM_COMMAND:
      self->console_command(d, LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_SIZE:
      self->show_verbosity();
      return FALSE;
  }
  return FALSE;
}

// ---- the document window ----

bool SubWindows::load_documents(int index) {
  // An entry without a path gives an empty set, which still replaces the old documents, so those
  // of the previous entry do not linger.
  const char* path = playlist_.path(index);
  std::vector<Document> found = path ? find_documents(player_, path) : std::vector<Document>{};
  // Taken before the move below, after which the vector's contents can no longer be relied on.
  const bool any = !found.empty();
  const DocumentShown shown = documents_.replace(std::move(found));
  if (HWND d = windows_[DOCUMENT].load())
    SendMessageA(d, WM_APP_DOCUMENTS, 1, reinterpret_cast<LPARAM>(&shown));
  return any;
}

void SubWindows::show_documents_window(bool show_it) {
  if (show_it) {
    // Document 1 is put into the edits before the window is shown, so it does not appear with old
    // text.
    const DocumentShown shown = documents_.show(1);
    if (HWND d = windows_[DOCUMENT].load())
      SendMessageA(d, WM_APP_DOCUMENTS, 0, reinterpret_cast<LPARAM>(&shown));
  }
  show(DOCUMENT, show_it);
}

// The edits take the shown document (only while DocWndFlag is on); the
// arrows follow the index.
void SubWindows::show_documents(const DocumentShown& s, bool clear) {
  HWND d = windows_[DOCUMENT].load();
  if (!d) return;
  if (flag_on(&GuiSettings::DocWndFlag)) {
    if (clear) {
      SetDlgItemTextA(d, IDC_SUBWINDOW_TEXT, "");
      SetDlgItemTextA(d, IDC_DOC_TITLE, "");
      SetDlgItemTextA(d, IDC_DOC_NAME, "");
    }
    // When the set reports no change the edits keep their text, which saves converting the
    // document again. The arrows below are set in either case, even with DocWndFlag off.
    if (s.changed) {
      SetDlgItemTextA(d, IDC_DOC_TITLE, s.title.c_str());
      SetDlgItemTextA(d, IDC_DOC_NAME, s.name.c_str());
      const std::string text = document_text(player_, s.data, !english());
      SetDlgItemTextA(d, IDC_SUBWINDOW_TEXT, text.c_str());
    }
  }
  EnableWindow(GetDlgItem(d, IDC_DOC_BACK), s.back_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(d, IDC_DOC_FORWARD), s.forward_enabled ? TRUE : FALSE);
}

void SubWindows::make_document_font() {
  HWND d = windows_[DOCUMENT].load();
  HFONT font = create_geometry_font(document_geometry_);
  // The edit gets the new font before the old one is deleted, since it would otherwise still be
  // drawing with a deleted font.
  if (d && font)
    SendDlgItemMessageA(d, IDC_SUBWINDOW_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (document_font_) DeleteObject(document_font_);
  document_font_ = font;
}

void SubWindows::write_document_geometry() {
  if (!store_.window_ini_path.empty())
    write_window_ini(store_.window_ini_path, INI_SECTION_DOC_WINDOW, document_geometry_);
}

void SubWindows::init_document(HWND d) {
  SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  windows_[DOCUMENT] = d;
  // FALSE gives this window its own copy of the system menu, so the added item does not appear in
  // other windows.
  HMENU sys = GetSystemMenu(d, FALSE);
  AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sys, MF_STRING, IDM_DOC_FONT, "Choose Font");
  // The defaults come first and stand as they are when there is no ini path. The font is made
  // after the reading because it depends on the record.
  document_geometry_ = default_window_geometry(store_.gui_in_force.PlayerLanguage);
  if (!store_.window_ini_path.empty())
    read_window_ini(store_.window_ini_path, INI_SECTION_DOC_WINDOW, document_geometry_);
  make_document_font();
  SendDlgItemMessageA(d, IDC_SUBWINDOW_TEXT, EM_SETLIMITTEXT, DOCUMENT_EDIT_LIMIT, 0);
  if (flag_on(&GuiSettings::DocWndFlag)) SetDlgItemTextA(d, IDC_SUBWINDOW_TEXT, "Doc Window\r\n");
  // The stored size (the resize keeps it at least 300 x 200).
  SetWindowPos(d, nullptr, 0, 0, std::max(document_geometry_.Width, DOCUMENT_MIN_WIDTH),
               std::max(document_geometry_.Height, DOCUMENT_MIN_HEIGHT),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Called directly because SetWindowPos brings a WM_SIZE just when the size really changes, and
  // the controls need placing even if it does not.
  layout_document();
}

void SubWindows::layout_document() {
  HWND d = windows_[DOCUMENT].load();
  // A minimised window has no useful client area, and its size must not end up in the geometry
  // that is saved.
  if (!d || IsIconic(d)) return;
  RECT c;
  GetClientRect(d, &c);
  const SIZE back = window_size(GetDlgItem(d, IDC_DOC_BACK)),
             forward = window_size(GetDlgItem(d, IDC_DOC_FORWARD)),
             title = window_size(GetDlgItem(d, IDC_DOC_TITLE)),
             name = window_size(GetDlgItem(d, IDC_DOC_NAME));
  // The controls form a row along the bottom. In a client area of 400 x 300 with controls 20 high
  // and buttons 50 wide, y is 280, forward stands at 345 and back at 290. That leaves w = 280: the
  // title gets 100, the name starts at 105 and gets 156, and the text above is 275 high.
  const int tallest = static_cast<int>(std::max({back.cy, forward.cy, title.cy, name.cy}));
  const int y = c.bottom - tallest;
  const int forward_x = c.right - 5 - forward.cx;
  const int back_x = forward_x - 5 - back.cx;
  MoveWindow(GetDlgItem(d, IDC_DOC_FORWARD), forward_x, y, forward.cx, forward.cy, TRUE);
  MoveWindow(GetDlgItem(d, IDC_DOC_BACK), back_x, y, back.cx, back.cy, TRUE);
  // A window narrower than its buttons would give a negative width, so the title and name shrink
  // to nothing instead.
  const int w = std::max(back_x - 10, 0);
  const int title_w = w * 36 / 100;
  MoveWindow(GetDlgItem(d, IDC_DOC_TITLE), 0, y, title_w, title.cy, TRUE);
  MoveWindow(GetDlgItem(d, IDC_DOC_NAME), title_w + 5, y, w * 56 / 100, name.cy, TRUE);
  MoveWindow(GetDlgItem(d, IDC_SUBWINDOW_TEXT), 0, 0, c.right, std::max(y - 5, 0), TRUE);
  // The outer size is recorded, not the client size, because SetWindowPos takes the outer size
  // when the window is next made.
  const SIZE outer = window_size(d);
  document_geometry_.Width = outer.cx;
  document_geometry_.Height = outer.cy;
}

void SubWindows::choose_document_font() {
  HWND d = windows_[DOCUMENT].load();
  WindowGeometry& g = document_geometry_;
  // The choice is written straight into document_geometry_ through g. On cancel the font, the
  // window and the ini file are left as they are.
  if (!choose_geometry_font(d, g)) return;
  make_document_font();
  const int width = g.Width, height = g.Height;
  SetWindowPos(d, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  write_document_geometry();
}

INT_PTR CALLBACK SubWindows::document_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    reinterpret_cast<SubWindows*>(lp)->init_document(d);
    return TRUE;
  }
  SubWindows* self = from_window(d);
  if (!self) return FALSE;
  // Saves the last size recorded by layout_document, so resizing by the user is kept without
  // writing the file at each step.
  if (msg == WM_DESTROY) self->write_document_geometry();
  if (self->common_message(DOCUMENT, msg, wp, lp)) return TRUE;
  switch (msg) {
    case WM_APP_DOCUMENTS:
      // wParam is 1 from load_documents, which empties the edits first, and 0 from
      // show_documents_window.
      self->show_documents(*reinterpret_cast<const DocumentShown*>(lp), wp != 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_DOC_BACK || LOWORD(wp) == IDC_DOC_FORWARD)
        self->show_documents(self->documents_.step(LOWORD(wp) == IDC_DOC_BACK ? -1 : 1), false);
      return TRUE;
    case WM_SYSCOMMAND:
      // Other system commands must return FALSE, or moving, minimising and closing from the system
      // menu would stop working.
      if (wp == IDM_DOC_FONT) {
        self->choose_document_font();
        return TRUE;
      }
      return FALSE;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // The same minimum that init_document applies to the stored size, here for resizing by the
      // user.
      mm->ptMinTrackSize.x = DOCUMENT_MIN_WIDTH;
      mm->ptMinTrackSize.y = DOCUMENT_MIN_HEIGHT;
      return TRUE;
    }
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) self->layout_document();
      return FALSE;
  }
  return FALSE;
}
