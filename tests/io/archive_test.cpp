// Archive access: kinds, the directory readers of every archive kind, member
// streams and their decoders, the directory cache and the error hook.
#include "io/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/url.h"
#include "tests/io/archive_lha_fixtures.h"
#include "tests/io/archive_test_support.h"
#include "tests/io/io_test_support.h"
#include "tests/io/zip_legacy_encoders.h"

using namespace io_test;

namespace {

// A player whose messages land in a recorder. The constructor stores the address of this object's
// own ui, so a copy would still report to the original. Since ui is declared before player it is
// destroyed after it, and messages sent while the player is torn down still have a live receiver.
struct ArchivePlayer {
  ArchivePlayer() { player.ctl = &ui; }
  RecordingInterface ui;
  Player player;
  // Texts in the order they were sent, filtered by kind: errors and plain notices are left out, so
  // an empty result does not mean that nothing was reported.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& m : ui.messages)
      if (m.kind == MSG_WARNING) out.push_back(m.text);
    return out;
  }
};

// Everything a stream gives, and whether it ended short of `expected`.
std::string read_all(URL* url) {
  std::string out;
  char buffer[777];  // an odd size: reads end in the middle of codes
  for (;;) {
    long r = url_read(url, buffer, sizeof buffer);
    // End of data and a read error both stop the loop, so damage shows up to the callers as a
    // string that is too short, not as a separate result.
    if (r <= 0) break;
    out.append(buffer, static_cast<size_t>(r));
  }
  return out;
}

// Opens by "archive#member" through the directory cache. A failed open gives a marker text instead
// of an empty string, so that an empty member and a missing one stay different in a comparison.
std::string read_member(Player& player, const std::string& name) {
  UrlPtr url = url_arc_open(player, name.c_str());
  if (!url) return "<no member>";
  EXPECT_EQ(url->type, URL_TYPE_ARCHIVE);
  std::string data = read_all(url.get());
  url.reset();
  return data;
}

// The headers passed in must bring their own line ends; the "\r\n" added after them is the blank
// line that separates headers from body. With empty headers the result is a plain mail without any
// MIME header.
std::string mail(const std::string& headers, const std::string& body) {
  return "From: someone@example.org\r\nSubject: songs\r\n" + headers + "\r\n" + body;
}

// Builds a multipart mail whose parts carry their own headers, blank line and body. A part has to
// end with a line break, because the next delimiter counts only at the start of a line. The text
// before the first delimiter and the epilogue after the closing one must not turn into members.
// The default boundary contains '=', which is why the header puts it in quotes.
std::string multipart(const std::vector<std::string>& parts,
                      const std::string& boundary = "=-=sep") {
  std::string body = "This is a multi-part message.\r\n";
  for (const auto& p : parts) body += "--" + boundary + "\r\n" + p;
  body += "--" + boundary + "--\r\nepilogue\r\n";
  return mail(
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n",
      body);
}

// The LHA fixtures hold this same text as Song.MID, so a change to the argument makes the
// comparisons with them fail. The text also has to be compressible: the compression test expects a
// smaller result at the levels 1 to 9.
const std::string SONG = sample_text(3000);
const std::string BIN = binary_bytes(5000);

}  // namespace

