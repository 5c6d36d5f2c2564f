// The recursive folder scan behind adding folders to the playlist: the
// collector's extensions, the depth limit, the path limit and the limit on
// the names collected for one folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/player.h"
#include "gui/playlist.h"
#include "tests/support/recording_interface.h"
#include "tests/support/temp_dir.h"

namespace {

// Makes an empty file, which is enough because the scan goes by names. The assertion leaves just
// this helper, so a failure here doesn't stop the calling test.
void touch(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// The form in which the scan names a folder in its messages and measures it against the path
// limit.
std::string with_sep(const std::filesystem::path& p) { return p.string() + platform::PATH_SEP; }

// rec is declared before p and so outlives it, which keeps p.ctl valid up to the end of the
// player.
class PlaylistScanTest : public ::testing::Test {
 protected:
  PlaylistScanTest() : dir("sondrel-scan-") { p.ctl = &rec; }
  RecordingInterface rec;
  Player p;
  TempDir dir;
};

TEST_F(PlaylistScanTest, CollectorExtensions) {
  struct Case {
    const char* name;
    bool wanted;
  };
  // What follows the last dot decides, in either case: "a.mid.txt" counts as txt, "mid" has no
  // extension, and the dot in "folder.mid/x" belongs to the folder and doesn't count.
  const Case cases[] = {
      {"a.mid", true},         {"A.MID", true},      {"b.lzh", true}, {"b.zip", true},
      {"c.gz", true},          {"d.rcp", true},      {"d.R36", true}, {"d.g18", true},
      {"d.G36", true},         {"e.mod", true},      {"f.tar", true}, {"f.tgz", true},
      {"g.lha", true},         {"h.mime", true},     {"i.smf", true}, {"a.txt", false},
      {"a.midi", false},       {"a.mid.txt", false}, {"mid", false},  {"x.xm", false},
      {"folder.mid/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(playlist_extension_wanted(c.name), c.wanted) << c.name;
}

TEST_F(PlaylistScanTest, RecursiveAddTakesWantedNamesOfTheWholeTree) {
  namespace fs = std::filesystem;
  fs::create_directories(dir.path / "sub" / "deeper");
  fs::create_directories(dir.path / "other.mid");  // a folder: entered, not a name
  touch(dir.path / "a.mid");
  touch(dir.path / "notes.txt");
  touch(dir.path / "sub" / "b.RCP");
  touch(dir.path / "sub" / "deeper" / "c.smf");
  touch(dir.path / "other.mid" / "d.mid");

  std::vector<std::string> names;
  scan_folder(p, dir.path.string(), names);
  // Directory order is not defined, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {
      (dir.path / "a.mid").string(), (dir.path / "other.mid" / "d.mid").string(),
      (dir.path / "sub" / "b.RCP").string(), (dir.path / "sub" / "deeper" / "c.smf").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // Names that are not wanted, such as notes.txt, are dropped without a message.
  EXPECT_TRUE(rec.messages.empty());

  // With the setting on, add scans folders; plain names pass as they are.
  Playlist list(p);
  // Four names from the tree and the plain one make 5. plain.mid doesn't exist on disk and is
  // still added.
  EXPECT_EQ(list.add({dir.path.string(), dir.file("plain.mid")}, false, false, false, true), 5);
  // With it off and no expansion, the folder is one name.
  Playlist flat(p);
  EXPECT_EQ(flat.add({dir.path.string()}, false, false, false, false), 1);
}

TEST_F(PlaylistScanTest, DeepTreeStopsBelow33LevelsAndWarnsOnce) {
  namespace fs = std::filesystem;
  fs::path level = dir.path;
  // Builds 40 nested folders with one file in each, f0.mid at the top and f39.mid at the bottom.
  for (int depth = 0; depth < 40; depth++) {
    fs::create_directories(level);
    touch(level / ("f" + std::to_string(depth) + ".mid"));
    level /= "d";
  }
  std::vector<std::string> names;
  scan_folder(p, dir.path.string(), names);
  // The files at depths 0 to 32 are taken. The seven folders below them give no names and a single
  // warning between them.
  EXPECT_EQ(names.size(), 33u);
  EXPECT_EQ(std::count_if(rec.messages.begin(), rec.messages.end(),
                          [](const RecordedMessage& m) {
                            return m.kind == MSG_WARNING &&
                                   m.text.find(": Directory is too deep") != std::string::npos;
                          }),
            1);
}

TEST_F(PlaylistScanTest, FoldersWithLongPathsArePassedOver) {
  namespace fs = std::filesystem;
  const std::string sep(1, platform::PATH_SEP);
  // A folder whose path with its separator is 241 characters long.
  const size_t base = with_sep(dir.path).size();
  // Keeps the unsigned subtractions below from wrapping, and leaves room for a folder name of at
  // least 41 characters.
  ASSERT_LT(base, 200u);
  // base already counts one separator. Adding MAX - base letters and the closing separator gives
  // MAX + 1, one too many.
  const fs::path deep = dir.path / std::string(PLAYLIST_SCAN_MAX_PATH - base, 'x');
  ASSERT_EQ(with_sep(deep).size(), PLAYLIST_SCAN_MAX_PATH + 1);
  fs::create_directories(deep);
  touch(deep / "a.mid");
  // One letter fewer makes the path with its separator exactly as long as the limit, which is
  // still accepted.
  const fs::path fits = dir.path / std::string(PLAYLIST_SCAN_MAX_PATH - base - 1, 'y');
  fs::create_directories(fits);
  touch(fits / "b.mid");
  std::vector<std::string> names;
  scan_folder(p, dir.path.string(), names);
  EXPECT_EQ(names, std::vector<std::string>{(fits / "b.mid").string()});
  EXPECT_TRUE(rec.messages.empty());
}

TEST_F(PlaylistScanTest, TooManyNamesStopTheScan) {
  // The zero-padded number gives the names equal length as long as there are no more than 10000
  // files, so the limit on total characters turns into an exact number of names.
  const size_t name_length = (dir.path / "f0000.mid").string().size();
  // Twenty files more than fit, so the limit is sure to be reached.
  const size_t files = PLAYLIST_SCAN_MAX_TOTAL / name_length + 20;
  for (size_t i = 0; i < files; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04zu.mid", i);
    touch(dir.path / name);
  }
  std::vector<std::string> names;
  scan_folder(p, dir.path.string(), names);
  // The names collected before the limit are kept. The scan stops there and reports it once.
  EXPECT_EQ(names.size(), PLAYLIST_SCAN_MAX_TOTAL / name_length);
  EXPECT_EQ(rec.count(dir.path.string() + ": There are too many files."), 1);
}

TEST_F(PlaylistScanTest, UnlistableFolderIsReported) {
  std::vector<std::string> names;
  const std::string missing = dir.file("missing");
  scan_folder(p, missing, names);
  EXPECT_TRUE(names.empty());
  // The message names the folder with its closing separator, although the scan was given the path
  // without one.
  EXPECT_EQ(rec.count(with_sep(missing) + ": Can't open directory"), 1);
}

}  // namespace
