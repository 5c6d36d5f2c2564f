// The window interface's playlist: an ordered list of files with a current
// entry, changed only on the player thread (in answer to queued requests).
// Plain data; the list window is a view of it through PlaylistView, whose
// portable form (MemoryPlaylistView) serves tests and builds without
// windows.
#pragma once

#include <string>
#include <vector>

struct MidiFileInfo;
struct Player;

struct PlaylistEntry {
  std::string path;              // the name as added
  std::string title;             // from the title scan; may be empty
  MidiFileInfo* info = nullptr;  // the player's record of this path (not owned)
};

// The list window's lines and selection as the playlist sees them.  The
// Win32 list box implements it; selection -1 means none.
class PlaylistView {
 public:
  virtual ~PlaylistView() = default;
  virtual int line_count() const = 0;
  virtual std::string line(int index) const = 0;
  // Replaces line `index`, or appends when index == line_count().
  virtual void set_line(int index, const std::string& text) = 0;
  virtual void delete_line(int index) = 0;
  virtual void clear() = 0;
  virtual int selection() const = 0;
  virtual void set_selection(int index) = 0;
};

class MemoryPlaylistView final : public PlaylistView {
 public:
  int line_count() const override { return static_cast<int>(lines.size()); }
  std::string line(int index) const override;
  void set_line(int index, const std::string& text) override;
  void delete_line(int index) override;
  void clear() override;
  int selection() const override { return selected; }
  void set_selection(int index) override { selected = index; }

  std::vector<std::string> lines;
  int selected = -1;
  int replaced = 0;  // lines written by set_line (a rebuild writes only changes)
};

// Limits of the recursive folder scan.
inline constexpr int PLAYLIST_SCAN_MAX_DEPTH = 32;         // levels below the folder given
inline constexpr size_t PLAYLIST_SCAN_MAX_PATH = 240;      // longer folder paths are passed over
inline constexpr size_t PLAYLIST_SCAN_MAX_TOTAL = 100000;  // characters of names per argument

// Collector rule of the folder scan: the extension (from the last '.') is
// one of the playable or archive kinds, letters without regard to case.
bool playlist_extension_wanted(const std::string& name);
// Path equality: letters without regard to case, a final separator counts
// as the end of the name.
bool playlist_same_path(const std::string& a, const std::string& b);

// The recursive scan of one folder: the wanted names found (depth first, in
// listing order) are appended to `names`.  Reports "%s: Can't open
// directory", "%s: Directory is too deep" (once) and "%s: There are too
// many files." (then stops).
void scan_folder(Player& player, const std::string& folder, std::vector<std::string>& names);

class Playlist {
 public:
  // `view` may be null: the playlist then keeps its own MemoryPlaylistView.
  explicit Playlist(Player& player, PlaylistView* view = nullptr);
  Playlist(const Playlist&) = delete;
  Playlist& operator=(const Playlist&) = delete;

  // Adds names: with `recursive` (the GUI setting SeachDirRecursive) folders
  // are scanned and the result always expanded; otherwise expanded (play
  // lists, folders, archives) only with `expand`.  `uniq` skips names whose
  // path is already in the list, `refine` names that are not playable.
  // Returns the number added.
  int add(const std::vector<std::string>& names, bool expand, bool uniq, bool refine,
          bool recursive = false);

  // Moving the current entry; `skip` passes over entries that cannot be
  // identified (file_type -1).  True when it moved.
  bool next(bool skip);
  bool previous(bool skip);
  bool first(bool skip);
  bool set_current(int index, bool skip);

  struct Removal {
    int removed = 0;
    bool current_removed = false;
  };
  // Removes one entry; false for an index outside the list.
  bool remove(int index);
  // Keeps the first of every set of equal paths.
  Removal uniq();
  // Removes the entries that are not playable (format negative).
  Removal refine();
  void clear();
  // direction <= 0: the selected entry goes to the end (pop); > 0: the last
  // entry comes to the selection (push).  Nothing without a selection or
  // when the selection is the last entry.
  void move(int direction);
  // Orders the entries by path name (pathcmp); the current entry stays
  // current.
  void sort();
  // The shuffle of the driver (the run's random generator); the current
  // entry stays current.
  void shuffle();

  // Null for an index outside 0..count-1.
  const char* path(int index) const;
  const PlaylistEntry& entry(int index) const { return entries_[static_cast<size_t>(index)]; }
  int current() const { return current_; }
  int count() const { return static_cast<int>(entries_.size()); }
  int playable_count() const;
  bool playable(int index) const;
  bool skippable(int index) const;
  int selection() const { return view_->selection(); }
  size_t capacity() const { return entries_.capacity(); }
  PlaylistView& view() { return *view_; }

  // The line of entry i: "==>%04d %s (%s)" for the current entry.
  std::string line_text(int index) const;
  // Writes the lines that differ; then restores the selection.
  void rebuild_lines();

  // CmdSavePlaylist: one path per line, "\n" after each, in text mode.
  // 0, or -1 after the message "%s: %s" (kind MSG_FATAL).
  int save(const char* file_name) const;

 private:
  void append(PlaylistEntry entry);
  Removal remove_where(const std::vector<bool>& doomed);
  void reorder(const std::vector<size_t>& order);

  Player& player_;
  MemoryPlaylistView own_view_;
  PlaylistView* view_;
  std::vector<PlaylistEntry> entries_;
  int current_ = 0;
};