TEST(ArchiveKind, ByPrefixEndingAndDirectory) {
  // What decides is a prefix, or the ending of the part before '#': "a.mid#x.zip" is no archive
  // although the member name ends in .zip, and "MIME:inbox.txt#a" is a mail in spite of .txt.
  // Letter case does not matter. A lone .gz is not an archive, while .tar.gz is.
  const struct {
    const char* name;
    int kind;
  } cases[] = {
      {"a.tar", ARCHIVE_TAR},       {"A.TAR#x.mid", ARCHIVE_TAR},
      {"a.tar.gz", ARCHIVE_TGZ},    {"a.TGZ#m", ARCHIVE_TGZ},
      {"a.zip", ARCHIVE_ZIP},       {"a.lzh", ARCHIVE_LZH},
      {"a.LHA#b", ARCHIVE_LZH},     {"x.mime", ARCHIVE_MIME},
      {"mail:inbox", ARCHIVE_MIME}, {"MIME:inbox.txt#a", ARCHIVE_MIME},
      {"dir:songs", ARCHIVE_DIR},   {"songs/", ARCHIVE_DIR},
      {"a.mid", ARCHIVE_NONE},      {"a.zip.mid", ARCHIVE_NONE},
      {"a.gz", ARCHIVE_NONE},       {"a.mid#x.zip", ARCHIVE_NONE},
      {"", ARCHIVE_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_kind(c.name), c.kind) << c.name;
}

TEST(ArchiveWildcard, Patterns) {
  // Result 1 is a match, 0 none, and -1 a malformed pattern, here a \x without two hex digits. The
  // \x escape takes exactly two digits: in "a\x20b" the 'b' is a hex digit too, yet stands for
  // itself. '*' also crosses '/', a ']' or '-' right at the start of a set is an ordinary
  // character, and an unclosed '[' matches itself. The long row of 'a' has no final 'c', so a
  // matcher that retries every '*' in all combinations would take practically forever there.
  const struct {
    const char* name;
    const char* pattern;
    int result;
  } cases[] = {
      {"song.mid", "*.mid", 1},
      {"SONG.MID", "*.mid", 1},
      {"song.midi", "*.mid", 0},
      {"a/b/c.mid", "*", 1},
      {"abc", "a?c", 1},
      {"ac", "a?c", 0},
      {"abc", "a**c", 1},
      {"abc", "*b", 0},
      {"x1.mid", "x[0-9].mid", 1},
      {"xa.mid", "x[!0-9].mid", 1},
      {"x5.mid", "x[!0-9].mid", 0},
      {"X.mid", "[x].MID", 1},
      {"]", "[]]", 1},
      {"-", "[-a]", 1},
      {"a*b", "a\\*b", 1},
      {"axb", "a\\*b", 0},
      {"a b", "a\\x20b", 1},
      {"a b", "a\\xg0b", -1},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", 0},
      {"[x", "[x", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(arc_wildcard_match(c.name, c.pattern), c.result) << c.name << " ~ " << c.pattern;
}

// Packs with the library under test and unpacks with plain zlib, so that an error shared by the
// program's own packer and unpacker cannot cancel itself out.
TEST(ArchiveCompress, RawDeflateAtEveryLevel) {
  for (int level = 1; level <= 9; ++level) {
    std::vector<uint8_t> packed = arc_compress(SONG.data(), SONG.size(), level);
    ASSERT_FALSE(packed.empty()) << level;
    EXPECT_LT(packed.size(), SONG.size()) << level;
    // zlib inflates it as a raw stream: no zlib or gzip wrapper.
    z_stream z{};
    // Negative window bits tell zlib to expect a raw deflate stream with a window of 2^15 bytes.
    // With a positive value it would look for a zlib header and fail on correct data.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The 16 spare bytes let a result that is too long show up as a different string; with an
    // exact buffer inflate would merely run out of room.
    std::string out(SONG.size() + 16, '\0');
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << level;
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(out, SONG) << level;
  }
  // Levels outside 1 to 9 are refused with an empty result. Level 0, which zlib itself takes as
  // "store", is refused too.
  EXPECT_TRUE(arc_compress(SONG.data(), SONG.size(), 0).empty());
  EXPECT_TRUE(arc_compress(SONG.data(), SONG.size(), 10).empty());
}

// Every kind, read from a file (members kept as offsets) and from memory
// (members kept in memory): each member comes back byte-exact.
TEST(ArchiveMembers, EveryKindReadsBackExactly) {
  // One tar body serves two gzip wrappings: one with a stored file name (header flag 0x08) and one
  // without, placed behind 128 zero bytes that the reader has to pass over.
  const std::string tgz_body =
      tar_member("songs/a.mid", SONG) + tar_member("b.bin", BIN) + tar_end();
  // Members are listed in archive order, because the memory pass compares them by index.
  // Directories ("songs/", "dir/") and the plain text part of the mail are left out, since they
  // must not become entries; the text part still counts in the numbering, so the unnamed
  // quoted-printable part is "part3". In s.lzh the reader has to search past 300 filler bytes for
  // the first header. "Tune.MID" is opened as "tune.mid" to show that member names match without
  // regard to case.
  const struct {
    const char* file;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> members;  // name as opened, content
  } cases[] = {
      {"t.tar",
       tar_member("songs/", "") + tar_member("songs/a.mid", SONG) + tar_member("b.bin", BIN) +
           tar_end(),
       {{"songs/a.mid", SONG}, {"b.bin", BIN}}},
      {"t.tgz", gzip_member(tgz_body, 0x08, "t.tar"), {{"songs/a.mid", SONG}, {"b.bin", BIN}}},
      {"t.tar.gz",
       std::string(128, '\0') + gzip_member(tgz_body, 0),
       {{"songs/a.mid", SONG}, {"b.bin", BIN}}},
      {"z.zip",
       zip_member("dir/", "", 0) + zip_member("dir/a.mid", SONG, 8) + zip_member("b.bin", BIN, 0),
       {{"dir/a.mid", SONG}, {"b.bin", BIN}}},
      {"l0.lzh", LHA_L0, {{"Song.MID", SONG}, {"b.txt", "hello lha\nhello lha\nhello lha\n"}}},
      {"l1.lzh", LHA_L1, {{"Song.MID", SONG}}},
      {"l2.lzh", LHA_L2, {{"Song.MID", SONG}}},
      {"s.lzh",
       std::string(300, 'M') + lha_level0("x.bin", BIN, BIN.size()) + std::string(1, '\0'),
       {{"x.bin", BIN}}},
      {"m.mime",
       multipart(
           {"Content-Type: text/plain\r\n\r\nHello, here are two songs.\r\n\r\n",
            "Content-Type: audio/midi; name=\"a.mid\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n filename=\"first.mid\"\r\n\r\n" +
                base64(BIN),
            "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                quoted_printable(BIN.substr(0, 700)) + "\r\n",
            "Content-Type: application/octet-stream\r\n\r\n" + binhex("Hq.bin", BIN),
            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
            "x-uuencode\r\n\r\n" +
                uuencode("uu.bin", BIN)}),
       {{"first.mid", BIN}, {"part3", BIN.substr(0, 700)}, {"Hq.bin", BIN}, {"uu.bin", BIN}}},
      {"plain.mime",
       mail("", "Here it is:\n\n" + uuencode("Tune.MID", SONG) + "\nbye\n"),
       {{"tune.mid", SONG}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file(c.file);
    write_file(path, c.bytes);
    {
      ArchivePlayer ap;
      for (const auto& [member, content] : c.members)
        EXPECT_EQ(read_member(ap.player, path + "#" + member), content) << c.file << " " << member;
      // The opens above have left the directory in the cache. Its size shows that nothing beyond
      // the expected members was listed, which opening them by name cannot tell.
      const ArchiveDirectory* d = archive_cached(ap.player, path.c_str());
      ASSERT_NE(d, nullptr) << c.file;
      EXPECT_EQ(d->entries.size(), c.members.size()) << c.file;
    }
    {
      ArchivePlayer ap;
      UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
      std::vector<ArchiveEntry> entries =
          archive_read_entries(ap.player, in.get(), archive_kind(c.file));
      // Closed before a member is opened: the entries must own their data and not lean on the
      // stream they were read from.
      in.reset();
      ASSERT_EQ(entries.size(), c.members.size()) << c.file;
      for (size_t i = 0; i < entries.size(); ++i) {
        // A negative start marks an entry whose bytes lie in the entry itself and not at an offset
        // in a file. That is why the archive name given to archive_member_open below can be a name
        // that belongs to no file.
        EXPECT_LT(entries[i].start, 0) << c.file;
        UrlPtr url = archive_member_open(ap.player, "unused", entries[i]);
        ASSERT_NE(url.get(), nullptr) << c.file << " " << entries[i].name;
        EXPECT_EQ(read_all(url.get()), c.members[i].second) << c.file << " " << entries[i].name;
      }
    }
  }
}

TEST(ArchiveMembers, OpenFileReachesMembersThroughTheSearchPath) {
  TempDir dir;
  write_file(dir.file("set.zip"),
             zip_member("Song.mid", SONG, 8) + zip_member("packed.mid.gz", gzip_member(BIN, 0), 0));
  ArchivePlayer ap;
  // The archive is named without a folder further down, so it can be found only through this list.
  add_to_pathlist(ap.player, dir.str().c_str());
  InputFilePtr f = open_file(ap.player, "set.zip#song.mid", 1, OF_NORMAL);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f->url.get()), SONG);
  // A gzip file inside the archive is decompressed like one outside.
  InputFilePtr packed = open_file(ap.player, "set.zip#packed.mid.gz", 1, OF_NORMAL);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(read_all(packed->url.get()), BIN);
  // A '#' that names no member still opens a file of that very name.
  write_file(dir.file("odd#name.mid"), "plain");
  // The part before '#' has no archive ending here, so the name has to be taken whole as a file
  // name.
  InputFilePtr g = open_file(ap.player, dir.file("odd#name.mid").c_str(), 0, OF_SILENT);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(read_all(g->url.get()), "plain");
}

TEST(ArchiveCache, SecondOpenDoesNotReadTheDirectoryAgain) {
  TempDir dir;
  const std::string path = dir.file("a.zip");
  // Stored, not deflated, so that the member's bytes lie in the file as they are. The rewrite
  // below keeps the name and the length of five bytes, which puts "FIRST" at the very offset and
  // size the kept directory holds for "first".
  write_file(path, zip_member("one.mid", "first", 0));
  ArchivePlayer ap;
  EXPECT_EQ(read_member(ap.player, path + "#one.mid"), "first");
  // The archive changes on disk: the kept directory still answers, so a
  // member added since is not seen and the old one is read at its offset.
  write_file(path, zip_member("one.mid", "FIRST", 0) + zip_member("two.mid", "second", 0));
  EXPECT_EQ(read_member(ap.player, path + "#one.mid"), "FIRST");
  EXPECT_EQ(read_member(ap.player, path + "#two.mid"), "<no member>");
  // Three lookups in one archive, the failed one included, share a single cache entry.
  EXPECT_EQ(ap.player.io.archive_cache.size(), 1u);
  // A gzip tar keeps its members in memory: they outlive the file.
  const std::string tgz = dir.file("b.tgz");
  write_file(tgz, gzip_member(tar_member("x.mid", SONG) + tar_end(), 0));
  EXPECT_EQ(read_member(ap.player, tgz + "#x.mid"), SONG);
  std::filesystem::remove(tgz);
  // The file is gone, so this can only come from memory. The other letter case also shows that the
  // lookup in a kept directory ignores case.
  EXPECT_EQ(read_member(ap.player, tgz + "#X.MID"), SONG);
  EXPECT_EQ(ap.player.io.archive_cache.size(), 2u);
  // With the cache emptied, the next open has to go back to the file, which no longer exists.
  free_archive_files(ap.player);
  EXPECT_TRUE(ap.player.io.archive_cache.empty());
  EXPECT_EQ(read_member(ap.player, tgz + "#x.mid"), "<no member>");
}

TEST(ArchiveErrors, UnreadableArchivesGiveNoMembersAndMissingOnesAWarning) {
  TempDir dir;
  write_file(dir.file("junk.zip"), "this is not a zip file at all");
  // Long enough that the search for an LHA header has real data to run through before it gives up.
  write_file(dir.file("junk.lzh"), std::string(2000, 'x'));
  write_file(dir.file("junk.tgz"), "not gzip");
  ArchivePlayer ap;
  ap.player.io.archive_error_reporting = 1;
  // An archive that can be opened but not understood gets an empty directory, and that is kept in
  // the cache as well. It causes no warning even though reporting is on; the warning belongs to a
  // file that cannot be opened.
  for (const char* name : {"junk.zip", "junk.lzh", "junk.tgz"}) {
    std::string path = dir.file(name);
    EXPECT_EQ(url_arc_open(ap.player, (path + "#a").c_str()), nullptr) << name;
    const ArchiveDirectory* d = archive_cached(ap.player, path.c_str());
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->entries.empty()) << name;
  }
  EXPECT_TRUE(ap.warnings().empty());
  const std::string missing = dir.file("missing.zip");
  EXPECT_EQ(url_arc_open(ap.player, (missing + "#a.mid").c_str()), nullptr);
  EXPECT_EQ(ap.warnings(), std::vector<std::string>{missing + ": Can't open"});
  // Shown only while errors are reported: open_file turns reporting on for
  // the noise levels above silent and restores it after.
  ap.player.io.archive_error_reporting = 0;
  EXPECT_EQ(url_arc_open(ap.player, (missing + "#a.mid").c_str()), nullptr);
  // Still the one warning from the open before: with reporting off, the same failure adds none.
  EXPECT_EQ(ap.warnings().size(), 1u);
  ap.ui.messages.clear();
  EXPECT_EQ(open_file(ap.player, (missing + "#a.mid").c_str(), 0, OF_SILENT), nullptr);
  EXPECT_TRUE(ap.ui.texts_starting(missing + ": Can't open").empty());
  EXPECT_EQ(open_file(ap.player, (missing + "#a.mid").c_str(), 0, OF_NORMAL), nullptr);
  // Searched by its beginning, as open_file may send messages of its own besides this one. The
  // loop below then looks the text up again, because the search gives back texts without their
  // kinds.
  auto shown = ap.ui.texts_starting(missing + ": Can't open");
  ASSERT_EQ(shown.size(), 1u);
  for (const auto& m : ap.ui.messages) {
    if (m.text == shown[0]) {
      EXPECT_EQ(m.kind, MSG_WARNING);
    }
  }
  EXPECT_FALSE(ap.player.io.archive_error_reporting);
}

// Two sorts of damage. Spoiled bytes may decode to something wrong anywhere, so there the result
// must merely differ from the song and not exceed its size. Data that are cut off must also give a
// true beginning of the song, and less than all of it.
TEST(ArchiveErrors, DamagedMembersEndWithAShortRead) {
  std::string deflated = zip_member("a.mid", SONG, 8);
  std::string broken_zip = deflated;
  // A zip local header takes 30 bytes and the name 5 more, so the damage from byte 60 on leaves
  // both whole: the member is still listed and its data alone are wrong.
  for (size_t i = 60; i < 90; ++i) broken_zip[i] = static_cast<char>(0xff);
  std::string broken_lha = LHA_L2;
  // XOR with a nonzero value changes each byte for certain, while writing a fixed value could hit
  // a byte that already has it.
  for (size_t i = 120; i < 140; ++i) broken_lha[i] = static_cast<char>(broken_lha[i] ^ 0x5a);
  // The tar case keeps the header block of 512 bytes and the first 1000 bytes of data, while the
  // header still declares the full size.
  const struct {
    const char* file;
    const char* member;
    std::string bytes;
    bool truncated;  // true: what comes is the start of the member
  } cases[] = {
      {"b.zip", "a.mid", broken_zip, false},
      {"c.zip", "a.mid", deflated.substr(0, deflated.size() / 2), true},
      {"b.lzh", "Song.MID", broken_lha, false},
      {"c.lzh", "Song.MID", LHA_L1.substr(0, 200), true},
      {"c.tar", "a.mid", tar_member("a.mid", SONG).substr(0, 512 + 1000), true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file(c.file);
    write_file(path, c.bytes);
    for (bool in_memory : {false, true}) {
      ArchivePlayer ap;
      std::string got;
      if (in_memory) {
        UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        auto entries = archive_read_entries(ap.player, in.get(), archive_kind(c.file));
        in.reset();
        // A member whose data are cut short is still listed; the loss shows when it is read.
        ASSERT_EQ(entries.size(), 1u) << c.file;
        UrlPtr url = archive_member_open(ap.player, "unused", entries[0]);
        ASSERT_NE(url.get(), nullptr);
        got = read_all(url.get());
        url.reset();
      } else {
        got = read_member(ap.player, path + "#" + c.member);
      }
      const char* where = in_memory ? " (memory)" : " (file)";
      EXPECT_NE(got, SONG) << c.file << where;
      EXPECT_LE(got.size(), SONG.size()) << c.file << where;
      if (c.truncated) {
        EXPECT_LT(got.size(), SONG.size()) << c.file << where;
        EXPECT_EQ(got, SONG.substr(0, got.size())) << c.file << where;
      }
    }
  }
}

TEST(ArchiveTar, WrapperChecksumAndDirectories) {
  ArchivePlayer ap;
  // Lists the member names of a tar held in memory, in archive order. Nothing is opened, so the
  // data blocks matter only for finding the next header.
  auto names = [&](const std::string& bytes) {
    UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<std::string> out;
    for (const auto& e : archive_read_entries(ap.player, in.get(), ARCHIVE_TAR))
      out.push_back(e.name);
    in.reset();
    return out;
  };
  const std::string a = tar_member("a.mid", "AAAA"), b = tar_member("b.mid", "BB");
  EXPECT_EQ(names(std::string(128, '\0') + a + b + tar_end()),
            (std::vector<std::string>{"a.mid", "b.mid"}));
  // A bad checksum ends the archive; one off in either byte-sum convention
  // does not pass.
  std::string bad = tar_header("b.mid", 2, '0', 1) + std::string(512, 'B');
  EXPECT_EQ(names(a + bad + tar_member("c.mid", "C") + tar_end()),
            std::vector<std::string>{"a.mid"});
  // Names with bytes above 127: the signed byte sum (old tar programs) also passes.
  std::string high = tar_header("\xe9t\xe9.mid", 1);
  unsigned sum = 0;
  int signed_sum = 0;
  // The checksum field, 8 bytes from offset 148, counts as blanks in its own sum, so it has to be
  // blanked before the loop adds up the header.
  high.replace(148, 8, "        ");
  for (unsigned char c : high) {
    sum += c;
    // A byte \xe9 counts 233 in the unsigned sum and -23 in the signed one. The name has two of
    // them, so the sums lie 512 apart.
    signed_sum += static_cast<signed char>(c);
  }
  char field[8];
  // Six octal digits are enough: 512 bytes of 255 add up to 130560, below 8^6 = 262144. Digits and
  // final NUL take 7 of the 8 bytes of the buffer. The digits go back at 148 to 153 and the NUL at
  // 154, and the blank at 155 stays.
  std::snprintf(field, sizeof field, "%06o", static_cast<unsigned>(signed_sum));
  high.replace(148, 6, field, 6);
  high[154] = '\0';
  // Guards the test itself: if both sums were equal, the header would pass as an ordinary one and
  // prove nothing about the signed sum.
  EXPECT_NE(static_cast<unsigned>(signed_sum), sum);
  EXPECT_EQ(names(high + std::string(512, 'x') + tar_end()),
            std::vector<std::string>{"\xe9t\xe9.mid"});
  EXPECT_EQ(names(tar_member("d/", "") + tar_member("d/e.mid", "E") + tar_end()),
            std::vector<std::string>{"d/e.mid"});
}

namespace {

// Reads every member of the tar `bytes` both from a file (members kept as
// offsets) and from memory, and expects `members` (name, content) in order.
void expect_tar_members(const std::string& bytes,
                        const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir dir;
  const std::string path = dir.file("t.tar");
  write_file(path, bytes);
  {
    ArchivePlayer ap;
    for (const auto& [member, content] : members)
      EXPECT_EQ(read_member(ap.player, path + "#" + member), content) << member << " (file)";
    const ArchiveDirectory* d = archive_cached(ap.player, path.c_str());
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its next case. The SCOPED_TRACE of the callers tells which case it was.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->entries.size(), members.size());
  }
  ArchivePlayer ap;
  UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  std::vector<ArchiveEntry> entries = archive_read_entries(ap.player, in.get(), ARCHIVE_TAR);
  in.reset();
  ASSERT_EQ(entries.size(), members.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The memory pass compares names by index and exactly, so it also checks the order and the
    // letter case, which opening by name in the file pass does not.
    EXPECT_EQ(entries[i].name, members[i].first);
    UrlPtr url = archive_member_open(ap.player, "unused", entries[i]);
    ASSERT_NE(url, nullptr) << entries[i].name;
    EXPECT_EQ(read_all(url.get()), members[i].second) << entries[i].name << " (memory)";
  }
}

}  // namespace

// Data are padded to the next 512 bytes, and not at all when they fill their
// last block: the member after each size reads back intact.
TEST(ArchiveTar, MemberSizesAroundTheBlockSize) {
  // Padding for these sizes is 0, 511, 1, 0, 511, 0 and 0 bytes. A reader that rounds wrongly
  // looks for the next header in the wrong block and loses next.mid; an empty member has no data
  // block at all.
  for (size_t size : {0, 1, 511, 512, 513, 1024, 1536}) {
    SCOPED_TRACE(size);
    const std::string data = binary_bytes(size);
    expect_tar_members(tar_member("first.bin", data) + tar_member("next.mid", SONG) + tar_end(),
                       {{"first.bin", data}, {"next.mid", SONG}});
  }
}

// The checksum field as the tar writers lay it out; the whole field counts
// as eight blanks in the sum, whatever its last bytes hold.
TEST(ArchiveTar, ChecksumLayouts) {
  // The digits are a printf format for the sum and the tail is what follows them in the field.
  // Tails that hold a NUL are built with an explicit length, as a string made from the bare
  // literal would end at the NUL.
  const struct {
    const char* name;
    const char* digits;
    std::string tail;
  } cases[] = {
      {"six_digits_nul_blank", "%06o", std::string("\0 ", 2)},
      {"seven_digits_nul", "%07o", std::string("\0", 1)},
      {"blanks_first", "%6o", std::string("\0 ", 2)},
      {"six_digits_blank_nul", "%06o", " "},
      {"seven_digits_blank", "%07o", " "},
      {"digits_only", "%o", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is changed only in its checksum field; the 4 bytes of data are filled up with 508
    // zeros to one block so that next.mid starts where the reader expects it.
    const std::string first = tar_rechecksum(tar_header("first.mid", 4), c.digits, c.tail) +
                              "AAAA" + std::string(508, '\0');
    expect_tar_members(first + tar_member("next.mid", SONG) + tar_end(),
                       {{"first.mid", "AAAA"}, {"next.mid", SONG}});
  }
}

TEST(ArchiveZip, MethodsAreListedAndDecodableOnesOpen) {
  // Method 6 splits into four by flag bits 1 and 2, which give the window size and the number of
  // trees: the result is 14 - flags / 2, so flags 0, 2, 4, 6 give 14, 13, 12, 11. Method 7 is
  // known but has no decoder; it is listed as -1, and the reader still goes on to the member after
  // it.
  const struct {
    int zip_method;
    unsigned flags;
    int method;
  } cases[] = {{0, 0, ARCHIVEC_STORED},
               {8, 0, ARCHIVEC_DEFLATED},
               {1, 0, ARCHIVEC_SHRUNK},
               {2, 0, ARCHIVEC_REDUCED1},
               {5, 0, ARCHIVEC_REDUCED4},
               {6, 0, 14},
               {6, 2, 13},
               {6, 4, 12},
               {6, 6, 11},
               {7, 0, -1}};
  for (const auto& c : cases) {
    ArchivePlayer ap;
    std::string bytes =
        zip_member("m.mid", "MThd", c.zip_method, c.flags) + zip_member("n.mid", "x", 0);
    UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto entries = archive_read_entries(ap.player, in.get(), ARCHIVE_ZIP);
    in.reset();
    ASSERT_EQ(entries.size(), 2u) << c.zip_method;
    EXPECT_EQ(entries[0].method, c.method) << c.zip_method;
    UrlPtr url = archive_member_open(ap.player, "unused", entries[0]);
    // Opening is as far as this goes. "MThd" is not valid data for most of these methods, so
    // nothing is read from the stream.
    EXPECT_EQ(url != nullptr, c.zip_method != 7) << c.zip_method;
  }
  // An unknown method ends the directory.
  ArchivePlayer ap;
  // n.mid has the unknown method, so o.mid behind it is not reached although it is a plain stored
  // member.
  std::string bytes =
      zip_member("m.mid", "x", 0) + zip_member("n.mid", "y", 99) + zip_member("o.mid", "z", 0);
  UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(archive_read_entries(ap.player, in.get(), ARCHIVE_ZIP).size(), 1u);
}

namespace {

// A zip local header as given (sizes, flags and extra field), the data as
// given, and then `trailer` (a data descriptor, say).
std::string zip_local(const std::string& name, int method, unsigned flags, uint32_t compsize,
                      uint32_t origsize, const std::string& body, const std::string& extra = "",
                      const std::string& trailer = "") {
  // The CRC field is written as zero whatever the data are. The undamaged cases that use this
  // header expect no warning, so they hold only as long as the reader does not check the CRC. The
  // sizes are not taken from the body, which lets a case declare wrong, zero or 0xFFFFFFFF sizes.
  return le32(0x04034B50) + le16(20) + le16(flags) + le16(static_cast<unsigned>(method)) +
         le16(0) + le16(0) + le32(0) + le32(compsize) + le32(origsize) +
         le16(static_cast<unsigned>(name.size())) + le16(static_cast<unsigned>(extra.size())) +
         name + extra + body + trailer;
}

std::string le64(uint64_t v) {
  // Zip numbers have their low byte first, so the low half goes in front.
  return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32));
}

// The signature in front of a data descriptor is optional in the format, and the reader must cope
// with both. The length is 16 bytes with it and 12 without; Zip64 sizes take 8 bytes more. The CRC
// is zero, as in the local header.
std::string descriptor(size_t compsize, size_t origsize, bool signature, bool zip64 = false) {
  std::string sizes = zip64 ? le64(compsize) + le64(origsize)
                            : le32(static_cast<uint32_t>(compsize)) +
                                  le32(static_cast<uint32_t>(origsize));
  return (signature ? le32(0x08074B50) : "") + le32(0) + sizes;
}

// Text of many repeated words: long matches, and enough codes to fill the
// shrink table.
std::string words(size_t n) {
  static const char* const list[] = {"note ", "track ", "tempo ", "drum ", "bass ", "lead "};
  std::string out;
  // A fixed seed makes the text the same in each run. The word is picked from the upper bits, as
  // the low bits of such a generator repeat after a few steps; the unsigned product is meant to
  // wrap.
  uint32_t seed = 7;
  while (out.size() < n) {
    seed = seed * 1103515245u + 12345u;
    out += list[(seed >> 16) % 6];
    if ((seed >> 8) % 11 == 0) out += std::to_string(seed % 1000);
  }
  // The loop may overshoot by part of a word or number; cutting gives exactly n bytes, which the
  // cases declare as the original size.
  out.resize(n);
  return out;
}

}  // namespace

// Every kind of zip member the reader meets, each followed by a plain
// member that must still be found, read from a file and from memory.
TEST(ArchiveZip, VariantsAndMethods) {
  const std::string deflated = raw_deflate(SONG);
  const std::string big = words(120000);
  // A Zip64 extra field: id 1, 16 bytes long, original size and then compressed size. The 32-bit
  // fields of that case hold 0xFFFFFFFF, which sends the reader here. The member is stored, so
  // both sizes are the same.
  const std::string zip64_sizes = le16(1) + le16(16) + le64(SONG.size()) + le64(SONG.size());
  // The sizes are not known in a streamed member and stay zero, but the presence of this field
  // tells the reader that the descriptor has sizes of 8 bytes instead of 4.
  const std::string zip64_streamed = le16(1) + le16(16) + le64(0) + le64(0);
  // Flag 8 announces a descriptor after the data. With sizes of zero the reader must find the end
  // itself: deflate marks its own end, while stored data have no end mark, so there the descriptor
  // is all there is to go by. The lambdas are called on the spot because the header needs the
  // length of the packed data. "Reduced" with factor N is zip method N + 1.
  const struct {
    const char* label;
    std::string member;  // of "m.mid"
    std::string expected;
    bool damaged;        // reported as damaged, with what came before
  } cases[] = {
      {"stored", zip_local("m.mid", 0, 0, SONG.size(), SONG.size(), SONG), SONG, false},
      {"deflated", zip_local("m.mid", 8, 0, deflated.size(), SONG.size(), deflated), SONG, false},
      {"descriptor after known sizes",
       zip_local("m.mid", 8, 8, deflated.size(), SONG.size(), deflated, "",
                 descriptor(deflated.size(), SONG.size(), true)),
       SONG, false},
      {"streamed, descriptor with signature",
       zip_local("m.mid", 8, 8, 0, 0, deflated, "",
                 descriptor(deflated.size(), SONG.size(), true)),
       SONG, false},
      {"streamed, descriptor without signature",
       zip_local("m.mid", 8, 8, 0, 0, deflated, "",
                 descriptor(deflated.size(), SONG.size(), false)),
       SONG, false},
      {"streamed stored",
       zip_local("m.mid", 0, 8, 0, 0, BIN, "", descriptor(BIN.size(), BIN.size(), true)), BIN,
       false},
      {"zip64 sizes",
       zip_local("m.mid", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, SONG, zip64_sizes), SONG, false},
      {"zip64 streamed",
       zip_local("m.mid", 8, 8, 0, 0, deflated, zip64_streamed,
                 descriptor(deflated.size(), SONG.size(), true, true)),
       SONG, false},
      {"shrunk", [&] {
         std::string packed = shrink(BIN, 300);
         return zip_local("m.mid", 1, 0, packed.size(), BIN.size(), packed);
       }(), BIN, false},
      {"shrunk, full table", [&] {
         std::string packed = shrink(big);
         return zip_local("m.mid", 1, 0, packed.size(), big.size(), packed);
       }(), big, false},
      {"reduced 1", [&] {
         std::string packed = reduce(SONG + BIN, 1);
         return zip_local("m.mid", 2, 0, packed.size(), SONG.size() + BIN.size(), packed);
       }(), SONG + BIN, false},
      {"reduced 2", [&] {
         std::string packed = reduce(SONG + BIN, 2);
         return zip_local("m.mid", 3, 0, packed.size(), SONG.size() + BIN.size(), packed);
       }(), SONG + BIN, false},
      {"reduced 3", [&] {
         std::string packed = reduce(big.substr(0, 20000), 3);
         return zip_local("m.mid", 4, 0, packed.size(), 20000, packed);
       }(), big.substr(0, 20000), false},
      {"reduced 4", [&] {
         std::string packed = reduce(big.substr(0, 20000), 4);
         return zip_local("m.mid", 5, 0, packed.size(), 20000, packed);
       }(), big.substr(0, 20000), false},
      // The declared size bounds what comes out; data that disagree are damage.
      {"declared smaller than the data", [&] {
         std::string packed = raw_deflate(big);
         return zip_local("m.mid", 8, 0, packed.size(), 1000, packed);
       }(), big.substr(0, 1000), true},
      {"declared larger than the data",
       zip_local("m.mid", 8, 0, deflated.size(), SONG.size() + 50, deflated), SONG, true},
  };
  for (const auto& c : cases) {
    // The second member is found only if the end of the first, descriptor included, was worked out
    // correctly.
    const std::string bytes = c.member + zip_member("after.mid", "after", 0);
    TempDir dir;
    const std::string path = dir.file("v.zip");
    write_file(path, bytes);
    for (bool in_memory : {false, true}) {
      ArchivePlayer ap;
      std::string got, after;
      if (in_memory) {
        UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        auto entries = archive_read_entries(ap.player, in.get(), ARCHIVE_ZIP);
        in.reset();
        ASSERT_EQ(entries.size(), 2u) << c.label;
        UrlPtr m = archive_member_open(ap.player, "unused", entries[0]);
        ASSERT_NE(m, nullptr) << c.label;
        got = read_all(m.get());
        UrlPtr a = archive_member_open(ap.player, "unused", entries[1]);
        ASSERT_NE(a, nullptr) << c.label;
        after = read_all(a.get());
      } else {
        got = read_member(ap.player, path + "#m.mid");
        after = read_member(ap.player, path + "#after.mid");
      }
      const std::string where = std::string(c.label) + (in_memory ? " (memory)" : " (file)");
      // Compared as a plain truth value so that a failure prints two sizes and not up to 120000
      // bytes of content.
      EXPECT_TRUE(got == c.expected) << where << ": " << got.size() << " bytes of "
                                     << c.expected.size();
      EXPECT_EQ(after, "after") << where;
      bool warned = false;
      // Both streams are closed by now in either branch, so a warning sent while reading or
      // closing has been recorded. The check works both ways: a sound member must not be reported
      // as damaged.
      for (const std::string& w : ap.warnings())
        if (w.find("Damaged archive member") != std::string::npos) warned = true;
      EXPECT_EQ(warned, c.damaged) << where;
    }
  }
}

// LArc's methods and the stored ones, from streams written out by hand.
TEST(ArchiveLha, LarcAndStoredMethods) {
  // -lz5-: flag bits (first item in the lowest bit) 1 literal, 0 a match
  // of (low byte, high nibble | length - 3).  Position 65 * 13 of LArc's
  // starting dictionary holds thirteen 'A's.
  std::string lz5 = std::string("\x05", 1) + "x" + std::string("\x4d\x32", 2) + "y";
  // matchpos 0x34d = 845 = 65 * 13, length 2 + 3.
  // -lzs-: 1 + 8 bits a literal, 0 + 11 bits position + 4 bits length - 2.
  // "ab" then a match of 4 bytes starting at the 'a' (written at loc 0 =
  // LArc position 2048 - 17), then "c".
  auto bits = [](const std::vector<std::pair<unsigned, int>>& fields) {
    // Packs (value, width) pairs with the highest bit first. {1, 1}, {'a', 8} gives 1 01100001:
    // the byte 0xb0 is written and a single 1 waits in acc for the next field. A last byte that is
    // not full is filled with zeros at its low end.
    std::string out;
    unsigned acc = 0;
    int n = 0;
    for (auto [v, w] : fields)
      for (int i = w - 1; i >= 0; --i) {
        acc = acc << 1 | (v >> i & 1);
        if (++n == 8) {
          out += static_cast<char>(acc);
          acc = 0;
          n = 0;
        }
      }
    if (n) out += static_cast<char>(acc << (8 - n));
    return out;
  };
  // The match starts at 'a' with just two bytes written, so it copies bytes it has itself
  // produced: "ab" grows by "abab", and 'c' makes it "abababc". The length field 2 stands for 4
  // bytes, and position 2031 fits the 11 bits. The 43 bits fill 6 bytes, the last 5 bits being
  // padding.
  std::string lzs =
      bits({{1, 1}, {'a', 8}, {1, 1}, {'b', 8}, {0, 1}, {2048 - 17, 11}, {2, 4}, {1, 1}, {'c', 8}});
  // The expected length goes into the header as the original size, and that is what ends decoding:
  // the -lz5- flag byte still has five unused items after 'y', and the -lzs- stream has its
  // padding bits.
  const struct {
    const char* method;
    std::string body;
    std::string expected;
  } cases[] = {
      {"-lz5-", lz5, "xAAAAAy"},
      {"-lzs-", lzs,
       "ababa"
       "bc"},
      {"-lz4-", "stored bytes", "stored bytes"},
      {"-lh0-", BIN, BIN},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string bytes =
        lha_level0("M.BIN", c.body, c.expected.size(), c.method) + std::string(1, '\0');
    write_file(dir.file("x.lzh"), bytes);
    ArchivePlayer ap;
    EXPECT_EQ(read_member(ap.player, dir.file("x.lzh") + "#m.bin"), c.expected) << c.method;
  }
  // Directories are skipped; an unknown method ends the directory.
  ArchivePlayer ap;
  // "one" is listed even though its body is no real -lh1- stream, as the directory reader does not
  // decode. "three" is well formed but lies behind the unknown method, so two entries remain.
  std::string bytes = lha_level0("d", "", 0, "-lhd-") + lha_level0("one", "?", 1, "-lh1-") +
                      lha_level0("two", "2", 1, "-lh0-") + lha_level0("bad", "3", 1, "-lhx-") +
                      lha_level0("three", "3", 1, "-lh0-");
  UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  auto entries = archive_read_entries(ap.player, in.get(), ARCHIVE_LZH);
  in.reset();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "one");
  EXPECT_EQ(entries[0].method, ARCHIVEC_LZHED_HEAD + 1);
  EXPECT_EQ(entries[1].name, "two");
}

