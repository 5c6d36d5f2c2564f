// The Recomposer reader over files written byte by byte: header fields and
// file kinds, notes with step and gate times, loops and same-measure jumps,
// the exclusive commands and their checksums, and damaged files.
#include <functional>

#include "midi/midi_state.h"
#include "midi/recomposer_reader.h"
#include "midi/sysex.h"
#include "tests/midi/midi_test_util.h"
#include "tests/support/rcp_writer.h"

namespace {

// Builds Recomposer songs in memory with rcp::File, hands them to the reader and compares the
// resulting events and messages with expected ones. Tests that care about exact ticks go through
// read_ticks, which leaves the events in player.midi.events for listed, note_on_times and tempos
// to walk; the others use read, which returns the events directly. Messages pile up in
// ctl.messages across reads, so a test that counts them per case must clear them first. The
// constant below is the file offset of the first track header when records are 4 bytes long, and
// the truncation tests cut relative to it.
constexpr int RCP4_TRACKS_AT = 0x586;

class RcpReaderTest : public MidiTest {
 protected:
  // Reads a file into the event list (tick times, not finished); returns the
  // reader's result.
  int read_ticks(const std::vector<uint8_t>& bytes, const char* name = "test.rcp") {
    // The first four bytes are taken off the stream here because the reader gets them as an
    // argument and goes on from the fifth byte. Handing it a rewound stream would shift every
    // later field.
    UrlPtr url = url_mem_open(player, bytes);
    uint8_t magic[4] = {};
    url_read_full(url.get(), magic, 4);
    // The entry is made current under the same name the tests use afterwards to look up what the
    // reader recorded, such as the maker id.
    player.midi.current_file_info = midi_file_info(player, name, true);
    // Starts a new list for each read, so a test can read many files in turn and compare each
    // result on its own.
    begin_event_list(player);
    // Cleared first, so a value found here afterwards was written by this read and not left from
    // the one before.
    division = 0;
    int r = read_recomposer_file(player, url.get(), magic, name, &division);
    url.reset();
    return r;
  }
  int read_ticks(const rcp::File& f, const char* name = "test.rcp") {
    return read_ticks(f.bytes(), name);
  }

  // The listed events of the given types (all but the head and note steps
  // when empty) as "name channel a b @time".
  std::vector<std::string> listed(std::initializer_list<int> types = {}) const {
    std::vector<std::string> out;
    for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next) {
      const MidiEvent& e = n->event;
      if (e.type == ME_NONE) continue;
      // With no types given this starts out true and the loop below has nothing to do, so every
      // event but the ME_NONE ones is listed.
      bool wanted = types.size() == 0;
      for (int t : types) wanted = wanted || t == e.type;
      if (!wanted) continue;
      // Gives strings such as "ME_NOTEON 3 60 100 @0". Nothing is sorted here: the strings keep
      // the order of the list, so the expected vectors also fix which of two events at the same
      // tick comes first.
      out.push_back(std::string(event_name(e.type)) + " " + std::to_string(e.channel) + " " +
                    std::to_string(e.a) + " " + std::to_string(e.b) + " @" +
                    std::to_string(e.time));
    }
    return out;
  }
  std::vector<std::string> notes() const { return listed({ME_NOTEON, ME_NOTEOFF}); }
  std::vector<int32_t> note_on_times() const {
    std::vector<int32_t> out;
    for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
      if (n->event.type == ME_NOTEON) out.push_back(n->event.time);
    return out;
  }
  // Gives microseconds per beat. A tempo event spreads its 24 bits over three fields: 400000 is
  // 0x061A80, held as a = 6, b = 26 and channel = 128, which is why listed shows it as "ME_TEMPO
  // 128 6 26".
  std::vector<int> tempos() const {
    std::vector<int> out;
    for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
      if (n->event.type == ME_TEMPO) out.push_back(event_tempo(n->event));
    return out;
  }
  // Counts since ctl.messages was last cleared, not since the last read. Comparing this number
  // exactly catches surplus warnings that has_message would let pass.
  int warnings() const {
    int n = 0;
    for (const RecordedMessage& m : ctl.messages) n += m.kind == MSG_WARNING;
    return n;
  }

  // The time base in ticks per beat, as the latest read_ticks got it from the reader.
  int division = 0;
};

