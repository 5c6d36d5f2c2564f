// The window interface's playlist model and the recursive folder scan.
#include "gui/playlist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

#include "base/player.h"
#include "io/common.h"
#include "io/playlist_expand.h"
#include "io/text.h"
#include "midi/event.h"
#include "midi/smf_reader.h"
#include "platform/platform.h"

// ---- the in-memory view ----

std::string MemoryPlaylistView::line(int index) const {
  if (index < 0 || index >= line_count()) return {};
  return lines[static_cast<size_t>(index)];
}

void MemoryPlaylistView::set_line(int index, const std::string& text) {
  // An index equal to the line count appends, one beyond it is ignored, so the lines have no gaps.
  if (index < 0 || index > line_count()) return;
  replaced++;
  if (index == line_count())
    lines.push_back(text);
  else
    lines[static_cast<size_t>(index)] = text;
}

void MemoryPlaylistView::delete_line(int index) {
  if (index < 0 || index >= line_count()) return;
  lines.erase(lines.begin() + index);
}

void MemoryPlaylistView::clear() {
  lines.clear();
  selected = -1;
}

// ---- names ----

namespace {

constexpr const char* WANTED_EXTENSIONS[] = {".lzh", ".zip", ".gz",   ".mid", ".rcp",
                                             ".r36", ".g18", ".g36",  ".mod", ".tar",
                                             ".tgz", ".lha", ".mime", ".smf"};

// One folder scan: the argument's collected names and its limits.
struct FolderScan {
  // The first three members are references filled in this order by scan_folder, whose arguments
  // must outlive the scan.
  Player& player;
  const std::string& argument;
  std::vector<std::string>& names;
  size_t total = 0;
  bool stop = false;
  bool too_deep = false;

  void collect(const std::string& name) {
    if (!playlist_extension_wanted(name)) return;
    // The total counts the characters of the names. The name that would pass the limit is dropped,
    // and stop then ends the loops at every level of the walk.
    if (total + name.size() > PLAYLIST_SCAN_MAX_TOTAL) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "%s: There are too many files.", argument.c_str());
      stop = true;
      return;
    }
    names.push_back(name);
    total += name.size();
  }

  void walk(std::string path, int depth) {
    if (depth > PLAYLIST_SCAN_MAX_DEPTH) {
      // Reported once per scan, however many branches are too deep. The other branches are still
      // walked.
      if (!too_deep)
        player.message(MSG_WARNING, LEVEL_NORMAL, "%s: Directory is too deep", path.c_str());
      too_deep = true;
      return;
    }
    // With the separator in place, each entry's full name is a plain concatenation.
    if (path.empty() || !platform::is_path_separator(path.back())) path += platform::PATH_SEP;
    if (path.size() > PLAYLIST_SCAN_MAX_PATH) return;
    std::vector<std::string> entries;
    if (platform::list_directory(path.c_str(), entries) != 0) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "%s: Can't open directory", path.c_str());
      return;
    }
    collect(path);
    for (const std::string& entry : entries) {
      // Tested per entry because a nested walk may have set it.
      if (stop) return;
      if (entry == "." || entry == "..") continue;
      const std::string full = path + entry;
      // A folder is entered, not offered as a name of its own (its own
      // scan offers its path with the separator).
      if (full[0] != '@' && platform::is_directory(full.c_str()))
        walk(full, depth + 1);
      else
        collect(full);
    }
  }
};

}  // namespace

bool playlist_extension_wanted(const std::string& name) {
  // The text from the last dot on is compared, so "a.tar.gz" passes as ".gz". With "a.b/c" it is
  // ".b/c", which matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot);
  for (const char* wanted : WANTED_EXTENSIONS)
    if (equal_nocase(ext, wanted)) return true;
  return false;
}

bool playlist_same_path(const std::string& a, const std::string& b) {
  return pathcmp(a.c_str(), b.c_str()) == 0;
}

void scan_folder(Player& player, const std::string& folder, std::vector<std::string>& names) {
  FolderScan scan{player, folder, names};
  scan.walk(folder, 0);
}

// ---- the playlist ----

Playlist::Playlist(Player& player, PlaylistView* view)
    : player_(player), view_(view ? view : &own_view_) {}

