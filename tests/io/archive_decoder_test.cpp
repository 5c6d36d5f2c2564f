// The LHA -lh1-/-lh2-/-lh3- decoders and the PKZIP implode decoder, over
// archives made by other programs (tests/io/archive_decoder_fixtures.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/url.h"
#include "tests/io/archive_decoder_fixtures.h"
#include "tests/io/archive_test_support.h"

using namespace io_test;

namespace {

const std::string SONG = sample_text(3000);
const std::string HELLO = "hello lha\nhello lha\nhello lha\n";
std::string zeros_bin() {
  std::string s(400, '\0');
  for (int i = 0; i < 4; ++i) s += "after the zeros ";
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}
const std::string ZEROS = zeros_bin();

std::string read_all(URL* url) {
  std::string out;
  char buffer[333];  // an odd size: reads stop inside codes and matches
  for (;;) {
    long r = url_read(url, buffer, sizeof buffer);
    if (r <= 0) break;
    out.append(buffer, static_cast<size_t>(r));
  }
  return out;
}

struct Fixture {
  const char* file;
  const std::string* bytes;
  std::vector<int> methods;
  std::vector<std::pair<std::string, std::string>> members;
};

std::vector<Fixture> fixtures() {
  const int lh0 = ARCHIVEC_LZHED_LH0;
  std::vector<Fixture> out = {
      {"a.lzh", &LHA_LH1, {lh0 + 1, lh0 + 1, lh0 + 1}, {}},
      {"b.lzh", &LHA_LH2, {lh0 + 2, lh0 + 2, lh0 + 2}, {}},
      {"c.lzh", &LHA_LH3, {lh0 + 3, lh0, lh0 + 3}, {}},
  };
  for (Fixture& f : out) f.members = {{"Song.MID", SONG}, {"b.txt", HELLO}, {"zeros.bin", ZEROS}};
  for (int v = 0; v < 4; ++v)
    out.push_back({"i.zip",
                   ZIP_IMPLODED[v],
                   {ARCHIVEC_IMPLODED + v, ARCHIVEC_IMPLODED + v},
                   {{"Song.MID", SONG}, {"zeros.bin", ZEROS}}});
  return out;
}

std::string where(const Fixture& f, size_t i) {
  return std::string(f.file) + " " + std::to_string(f.methods[i]) + " " + f.members[i].first;
}

// The only entry of a one-member archive made from `bytes`.
std::vector<ArchiveEntry> entries_of(Player& player, const std::string& bytes, int kind) {
  UrlPtr in = url_mem_open(player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  std::vector<ArchiveEntry> entries = archive_read_entries(player, in.get(), kind);
  in.reset();
  return entries;
}

}  // namespace

// Every member reads back exactly, from memory and from the archive file.
TEST(ArchiveDecoders, ToolMadeArchivesReadBackExactly) {
  for (const Fixture& f : fixtures()) {
    Player player;
    std::vector<ArchiveEntry> entries = entries_of(player, *f.bytes, archive_kind(f.file));
    ASSERT_EQ(entries.size(), f.members.size()) << f.file;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].name, f.members[i].first) << where(f, i);
      EXPECT_EQ(entries[i].method, f.methods[i]) << where(f, i);
      UrlPtr url = archive_member_open(player, "unused", entries[i]);
      ASSERT_NE(url.get(), nullptr) << where(f, i);
      EXPECT_EQ(read_all(url.get()), f.members[i].second) << where(f, i);
    }
    TempDir dir;
    const std::string path = dir.file(f.file);
    write_file(path, *f.bytes);
    for (size_t i = 0; i < f.members.size(); ++i) {
      UrlPtr url = url_arc_open(player, (path + "#" + f.members[i].first).c_str());
      ASSERT_NE(url.get(), nullptr) << where(f, i);
      EXPECT_EQ(read_all(url.get()), f.members[i].second) << where(f, i) << " (file)";
    }
  }
}

