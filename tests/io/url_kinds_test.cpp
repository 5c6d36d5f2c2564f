// The stream kinds: file, directory, command pipe, deflate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/playlist_expand.h"
#include "io/url.h"
#include "io_test_support.h"
#include "platform/platform.h"

namespace {

using io_test::bytes_of;
using io_test::TempDir;
using io_test::write_file;

// Collects entries until url_gets returns null. The buffer holds 255 characters and a terminator,
// so a longer entry name would come back as several strings.
std::vector<std::string> dir_names(URL* u) {
  std::vector<std::string> names;
  char buf[256];
  while (char* p = url_gets(u, buf, sizeof buf)) names.push_back(p);
  return names;
}

TEST(FileKind, MappedFileReadsSeeksAndGetsLines) {
  Player player;
  TempDir dir;
  // 24 bytes in all: 11 for the first line with its newline, 7 for the second and 6 for the last.
  // The offsets below follow from these lengths.
  std::string data = "first line\nsecond\nno end";
  write_file(dir.file("a.txt"), data);
  for (std::string name : {dir.file("a.txt"), "file:" + dir.file("a.txt")}) {
    SCOPED_TRACE(name);
    UrlPtr u(url_open(player, name.c_str()));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->type, URL_TYPE_FILE);
    char buf[64];
    ASSERT_NE(url_gets(u.get(), buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "first line\n");
    EXPECT_EQ(url_tell(u.get()), 11);
    // url_seek answers the position before the move, not the new one: it returns 11 while the
    // stream goes to 24 - 6 = 18, the start of "no end".
    EXPECT_EQ(url_seek(u.get(), -6, SEEK_END), 11);
    EXPECT_EQ(bytes_of(url_dump(u.get(), -1)), "no end");
    // The dump left the stream at 24, so that is the previous position returned here; where the
    // seek landed is checked by url_tell on the next line.
    EXPECT_EQ(url_seek(u.get(), 1000, SEEK_SET), static_cast<long>(data.size()));
    EXPECT_EQ(url_tell(u.get()), static_cast<long>(data.size()));  // clamped to the size
  }
}

// A zero-length file cannot be memory mapped on the usual systems, yet opening it has to succeed.
// The end then shows as 0 from url_read and as -1 from url_getc.
TEST(FileKind, EmptyFileOpensThroughBufferedFallback) {
  Player player;
  TempDir dir;
  write_file(dir.file("empty"), "");
  UrlPtr u(url_open(player, dir.file("empty").c_str()));
  ASSERT_TRUE(u);
  char c;
  EXPECT_EQ(url_read(u.get(), &c, 1), 0);
  EXPECT_EQ(url_getc(u.get()), -1);
}

TEST(FileKind, MissingFileAndEmptyFileNameFailWithNoSuchFile) {
  Player player;
  TempDir dir;
  EXPECT_EQ(url_open(player, dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(platform::last_error(), ENOENT);
  EXPECT_EQ(url_open(player, "file:"), nullptr);
  EXPECT_EQ(platform::last_error(), ENOENT);
}

TEST(DirKind, ListsEntriesAndTrailingSeparatorMeansDirectory) {
  Player player;
  TempDir dir;
  write_file(dir.file("one.mid"), "x");
  write_file(dir.file("two.mid"), "y");
  std::filesystem::create_directory(dir.path() / "sub");
  // In name order, whatever order the system lists them in.
  const std::vector<std::string> expected{".", "..", "one.mid", "sub", "two.mid"};
  // Three spellings must reach the same listing: the explicit prefix, one trailing separator and a
  // doubled one.
  for (std::string name : {"dir:" + dir.str(), dir.str() + platform::PATH_SEP,
                           dir.str() + platform::PATH_SEP + platform::PATH_SEP}) {
    SCOPED_TRACE(name);
    UrlPtr u(url_open(player, name.c_str()));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->type, URL_TYPE_DIR);
    auto names = dir_names(u.get());
    EXPECT_EQ(names, expected);
    EXPECT_NE(std::find(names.begin(), names.end(), "sub"), names.end());
  }
}

TEST(DirKind, EmptyNameListsCurrentDirectory) {
  Player player;
  std::vector<std::string> expected;
  ASSERT_EQ(platform::list_directory(".", expected), 0);
  // list_directory promises no order, while the stream delivers names sorted by song_name_less, so
  // the expected list is sorted the same way before comparing.
  std::sort(expected.begin(), expected.end(), song_name_less);
  UrlPtr u(url_open(player, "dir:"));
  ASSERT_TRUE(u);
  EXPECT_EQ(dir_names(u.get()), expected);
}

TEST(DirKind, ReadGivesNamesWithoutSeparatorsAndGetsSplitsLongNames) {
  Player player;
  TempDir dir;
  write_file(dir.file("abcdefghij"), "");
  std::vector<std::string> listed;
  ASSERT_EQ(platform::list_directory(dir.str().c_str(), listed), 0);
  std::sort(listed.begin(), listed.end(), song_name_less);
  // Plain reads give the names back to back with nothing between them, so the expected bytes are a
  // simple concatenation in sorted order.
  std::string joined;
  for (const auto& n : listed) joined += n;
  {
    UrlPtr u(url_open(player, ("dir:" + dir.str()).c_str()));
    ASSERT_TRUE(u);
    EXPECT_EQ(bytes_of(url_dump(u.get(), -1)), joined);
  }
  UrlPtr u(url_open(player, ("dir:" + dir.str()).c_str()));
  ASSERT_TRUE(u);
  // Room for four characters and the terminator: "abcdefghij" comes out as "abcd", "efgh", "ij".
  char buf[5];
  std::vector<std::string> pieces;
  while (char* p = url_gets(u.get(), buf, sizeof buf)) pieces.push_back(p);
  std::string rejoined;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), 4u);
    rejoined += p;
  }
  EXPECT_EQ(rejoined, joined);
  // Finding "abcd" shows that a new name starts a new piece. If url_gets ran names together, "."
  // and ".." would fill the first piece as "...a" and "abcd" would never appear.
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), "abcd"), pieces.end());
}

