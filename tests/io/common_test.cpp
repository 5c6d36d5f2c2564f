// open_file and the search path, gzip detection, InputFile helpers,
// allocation limits and the orderly fatal end, pools, string tables, random
// numbers and path-name comparison.
#include "io/common.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "base/player.h"
#include "io/io_state.h"
#include "io/url.h"
#include "io_test_support.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "wrd/wrd_state.h"

namespace {

using io_test::bytes_of;
using io_test::TempDir;
using io_test::write_file;

// The platform's separator as a string, so that expected names can be joined with + and match on
// each platform.
std::string sep() { return std::string(1, platform::PATH_SEP); }

// Dumps the stream under the InputFile with -1 as the limit, which reads on to its end. The caller
// keeps the file.
std::string read_all(InputFile* f) { return bytes_of(url_dump(f->url.get(), -1)); }

// Routes the player's messages into a recording interface, so a test can check both what was
// opened and what was said about it. GoogleTest builds a new fixture for each test, so the search
// path and the messages start fresh.
class OpenFileTest : public ::testing::Test {
 protected:
  OpenFileTest() { player.ctl = &ui; }
  // The recorded attempts in the order they were made; this list is how the tests see the search
  // order.
  std::vector<std::string> tries() const { return ui.texts_starting("Trying to open "); }
  Player player;
  RecordingInterface ui;
  TempDir dir;
};

// With `older` added first and `dir` second, the attempts run: bare name, `dir`, `older`, and last
// the "." entry that is in the list from the start.
TEST_F(OpenFileTest, SearchPathOrderIsNameThenNewestDirectoryFirst) {
  TempDir older;
  add_to_pathlist(player, older.str().c_str());
  add_to_pathlist(player, dir.str().c_str());
  EXPECT_FALSE(open_file(player, "nosuch.mid", 0, OF_NORMAL));
  EXPECT_EQ(tries(), (std::vector<std::string>{
                         "Trying to open nosuch.mid",
                         "Trying to open " + dir.str() + sep() + "nosuch.mid",
                         "Trying to open " + older.str() + sep() + "nosuch.mid",
                         "Trying to open ." + sep() + "nosuch.mid",
                     }));
  // A failed search leaves the current name empty, not set to the last path tried.
  EXPECT_STREQ(current_filename(player), "");
  // "No such file" is reported only at the verbose level.
  for (const auto& m : ui.messages) EXPECT_NE(m.kind, MSG_ERROR) << m.text;
}

TEST_F(OpenFileTest, FindsFileInSearchPathAndNamesIt) {
  write_file(dir.file("found.mid"), "MThd");
  add_to_pathlist(player, (dir.str() + sep()).c_str());  // a trailing separator: none added
  InputFilePtr f = open_file(player, "found.mid", 0, OF_NORMAL);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f.get()), "MThd");
  // Exactly one separator stands between directory and name, although the directory was added with
  // its own.
  EXPECT_EQ(std::string(current_filename(player)), dir.str() + sep() + "found.mid");
}

TEST_F(OpenFileTest, LongNameOpensTheWholeNameAndKeeps1023Characters) {
  if (platform::WINDOWS) GTEST_SKIP() << "paths here are limited to 260 characters";
  // Components of 200 characters stay under the usual limit for a single file name, while the loop
  // takes the whole path past the 1023 characters that are kept.
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < 1100) deep /= std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::string name = (deep / "song.mid").string();
  write_file(name, "whole");
  InputFilePtr f = open_file(player, name.c_str(), 0, OF_NORMAL);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f.get()), "whole");
  // Only the remembered name is cut. Had the cut name been used for opening, the read above would
  // have failed.
  EXPECT_EQ(std::string(current_filename(player)), name.substr(0, 1023));
}

