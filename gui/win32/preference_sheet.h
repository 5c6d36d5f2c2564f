// The preference sheet ("Sondrel Win32GUI Preference"): a modal property
// sheet of five pages over the working settings records.  What each control
// means is the business of gui/preference_pages; this is the window side:
// the pages' dialog procedures, the page notifications, the file dialogs and
// the edit font.
#pragma once

#include <windows.h>

#include <functional>

#include "gui/preference_pages.h"
#include "gui/settings_store.h"

class PreferenceSheet {
 public:
  // `apply` queues one CmdApplySettings (called for each page told to
  // apply).
  PreferenceSheet(SettingsStore& store, HINSTANCE instance, std::function<void()> apply);
  ~PreferenceSheet();
  PreferenceSheet(const PreferenceSheet&) = delete;
  PreferenceSheet& operator=(const PreferenceSheet&) = delete;

  // Runs the modal sheet owned by `owner` until OK, Cancel or its close box;
  // returns at once when the sheet is open already.
  void open(HWND owner);
  // Window thread only.
  bool is_open() const { return state_.open; }
  // The edit font goes with the windows when the GUI restarts; the next
  // sheet makes it again.
  void release_font();

 private:
  struct Page {
    PreferenceSheet* sheet;
    int index;
  };
  static INT_PTR CALLBACK page_proc(HWND, UINT, WPARAM, LPARAM);
  void page_created(HWND d, int page);
  void page_command(HWND d, int page, int id, int code);
  INT_PTR page_notice(HWND d, int page, UINT code);
  void mark_changed(HWND d);
  void choose_config_file(HWND d);
  void choose_output_file(HWND d);
  void delete_output(HWND d);
  bool english() const;

  SettingsStore& store_;
  HINSTANCE instance_;
  std::function<void()> apply_;
  PreferenceSheetState state_;
  Page pages_[PAGE_COUNT];
  HFONT edit_font_ = nullptr;
};