TEST(DirKind, ListingIsReusedUntilTheFolderTimeChanges) {
  Player player;
  TempDir dir;
  write_file(dir.file("a"), "");
  // Taken before "b" is added, so that putting it back afterwards hides the change from a check of
  // the folder time.
  auto when = std::filesystem::last_write_time(dir.path());
  { UrlPtr first(url_open(player, ("dir:" + dir.str()).c_str())); }
  write_file(dir.file("b"), "");
  std::error_code ec;
  std::filesystem::last_write_time(dir.path(), when, ec);  // same time: the cached listing
  if (ec) GTEST_SKIP() << "a folder's time cannot be set here: " << ec.message();
  {
    UrlPtr u(url_open(player, ("dir:" + dir.str()).c_str()));
    auto names = dir_names(u.get());
    // "b" is on disk by now, but with an unchanged folder time the earlier listing is still
    // served, even though the stream that produced it is closed.
    EXPECT_EQ(std::count(names.begin(), names.end(), "b"), 0);
  }
  // Five seconds is more than the coarsest common file time step, so the new time really differs
  // from the stored one.
  std::filesystem::last_write_time(dir.path(), when + std::chrono::seconds(5), ec);
  ASSERT_FALSE(ec) << ec.message();
  UrlPtr u(url_open(player, ("dir:" + dir.str()).c_str()));
  auto names = dir_names(u.get());
  EXPECT_EQ(std::count(names.begin(), names.end(), "b"), 1);
}

TEST(DirKind, PlainFileIsNotADirectory) {
  Player player;
  TempDir dir;
  write_file(dir.file("f"), "");
  // The prefix forces the directory kind even though the path exists as a file, and the error
  // tells this case apart from a missing path, which gives ENOENT.
  EXPECT_EQ(url_open(player, ("dir:" + dir.file("f")).c_str()), nullptr);
  EXPECT_EQ(platform::last_error(), ENOTDIR);
}

TEST(PipeKind, RunsTheCommandOnlyWhenAllowed) {
  Player player;
  UrlPtr u(url_open(player, "echo hello |", URL_OPEN_ALLOW_PIPE));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->type, URL_TYPE_PIPE);
  char buf[64];
  ASSERT_NE(url_gets(u.get(), buf, sizeof buf), nullptr);
  std::string line = buf;
  // Only the word itself is compared, because the line ending and a blank before it depend on the
  // shell that runs the command.
  EXPECT_EQ(line.substr(0, 5), "hello");
  // Without the flag the same name is only a (missing) file name.
  EXPECT_EQ(url_open(player, "echo hello |"), nullptr);
  EXPECT_EQ(platform::last_error(), ENOENT);
}

TEST(PipeKind, CommandTooShortIsInvalid) {
  Player player;
  // Just one character is left in front of the '|' once the blanks are dropped. The failure is
  // reported twice: the stream layer's own code in the player and a system error for callers that
  // look only there.
  EXPECT_EQ(url_open(player, "x  |", URL_OPEN_ALLOW_PIPE), nullptr);
  EXPECT_EQ(player.io.url_errno, URLERR_IURLF);
  EXPECT_EQ(platform::last_error(), ENOENT);
  // A name whose '|' lies beyond the copied length never runs a cut-off command.
  std::string longname = "echo " + std::string(600, 'a') + " |";
  // The name is 5 + 600 + 2 = 607 characters long. It must fail as too long instead of running an
  // echo with a shortened argument.
  EXPECT_EQ(url_open(player, longname.c_str(), URL_OPEN_ALLOW_PIPE), nullptr);
  EXPECT_EQ(player.io.url_errno, URLERR_URLTOOLONG);
}

