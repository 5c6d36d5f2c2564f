// The generic stream operations: limits, lines, seeking, skipping, dumping.
#include "io/url.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io_test_support.h"
#include "platform/platform.h"

namespace {

// A stream with only a read operation (like a pipe or a decoder): no gets,
// getc, seek or tell, so the generic layer does all the work.
class ReadOnlyUrl : public URL {
 public:
  // piece caps what a single read may return, to imitate sources that deliver less than asked; the
  // default is far above the size of any test data here.
  ReadOnlyUrl(Player& p, std::string data, long piece = 1 << 30)
      : URL(p, URL_TYPE_PIPE, 0), data_(std::move(data)), piece_(piece) {}
  // Gives the smallest of the request, the piece size and what is left: asking for 12000 with a
  // piece of 700 yields 700. At the end the remainder is 0, so the result is 0 and not an error.
  long read(void* buffer, long n) override {
    long take = std::min<long>({n, piece_, static_cast<long>(data_.size() - pos_)});
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(take));
    pos_ += static_cast<size_t>(take);
    reads++;
    return take;
  }
  size_t pos_ = 0;
  int reads = 0;

 private:
  std::string data_;
  long piece_;
};

// Copies the bytes into a vector handed to the stream, so the string may be a temporary.
UrlPtr mem(Player& p, const std::string& s) {
  return url_mem_open(p, std::vector<uint8_t>(s.begin(), s.end()));
}

// Both with the kind's own gets (memory) and with the byte loop (read only).
enum class Kind { Memory, ReadOnly };
UrlPtr make(Player& p, Kind kind, const std::string& s) {
  return kind == Kind::Memory ? mem(p, s) : UrlPtr(new ReadOnlyUrl(p, s));
}

// Each TEST_P below runs once per Kind, so both ways of reading are held to identical results.
class UrlBothKinds : public ::testing::TestWithParam<Kind> {
 protected:
  // A fixture member outlives the streams created in a test body, which are built with a reference
  // to this player.
  Player player;
};

TEST_P(UrlBothKinds, ReadLimitStopsReadingAndSetsEof) {
  UrlPtr u = make(player, GetParam(), io_test::sample_text(100));
  url_set_readlimit(u.get(), 10);
  char buf[100];
  EXPECT_EQ(url_read(u.get(), buf, 100), 10);
  // A read shortened by the limit is not yet the end: it gives 10 bytes and leaves at_eof at 0.
  // Only the next read, which gives nothing, sets it.
  EXPECT_EQ(u->at_eof, 0);
  EXPECT_EQ(url_read(u.get(), buf, 100), 0);
  EXPECT_EQ(u->at_eof, 1);
  EXPECT_EQ(url_getc(u.get()), -1);
  EXPECT_EQ(url_gets(u.get(), buf, sizeof buf), nullptr);
  // Lifting the limit goes on where the limit stopped.
  url_set_readlimit(u.get(), -1);
  // Setting a limit also clears at_eof; otherwise the stream would stay at its end although 90
  // bytes remain.
  EXPECT_EQ(u->at_eof, 0);
  EXPECT_EQ(url_read_full(u.get(), buf, 90), 90);
  EXPECT_EQ(std::string(buf, 90), io_test::sample_text(100).substr(10));
}

TEST_P(UrlBothKinds, ReadFullStopsAtLimit) {
  UrlPtr u = make(player, GetParam(), "abcdefghij");
  url_set_readlimit(u.get(), 4);
  char buf[16];
  EXPECT_EQ(url_read_full(u.get(), buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // url_read_full already reports the end in the same call, while a single url_read that reaches
  // the limit does not.
  EXPECT_EQ(u->at_eof, 1);
}

TEST_P(UrlBothKinds, GetsSplitsLongLinesIntoPieces) {
  UrlPtr u = make(player, GetParam(), "abcdefgh\nxy\nlast");
  // Three characters fit beside the terminator, so "abcdefgh\n" takes three calls. A piece without
  // a newline therefore means either a long line or the end of the data, as with "t".
  char buf[4];
  std::vector<std::string> pieces;
  while (char* p = url_gets(u.get(), buf, sizeof buf)) pieces.push_back(p);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "gh\n", "xy\n", "las", "t"}));
}

