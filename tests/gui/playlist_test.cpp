// The playlist model: adding with the collector rules, moving the current
// entry over skippable entries, removing, uniq, refine, moving entries,
// sorting and shuffling, the list lines, and saving a playlist file.
#include "gui/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/player.h"
#include "midi/event.h"
#include "tests/support/recording_interface.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes in binary mode, so that no byte of a song is changed as a line end on Windows.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Builds the smallest song the tests need: one track with a single note of 96 ticks. The title
// goes in as meta event 3, the track name of a standard MIDI file, and an empty title leaves the
// event out.
std::vector<uint8_t> song(const std::string& title) {
  smf::File file;
  file.format = 0;
  smf::Track t;
  if (!title.empty()) t.text(0, 3, title);
  t.note_on(0, 0, 60, 100).note_off(96, 0, 60).end();
  file.tracks.push_back(t);
  return file.bytes();
}

class PlaylistTest : public ::testing::Test {
 protected:
  // Attaches the recording interface, which is declared before the player and so outlives it.
  PlaylistTest() : dir("sondrel-playlist-") { p.ctl = &rec; }

  // A playable song file named `name` in the scratch folder (its title is
  // its name without the extension).
  std::string song_file(const std::string& name) {
    const std::string path = dir.file(name);
    write_bytes(path, song(name.substr(0, name.rfind('.'))));
    return path;
  }
  // Gives a file that exists but is no song, as its eight bytes lack the MThd header.
  std::string junk_file(const std::string& name) {
    const std::string path = dir.file(name);
    write_bytes(path, {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'});
    return path;
  }
  // A list of plain names (nothing on disk) with the given entries marked
  // skippable, as a failed play marks them.
  void fill(Playlist& list, const std::string& skippable_pattern) {
    std::vector<std::string> names;
    for (size_t i = 0; i < skippable_pattern.size(); i++)
      names.push_back(dir.file(std::string(1, char('a' + i))));
    // Entries are named a, b, c and so on by position, which lets leaf_names() tell them apart by
    // one character. The marks are set after adding, on the player's record of each file, which is
    // the record the list entries share.
    ASSERT_EQ(list.add(names, false, false, false), static_cast<int>(names.size()));
    for (size_t i = 0; i < skippable_pattern.size(); i++)
      midi_file_info(p, names[i].c_str(), true)->file_type = skippable_pattern[i] == 's' ? -1 : 0;
  }
  // Takes just the last character of each path, so it suits lists made of one-letter names.
  std::vector<std::string> leaf_names(const Playlist& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); i++) {
      const std::string path = list.path(i);
      out.push_back(path.substr(path.size() - 1));
    }
    return out;
  }

  RecordingInterface rec;
  Player p;
  TempDir dir;
};

TEST_F(PlaylistTest, AddKeepsOneEntryPerPathWithUniq) {
  const std::string a = song_file("a.mid");
  std::string upper = a;
  // Searches from the end, so that the same text in a folder name isn't changed. Upper and lower
  // case then differ in the file name alone.
  const size_t leaf = upper.rfind("a.mid");
  upper.replace(leaf, 5, "A.MID");
  Playlist list(p);
  EXPECT_EQ(list.add({}, false, true, false), 0);
  EXPECT_EQ(list.add({a}, false, true, false), 1);
  // add() returns the number of entries added, not of names given. Both names here match the entry
  // already present, the second one without regard to case.
  EXPECT_EQ(list.add({a, upper}, false, true, false), 0);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.add({a}, false, false, false), 1) << "without uniq a duplicate is added";
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.entry(0).title, "a");
  ASSERT_NE(list.entry(0).info, nullptr);
  // The list points at the player's own record of the file, so a mark set there is seen by the
  // list without adding the file again.
  EXPECT_EQ(list.entry(0).info, midi_file_info(p, a.c_str(), false)) << "the player's record";
  EXPECT_EQ(list.capacity(), 32u);
}