// The third add matches the first entry despite its different case and trailing separator. The
// list goes from other, Some/Dir, "." to Some/Dir, other, "."; it stays at three entries and keeps
// the first spelling.
TEST_F(OpenFileTest, AddingAKnownDirectoryMovesItToTheFront) {
  TempDir other;
  add_to_pathlist(player, "Some/Dir");
  add_to_pathlist(player, other.str().c_str());
  add_to_pathlist(player, ("some/DIR" + sep()).c_str());
  ASSERT_EQ(player.io.search_path.size(), 3u);
  EXPECT_EQ(player.io.search_path[0], "Some/Dir");
  EXPECT_EQ(player.io.search_path[1], other.str());
  EXPECT_EQ(player.io.search_path[2], "." + sep());
  // Cleaning up does not leave the list empty: the "." entry is there again, so later opens still
  // look in the current directory.
  clean_up_pathlist(player);
  EXPECT_EQ(player.io.search_path, std::vector<std::string>{"." + sep()});
}

// An absolute name or one with a scheme prefix gets a single attempt, even with a directory in the
// search path.
TEST_F(OpenFileTest, AbsoluteAndPrefixedNamesAreNeverJoined) {
  add_to_pathlist(player, dir.str().c_str());
  std::vector<std::string> names = {sep() + "nonexistent_sondrel" + sep() + "a.mid",
                                    "file:nonexistent_sondrel.mid", "mime:nonexistent#x"};
  if (platform::WINDOWS) names.push_back("C:nonexistent_sondrel.mid");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // One interface serves the whole loop, so the attempts of the previous name must be dropped
    // first.
    ui.messages.clear();
    EXPECT_FALSE(open_file(player, name.c_str(), 0, OF_NORMAL));
    EXPECT_EQ(tries(), std::vector<std::string>{"Trying to open " + name});
  }
}

// Three levels: silent reports nothing even for a null name, normal reports a nameless open but
// not a missing file, and verbose reports the missing file too.
TEST_F(OpenFileTest, NoiseLevels) {
  EXPECT_FALSE(open_file(player, "", 0, OF_SILENT));
  EXPECT_FALSE(open_file(player, nullptr, 0, OF_SILENT));
  EXPECT_FALSE(open_file(player, "nosuch.mid", 1, OF_SILENT));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(open_file(player, "", 0, OF_NORMAL));
  // Exactly one message: an empty name is refused before any "Trying to open" is sent.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, MSG_ERROR);
  EXPECT_EQ(ui.messages[0].text, "Attempted to open nameless file.");
  ui.messages.clear();
  EXPECT_FALSE(open_file(player, "nosuch.mid", 0, OF_VERBOSE));
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().kind, MSG_ERROR);
  // The error carries the name as the caller gave it, not the joined path that was tried last. It
  // comes after the attempts, hence back().
  EXPECT_EQ(ui.messages.back().text, "nosuch.mid: " + platform::error_text(ENOENT));
}

TEST_F(OpenFileTest, OtherErrorStopsTheSearch) {
  // A directory given as a plain file name cannot be opened: not "no such
  // file", so the search stops with a message.
  add_to_pathlist(player, dir.str().c_str());
  EXPECT_FALSE(open_file(player, ".", 0, OF_NORMAL));
  // A single attempt shows that the added directory was not searched after the error.
  EXPECT_EQ(tries().size(), 1u);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().kind, MSG_ERROR);
  // rfind at position 0 is a prefix test. The rest is the system's own error text, which differs
  // between platforms.
  EXPECT_EQ(ui.messages.back().text.rfind(".: ", 0), 0u) << ui.messages.back().text;
}

TEST_F(OpenFileTest, CommandPipeOnlyFromTheNameItselfWithTheFlag) {
  // The name alone is not enough: without URL_OPEN_ALLOW_PIPE the trailing bar does not run a
  // command and the open fails.
  EXPECT_FALSE(open_file(player, "echo hi |", 0, OF_SILENT));
  InputFilePtr f = open_file(player, "echo hi |", 0, OF_SILENT, URL_OPEN_ALLOW_PIPE);
  ASSERT_TRUE(f);
  // Only two characters are compared, because what echo puts after them depends on the shell.
  EXPECT_EQ(read_all(f.get()).substr(0, 2), "hi");
}

