// The Win32 side of the window interface: the GUI thread with its hidden
// top window and message loop, the main dialog (tool bars, time and volume
// bars, menu, the panel and the canvas drawn into off-screen bitmaps) and
// the list window.  The player thread reaches it through GuiHost; what it
// must draw it hands over as a snapshot taken on the player thread and
// posts a message, so the GUI thread alone draws and never waits for the
// player.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gui/gui_interface.h"
#include "gui/panel_model.h"
#include "gui/playlist.h"
#include "gui/settings_store.h"
#include "gui/sub_window_ages.h"
#include "gui/win32/subwindows.h"
#include "gui/win32/preference_sheet.h"

struct Player;

// The list window's list box as the playlist sees it.  Called on the player
// thread; the list box calls are synchronous across the threads.
class ListBoxView final : public PlaylistView {
 public:
  int line_count() const override;
  std::string line(int index) const override;
  void set_line(int index, const std::string& text) override;
  void delete_line(int index) override;
  void clear() override;
  int selection() const override;
  void set_selection(int index) override;

  std::atomic<HWND> box{nullptr};
};

// What the panel and the canvas show, taken on the player thread.
struct PanelSnapshot {
  PanelState panel;
  PanelTexts texts;
  int amplification = 0;
  int rate = 0;
  int list_current = 0;
  int list_count = 0;
  int system_mode = 0;
  int file_type = -1;
  int max_channel = -1;
  uint32_t drum_channels = 0;
};

// The values the panel shows now (its cache); a field is drawn again only
// when its value differs.
struct PanelShown {
  int current_h = -1, current_m = -1, current_s = -1;
  int total_h = -1, total_m = -1, total_s = -1;
  int voices = -1, max_voices = -1, amplification = -1, rate = -1;
  int list_position = -1, list_count = -1;
  int system_mode = -100, file_type = -100, max_channel = -100;
  std::string title, file;
};

// The canvas's per-channel memory between draws.
struct CanvasChannel {
  int level = -1;       // shown level 0..15, -1 before the first value
  int previous = -1;    // the shown level of the draw before
  std::array<uint64_t, 2> keys{};  // the key set as drawn
  bool keys_drawn = false;
};

class Win32Gui final : public GuiHost {
 public:
  Win32Gui(Player& player, SettingsStore& store, Playlist& playlist, ListBoxView& view);
  ~Win32Gui() override;
  Win32Gui(const Win32Gui&) = delete;
  Win32Gui& operator=(const Win32Gui&) = delete;

  // The interface this window side serves (set once, before open).
  void attach(GuiInterface& gui) { gui_ = &gui; }

  int start_windows() override;
  void stop_windows() override;
  void append_console(const std::string& text) override;
  void message_box(const std::string& text, const char* caption) override;
  void select_list_entry(int index) override;
  void rebuild_list() override;
  void cycle_canvas() override;
  std::vector<std::string> dropped_files(intptr_t handle) override;
  void release_drop(intptr_t handle) override;
  void apply_settings() override;
  void set_pause_look(bool pressed) override;
  void show_console() override { subwindows_.show(SubWindows::CONSOLE, true); }
  bool load_documents(int index) override { return subwindows_.load_documents(index); }
  void show_document_window(bool show) override { subwindows_.show_documents_window(show); }
  bool documents_independent() const override { return store_.gui_in_force.DocWndIndependent != 0; }

  void redraw_panel() override;
  void reset_canvas() override;
  void redraw_canvas() override;
  bool canvas_shows_map() const override { return canvas_mode_.load() == CANVAS_MAP; }
  bool canvas_shows_keyboard() const override { return canvas_mode_.load() == CANVAS_KEYBOARD; }
  void refresh_map() override;
  bool time_bar_dragged() const override { return time_pending_.load() >= 0; }

  enum { CANVAS_SLEEP = 1, CANVAS_MAP = 2, CANVAS_KEYBOARD = 3 };

  // The sub-windows under the visibility limit (GUI thread).  A window
  // registers itself (a SubWindow value) once it exists; showing and
  // hiding it go through the limit, which then sets the window tool bar
  // buttons, and it follows the main dialog when that is minimised.  From
  // the player thread, post WM_APP_SHOW_SUB_WINDOW (which, show) to the
  // main dialog instead.  A window shown without `activate` leaves the
  // focus where it is (the player's doing, not the user's).
  void register_sub_window(int which, HWND window);
  void show_sub_window(int which, bool show, bool activate = true);
  static constexpr UINT WM_APP_SHOW_SUB_WINDOW = WM_APP + 2;

