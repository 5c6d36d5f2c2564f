// Play-list expansion: play-list files, folders and archives become a flat
// list of names; each list and folder is read once; has_suffix; the order
// of folder entries.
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

// Play lists as people write them.  Names in `lists`, `names` and `expect`
// are relative to a fresh folder ("/" separates folders); `expect` names
// beginning with '=' are taken as they are.
TEST(PlaylistExpand, PlayListCases) {
  const std::string long_name = std::string(300, 'x') + ".mid";
  std::string chain_files;  // ten lists, each naming the next twice
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> lists;
    std::vector<std::string> names;
    std::vector<std::string> expect;
    const char* error;  // an error expected once, or null for none
  } cases[] = {
      {"a line of any length is one name",
       {{"long.m3u", long_name + "\n"}},
       {"long.m3u"},
       {long_name},
       nullptr},
      {"m3u comments",
       {{"ext.m3u", "#EXTM3U\n#EXTINF:123,Artist - Title\none.mid\n#two.mid\n"}},
       {"ext.m3u"},
       {"one.mid"},
       nullptr},
      {"m3u8 with a byte-order mark and CR LF",
       {{"u.m3u8", "\xEF\xBB\xBF#EXTM3U\r\none.mid\r\ntwo.mid\r\n"}},
       {"u.m3u8"},
       {"one.mid", "two.mid"},
       nullptr},
      {"lone CR line ends",
       {{"mac.m3u", "a.mid\rb.mid\r"}},
       {"mac.m3u"},
       {"a.mid", "b.mid"},
       nullptr},
      {"pls entries in the order of their numbers",
       {{"list.pls",
         "[playlist]\nFile2=b.mid\nTitle1=First\nfile1 = a.mid\nLength1=-1\n"
         "NumberOfEntries=2\nVersion=2\n"}},
       {"list.pls"},
       {"a.mid", "b.mid"},
       nullptr},
      {"'#' lines are comments in an at-sign list too",
       {{"plain.txt", "#EXTM3U\nsong.mid\n"}},
       {"@plain.txt"},
       {"song.mid"},
       nullptr},
      {"a list that names itself three times is read once",
       {{"self.m3u", "a.mid\nself.m3u\nself.m3u\nself.m3u\nb.mid\n"}},
       {"self.m3u", "after.mid"},
       {"a.mid", "b.mid", "after.mid"},
       "Probable loop in playlist files"},
      {"a list named twice inside one expansion is read once",
       {{"top.m3u", "inner.m3u\nsub/inner.m3u\ninner.m3u\n"},
        {"inner.m3u", "c.mid\n"},
        {"sub/inner.m3u", "d.mid\n"}},
       {"top.m3u"},
       {"c.mid", "sub/d.mid"},
       nullptr},
      {"each name the user gives is its own expansion",
       {{"inner.m3u", "c.mid\n"}},
       {"inner.m3u", "inner.m3u"},
       {"c.mid", "c.mid"},
       nullptr},
      {"a chain of lists each naming the next twice",
       {{"l0.m3u", "l1.m3u\nl1.m3u\n"},
        {"l1.m3u", "l2.m3u\nl2.m3u\n"},
        {"l2.m3u", "l3.m3u\nl3.m3u\n"},
        {"l3.m3u", "l4.m3u\nl4.m3u\n"},
        {"l4.m3u", "l5.m3u\nl5.m3u\n"},
        {"l5.m3u", "l6.m3u\nl6.m3u\n"},
        {"l6.m3u", "l7.m3u\nl7.m3u\n"},
        {"l7.m3u", "l8.m3u\nl8.m3u\n"},
        {"l8.m3u", "l9.m3u\nl9.m3u\n"},
        {"l9.m3u", "end.mid\n"}},
       {"l0.m3u"},
       {"end.mid"},
       nullptr},
      {"relative entries from the list's own folder",
       {{"sub/list.m3u", "x.mid\n../y.mid\n@more.m3u\n/abs/z.mid\n"}, {"sub/more.m3u", "w.mid\n"}},
       {"sub/list.m3u"},
       {"sub/x.mid", "sub/../y.mid", "sub/w.mid", "=/abs/z.mid"},
       nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto path = [&](const std::string& name) {
      if (!name.empty() && name[0] == '=') return name.substr(1);
      // As the expansion joins them: the folder's own separator, then the
      // name as written.
      if (name[0] == '@') return "@" + dir.file(name.substr(1));
      return dir.file(name);
    };
    for (const auto& [name, text] : c.lists) {
      std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
      write_file(path(name), text);
    }
    std::vector<std::string> names, expect;
    for (const std::string& n : c.names) names.push_back(path(n));
    for (const std::string& n : c.expect) expect.push_back(path(n));
    ExpandPlayer ep;
    EXPECT_EQ(expand_names(ep.player, names), expect) << c.what;
    int errors = static_cast<int>(
        std::count_if(ep.ui.messages.begin(), ep.ui.messages.end(),
                      [](const RecordedMessage& m) { return m.kind == MSG_ERROR; }));
    EXPECT_EQ(errors, c.error ? 1 : 0) << c.what;
    if (c.error) {
      EXPECT_EQ(ep.count_of(MSG_ERROR, c.error), 1) << c.what;
    }
  }
}