TEST_F(PlaylistTest, PathEquality) {
  const std::string sep(1, platform::PATH_SEP);
  struct Case {
    std::string a, b;
    bool same;
  };
  // Case and one trailing separator make no difference. A separator inside the path does, so
  // "dir/x" is not "dirx", and neither is a trailing space dropped.
  const Case cases[] = {
      {"dir" + sep + "x.mid", "DIR" + sep + "X.MID", true},
      {"dir" + sep, "dir", true},
      {"dir" + sep + "x", "dir" + sep + "y", false},
      {"dir" + sep + "x", "dirx", false},
      {"a.mid", "a.mid ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playlist_same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST_F(PlaylistTest, RefineLeavesOutUnplayableFiles) {
  const std::string good = song_file("good.mid");
  const std::string bad = junk_file("bad.mid");
  const std::string missing = dir.file("missing.mid");
  Playlist refined(p);
  // With the refine argument set, the junk file and the missing one are left out while adding, so
  // one of the three names gets in.
  EXPECT_EQ(refined.add({good, bad, missing}, false, false, true), 1);
  EXPECT_STREQ(refined.path(0), good.c_str());
  Playlist all(p);
  EXPECT_EQ(all.add({good, bad, missing}, false, false, false), 3);
  EXPECT_EQ(all.playable_count(), 1);
  EXPECT_TRUE(all.playable(0));
  EXPECT_FALSE(all.playable(1));
  // Indexes outside the list, on either side, give a null path.
  EXPECT_EQ(all.path(3), nullptr);
  EXPECT_EQ(all.path(-1), nullptr);

  // refine() removes them later, the current entry following its place.
  ASSERT_TRUE(all.set_current(2, false));
  // The current entry at 2 is the missing file. It goes together with the junk file, and the
  // current index is held to the one entry left, 0.
  const Playlist::Removal r = all.refine();
  EXPECT_EQ(r.removed, 2);
  EXPECT_TRUE(r.current_removed);
  EXPECT_EQ(all.count(), 1);
  EXPECT_EQ(all.current(), 0);
}

TEST_F(PlaylistTest, MovingTheCurrentEntry) {
  // moved and current are checked apart because a move can fail and still shift the current entry.
  // index is read just for the 'c' operation.
  struct Case {
    const char* name;
    const char* pattern;  // 's' = skippable
    int start;
    char op;  // n next, p previous, f first, c set_current(index)
    bool skip;
    int index;
    bool moved;
    int current;
  };
  // From 0 in "pss", next steps over both skippable entries, stops at 2 and reports false.
  // previous in "ssp" likewise falls back to 0 with false. set_current differs: in "pssp" index 1
  // moves on to 3, but in "pss" there is no playable entry further on, so it stays at 1 and
  // reports true.
  const Case cases[] = {
      {"next over skippable to the end", "pss", 0, 'n', true, 0, false, 2},
      {"next without skip", "pss", 0, 'n', false, 0, true, 1},
      {"next on the last entry", "ppp", 2, 'n', true, 0, false, 2},
      {"next stops at a playable one", "psp", 0, 'n', true, 0, true, 2},
      {"previous at 0", "ppp", 0, 'p', true, 0, false, 0},
      {"previous over skippable", "pss", 2, 'p', true, 0, true, 0},
      {"previous finds none", "ssp", 2, 'p', true, 0, false, 0},
      {"first skips", "ssp", 1, 'f', true, 0, true, 2},
      {"first when all skippable", "sss", 2, 'f', true, 0, false, 0},
      {"first without skip", "sss", 2, 'f', false, 0, true, 0},
      {"set_current skips forward", "pssp", 0, 'c', true, 1, true, 3},
      {"set_current to the end keeps index", "pss", 0, 'c', true, 1, true, 1},
      {"set_current outside", "ppp", 1, 'c', true, 3, false, 1},
      {"set_current negative", "ppp", 1, 'c', true, -1, false, 1},
  };
  for (const Case& c : cases) {
    Playlist list(p);
    fill(list, c.pattern);
    // Placed without skipping, so that a row can also start on a skippable entry.
    ASSERT_TRUE(list.set_current(c.start, false)) << c.name;
    bool moved = false;
    switch (c.op) {
      case 'n':
        moved = list.next(c.skip);
        break;
      case 'p':
        moved = list.previous(c.skip);
        break;
      case 'f':
        moved = list.first(c.skip);
        break;
      default:
        moved = list.set_current(c.index, c.skip);
    }
    EXPECT_EQ(moved, c.moved) << c.name;
    EXPECT_EQ(list.current(), c.current) << c.name;
  }
  // On an empty list each move fails and the current index stays 0.
  Playlist empty(p);
  EXPECT_FALSE(empty.next(true));
  EXPECT_FALSE(empty.previous(true));
  EXPECT_FALSE(empty.first(true));
  EXPECT_EQ(empty.current(), 0);
}

TEST_F(PlaylistTest, RemoveKeepsTheCurrentEntryInPlace) {
  struct Case {
    const char* name;
    int current, index;
    const char* left;
    int new_current, selection;
  };
  // Removing an entry before the current one lowers the current index by one: 2 becomes 1 when 0
  // goes. Removing the current entry keeps the index, so the next entry takes its place, held to
  // the new last one at the end. The selection stays at the removed index, held in the same way.
  const Case cases[] = {
      {"the current entry", 1, 1, "ac", 1, 1},
      {"before the current", 2, 0, "bc", 1, 0},
      {"after the current", 0, 1, "ac", 0, 1},
      {"the last, being current", 2, 2, "ab", 1, 1},
      {"the last, current before it", 1, 2, "ab", 1, 1},
  };
  for (const Case& c : cases) {
    Playlist list(p);
    fill(list, "ppp");
    list.set_current(c.current, false);
    ASSERT_TRUE(list.remove(c.index)) << c.name;
    std::string left;
    for (const std::string& n : leaf_names(list)) left += n;
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(list.current(), c.new_current) << c.name;
    EXPECT_EQ(list.selection(), c.selection) << c.name;
    EXPECT_EQ(list.view().line_count(), 2) << c.name;
  }
  // Taking out the last remaining entry leaves the current index at 0 but the selection at -1, so
  // the two differ on an empty list.
  Playlist list(p);
  fill(list, "p");
  EXPECT_FALSE(list.remove(1));
  EXPECT_FALSE(list.remove(-1));
  EXPECT_TRUE(list.remove(0));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.current(), 0);
  EXPECT_EQ(list.selection(), -1);
  EXPECT_EQ(list.view().line_count(), 0);
  EXPECT_FALSE(list.remove(0));
}

// The duplicates are at 2 and 4. With the current entry at 3 (c), one removal lies before it and
// it ends at 2. With 4 current, that entry itself is removed and the index is held to 2, the last
// of the three left.
TEST_F(PlaylistTest, UniqKeepsFirstOccurrences) {
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  struct Case {
    int current, selection;
    int new_current;
    bool current_removed;
    int new_selection;
  };
  // [a, b, a, c, b] -> [a, b, c]
  const Case cases[] = {
      {0, -1, 0, false, 0},  // no selection: the rebuild selects the current
      {3, 3, 2, false, 2},
      {2, 2, 2, true, 2},  // the duplicate at 2 goes; the entry after it (c) takes over
      {4, 4, 2, true, 2},  // the last one goes; held to the list
  };
  for (const Case& k : cases) {
    Playlist list(p);
    ASSERT_EQ(list.add({a, b, a, c, b}, false, false, false), 5);
    list.set_current(k.current, false);
    list.view().set_selection(k.selection);
    const Playlist::Removal r = list.uniq();
    // The same two entries go in each row, whatever the current entry and the selection are.
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.current_removed, k.current_removed) << k.current;
    EXPECT_EQ(leaf_names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.current(), k.new_current) << k.current;
    EXPECT_EQ(list.selection(), k.new_selection) << k.current;
    EXPECT_EQ(list.view().line_count(), 3);
  }
  Playlist empty(p);
  EXPECT_EQ(empty.uniq().removed, 0);
  EXPECT_EQ(empty.refine().removed, 0);
}

