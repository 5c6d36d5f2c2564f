// The window interface's view of the playlist (GuiPlaylist) over the
// Playlist record.
#pragma once

#include <string>
#include <vector>

#include "gui/gui_interface.h"
#include "gui/playlist.h"

// Passes calls made through GuiPlaylist on to one Playlist and turns its answers into the forms
// that interface uses. The Playlist is held by reference, so it must outlive the bridge. The only
// state kept here is `recursive`, which add() reads at the moment of the call, so a change affects
// later additions and not entries already listed.
class PlaylistBridge final : public GuiPlaylist {
 public:
  explicit PlaylistBridge(Playlist& list) : list_(list) {}

  int count() const override { return list_.count(); }
  bool has_playable() const override { return list_.playable_count() > 0; }
  int current() const override { return list_.current(); }
  // An index outside the list gives an empty string, because Playlist::path answers null there and
  // a std::string cannot be built from null.
  std::string path(int index) const override {
    const char* p = list_.path(index);
    return p ? p : "";
  }
  bool set_current(int index, bool skip) override { return list_.set_current(index, skip); }
  bool next(bool skip) override { return list_.next(skip); }
  bool previous(bool skip) override { return list_.previous(skip); }
  int add(const std::vector<std::string>& names, bool expand, bool unique, bool refine) override {
    return list_.add(names, expand, unique, refine, recursive);
  }
  bool remove(int index) override { return list_.remove(index); }
  int uniq(bool* current_removed) override { return removal(list_.uniq(), current_removed); }
  int refine(bool* current_removed) override { return removal(list_.refine(), current_removed); }
  void clear() override { list_.clear(); }
  int selection() const override { return list_.selection(); }
  void move_selected(int direction) override { list_.move(direction); }

  // The setting "SeachDirRecursive": folders are scanned when added.
  bool recursive = false;

 private:
  // Writes the flag on both outcomes, so `current_removed` must not be null.
  static int removal(const Playlist::Removal& r, bool* current_removed) {
    *current_removed = r.current_removed;
    return r.removed;
  }
  Playlist& list_;
};