// Fan-out through archives: a list naming a 1000-member archive 1001 times
// stops at the limit with one message.
TEST(PlaylistExpand, TheWholeResultHasALimit) {
  TempDir dir;
  std::string members;
  for (int i = 0; i < 1000; i++) members += zip_member("m" + std::to_string(i) + ".mid", "x", 0);
  const std::string zip = dir.file("many.zip");
  write_file(zip, members);
  std::string list;
  for (int i = 0; i < 1001; i++) list += zip + "\n";
  write_file(dir.file("fan.m3u"), list);
  ExpandPlayer ep;
  std::vector<std::string> out = expand_names(ep.player, {dir.file("fan.m3u"), "later.mid"});
  EXPECT_EQ(out.size(), PLAYLIST_MAX_NAMES);
  EXPECT_EQ(ep.count_of(MSG_ERROR, "Too many names to play: only the first 1000000 are kept"), 1);
  EXPECT_EQ(out.back(), zip + "#m999.mid");
}

TEST(PlaylistExpand, FoldersPlayTheirSongsInNameOrder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "songs" / "Sub");
  const std::string songs = dir.file("songs") + sep();
  const std::string sub = songs + "Sub" + sep();
  const std::string midi = "MThd\0\0\0\6";
  for (const char* name : {"track10.mid", "b.mid", "track2.mid", "A.mid", "track02.mid"})
    write_file(songs + name, midi);
  write_file(sub + "c.mid", midi);
  write_file(sub + "b.rcp", "RCM-PC98V2.0(C)COME ON MUSIC");
  write_file(songs + "set.lzh", LHA_L0);
  write_file(songs + "tune.mod", "not checked: modules go by name");
  write_file(songs + "readme.txt", "Songs of the month");
  write_file(songs + "empty.mid", "");
  // A MacBinary header in front of a song.
  write_file(songs + "mac.mid", std::string(128, '\0').replace(1, 3, "mac") + midi);
  // A folder linked into itself is expanded once.
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir.path() / "songs", dir.path() / "songs" / "loop",
                                            ec);
  ExpandPlayer ep;
  std::vector<std::string> out = expand_names(ep.player, {songs});
  // Letters without regard to case, numbers by value, then bytes ("track02"
  // before "track2"); the archive's members in archive order; the
  // subfolder's songs in place.
  EXPECT_EQ(out,
            (std::vector<std::string>{
                songs + "A.mid", songs + "b.mid", songs + "mac.mid", songs + "set.lzh#Song.MID",
                songs + "set.lzh#b.txt", sub + "b.rcp", sub + "c.mid", songs + "track02.mid",
                songs + "track2.mid", songs + "track10.mid", songs + "tune.mod"}));
  // One line for each file that is not a song.
  EXPECT_EQ(ep.count_of(MSG_WARNING, songs + "readme.txt: not a song, skipped"), 1);
  EXPECT_EQ(ep.count_of(MSG_WARNING, songs + "empty.mid: not a song, skipped"), 1);
  EXPECT_EQ(ep.ui.messages.size(), 2u);
  // "dir:" names the same folder; a name the user gives is kept whatever it
  // holds.
  EXPECT_EQ(expand_names(ep.player, {"dir:" + songs + "Sub", songs + "readme.txt"}),
            (std::vector<std::string>{sub + "b.rcp", sub + "c.mid", songs + "readme.txt"}));
}

TEST(PlaylistExpand, SongNameOrder) {
  const std::vector<std::string> ordered{"",      "1.mid", "01a", "1a", "2",   "10",     "a",
                                         "A.mid", "a.mid", "b",   "B2", "b10", "track9", "Track10"};
  for (size_t i = 0; i < ordered.size(); i++)
    for (size_t j = 0; j < ordered.size(); j++)
      EXPECT_EQ(song_name_less(ordered[i], ordered[j]), i < j)
          << '"' << ordered[i] << "\" < \"" << ordered[j] << '"';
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