 private:
  static DWORD WINAPI thread_main(LPVOID self);
  void run();
  static LRESULT CALLBACK top_proc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK main_proc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK list_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK panel_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK canvas_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK list_box_proc(HWND, UINT, WPARAM, LPARAM);

  // Main dialog.
  void init_main(HWND dialog);
  void main_command(int id, HWND from);
  void time_scroll(int code, int position);
  void volume_scroll(int code, int position);
  void open_files_dialog(bool playlist);
  void open_directory_dialog();
  void save_playlist_dialog();
  void main_minimised(bool minimised);
  void toggle_sub_window(int which);
  void set_window_buttons();
  void not_supported();
  // After a language change: the windows are made again in the new
  // language (player thread; the playlist and the queue stay).
  void restart_windows();
  bool english() const;

  // Panel and canvas.
  void take_snapshot();
  void draw_panel(bool forced);
  void draw_field(int field, const RECT& r, HFONT font, const std::string& text);
  void draw_canvas(bool forced);
  void draw_map(const PanelSnapshot& s, bool forced);
  void draw_keyboard(const PanelSnapshot& s, bool forced);
  void draw_sleep();
  void set_canvas_mode(int mode);

  // List window.
  void init_list(HWND dialog);
  void layout_list();
  void show_list(bool show);
  bool list_key(int key);
  void apply_list_font();
  void choose_list_font();
  void ask_and_queue(const char* question, int command);

  Player& player_;
  SettingsStore& store_;
  Playlist& playlist_;
  ListBoxView& view_;
  GuiInterface* gui_ = nullptr;

  HINSTANCE instance_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<int> starting_{0};
  std::atomic<HWND> top_{nullptr}, main_{nullptr}, list_{nullptr};
  std::atomic<HWND> panel_{nullptr}, canvas_{nullptr};
  HWND main_toolbar_ = nullptr, sub_toolbar_ = nullptr;
  WNDPROC list_box_default_ = nullptr;
  bool seek_held_ = false;

  // The sub-windows, their ages, and what they were when the main dialog
  // was minimised.
  struct FamilyMember {
    bool exists = false, iconic = false, visible = false;
  };
  std::array<HWND, SUB_WINDOW_COUNT> sub_windows_{};
  SubWindowAges sub_ages_;
  std::array<FamilyMember, SUB_WINDOW_COUNT> family_{};
  bool family_hidden_ = false;

  // The list window's size and font (the ListWnd section of the window ini).
  WindowGeometry list_geometry_;
  HFONT list_font_ = nullptr;

  // Scroll bars: the position held during a drag, -1 when none.
  std::atomic<int> time_pending_{-1};
  int volume_pending_ = -1;
  int time_bar_enabled_ = 0, time_bar_range_ = -1;

  // What the player asks to be drawn (MARK_ bits), and its snapshot,
  // guarded by snapshot_lock_.
  enum { MARK_PANEL = 1, MARK_CANVAS = 2, MARK_CANVAS_RESET = 4 };
  std::atomic<int> draw_marks_{0};
  std::mutex snapshot_lock_;
  PanelSnapshot snapshot_;
  PanelSnapshot drawn_;  // GUI thread: the snapshot being drawn

  // Off-screen drawing (GUI thread).
  HDC panel_dc_ = nullptr, canvas_dc_ = nullptr;
  HBITMAP panel_bitmap_ = nullptr, canvas_bitmap_ = nullptr;
  HBITMAP panel_old_ = nullptr, canvas_old_ = nullptr;
  int panel_w_ = 440, panel_h_ = 88, canvas_w_ = 160, canvas_h_ = 160;
  std::array<HFONT, 7> fonts_{};  // title, file, time, small numbers, rate, status, "Part"
  PanelShown shown_;
  std::atomic<int> canvas_mode_{CANVAS_SLEEP};
  int map_kind_ = 1;       // 1 Map16, 2 Map32
  int keyboard_part_ = 1;  // 1 A (channels 1..16), 2 B (17..32)
  std::array<CanvasChannel, PANEL_CHANNELS> canvas_channels_{};
  HMENU canvas_menu_ = nullptr;

  // The console, document and tracer windows.
  SubWindows subwindows_;

  // The open dialogs' buffer: the text stays valid until the player has
  // taken the request (one file request at a time).
  std::vector<char> file_buffer_;

  PreferenceSheet prefs_;
};