// ---- gzip ----

struct GzipCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  // The flag byte of the gzip header; 0x08 announces a stored name and 0x10 a comment, so 0x18 has
  // both.
  int flags;
  // Puts 128 zero bytes before the gzip data, which the open must step over to find the header.
  bool macbinary;
};

class GzipOpenTest : public OpenFileTest, public ::testing::WithParamInterface<GzipCase> {};

TEST_P(GzipOpenTest, DecompressesWithEveryHeaderForm) {
  const GzipCase& c = GetParam();
  std::string data = io_test::sample_text(70000);
  std::string gz = io_test::gzip_member(data, c.flags, "song.mid", "a comment", "EXTRA");
  if (c.macbinary) gz = std::string(128, '\0') + gz;
  write_file(dir.file("song.mid.gz"), gz);
  InputFilePtr f = open_file(player, dir.file("song.mid.gz").c_str(), 1, OF_NORMAL);
  ASSERT_TRUE(f);
  // Checks the stream type as well as the bytes, so the content is known to come through the
  // inflate stream.
  EXPECT_EQ(f->url->type, URL_TYPE_INFLATE);
  EXPECT_EQ(read_all(f.get()), data);
  // Without the decompress flag the bytes are given as they are.
  InputFilePtr raw = open_file(player, dir.file("song.mid.gz").c_str(), 0, OF_NORMAL);
  ASSERT_TRUE(raw);
  // In the MacBinary cases this includes the 128 bytes in front, which a plain open must not
  // remove.
  EXPECT_EQ(read_all(raw.get()), gz);
}