bool Playlist::playable(int index) const {
  if (index < 0 || index >= count()) return false;
  const MidiFileInfo* info = entries_[static_cast<size_t>(index)].info;
  // An entry without file information is not playable, and not skippable either, since that test
  // needs the information too.
  return info && info->format >= 0;
}

bool Playlist::skippable(int index) const {
  if (index < 0 || index >= count()) return false;
  const MidiFileInfo* info = entries_[static_cast<size_t>(index)].info;
  return info && info->file_type == -1;
}

int Playlist::playable_count() const {
  int n = 0;
  for (int i = 0; i < count(); i++) n += playable(i) ? 1 : 0;
  return n;
}

const char* Playlist::path(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  // The pointer leads into the entry's own string; copy it before the list changes.
  return entries_[static_cast<size_t>(index)].path.c_str();
}

void Playlist::append(PlaylistEntry entry) {
  // 32 places at first, doubled whenever full.
  if (entries_.capacity() == 0) entries_.reserve(32);
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() * 2);
  entries_.push_back(std::move(entry));
}

int Playlist::add(const std::vector<std::string>& names, bool expand, bool uniq, bool refine,
                  bool recursive) {
  if (names.empty()) return 0;
  std::vector<std::string> list;
  if (recursive) {
    std::vector<std::string> scanned;
    for (const std::string& name : names) {
      // Names that start with '@' are not looked up as folders; they go on to expand_names as they
      // are.
      if (!name.empty() && name[0] != '@' && platform::is_directory(name.c_str()))
        scan_folder(player_, name, scanned);
      else
        scanned.push_back(name);
    }
    list = expand_names(player_, scanned);
  } else if (expand) {
    list = expand_names(player_, names);
  } else {
    list = names;
  }

  int added = 0;
  for (const std::string& name : list) {
    // entries_ already holds what earlier rounds of this loop appended, so doubles within the new
    // names are dropped as well.
    if (uniq && std::any_of(entries_.begin(), entries_.end(), [&](const PlaylistEntry& e) {
          return playlist_same_path(e.path, name);
        }))
      continue;
    PlaylistEntry entry;
    entry.path = name;
    entry.title = scan_midi_title(player_, name.c_str()).value_or(std::string());
    entry.info = midi_file_info(player_, name.c_str(), true);
    // The same test as playable, made before the entry has an index.
    if (refine && (!entry.info || entry.info->format < 0)) continue;
    append(std::move(entry));
    added++;
  }
  // One rebuild after the loop covers the whole batch; when nothing was added the view is left
  // alone.
  if (added) rebuild_lines();
  return added;
}

bool Playlist::next(bool skip) {
  const int before = current_;
  bool moved = false;
  for (int i = current_ + 1; i < count(); i++) {
    // current_ moves over skipped entries as well. With five entries, current 2 and both 3 and 4
    // skippable, it ends at 4 and the result is false.
    current_ = i;
    if (!skip || !skippable(i)) {
      moved = true;
      break;
    }
  }
  if (current_ != before) rebuild_lines();
  return moved;
}

bool Playlist::previous(bool skip) {
  if (current_ == 0) return false;
  bool moved = false;
  for (int i = current_ - 1; i >= 0; i--) {
    // As in next, the position moves even when no entry qualifies: it then ends at 0 with false
    // returned.
    current_ = i;
    if (!skip || !skippable(i)) {
      moved = true;
      break;
    }
  }
  rebuild_lines();
  return moved;
}

bool Playlist::first(bool skip) {
  const int before = current_;
  current_ = 0;
  // With skip set and nothing but skippable entries, current_ stays 0 and the result is false.
  bool found = count() > 0;
  if (skip && found) {
    found = false;
    for (int i = 0; i < count(); i++)
      if (!skippable(i)) {
        current_ = i;
        found = true;
        break;
      }
  }
  if (current_ != before) rebuild_lines();
  return found;
}

bool Playlist::set_current(int index, bool skip) {
  if (index < 0 || index >= count()) return false;
  current_ = index;
  if (skip) {
    int i = index;
    while (i < count() && skippable(i)) i++;
    // The search runs forward from index; if it reaches the end, index itself is taken. The result
    // is true in both cases, as the index was valid.
    current_ = i < count() ? i : index;
  }
  rebuild_lines();
  return true;
}