TEST_P(UrlBothKinds, GetsWithSizeOneGivesEmptyStringAndConsumesNothing) {
  UrlPtr u = make(player, GetParam(), "hello\n");
  // Filled with 'z' so that a missing terminator would show in the comparison with "".
  char buf[8] = "zzzzzzz";
  // The result is non-null although nothing was read, so a loop that runs until null would never
  // finish with a size of one.
  ASSERT_NE(url_gets(u.get(), buf, 1), nullptr);
  EXPECT_STREQ(buf, "");
  ASSERT_NE(url_gets(u.get(), buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "hello\n");
  EXPECT_EQ(url_gets(u.get(), buf, sizeof buf), nullptr);
}

TEST_P(UrlBothKinds, GetsRespectsTheLimitInsideALine) {
  UrlPtr u = make(player, GetParam(), "abcdefgh\n");
  url_set_readlimit(u.get(), 5);
  char buf[32];
  ASSERT_NE(url_gets(u.get(), buf, sizeof buf), nullptr);
  // The limit falls inside the line: the five permitted bytes are returned without a newline, and
  // null follows only on the next call.
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(url_gets(u.get(), buf, sizeof buf), nullptr);
}

TEST_P(UrlBothKinds, SkipStopsAtLimit) {
  UrlPtr u = make(player, GetParam(), "0123456789");
  url_set_readlimit(u.get(), 6);
  url_skip(u.get(), 4);
  EXPECT_EQ(url_getc(u.get()), '4');
  // Four skipped and one read make five of the six permitted bytes. This skip can take only '5',
  // so '6' comes next once the limit is lifted.
  url_skip(u.get(), 100);
  EXPECT_EQ(url_getc(u.get()), -1);
  url_set_readlimit(u.get(), -1);
  EXPECT_EQ(url_getc(u.get()), '6');
}

// A dump uses up its stream, so each case opens a new one.
TEST_P(UrlBothKinds, DumpReadsEverythingOrAtMostN) {
  std::string data = io_test::sample_text(5000);
  {
    UrlPtr u = make(player, GetParam(), data);
    EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), -1)), data);
  }
  {
    UrlPtr u = make(player, GetParam(), data);
    EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), 1500)), data.substr(0, 1500));
  }
  {
    // A huge n from a damaged header costs only what is there.
    UrlPtr u = make(player, GetParam(), data);
    EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), 0x7fffffff)), data);
  }
  {
    UrlPtr u = make(player, GetParam(), "");
    EXPECT_TRUE(url_dump(u.get(), -1).empty());
  }
}

// Supplies the parameter values; the TEST_P bodies above are not run without it.
INSTANTIATE_TEST_SUITE_P(Kinds, UrlBothKinds, ::testing::Values(Kind::Memory, Kind::ReadOnly));

TEST(UrlSeek, WithoutSeekOperationSkipsForwardAndRefusesBackwards) {
  Player player;
  UrlPtr u(new ReadOnlyUrl(player, io_test::sample_text(3000)));
  url_set_readlimit(u.get(), 10);
  // Forward by 2000 (the limit is lifted while skipping).
  EXPECT_EQ(url_seek(u.get(), 2000, SEEK_CUR), 0);
  // The count towards the limit starts again at 0, so the 2000 skipped bytes are not held against
  // the limit of 10 and the next getc can still read.
  EXPECT_EQ(u->read_count, 0u);
  EXPECT_EQ(url_getc(u.get()), static_cast<unsigned char>(io_test::sample_text(3000)[2000]));
  // Backwards, and relative to the end: not permitted.
  EXPECT_EQ(url_seek(u.get(), 0, SEEK_SET), -1);
  EXPECT_EQ(platform::last_error(), EPERM);
  // The refusal is stored in the player as well as in the system error, so either one can be
  // asked.
  EXPECT_EQ(player.io.url_errno, EPERM);
  EXPECT_EQ(url_seek(u.get(), -1, SEEK_CUR), -1);
  EXPECT_EQ(url_seek(u.get(), 0, SEEK_END), -1);
}