// Direction -1 takes the selected entry to the end, and 1 brings the last entry to the selection.
// With abc and selection 0 these give bca and cab. The current index follows its entry: b, at 1,
// is at 2 after the push.
TEST_F(PlaylistTest, PopAndPushTheSelectedEntry) {
  struct Case {
    int direction, selection, current;
    const char* order;
    int new_current;
  };
  const Case cases[] = {
      {-1, 0, 0, "bca", 2},                        // pop: a goes to the end, current follows it
      {-1, 0, 2, "bca", 1}, {1, 0, 2, "cab", 0},   // push: c comes to the selection
      {1, 0, 1, "cab", 2},  {-1, 2, 0, "abc", 0},  // the selection is the last entry: nothing
      {1, -1, 0, "abc", 0},                        // no selection: nothing
  };
  for (const Case& c : cases) {
    Playlist list(p);
    fill(list, "ppp");
    list.set_current(c.current, false);
    list.view().set_selection(c.selection);
    list.move(c.direction);
    std::string order;
    for (const std::string& n : leaf_names(list)) order += n;
    EXPECT_EQ(order, c.order) << c.direction << "/" << c.selection;
    EXPECT_EQ(list.current(), c.new_current) << c.direction << "/" << c.selection;
  }
}

TEST_F(PlaylistTest, SortAndShuffleKeepTheCurrentEntry) {
  // The capital B tells the order apart from a plain byte order, which would put it before a. The
  // sort ignores case and gives a, B, c.
  const std::string b = dir.file("B"), a = dir.file("a"), c = dir.file("c");
  Playlist list(p);
  list.add({c, b, a}, false, false, false);
  list.set_current(1, false);  // b
  list.sort();
  EXPECT_EQ(leaf_names(list), (std::vector<std::string>{"a", "B", "c"}));
  // Compared by path, because the index of the current entry may change in the sort.
  EXPECT_STREQ(list.path(list.current()), b.c_str());

  std::vector<std::string> many;
  // The numbers run from 100 to 119, so the names have equal length and are already in sorted
  // order.
  for (int i = 0; i < 20; i++) many.push_back(dir.file("n" + std::to_string(100 + i)));
  Playlist big(p);
  big.add(many, false, false, false);
  big.set_current(7, false);
  big.shuffle();
  std::vector<std::string> after;
  for (int i = 0; i < big.count(); i++) after.push_back(big.path(i));
  EXPECT_NE(after, many) << "20 entries in the same order after a shuffle";
  EXPECT_STREQ(big.path(big.current()), many[7].c_str());
  // Sorting the shuffled names must give the first list again, which shows that no entry was lost
  // or doubled.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, many);
}