bool Playlist::remove(int index) {
  if (index < 0 || index >= count()) return false;
  // The view loses the same line first, so the rebuild below mostly has to renumber the lines
  // behind it.
  view_->delete_line(index);
  entries_.erase(entries_.begin() + index);
  // count() is already the new size, so equality means that the last entry went.
  const bool was_last = index == count();
  // current follows its entry; it moves back only when the removed entry
  // was before it, or when it no longer fits.
  if ((index < current_ || current_ >= count()) && current_ > 0) current_--;
  rebuild_lines();
  if (count() == 0)
    view_->set_selection(-1);
  else
    view_->set_selection(was_last ? index - 1 : index);
  return true;
}

// doomed needs a flag for each entry. The current entry and the selection are carried over by
// counting the kept entries before them.
Playlist::Removal Playlist::remove_where(const std::vector<bool>& doomed) {
  Removal result;
  const int old_selection = view_->selection();
  int new_current = 0, new_selection = old_selection;
  std::vector<PlaylistEntry> kept;
  kept.reserve(entries_.capacity());
  for (int i = 0; i < count(); i++) {
    if (doomed[static_cast<size_t>(i)]) {
      result.removed++;
      if (i == current_) result.current_removed = true;
      continue;
    }
    // If the current entry itself goes, this count leads to the next kept one. With five entries,
    // current 3 and entries 1 and 3 doomed, 0 and 2 are counted, and place 2 now holds the old
    // entry 4.
    if (i < current_) new_current++;
    kept.push_back(std::move(entries_[static_cast<size_t>(i)]));
  }
  if (old_selection >= 0) {
    new_selection = 0;
    for (int i = 0; i < old_selection && i < count(); i++)
      new_selection += doomed[static_cast<size_t>(i)] ? 0 : 1;
  }
  // Moving entries out has not changed the size of entries_, so count() was still the old count in
  // the loops above. From here on it is the new one.
  entries_ = std::move(kept);
  current_ = count() == 0 ? 0 : std::min(new_current, count() - 1);
  // This return must come after the assignment, because the entries had been moved out even if
  // none was doomed.
  if (result.removed == 0) return result;
  while (view_->line_count() > count()) view_->delete_line(view_->line_count() - 1);
  // A selection beyond the new end goes to the last line.
  if (new_selection >= count()) new_selection = count() - 1;
  // When the list has become empty, a former selection is -1 by now, meaning none.
  view_->set_selection(new_selection);
  rebuild_lines();
  return result;
}

Playlist::Removal Playlist::uniq() {
  std::vector<bool> doomed(entries_.size(), false);
  for (size_t i = 0; i < entries_.size(); i++) {
    // The first of several equal paths stays. An entry that is already doomed needs no round of
    // its own, since the one that doomed it is compared with the rest.
    if (doomed[i]) continue;
    for (size_t j = i + 1; j < entries_.size(); j++)
      if (!doomed[j] && playlist_same_path(entries_[i].path, entries_[j].path)) doomed[j] = true;
  }
  return remove_where(doomed);
}

Playlist::Removal Playlist::refine() {
  std::vector<bool> doomed(entries_.size(), false);
  for (int i = 0; i < count(); i++) doomed[static_cast<size_t>(i)] = !playable(i);
  return remove_where(doomed);
}

void Playlist::clear() {
  entries_.clear();
  view_->clear();
  current_ = 0;
}

void Playlist::move(int direction) {
  const int s = view_->selection();
  const int last = count() - 1;
  // The last entry cannot move either way, and without a selection there is nothing to move.
  if (s < 0 || s >= last) return;
  if (direction <= 0) {
    // The selected entry goes to the end and those behind it close up: a b c d with b selected
    // becomes a c d b. The lines below keep current_ on its entry.
    std::rotate(entries_.begin() + s, entries_.begin() + s + 1, entries_.end());
    if (current_ == s)
      current_ = last;
    else if (current_ > s)
      current_--;
  } else {
    // The reverse step: the last entry comes to the selected place and the rest shift down, so a b
    // c d with place 1 selected becomes a d b c.
    std::rotate(entries_.begin() + s, entries_.begin() + last, entries_.end());
    if (current_ == last)
      current_ = s;
    else if (current_ >= s)
      current_++;
  }
  rebuild_lines();
}

