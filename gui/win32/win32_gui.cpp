// The GUI thread, the main dialog, the panel, the canvas and the list window.
// The player's headers come before <windows.h>, which defines a macro
// FILE_TYPE_UNKNOWN that would clash with midi/event.h.
#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "gui/win32/win32_gui.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/version.h"
#include "gui/win32/geometry_font.h"
#include "gui/win32/resource_ids.h"

namespace {

// The hidden top window uses this name both as its class name and as its title.
constexpr const char* TOP_CLASS = "Sondrel_Win32GUI";
constexpr const char* PANEL_CLASS = "Sondrel Main Panel";
constexpr const char* CANVAS_CLASS = "Sondrel Canvas";
// Size in bytes of the one buffer that the file, directory and save dialogs share. A multiple
// selection comes back as a directory followed by the chosen names, so it must hold far more than
// a single path.
constexpr size_t FILE_BUFFER_SIZE = 16536;

// The message the player thread posts to the canvas: the next mode.
constexpr UINT WM_APP_CANVAS_CYCLE = WM_APP + 1;
// How often the GUI thread looks for something to draw.
constexpr UINT DRAW_PERIOD_MS = 40;

// Dirty bits of the panel fields.
enum {
  // draw_panel() gathers these bits to decide what to paint again. FIELD_FRAME has no comparison
  // of its own and comes only with FIELD_ALL.
  FIELD_TITLE = 0x001,
  FIELD_FILE = 0x002,
  FIELD_TIME = 0x004,
  FIELD_VOICES = 0x010,
  FIELD_VOLUME = 0x020,
  FIELD_RATE = 0x040,
  FIELD_LIST = 0x080,
  FIELD_STATUS = 0x200,
  FIELD_FRAME = 0x800,
  // Covers bits that no field uses. The single field bits together make 0x2F7, so dirty can equal
  // FIELD_ALL only after a forced draw, and draw_panel() relies on that.
  FIELD_ALL = 0xFFFF,
};

constexpr COLORREF PANEL_BACK = RGB(192, 192, 192);

// Gives null until the owner has been stored with the window, so a window procedure that can run
// earlier has to test the result.
Win32Gui* from_window(HWND w) { return reinterpret_cast<Win32Gui*>(GetWindowLongPtrA(w, GWLP_USERDATA)); }

// The owner of a child window made with the owner as its creation
// parameter: kept with the window when it is created, read back after.
Win32Gui* child_owner(HWND w, UINT msg, LPARAM lp) {
  // Messages that come before WM_NCCREATE find no owner. The panel and canvas procedures then fall
  // back to DefWindowProcA.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return from_window(w);
}

// Every label is four characters wide, unknown modes included, so the labels after it in the
// status line do not shift.
const char* mode_label(int mode) {
  switch (mode) {
    case MODE_GM: return "[GM]";
    case MODE_GS: return "[GS]";
    case MODE_XG: return "[XG]";
    default: return "[--]";
  }
}

const char* file_type_label(int type) {
  struct Label {
    int type;
    const char* text;
  };
  // The texts are all five characters long, padded with a blank where the name is short, which
  // keeps the fixed pitch status line aligned.
  static constexpr Label labels[] = {
      {101, "[SMF]"}, {201, "[MCP]"}, {202, "[RCP]"}, {203, "[R36]"}, {204, "[G18]"},
      {205, "[G36]"}, {301, "[SNG]"}, {401, "[MM2]"}, {501, "[MML]"}, {601, "[FM ]"},
      {602, "[FPD]"}, {701, "[MOD]"}, {702, "[669]"}, {703, "[MTM]"}, {704, "[STM]"},
      {705, "[S3M]"}, {706, "[ULT]"}, {707, "[XM ]"}, {708, "[FAR]"}, {709, "[WOW]"},
      {710, "[OKT]"}, {711, "[DMF]"}, {712, "[MED]"}, {713, "[IT ]"}, {714, "[PTM]"},
  };
  for (const Label& l : labels)
    if (l.type == type) return l.text;
  // Reached for a type that is not in the table, as when no file is loaded and the snapshot keeps
  // its default type.
  return "[---]";
}

// max_channel counts from zero and a negative value means that no channel is known. Mode GS, type
// 101 and max_channel 15 give "[GS][SMF][16ch]".
std::string status_text(int mode, int type, int max_channel) {
  char channels[16];
  if (max_channel < 0)
    std::snprintf(channels, sizeof channels, "[--ch]");
  else
    std::snprintf(channels, sizeof channels, "[%02dch]", (max_channel + 1) % 100);
  return std::string(mode_label(mode)) + file_type_label(type) + channels;
}

// Moves a control so that its client area has the given size.
void place_client(HWND w, int x, int y, int width, int height) {
  // The first move gives the control the wanted size as its outer size, which shows how much the
  // border takes. If 160 leaves a client width of 156, the second move asks for 160 + 4 = 164, and
  // the client area becomes 160.
  MoveWindow(w, x, y, width, height, FALSE);
  RECT r;
  GetClientRect(w, &r);
  MoveWindow(w, x, y, width + (width - r.right), height + (height - r.bottom), TRUE);
}

HFONT make_font(const char* face, int height, int width, bool bold, bool fixed) {
  // A negative height asks for the character height without the internal leading. A width of 0
  // lets the font mapper choose one that suits the height.
  return CreateFontA(-height, width, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     (fixed ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE, face);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r{left, top, right, bottom};
  // An opaque text call with no characters paints the rectangle in the background colour, so no
  // brush has to be made and deleted. The right and bottom edges are not painted, and the DC keeps
  // the new background colour afterwards.
  SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// One bit a channel. The mask keeps the shift below 32, where a larger shift of a 32-bit value
// would be undefined.
bool is_drum(uint32_t drums, int channel) { return (drums >> (channel & 31)) & 1; }

}  // namespace

// ---- the list box view ----

int ListBoxView::line_count() const {
  // The handle is read once into a local, because the GUI thread may clear it between two reads.
  // The other methods of this view do the same. SendMessageA from another thread waits until the
  // GUI thread has handled the message.
  HWND b = box.load();
  if (!b) return 0;
  const LRESULT n = SendMessageA(b, LB_GETCOUNT, 0, 0);
  // LB_ERR is negative and is turned into an empty list.
  return n < 0 ? 0 : static_cast<int>(n);
}

std::string ListBoxView::line(int index) const {
  HWND b = box.load();
  if (!b) return "";
  // A bad index gives LB_ERR, which is negative, so it has to be tested before the length is used
  // as a size.
  const LRESULT length = SendMessageA(b, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return "";
  // One byte more than the text, for the terminator that LB_GETTEXT writes. The resize below drops
  // it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(b, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void ListBoxView::set_line(int index, const std::string& text) {
  HWND b = box.load();
  if (!b) return;
  // A list box has no message that replaces a line, so the old one is deleted and the new one
  // inserted in its place. With index equal to the line count there is nothing to delete and the
  // text is appended.
  if (index < line_count()) SendMessageA(b, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  SendMessageA(b, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}

void ListBoxView::delete_line(int index) {
  if (HWND b = box.load()) SendMessageA(b, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void ListBoxView::clear() {
  if (HWND b = box.load()) SendMessageA(b, LB_RESETCONTENT, 0, 0);
}

int ListBoxView::selection() const {
  HWND b = box.load();
  if (!b) return -1;
  // LB_ERR is -1, so "no selection" and "no list box" look the same to the caller.
  return static_cast<int>(SendMessageA(b, LB_GETCURSEL, 0, 0));
}

void ListBoxView::set_selection(int index) {
  // An index of -1 removes the selection.
  if (HWND b = box.load()) SendMessageA(b, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---- start and stop ----

Win32Gui::Win32Gui(Player& player, SettingsStore& store, Playlist& playlist, ListBoxView& view)
    : player_(player),
      store_(store),
      playlist_(playlist),
      view_(view),
      subwindows_(*this, player, store, playlist),
      file_buffer_(FILE_BUFFER_SIZE),
      prefs_(store, GetModuleHandleA(nullptr), [this] { gui_->user_action(GuiAction::ApplyPreferences); }) {
  // Set after the members are built, so nothing in the initialiser list can use it. The callback
  // given to prefs_ holds this and reads gui_ only when it is called, which lets gui_ be set after
  // construction.
  instance_ = GetModuleHandleA(nullptr);
}

Win32Gui::~Win32Gui() {
  // Closing the handle does not end the thread. stop_windows() must have run first if the GUI
  // thread is alive, because that thread works on this object.
  if (thread_) CloseHandle(thread_);
}

bool Win32Gui::english() const { return store_.gui_in_force.PlayerLanguage == PLAYER_LANGUAGE_ENGLISH; }

// Returns 0 once the windows are made and -1 if no thread could be created. The settings are
// gathered first because the new thread reads the store while it builds its windows. Call it only
// when no GUI thread is running.
int Win32Gui::start_windows() {
  // The options have been read since the ini file was: the records (and
  // the sheet) start from the player settings in force.
  gather_player(player_, store_.player_current);
  {
    // The working copy is changed under its lock, and the lock is released at the end of this
    // block, before the GUI thread starts.
    std::lock_guard<std::mutex> hold(store_.working_lock);
    store_.player_working = store_.player_current;
  }
  // A GUI thread that ended because the user closed the windows leaves its handle behind, and it
  // is closed here before the member is overwritten.
  if (thread_) {
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // Must be set before the thread exists, since run() clears it. The wait below also ends when the
  // thread is gone, so a thread that stops early does not hang the caller.
  starting_ = 1;
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, thread_main, this, 0, &id);
  if (!thread_) return -1;
  // The windows exist once the GUI thread clears the flag.
  while (starting_.load() && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) Sleep(0);
  return 0;
}

// Must be called from a thread other than the GUI thread, which would otherwise wait for its own
// end. Without a thread it does nothing.
void Win32Gui::stop_windows() {
  if (!thread_) return;
  // A zero wait only asks whether the thread still runs. If it has already ended, only the handle
  // is left to close.
  if (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
    // Closing the top window destroys the dialogs it owns and then ends the message loop through
    // top_proc(). It is posted, so the wait with its limit of five seconds starts at once.
    if (HWND top = top_.load()) PostMessageA(top, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(thread_, 5000) != WAIT_OBJECT_0) TerminateThread(thread_, 0);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI Win32Gui::thread_main(LPVOID self) {
  // When run() returns the thread ends, and that is what stop_windows() waits for.
  static_cast<Win32Gui*>(self)->run();
  return 0;
}

void Win32Gui::run() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  WNDCLASSA c{};
  // One structure serves three registrations, and what is not changed carries over from one to the
  // next. After a restart the classes are still registered; the call then fails, its result is
  // ignored and the first registration goes on serving.
  c.hInstance = instance_;
  c.hCursor = LoadCursor(nullptr, IDC_ARROW);
  c.lpfnWndProc = top_proc;
  c.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_SONDREL));
  c.lpszClassName = TOP_CLASS;
  RegisterClassA(&c);
  c.hIcon = nullptr;
  // Without CS_DBLCLKS the panel and the canvas would get no WM_LBUTTONDBLCLK, which both of them
  // handle.
  c.style = CS_DBLCLKS;
  c.lpfnWndProc = panel_proc;
  c.lpszClassName = PANEL_CLASS;
  RegisterClassA(&c);
  c.lpfnWndProc = canvas_proc;
  c.lpszClassName = CANVAS_CLASS;
  RegisterClassA(&c);

  // This window is not shown. It owns the list window and the main dialog, so destroying it takes
  // them along, and its WM_DESTROY ends the loop. It has to be made before them.
  top_ = CreateWindowExA(0, TOP_CLASS, TOP_CLASS, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         100, 100, nullptr, nullptr, instance_, this);
  // Made before the main dialog, so that the list is registered as a sub-window when init_main()
  // sets the tool bar buttons from what is visible.
  list_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(english() ? IDD_LIST_ENGLISH : IDD_LIST_JAPANESE),
                             top_, list_proc, reinterpret_cast<LPARAM>(this));
  main_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(IDD_MAIN), top_, main_proc,
                             reinterpret_cast<LPARAM>(this));
  subwindows_.create(instance_, top_, *gui_);
  if (main_) ShowWindow(main_, store_.gui_in_force.InitMinimizeFlag ? SW_SHOWMINNOACTIVE : SW_SHOW);
  // The list window starts hidden; its lines are built once the player runs.
  gui_->user_action(GuiAction::ListShown);
  // Releases start_windows(), so it has to come after the windows are made.
  starting_ = 0;

  MSG m;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error, and the comparison ends the loop on both.
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    // Read again for each message, because handling the previous one may have destroyed a dialog
    // and cleared its handle.
    HWND main = main_.load(), list = list_.load();
    // IsDialogMessageA dispatches the message itself when it returns true. Passing it on below as
    // well would deliver it twice.
    if (main && IsDialogMessageA(main, &m)) continue;
    if (list && IsDialogMessageA(list, &m)) continue;
    if (subwindows_.dialog_message(&m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // From here on requests from the player find no window and are dropped. The handles are cleared
  // before windows_closed() is called.
  view_.box = nullptr;
  main_ = nullptr;
  list_ = nullptr;
  panel_ = nullptr;
  canvas_ = nullptr;
  top_ = nullptr;
  // Stop, the exit timer, the wait while a file plays, quit.
  gui_->windows_closed();
}

LRESULT CALLBACK Win32Gui::top_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Reached when the top window is destroyed, by WM_CLOSE or by a direct DestroyWindow. The posted
  // WM_QUIT makes GetMessageA return 0 in run().
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// ---- the player thread's requests ----

void Win32Gui::append_console(const std::string& text) { subwindows_.console_append(text); }

void Win32Gui::message_box(const std::string& text, const char* caption) {
  // The box has no owner and runs on the calling thread, which waits here until the user answers.
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void Win32Gui::select_list_entry(int index) { view_.set_selection(index); }

void Win32Gui::rebuild_list() { playlist_.rebuild_lines(); }

void Win32Gui::cycle_canvas() {
  // Posted, so the caller does not wait for the drawing, and the canvas state is changed on the
  // GUI thread by canvas_proc().
  if (HWND c = canvas_.load()) PostMessageA(c, WM_APP_CANVAS_CYCLE, 0, 0);
}

// Copies the names out of the drop handle, which stays valid afterwards. release_drop() has to be
// called for it once the names are taken.
std::vector<std::string> Win32Gui::dropped_files(intptr_t handle) {
  std::vector<std::string> names;
  HDROP drop = reinterpret_cast<HDROP>(handle);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < n; i++) {
    char name[512];
    // The call returns 0 when no name could be read, and that entry is left out, so the result can
    // be shorter than n.
    if (DragQueryFileA(drop, i, name, sizeof name)) names.push_back(name);
  }
  return names;
}

// Frees the memory behind the handle, which must not be used after this.
void Win32Gui::release_drop(intptr_t handle) { DragFinish(reinterpret_cast<HDROP>(handle)); }

void Win32Gui::apply_settings() {
  // The leading :: picks the free function; without it the name would find this method. The
  // callback lets it ask the user a yes or no question, and a true result means the windows have
  // to be made again.
  const bool restart = ::apply_settings(player_, store_, [](const char* text, const char* caption) {
    return MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  });
  if (restart) restart_windows();
}

void Win32Gui::restart_windows() {
  // The flag is up for the whole restart, so it is already set when the old GUI thread calls
  // windows_closed() on its way out.
  gui_->restarting = 1;
  // The fonts and handles go with the windows (their WM_DESTROY and the
  // end of the GUI thread); the sheet's edit font is made again by the
  // next sheet.
  stop_windows();
  prefs_.release_font();
  start_windows();
  gui_->restarting = 0;
  // The new panel starts with "No title." and "No file.". This takes a fresh snapshot and marks
  // the panel, so the next timer tick shows the real state.
  redraw_panel();
}

void Win32Gui::set_pause_look(bool pressed) {
  // The low word of the parameter is the wanted state. This changes only how the button looks and
  // sends no command.
  if (main_toolbar_) SendMessageA(main_toolbar_, TB_CHECKBUTTON, IDB_PAUSE, MAKELPARAM(pressed ? TRUE : FALSE, 0));
}

// Collects what the panel and canvas show into one copy, which the panel's timer takes over. The
// player's state is read here, in the thread of the caller, so the drawing code works from the
// copy.
void Win32Gui::take_snapshot() {
  PanelSnapshot s;
  s.panel = gui_->panel();
  s.texts = gui_->panel_texts();
  s.amplification = gui_->amplification();
  s.rate = static_cast<int>(gui_->output_rate());
  s.list_count = playlist_.count();
  // Counted from 1 for display, with 0 for an empty list. The first of 12 entries is shown as
  // 0001/0012.
  s.list_current = s.list_count > 0 ? playlist_.current() + 1 : 0;
  s.system_mode = player_.midi.system_mode;
  // Without a file the type and the highest channel keep the defaults of the snapshot record.
  if (const MidiFileInfo* info = player_.midi.current_file_info) {
    s.file_type = info->file_type;
    s.max_channel = info->max_channel;
  }
  s.drum_channels = player_.midi.drum_channels;
  // The lock is taken only to move the finished copy in, so the GUI thread never waits while the
  // state is being gathered.
  std::lock_guard<std::mutex> hold(snapshot_lock_);
  snapshot_ = std::move(s);
}

// The player only marks what is to be drawn; the GUI thread looks at the
// marks on a timer (DRAW_PERIOD_MS), so a player that notifies faster than
// the screen can follow (a file output) does not flood the message queue.
void Win32Gui::redraw_panel() {
  // Snapshot first, mark second. The other way round the timer could consume the mark while the
  // old snapshot is still in place, and the change would stay unseen until the next request.
  take_snapshot();
  draw_marks_ |= MARK_PANEL;
}

void Win32Gui::reset_canvas() {
  take_snapshot();
  // Reset and plain redraw are separate marks. If both are set before the next tick, the timer
  // does the reset, which draws everything anyway.
  draw_marks_ |= MARK_CANVAS_RESET;
}

void Win32Gui::redraw_canvas() {
  take_snapshot();
  draw_marks_ |= MARK_CANVAS;
}

void Win32Gui::refresh_map() { redraw_canvas(); }

// ---- the main dialog ----

void Win32Gui::init_main(HWND d) {
  // Later messages find the object through this value. Those that arrive before WM_INITDIALOG find
  // null, and main_proc() returns FALSE for them.
  SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HICON icon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_SONDREL));
  SendMessageA(d, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageA(d, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

  // The first number is the picture in the bitmap strip and the order of the rows is the order on
  // the bar, so a button can be moved without touching the bitmap. Pause is a check button because
  // it stays down, as set_pause_look() shows it.
  TBBUTTON main_buttons[] = {
      {4, IDB_STOP, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {3, IDB_PAUSE, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {0, IDB_PREV, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {1, IDB_BACK, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {2, IDB_PLAY, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {5, IDB_FORWARD, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {6, IDB_NEXT, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
  };
  // These are check buttons because they show whether a window is visible. set_window_buttons()
  // sets their state.
  TBBUTTON sub_buttons[] = {
      {3, IDB_WND_CONSOLE, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {1, IDB_WND_LIST, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {2, IDB_WND_TRACER, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {0, IDB_WND_DOC, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {4, IDB_WND_WRD, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
  };
  // CCS_NORESIZE and CCS_NOPARENTALIGN stop the bars from stretching along the top of the dialog,
  // so that the positions given below hold for both of them.
  const DWORD style = WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER | TBSTYLE_TOOLTIPS;
  main_toolbar_ = CreateToolbarEx(d, style, IDC_TOOLBAR_MAIN, 7, instance_, IDB_TOOLBAR_MAIN, main_buttons, 7,
                                  16, 16, 16, 16, sizeof(TBBUTTON));
  sub_toolbar_ = CreateToolbarEx(d, style, IDC_TOOLBAR_SUB, 5, instance_, IDB_TOOLBAR_SUB, sub_buttons, 5, 16,
                                 16, 16, 16, sizeof(TBBUTTON));
  SetWindowTextA(main_toolbar_, "ToolBarMain");
  SetWindowTextA(sub_toolbar_, "ToolBarSubWnd");
  // Seven buttons of 23 pixels plus 8 make 169, so this bar ends at x = 171, before the second one
  // starts at 180.
  MoveWindow(main_toolbar_, 2, 0, 7 * 23 + 8, 28, TRUE);
  MoveWindow(sub_toolbar_, 180, 0, 5 * 23 + 8, 28, TRUE);

  // The layout in pixels: the canvas 160x160 on the left, the panel 440x88
  // with the time bar under it, the volume bar on the right.
  HWND canvas_static = GetDlgItem(d, IDC_CANVAS);
  HWND panel_static = GetDlgItem(d, IDC_PANEL);
  place_client(canvas_static, 2, 30, 160, 160);
  place_client(panel_static, 168, 30, 440, 88);
  // The outer size is measured after place_client(), because the border it added moves everything
  // to the right of the panel and below it.
  RECT pr;
  GetWindowRect(panel_static, &pr);
  const int panel_outer_w = pr.right - pr.left;
  MoveWindow(GetDlgItem(d, IDC_TIME_BAR), 168, 30 + (pr.bottom - pr.top) + 4, panel_outer_w, 16, TRUE);
  // The bar starts 4 pixels right of the panel and is 16 wide, which leaves 4 of the 24 pixels
  // added to the client width below. It ends at y = 194 in a client area 196 high.
  MoveWindow(GetDlgItem(d, IDC_VOLUME_BAR), 168 + panel_outer_w + 4, 30, 16, 164, TRUE);
  RECT client{0, 0, 168 + panel_outer_w + 24, 196};
  // Turns the wanted client size into the window size, with the menu counted in. The left and top
  // become negative, so only the differences are used for the new size.
  AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongA(d, GWL_STYLE)), TRUE,
                     static_cast<DWORD>(GetWindowLongA(d, GWL_EXSTYLE)));
  SetWindowPos(d, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
               SWP_NOMOVE | SWP_NOZORDER);

  // The panel and the canvas fill the client areas of their static controls, and their back
  // bitmaps below get the same sizes.
  RECT cr;
  GetClientRect(panel_static, &cr);
  panel_w_ = cr.right;
  panel_h_ = cr.bottom;
  panel_ = CreateWindowExA(0, PANEL_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, panel_w_, panel_h_, panel_static,
                           nullptr, instance_, this);
  // This one timer drives the drawing of the canvas as well as the panel; panel_proc() handles
  // both.
  SetTimer(panel_.load(), 1, DRAW_PERIOD_MS, nullptr);
  GetClientRect(canvas_static, &cr);
  canvas_w_ = cr.right;
  canvas_h_ = cr.bottom;
  canvas_ = CreateWindowExA(0, CANVAS_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, canvas_w_, canvas_h_,
                            canvas_static, nullptr, instance_, this);

  HDC screen = GetDC(d);
  // Drawing goes to memory bitmaps and WM_PAINT only copies from them. The bitmaps are made from
  // the screen DC, since a fresh memory DC would give monochrome ones. The bitmaps they replace
  // are kept, to be selected again before the new ones are deleted.
  panel_dc_ = CreateCompatibleDC(screen);
  panel_bitmap_ = CreateCompatibleBitmap(screen, panel_w_, panel_h_);
  panel_old_ = static_cast<HBITMAP>(SelectObject(panel_dc_, panel_bitmap_));
  canvas_dc_ = CreateCompatibleDC(screen);
  canvas_bitmap_ = CreateCompatibleBitmap(screen, canvas_w_, canvas_h_);
  canvas_old_ = static_cast<HBITMAP>(SelectObject(canvas_dc_, canvas_bitmap_));
  ReleaseDC(d, screen);
  const char* face = english() ? "Times New Roman" : "\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9";
  // draw_panel() uses 0 for the title, 1 for the file, 2 for the time, 3 for voices and volume, 4
  // for rate and list position and 5 for the status line. draw_keyboard() uses 6.
  fonts_[0] = make_font(face, 14, 0, false, false);
  fonts_[1] = make_font(face, 12, 0, false, false);
  // Widths that keep the texts inside their rectangles whatever face stands
  // in for Arial.
  fonts_[2] = make_font("Arial", 24, 9, true, false);
  fonts_[3] = make_font("Arial", 12, 5, true, false);
  fonts_[4] = make_font("Arial", 12, 5, true, false);
  fonts_[5] = make_font("Arial", 12, 6, true, true);
  fonts_[6] = make_font("Arial", 7, 7, true, false);

  canvas_menu_ = CreatePopupMenu();
  AppendMenuA(canvas_menu_, MF_STRING, IDM_CANVAS_SLEEP, "Sleep Mode");
  AppendMenuA(canvas_menu_, MF_STRING, IDM_CANVAS_MAP16, "Map16 Mode");
  AppendMenuA(canvas_menu_, MF_STRING, IDM_CANVAS_MAP32, "Map32 Mode");
  HMENU keyboard = CreatePopupMenu();
  AppendMenuA(keyboard, MF_STRING, IDM_CANVAS_KEYBOARD_A, "A Part");
  AppendMenuA(keyboard, MF_STRING, IDM_CANVAS_KEYBOARD_B, "B Part");
  // The submenu belongs to canvas_menu_ from here on and is destroyed with it.
  AppendMenuA(canvas_menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(keyboard), "Keyboard Mode");
  AppendMenuA(canvas_menu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(canvas_menu_, MF_STRING, IDM_CANVAS_REDRAW, "Redraw");

  // With FALSE this gives the window its own copy of the system menu, so the changes below touch
  // no other window.
  HMENU sys = GetSystemMenu(d, FALSE);
  // The layout is fixed in pixels, so sizing and maximising are taken out.
  RemoveMenu(sys, SC_SIZE, MF_BYCOMMAND);
  RemoveMenu(sys, SC_MAXIMIZE, MF_BYCOMMAND);
  EnableMenuItem(sys, SC_MOVE, MF_BYCOMMAND | MF_GRAYED);
  struct Item {
    UINT id;
    const char* text;
  };
  // The entries without text become separators. The player commands use the same ids as the tool
  // bar, and main_proc() recognises them in WM_SYSCOMMAND.
  const Item items[] = {{IDB_PLAY, "Play"}, {IDB_NEXT, "Next"}, {IDB_PREV, "Prev"}, {IDB_PAUSE, "Pause"},
                        {IDB_STOP, "Stop"}, {0, nullptr}, {SC_SCREENSAVE, "Screen Saver"}, {0, nullptr}};
  // Counting up from 0 puts the new items in order in front of the standard ones.
  UINT at = 0;
  for (const Item& i : items)
    InsertMenuA(sys, at++, MF_BYPOSITION | (i.text ? MF_STRING : MF_SEPARATOR), i.id, i.text);

  // The bar runs from 0 at the top to 200 at the bottom while loudness grows upwards, so the
  // position is 200 minus the amplification. 70 percent is position 130.
  SetScrollRange(GetDlgItem(d, IDC_VOLUME_BAR), SB_CTL, 0, 200, FALSE);
  SetScrollPos(GetDlgItem(d, IDC_VOLUME_BAR), SB_CTL, 200 - player_.settings.amplification, TRUE);
  DragAcceptFiles(d, TRUE);
  // What an earlier set of windows showed is forgotten. The texts go into drawn_ too, because
  // draw_panel() copies its titles from there.
  shown_ = PanelShown{};
  shown_.title = "No title.";
  shown_.file = "No file.";
  drawn_.texts.title = "No title.";
  drawn_.texts.file = "No file.";
  // This and the canvas call need the memory DCs and fonts made above; without a DC both drawing
  // methods return without doing anything.
  draw_panel(true);
  set_canvas_mode(CANVAS_SLEEP);
  set_window_buttons();
}

void Win32Gui::not_supported() { MessageBoxA(main_.load(), "Not Supported.", "Warning!", MB_OK); }

// Takes the ids of the menu, both tool bars and the added system menu items. from is the control
// that sent the command and null for the menus. Playing is left to user_action(); windows and
// dialogs are handled here.
void Win32Gui::main_command(int id, HWND from) {
  switch (id) {
    case IDB_STOP:
      gui_->user_action(GuiAction::Stop);
      return;
    case IDB_PAUSE:
      gui_->user_action(GuiAction::Pause);
      return;
    case IDB_PLAY:
      gui_->user_action(GuiAction::Play);
      return;
    case IDB_PREV:
      gui_->user_action(GuiAction::Previous);
      return;
    case IDB_NEXT:
      gui_->user_action(GuiAction::Next);
      return;
    case IDB_FORWARD:
    case IDB_BACK:
      // A press on the tool bar button queued the first step (NM_LDOWN) and
      // its release stopped the repeat: the command the tool bar sends
      // after the click is not one more step, whatever order the release
      // notifications come in.  From elsewhere (a keyboard, another
      // program) the command is one step.
      if (from != main_toolbar_) {
        // The release follows at once, so the action does not go on as it would while a button is
        // held down.
        gui_->user_action(id == IDB_FORWARD ? GuiAction::Forward : GuiAction::Back);
        gui_->user_action(GuiAction::SeekReleased);
      }
      return;
    case IDM_LIST:
    case IDB_WND_LIST: {
      HWND list = list_.load();
      // Asks the window itself whether it is visible, so the command also works after the list was
      // hidden in another way. Without a list window the argument is false.
      show_list(list && !IsWindowVisible(list));
      return;
    }
    case IDM_CONSOLE:
    case IDB_WND_CONSOLE:
      toggle_sub_window(SUB_CONSOLE);
      return;
    case IDM_DOCUMENT:
    case IDB_WND_DOC:
      toggle_sub_window(SUB_DOCUMENT);
      return;
    case IDM_TRACER:
    case IDB_WND_TRACER:
    case IDM_WRD:
    case IDB_WND_WRD:
      // The windows exist hidden and are never shown: their buttons show
      // them as they are.
      set_window_buttons();
      not_supported();
      return;
    case IDM_APPLY_SETTINGS:
      gui_->user_action(GuiAction::ApplyPreferences);
      return;
    case IDM_SPECTROGRAM:
    case IDM_TOPIC:
    case IDM_HELP:
    case IDB_WND_SPECTROGRAM:
      not_supported();
      return;
    case IDM_DEBUG:
      return;
    case IDM_VERSION: {
      std::string text = std::string("Sondrel version ") + SONDREL_VERSION +
                         "\nA MIDI player and MIDI-to-WAVE converter.\nWritten by the Sondrel developers.";
      MessageBoxA(main_.load(), text.c_str(), "Version", MB_OK);
      return;
    }
    case IDM_OPEN_FILE:
      open_files_dialog(false);
      return;
    case IDM_LOAD_PLAYLIST:
      open_files_dialog(true);
      return;
    case IDM_OPEN_DIRECTORY:
      open_directory_dialog();
      return;
    case IDM_SAVE_PLAYLIST:
      save_playlist_dialog();
      return;
    case IDM_PREFERENCE:
      prefs_.open(main_.load());
      return;
    case IDM_SAVE_INI:
      if (const char* refusal = save_ini_refusal(prefs_.is_open())) {
        MessageBoxA(main_.load(), refusal, "Warning", MB_OK);
        return;
      }
      // A result other than 0 means that the file could not be written.
      if (save_ini_file(player_, store_) != 0) MessageBoxA(main_.load(), "Can't Save Ini file.", "Warning", MB_OK);
      return;
    case IDM_LOAD_INI:
      if (const char* refusal = load_ini_refusal(store_.ini_usable, prefs_.is_open())) {
        MessageBoxA(main_.load(), refusal, "Warning", MB_OK);
        return;
      }
      // Into the working records, which the sheet then shows for applying.
      if (load_ini_file(player_, store_) == 0) prefs_.open(main_.load());
      return;
    // The dialog manager turns the Escape key into IDCANCEL, so Escape in the main dialog ends the
    // windows just as Exit does. The top window is destroyed, and the others it owns go with it.
    case IDM_EXIT:
    case IDCANCEL:
      DestroyWindow(top_.load());
      return;
    default:
      return;
  }
}

// Scroll steps only move time_pending_, and the end of the scroll sends one action with the final
// place. From 42, two pages right and one line left give 52, 62 and 61, and 61 is sent.
void Win32Gui::time_scroll(int code, int position) {
  HWND bar = GetDlgItem(main_.load(), IDC_TIME_BAR);
  int pending = time_pending_.load();
  // Steps add up from the pending place when there is one, because the bar itself is not moved
  // until the scroll ends.
  const int base = pending >= 0 ? pending : GetScrollPos(bar, SB_CTL);
  switch (code) {
    case SB_LINELEFT: pending = std::max(base - 1, 0); break;
    case SB_LINERIGHT: pending = base + 1; break;
    case SB_PAGELEFT: pending = std::max(base - 10, 0); break;
    case SB_PAGERIGHT: pending = base + 10; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pending = position; break;
    case SB_ENDSCROLL:
      // A scroll that ends without having set a place sends nothing.
      if (pending >= 0) {
        gui_->user_action(GuiAction::TimeBarMoved, pending);
        SetScrollPos(bar, SB_CTL, pending, TRUE);
      }
      // -1 means that the user is not moving the bar, so the timer may let it follow the file
      // again.
      time_pending_ = -1;
      return;
    default: return;
  }
  time_pending_ = pending;
}

// Works like time_scroll(), with each place kept within 0 to 200. A step up lowers the position by
// 5: from 130, which is 70 percent, to 125, which is 75.
void Win32Gui::volume_scroll(int code, int position) {
  HWND bar = GetDlgItem(main_.load(), IDC_VOLUME_BAR);
  const int base = volume_pending_ >= 0 ? volume_pending_ : GetScrollPos(bar, SB_CTL);
  switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP: volume_pending_ = std::clamp(base - 5, 0, 200); break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN: volume_pending_ = std::clamp(base + 5, 0, 200); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: volume_pending_ = std::clamp(position, 0, 200); break;
    case SB_ENDSCROLL:
      if (volume_pending_ >= 0) {
        // The position of the bar is sent, not the percentage, so the receiver has to allow for
        // the inverted scale.
        gui_->user_action(GuiAction::VolumeBarMoved, volume_pending_);
        SetScrollPos(bar, SB_CTL, volume_pending_, TRUE);
      }
      volume_pending_ = -1;
      return;
    default: return;
  }
}

void Win32Gui::open_files_dialog(bool playlist) {
  // The buffer is handed over by pointer. While an earlier request is pending, its names may still
  // be in use, and a new dialog would overwrite them. The other two dialogs start with the same
  // test.
  if (gui_->file_request_pending.load()) return;
  // Pairs of a label and its patterns, each ended by a null. The terminator of the literal itself
  // adds the extra null that closes the list.
  static const char files_filter[] =
      "sondrel file\0*.mid;*.smf;*.rcp;*.r36;*.g18;*.g36;*.lzh;*.zip;*.gz\0"
      "midi file\0*.mid;*.smf;*.rcp;*.r36;*.g18;*.g36\0archive file\0*.lzh;*.zip;*.gz\0"
      "playlist file\0*.pls;*.m3u;*.asx\0all files\0*.*\0";
  static const char playlist_filter[] = "playlist file\0*.pls;*.m3u;*.asx\0all files\0*.*\0";
  // An empty first string means that no file name is suggested.
  std::fill(file_buffer_.begin(), file_buffer_.end(), '\0');
  OPENFILENAMEA f{};
  f.lStructSize = sizeof f;
  f.hwndOwner = main_.load();
  f.lpstrFilter = playlist ? playlist_filter : files_filter;
  f.lpstrFile = file_buffer_.data();
  f.nMaxFile = static_cast<DWORD>(file_buffer_.size());
  const std::string& dir = store_.gui_in_force.MidiFileOpenDir;
  f.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  f.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // Zero means that the user cancelled or that the dialog failed, and in both cases no request is
  // made.
  if (!GetOpenFileNameA(&f)) return;
  // The action carries only the address, which stays valid because the buffer is a member. Several
  // files stand in it as the directory and the bare names, each ended by a null, with one more
  // null at the end.
  gui_->user_action(playlist ? GuiAction::LoadPlaylist : GuiAction::OpenFiles,
                    reinterpret_cast<intptr_t>(file_buffer_.data()));
}

void Win32Gui::open_directory_dialog() {
  if (gui_->file_request_pending.load()) return;
  BROWSEINFOA b{};
  char name[MAX_PATH] = "";
  b.hwndOwner = main_.load();
  b.pszDisplayName = name;
  b.lpszTitle = "Select a directory with MIDI files.";
  b.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST item = SHBrowseForFolderA(&b);
  if (!item) return;
  std::fill(file_buffer_.begin(), file_buffer_.end(), '\0');
  const BOOL ok = SHGetPathFromIDListA(item, file_buffer_.data());
  // The item list belongs to the caller and is freed before the result is tested, so it is
  // released on failure too.
  CoTaskMemFree(item);
  if (!ok) return;
  const size_t n = std::strlen(file_buffer_.data());
  if (n > 0 && file_buffer_[n - 1] != '\\' && n + 2 < file_buffer_.size()) file_buffer_[n] = '\\';
  gui_->user_action(GuiAction::OpenFiles, reinterpret_cast<intptr_t>(file_buffer_.data()));
}

void Win32Gui::save_playlist_dialog() {
  if (gui_->file_request_pending.load()) return;
  static const char playlist_filter[] = "playlist file\0*.pls;*.m3u;*.asx\0all files\0*.*\0";
  std::fill(file_buffer_.begin(), file_buffer_.end(), '\0');
  OPENFILENAMEA f{};
  f.lStructSize = sizeof f;
  f.hwndOwner = main_.load();
  f.lpstrFilter = playlist_filter;
  f.lpstrFile = file_buffer_.data();
  f.nMaxFile = static_cast<DWORD>(file_buffer_.size());
  f.lpstrTitle = "Save Playlist File";
  const std::string& dir = store_.gui_in_force.MidiFileOpenDir;
  f.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  f.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&f)) return;
  // The dialog is opened without its own overwrite prompt, so the question is asked here. Any
  // answer but Yes drops the request.
  if (GetFileAttributesA(file_buffer_.data()) != INVALID_FILE_ATTRIBUTES) {
    std::string q = std::string(file_buffer_.data()) + " exists. Overwrite it?";
    if (MessageBoxA(main_.load(), q.c_str(), "Warning", MB_YESNO) != IDYES) return;
  }
  gui_->user_action(GuiAction::SavePlaylist, reinterpret_cast<intptr_t>(file_buffer_.data()));
}

// The sub-windows go with the main dialog when it is minimised and come
// back as they were when it is restored.
void Win32Gui::main_minimised(bool minimised) {
  if (minimised) {
    for (size_t i = 0; i < family_.size(); i++) {
      HWND w = sub_windows_[i];
      // The state is noted before the window is hidden. sub_ages_ is left alone, so being
      // minimised does not change which sub-window counts as the oldest.
      family_[i] = {w != nullptr, w && IsIconic(w), w && IsWindowVisible(w)};
      if (w) ShowWindow(w, SW_HIDE);
    }
    family_hidden_ = true;
    return;
  }
  // A restore that follows no minimise (the first show, a move) changes nothing.
  if (!family_hidden_) return;
  // Cleared at once, so each minimise is undone a single time.
  family_hidden_ = false;
  for (size_t i = 0; i < family_.size(); i++) {
    HWND w = sub_windows_[i];
    // A window that was hidden before the minimise stays hidden. The others come back without
    // being activated, so the focus is not taken from the main dialog.
    if (w && family_[i].exists && family_[i].visible)
      ShowWindow(w, family_[i].iconic ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
  }
  set_window_buttons();
}

// A null window takes the entry out, as the list does when it is destroyed. Numbers out of range
// are ignored.
void Win32Gui::register_sub_window(int which, HWND window) {
  if (which < 0 || which >= SUB_WINDOW_COUNT) return;
  sub_windows_[static_cast<size_t>(which)] = window;
  // A window made again (a restart of the windows) starts hidden, and one
  // that is gone counts as hidden.
  if (!window || !IsWindowVisible(window)) sub_ages_.hide(which);
}

// Shows or hides one sub-window and keeps to the limit set for the number shown together. It is
// the place where sub_ages_, the real windows and the tool bar buttons are brought into step.
void Win32Gui::show_sub_window(int which, bool show, bool activate) {
  if (which < 0 || which >= SUB_WINDOW_COUNT) return;
  HWND w = sub_windows_[static_cast<size_t>(which)];
  if (!w) return;
  if (show) {
    // Returns the windows that must go to keep within SubWindowMax, and the one whose place the
    // new window takes, or a negative number if there is none.
    const SubWindowAges::Shown made_room = sub_ages_.show(which, store_.gui_in_force.SubWindowMax);
    RECT place{};
    HWND oldest = made_room.place_of >= 0 ? sub_windows_[static_cast<size_t>(made_room.place_of)] : nullptr;
    // The window moves only if there is a place to take over and its rectangle could be read. It
    // takes the position and keeps its own size.
    const bool move = oldest && GetWindowRect(oldest, &place);
    for (int hidden : made_room.hidden)
      if (HWND h = sub_windows_[static_cast<size_t>(hidden)]) ShowWindow(h, SW_HIDE);
    if (move) SetWindowPos(w, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(w, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
  } else {
    sub_ages_.hide(which);
    ShowWindow(w, SW_HIDE);
  }
  set_window_buttons();
}

// which is used as an index without a test, so callers must pass one of the SUB_ constants.
void Win32Gui::toggle_sub_window(int which) {
  HWND w = sub_windows_[static_cast<size_t>(which)];
  if (!w) {
    // The click has already flipped the check button, so it is set back before the message box
    // comes up.
    set_window_buttons();
    not_supported();
    return;
  }
  show_sub_window(which, !IsWindowVisible(w));
}

// Reads the visibility from the windows themselves and sets every button, so it can be called
// after any change. Before the tool bar exists it does nothing.
void Win32Gui::set_window_buttons() {
  if (!sub_toolbar_) return;
  struct Button {
    int window, id;
  };
  static constexpr Button buttons[] = {{SUB_CONSOLE, IDB_WND_CONSOLE},
                                       {SUB_LIST, IDB_WND_LIST},
                                       {SUB_TRACER, IDB_WND_TRACER},
                                       {SUB_DOCUMENT, IDB_WND_DOC},
                                       {SUB_WRD, IDB_WND_WRD}};
  for (const Button& b : buttons) {
    HWND w = sub_windows_[static_cast<size_t>(b.window)];
    const BOOL on = w && IsWindowVisible(w) ? TRUE : FALSE;
    SendMessageA(sub_toolbar_, TB_CHECKBUTTON, static_cast<WPARAM>(b.id), MAKELPARAM(on, 0));
  }
}

INT_PTR CALLBACK Win32Gui::main_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_INITDIALOG brings the object as its parameter; after that it is read from the window.
  Win32Gui* self = msg == WM_INITDIALOG ? reinterpret_cast<Win32Gui*>(lp) : from_window(d);
  if (!self) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      // Stored here because CreateDialogParamA has not yet returned its result while init_main()
      // runs.
      self->main_ = d;
      self->init_main(d);
      return TRUE;
    case WM_COMMAND:
      self->main_command(LOWORD(wp), reinterpret_cast<HWND>(lp));
      return TRUE;
    case WM_SYSCOMMAND:
      // Catches the player commands added to the system menu. It works only as long as the ids of
      // Play, Pause and Prev lie between those of Stop and Next. Other commands, such as the
      // screen saver, go on to the default handling.
      if (wp >= IDB_STOP && wp <= IDB_NEXT) {
        self->main_command(static_cast<int>(wp), nullptr);
        return TRUE;
      }
      return FALSE;
    case WM_APP_SHOW_SUB_WINDOW:
      // wp is the number of the sub-window and lp tells whether to show it. The message lets a
      // request from elsewhere be carried out on the GUI thread.
      self->show_sub_window(static_cast<int>(wp), lp != 0);
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* h = reinterpret_cast<const NMHDR*>(lp);
      if (h->hwndFrom != self->main_toolbar_) return FALSE;
      // The seek starts when the button goes down, not when the click is complete, so that holding
      // it can go on seeking.
      if (h->code == NM_LDOWN) {
        const NMMOUSE* m = reinterpret_cast<const NMMOUSE*>(lp);
        if (m->dwItemSpec == IDB_FORWARD || m->dwItemSpec == IDB_BACK) {
          self->seek_held_ = true;
          self->gui_->user_action(m->dwItemSpec == IDB_FORWARD ? GuiAction::Forward : GuiAction::Back);
        }
      } else if (h->code == NM_RELEASEDCAPTURE || h->code == NM_CLICK || h->code == NM_RCLICK) {
        // One press can bring more than one of these notifications. seek_held_ lets the first of
        // them send the release and the rest pass without effect.
        if (self->seek_held_) self->gui_->user_action(GuiAction::SeekReleased);
        self->seek_held_ = false;
      }
      return FALSE;
    }
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lp) == GetDlgItem(d, IDC_TIME_BAR)) self->time_scroll(LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_VSCROLL:
      if (reinterpret_cast<HWND>(lp) == GetDlgItem(d, IDC_VOLUME_BAR)) self->volume_scroll(LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_DROPFILES:
      // The drop handle goes along with the action and is not freed here; release_drop() does
      // that.
      self->gui_->user_action(GuiAction::DropFiles, static_cast<intptr_t>(wp));
      return TRUE;
    case WM_SIZE:
      if (wp == SIZE_MINIMIZED) self->main_minimised(true);
      else if (wp == SIZE_RESTORED) self->main_minimised(false);
      return FALSE;
    case WM_CLOSE:
      DestroyWindow(self->top_.load());
      return TRUE;
    case WM_DESTROY:
      // The handles are set to null as they are freed, since the same object builds its windows
      // again after a restart.
      for (HFONT& f : self->fonts_) {
        if (f) DeleteObject(f);
        f = nullptr;
      }
      if (self->panel_dc_) {
        // A bitmap cannot be deleted while it is selected into a DC, so the first one is put back
        // before the delete. The canvas below is treated the same way.
        SelectObject(self->panel_dc_, self->panel_old_);
        DeleteObject(self->panel_bitmap_);
        DeleteDC(self->panel_dc_);
        self->panel_dc_ = nullptr;
      }
      if (self->canvas_dc_) {
        SelectObject(self->canvas_dc_, self->canvas_old_);
        DeleteObject(self->canvas_bitmap_);
        DeleteDC(self->canvas_dc_);
        self->canvas_dc_ = nullptr;
      }
      if (self->canvas_menu_) DestroyMenu(self->canvas_menu_);
      self->canvas_menu_ = nullptr;
      // A parent gets WM_DESTROY before its children are destroyed. Clearing the handles now keeps
      // later requests from being sent to windows that are about to go.
      self->panel_ = nullptr;
      self->canvas_ = nullptr;
      self->main_ = nullptr;
      return FALSE;
  }
  return FALSE;
}

// ---- the panel ----

void Win32Gui::draw_field(int, const RECT& r, HFONT font, const std::string& text) {
  // Draws into the back bitmap and then marks just this rectangle of the window for painting. The
  // old font is put back at the end, so that the panel fonts are not selected when they are
  // deleted.
  HGDIOBJ old = SelectObject(panel_dc_, font);
  SetTextColor(panel_dc_, RGB(0, 0, 0));
  SetBkColor(panel_dc_, PANEL_BACK);
  // The opaque flag clears the rectangle and the clipping flag cuts a long text at its edge, so
  // the new text replaces the old one in a single call.
  ExtTextOutA(panel_dc_, r.left, r.top, ETO_CLIPPED | ETO_OPAQUE, &r, text.c_str(),
              static_cast<UINT>(text.size()), nullptr);
  SelectObject(panel_dc_, old);
  if (HWND p = panel_.load()) InvalidateRect(p, &r, FALSE);
}

// Compares the snapshot in drawn_ with what was last painted, kept in shown_, and paints only the
// fields that differ. forced paints everything, frame included.
void Win32Gui::draw_panel(bool forced) {
  if (!panel_dc_) return;
  const PanelSnapshot& s = drawn_;
  const PanelState& ps = s.panel;
  int dirty = forced ? FIELD_ALL : 0;
  PanelShown& v = shown_;
  // Capped before the comparison, so the stored and the new value agree. A total of 120 hours is
  // kept and shown as 99.
  const int total_h = std::min(ps.total_hours, 99);
  if (v.current_h != ps.current_hours || v.current_m != ps.current_minutes || v.current_s != ps.current_seconds ||
      v.total_h != total_h || v.total_m != ps.total_minutes || v.total_s != ps.total_seconds)
    dirty |= FIELD_TIME;
  if (v.voices != ps.voices || v.max_voices != ps.max_voices) dirty |= FIELD_VOICES;
  if (v.amplification != s.amplification) dirty |= FIELD_VOLUME;
  if (v.rate != s.rate) dirty |= FIELD_RATE;
  if (v.list_position != s.list_current || v.list_count != s.list_count) dirty |= FIELD_LIST;
  if (v.system_mode != s.system_mode || v.file_type != s.file_type || v.max_channel != s.max_channel)
    dirty |= FIELD_STATUS;
  if (v.title != s.texts.title) dirty |= FIELD_TITLE;
  if (v.file != s.texts.file) dirty |= FIELD_FILE;
  if (!dirty) return;

  // shown_ is brought up to date first, and the texts below are made from it, so it matches what
  // is on the panel.
  v.current_h = ps.current_hours;
  v.current_m = ps.current_minutes;
  v.current_s = ps.current_seconds;
  v.total_h = total_h;
  v.total_m = ps.total_minutes;
  v.total_s = ps.total_seconds;
  v.voices = ps.voices;
  v.max_voices = ps.max_voices;
  v.amplification = s.amplification;
  v.rate = s.rate;
  v.list_position = s.list_current;
  v.list_count = s.list_count;
  v.system_mode = s.system_mode;
  v.file_type = s.file_type;
  v.max_channel = s.max_channel;
  v.title = s.texts.title.substr(0, 255);
  v.file = s.texts.file.substr(0, 255);

  const int L = 0, T = 0, R = panel_w_;
  // The whole panel is painted black and the fields then cover most of it. The gaps of a pixel or
  // two left between them are the frame lines.
  if (dirty & FIELD_FRAME) fill(panel_dc_, 0, 0, panel_w_, panel_h_, RGB(0, 0, 0));
  char text[64];
  if (dirty & FIELD_TITLE) draw_field(FIELD_TITLE, {L + 2, T + 2, R - 2, T + 16}, fonts_[0], v.title);
  if (dirty & FIELD_FILE) draw_field(FIELD_FILE, {L + 2, T + 17, R - 2, T + 29}, fonts_[1], v.file);
  if (dirty & FIELD_TIME) {
    // The remainders hold every number to its two digits, so the text cannot outgrow its field.
    // The fields below do the same with their own widths.
    std::snprintf(text, sizeof text, " %02d:%02d:%02d/%02d:%02d:%02d", v.current_h % 100, v.current_m % 100,
                  v.current_s % 100, v.total_h, v.total_m % 100, v.total_s % 100);
    draw_field(FIELD_TIME, {L + 2, T + 30, L + 182, T + 55}, fonts_[2], text);
  }
  if (dirty & FIELD_VOICES) {
    std::snprintf(text, sizeof text, " %03d/%03d", v.voices % 1000, v.max_voices % 1000);
    // The fields on the right are placed from the right edge. In a panel 440 wide this one covers
    // x from 329 up to 377, and the volume field runs from 402 to 438.
    draw_field(FIELD_VOICES, {R - 111, T + 30, R - 63, T + 42}, fonts_[3], text);
  }
  if (dirty & FIELD_VOLUME) {
    std::snprintf(text, sizeof text, " %03d%%", v.amplification % 1000);
    draw_field(FIELD_VOLUME, {R - 38, T + 30, R - 2, T + 42}, fonts_[3], text);
  }
  if (dirty & FIELD_RATE) {
    std::snprintf(text, sizeof text, " %05dHz", v.rate % 100000);
    draw_field(FIELD_RATE, {R - 129, T + 43, R - 81, T + 55}, fonts_[4], text);
  }
  if (dirty & FIELD_LIST) {
    std::snprintf(text, sizeof text, " %04d/%04d", v.list_position % 10000, v.list_count % 10000);
    draw_field(FIELD_LIST, {R - 62, T + 43, R - 2, T + 55}, fonts_[4], text);
  }
  if (dirty & FIELD_STATUS)
    draw_field(FIELD_STATUS, {L + 2, T + 56, R - 2, T + 68}, fonts_[5],
               status_text(v.system_mode, v.file_type, v.max_channel));
  if (HWND p = panel_.load()) {
    // After a forced draw the frame has changed too, and that is not covered by the field
    // rectangles which draw_field() marks.
    if (dirty == FIELD_ALL) InvalidateRect(p, nullptr, FALSE);
    // The fields as text, one a line, for screen readers and test drivers.
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%02d:%02d:%02d/%02d:%02d:%02d\n%03d/%03d\n%03d%%\n%05dHz\n%04d/%04d\n",
                  v.current_h % 100, v.current_m % 100, v.current_s % 100, v.total_h, v.total_m % 100,
                  v.total_s % 100, v.voices % 1000, v.max_voices % 1000, v.amplification % 1000, v.rate % 100000,
                  v.list_position % 10000, v.list_count % 10000);
    const std::string all = v.title + "\n" + v.file + "\n" + numbers +
                            status_text(v.system_mode, v.file_type, v.max_channel);
    // The panel does not paint its window text, so this changes nothing on the screen.
    SetWindowTextA(p, all.c_str());
  }
}

LRESULT CALLBACK Win32Gui::panel_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Gui* self = child_owner(w, msg, lp);
  if (!self) return DefWindowProcA(w, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      // Copies only the part that Windows asks for, so a change in one field does not repaint the
      // panel. No drawing is done here.
      if (self->panel_dc_)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, self->panel_dc_, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_TIMER: {
      // Reads and clears the marks in one step. A mark set while this tick is drawing stays for
      // the next one.
      const int marks = self->draw_marks_.exchange(0);
      if (!marks) return 0;
      {
        // The lock covers the copy alone. All drawing then uses drawn_, which belongs to the GUI
        // thread, so the player is not held up by it.
        std::lock_guard<std::mutex> hold(self->snapshot_lock_);
        self->drawn_ = self->snapshot_;
      }
      // A reset draws the canvas completely, so a plain redraw marked at the same time is covered
      // by it.
      if (marks & MARK_CANVAS_RESET)
        self->set_canvas_mode(self->canvas_mode_.load());
      else if (marks & MARK_CANVAS)
        self->draw_canvas(false);
      if (!(marks & MARK_PANEL)) return 0;
      self->draw_panel(false);
      // The time bar follows the file (unless the user drags it).
      HWND bar = GetDlgItem(self->main_.load(), IDC_TIME_BAR);
      const PanelTexts& t = self->drawn_.texts;
      // The state and the range are set only when they change, since each call repaints the bar.
      if (t.time_bar_enabled != self->time_bar_enabled_) {
        self->time_bar_enabled_ = t.time_bar_enabled;
        EnableWindow(bar, t.time_bar_enabled ? TRUE : FALSE);
        // A bar that is being disabled ends a scroll still under way, so its place is not sent for
        // a file that cannot seek.
        if (!t.time_bar_enabled) self->time_pending_ = -1;
      }
      if (t.time_bar_range != self->time_bar_range_) {
        self->time_bar_range_ = t.time_bar_range;
        SetScrollRange(bar, SB_CTL, 0, std::max(t.time_bar_range, 0), TRUE);
      }
      // Left alone during a scroll, or the bar would jump back under the user's hand at each tick.
      if (!self->time_bar_dragged()) SetScrollPos(bar, SB_CTL, t.time_bar_position, TRUE);
      HWND volume = GetDlgItem(self->main_.load(), IDC_VOLUME_BAR);
      // The same rule for the volume bar. The position is clamped, so an amplification of 250
      // gives -50 and shows as 0, the top of the bar.
      if (self->volume_pending_ < 0)
        SetScrollPos(volume, SB_CTL, std::clamp(200 - self->drawn_.amplification, 0, 200), TRUE);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      self->draw_panel(true);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// ---- the canvas ----

void Win32Gui::set_canvas_mode(int mode) {
  // Also used to draw the current mode afresh. mode must be from 0 to 3, because it indexes the
  // names below.
  canvas_mode_ = mode;
  static const char* const names[] = {"", "Sleep", "Map", "Keyboard"};
  if (HWND c = canvas_.load()) SetWindowTextA(c, names[mode]);
  // What was drawn before no longer counts, so the levels and keys of the earlier mode cannot hide
  // changes in the new one.
  for (CanvasChannel& c : canvas_channels_) c = CanvasChannel{};
  draw_canvas(true);
}

void Win32Gui::draw_sleep() {
  // The background is filled first, so without the picture the canvas is still a plain area.
  fill(canvas_dc_, 0, 0, canvas_w_, canvas_h_, GetSysColor(COLOR_SCROLLBAR));
  HBITMAP picture = LoadBitmapA(instance_, MAKEINTRESOURCEA(IDB_PICTURE));
  if (!picture) return;
  HDC source = CreateCompatibleDC(canvas_dc_);
  HGDIOBJ old = SelectObject(source, picture);
  // The picture is 96 by 64 and is centred. On the canvas of 160 by 160 it stands at x = 32 and y
  // = 48.
  BitBlt(canvas_dc_, (canvas_w_ - 96) / 2, (canvas_h_ - 64) / 2, 96, 64, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(picture);
}

void Win32Gui::draw_map(const PanelSnapshot& s, bool forced) {
  if (forced) fill(canvas_dc_, 0, 0, canvas_w_, canvas_h_, RGB(0, 240, 0));
  // Both maps cover the same width: 16 columns end at 3 + 15 * 6 + 5 = 98, and 32 columns end at 3
  // + 31 * 3 + 2 = 98.
  const int channels = map_kind_ == 1 ? 16 : 32;
  const int width = map_kind_ == 1 ? 5 : 2;
  const int pitch = map_kind_ == 1 ? 6 : 3;
  for (int ch = 0; ch < channels; ch++) {
    const PanelChannel& pc = s.panel.channel[static_cast<size_t>(ch)];
    CanvasChannel& cc = canvas_channels_[static_cast<size_t>(ch)];
    // Eight steps of level make one step of the column, so level 100 gives 12. A channel that is
    // not sounding counts as 0.
    const int now = pc.note_state == PANEL_NOTE_SOUNDING ? std::clamp(pc.level / 8, 0, 15) : 0;
    const int before = cc.level;
    int shown = now;
    // The first draw after a reset has no earlier level, marked by a negative value, and shows the
    // new one directly.
    if (before >= 0) {
      // One third of the old level and two thirds of the new one. From 0 towards 12 the draws give
      // 8, 10 and 11. The next result is 11 again because of the integer division, so the line
      // below adds the last step to reach 12.
      shown = (before * 10 / 3 + now * 20 / 3) / 10;
      if (shown == before && shown != now) shown += now > before ? 1 : -1;
    }
    // Cells up to this level that are no longer lit get the middle colour, which leaves a trail
    // behind a falling column.
    cc.previous = before < 0 ? shown : before;
    cc.level = shown;
    if (!forced && shown == before) continue;
    const bool drum = is_drum(s.drum_channels, ch);
    const int x = 3 + ch * pitch;
    for (int j = 0; j < 16; j++) {
      COLORREF colour;
      // A level above 0 lights the cells from 0 up to and including it, so level 3 lights four.
      // Level 0 lights none.
      if (j <= shown && shown > 0)
        colour = drum ? RGB(112, 0, 0) : RGB(0, 0, 0);
      else if (j <= cc.previous && cc.previous > 0)
        colour = drum ? RGB(44, 144, 0) : RGB(0, 144, 0);
      else
        colour = drum ? RGB(18, 200, 0) : RGB(0, 200, 0);
      // Cell 0 is at the bottom, at y = 49, and cell 15 at the top, at y = 4. Each is 2 pixels
      // high with a gap of 1.
      const int y = 4 + (15 - j) * 3;
      fill(canvas_dc_, x, y, x + width, y + 2, colour);
    }
  }
}

void Win32Gui::draw_keyboard(const PanelSnapshot& s, bool forced) {
  if (forced) {
    fill(canvas_dc_, 0, 0, canvas_w_, canvas_h_, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(canvas_dc_, fonts_[6]);
    // The letters are drawn over the black background without a box of their own. The opaque mode
    // is put back afterwards.
    SetBkMode(canvas_dc_, TRANSPARENT);
    SetTextColor(canvas_dc_, RGB(255, 255, 255));
    const int y = canvas_h_ - 10;
    TextOutA(canvas_dc_, 1, y, "Part", 4);
    const char* letters[] = {"A", "B", "C"};
    for (int i = 0; i < 3; i++) {
      SetTextColor(canvas_dc_, i + 1 == keyboard_part_ ? RGB(255, 255, 255) : RGB(128, 128, 128));
      TextOutA(canvas_dc_, 30 + i * 13, y, letters[i], 1);
    }
    SetBkMode(canvas_dc_, OPAQUE);
    SelectObject(canvas_dc_, old);
  }
  // Part A shows channels 0 to 15 and part B channels 16 to 31, one row of four pixels for each
  // channel.
  const int first = keyboard_part_ == 1 ? 0 : 16;
  for (int row = 0; row < 16; row++) {
    const int ch = first + row;
    const PanelChannel& pc = s.panel.channel[static_cast<size_t>(ch)];
    CanvasChannel& cc = canvas_channels_[static_cast<size_t>(ch)];
    const bool drum = is_drum(s.drum_channels, ch);
    const COLORREF key_colour = drum ? RGB(204, 204, 204) : RGB(255, 255, 255);
    const int y = 1 + row * 4;
    // One pixel column a note: the 100 notes from 12 to 111 stand at x = 1 to 100. Notes outside
    // that range are not shown.
    for (int u = 12; u <= 111; u++) {
      const bool on = pc.key(u);
      // The keys are kept as bits in words of 64. Note 69 is bit 5 of word 1.
      const bool was = (cc.keys[static_cast<size_t>(u >> 6)] >> (u & 63)) & 1;
      // Only keys that changed are painted. keys_drawn tells whether the stored keys are really on
      // the canvas; until they are, every key is drawn.
      if (!forced && cc.keys_drawn && on == was) continue;
      const int x = 1 + u - 12;
      const int k = u % 12;
      const bool black = k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
      const COLORREF hit = on ? RGB(255, 0, 0) : (black ? RGB(0, 0, 0) : key_colour);
      // A key is one pixel wide and three high. A black key colours the upper two pixels, and a
      // white key the lower two, so neighbours can be told apart when both are red.
      if (black) {
        fill(canvas_dc_, x, y, x + 1, y + 2, hit);
        fill(canvas_dc_, x, y + 2, x + 1, y + 3, key_colour);
      } else {
        fill(canvas_dc_, x, y, x + 1, y + 1, key_colour);
        fill(canvas_dc_, x, y + 1, x + 1, y + 3, hit);
      }
    }
    // Stored after the row is painted, as the state that the next draw compares with.
    cc.keys = pc.keys;
    cc.keys_drawn = true;
  }
}

void Win32Gui::draw_canvas(bool forced) {
  // Before init_main() has made the DC and after WM_DESTROY has freed it, there is nothing to draw
  // on.
  if (!canvas_dc_) return;
  switch (canvas_mode_.load()) {
    case CANVAS_MAP: draw_map(drawn_, forced); break;
    case CANVAS_KEYBOARD: draw_keyboard(drawn_, forced); break;
    default:
      // The sleep picture does not depend on the player, so it is drawn only when the mode is set
      // or a redraw is asked for.
      if (!forced) return;
      draw_sleep();
      break;
  }
  if (HWND c = canvas_.load()) InvalidateRect(c, nullptr, FALSE);
}

LRESULT CALLBACK Win32Gui::canvas_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Gui* self = child_owner(w, msg, lp);
  if (!self) return DefWindowProcA(w, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (self->canvas_dc_) BitBlt(dc, 0, 0, self->canvas_w_, self->canvas_h_, self->canvas_dc_, 0, 0, SRCCOPY);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_APP_CANVAS_CYCLE:
      // Goes through the modes in a ring: 1 to 2, 2 to 3 and 3 back to 1.
      self->set_canvas_mode(self->canvas_mode_.load() % 3 + 1);
      return 0;
    case WM_LBUTTONDBLCLK:
      self->gui_->user_action(GuiAction::CanvasDoubleClick);
      return 0;
    case WM_RBUTTONDOWN: {
      // The casts keep the sign of the coordinates. They are relative to the canvas, while the
      // menu needs screen coordinates. The choice comes back to this window as WM_COMMAND.
      POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      ClientToScreen(w, &p);
      TrackPopupMenu(self->canvas_menu_, TPM_LEFTALIGN, p.x, p.y, 0, w, nullptr);
      return 0;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDM_CANVAS_SLEEP: self->set_canvas_mode(CANVAS_SLEEP); break;
        // The kind of map is set first, because set_canvas_mode() draws at once and reads it. The
        // keyboard parts below follow the same order.
        case IDM_CANVAS_MAP16: self->map_kind_ = 1; self->set_canvas_mode(CANVAS_MAP); break;
        case IDM_CANVAS_MAP32: self->map_kind_ = 2; self->set_canvas_mode(CANVAS_MAP); break;
        case IDM_CANVAS_KEYBOARD_A: self->keyboard_part_ = 1; self->set_canvas_mode(CANVAS_KEYBOARD); break;
        case IDM_CANVAS_KEYBOARD_B: self->keyboard_part_ = 2; self->set_canvas_mode(CANVAS_KEYBOARD); break;
        case IDM_CANVAS_REDRAW: self->set_canvas_mode(self->canvas_mode_.load()); break;
      }
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// ---- the list window ----

namespace {
// Shown for H and F1. The keys themselves are handled in list_key(), so a change there has to be
// made in this text too.
constexpr const char* LIST_HELP =
    "Usage of key.\nList window command.\n  ESC: Close Help      H: Help\nPlayer command.\n"
    "  SPACE/ENTER: PLAY    E: Stop    S: Pause\n  P: Prev    N: Next\nPlaylist command.\n"
    "  M: Refine playlist    U: Uniq playlist\n  C: Clear playlist\n"
    "  D: Remove playlist    BS: Remove previous playlist\n  INS: Push Playlist    DEL: Pop Playlist\n"
    "Sondrel command.\n  Q: Quit\n";
}  // namespace

void Win32Gui::init_list(HWND d) {
  SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HWND box = GetDlgItem(d, IDC_LIST_BOX);
  // Gives the box a horizontal scroll range of 1600 pixels, since a list box does not work one out
  // from its lines.
  SendMessageA(box, LB_SETHORIZONTALEXTENT, 1600, 0);
  // Must be stored before the window procedure is replaced, because list_box_proc() uses the
  // object without testing it.
  SetWindowLongPtrA(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  list_box_default_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_box_proc)));
  // From here on the player's list calls reach the box. While this is null, they return at once.
  view_.box = box;
  register_sub_window(SUB_LIST, d);
  // Filled with defaults first, so the record is usable when there is no ini path to read from.
  list_geometry_ = default_window_geometry(store_.gui_in_force.PlayerLanguage);
  if (!store_.window_ini_path.empty())
    read_window_ini(store_.window_ini_path, INI_SECTION_LIST_WINDOW, list_geometry_);
  apply_list_font();
  // The same smallest size as in WM_GETMINMAXINFO, so a smaller stored size does not open a window
  // too small for its buttons.
  SetWindowPos(d, nullptr, 0, 0, std::max(list_geometry_.Width, 350), std::max(list_geometry_.Height, 200),
               SWP_NOMOVE | SWP_NOZORDER);
  DragAcceptFiles(d, TRUE);
  layout_list();
}

// The list box font from the geometry record: face, height and width, fixed
// pitch (bit 0) and italic (bit 1) from its flags.
void Win32Gui::apply_list_font() {
  // The box gets the new font before the old one is deleted, as it draws with the old one until
  // then. If no font can be made, the current one stays.
  HFONT font = create_geometry_font(list_geometry_);
  if (!font) return;
  if (HWND box = view_.box.load()) SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (list_font_) DeleteObject(list_font_);
  list_font_ = font;
}

// "Choose Font": the screen fonts, starting from the list's own; the face,
// the height and the width chosen become the list's font, the window takes
// its stored size again and the geometry is written.
void Win32Gui::choose_list_font() {
  HWND d = list_.load();
  if (!d) return;
  // False means that nothing was chosen; the font, the size and the stored geometry are then left
  // alone.
  if (!choose_geometry_font(d, list_geometry_)) return;
  apply_list_font();
  SetWindowPos(d, nullptr, 0, 0, std::max(list_geometry_.Width, 350), std::max(list_geometry_.Height, 200),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  layout_list();
  if (!store_.window_ini_path.empty())
    write_window_ini(store_.window_ini_path, INI_SECTION_LIST_WINDOW, list_geometry_);
}

void Win32Gui::layout_list() {
  HWND d = list_.load();
  // A minimised window has no useful client area, and laying out to it would squash the list box.
  if (!d || IsIconic(d)) return;
  RECT c;
  GetClientRect(d, &c);
  // GetWindowRect gives screen coordinates, so only the differences are used. The buttons keep the
  // size they have and are just moved.
  auto size = [&](int id) {
    RECT r;
    GetWindowRect(GetDlgItem(d, id), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  const SIZE doc = size(IDC_LIST_DOC), clear = size(IDC_LIST_CLEAR), uniq = size(IDC_LIST_UNIQ),
             refine = size(IDC_LIST_REFINE);
  const int tallest = static_cast<int>(std::max({doc.cy, clear.cy, uniq.cy, refine.cy}));
  const int y = c.bottom - tallest;
  MoveWindow(GetDlgItem(d, IDC_LIST_DOC), 0, y, doc.cx, doc.cy, TRUE);
  const int clear_x = c.right - 5 - clear.cx;
  MoveWindow(GetDlgItem(d, IDC_LIST_CLEAR), clear_x, y, clear.cx, clear.cy, TRUE);
  const int free_left = doc.cx, free_width = clear_x - doc.cx;
  // Uniq ends here and Refine starts 3 pixels further right. With a client width of 400 and Doc
  // and Clear 60 wide, Clear starts at 335, the free 275 pixels begin at 60, and the split is 60 +
  // 143 = 203.
  const int split = free_left + free_width * 52 / 100;
  MoveWindow(GetDlgItem(d, IDC_LIST_UNIQ), split - uniq.cx, y, uniq.cx, uniq.cy, TRUE);
  MoveWindow(GetDlgItem(d, IDC_LIST_REFINE), split + 3, y, refine.cx, refine.cy, TRUE);
  // The box takes the rest above the buttons, and its height is held at 0 when the window is lower
  // than they are.
  MoveWindow(GetDlgItem(d, IDC_LIST_BOX), 0, 0, c.right, std::max(y - 3, 0), TRUE);
}

void Win32Gui::show_list(bool show) {
  // Hiding keeps the window and its lines. The action is sent only on showing, after the window is
  // visible.
  show_sub_window(SUB_LIST, show);
  if (show) gui_->user_action(GuiAction::ListShown);
}

void Win32Gui::ask_and_queue(const char* question, int command) {
  // The GUI thread only queues the command, and any answer but Yes queues nothing.
  if (MessageBoxA(list_.load(), question, "Playlist", MB_YESNO) == IDYES) gui_->queue().push(command, 0);
}

// Keys of the list box; true when handled.
bool Win32Gui::list_key(int key) {
  // The line with the focus frame, which need not be the selected one. Space and Enter play this
  // line, while the menu and the double click use the selection.
  const int caret = static_cast<int>(SendMessageA(view_.box.load(), LB_GETCARETINDEX, 0, 0));
  switch (key) {
    case VK_SPACE:
    case VK_RETURN: gui_->queue().push(CmdPlayEntry, caret); return true;
    case 'E': gui_->user_action(GuiAction::Stop); return true;
    case 'S': gui_->user_action(GuiAction::Pause); return true;
    case 'P': gui_->user_action(GuiAction::Previous); return true;
    case 'N': gui_->user_action(GuiAction::Next); return true;
    // Sent as the command of the matching button, so a key asks the same question before it
    // changes the list.
    case 'M': SendMessageA(list_.load(), WM_COMMAND, IDC_LIST_REFINE, 0); return true;
    case 'U': SendMessageA(list_.load(), WM_COMMAND, IDC_LIST_UNIQ, 0); return true;
    case 'C': SendMessageA(list_.load(), WM_COMMAND, IDC_LIST_CLEAR, 0); return true;
    case 'V': SendMessageA(list_.load(), WM_COMMAND, IDC_LIST_DOC, 0); return true;
    // The number is an offset from the selection: 0 removes the selected entry itself, and
    // Backspace below uses -1.
    case 'D': gui_->queue().push(CmdRemoveEntry, 0); return true;
    case VK_BACK:
      // The entry before the selection only.
      gui_->queue().push(CmdRemoveEntry, -1);
      return true;
    case VK_INSERT: gui_->queue().push(CmdMoveEntry, 1); return true;
    case VK_DELETE: gui_->queue().push(CmdMoveEntry, -1); return true;
    case VK_ESCAPE: show_list(false); return true;
    case 'H':
    case VK_F1: MessageBoxA(list_.load(), LIST_HELP, "Help", MB_OK); return true;
    // On Yes the close is carried out inside this call and destroys the list box too. Returning
    // true then keeps list_box_proc() from passing the key on to a window that is gone.
    case 'Q':
      if (MessageBoxA(list_.load(), "Quit Sondrel?", "Sondrel", MB_YESNO | MB_ICONQUESTION) == IDYES)
        SendMessageA(main_.load(), WM_CLOSE, 0, 0);
      return true;
    // These two keys do nothing, but count as handled so that the list box does not act on them.
    case 'B':
    case 'F': return true;
    default: return false;
  }
}

LRESULT CALLBACK Win32Gui::list_box_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Gui* self = from_window(w);
  // Asks for all keys. Otherwise the dialog manager would take Enter and Escape for itself, and
  // list_key() would not see them.
  if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS | CallWindowProcA(self->list_box_default_, w, msg, wp, lp);
  if (msg == WM_KEYDOWN && self->list_key(static_cast<int>(wp))) return 0;
  // TranslateMessage makes a character message besides the key press. The list box would use it to
  // jump to a line starting with that letter, so it is swallowed for the command keys, in upper
  // and lower case.
  if (msg == WM_CHAR) {
    const int c = static_cast<int>(std::toupper(static_cast<unsigned char>(wp)));
    if (std::strchr("ESPNMUCVDHQBF \r\x1b\b", c)) return 0;  // handled at the key press
  }
  return CallWindowProcA(self->list_box_default_, w, msg, wp, lp);
}

INT_PTR CALLBACK Win32Gui::list_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  Win32Gui* self = msg == WM_INITDIALOG ? reinterpret_cast<Win32Gui*>(lp) : from_window(d);
  if (!self) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      // Set before init_list() because layout_list(), which it calls, reads the window from here.
      self->list_ = d;
      self->init_list(d);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_LIST_BOX:
          if (HIWORD(wp) == LBN_DBLCLK) self->gui_->queue().push(CmdPlayEntry, self->view_.selection());
          return TRUE;
        case IDC_LIST_DOC: self->gui_->queue().push(CmdShowDocs, self->view_.selection()); return TRUE;
        case IDC_LIST_CLEAR: self->ask_and_queue("Clear playlist?", CmdClearList); return TRUE;
        case IDC_LIST_REFINE:
          self->ask_and_queue("Remove unsupported file types from the playlist?", CmdRefine);
          return TRUE;
        case IDC_LIST_UNIQ:
          self->ask_and_queue("Remove the same files from the playlist and make files of the playlist unique?",
                              CmdUniq);
          return TRUE;
        case IDM_LIST_PLAY: self->gui_->queue().push(CmdPlayEntry, self->view_.selection()); return TRUE;
        case IDM_LIST_REMOVE: self->gui_->queue().push(CmdRemoveEntry, 0); return TRUE;
        case IDM_LIST_FONT: self->choose_list_font(); return TRUE;
        // Escape and Cancel hide the window. It is destroyed only together with the top window.
        case IDCANCEL: self->show_list(false); return TRUE;
      }
      return FALSE;
    case WM_CONTEXTMENU: {
      HMENU m = CreatePopupMenu();
      AppendMenuA(m, MF_STRING, IDM_LIST_PLAY, "Play");
      AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(m, MF_STRING, IDM_LIST_REMOVE, "Remove");
      AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(m, MF_STRING, IDM_LIST_FONT, "Choose Font");
      // These are screen coordinates already, and the casts keep the sign for a monitor to the
      // left of the main one or above it. The choice arrives as WM_COMMAND, so the menu can be
      // destroyed as soon as the call returns.
      TrackPopupMenu(m, TPM_LEFTALIGN, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)), 0, d,
                     nullptr);
      DestroyMenu(m);
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // Keeps the user from making the window smaller than the sizes that init_list() and
      // choose_list_font() hold to.
      mm->ptMinTrackSize.x = 350;
      mm->ptMinTrackSize.y = 200;
      return TRUE;
    }
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        self->layout_list();
        // The outer size is the stored geometry.
        RECT r;
        // Only the record in memory follows the size. It is written when the window is destroyed
        // or a font is chosen.
        if (GetWindowRect(d, &r)) {
          self->list_geometry_.Width = r.right - r.left;
          self->list_geometry_.Height = r.bottom - r.top;
        }
      }
      return FALSE;
    case WM_DROPFILES:
      // Handed on to the main dialog, so drops on both windows take the same path. The drop handle
      // goes along and is not freed here.
      if (HWND main = self->main_.load()) PostMessageA(main, WM_DROPFILES, wp, lp);
      return TRUE;
    case WM_CLOSE:
      self->show_list(false);
      return TRUE;
    case WM_DESTROY: {
      // The size and font are kept for the next start.
      if (HWND box = self->view_.box.load()) SendMessageA(box, WM_SETFONT, 0, FALSE);
      // Cleared while the box still exists, so later calls from the player return at once.
      self->view_.box = nullptr;
      if (self->list_font_) DeleteObject(self->list_font_);
      self->list_font_ = nullptr;
      // Also marks the list as hidden in sub_ages_, so a list that is gone does not count towards
      // the limit of shown sub-windows.
      self->register_sub_window(SUB_LIST, nullptr);
      if (!self->store_.window_ini_path.empty())
        write_window_ini(self->store_.window_ini_path, INI_SECTION_LIST_WINDOW, self->list_geometry_);
      return FALSE;
    }
  }
  return FALSE;
}