TEST_F(RcpReaderTest, FileKindComesFromTheMagicAndTheNameEnding) {
  struct Case {
    bool six;
    const char* name;
    int kind;
  };
  // With 4-byte records .r36 gives R36 and the other names here give RCP; with 6-byte records .g18
  // gives G18 and the rest give G36. Upper and lower case count the same, and a packer's ending
  // such as .gz or .lzh is looked through, while .txt is not: "song.r36.txt" is plain RCP.
  const Case cases[] = {
      {false, "song.rcp", FILE_TYPE_RCP},     {false, "SONG.R36", FILE_TYPE_R36},
      {false, "song.r36.gz", FILE_TYPE_R36},  {false, "song.g18", FILE_TYPE_RCP},
      {false, "song.r36.txt", FILE_TYPE_RCP}, {true, "song.g18", FILE_TYPE_G18},
      {true, "song.G18.lzh", FILE_TYPE_G18},  {true, "song.g36", FILE_TYPE_G36},
      {true, "song.rcp", FILE_TYPE_G36},      {true, "song.r36", FILE_TYPE_G36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rcp::File f(c.six);
    // 0x1E0 is 480. Taking just the low byte would give 224 and fail the divisions check below.
    f.timebase = 0x1E0;  // both time base bytes matter
    f.numerator = 3;
    f.denominator = 8;
    // The padding spaces must be gone from the sequence name checked below.
    f.title = "Title  ";
    f.add_track().note(60, 48, 24, 100);
    std::vector<MidiEvent> ev = read(f.bytes(), c.name);
    ASSERT_FALSE(ev.empty()) << all_messages();
    const MidiFileInfo& info = *midi_file_info(player, c.name, false);
    EXPECT_EQ(info.file_type, c.kind);
    EXPECT_EQ(info.format, 1);
    // The count comes from the header, so it is 18 although a single track was added.
    EXPECT_EQ(info.tracks, 18);
    EXPECT_EQ(info.divisions, 480);
    EXPECT_EQ(info.time_sig_numerator, 3);
    EXPECT_EQ(info.time_sig_denominator, 8);
    ASSERT_TRUE(info.sequence_name);
    EXPECT_EQ(*info.sequence_name, "Title");
    EXPECT_EQ(info.read_ok, 1);
    EXPECT_EQ(of_type(ev, ME_NOTEON).size(), 1u);
  }
  // The messages are not cleared between the cases, so this covers all of the files read above.
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(RcpReaderTest, MacBinaryHeaderInFrontIsSkipped) {
  rcp::File f;
  // The second record jumps back to the first, so the note sounds twice if the jump target is
  // found and once if it is not.
  f.add_track().note(60, 10, 5, 100).command(0xFC, 0, rcp::track_header_size(false), 0);
  std::vector<uint8_t> bytes(128, 0);
  // A MacBinary header is 128 bytes long, with a zero first byte and the length of the file name
  // in the second. Here the rest stays zero.
  bytes[1] = 8;
  const std::vector<uint8_t> song = f.bytes();
  bytes.insert(bytes.end(), song.begin(), song.end());
  std::vector<MidiEvent> ev = read(bytes, "mac.rcp");
  ASSERT_FALSE(ev.empty()) << all_messages();
  // Offsets count from the song's first byte: the jump finds its measure.
  EXPECT_EQ(of_type(ev, ME_NOTEON).size(), 2u);
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(RcpReaderTest, HeaderFieldsAreReportedAndOutOfRangeValuesReplaced) {
  rcp::File f(true);
  f.memo = "A memo line";
  f.tempo = 251;      // becomes 120
  f.play_bias = 40;   // becomes 0
  f.track_count = 7;  // becomes 18
  f.add_track().note(60, 10, 5, 100);
  ASSERT_EQ(read_ticks(f, "x.g36"), 0) << all_messages();
  EXPECT_TRUE(has_message("Memo: A memo line", MSG_INFO));
  // Tempo and play bias are reported as stored in the file, 251 and 40, while the number of tracks
  // is reported after its replacement by 18. The checks further down show the values really used.
  EXPECT_TRUE(has_message("Tempo 251"));
  EXPECT_TRUE(has_message("Play bias 40"));
  EXPECT_TRUE(has_message("Number of tracks 18"));
  EXPECT_TRUE(has_message("divisions 48"));
  EXPECT_EQ(division, 48);
  EXPECT_TRUE(tempos().empty());  // 120 is the default tempo
  EXPECT_EQ(note_on_times(), std::vector<int32_t>{0});
  EXPECT_EQ(notes()[0], "ME_NOTEON 0 60 100 @0");  // no bias added
}

TEST_F(RcpReaderTest, DamagedHeadersFailWithAMessage) {
  rcp::File four(false), six(true);
  four.add_track().note(60, 10, 5, 100);
  six.add_track().note(60, 10, 5, 100);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> b = four.bytes();
  // The first four bytes stay intact, so the reader has to compare the signature beyond the part
  // it is handed as the magic.
  b[20] = 'X';
  cases.push_back({"wrong magic", b, "test.rcp: Not a MIDI file!"});
  b = six.bytes();
  b[30] = '1';  // "RCP3.1"
  cases.push_back({"wrong version", b, "test.rcp: Not a MIDI file!"});
  b = four.bytes();
  // Too short is told apart from wrong: a file that ends inside the signature gets the message
  // about its length, not the one about its kind.
  b.resize(20);
  cases.push_back({"cut in the magic", b, "Warning: test.rcp: Too shorten midi file."});
  b = four.bytes();
  // One byte short of the first track header, the longest file of this layout that must still
  // count as cut in its header.
  b.resize(RCP4_TRACKS_AT - 1);
  cases.push_back({"cut in the header", b, "Warning: test.rcp: Too shorten midi file."});
  b = six.bytes();
  b.resize(0x600);  // longer than a 4-byte header, shorter than a 6-byte one
  cases.push_back({"cut 6-byte header", b, "Warning: test.rcp: Too shorten midi file."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl.messages.clear();
    // A file cut in its header yields no events at all, unlike one cut inside a track, which keeps
    // what was read up to there.
    EXPECT_TRUE(read(c.bytes, "test.rcp").empty());
    EXPECT_TRUE(has_message(c.message)) << all_messages();
  }
}

// Both record layouts give the same notes for the same records.
class RcpLayoutTest : public RcpReaderTest, public testing::WithParamInterface<bool> {};

TEST_P(RcpLayoutTest, GatesStepsTiesAndNotesRingingPastTheEnd) {
  rcp::File f(GetParam());
  rcp::Track& t = f.add_track(3);
  // The gate of 48 outlasts the step of 24, so the note still sounds when the same key comes again
  // at 24. That second record starts no new note; it moves the end to 24 + 48 = 72, and its
  // velocity of 90 is not heard.
  t.note(60, 24, 48, 100);  // @0, tied by the next: ends 72 steps after it
  t.note(60, 24, 48, 90);
  // Starts at 48 and moves the time to 58.
  t.note(62, 10, 0, 100);   // gate 0 plays nothing but takes its step
  t.note(64, 24, 24, 80);   // @58 .. 82
  // The off at 82 must come before the on at 82, or the new note would be cut as it starts. The
  // velocity of 200 is limited to 127; masking it to seven bits would have given 72.
  t.note(64, 24, 12, 200);  // a new note at 82 (gate equal to step does not tie)
  // Starts at 106 and ends at 106 + 200 = 306, although the last step ends the track at 111. Notes
  // still held at the end must get their own off time.
  t.note(65, 5, 200, 70);   // rings on after the last record
  ASSERT_EQ(read_ticks(f, GetParam() ? "t.g36" : "t.rcp"), 0) << all_messages();
  const std::vector<std::string> expect = {
      "ME_NOTEON 3 60 100 @0",  "ME_NOTEON 3 64 80 @58",  "ME_NOTEOFF 3 60 0 @72",
      "ME_NOTEOFF 3 64 0 @82",  "ME_NOTEON 3 64 127 @82", "ME_NOTEOFF 3 64 0 @94",
      "ME_NOTEON 3 65 70 @106", "ME_NOTEOFF 3 65 0 @306",
  };
  EXPECT_EQ(notes(), expect);
  EXPECT_EQ(errors(), 0) << all_messages();
  // The file offset of the first record. With 4-byte records it is 0x586 + 44 = 1458; with 6-byte
  // records the tracks begin at 0xC98, which gives 3224 + 46 = 3270.
  const int first = RCP4_TRACKS_AT + (GetParam() ? 0xC98 - RCP4_TRACKS_AT : 0) +
                    rcp::track_header_size(GetParam());
  // The 6-byte layout prints its 16-bit gate as well as the single bytes, so the two debug lines
  // differ in more than the offset.
  const std::string debug =
      GetParam()
          ? "[" + std::to_string(first) + "] 0 NoteOn 60: ch=3 step=24 gate=48 a=48 b=100 sp=0"
          : "[" + std::to_string(first) + "] 0 NoteOn 60: ch=3 step=24 a=48 b=100 sp=0";
  EXPECT_TRUE(has_message(debug)) << all_messages();
}

// Runs the test above twice, with false for 4-byte records and true for 6-byte ones.
INSTANTIATE_TEST_SUITE_P(Layouts, RcpLayoutTest, testing::Bool());

TEST_F(RcpReaderTest, KeyOffsetPlayBiasAndTimeOffset) {
  struct Case {
    int code, key_byte, bias, time_offset;
    const char* expect_on;
    const char* expect_off;
    const char* warning;
  };
  // Key and offset are added and wrapped to seven bits: 120 + 12 = 132 becomes 4, and 2 + 0x7D =
  // 127. So 0x7F acts as -1 and turns 60 into 59. The top bit of 0x8C does not count towards the
  // sum, which leaves +12. Time offsets are limited to 99, with a warning, and times never fall
  // below 0: an offset of -4 moves the off from 10 to 6 but leaves the on at 0.
  const Case cases[] = {
      {60, 0, 0, 0, "ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @10", nullptr},
      {60, 12, 0, 0, "ME_NOTEON 0 72 100 @0", "ME_NOTEOFF 0 72 0 @10", nullptr},
      {60, 0x8C, 0, 0, "ME_NOTEON 0 72 100 @0", "ME_NOTEOFF 0 72 0 @10", nullptr},
      {60, 0x7F, 0, 0, "ME_NOTEON 0 59 100 @0", "ME_NOTEOFF 0 59 0 @10", nullptr},
      {60, 64, 0, 0, "ME_NOTEON 0 124 100 @0", "ME_NOTEOFF 0 124 0 @10", nullptr},
      {120, 12, 0, 0, "ME_NOTEON 0 4 100 @0", "ME_NOTEOFF 0 4 0 @10", nullptr},
      {2, 0x7D, 0, 0, "ME_NOTEON 0 127 100 @0", "ME_NOTEOFF 0 127 0 @10", nullptr},
      {60, 0, -12, 0, "ME_NOTEON 0 48 100 @0", "ME_NOTEOFF 0 48 0 @10", nullptr},
      {60, 0x8C, 37, 0, "ME_NOTEON 0 72 100 @0", "ME_NOTEOFF 0 72 0 @10", nullptr},
      {60, 0, 0, 7, "ME_NOTEON 0 60 100 @7", "ME_NOTEOFF 0 60 0 @17", nullptr},
      {60, 0, 0, -4, "ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @6", nullptr},
      {60, 0, 0, 120, "ME_NOTEON 0 60 100 @99", "ME_NOTEOFF 0 60 0 @109",
       "RCP: Invalid time offset: 120"},
      {60, 0, 0, -128, "ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @0",
       "RCP: Invalid time offset: -128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.code << " " << c.key_byte << " " << c.bias << " " << c.time_offset);
    ctl.messages.clear();
    rcp::File f;
    f.play_bias = c.bias;
    rcp::Track& t = f.add_track();
    t.key_offset = c.key_byte;
    t.time_offset = c.time_offset;
    // The gate of 10 is shorter than the step of 20, so the off at 10 comes from the gate and
    // moves with the time offset.
    t.note(c.code, 20, 10, 100);
    ASSERT_EQ(read_ticks(f), 0);
    EXPECT_EQ(notes(), (std::vector<std::string>{c.expect_on, c.expect_off}));
    EXPECT_EQ(warnings(), c.warning ? 1 : 0) << all_messages();
    if (c.warning) {
      EXPECT_TRUE(has_message(c.warning, MSG_WARNING));
    }
  }
}

TEST_F(RcpReaderTest, TracksThatAreOffOrMutedGiveNothing) {
  rcp::File f;
  // 255 marks the track as off. It also carries a program change, so that the test sees other
  // events being dropped along with the notes.
  f.add_track(255).note(60, 10, 5, 100).command(0xEC, 0, 5);
  rcp::Track& muted = f.add_track(1);
  muted.mute = 1;
  muted.note(61, 10, 5, 100);
  rcp::Track& named = f.add_track(2);
  named.name = "Piano   ";
  named.note(62, 10, 5, 100);
  // A channel of 40 draws a warning, but the notes are kept on that channel.
  f.add_track(40).note(63, 10, 5, 100);
  ASSERT_EQ(read_ticks(f), 0);
  const std::vector<std::string> expect = {"ME_NOTEON 2 62 100 @0", "ME_NOTEON 40 63 100 @0",
                                           "ME_NOTEOFF 2 62 0 @5", "ME_NOTEOFF 40 63 0 @5"};
  EXPECT_EQ(notes(), expect);
  EXPECT_TRUE(listed({ME_PROGRAM}).empty());
  EXPECT_TRUE(has_message("RCP Track name: Piano", MSG_INFO));
  EXPECT_TRUE(has_message("RCP: Invalid channel: 40", MSG_WARNING));
}

TEST_F(RcpReaderTest, HeaderTempoAndTempoChanges) {
  struct Case {
    int header;
    std::vector<int> change;  // rate, graduation of one TempoChange at step 10; empty: none
    std::vector<std::string> expect;
    const char* warning;
  };
  // A beat lasts 60000000 / tempo microseconds, so 150 gives 400000. The rate scales the header
  // tempo with 64 meaning unchanged: 128 on 120 gives 240 and 250000, and 32 on 150 gives 75 and
  // 800000. A rate of 1 on 8 would need 480000000, so it stops at 0xFFFFFF. A header tempo of 5 is
  // out of range and falls back to 120, which needs no event.
  const Case cases[] = {
      {150, {}, {"ME_TEMPO 128 6 26 @0"}, nullptr},  // 400000
      {120, {}, {}, nullptr},
      {5, {}, {}, nullptr},
      {120, {128, 0}, {"ME_TEMPO 144 3 208 @10"}, nullptr},                       // 250000
      {150, {32, 0}, {"ME_TEMPO 128 6 26 @0", "ME_TEMPO 0 12 53 @10"}, nullptr},  // 800000
      {120, {0, 0}, {"ME_TEMPO 32 7 161 @10"}, "Invalid tempo change\n"},         // 500000
      {120, {64, 10}, {}, "tempo graduation is not supported: (64,10)"},
      {8,
       {1, 0},
       {"ME_TEMPO 224 114 112 @0", "ME_TEMPO 255 255 255 @10"},
       nullptr},  // 7500000, then the 24-bit limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ctl.messages.clear();
    rcp::File f;
    f.tempo = c.header;
    rcp::Track& t = f.add_track();
    t.note(60, 10, 5, 100);
    if (!c.change.empty()) t.command(0xE7, 10, c.change[0], c.change[1]);
    t.note(62, 10, 5, 100);
    // A second track from time 0 adds no tempo of its own.
    f.add_track(1).note(64, 30, 5, 100);
    ASSERT_EQ(read_ticks(f), 0);
    EXPECT_EQ(listed({ME_TEMPO}), c.expect);
    // The tempo record has a step of 10 of its own, which counts even when the change is refused,
    // so the second note moves from 10 to 20.
    const int32_t second = c.change.empty() ? 10 : 20;
    // The two zeros are the first notes of the two tracks; each track counts its time from 0.
    EXPECT_EQ(note_on_times(), (std::vector<int32_t>{0, 0, second}));
    if (c.warning) {
      EXPECT_TRUE(has_message(c.warning, MSG_WARNING)) << all_messages();
    }
    EXPECT_EQ(warnings(), c.warning ? 1 : 0) << all_messages();
  }
}

TEST_F(RcpReaderTest, HeaderTempoHoldsWhenTheFirstTrackIsMuted) {
  rcp::File f;
  f.tempo = 150;
  // The muted track is skipped, so the header tempo must not depend on the first track being
  // played.
  f.add_track().mute = 1;
  f.add_track(1).note(60, 10, 5, 100);
  ASSERT_EQ(read_ticks(f), 0);
  EXPECT_EQ(tempos(), std::vector<int>{400000});
}

using TrackBody = std::function<void(rcp::Track&)>;

TEST_F(RcpReaderTest, LoopsRepeatTheirBodies) {
  struct Case {
    const char* what;
    bool six;
    TrackBody body;
    std::vector<int32_t> note_ons;
    const char* warning;
  };
  // A start record 0xF9 opens a loop and 0xF8 closes it with the total number of passes, so 3
  // means two jumps back. Endless is 255 in 4-byte records but 0xFFFF in 6-byte ones, where 255 is
  // an ordinary count.
  const Case cases[] = {
      {"count 3",
       false,
       [](rcp::Track& t) { t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 3); },
       {0, 10, 20},
       nullptr},
      {"6-byte count 3",
       true,
       [](rcp::Track& t) { t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 3); },
       {0, 10, 20},
       nullptr},
      {"nested 2 x 3",
       false,
       [](rcp::Track& t) {
         // One outer pass takes 10 + 3 ticks: the long note at 0, the inner ones at 10, 11 and 12.
         // The second pass starts at 13, its inner notes fall at 23 to 25, and the note after the
         // loops comes at 26.
         t.command(0xF9, 0).note(60, 10, 5, 100);
         t.command(0xF9, 0).note(62, 1, 1, 100).command(0xF8, 3);
         t.command(0xF8, 2).note(64, 1, 1, 100);
       },
       {0, 10, 11, 12, 13, 23, 24, 25, 26},
       nullptr},
      {"count 0 and 1 play once",
       false,
       [](rcp::Track& t) {
         // Counts of 0 and 1 both leave the body played a single time, so the second loop starts
         // at 10.
         t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 0);
         t.command(0xF9, 0).note(62, 10, 5, 100).command(0xF8, 1);
       },
       {0, 10},
       nullptr},
      {"endless plays once",
       false,
       [](rcp::Track& t) { t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 255); },
       {0},
       nullptr},
      {"6-byte endless plays once",
       true,
       [](rcp::Track& t) { t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 0xFFFF); },
       {0},
       nullptr},
      {"6-byte count 255 is a count", true,
       [](rcp::Track& t) { t.command(0xF9, 0).note(60, 1, 1, 100).command(0xF8, 255); },
       [] {
         // 255 passes of one tick each start notes at 0 to 254.
         std::vector<int32_t> v;
         for (int i = 0; i < 255; i++) v.push_back(i);
         return v;
       }(),
       nullptr},
      {"loop start with step 255 is no loop",
       false,
       [](rcp::Track& t) { t.command(0xF9, 255).note(60, 10, 5, 100).command(0xF8, 3); },
       {0},
       "Misplaced loop end (ch=0)"},
      {"misplaced end",
       false,
       [](rcp::Track& t) { t.note(60, 10, 5, 100).command(0xF8, 3).note(62, 10, 5, 100); },
       {0, 10},
       "Misplaced loop end (ch=0)"},
      {"17 levels",
       false,
       [](rcp::Track& t) {
         // Sixteen levels may be open at once. The seventeenth start is ignored with a warning,
         // and its end must be ignored as well: the total is one warning, so none of the 17 ends
         // counts as misplaced.
         for (int i = 0; i < 17; i++) t.command(0xF9, 0);
         t.note(60, 10, 5, 100);
         for (int i = 0; i < 17; i++) t.command(0xF8, 1);
         t.note(62, 10, 5, 100);
       },
       {0, 10},
       "Too deeply nested 16 (ch=0, Ignored this loop)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl.messages.clear();
    rcp::File f(c.six);
    c.body(f.add_track());
    ASSERT_EQ(read_ticks(f, c.six ? "t.g36" : "t.rcp"), 0);
    EXPECT_EQ(note_on_times(), c.note_ons);
    EXPECT_EQ(warnings(), c.warning ? 1 : 0) << all_messages();
    if (c.warning) {
      EXPECT_TRUE(has_message(c.warning, MSG_WARNING)) << all_messages();
    }
  }
}

TEST_F(RcpReaderTest, LoopsEndOnceTheyHaveLastedTenMinutes) {
  // Division 48 at 120 beats per minute: 57600 ticks are 600 seconds.
  struct Case {
    int body_steps;
    std::vector<int32_t> note_ons;
    bool exceeded;
  };
  // The time is checked at each loop end, and the pass under way is never cut short. With 38400
  // steps the first end is at 400 s and jumps back; the second is at 800 s and does not. With
  // 19200 steps the third end falls exactly on 600 s, which draws no warning.
  const Case cases[] = {
      {60000, {0}, true},         // longer than 600 s: plays once
      {38400, {0, 38400}, true},  // 400 s: the second end is past 600 s
      {19200, {0, 19200, 38400}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body_steps);
    ctl.messages.clear();
    // 6-byte records are needed because steps of this size do not fit the single step byte of a
    // 4-byte record.
    rcp::File f(true);
    f.add_track().command(0xF9, 0).note(60, c.body_steps, 5, 100).command(0xF8, 3);
    ASSERT_EQ(read_ticks(f, "t.g36"), 0);
    EXPECT_EQ(note_on_times(), c.note_ons);
    EXPECT_EQ(has_message("Loop time exceeded (ch=0)", MSG_WARNING), c.exceeded);
  }
}

TEST_F(RcpReaderTest, SameMeasureJumpsPlayAMeasureOnce) {
  // 44 bytes here and 46 for 6-byte records. Jump targets are offsets from the start of the track
  // header, so the first record sits right at this value.
  const int first4 = rcp::track_header_size(false);
  const int first6 = rcp::track_header_size(true);
  struct Case {
    const char* what;
    bool six;
    const char* name;
    TrackBody body;
    std::vector<int32_t> note_ons;
    const char* message;
  };
  // The usual layout: [0] note 60, [1] measure end, [2] same measure -> [0],
  // [3] note 62.
  auto measure4 = [=](int lo, int hi) {
    // The low and high bytes form the target: 44 with a high byte of 1 is 300, past the track's
    // last record. A valid jump plays the note again at 10, returns at the measure end, and the
    // last note follows at 20. After a refused jump that last note comes at 10 instead.
    return [=](rcp::Track& t) {
      t.note(60, 10, 5, 100).command(0xFD, 0).command(0xFC, 0, lo, hi).note(62, 10, 5, 100);
    };
  };
  auto measure6 = [](int gate) {
    // With 6-byte records the gate field holds the target. For G36 it is gate x 6 - 242, so 48
    // gives 46 and 10 gives -182; for G18 it is the offset itself, rounded down to a record, so 49
    // gives 46.
    return [=](rcp::Track& t) {
      t.note(60, 10, 5, 100).command(0xFD, 0).command_gate(0xFC, 0, gate).note(62, 10, 5, 100);
    };
  };
  const Case cases[] = {
      {"to the first record", false, "t.rcp", measure4(first4, 0), {0, 10, 20}, nullptr},
      {"offset rounded down",
       false,
       "t.rcp",
       measure4(first4 + 3, 0),
       {0, 10, 20},
       "Jump 47 is changed to 44"},
      {"offset high byte",
       false,
       "t.rcp",
       measure4(first4, 1),
       {0, 10},
       "RCP Invalid same measure: 300 (ch=0)"},
      {"into the header",
       false,
       "t.rcp",
       measure4(40, 0),
       {0, 10},
       "RCP Invalid same measure: 40 (ch=0)"},
      {"G36 gate x 6 - 242", true, "t.g36", measure6((first6 + 242) / 6), {0, 10, 20}, nullptr},
      {"G36 outside",
       true,
       "t.g36",
       measure6(10),
       {0, 10},
       "RCP Invalid same measure: -182 (ch=0)"},
      {"G18 rounded to a record", true, "t.g18", measure6(first6 + 3), {0, 10, 20}, nullptr},
      {"G18 outside",
       true,
       "t.g18",
       measure6(first6 + 30),
       {0, 10},
       "RCP Invalid same measure: 76 (ch=0)"},
      {"a same measure at the target is followed",
       false,
       "t.rcp",
       [=](rcp::Track& t) {
         // [0] note 60, [1] end, [2] SM -> [0], [3] SM -> [2], [4] note 62.
         t.note(60, 10, 5, 100).command(0xFD, 0).command(0xFC, 0, first4, 0);
         // This jump lands on another same-measure record, whose own target is then used. The
         // first note therefore sounds at 0, at 10 for the first jump and at 20 for this one, and
         // the last note follows at 30.
         t.command(0xFC, 0, first4 + 8, 0).note(62, 10, 5, 100);
       },
       {0, 10, 20, 30},
       nullptr},
      {"a cycle of same measures is refused",
       false,
       "t.rcp",
       [=](rcp::Track& t) {
         // [0] SM -> [1], [1] SM -> [0], [2] note 62.
         t.command(0xFC, 0, first4 + 4, 0).command(0xFC, 0, first4, 0).note(62, 10, 5, 100);
       },
       {0},
       "RCP Invalid same measure: 48 (ch=0)"},
      {"a loop end at the jump level returns",
       false,
       "t.rcp",
       [=](rcp::Track& t) {
         // [0] loop, [1] note 60, [2] end x2, [3] SM -> [1], [4] note 62.
         t.command(0xF9, 0).note(60, 10, 5, 100).command(0xF8, 2);
         // The loop gives the note at 0 and 10. The jump enters the body past its loop start, so
         // it plays the note at 20 and meets a loop end that has no open loop at this level; that
         // end returns to the record after the jump.
         t.command(0xFC, 0, first4 + 4, 0).note(62, 10, 5, 100);
       },
       {0, 10, 20, 30},
       nullptr},
      {"a same measure inside a jump returns",
       false,
       "t.rcp",
       [=](rcp::Track& t) {
         // [0] note 60, [1] SM -> [3], [2] note 62, [3] note 64, [4] SM -> [0].
         t.note(60, 10, 5, 100).command(0xFC, 0, first4 + 12, 0).note(62, 10, 5, 100);
         // The first jump plays this note at 10. The same-measure record after it then acts as a
         // return, which brings note 62 at 20. Normal play reaches this note at 30 and now follows
         // the jump, so note 60 sounds at 40 and record 1 ends that visit.
         t.note(64, 10, 5, 100).command(0xFC, 0, first4, 0);
       },
       {0, 10, 20, 30, 40},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl.messages.clear();
    rcp::File f(c.six);
    c.body(f.add_track());
    ASSERT_EQ(read_ticks(f, c.name), 0);
    EXPECT_EQ(note_on_times(), c.note_ons);
    // A case without a message checks the note times alone; it does not claim that the reader
    // stayed silent.
    if (c.message) {
      EXPECT_TRUE(has_message(c.message, MSG_WARNING)) << all_messages();
    }
  }
}

TEST_F(RcpReaderTest, ExclusiveTemplatesExpandWithParametersAndChecksums) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pattern;
    int first, second, channel;
    std::vector<uint8_t> expect;
  };
  // Six bytes over the limit: the expansion stops at 1024 bytes and still has to add the closing
  // F7, which makes 1025.
  std::vector<uint8_t> long_pattern(1030, 0x01);
  std::vector<uint8_t> long_expect(1024, 0x01);
  long_expect.push_back(0xF7);
  // In a template 0x80 and 0x81 stand for the two parameters, 0x82 for the channel, 0x83 restarts
  // the sum and 0x84 puts in the checksum. The checksum brings the sum to a multiple of 128: 40 +
  // 00 + 04 + 64 is 0xA8, which leaves 40 in seven bits, and 128 - 40 = 88 is 0x58. An F7 in the
  // template ends it, and bytes after that are dropped.
  const Case cases[] = {
      {"GS master volume",
       {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x80, 0x84, 0xF7},
       0x64,
       0,
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7}},
      {"sum of a multiple of 128 gives 0",
       {0x83, 0x40, 0x40, 0x84, 0xF7},
       0,
       0,
       0,
       {0x40, 0x40, 0x00, 0xF7}},
      {"sum without a reset counts from the start",
       {0x10, 0x20, 0x84, 0xF7},
       0,
       0,
       0,
       {0x10, 0x20, 0x50, 0xF7}},
      {"second parameter and channel",
       {0x43, 0x82, 0x81, 0x84, 0xF7, 0x11},
       0,
       5,
       3,
       {0x43, 0x03, 0x05, 0x35, 0xF7}},
      {"no end in the template", {0x01, 0x02}, 0, 0, 0, {0x01, 0x02, 0xF7}},
      {"a parameter of F7 does not end it", {0x80, 0x01, 0xF7}, 0xF7, 0, 0, {0xF7, 0x01, 0xF7}},
      {"longer than 1024 bytes", long_pattern, 0, 0, 0, long_expect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        expand_rcp_exclusive(c.pattern.data(), c.pattern.size(), c.first, c.second, c.channel),
        c.expect);
  }
}