// order[k] is the old index of the entry that goes to place k. It must name each entry once: a
// repeated index would take an entry already moved out, and a left-out one would be lost.
void Playlist::reorder(const std::vector<size_t>& order) {
  std::vector<PlaylistEntry> sorted;
  sorted.reserve(entries_.capacity());
  int new_current = 0;
  for (size_t k = 0; k < order.size(); k++) {
    // With order 2 0 1 and current 0, the current entry is found at k = 1.
    if (static_cast<int>(order[k]) == current_) new_current = static_cast<int>(k);
    sorted.push_back(std::move(entries_[order[k]]));
  }
  entries_ = std::move(sorted);
  current_ = new_current;
  rebuild_lines();
}

void Playlist::sort() {
  std::vector<size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Indices are sorted, not entries, so that reorder can follow the current one. The stable sort
  // keeps entries with equal paths in their former order.
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return pathcmp(entries_[a].path.c_str(), entries_[b].path.c_str()) < 0;
  });
  reorder(order);
}

void Playlist::shuffle() {
  std::vector<size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Each round swaps a picked place with place i - 1 and then leaves that place alone, working
  // from the end to the front.
  for (int i = count(); i >= 1; i--) {
    const int j = int_rand(player_, i);
    std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(i - 1)]);
  }
  reorder(order);
}

std::string Playlist::line_text(int index) const {
  const PlaylistEntry& e = entries_[static_cast<size_t>(index)];
  char number[16];
  // Numbers are shown from 1 and padded to four digits; larger ones simply take more room. The
  // current first entry reads "==>0001 Title (path)".
  std::snprintf(number, sizeof number, "%04d", index + 1);
  std::string line = index == current_ ? "==>" : "    ";
  line += number;
  line += ' ';
  if (!e.title.empty())
    line += e.title;
  else
    line += skippable(index) ? " --SKIP-- " : " -------- ";
  line += " (";
  line += e.path;
  line += ')';
  return line;
}

void Playlist::rebuild_lines() {
  bool changed = false;
  for (int i = 0; i < count(); i++) {
    const std::string text = line_text(i);
    // The text holds the arrow and the number, so comparing it finds moved entries and a changed
    // current entry, and lines that stay the same are not written again.
    if (i >= view_->line_count() || view_->line(i) != text) {
      // The limit makes a line beyond the view's end an append, the one index past the lines that
      // the in-memory view accepts.
      view_->set_line(std::min(i, view_->line_count()), text);
      changed = true;
    }
  }
  while (view_->line_count() > count()) {
    view_->delete_line(view_->line_count() - 1);
    changed = true;
  }
  // If no line changed, the selection is left alone, even when there is none.
  if (!changed) return;
  const int s = view_->selection();
  if (count() == 0)
    view_->set_selection(-1);
  else if (s < 0)
    view_->set_selection(current_);
  else if (s >= count() - 1)
    view_->set_selection(count() - 1);
}

int Playlist::save(const char* file_name) const {
  FILE* f = std::fopen(file_name, "w");
  bool ok = f != nullptr;
  int err = ok ? 0 : platform::last_error();
  for (size_t i = 0; ok && i < entries_.size(); i++) {
    ok = std::fputs(entries_[i].path.c_str(), f) >= 0 && std::fputs("\n", f) >= 0;
    // Read at once, before fclose can replace the error.
    if (!ok) err = platform::last_error();
  }
  // Closing may still fail to write buffered text. The test of ok comes last so that the file is
  // closed in either case and an earlier error is kept.
  if (f && std::fclose(f) != 0 && ok) {
    ok = false;
    err = platform::last_error();
  }
  if (!ok) {
    player_.message(MSG_FATAL, LEVEL_NORMAL, "%s: %s", file_name,
                    platform::error_text(err).c_str());
    return -1;
  }
  return 0;
}