TEST(ArchiveMime, PartsNamesAndEmptyBodies) {
  ArchivePlayer ap;
  // Four parts, three entries. The unnamed attachment is called after its position, the named one
  // without a body is kept as an empty member, and the part inside the nested multipart joins the
  // same flat list. The last part is plain text without a name and gives nothing. "BASE64" in
  // capitals must be understood as well.
  std::string bytes = multipart({
      "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          base64("abc"),
      "Content-Type: application/octet-stream; name=\"n.mid\"\r\nContent-Transfer-Encoding: "
      "base64\r\n\r\n",
      "Content-Type: multipart/mixed; boundary=inner\r\n\r\n--inner\r\n"
      "Content-Transfer-Encoding: BASE64\r\nContent-Disposition: attachment; "
      "filename=\"deep.mid\"\r\n\r\n" +
          base64("deep") + "--inner--\r\n",
      "Content-Type: text/plain\r\n\r\njust text, no attachment\r\n",
  });
  UrlPtr in = url_mem_open(ap.player, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  auto entries = archive_read_entries(ap.player, in.get(), ARCHIVE_MIME);
  in.reset();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "part1");
  EXPECT_EQ(entries[1].name, "n.mid");
  EXPECT_EQ(entries[1].origsize, 0);
  EXPECT_EQ(entries[2].name, "deep.mid");
  const char* expected[] = {"abc", "", "deep"};
  for (size_t i = 0; i < 3; ++i) {
    UrlPtr url = archive_member_open(ap.player, "unused", entries[i]);
    // An empty member must open as a stream that gives no bytes; a null here would make it look
    // missing.
    ASSERT_NE(url.get(), nullptr);
    EXPECT_EQ(read_all(url.get()), expected[i]);
  }
}