TEST(UrlSeek, CacheMakesBackwardSeeksWork) {
  Player player;
  std::string data = io_test::sample_text(20000);
  // With at most 700 bytes per read, the 12000 bytes below need at least 18 reads of the source,
  // so the cache has to join many short pieces.
  UrlPtr u = url_cache_open(UrlPtr(new ReadOnlyUrl(player, data, 700)));
  std::vector<char> buf(12000);
  ASSERT_EQ(url_read_full(u.get(), buf.data(), 12000), 12000);
  EXPECT_EQ(url_seek(u.get(), 5, SEEK_SET), 12000);
  EXPECT_EQ(url_tell(u.get()), 5);
  ASSERT_EQ(url_read_full(u.get(), buf.data(), 12000), 12000);
  EXPECT_EQ(std::string(buf.data(), 12000), data.substr(5, 12000));
  // Forward beyond the cached part reads on; the end is found by reading.
  EXPECT_EQ(url_seek(u.get(), 15000, SEEK_SET), 12005);
  EXPECT_EQ(url_getc(u.get()), static_cast<unsigned char>(data[15000]));
  // The getc moved the stream from 15000 to 15001, which is the answer here; the target is 20000 -
  // 3 = 19997.
  EXPECT_EQ(url_seek(u.get(), -3, SEEK_END), 15001);
  EXPECT_EQ(url_tell(u.get()), 19997);
  EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), -1)), data.substr(19997));
  url_rewind(u.get());
  EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), -1)), data);
}

TEST(UrlSeek, DisabledCacheReplaysThenReadsDirectly) {
  Player player;
  std::string data = io_test::sample_text(30000);
  UrlPtr u = url_cache_open(UrlPtr(new ReadOnlyUrl(player, data)));
  char head[100];
  ASSERT_EQ(url_read_full(u.get(), head, 100), 100);
  // Stops further caching but keeps what is already held, so one rewind is still possible. The
  // dump then joins the replayed bytes with the rest read straight from the source.
  url_cache_disable(u.get());
  url_rewind(u.get());
  EXPECT_EQ(io_test::bytes_of(url_dump(u.get(), -1)), data);
  // The buffer is gone: going back is refused now.
  EXPECT_EQ(url_seek(u.get(), 0, SEEK_SET), -1);
  // Its pool blocks went back to the free list.
  EXPECT_GT(player.io.free_block_count, 0);
}

TEST(UrlSeek, CacheOverCacheRestartsAndKeepsUnreadBytes) {
  Player player;
  std::string data = "0123456789abcdef";
  UrlPtr c = url_cache_open(UrlPtr(new ReadOnlyUrl(player, data)));
  // The address is noted now because c is moved from below.
  URL* const first = c.get();
  char buf[8];
  ASSERT_EQ(url_read_full(c.get(), buf, 8), 8);
  // Bytes 4 to 7 are now cached but unread. The source is already past them and cannot go back, so
  // the restarted cache has to carry them over.
  url_seek(c.get(), 4, SEEK_SET);
  c = url_cache_open(std::move(c));
  EXPECT_EQ(c.get(), first);  // the same stream, caching anew
  // Positions count from the new start: 0 now stands for byte 4 of the original data, and a later
  // rewind returns there and not to the first byte.
  EXPECT_EQ(url_tell(c.get()), 0);
  EXPECT_EQ(io_test::bytes_of(url_dump(c.get(), -1)), data.substr(4));
  url_rewind(c.get());
  EXPECT_EQ(io_test::bytes_of(url_dump(c.get(), -1)), data.substr(4));
}

TEST(UrlSeek, MemorySeekClampsAndAnswersPreviousPosition) {
  Player player;
  UrlPtr u = mem(player, "0123456789");
  EXPECT_EQ(url_seek(u.get(), 4, SEEK_SET), 0);
  // The target 4 + 100 is pulled back to the size, 10; in the same way 10 - 100 below becomes 0.
  // Neither counts as an error.
  EXPECT_EQ(url_seek(u.get(), 100, SEEK_CUR), 4);
  EXPECT_EQ(url_tell(u.get()), 10);
  EXPECT_EQ(url_seek(u.get(), -100, SEEK_END), 10);
  EXPECT_EQ(url_tell(u.get()), 0);
  EXPECT_EQ(url_seek(u.get(), -2, SEEK_END), 0);
  EXPECT_EQ(url_getc(u.get()), '8');
}

