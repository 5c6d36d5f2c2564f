// The console's and the document window's texts, and the documents of a
// playlist entry: the names tried, those found beside a song and inside
// an archive, and stepping through them as the arrow buttons do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/player.h"
#include "gui/document_set.h"
#include "gui/subwindow_text.h"
#include "tests/io/archive_test_support.h"
#include "tests/support/recording_interface.h"
#include "tests/support/temp_dir.h"

namespace {

// Follows a document from its name to the screen. document_candidates makes the names to try from
// an entry's path, find_documents reads those that exist, in that same order, and DocumentSet
// keeps them and answers each request with the title, text and button states to show.
// document_text separately turns raw bytes into displayable text, and console_text does a simpler
// job for messages. Documents are counted from 1, and index 0 means that none is shown.
void write_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT_NE needs a function that returns void, and on failure it leaves only this helper; the
  // calling test runs on.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

TEST(ConsoleTextTest, LineEndsBecomeCrLfAndLongMessagesAreCut) {
  EXPECT_EQ(console_text("Warning: x.mid: Too shorten midi file.\n"),
            "Warning: x.mid: Too shorten midi file.\r\n");
  EXPECT_EQ(console_text("a\nb\n"), "a\r\nb\r\n");
  // The cut comes once more than 509 characters were made: a line end
  // that starts at 509 still fits whole.
  EXPECT_EQ(console_text(std::string(509, 'a') + "\nb"), std::string(509, 'a') + "\r\n");
  // Plain characters stop at 510, the first count above 509. In the case before, CR LF started at
  // 509 and took the text to 511, but the "b" after it was lost.
  EXPECT_EQ(console_text(std::string(600, 'a')), std::string(510, 'a'));
  // With 510 characters made the cut has already come, so the line end is dropped whole.
  EXPECT_EQ(console_text(std::string(510, 'a') + "\n"), std::string(510, 'a'));
}

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(DocumentTextTest, LineBreaksAndControlCharacters) {
  Player p;
  // CR LF, CR and LF each make one break, written as CR LF, and a single break at the very end is
  // dropped. Only CR followed by LF is joined, so "\n\r" makes two. Control characters become '^'
  // and the character 64 places higher: byte 1 gives "^A" and 0x1b (27) gives "^[", since 91 is
  // '['. TAB is left as it is.
  const TextCase cases[] = {
      {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo"},
      {"LF", "one\ntwo\n", "one\r\ntwo"},
      {"CR", "one\rtwo\r", "one\r\ntwo"},
      {"empty CR LF lines", "a\r\n\r\n\r\nb", "a\r\n\r\n\r\nb"},
      {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb"},
      {"CR LF then LF", "a\r\n\nb", "a\r\n\r\nb"},
      {"CR CR", "a\r\rb", "a\r\n\r\nb"},
      {"leading break", "\nb", "\r\nb"},
      {"only a break", "\r\n", ""},
      {"byte 1", "x\x01y", "x^Ay"},
      {"byte 0", std::string("x\0y", 3), "x^@y"},
      {"bytes 19, 20 and 31", "\x13\x14\x1f", "^S^T^_"},
      {"escape", "\x1b[0m", "^[[0m"},
      {"TAB passes", "a\tb", "a\tb"},
      {"high bytes pass", "\x82\xa0\xff", "\x82\xa0\xff"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(document_text(p, c.in, false), c.out) << c.name;
}

TEST(DocumentTextTest, HeldToTheEditLimitWithoutSplittingAnItem) {
  Player p;
  EXPECT_EQ(document_text(p, std::string(70000, 'a'), false).size(), DOCUMENT_TEXT_LIMIT);
  // Leaves room for exactly one character. "^A" and CR LF each need two, so they are left out
  // whole, and a "b" after the break is not moved up into the gap. A lone "b" still fits.
  const std::string full(DOCUMENT_TEXT_LIMIT - 1, 'a');
  EXPECT_EQ(document_text(p, full + "\x01", false), full);
  EXPECT_EQ(document_text(p, full + "\nb", false), full);
  EXPECT_EQ(document_text(p, full + "b", false), full + "b");
}

TEST(DocumentTextTest, JapaneseInterfaceShowsShiftJis) {
  Player p;
  RecordingInterface rec;
  p.ctl = &rec;
  // "nihon" in EUC-JP, and the same in Shift_JIS.
  const std::string euc = "\xc6\xfc\xcb\xdc", sjis = "\x93\xfa\x96\x7b";
  // Conversion goes together with the usual treatment of breaks and control characters: the LF
  // becomes CR LF and byte 1 becomes "^A".
  EXPECT_EQ(document_text(p, euc + "\n" + euc + "\x01", true), sjis + "\r\n" + sjis + "^A");
  // Text that is in Shift_JIS already must not be converted a second time.
  EXPECT_EQ(document_text(p, sjis + "\r\n", true), sjis);
  EXPECT_EQ(document_text(p, euc, false), euc);
}

TEST(DocumentCandidatesTest, NamesTriedForAnEntry) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(document_candidates("songs/a.b/song.mid"),
            (Names{"songs/a.b/song.txt", "songs/a.b/song.doc", "songs/a.b/song.hed"}));
  // The last '.' counts, even in a folder's name.
  EXPECT_EQ(document_candidates("my.songs/song"), (Names{"my.txt", "my.doc", "my.hed"}));
  // Without a '.' there is no extension to replace, so nothing is tried.
  EXPECT_EQ(document_candidates("song"), Names{});
  // After the member's own three names come three at the top of the archive, without the member's
  // folder.
  EXPECT_EQ(document_candidates("set.zip#dir/song.mid"),
            (Names{"set.zip#dir/song.txt", "set.zip#dir/song.doc", "set.zip#dir/song.hed",
                   "set.zip#readme.txt", "set.zip#readme.1st", "set.zip#\x89\xcc\x8e\x8c.txt"}));
  // Only the first 255 characters of a long path count.
  const std::string long_dir(250, 'd');
  // 250 d's and "/x.mid" make 256 characters, so the cut at 255 leaves "/x.mi". The '.' survives,
  // and what follows it is replaced by the new extension.
  EXPECT_EQ(document_candidates(long_dir + "/x.mid" + std::string(50, 'z'))[0],
            long_dir + "/x.txt");
}

TEST(DocumentTitleTest, TitleAndNameEdits) {
  EXPECT_EQ(document_title(1, 2, "/music/song.txt"), "(01/02) song.txt");
  // For an archive member the title keeps all that follows '#', folder included, while
  // document_file_name below drops the folder too.
  EXPECT_EQ(document_title(3, 12, "set.zip#dir/readme.txt"), "(03/12) dir/readme.txt");
  EXPECT_EQ(document_title(1, 1, "plain.txt"), "(01/01) plain.txt");
  EXPECT_EQ(document_file_name("/music/song.doc"), "song.doc");
  EXPECT_EQ(document_file_name("set.zip#dir/readme.txt"), "readme.txt");
  EXPECT_EQ(document_file_name("plain.txt"), "plain.txt");
}

class DocumentSetTest : public ::testing::Test {
 protected:
  // The address is set in the body, when all the members have been constructed.
  DocumentSetTest() : dir("sondrel-docs-") { p.ctl = &rec; }
  Player p;
  RecordingInterface rec;
  TempDir dir;
};

TEST_F(DocumentSetTest, SongWithTxtAndDocListsTwoAndTheArrowsStepThem) {
  write_file(dir.file("song.mid"), "MThd");
  write_file(dir.file("song.doc"), "second");
  write_file(dir.file("song.txt"), "first\r\n");
  write_file(dir.file("other.txt"), "not this song's");
  std::vector<Document> found = find_documents(p, dir.file("song.mid"));
  ASSERT_EQ(found.size(), 2u);
  // The .doc was written first, yet the .txt leads: the order is that of the candidate names, not
  // of the folder.
  EXPECT_EQ(found[0].path, dir.file("song.txt"));
  EXPECT_EQ(found[0].data, "first\r\n");
  EXPECT_EQ(found[1].path, dir.file("song.doc"));

  DocumentSet set;
  DocumentShown s = set.replace(std::move(found));
  // Replacing the set does not choose a document; that takes a call of show().
  EXPECT_FALSE(s.changed);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.count, 2);

  s = set.show(1);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.title, "(01/02) song.txt");
  EXPECT_EQ(s.name, "song.txt");
  EXPECT_EQ(s.data, "first\r\n");
  EXPECT_FALSE(s.back_enabled);
  EXPECT_TRUE(s.forward_enabled);

  // A step past either end leaves the index where it is and reports no change, so the caller has
  // nothing to redraw.
  s = set.step(-1);  // "<<" on the first
  EXPECT_FALSE(s.changed);
  EXPECT_EQ(s.index, 1);

  s = set.step(1);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.title, "(02/02) song.doc");
  EXPECT_EQ(s.data, "second");
  EXPECT_TRUE(s.back_enabled);
  EXPECT_FALSE(s.forward_enabled);

  s = set.step(1);  // ">>" on the last
  EXPECT_FALSE(s.changed);
  EXPECT_EQ(s.index, 2);
  // Numbers outside the set are held to its ends: with two documents 99 becomes 2 and -5 becomes
  // 1.
  EXPECT_EQ(set.show(99).index, 2);
  EXPECT_EQ(set.show(-5).index, 1);

  s = set.replace({});
  EXPECT_EQ(s.count, 0);
  // With an empty set there is no number to hold to, so show() changes nothing and both buttons
  // stay disabled.
  s = set.show(1);
  EXPECT_FALSE(s.changed);
  EXPECT_FALSE(s.back_enabled);
  EXPECT_FALSE(s.forward_enabled);
}

TEST_F(DocumentSetTest, NothingBesideASongAndLongDocumentsCut) {
  write_file(dir.file("quiet.mid"), "MThd");
  EXPECT_TRUE(find_documents(p, dir.file("quiet.mid")).empty());
  // A song that is not there itself gives an empty list too.
  EXPECT_TRUE(find_documents(p, dir.file("missing.mid")).empty());

  write_file(dir.file("long.mid"), "MThd");
  write_file(dir.file("long.hed"), std::string(DOCUMENT_READ_LIMIT + 100, 'x'));
  const std::vector<Document> found = find_documents(p, dir.file("long.mid"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data.size(), DOCUMENT_READ_LIMIT);
  // Candidates that are not there are tried silently.
  EXPECT_TRUE(rec.messages.empty()) << rec.messages.front().text;
}

TEST_F(DocumentSetTest, ArchiveMemberFindsItsOwnTextAndTheArchivesReadme) {
  using namespace io_test;
  // The readme lies at the top of the archive, where the second group of candidate names looks;
  // tar_end() closes the archive after the last member.
  write_file(dir.file("set.tar"), tar_member("song.mid", "MThd") + tar_member("song.txt", "words") +
                                      tar_member("readme.txt", "about the set") + tar_end());
  const std::vector<Document> found = find_documents(p, dir.file("set.tar") + "#song.mid");
  ASSERT_EQ(found.size(), 2u);
  // Paths found inside an archive keep the "archive#member" form, from which document_title takes
  // the part after '#'.
  EXPECT_EQ(found[0].path, dir.file("set.tar") + "#song.txt");
  EXPECT_EQ(found[0].data, "words");
  EXPECT_EQ(found[1].path, dir.file("set.tar") + "#readme.txt");
  EXPECT_EQ(found[1].data, "about the set");
  EXPECT_EQ(document_title(2, 2, found[1].path), "(02/02) readme.txt");
}

}  // namespace