// Archives made by the system's own tools, where they are installed.
TEST(ArchiveTools, MembersOfToolMadeArchives) {
  const struct {
    const char* tool;
    const char* archive;
    const char* command;
  } cases[] = {
      {"tar", "t.tar", "tar cf t.tar a.mid sub/b.bin"},
      {"tar", "t.tgz", "tar czf t.tgz a.mid sub/b.bin"},
      {"zip", "t.zip", "zip -q -r t.zip a.mid sub"},
      {"zip", "s.zip", "zip -q -0 -r s.zip a.mid sub"},
      // Data descriptors, Zip64 and a streamed archive (descriptors, no sizes).
      {"zip", "d.zip", "zip -q -fd -r d.zip a.mid sub"},
      {"zip", "z.zip", "zip -q -fz -r z.zip a.mid sub"},
      {"zip", "p.zip", "zip -q -r - a.mid sub > p.zip"},
      {"zip", "q.zip", "zip -q -0 -fz -r - a.mid sub > q.zip"},
  };
  // Counts the cases that really ran, so that a system without these tools shows the test as
  // skipped and not as passed.
  int ran = 0;
  for (const auto& c : cases) {
    // The shell's own lookup returns nonzero for a tool that is not installed; that case is then
    // passed over, while a tool that is there but fails is an error.
    if (std::system((std::string("command -v ") + c.tool + " >/dev/null 2>&1").c_str()) != 0)
      continue;
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    write_file(dir.file("a.mid"), SONG);
    write_file((dir.path() / "sub" / "b.bin").string(), BIN);
    // The commands use relative names, so they must run inside the scratch folder. The single
    // quotes protect blanks in its path.
    std::string command = "cd '" + dir.str() + "' && " + c.command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ArchivePlayer ap;
    const std::string path = dir.file(c.archive);
    EXPECT_EQ(read_member(ap.player, path + "#a.mid"), SONG) << c.archive;
    EXPECT_EQ(read_member(ap.player, path + "#sub/b.bin"), BIN) << c.archive;
    ++ran;
  }
  // Mail attachments encoded by uuencode (sharutils) and binhex (macutils).
  const struct {
    const char* tool;
    const char* command;
  } encoders[] = {
      {"uuencode", "uuencode sub/b.bin b.bin > body"},
      {"binhex", "cd sub && binhex -d b.bin > ../body"},
  };
  for (const auto& e : encoders) {
    if (std::system((std::string("command -v ") + e.tool + " >/dev/null 2>&1").c_str()) != 0)
      continue;
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    write_file((dir.path() / "sub" / "b.bin").string(), BIN);
    std::string command = "cd '" + dir.str() + "' && " + e.command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Read as binary so that the line ends reach the mail exactly as the tool wrote them.
    std::ifstream in(dir.file("body"), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_file(dir.file("m.mime"), mail("", "See the attachment.\n\n" + body));
    ArchivePlayer ap;
    EXPECT_EQ(read_member(ap.player, dir.file("m.mime") + "#b.bin"), BIN) << e.tool;
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "none of tar, zip, uuencode, binhex is installed";
}