TEST_F(PlaylistTest, ListLines) {
  const std::string a = song_file("one.mid");
  const std::string b = dir.file("two.mid");
  const std::string c = dir.file("three.mid");
  Playlist list(p);
  list.add({a, b, c}, false, false, false);
  // Marked after adding, so the lines made by add() don't show it yet and have to be built again.
  midi_file_info(p, c.c_str(), true)->file_type = -1;
  list.rebuild_lines();
  // The cast holds because a list built from the player alone uses the in-memory view.
  auto& view = static_cast<MemoryPlaylistView&>(list.view());
  // A line has the mark of the current entry, a four-digit number counted from 1, the title and
  // the path. two.mid isn't on disk and has no title, so dashes stand in its place, and the entry
  // with file type -1 shows SKIP.
  EXPECT_EQ(view.lines,
            (std::vector<std::string>{"==>0001 one (" + a + ")", "    0002  --------  (" + b + ")",
                                      "    0003  --SKIP--  (" + c + ")"}));
  EXPECT_EQ(view.selected, 0);
  // Moving the current entry rewrites only the two lines that change.
  view.replaced = 0;
  list.set_current(1, false);
  // One line loses the arrow and the other gains it.
  EXPECT_EQ(view.replaced, 2);
  EXPECT_EQ(view.lines[1], "==>0002  --------  (" + b + ")");
  view.replaced = 0;
  list.rebuild_lines();
  // A rebuild compares before it writes, so lines that stay the same are not replaced.
  EXPECT_EQ(view.replaced, 0);
  list.clear();
  EXPECT_TRUE(view.lines.empty());
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.current(), 0);
}

TEST_F(PlaylistTest, SavesOnePathPerLine) {
  Playlist list(p);
  list.add({dir.file("x.mid"), dir.file("y.mid")}, false, false, false);
  const std::string out = dir.file("list.txt");
  ASSERT_EQ(list.save(out.c_str()), 0);
  std::ifstream in(out);  // text mode, as written
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), dir.file("x.mid") + "\n" + dir.file("y.mid") + "\n");

  // Read back through the play-list expansion as an '@' list.
  Playlist loaded(p);
  // The '@' marks the name as a list file, and the second argument turns on the expansion that
  // reads it, so one name adds two entries.
  EXPECT_EQ(loaded.add({"@" + out}, true, false, false), 2);
  EXPECT_STREQ(loaded.path(1), dir.file("y.mid").c_str());

  // The folder doesn't exist, so the file can't be opened for writing.
  const std::string bad = dir.file("no/such/folder/list.txt");
  rec.messages.clear();
  EXPECT_EQ(list.save(bad.c_str()), -1);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].kind, MSG_FATAL);
  // Finding the text at position 0 means that the message begins with the path. What follows the
  // colon is not checked.
  EXPECT_EQ(rec.messages[0].text.rfind(bad + ": ", 0), 0u) << rec.messages[0].text;
}

// An empty list starts with room for 32 entries, so the 33rd forces one doubling to 64.
TEST_F(PlaylistTest, CapacityDoubles) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; i++) names.push_back("n" + std::to_string(i));
  Playlist list(p);
  list.add(names, false, false, false);
  EXPECT_EQ(list.count(), 33);
  EXPECT_EQ(list.capacity(), 64u);
}

}  // namespace