// Cut or spoiled data ends the member early: what comes before the cut is
// right, nothing runs past the original size, and nothing hangs.
TEST(ArchiveDecoders, DamagedMembersEndWithAShortRead) {
  for (const Fixture& f : fixtures()) {
    Player player;
    const std::vector<ArchiveEntry> entries = entries_of(player, *f.bytes, archive_kind(f.file));
    ASSERT_FALSE(entries.empty()) << f.file;
    const ArchiveEntry& song = entries[0];
    ASSERT_EQ(song.origsize, static_cast<long>(SONG.size())) << f.file;
    for (int damage = 0; damage < 3; ++damage) {
      ArchiveEntry e;
      e.name = song.name;
      e.method = song.method;
      e.origsize = song.origsize;
      e.data = song.data;
      if (damage == 0) {
        e.data.resize(e.data.size() / 2);  // cut in the middle
      } else {
        // Every byte of the second half (1) or of a stretch near the start,
        // where the tables are (2), spoiled.
        size_t from = damage == 1 ? e.data.size() / 2 : 4;
        size_t to = damage == 1 ? e.data.size() : 40;
        for (size_t i = from; i < to; ++i) e.data[i] = static_cast<uint8_t>(e.data[i] ^ 0xa5);
      }
      e.compsize = static_cast<long>(e.data.size());
      UrlPtr url = archive_member_open(player, "unused", e);
      ASSERT_NE(url.get(), nullptr) << f.file << " " << damage;
      std::string got = read_all(url.get());
      url.reset();
      EXPECT_NE(got, SONG) << f.file << " " << damage;
      EXPECT_LE(got.size(), SONG.size()) << f.file << " " << damage;
      if (damage == 0) {
        EXPECT_LT(got.size(), SONG.size()) << f.file;
        EXPECT_EQ(got, SONG.substr(0, got.size())) << f.file;
      }
    }
  }
}

// The stored implode trees must give exactly 256 or 64 lengths that fit a
// code: anything else is reported and the member gives nothing.
TEST(ArchiveDecoders, ImplodeTableErrors) {
  const struct {
    const char* what;
    std::string tree;  // the first tree (lengths of a two-tree variant)
  } cases[] = {
      {"too few lengths", std::string("\x00\x05", 2)},                   // 1 value of 6 bits
      {"too many lengths", std::string("\x04\xf5\xf5\xf5\xf5\xf5", 6)},  // 80 values
      {"over-subscribed", std::string("\x03\xf0\xf5\xf5\xf5", 5)},       // 16 of 1 bit
      {"cut short", std::string("\x03\xf5", 2)},
  };
  // Variant 3 (4K, two trees): lengths then distances, each 64 values of
  // 6 bits written as four runs of 16; the bit stream follows.
  const std::string good_tree("\x03\xf5\xf5\xf5\xf5", 5);
  for (const auto& c : cases) {
    RecordingInterface ui;
    Player player;
    player.ctl = &ui;
    std::string body = c.tree + good_tree + std::string(16, '\x55');
    if (std::string(c.what) == "cut short") body = c.tree;
    ArchiveEntry e;
    e.name = "m";
    e.method = ARCHIVEC_IMPLODED + 3;
    e.data.assign(body.begin(), body.end());
    e.compsize = static_cast<long>(body.size());
    e.origsize = 100;
    UrlPtr url = archive_member_open(player, "unused", e);
    ASSERT_NE(url.get(), nullptr) << c.what;
    EXPECT_EQ(read_all(url.get()), "") << c.what;
    url.reset();
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].kind, MSG_ERROR) << c.what;
    EXPECT_EQ(ui.messages[0].text, "Decode: Bad table (5)\n") << c.what;
  }
  // The same trees made whole decode: literal bit 1 then 8 raw bits.
  RecordingInterface ui;
  Player player;
  player.ctl = &ui;
  std::string body = good_tree + good_tree + std::string("\x83\x00", 2);  // flag 1, then 0x41 (A)
  ArchiveEntry e;
  e.name = "m";
  e.method = ARCHIVEC_IMPLODED + 3;
  e.data.assign(body.begin(), body.end());
  e.compsize = static_cast<long>(body.size());
  e.origsize = 1;
  UrlPtr url = archive_member_open(player, "unused", e);
  ASSERT_NE(url.get(), nullptr);
  EXPECT_EQ(read_all(url.get()), "A");
  url.reset();
  EXPECT_TRUE(ui.messages.empty());
}