INSTANTIATE_TEST_SUITE_P(Headers, GzipOpenTest,
                         ::testing::Values(GzipCase{"plain", 0, false},
                                           GzipCase{"name", 0x08, false},
                                           GzipCase{"name_comment", 0x18, false},
                                           GzipCase{"all", 0x02 | 0x04 | 0x08 | 0x10, false},
                                           GzipCase{"macbinary_name", 0x08, true},
                                           GzipCase{"macbinary", 0, true}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(OpenFileTest, GzipHeaderTestOverACache) {
  // A stream that cannot seek gets a cache for the header test.
  std::string data = io_test::sample_text(3000);
  std::string gz = io_test::gzip_member(data, 0x08, "x");
  UrlPtr cached = url_cache_open(url_mem_open(player, {gz.begin(), gz.end()}));
  ASSERT_NE(gzip_header_test(cached.get()), nullptr);
  url_cache_disable(cached.get());
  // The cached stream is handed over here, so the header test and the disabling of the cache,
  // which both use it, have to come before.
  UrlPtr u = url_inflate_open(std::move(cached), -1);
  EXPECT_EQ(bytes_of(url_dump(u.get(), -1)), data);
}

// Each file is opened with the decompress flag on, so it is the content that must turn
// decompression down. The bytes read while looking at the header must come back too, or the
// comparison would miss the start of the file.
TEST_F(OpenFileTest, NonGzipAndRefusedHeadersAreReadAsTheyAre) {
  std::string gz = io_test::gzip_member("hello", 0);
  std::string encrypted = gz;
  // Byte 3 of the header is the flag byte.
  encrypted[3] = 0x20;
  std::string stored = gz;
  stored[2] = 0;  // method other than deflate
  // The six-byte cut ends inside the ten-byte fixed part of the header. The last case needs its
  // explicit length, since a plain "\0" would convert to an empty string.
  const std::string cases[] = {"plain text, not gzip", encrypted, stored, gz.substr(0, 6),
                               std::string("\0", 1)};
  int i = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(i);
    std::string name = dir.file("f" + std::to_string(i++) + ".GZ");
    write_file(name, bytes);
    InputFilePtr f = open_file(player, name.c_str(), 1, OF_NORMAL);
    ASSERT_TRUE(f);
    EXPECT_NE(f->url->type, URL_TYPE_INFLATE);
    EXPECT_EQ(read_all(f.get()), bytes);
  }
}

TEST_F(OpenFileTest, TruncatedGzipGivesShortRead) {
  std::string data = io_test::sample_text(80000);
  std::string gz = io_test::gzip_member(data, 0x08, "song.mid");
  const size_t header = 10 + 9;  // fixed part and "song.mid" with its zero
  // The cuts fall inside the stored name (12), right after the header (19), one byte into the
  // compressed data (20), halfway, and one byte before the eight-byte trailer.
  for (size_t cut : {size_t{12}, header, header + 1, gz.size() / 2, gz.size() - 9}) {
    SCOPED_TRACE(cut);
    write_file(dir.file("t.gz"), gz.substr(0, cut));
    InputFilePtr f = open_file(player, dir.file("t.gz").c_str(), 1, OF_NORMAL);
    ASSERT_TRUE(f);
    std::string got = read_all(f.get());
    if (cut < header) {
      EXPECT_EQ(got, gz.substr(0, cut));  // not a whole header: the bytes as they are
    } else {
      // How much comes out of a cut stream is not fixed, so the test asks only that it is an exact
      // beginning of the data, with nothing wrong or extra after it.
      EXPECT_LE(got.size(), data.size());
      EXPECT_EQ(got, data.substr(0, got.size()));
    }
  }
}

TEST_F(OpenFileTest, FileMadeByTheGzipTool) {
  // The platform test comes first, so the shell command with its /dev/null is not run on Windows.
  if (platform::WINDOWS || std::system("gzip --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "the gzip program is not available here";
  std::string data = io_test::sample_text(40000);
  write_file(dir.file("tool.mid"), data);
  // -N stores the original name and -c writes to standard output, which leaves tool.mid in place.
  std::string cmd =
      "gzip -9 -N -c '" + dir.file("tool.mid") + "' > '" + dir.file("tool.mid.gz") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  InputFilePtr f = open_file(player, dir.file("tool.mid.gz").c_str(), 1, OF_NORMAL);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f.get()), data);
  // The tool stores the name (flag 0x08); with a MacBinary prefix too.
  std::string gz;
  {
    // Opened without the decompress flag to get the compressed bytes themselves; the block closes
    // the file again once they are copied.
    InputFilePtr raw = open_file(player, dir.file("tool.mid.gz").c_str(), 0, OF_SILENT);
    gz = read_all(raw.get());
  }
  ASSERT_GT(gz.size(), 4u);
  EXPECT_EQ(gz[3] & 0x08, 0x08);
  write_file(dir.file("mac.mid.gz"), std::string(128, '\0') + gz);
  InputFilePtr mac = open_file(player, dir.file("mac.mid.gz").c_str(), 1, OF_NORMAL);
  ASSERT_TRUE(mac);
  EXPECT_EQ(read_all(mac.get()), data);
}

// ---- InputFile helpers ----

// A stream with read only, whose position is unknown.
class NoTellUrl : public URL {
 public:
  // Declares the tell operation but answers it with -1, so the InputFile helpers have to fall back
  // on their own count and warn.
  NoTellUrl(Player& p) : URL(p, URL_TYPE_PIPE, URL_OP_TELL) {}
  // Fills every request completely and so has no end: read it in fixed amounts, not with read_all.
  long read(void* buffer, long n) override {
    std::memset(buffer, 'z', static_cast<size_t>(n));
    return n;
  }
  long tell() override { return -1; }
};

TEST_F(OpenFileTest, InputFileHelpersAndTheirWarnings) {
  write_file(dir.file("data.bin"), "0123456789abcdef");
  InputFilePtr f = open_file(player, dir.file("data.bin").c_str(), 0, OF_SILENT);
  ASSERT_TRUE(f);
  char buf[16];
  // The result counts items, not bytes: two items of three bytes move the position to 6.
  EXPECT_EQ(tf_read(buf, 3, 2, f.get()), 2);
  EXPECT_EQ(std::string(buf, 6), "012345");
  skip(f.get(), 2);
  // The skip went from 6 to 8, so this reads the character at offset 8 and leaves the position at
  // 9.
  EXPECT_EQ(tf_getc(f.get()), '8');
  EXPECT_EQ(tf_tell(f.get()), 9);
  // tf_seek returns the position before the move, 9, not the new one.
  EXPECT_EQ(tf_seek(f.get(), 1, SEEK_SET), 9);
  // A size of 4 gives three characters and the closing zero, so the position is now 4.
  ASSERT_NE(tf_gets(buf, 4, f.get()), nullptr);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(tf_read(buf, 4, 10, f.get()), 3);  // 12 bytes left: three whole items
  // An ordinary file causes no warnings, so those checked below come from `odd` alone.
  EXPECT_TRUE(ui.messages.empty());

  InputFile odd(UrlPtr(new NoTellUrl(player)));
  EXPECT_EQ(tf_read(buf, 1, 5, &odd), 5);
  EXPECT_EQ(tf_tell(&odd), 5);  // the read count stands in
  EXPECT_EQ(tf_seek(&odd, 0, SEEK_SET), -1);
  auto warnings = ui.texts_starting("Warning: ");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Warning: Can't get current file position",
                                                "Warning: Can't seek file position"}));
}

