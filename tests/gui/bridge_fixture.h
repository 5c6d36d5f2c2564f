// The window interface's test bench: a playlist over a vector, a window side
// that records what it is asked to do (and can push requests at the start
// and end of each file, as a user would), and the playback test bench of the
// synthesizer for whole plays.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "gui/gui_interface.h"
#include "tests/synth/playback_fixture.h"

// Entries whose name contains "unplayable" cannot be played.
class TestPlaylist : public GuiPlaylist {
 public:
  struct Entry {
    std::string path;
    bool playable = true;
  };
  // One call to add as it was made, before any name is filtered out.
  struct AddCall {
    std::vector<std::string> names;
    bool expand, unique, refine;
  };

  int count() const override { return static_cast<int>(entries.size()); }
  bool has_playable() const override {
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.playable; });
  }
  int current() const override { return cur; }
  std::string path(int index) const override { return entries.at(static_cast<size_t>(index)).path; }
  // With skip set, the search runs forward from index to the first playable entry: if entry 0 is
  // unplayable and entry 1 is playable, set_current(0, true) selects 1. When nothing qualifies it
  // returns false and leaves the current entry alone.
  bool set_current(int index, bool skip) override {
    for (int i = index; i < count(); i++)
      if (!skip || entries[static_cast<size_t>(i)].playable) return cur = i, true;
    return false;
  }
  bool next(bool skip) override {
    for (int i = cur + 1; i < count(); i++)
      if (!skip || entries[static_cast<size_t>(i)].playable) return cur = i, true;
    return false;
  }
  // Unlike set_current, this searches backwards and starts beside the current entry, so the
  // current one is never chosen again.
  bool previous(bool skip) override {
    for (int i = cur - 1; i >= 0; i--)
      if (!skip || entries[static_cast<size_t>(i)].playable) return cur = i, true;
    return false;
  }
  int add(const std::vector<std::string>& names, bool expand, bool unique, bool refine) override {
    calls.push_back({names, expand, unique, refine});
    int added = 0;
    for (const std::string& n : names) {
      const bool playable = n.find("unplayable") == std::string::npos;
      if (refine && !playable) continue;
      // The check sees entries appended earlier in the same call, so a name given twice is added
      // once.
      if (unique &&
          std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == n; }))
        continue;
      entries.push_back({n, playable});
      added++;
    }
    return added;
  }
  // The index must be valid. Removing an entry before the current one shifts it down to follow the
  // same song: with current 2, removing 0 gives 1. Removing the current entry selects its
  // successor, or the new last entry if there is none; an emptied list gives 0.
  bool remove(int index) override {
    entries.erase(entries.begin() + index);
    if (index < cur) cur--;
    cur = std::clamp(cur, 0, std::max(0, count() - 1));
    return true;
  }
  int uniq(bool* current_removed) override {
    // An entry is doomed when an earlier one has the same path, so the first of each set of
    // duplicates stays.
    return drop(
        [&](int i) {
          for (int j = 0; j < i; j++)
            if (entries[static_cast<size_t>(j)].path == entries[static_cast<size_t>(i)].path)
              return true;
          return false;
        },
        current_removed);
  }
  int refine(bool* current_removed) override {
    return drop([&](int i) { return !entries[static_cast<size_t>(i)].playable; }, current_removed);
  }
  void clear() override {
    entries.clear();
    cur = 0;
  }
  int selection() const override { return sel; }
  // Only the direction is recorded; the entries keep their order.
  void move_selected(int direction) override { moves.push_back(direction); }

  std::vector<Entry> entries;
  int cur = 0;
  int sel = 0;
  std::vector<AddCall> calls;
  std::vector<int> moves;

 private:
  // Removes the entries that doomed picks and returns how many went. The list is replaced only
  // after the scan, so doomed can compare original indices throughout. current_removed must not be
  // null, as it is written even when nothing is dropped.
  int drop(const std::function<bool(int)>& doomed, bool* current_removed) {
    std::vector<Entry> kept;
    int removed = 0, new_cur = 0;
    *current_removed = false;
    for (int i = 0; i < count(); i++) {
      if (doomed(i)) {
        removed++;
        if (i == cur) *current_removed = true;
        continue;
      }
      // Ends as the new index of the last kept entry at or before the current one. For paths A, A,
      // B with current 1, uniq drops index 1, reports the current entry as removed and selects A
      // at 0.
      if (i <= cur) new_cur = static_cast<int>(kept.size());
      kept.push_back(entries[static_cast<size_t>(i)]);
    }
    entries = kept;
    cur = std::min(new_cur, std::max(0, count() - 1));
    return removed;
  }
};

// Ordered actions go into log, while frequent redraws are only counted and so do not disturb
// comparisons of the log. Canvas and dragging queries are answered from public flags that a test
// sets.
class RecordingHost : public GuiHost {
 public:
  explicit RecordingHost(GuiPlaylist& list) : list_(list) {}