TEST_F(RcpReaderTest, UserAndChannelExclusivesGoThroughTheInterpreter) {
  rcp::File f;
  // GS master volume with the value from the first parameter.
  f.user_exclusive[2] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x80, 0x84, 0xF7};
  rcp::Track& t = f.add_track(1);
  // 0x92 picks the template at index 2, filled in above, and 127 takes the place of its 0x80 byte.
  t.command(0x92, 5, 127, 0);
  // Channel exclusive: GS reset split over 2-byte pieces, then a note that
  // is read as the next record.
  t.command(0x98, 5, 0, 0);
  // Each continuation record starts with F7 and a byte that is not part of the data, then brings
  // two data bytes. The template codes work here too: 0x83 restarts the sum and 0x84 adds the
  // checksum.
  t.raw({0xF7, 0, 0x41, 0x10}).raw({0xF7, 0, 0x42, 0x12}).raw({0xF7, 0, 0x83, 0x40});
  t.raw({0xF7, 0, 0x00, 0x7F}).raw({0xF7, 0, 0x00, 0x84});
  t.note(60, 10, 5, 100);
  // Roland parameters: device 10 / model 42, base 40 1A, part 11 becomes a
  // drum part (channel 10).
  t.command(0xDF, 0, 0x10, 0x42).command(0xDD, 0, 0x40, 0x1A).command(0xDE, 5, 0x15, 0x01);
  // The steps so far are 5, 5, 10 and 5, so this note starts at 25 and shows that the setup
  // records with step 0 took no time.
  t.note(62, 10, 5, 100);
  ASSERT_EQ(read_ticks(f), 0) << all_messages();
  const std::vector<std::string> expect = {
      "ME_MASTER_VOLUME 0 255 255 @0", "ME_RESET 0 2 0 @5",      "ME_NOTEON 1 60 100 @10",
      "ME_NOTEOFF 1 60 0 @15",         "ME_DRUMPART 10 1 0 @20", "ME_NOTEON 1 62 100 @25",
      "ME_NOTEOFF 1 62 0 @30",
  };
  // Called without types, so an extra event of any kind would fail the comparison as well.
  EXPECT_EQ(listed(), expect);
  EXPECT_EQ(warnings(), 0) << all_messages();
  EXPECT_EQ(midi_file_info(player, "test.rcp", false)->maker_id, 0x41);
}