// ---- allocation and the fatal end ----

// Prints each closing step to standard error, so the child's output shows
// their order.
class StderrInterface : public RecordingInterface {
 public:
  // Prints every message whatever its kind or level, with a bar as the end mark. An unexpected
  // message would therefore break the whole-output patterns below.
  int vmessage(int kind, int level, const char* format, va_list args) override {
    std::vfprintf(stderr, format, args);
    std::fputs("|", stderr);
    return 0;
  }
  void close() override {
    std::fputs("interface closed|", stderr);
    opened = 0;
  }
};

// An output that only reports its closing steps. With `fail_on_close` its close asks for one byte
// over the limit, which starts a second fatal end inside the first.
class FakeOutput : public PlayMode {
 public:
  FakeOutput(Player& p, bool fail_on_close = false)
      : PlayMode(p, "fake", 'F', 44100, 0, 0, 0, ""), fail_on_close_(fail_on_close) {}
  // The number only marks the output as open; no real descriptor is behind it.
  int open_output() override { return fd = 3, 0; }
  void close_output() override {
    // Printed before the failing allocation, so the step shows in both variants.
    std::fputs("output closed|", stderr);
    if (fail_on_close_) safe_malloc(player, MAX_SAFE_MALLOC_SIZE + 1);
    fd = -1;
  }
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int request, void*) override {
    // Other requests are accepted without a trace, so only the discard appears in the output.
    if (request == REQ_DISCARD) std::fputs("discarded|", stderr);
    return 0;
  }

 private:
  bool fail_on_close_;
};

// A tracer that does nothing but keep its opened mark and report its close.
class FakeTracer : public WrdTracer {
 public:
  FakeTracer() : WrdTracer("fake", 'f') {}
  int open(const char*) override { return opened = 1, 0; }
  void apply(int, int, const int*) override {}
  void update() override {}
  void end() override {}
  int close() override {
    std::fputs("tracer closed|", stderr);
    return opened = 0;
  }
};