  void redraw_panel() override { panel_redraws++; }
  void reset_canvas() override { log.push_back("reset canvas"); }
  void redraw_canvas() override { canvas_redraws++; }
  void refresh_map() override { map_refreshes++; }
  bool canvas_shows_map() const override { return map_mode; }
  bool canvas_shows_keyboard() const override { return keyboard_mode; }
  bool time_bar_dragged() const override { return dragging; }
  int start_windows() override { return log.push_back("start"), 0; }
  void stop_windows() override { log.push_back("stop"); }
  void append_console(const std::string& text) override { console.push_back(text); }
  void message_box(const std::string& text, const char* caption) override {
    boxes.push_back(text + "|" + caption);
  }
  void show_console() override { log.push_back("show console"); }
  void select_list_entry(int index) override {
    // Recorded first, so the size is already this start's number when on_start is looked up. A
    // song started twice counts twice.
    selected.push_back(index);
    played.push_back(list_.path(index));
    if (gui && on_start.count(static_cast<int>(selected.size())))
      for (const CommandEntry& e : on_start[static_cast<int>(selected.size())])
        gui->queue().push(e.command, e.value);
  }
  void rebuild_list() override { log.push_back("rebuild list"); }
  void cycle_canvas() override { log.push_back("cycle canvas"); }
  bool load_documents(int index) override { return index == documented_entry; }
  void show_document_window(bool show) override {
    log.push_back(show ? "show documents" : "hide documents");
  }
  // An unknown handle yields an empty list.
  std::vector<std::string> dropped_files(intptr_t handle) override { return drops[handle]; }
  void release_drop(intptr_t handle) override { released.push_back(handle); }
  void apply_settings() override {
    // The suffix shows whether the settings were applied during a play or between plays.
    log.push_back(std::string("apply") + (gui && gui->playing.load() ? " while playing" : ""));
    if (on_apply) on_apply();
  }
  void set_pause_look(bool pressed) override { pause_looks.push_back(pressed); }
  void playing_changed(bool playing) override {
    // Only the change to not playing counts as an end, and its number selects the requests from
    // on_end.
    if (playing) return;
    ends++;
    if (gui && on_end.count(ends))
      for (const CommandEntry& e : on_end[ends]) gui->queue().push(e.command, e.value);
  }

  // Set after construction, because the interface itself is built with a reference to this host.
  // While it is null, no requests are pushed.
  GuiInterface* gui = nullptr;
  // What an apply step changes.
  std::function<void()> on_apply;
  // Requests pushed when the n-th file starts (n from 1) / has ended.
  std::map<int, std::vector<CommandEntry>> on_start, on_end;
  int ends = 0;
  std::vector<int> selected;
  std::vector<std::string> played;
  std::vector<std::string> log, console, boxes;
  std::vector<bool> pause_looks;
  std::map<intptr_t, std::vector<std::string>> drops;
  std::vector<intptr_t> released;
  // The one index for which load_documents succeeds; -1 matches no list entry.
  int documented_entry = -1;
  bool map_mode = false, keyboard_mode = false, dragging = false;
  int panel_redraws = 0, canvas_redraws = 0, map_refreshes = 0;

 private:
  GuiPlaylist& list_;
};

// A player with the playback loop wired, a counting output (8000 Hz), a
// tone in program 0 and the window interface as the selected interface.
class BridgeTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    // The window interface plays through the program's playback driver.
    connect_player(p);
    install_tone();
    // The interface gets references to the list and host first; the exit hook and the back pointer
    // are then set before open, so they are in place for anything opening triggers.
    gui = make_gui_interface(p, list, host);
    // The exit timer only counts here.
    gui->exit_process = [this] { exits++; };
    host.gui = gui.get();
    p.ctl = gui.get();
    gui->open(0, 0);
  }
  void TearDown() override {
    // Closed while the player and the base fixture are still set up.
    gui->close();
    PlaybackTest::TearDown();
  }

  // Short songs of `count` notes each (a quarter second per note).
  std::vector<std::string> songs(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
      names.push_back(song("song" + std::to_string(i) + ".mid", [&](smf::Track& t) {
        // Song i has i + 1 notes of rising pitch, so the songs differ in length: song0.mid has one
        // note and song2.mid has three, at 60, 61 and 62.
        for (int k = 0; k <= i; k++) {
          t.note_on(0, 0, 60 + k, 100);
          t.note_off(240, 0, 60 + k);
        }
        t.end(0);
      }));
    return names;
  }
  // Runs play_files over the names on this thread.
  int run(const std::vector<std::string>& names) { return gui->play_files(names); }

  // The order of these members matters: host binds to list, and gui, declared after both, is
  // destroyed before them.
  TestPlaylist list;
  RecordingHost host{list};
  std::unique_ptr<GuiInterface> gui;
  std::atomic<int> exits{0};
};