TEST(PipeKind, SeekBackRefusedThenWorksThroughCache) {
  Player player;
  // printf writes exactly ten bytes, while echo adds a line ending; this is why the final check
  // looks at the first ten bytes only.
  const char* cmd = platform::WINDOWS ? "echo 0123456789|" : "printf 0123456789 |";
  {
    UrlPtr u(url_open(player, cmd, URL_OPEN_ALLOW_PIPE));
    ASSERT_TRUE(u);
    char buf[4];
    ASSERT_EQ(url_read_full(u.get(), buf, 4), 4);
    EXPECT_EQ(url_seek(u.get(), 0, SEEK_SET), -1);
    EXPECT_EQ(platform::last_error(), EPERM);
  }
  UrlPtr u = url_cache_open(url_open(player, cmd, URL_OPEN_ALLOW_PIPE));
  ASSERT_TRUE(u);
  char buf[4];
  ASSERT_EQ(url_read_full(u.get(), buf, 4), 4);
  // The cache has kept the four bytes already read, so the same seek that the bare pipe refused
  // now succeeds and answers the old position, 4.
  EXPECT_EQ(url_seek(u.get(), 0, SEEK_SET), 4);
  std::string all = bytes_of(url_dump(u.get(), -1));
  EXPECT_EQ(all.substr(0, 10), "0123456789");
}

TEST(InflateKind, ReadsRawDeflateAndStopsAtCompressedSize) {
  Player player;
  std::string data = io_test::sample_text(100000);
  std::string packed = io_test::raw_deflate(data);
  {
    // A size of -1 sets no bound on the compressed input; the decoder finds the end from the
    // deflate data itself.
    UrlPtr u = url_inflate_open(url_mem_open(player, {packed.begin(), packed.end()}), -1);
    EXPECT_EQ(u->type, URL_TYPE_INFLATE);
    EXPECT_EQ(bytes_of(url_dump(u.get(), -1)), data);
  }
  // Trailing bytes after the compressed size are not touched.
  std::string with_tail = packed + "TAIL";
  UrlPtr inner = url_mem_open(player, {with_tail.begin(), with_tail.end()});
  {
    // Passing the raw pointer leaves ownership with the test, so inner is still open after the
    // decoder is destroyed at the end of this block.
    UrlPtr u = url_inflate_open(inner.get(), static_cast<long>(packed.size()));
    EXPECT_EQ(bytes_of(url_dump(u.get(), -1)), data);
  }
  // The decoder may buffer input, but it must not take more than packed.size() bytes from inner,
  // or the start of "TAIL" would be lost here.
  EXPECT_EQ(bytes_of(url_dump(inner.get(), -1)), "TAIL");
}

TEST(InflateKind, DamagedDataGivesShortRead) {
  Player player;
  std::string data = io_test::sample_text(50000);
  std::string packed = io_test::raw_deflate(data);
  {
    std::string cut = packed.substr(0, packed.size() / 2);
    UrlPtr u = url_inflate_open(url_mem_open(player, {cut.begin(), cut.end()}), -1);
    std::string got = bytes_of(url_dump(u.get(), -1));
    EXPECT_LT(got.size(), data.size());
    // With a cut stream everything decoded before the break is still correct, so the output must
    // be a prefix of the original.
    EXPECT_EQ(got, data.substr(0, got.size()));
  }
  {
    std::string bad = packed;
    // Overwrites 64 bytes starting a third of the way in. Unlike the cut stream, damaged codes can
    // still decode to wrong bytes before the error shows, so only the length is checked below.
    for (size_t i = bad.size() / 3; i < bad.size() / 3 + 64; ++i) bad[i] = static_cast<char>(0xff);
    UrlPtr u = url_inflate_open(url_mem_open(player, {bad.begin(), bad.end()}), -1);
    std::string got = bytes_of(url_dump(u.get(), -1));
    EXPECT_LT(got.size(), data.size());
    char c;
    // After a decoding error further reads keep answering 0, as at a normal end.
    EXPECT_EQ(url_read(u.get(), &c, 1), 0);
  }
  {
    // In raw deflate the low three bits of the first byte are the final-block flag and the block
    // type. All ones selects the reserved type 3, so decoding fails before any output.
    std::string garbage(1000, '\xff');
    UrlPtr u = url_inflate_open(url_mem_open(player, {garbage.begin(), garbage.end()}), -1);
    EXPECT_TRUE(url_dump(u.get(), -1).empty());
  }
}

}  // namespace