TEST_F(RcpReaderTest, ChannelExclusiveCollectsAtMost1018Bytes) {
  rcp::File f;
  f.add_track().command(0x98, 0);
  // 1018 bytes are 509 records of two bytes. The other 91 are not swallowed silently: each is read
  // as a record of its own and warned about.
  for (int i = 0; i < 600; i++) f.tracks[0].raw({0xF7, 0, 0x01, 0x01});
  f.tracks[0].note(60, 10, 5, 100);
  ASSERT_EQ(read_ticks(f), 0);
  // The pieces after the first 509 are lone second events.
  EXPECT_EQ(messages_with("Something's wrong: 2nd Event is appeared", MSG_WARNING), 600 - 509);
  EXPECT_EQ(note_on_times(), std::vector<int32_t>{0});
}

TEST_F(RcpReaderTest, ParameterCommandsWarnWhenUsedBeforeTheirSetup) {
  struct Case {
    int code;
    std::vector<std::string> warnings;
  };
  // 0xDE and 0xD1 rely on an address base and a device number set by earlier records, and each
  // missing one gives its own warning. 0xD3 needs neither.
  const Case cases[] = {
      {0xDE,
       {"RolPara used before initializing RolBase", "RolPara used before initializing RolDev#"}},
      {0xD1,
       {"YamPara used before initializing YamBase", "YamPara used before initializing YamDev#"}},
      {0xD3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ctl.messages.clear();
    rcp::File f;
    f.add_track().command(c.code, 7, 0x15, 0x01).note(60, 10, 5, 100);
    ASSERT_EQ(read_ticks(f), 0);
    for (const std::string& w : c.warnings) EXPECT_TRUE(has_message(w, MSG_WARNING)) << w;
    EXPECT_EQ(warnings(), static_cast<int>(c.warnings.size())) << all_messages();
    // The step of 7 is taken even when the command was warned about, so the notes after it keep
    // their place.
    EXPECT_EQ(note_on_times(), std::vector<int32_t>{7});
  }
}

TEST_F(RcpReaderTest, ChannelCommandsBecomeEventsWithSevenBitParameters) {
  struct Case {
    int code, first, second;
    std::vector<std::string> expect;
  };
  // The top bit is masked off, not limited: 0x85 becomes 5 and 0xFF becomes 127. 0xE2 gives two
  // events, with the bank from the second parameter ahead of the program from the first, since a
  // bank chosen afterwards would come too late for that program. Controller 3 has no event of its
  // own and vanishes.
  const Case cases[] = {
      {0xEC, 5, 0, {"ME_PROGRAM 2 5 0 @0"}},
      {0xEC, 0x85, 0, {"ME_PROGRAM 2 5 0 @0"}},
      {0xE2, 5, 3, {"ME_TONE_BANK_MSB 2 3 0 @0", "ME_PROGRAM 2 5 0 @0"}},
      {0xEB, 7, 100, {"ME_MAINVOLUME 2 100 0 @0"}},
      {0xEB, 0x87, 0xFF, {"ME_MAINVOLUME 2 127 0 @0"}},
      {0xEB, 3, 100, {}},
      {0xEA, 0x90, 0, {"ME_CHANNEL_PRESSURE 2 16 0 @0"}},
      {0xED, 60, 30, {"ME_KEYPRESSURE 2 60 30 @0"}},
      {0xEE, 0, 64, {"ME_PITCHWHEEL 2 0 64 @0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    rcp::File f;
    f.add_track(2).command(c.code, 5, c.first, c.second).note(60, 10, 5, 100);
    ASSERT_EQ(read_ticks(f), 0);
    // The note is expected at 5 in each case, so a command that gives no event must still take its
    // step.
    std::vector<std::string> expect = c.expect;
    expect.push_back("ME_NOTEON 2 60 100 @5");
    expect.push_back("ME_NOTEOFF 2 60 0 @10");
    EXPECT_EQ(listed(), expect);
  }
}

TEST_F(RcpReaderTest, ChannelChangeMovesOrSilencesTheTrack) {
  rcp::File f;
  rcp::Track& t = f.add_track(0);
  // The parameter counts channels from 1, with 0 for off, so 3 means channel 2 and 41 means
  // channel 40.
  t.command(0xE6, 2, 3).note(60, 10, 5, 100);   // channel 2
  // The silenced note still takes its 10 ticks, from 12 to 22, so the note on channel 40 starts at
  // 22 and not at 12.
  t.command(0xE6, 0, 0).note(61, 10, 5, 100);   // off: nothing, time goes on
  t.command(0xEC, 0, 9);                        // dropped as well
  t.command(0xE6, 0, 41).note(62, 10, 5, 100);  // channel 40
  t.command(0xE6, 0, 1).note(63, 10, 5, 100);   // channel 0
  ASSERT_EQ(read_ticks(f), 0);
  const std::vector<std::string> expect = {"ME_NOTEON 2 60 100 @2",   "ME_NOTEOFF 2 60 0 @7",
                                           "ME_NOTEON 40 62 100 @22", "ME_NOTEOFF 40 62 0 @27",
                                           "ME_NOTEON 0 63 100 @32",  "ME_NOTEOFF 0 63 0 @37"};
  EXPECT_EQ(listed(), expect);
  EXPECT_TRUE(has_message("MIDI channel off", MSG_INFO));
  EXPECT_TRUE(has_message("RCP: Invalid channel: 40", MSG_WARNING));
}

TEST_F(RcpReaderTest, CommentsBecomeTextEventsOrMessages) {
  for (bool six : {false, true}) {
    for (int trace : {0, 1}) {
      SCOPED_TRACE(testing::Message() << six << trace);
      ctl.messages.clear();
      player.settings.trace_text_meta = trace;
      rcp::File f(six);
      rcp::Track& t = f.add_track();
      // Padded with spaces to whole pieces: 15 characters are three pieces of five and 14 are
      // seven pieces of two. The reader must trim the padding again.
      const std::string text = six ? "Hello, world   " : "Hello, world  ";
      const size_t piece = six ? 5 : 2;
      for (size_t i = 0; i < text.size(); i += piece) {
        // The first piece carries the comment code and the later ones the continuation code. A
        // continuation that follows no such command would be warned about.
        std::vector<uint8_t> r = {static_cast<uint8_t>(i == 0 ? 0xF6 : 0xF7)};
        if (!six) r.push_back(7);  // the step byte: comments take no time
        for (size_t k = 0; k < piece; k++) r.push_back(static_cast<uint8_t>(text[i + k]));
        t.raw(r);
      }
      t.note(60, 10, 5, 100);
      ASSERT_EQ(read_ticks(f, six ? "t.g36" : "t.rcp"), 0);
      EXPECT_EQ(note_on_times(), std::vector<int32_t>{0});
      std::vector<std::string> texts = listed({ME_TEXT});
      // The comment takes one path or the other, never both: an event when text is traced, a
      // message otherwise. The a field of the event, here 1, is the number event_text looks the
      // string up by.
      if (trace) {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "ME_TEXT 0 1 0 @0");
        EXPECT_STREQ(event_text(player, 1), "Hello, world");
        EXPECT_FALSE(has_message("Comment: Hello, world"));
      } else {
        EXPECT_TRUE(texts.empty());
        EXPECT_TRUE(has_message("Comment: Hello, world", MSG_INFO)) << all_messages();
      }
      EXPECT_EQ(warnings(), 0) << all_messages();
    }
  }
  player.settings.trace_text_meta = false;
}

TEST_F(RcpReaderTest, CommentTextStopsAfterFiftyEightCharacters) {
  player.settings.trace_text_meta = true;
  rcp::File f;
  rcp::Track& t = f.add_track();
  t.raw({0xF6, 0, 'a', 'b'});
  // Two characters from the first record and 56 from 28 of these fill the 58. The last two records
  // are left over and are reported as stray continuations.
  for (int i = 0; i < 30; i++) t.raw({0xF7, 0, 'c', 'd'});
  ASSERT_EQ(read_ticks(f), 0);
  EXPECT_EQ(std::string(event_text(player, 1)).size(), 58u);
  EXPECT_EQ(messages_with("Something's wrong: 2nd Event is appeared"), 2);
}

TEST_F(RcpReaderTest, UnsupportedAndUnknownCommandsAreReported) {
  struct Case {
    std::vector<uint8_t> record;
    bool six;
    const char* message;
    int message_kind;
    std::vector<int32_t> note_ons;  // of the note after it
  };
  // The expected note time tells whether a record's step counted. Known but unsupported commands
  // take theirs, so the note comes at 5; unknown codes and 0xF5 take none, so it stays at 0. After
  // 0xFE, or after 0xE9 with exactly these parameters, the track is over and the note is never
  // reached.
  const Case cases[] = {
      {{0xE1, 5, 1, 2}, false, "BnkLPrg is not supported: 0x01 0x02", MSG_WARNING, {5}},
      {{0xE5, 5, 1, 2}, false, "Key scan 0x01 0x02 is not supported", MSG_WARNING, {5}},
      {{0xC0, 5, 1, 2},
       false,
       "RCP DX7 function is not unsupported: 0xc0 0x05 0x01 0x02 (ch=0)",
       MSG_WARNING,
       {5}},
      {{0xDC, 5, 1, 2},
       false,
       "RCP MKS-7 is not unsupported: 0xdc 0x05 0x01 0x02 (ch=0)",
       MSG_WARNING,
       {5}},
      {{0xCF, 2, 5, 0, 1, 0},
       true,
       "RCP TX802 P PCED is not unsupported: 0xcf 0x02 0x05 0x00 0x01 (ch=0)",
       MSG_WARNING,
       {5}},
      {{0xF5, 5, 1, 2}, false, nullptr, 0, {0}},
      {{0xA0, 5, 1, 2}, false, "RCP Unknown Command: 0xa0 0x05 0x01 0x02 (ch=0)", MSG_WARNING, {0}},
      {{0xC4, 5, 1, 2, 3, 4},
       true,
       "RCP Unknown Command: 0xc4 0x05 0x01 0x02 0x03 0x04 (ch=0)",
       MSG_WARNING,
       {0}},
      {{0xE9, 0xF0, 0xE0, 0x80}, false, "RCP e9 f0 e0 80 is end of track ??", MSG_ERROR, {}},
      {{0xFE, 0, 0, 0}, false, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "no message");
    ctl.messages.clear();
    rcp::File f(c.six);
    f.add_track().raw(c.record).note(60, 10, 5, 100);
    ASSERT_EQ(read_ticks(f, c.six ? "t.g36" : "t.rcp"), 0);
    EXPECT_EQ(note_on_times(), c.note_ons);
    if (c.message) {
      EXPECT_TRUE(has_message(c.message, c.message_kind)) << all_messages();
    }
  }
}

TEST_F(RcpReaderTest, TruncatedTrackKeepsWhatWasReadAndEndsTheFile) {
  rcp::File f;
  f.add_track(0).note(60, 10, 5, 100).note(61, 10, 5, 100);
  f.add_track(1).note(62, 10, 5, 100).note(63, 10, 5, 100).note(64, 10, 5, 100);
  std::vector<uint8_t> bytes = f.bytes();
  // Cut inside the third record of the second track.
  bytes.resize(RCP4_TRACKS_AT + 44 + 8 + 44 + 8 + 2);
  std::vector<MidiEvent> ev = read(bytes, "cut.rcp");
  ASSERT_FALSE(ev.empty()) << all_messages();
  // Two notes from the whole track and two from the cut one. Half a record gives nothing, and the
  // notes already begun still get their offs.
  EXPECT_EQ(of_type(ev, ME_NOTEON).size(), 4u);
  EXPECT_EQ(of_type(ev, ME_NOTEOFF).size(), 4u);
  EXPECT_TRUE(has_message("Warning: cut.rcp: Too shorten midi file.", MSG_ERROR));

  // A cut inside a track header ends the file the same way.
  ctl.messages.clear();
  // Leaves 20 of the 44 header bytes of the second track, so none of its notes can be read.
  bytes.resize(RCP4_TRACKS_AT + 44 + 8 + 20);
  // The result is still 0: a cut after the file header is reported, but it does not turn the song
  // down.
  ASSERT_EQ(read_ticks(bytes, "cut.rcp"), 0);
  EXPECT_EQ(note_on_times(), (std::vector<int32_t>{0, 10}));
  EXPECT_TRUE(has_message("Warning: cut.rcp: Too shorten midi file.", MSG_ERROR));
}

TEST_F(RcpReaderTest, TrackSizeDecidesWhereTheNextTrackStarts) {
  rcp::File f;
  rcp::Track& a = f.add_track(0);
  a.note(60, 10, 5, 100).note(61, 10, 5, 100);
  a.size = 44 + 4;  // the second record belongs to nothing; the next track follows it
  f.add_track(1).note(62, 10, 5, 100);
  // The writer still puts out both records of the first track, although its size field now covers
  // just the header and one record.
  std::vector<uint8_t> bytes = f.bytes();
  // Move the second track so that it starts right after the first's size.
  bytes.erase(bytes.begin() + RCP4_TRACKS_AT + 48, bytes.begin() + RCP4_TRACKS_AT + 52);
  ASSERT_EQ(read_ticks(bytes), 0) << all_messages();
  // A reader that ran on to an end record would take the second track's header for notes. Note 62
  // on channel 1 at 0 shows that it was read as a header.
  EXPECT_EQ(notes(), (std::vector<std::string>{"ME_NOTEON 0 60 100 @0", "ME_NOTEON 1 62 100 @0",
                                               "ME_NOTEOFF 0 60 0 @5", "ME_NOTEOFF 1 62 0 @5"}));
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(RcpReaderTest, RunawayZeroTimeLoopsEndTheReading) {
  ctl.verbosity = 1;  // no per-record debug messages
  rcp::File f;
  rcp::Track& t = f.add_track();
  t.note(60, 10, 5, 100);
  // Sixteen levels is the deepest nesting the reader accepts. With 254 passes on each level the
  // body would be played 254 to the 16th power times, and since no tick passes inside, the
  // ten-minute limit can never end it.
  for (int i = 0; i < 16; i++) t.command(0xF9, 0);
  t.command(0xF5, 0);  // takes no time and adds nothing
  for (int i = 0; i < 16; i++) t.command(0xF8, 254);
  f.add_track(1).note(62, 10, 5, 100);
  // Giving up on the loops is not a failure: the reader returns 0, and a warning tells the user
  // that the song is incomplete.
  ASSERT_EQ(read_ticks(f), 0);
  EXPECT_TRUE(has_message("RCP: Too many records played (ch=0); the rest of the song is dropped",
                          MSG_WARNING))
      << all_messages();
  // The note before the loops is kept; the next track is not read.
  EXPECT_EQ(notes(), (std::vector<std::string>{"ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @5"}));
}

TEST_F(RcpReaderTest, LongLoopsStopAtTheEventLimit) {
  // 16 nested loops of 254 around a note: far more notes than the event
  // list takes; the reading stops at the limit and keeps the song.
  // A fine time base keeps the loops under their ten minutes.
  ctl.verbosity = 1;
  rcp::File f(true);
  // At 120 beats per minute this makes 120000 ticks a second, so ten minutes are 72000000 ticks.
  // With one tick to a note, the event limit is reached long before the time limit.
  f.timebase = 60000;
  rcp::Track& t = f.add_track();
  for (int i = 0; i < 16; i++) t.command(0xF9, 0);
  t.note(60, 1, 1, 100);
  for (int i = 0; i < 16; i++) t.command(0xF8, 254);
  f.add_track(1).note(62, 10, 5, 100);
  ASSERT_EQ(read_ticks(f, "t.g36"), 0);
  EXPECT_TRUE(player.midi.events.overflow);
  // The list is filled exactly to its limit, with no event beyond it.
  EXPECT_EQ(player.midi.events.count(), MAX_MIDI_EVENTS);
  // Reported once for the whole read, not again for each event that no longer fits.
  EXPECT_EQ(messages_with("Maxmum number of events is exceeded"), 1);
}

}  // namespace