class AllocDeathTest : public ::testing::Test {
 protected:
  // In this style the child process runs the test again from its start up to the death statement,
  // so everything set up before that statement is built anew in the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AllocDeathTest, LimitIsInclusiveAndOneMoreEndsWithStatus10) {
  Player player;
  void* p = safe_malloc(player, MAX_SAFE_MALLOC_SIZE);
  ASSERT_NE(p, nullptr);
  // Writes every byte, to show that a block of exactly the limit is usable in full.
  std::memset(p, 1, MAX_SAFE_MALLOC_SIZE);
  p = safe_realloc(player, p, MAX_SAFE_MALLOC_SIZE);
  std::free(p);
  // The limit is 4194304 bytes, so the first refused size is the 4194305 in the message.
  EXPECT_EXIT(safe_malloc(player, MAX_SAFE_MALLOC_SIZE + 1), ::testing::ExitedWithCode(10),
              "Strange, I feel like allocating 4194305 bytes. This must be a bug.");
  EXPECT_EXIT(safe_realloc(player, nullptr, MAX_SAFE_MALLOC_SIZE + 1),
              ::testing::ExitedWithCode(10), "Strange, I feel like allocating 4194305 bytes");
  // The check can be used without allocating: 1u << 30 is the 1073741824 reported.
  EXPECT_EXIT(safe_size_check(player, 1u << 30), ::testing::ExitedWithCode(10),
              "Strange, I feel like allocating 1073741824 bytes");
  // A null text gives an empty string of its own, which the caller frees like any other.
  char* s = safe_strdup(player, nullptr);
  EXPECT_STREQ(s, "");
  std::free(s);
}

TEST_F(AllocDeathTest, FatalEndClosesOutputInterfaceAndTracerInOrder) {
  Player player;
  StderrInterface ui;
  ui.open(0, 0);
  FakeOutput out(player);
  out.open_output();
  FakeTracer tracer;
  tracer.open("");
  player.ctl = &ui;
  player.out.play_mode = &out;
  player.wrd.tracer = &tracer;
  // Anchored at both ends, so a missing, repeated or reordered step fails. The bars are escaped
  // because a bare one would mean "or" and let a part of the output match.
  EXPECT_EXIT(safe_malloc(player, MAX_SAFE_MALLOC_SIZE + 1), ::testing::ExitedWithCode(10),
              "^Strange, I feel like allocating 4194305 bytes. This must be a "
              "bug.\\|discarded\\|output closed\\|interface closed\\|tracer closed\\|$");
}

TEST_F(AllocDeathTest, FailureDuringFatalEndSkipsMessageAndFinishes) {
  Player player;
  StderrInterface ui;
  ui.open(0, 0);
  FakeOutput out(player, true);  // its close fails to allocate once more
  out.open_output();
  FakeTracer tracer;
  tracer.open("");
  player.ctl = &ui;
  player.out.play_mode = &out;
  player.wrd.tracer = &tracer;
  // The same output as without the failure: the second refusal adds no message, the output is not
  // closed twice, and the interface and tracer still get closed.
  EXPECT_EXIT(safe_malloc(player, MAX_SAFE_MALLOC_SIZE + 1), ::testing::ExitedWithCode(10),
              "^Strange, I feel like allocating 4194305 bytes. This must be a "
              "bug.\\|discarded\\|output closed\\|interface closed\\|tracer closed\\|$");
}

// ---- MemBlockPool ----

