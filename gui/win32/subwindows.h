// The sub-windows besides the list window: the console, which collects the
// interface's messages; the document window, which shows the text files of
// the playing entry; and the tracer, wrd tracer and sound spectrogram
// windows, which exist hidden (their menu items answer "Not Supported.").
// All are made on the GUI thread, owned by the hidden top window, in the
// language variant in force, and registered with the main side's
// sub-window limit, which shows and hides them, sets the window tool bar
// and takes them along when the main dialog is minimised; closing one
// only hides it.
//
// The player thread reaches them through console_append, load_documents
// and show_documents_window; what they do to the windows is handed to the
// GUI thread with a sent message, so the windows are only ever changed
// there, in the order the player asked.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <string>

#include "gui/document_set.h"
#include "gui/settings_store.h"

struct Player;
class ControlInterface;
class Playlist;
class Win32Gui;

class SubWindows {
 public:
  enum Kind { CONSOLE, DOCUMENT, TRACER, WRD, SOUND_SPEC, KINDS };

  SubWindows(Win32Gui& gui, Player& player, SettingsStore& store, Playlist& playlist);
  ~SubWindows();
  SubWindows(const SubWindows&) = delete;
  SubWindows& operator=(const SubWindows&) = delete;

  // GUI thread, at every start of the windows: the five windows, hidden,
  // owned by `top` and registered with the limit; `ctl` is the interface
  // whose verbosity the console edits.
  void create(HINSTANCE instance, HWND top, ControlInterface& ctl);
  // GUI thread: the keys of the dialogs (Tab, Escape) in the message loop.
  bool dialog_message(MSG* message);

  // Any thread: through the limit (from another thread without taking the
  // focus).
  void show(Kind kind, bool show);

  // A message for the console (dropped while it does not exist or its
  // VALID box is off).
  void console_append(const std::string& text);
  void console_clear();
  // Player thread: the documents of a playlist entry; true when it has some.
  bool load_documents(int index);
  // Shows document 1 and the window, or hides the window.
  void show_documents_window(bool show);

 private:
  static INT_PTR CALLBACK console_proc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK document_proc(HWND, UINT, WPARAM, LPARAM);
  template <Kind K>
  static INT_PTR CALLBACK plain_proc(HWND, UINT, WPARAM, LPARAM);
  // The messages every sub-window takes from another thread; true when
  // `msg` was one.
  bool common_message(Kind kind, UINT msg, WPARAM wp, LPARAM lp);
  void show_here(Kind kind, bool show, bool activate);

  bool on_gui_thread() const { return GetCurrentThreadId() == gui_thread_.load(); }
  bool english() const;
  bool flag_on(int GuiSettings::*flag) const;

  // Console (GUI thread).
  void init_console(HWND d);
  void console_command(HWND d, int id, int code);
  void append_log(const std::string& text);
  void show_verbosity();
  void set_verbosity(int value);

  // Document window (GUI thread).
  void init_document(HWND d);
  void show_documents(const DocumentShown& shown, bool clear);
  void layout_document();
  void make_document_font();
  void choose_document_font();
  void write_document_geometry();

  Win32Gui& gui_;
  Player& player_;
  SettingsStore& store_;
  Playlist& playlist_;
  ControlInterface* ctl_ = nullptr;
  HINSTANCE instance_ = nullptr;
  std::atomic<DWORD> gui_thread_{0};
  std::array<std::atomic<HWND>, KINDS> windows_{};

  DocumentSet documents_;
  WindowGeometry document_geometry_;
  HFONT document_font_ = nullptr;
};