TEST(UrlErrors, Texts) {
  EXPECT_EQ(url_strerror(URLERR_NONE), "");
  EXPECT_EQ(url_strerror(URLERR_NOURL), "Unknown URL");
  EXPECT_EQ(url_strerror(URLERR_IURLF), "Invalid URL form");
  EXPECT_EQ(url_strerror(URLERR_NOMAILADDR), "No mail address");
  // Codes that are not the stream layer's own are passed on to the platform's text, so one
  // function serves both kinds of number.
  EXPECT_EQ(url_strerror(ENOENT), platform::error_text(ENOENT));
}

TEST(UrlErrors, CloseKeepsSystemError) {
  Player player;
  UrlPtr u = mem(player, "x");
  // Set before the stream is closed: code that closes a stream while handling a failure must still
  // be able to report the error that caused it.
  platform::set_last_error(ENOENT);
  u.reset();
  EXPECT_EQ(platform::last_error(), ENOENT);
}

TEST(UrlOpen, UnknownSchemeIsRefused) {
  Player player;
  EXPECT_EQ(url_open(player, "http://example.org/a.mid"), nullptr);
  // No module claims the scheme, which is kept apart from a missing file by this code, although
  // the system error is ENOENT in both cases.
  EXPECT_EQ(player.io.url_errno, URLERR_NOURL);
  EXPECT_EQ(platform::last_error(), ENOENT);
}

TEST(UrlOpen, NameTests) {
  struct Case {
    const char* name;
    bool file, dir, pipe;
  };
  // The tests are not exclusive: directory and pipe names pass the file test too, so a true result
  // there does not settle the kind. For a pipe the '|' must be the last character apart from
  // blanks, which "a|b" fails.
  const Case cases[] = {
      {"song.mid", true, false, false},
      {"file:song.mid", true, false, false},
      {"FILE:/x/y", true, false, false},
      {"http://host/x", false, false, false},
      {"a/b:/c", true, false, false},  // a '/' before the ':' is no scheme
      {"dir:", true, true, false},
      {"DIR:music", true, true, false},
      {"music/", true, true, false},
      {"ls -l |", true, false, true},
      {"ls | sort |  \t", true, false, true},
      {"a|b", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(url_file_name_test(c.name), c.file);
    EXPECT_EQ(url_dir_name_test(c.name), c.dir);
    EXPECT_EQ(url_pipe_name_test(c.name), c.pipe);
  }
}

// A module that counts its init calls and refuses every open.
class CountingModule : public UrlModule {
 public:
  CountingModule() : UrlModule(50) {}
  // Mutable because init is a const method and still has to count.
  mutable int inits = 0;
  bool name_test(const char* name) const override { return std::strncmp(name, "count:", 6) == 0; }
  // The comma expression counts the call and then returns 0, whatever the count.
  int init(Player&) const override { return ++inits, 0; }
  // Skips the six characters of "count:" and serves the rest of the name as the content, so
  // "count:abc" reads as "abc".
  UrlPtr open(Player& p, const char* name) const override { return mem(p, name + 6); }
};

TEST(UrlOpen, RegisteredModuleGoesFirstAndInitsOnce) {
  Player player;
  // Registered by address, so it has to stay alive while names are being opened.
  CountingModule module;
  url_add_default_modules(player);
  // Added after the default modules but still asked before them; otherwise the name could be taken
  // or refused elsewhere.
  url_add_module(player, &module);
  UrlPtr a(url_open(player, "count:abc"));
  UrlPtr b(url_open(player, "count:de"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(io_test::bytes_of(url_dump(a.get(), -1)), "abc");
  // Both opens succeeded, yet init ran for the first one only.
  EXPECT_EQ(module.inits, 1);
}

}  // namespace