TEST(MemBlockPool, OrdinaryBlocksAreReusedLargeOnesFreed) {
  Player player;
  // Outlives the pool below and is only compared as an address, to recognise the block when it is
  // used again.
  const MemBlock* ordinary;
  {
    MemBlockPool pool(player);
    char* a = static_cast<char*>(pool.allocate(3));
    char* b = static_cast<char*>(pool.allocate(8));
    EXPECT_EQ(b - a, 8);  // rounded to 8
    // Counts the capacity of whole blocks, not the 11 bytes asked for.
    EXPECT_EQ(pool.allocated(), MIN_MBLOCK_SIZE);
    ordinary = pool.first();
    void* big = pool.allocate(MIN_MBLOCK_SIZE + 1);
    ASSERT_NE(pool.first(), ordinary);
    // A request above the ordinary size gets a block of its own, with the extra byte rounded up to
    // 8.
    EXPECT_EQ(pool.first()->capacity, MIN_MBLOCK_SIZE + 8);
    EXPECT_EQ(big, pool.first()->data());
    EXPECT_EQ(pool.allocated(), 2 * MIN_MBLOCK_SIZE + 8);
    // The head block (the large one) is full: a small request gets a new block.
    pool.allocate(16);
    // The first block still had room, but only the head is looked at, so the total grows by
    // another ordinary block.
    EXPECT_EQ(pool.allocated(), 3 * MIN_MBLOCK_SIZE + 8);
    pool.release();
    EXPECT_EQ(pool.allocated(), 0u);
    EXPECT_EQ(player.io.free_block_count, 2);  // the two ordinary blocks only
  }
  MemBlockPool other(player);
  other.allocate(100);
  const MemBlock* reused = other.first();
  EXPECT_EQ(reused, ordinary);  // the last block released is the first reused
  EXPECT_EQ(player.io.free_block_count, 1);
  other.release();
  // Returns the number of blocks freed: the one left in the list and the one just released.
  EXPECT_EQ(free_global_mblock(player), 2);
  EXPECT_EQ(player.io.free_block_count, 0);
  EXPECT_EQ(player.io.free_blocks, nullptr);
}

TEST(MemBlockPool, StrdupAndFillingABlockExactly) {
  Player player;
  MemBlockPool pool(player);
  char* s = pool.strdup("patch name");
  EXPECT_STREQ(s, "patch name");
  // The text takes 10 characters and a zero, 11 bytes rounded up to 16. This request fits the rest
  // exactly and must not open a second block.
  pool.allocate(MIN_MBLOCK_SIZE - 16);  // 16 used by the text: the block is now full
  EXPECT_EQ(pool.allocated(), MIN_MBLOCK_SIZE);
  pool.allocate(1);
  EXPECT_EQ(pool.allocated(), 2 * MIN_MBLOCK_SIZE);
  // The text is still intact: a new block is added beside the old one, which does not move.
  EXPECT_STREQ(s, "patch name");
}

// ---- random numbers and path names ----

TEST(Random, RangeSeedingAndRuntimeSequence) {
  Player player;
  // Seed 1 (the start state) gives the Windows runtime's first values.
  EXPECT_EQ(io_rand(player), 41);
  EXPECT_EQ(io_rand(player), 18467);
  // A negative argument seeds the generator, so giving the same one twice must repeat the same
  // value.
  int_rand(player, -1234);
  int first = int_rand(player, 1000);
  int_rand(player, -1234);
  EXPECT_EQ(int_rand(player, 1000), first);
  std::set<int> seen;
  // The draws follow from the fixed seed above, so the check that all seven values turn up gives
  // the same result on every run.
  for (int i = 0; i < 2000; ++i) {
    int r = int_rand(player, 7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u);
  // An empty range gives 0.
  EXPECT_EQ(int_rand(player, 0), 0);
  // Two players do not share a generator.
  Player a, b;
  // Moves only a's generator on; b must still give the first value of the start state.
  io_rand(a);
  EXPECT_EQ(io_rand(b), 41);
}

TEST(PathCompare, CaseAndSeparators) {
  const std::string s = sep();
  struct Case {
    std::string a, b;
    // The expected sign only, since the size of the result is left open.
    int sign;
  };
  const Case cases[] = {
      {"Music" + s + "A.mid", "music" + s + "a.MID", 0},
      {"dir" + s, "dir", 0},
      {"dir" + s + "x", "dir~", 1},  // a separator before more text sorts above '~'
      {"dir" + s + "x", "dirz", 1},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"B", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    int r = pathcmp(c.a.c_str(), c.b.c_str());
    // Reduces the result to -1, 0 or 1. "B" against "a" must give 1, although 'B' has the lower
    // character code, because case is ignored.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    int back = pathcmp(c.b.c_str(), c.a.c_str());
    // Swapping the names must turn the sign round, which an ordering needs to be usable for
    // sorting.
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

}  // namespace
