// Play-list expansion: play-list files, folders and archives become a flat
// list of names; nesting stops with the loop message; has_suffix.
#include "io/playlist_expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/io_state.h"
#include "platform/platform.h"
#include "tests/io/archive_lha_fixtures.h"
#include "tests/io/archive_test_support.h"
#include "tests/io/io_test_support.h"

using namespace io_test;

namespace {

struct ExpandPlayer {
  ExpandPlayer() { player.ctl = &ui; }
  RecordingInterface ui;
  Player player;
  int count_of(int kind, const std::string& text) const {
    return static_cast<int>(
        std::count_if(ui.messages.begin(), ui.messages.end(),
                      [&](const RecordedMessage& m) { return m.kind == kind && m.text == text; }));
  }
};

std::string sep() { return std::string(1, platform::PATH_SEP); }

}  // namespace

TEST(PlaylistExpand, PlayListFilesAreReplacedByTheirLines) {
  TempDir dir;
  const std::string a = dir.file("a.mid"), b = dir.file("b.mid");
  write_file(dir.file("list.m3u"),
             a + "\r\n\r\n\n" + b + "\n" + "echo played |\n" + "@" + dir.file("inner.txt") + "\n");
  write_file(dir.file("inner.txt"), dir.file("c.mid") + "\n");
  write_file(dir.file("notes.any"), a + "\n");
  ExpandPlayer ep;
  // A name after an at sign is a play list whatever its suffix; the pipe
  // line adds nothing; a pipe the user typed passes through.
  EXPECT_EQ(expand_names(ep.player, {dir.file("list.m3u"), "@" + dir.file("notes.any"), "ls -l |"}),
            (std::vector<std::string>{a, b, dir.file("c.mid"), a, "ls -l |"}));
  // Only whole play-list suffixes count; a missing play list adds nothing.
  EXPECT_EQ(expand_names(ep.player, {dir.file("x.m"), dir.file("gone.pls"), dir.file("y.M3U.mid")}),
            (std::vector<std::string>{dir.file("x.m"), dir.file("y.M3U.mid")}));
}

TEST(PlaylistExpand, APlayListThatNamesItselfStopsWithOneLoopMessage) {
  TempDir dir;
  const std::string self = dir.file("self.pls");
  write_file(self, dir.file("a.mid") + "\n" + self + "\n" + dir.file("b.mid") + "\n");
  ExpandPlayer ep;
  std::vector<std::string> out = expand_names(ep.player, {self, dir.file("after.mid")});
  EXPECT_EQ(ep.count_of(MSG_ERROR, "Probable loop in playlist files"), 1);
  // Levels 1..15 each add both songs; the name after the list still comes.
  EXPECT_EQ(std::count(out.begin(), out.end(), dir.file("a.mid")), PLAYLIST_MAX_DEPTH - 1);
  EXPECT_EQ(std::count(out.begin(), out.end(), dir.file("b.mid")), PLAYLIST_MAX_DEPTH - 1);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), dir.file("after.mid"));
}

TEST(PlaylistExpand, FoldersExpandDepthFirstAndArchivesToTheirMembers) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "songs" / "sub");
  const std::string songs = dir.file("songs") + sep();
  write_file(songs + "a.mid", "a");
  write_file(songs + "z.mid", "z");
  write_file(songs + "sub" + sep() + "b.mid", "b");
  write_file(songs + "sub" + sep() + "c.mid", "c");
  write_file(songs + "set.lzh", LHA_L0);
  ExpandPlayer ep;
  std::vector<std::string> out = expand_names(ep.player, {songs});
  const std::string sub = songs + "sub" + sep();
  std::vector<std::string> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected{songs + "a.mid",         songs + "set.lzh#Song.MID",
                                    songs + "set.lzh#b.txt", songs + "z.mid",
                                    sub + "b.mid",           sub + "c.mid"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // Depth first: the subfolder's entries come together, and the archive's
  // members together in archive order.
  auto at = [&](const std::string& name) {
    return std::find(out.begin(), out.end(), name) - out.begin();
  };
  EXPECT_EQ(std::abs(at(sub + "b.mid") - at(sub + "c.mid")), 1);
  EXPECT_EQ(at(songs + "set.lzh#b.txt") - at(songs + "set.lzh#Song.MID"), 1);
  // "dir:" names the same folder.
  EXPECT_EQ(expand_names(ep.player, {"dir:" + songs + "sub"}).size(), 2u);
}

TEST(PlaylistExpand, ArchivePatternsAndUnopenableArchives) {
  TempDir dir;
  const std::string lzh = dir.file("set.lzh");
  write_file(lzh, LHA_L0);
  const std::string zip = dir.file("more.zip");
  write_file(
      zip, zip_member("A.MID", "1", 0) + zip_member("b.Mid", "2", 0) + zip_member("c.txt", "3", 0));
  ExpandPlayer ep;
  EXPECT_EQ(expand_names(ep.player, {lzh}),
            (std::vector<std::string>{lzh + "#Song.MID", lzh + "#b.txt"}));
  EXPECT_EQ(expand_names(ep.player, {lzh + "#*.mid", zip + "#*.mid"}),
            (std::vector<std::string>{lzh + "#Song.MID", zip + "#A.MID", zip + "#b.Mid"}));
  EXPECT_EQ(expand_names(ep.player, {zip + "#?.txt", zip + "#none*"}),
            std::vector<std::string>{zip + "#c.txt"});
  // Each archive was read once.
  EXPECT_EQ(ep.player.io.archive_cache.size(), 2u);
  // An archive that cannot be opened adds nothing and is reported as a
  // warning; a plain name that does not exist is kept for the player to
  // report.
  const std::string missing = dir.file("missing.zip");
  EXPECT_EQ(expand_names(ep.player, {missing, dir.file("nothere.mid")}),
            std::vector<std::string>{dir.file("nothere.mid")});
  EXPECT_EQ(ep.count_of(MSG_WARNING, missing + ": Can't open"), 1);
  EXPECT_FALSE(ep.player.io.archive_error_reporting);
}

TEST(PlaylistExpand, PlainNamesAndArchiveMembersKeepTheirOrder) {
  TempDir dir;
  std::string zip = dir.file("two.zip");
  write_file(zip, zip_member("x.mid", "1", 0) + zip_member("y.mid", "2", 0));
  ExpandPlayer ep;
  EXPECT_EQ(expand_names(ep.player, {"plain.mid", zip}),
            (std::vector<std::string>{"plain.mid", zip + "#x.mid", zip + "#y.mid"}));
  // Nothing left: an empty list.
  EXPECT_TRUE(expand_names(ep.player, {dir.file("gone.m3u")}).empty());
}

TEST(PlaylistExpand, HasSuffix) {
  const struct {
    const char* name;
    const char* ext;
    bool compression;
    bool result;
  } cases[] = {
      {"song.mid", ".mid", false, true},     {"SONG.MID", ".mid", false, true},
      {".mid", ".mid", false, false},        {"song.mid.gz", ".mid", false, false},
      {"song.mid.gz", ".mid", true, true},   {"song.MID.Z", ".mid", true, true},
      {"song.mid.bz2", ".mid", true, true},  {"song.mod.lzh", ".mod", true, true},
      {"song.mid.rar", ".mid", true, false}, {"x.gz", ".mid", true, false},
      {"mid.gz", ".mid", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_suffix(c.name, c.ext, c.compression), c.result)
        << c.name << " " << c.ext << " " << c.compression;
}
