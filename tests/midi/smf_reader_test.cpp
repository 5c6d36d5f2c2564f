/*
 * Builds Standard MIDI Files byte by byte in memory, reads them back and checks three results: the
 * finished event list, the messages the reader printed and the record kept for the file name. A
 * Track collects delta times and messages, a File wraps tracks in a header that may be made wrong
 * on purpose, and read() passes the bytes to the reader and returns its events. Player settings
 * have to be changed before read(), and the file record and stored texts are looked up in the
 * player after it. The title tests at the end write real files to a temporary directory, because
 * the title scan takes a path.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "midi/midi_state.h"
#include "tests/midi/midi_test_util.h"

namespace {

using smf::File;
using smf::Track;

// At 960 Hz and 480 ticks per quarter one tick is one sample, so finished
// times read as ticks (after the leading silence).
class SmfReaderTest : public MidiTest {
 protected:
  // At 500000 us per quarter, 480 ticks last 0.5 s, which is 480 samples at 960 Hz. Tests that set
  // another rate, division or tempo lose this equality and have to work out their sample times
  // themselves.
  SmfReaderTest() { player.settings.output_rate = 960; }

  // Format 0 is the default because a single track needs no merging. The track is copied into the
  // file, so later changes to t do not reach it.
  static File one_track(const Track& t, int format = 0) {
    File f;
    f.format = format;
    f.tracks.push_back(t);
    return f;
  }

  // Channel events in order, as "type ch a b @time".
  static std::vector<std::string> channel_events(const std::vector<MidiEvent>& events) {
    // Tempo, marker, lyric and end events are dropped here, so a test that is about those picks
    // them out with of_type or looks at the raw list instead.
    std::vector<std::string> out;
    for (const MidiEvent& e : events)
      if (is_channel_event(e.type))
        out.push_back(std::string(event_name(e.type)) + " " + std::to_string(e.channel) + " " +
                      std::to_string(e.a) + " " + std::to_string(e.b) + " @" +
                      std::to_string(e.time));
    return out;
  }

  // The event carries just a number, put together by event_word, and the characters are found
  // through the player. The event alone is therefore not enough to get the text back.
  std::string text_of(const MidiEvent& e) const { return event_text(player, event_word(e)); }
  // The default name is the one read() uses when it gets none. A test that reads under another
  // name has to pass the same name here to reach the matching record.
  const MidiFileInfo& info(const char* name = "test.mid") {
    return *midi_file_info(player, name, false);
  }
};

TEST_F(SmfReaderTest, RunningStatusAndNoteOnWithVelocityZero) {
  Track t;
  // Running status leaves out the status byte: {62, 90} repeats the note-on of channel 0. Velocity
  // 0 turns the last of the three into a note-off at 0 + 10 + 10 = 20.
  t.note_on(0, 0, 60, 100).running(10, {62, 90}).running(10, {64, 0});
  t.control(5, 1, 7, 99).running(0, {10, 32});
  t.program(5, 2, 5).running(1, {6});
  // The 14-bit value goes out as two 7-bit halves, low one first: 0x2001 & 0x7F = 1 and 0x2001 >>
  // 7 = 64, which gives "3 1 64" below.
  t.pitch_wheel(1, 3, 0x2001).end();
  std::vector<MidiEvent> ev = read(one_track(t));
  ASSERT_FALSE(ev.empty()) << all_messages();
  // Controllers 7 and 10 come back as event types of their own, with the controller's value in a
  // and 0 in b. Program changes are laid out the same way.
  std::vector<std::string> expect = {
      "ME_NOTEON 0 60 100 @0",    "ME_NOTEON 0 62 90 @10",    "ME_NOTEOFF 0 64 0 @20",
      "ME_MAINVOLUME 1 99 0 @25", "ME_PAN 1 32 0 @25",        "ME_PROGRAM 2 5 0 @30",
      "ME_PROGRAM 2 6 0 @31",     "ME_PITCHWHEEL 3 1 64 @32",
  };
  EXPECT_EQ(channel_events(ev), expect);
  // The end event is not a channel event, so the comparison above cannot see it and it needs a
  // check of its own.
  EXPECT_EQ(ev.back().type, ME_EOT);
  EXPECT_EQ(errors(), 0) << all_messages();
  EXPECT_EQ(info().read_ok, 1);
  EXPECT_EQ(info().file_type, FILE_TYPE_SMF);
}

// Each channel message takes its own number of data bytes: a note that
// follows it with a status byte of its own reads back whole.  (A first note
// holds the song's start, which finishing moves to the first note.)
TEST_F(SmfReaderTest, EachChannelMessageTakesItsDataBytes) {
  const struct {
    std::vector<uint8_t> message;  // on channel 0, moved to channel 2
    const char* event;             // as channel_events writes it
  } cases[] = {
      {{0x80, 61, 40}, "ME_NOTEOFF 2 61 40 @1"},
      {{0x90, 61, 40}, "ME_NOTEON 2 61 40 @1"},
      {{0xA0, 61, 40}, "ME_KEYPRESSURE 2 61 40 @1"},
      {{0xB0, 7, 40}, "ME_MAINVOLUME 2 40 0 @1"},
      {{0xC0, 9}, "ME_PROGRAM 2 9 0 @1"},
      {{0xD0, 40}, "ME_CHANNEL_PRESSURE 2 40 0 @1"},
      {{0xE0, 0x11, 0x22}, "ME_PITCHWHEEL 2 17 34 @1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // The table is const, so the channel is set in a copy. The low four bits of a status byte are
    // the channel: 0x90 | 2 = 0x92.
    std::vector<uint8_t> message = c.message;
    message[0] |= 2;
    Track t;
    // The message stands between two notes so that a wrong byte count shows. One byte too few or
    // too many would put the delta time 3 or the status 0x92 in the wrong place, and the last note
    // would no longer read as note 70 at 1 + 3 = 4.
    t.note_on(0, 2, 50, 80).raw(1, message).note_on(3, 2, 70, 90).end();
    const std::vector<std::string> expect = {"ME_NOTEON 2 50 80 @0", c.event,
                                             "ME_NOTEON 2 70 90 @4"};
    EXPECT_EQ(channel_events(read(one_track(t))), expect) << all_messages();
    EXPECT_EQ(errors(), 0) << all_messages();
  }
}

TEST_F(SmfReaderTest, DataByteRightAfterTheTrackHeaderIsANoteOffOfTheCurrentPort) {
  Track t;
  // No status byte has come yet, so {60, 64} depends on the status a track starts with. The
  // expected event shows that this is a note-off on channel 0.
  t.raw(0, {60, 64}).note_on(0, 0, 61, 1);
  // The port meta event leaves the running status alone: {62, 5} still counts as a note-on of
  // channel 0, but the new port moves it to channel 16.
  t.port(0, 1).raw(0, {62, 5}).end();
  std::vector<MidiEvent> ev = read(one_track(t));
  std::vector<std::string> expect = {"ME_NOTEOFF 0 60 64 @0", "ME_NOTEON 0 61 1 @0",
                                     "ME_NOTEON 16 62 5 @0"};
  EXPECT_EQ(channel_events(ev), expect);
}

TEST_F(SmfReaderTest, PortMetaEventMovesTheTrackToChannels16To31) {
  File f;
  f.format = 1;
  Track a, b;
  // Port 0 plays channels 0, 9 and 15 itself, so port 1's stay on port 1.
  a.note_on(0, 0, 60, 100).note_on(0, 9, 35, 100).note_on(0, 15, 41, 100).end();
  // Port 1 adds 16 to the channel: 9 becomes 25 and 15 becomes 31, which is also the highest
  // channel the record reports.
  b.port(0, 1).note_on(0, 9, 36, 100).note_on(0, 15, 40, 100).end();
  f.tracks = {a, b};
  std::vector<MidiEvent> ev = read(f);
  std::vector<std::string> expect = {"ME_NOTEON 0 60 100 @0", "ME_NOTEON 9 35 100 @0",
                                     "ME_NOTEON 15 41 100 @0", "ME_NOTEON 25 36 100 @0",
                                     "ME_NOTEON 31 40 100 @0"};
  EXPECT_EQ(channel_events(ev), expect);
  EXPECT_TRUE(has_message("(MIDI port number 1)"));
  EXPECT_EQ(info().max_channel, 31);
}

TEST_F(SmfReaderTest, FormatZeroReadsOnlyTheFirstTrackChunkWhateverTheCount) {
  File f;
  f.format = 0;
  // The header claims more tracks than the two chunks that follow. Format 0 stops after the first,
  // so neither the wrong count nor the second chunk causes an error, and the header message still
  // prints the 3 as given.
  f.claimed_tracks = 3;
  Track a, b;
  a.note_on(0, 0, 60, 100).end();
  b.note_on(0, 0, 61, 100).end();
  f.tracks = {a, b};
  std::vector<MidiEvent> ev = read(f);
  EXPECT_EQ(channel_events(ev), std::vector<std::string>{"ME_NOTEON 0 60 100 @0"});
  EXPECT_EQ(errors(), 0) << all_messages();
  EXPECT_TRUE(has_message("Format: 0  Tracks: 3  Divisions: 480"));
}

TEST_F(SmfReaderTest, FormatOneMergesAndFormatTwoAppends) {
  Track a, b;
  a.note_on(0, 0, 60, 100).note_off(480, 0, 60).end();
  b.note_on(240, 1, 62, 100).note_off(480, 1, 62).end();
  File f;
  f.tracks = {a, b};
  f.format = 1;
  // Merged tracks share one start: the second plays at 240 and 240 + 480 = 720, between and after
  // the events of the first.
  std::vector<std::string> merged = {"ME_NOTEON 0 60 100 @0", "ME_NOTEON 1 62 100 @240",
                                     "ME_NOTEOFF 0 60 0 @480", "ME_NOTEOFF 1 62 0 @720"};
  EXPECT_EQ(channel_events(read(f, "one.mid")), merged);
  f.format = 2;
  // In format 2 the second track starts where the first ended, at 480: its events fall on 480 +
  // 240 = 720 and 720 + 480 = 1200.
  std::vector<std::string> appended = {"ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @480",
                                       "ME_NOTEON 1 62 100 @720", "ME_NOTEOFF 1 62 0 @1200"};
  EXPECT_EQ(channel_events(read(f, "two.mid")), appended);
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(SmfReaderTest, ManyTracksMergeInTimeOrderThenTrackOrder) {
  // Tracks whose events go back and forth in time: the merged list is the
  // events sorted by time, earlier tracks first at equal times, each track's
  // own order kept.
  File f;
  f.format = 1;
  struct Expected {
    uint32_t time;
    size_t order;
    std::string text;
  };
  std::vector<Expected> expected;
  // A fixed seed gives the same tracks in each run, so a failure can be repeated. The unsigned
  // multiplication may wrap, and the result is taken from the upper bits because the low bits of
  // such a generator repeat after few steps.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int track = 0; track < 300; track++) {
    Track t;
    uint32_t time = next(50);
    for (int k = 0; k < 3; k++) {
      // The first delta is the track's start, 0 to 49. Later ones are 0, 10, 20 or 30, so that
      // equal times turn up both inside a track and between tracks. The expected times are not
      // shifted, which relies on some track starting at tick 0; otherwise finishing would remove
      // the leading silence.
      const uint32_t delta = k == 0 ? time : next(4) * 10;
      time = k == 0 ? time : time + delta;
      const int channel = track % 16, note = (track * 3 + k) % 128;
      t.note_on(delta, channel, note, 100);
      expected.push_back({time, expected.size(),
                          "ME_NOTEON " + std::to_string(channel) + " " + std::to_string(note) +
                              " 100 @" + std::to_string(time)});
    }
    f.tracks.push_back(t.end());
  }
  // The list was filled track by track, so its order before sorting is already the wanted order
  // for equal times. A plain sort could swap such events and make the expectation wrong.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.time < b.time; });
  std::vector<std::string> want;
  for (const Expected& e : expected) want.push_back(e.text);
  EXPECT_EQ(channel_events(read(f)), want);
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(SmfReaderTest, LongTextsKeepTheirFirst1024Bytes) {
  std::string lyric(5000, 'a');
  // The letters repeat every 26 characters and 1024 is not a multiple of 26, so a text taken from
  // the wrong place would not match the expected prefix.
  for (size_t i = 0; i < lyric.size(); i++) lyric[i] = static_cast<char>('a' + i % 26);
  Track t;
  // The first note is at tick 10 but is expected at 0, because the silence before it is cut. The
  // note-off 20 ticks later then reads as 20, not 30.
  t.text(0, 5, lyric).text(0, 6, std::string(3000, 'm')).note_on(10, 0, 60, 100);
  t.note_off(20, 0, 60).end();
  std::vector<MidiEvent> ev = read(one_track(t));
  std::vector<MidiEvent> lyrics = of_type(ev, ME_LYRIC);
  ASSERT_EQ(lyrics.size(), 1u);
  EXPECT_EQ(text_of(lyrics[0]), lyric.substr(0, 1024));
  std::vector<MidiEvent> markers = of_type(ev, ME_MARKER);
  ASSERT_EQ(markers.size(), 1u);
  // The parentheses are added to a marker after the cut, so the stored text is 1026 characters
  // long.
  EXPECT_EQ(text_of(markers[0]), "(" + std::string(1024, 'm') + ")");
  // The events after the long texts are read as they stand.
  EXPECT_EQ(channel_events(ev),
            (std::vector<std::string>{"ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @20"}));
  EXPECT_EQ(errors(), 0) << all_messages();

  // A text cut short by the end of the file is damage, as before.
  Track cut;
  // The length bytes 0x81 0x80 0x00 carry 7 bits each: 1 * 16384 + 0 * 128 + 0 = 16384.
  cut.note_on(0, 0, 60, 100).raw(0, {0xFF, 0x05, 0x81, 0x80, 0x00});
  File short_file = one_track(cut);
  std::vector<uint8_t> bytes = short_file.bytes();
  bytes.insert(bytes.end(), 2000, 'x');  // 2000 of the 16384 bytes the length gives
  read(bytes, "cut.mid");
  // The count was still zero after the first read, so what it holds here comes from the cut file.
  EXPECT_GT(errors(), 0);
}

TEST_F(SmfReaderTest, LongerHeaderIsSkippedWithAWarning) {
  Track t;
  t.note_on(0, 0, 60, 100).end();
  File f = one_track(t);
  // The usual header body is 6 bytes. With 8, the tracks begin at 8 + 8 = 16, and a reader that
  // kept to the usual 14 would look for the track header two bytes too early.
  f.header_length = 8;
  std::vector<MidiEvent> ev = read(f);
  EXPECT_TRUE(has_message("test.mid: MIDI file header size 8 bytes", MSG_WARNING));
  EXPECT_EQ(channel_events(ev).size(), 1u);
  EXPECT_EQ(info().header_end, 16);
}

TEST_F(SmfReaderTest, SmpteDivisionGivesTicksPerSecond) {
  // Replaces the fixture's rate so that a tick is no whole number of samples and the rounding
  // shows in the times.
  player.settings.output_rate = 44100;
  Track t;
  t.note_on(0, 0, 60, 100).note_off(1000, 0, 60).note_on(500, 0, 62, 100).end();
  File f = one_track(t);
  // The high byte is the negative frame rate, -25 = 0xE7, and the low byte the ticks per frame, 40
  // = 0x28. Together they give 25 * 40 = 1000 ticks per second, which is reported as the division.
  f.division = smf::smpte_division(25, 40);
  EXPECT_EQ(f.division, 0xE728);
  std::vector<MidiEvent> ev = read(f);
  EXPECT_TRUE(has_message("Format: 0  Tracks: 1  Divisions: 1000"));
  EXPECT_EQ(info().divisions, 1000);
  // 1000 ticks per quarter at 500000 us per quarter: 1000 ticks = 0.5 s,
  // through 16.16 samples per tick floor(44100 * 32768 / 1000) = 1445068:
  // 1000 ticks = 1445068000 >> 16 = 22049, 1500 ticks = 33074.
  std::vector<std::string> expect = {"ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @22049",
                                     "ME_NOTEON 0 62 100 @33074"};
  EXPECT_EQ(channel_events(ev), expect);
}

TEST_F(SmfReaderTest, TrackWithoutEndKeepsWhatWasReadBeforeTheFileEnded) {
  Track t;
  t.note_on(0, 0, 60, 100).note_off(10, 0, 60).raw(5, {0x90, 64});  // cut inside an event
  File f;
  f.format = 1;
  Track second;
  second.note_on(0, 1, 70, 100).end();
  f.tracks = {t, second};  // the damaged first track ends the reading
  std::vector<uint8_t> bytes = f.bytes();
  // Cut the file right after the first track's body.
  bytes.resize(14 + 8 + t.body.size());
  std::vector<MidiEvent> ev = read(bytes);
  ASSERT_FALSE(ev.empty());
  // The count matters: the broken event is reported once, and the absent second track must not
  // bring the same message again.
  EXPECT_EQ(messages_with("Warning: test.mid: Too shorten midi file.", MSG_ERROR), 1)
      << all_messages();
  std::vector<std::string> expect = {"ME_NOTEON 0 60 100 @0", "ME_NOTEOFF 0 60 0 @10"};
  EXPECT_EQ(channel_events(ev), expect);
  // An early end does not make the file unreadable: the events read so far are kept and the record
  // still says it was read.
  EXPECT_EQ(info().read_ok, 1);
}

TEST_F(SmfReaderTest, DamagedTrackKeepsEventsAndStopsFurtherTracks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> damage;
    const char* message;
  };
  // The first case breaks the delta time itself, since its fourth byte still announces another
  // one. The others start with a sound delta time of 0 and then run out: a port without its
  // number, a sysex with 1 of 5 bytes, a name with 1 of 5 and a note without its velocity.
  const Case cases[] = {
      {"vlq.mid",
       {0x81, 0x81, 0x81, 0x81, 0x01},
       "vlq.mid: Illigal Variable-length quantity format."},
      {"port.mid", {0x00, 0xFF, 0x21, 0x01}, "Warning: port.mid: Too shorten midi file."},
      {"sysex.mid", {0x00, 0xF0, 0x05, 0x41}, "Warning: sysex.mid: Too shorten midi file."},
      {"meta.mid", {0x00, 0xFF, 0x03, 0x05, 'a'}, "Warning: meta.mid: Too shorten midi file."},
      {"note.mid", {0x00, 0x90, 0x40}, "Warning: note.mid: Too shorten midi file."},
  };
  for (const Case& c : cases) {
    // Messages pile up in ctl, so they are cleared to keep a match from an earlier case from
    // passing this one.
    ctl.messages.clear();
    Track a;
    a.note_on(0, 0, 60, 100);
    // Written straight into the body because the damage brings its own delta time. No end()
    // follows, as the end of the file has to come inside the event.
    a.body.insert(a.body.end(), c.damage.begin(), c.damage.end());  // from the delta time on
    File f;
    f.format = 1;
    f.tracks = {a};
    std::vector<uint8_t> bytes = f.bytes();
    std::vector<MidiEvent> ev = read(bytes, c.name);
    EXPECT_TRUE(has_message(c.message, MSG_ERROR)) << c.name << "\n" << all_messages();
    EXPECT_EQ(channel_events(ev), std::vector<std::string>{"ME_NOTEON 0 60 100 @0"}) << c.name;
  }
}

TEST_F(SmfReaderTest, MissingOrWrongTrackHeaders) {
  File f;
  // Format 0 would stop after the first track and never look for the second header, so the test
  // needs format 1.
  f.format = 1;
  Track a;
  a.note_on(0, 0, 60, 100).end();
  f.tracks = {a};
  f.claimed_tracks = 2;  // the second track is missing
  std::vector<MidiEvent> ev = read(f, "missing.mid");
  EXPECT_TRUE(has_message("missing.mid: Can't read track header.", MSG_ERROR));
  EXPECT_EQ(channel_events(ev).size(), 1u);

  // Eight bytes are enough for a whole track header, so the reader gets as far as the tag and
  // finds it wrong. Without them it could not read a header at all, which is the other message
  // above.
  f.trailing = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
  ev = read(f, "corrupt.mid");
  EXPECT_TRUE(has_message("corrupt.mid: Corrupt MIDI file.", MSG_ERROR));
  EXPECT_EQ(channel_events(ev).size(), 1u);
}

TEST_F(SmfReaderTest, FileKindsThatAreNotRead) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
    int kind;
  };
  File bad_format;
  bad_format.format = 3;
  File no_division;
  no_division.division = 0;
  // The first three cases lack a complete MThd header and get a mere warning. The next two have
  // one but hold a value that cannot be used. The last two are recognised by their opening bytes
  // as another kind of song file and then found too short, so they end in an error instead of "Not
  // a MIDI file!".
  const Case cases[] = {
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "x.mid: Not a MIDI file!", MSG_WARNING},
      {{'M', 'T'}, "x.mid: Not a MIDI file!", MSG_WARNING},
      {{'M', 'T', 'h', 'd', 0, 0}, "x.mid: Not a MIDI file!", MSG_WARNING},
      {bad_format.bytes(), "x.mid: Unknown MIDI file format 3", MSG_ERROR},
      {no_division.bytes(), "x.mid: Invalid MIDI file division 0", MSG_ERROR},
      {{'R', 'C', 'M', '-', 'P', 'C', '9', '8'},
       "Warning: x.mid: Too shorten midi file.",
       MSG_ERROR},
      {{'C', 'O', 'M', 'E', ' ', 'O', 'N'}, "Warning: x.mid: Too shorten midi file.", MSG_ERROR},
  };
  for (const Case& c : cases) {
    ctl.messages.clear();
    EXPECT_TRUE(read(c.bytes, "x.mid").empty());
    EXPECT_TRUE(has_message(c.message, c.kind)) << c.message << "\n" << all_messages();
    EXPECT_EQ(info("x.mid").read_ok, 0);
    EXPECT_EQ(player.midi.events.count(), 0);  // released
  }
}

TEST_F(SmfReaderTest, MacBinaryHeaderIsSkipped) {
  Track t;
  t.note_on(0, 0, 60, 100).end();
  File f = one_track(t);
  f.macbinary = true;
  std::vector<MidiEvent> ev = read(f);
  EXPECT_EQ(channel_events(ev).size(), 1u);
  EXPECT_EQ(errors(), 0) << all_messages();
  // Positions count from the start of the file, so the 128 bytes of the MacBinary header are added
  // to the usual 14.
  EXPECT_EQ(info().header_end, 128 + 14);
}

TEST_F(SmfReaderTest, ModuleNamesFallThroughToTheMidiReader) {
  // The ending is compared without regard to case, after taking off one packing suffix. "song.gz"
  // has nothing left to compare, and with "song.mod.gz.gz" a second suffix still hides the ending.
  EXPECT_TRUE(is_module_file_name("a.MOD"));
  EXPECT_TRUE(is_module_file_name("dir/song.xm.gz"));
  EXPECT_TRUE(is_module_file_name("song.it.lzh"));
  EXPECT_FALSE(is_module_file_name("song.mid"));
  EXPECT_FALSE(is_module_file_name("song.gz"));
  EXPECT_FALSE(is_module_file_name("song.mod.gz.gz"));
  Track t;
  t.note_on(0, 0, 60, 100).end();
  // A module name is just a hint: the contents decide, and the record ends up with the type of a
  // MIDI file.
  std::vector<MidiEvent> ev = read(one_track(t), "really_a_midi.s3m");
  EXPECT_EQ(channel_events(ev).size(), 1u);
  EXPECT_EQ(info("really_a_midi.s3m").file_type, FILE_TYPE_SMF);
}

TEST_F(SmfReaderTest, MetaEventsAndTheirMessages) {
  struct Case {
    int type;
    std::vector<uint8_t> data;
    const char* message;
    int kind;
  };
  // The second byte of a time signature is a power of two, so {3, 2, 24, 8} prints as 3/4. A
  // numerator of 0 or a body of three bytes is refused with a warning, yet its bytes still have to
  // be skipped. Type 0x60 stands for types without a message of their own, and 0x0A for text types
  // without a label of their own.
  const Case cases[] = {
      {0x00, {}, "(Sequence Number len=0)", MSG_INFO},
      {0x00, {0x00, 0x07}, "(Sequence Number 00 07)", MSG_INFO},
      {0x20, {5}, "(MIDI channel prefix 5)", MSG_INFO},
      {0x54, {1, 2, 3, 4, 5}, "(SMPTE Offset meta event)", MSG_INFO},
      {0x58, {3, 2, 24, 8}, "Time signature: 3/4 24 clock 8 q.n.", MSG_INFO},
      {0x58, {0, 2, 24, 8}, "Invalid time signature", MSG_WARNING},
      {0x58, {3, 2, 24}, "Invalid time signature", MSG_WARNING},
      {0x59, {0, 0}, "(Key Signature meta event)", MSG_INFO},
      {0x7F, {1, 2, 3}, "(Sequencer-Specific meta event, length 3)", MSG_INFO},
      {0x60, {1, 2}, "(Meta event type 0x60, length 2)", MSG_INFO},
      {0x02, {'(', 'c', ')'}, "Copyright: (c)", MSG_TEXT},
      {0x02, {}, "Copyright: ", MSG_TEXT},
      {0x04, {'O', 'r', 'g'}, "Instrument: Org", MSG_TEXT},
      {0x07, {'g', 'o'}, "Cue point: go", MSG_TEXT},
      {0x0A, {'z'}, "Text event: z", MSG_TEXT},
  };
  for (const Case& c : cases) {
    ctl.messages.clear();
    Track t;
    t.note_on(0, 0, 60, 100).meta(0, c.type, c.data).note_on(10, 0, 61, 100).end();
    std::vector<MidiEvent> ev = read(one_track(t));
    EXPECT_TRUE(has_message(c.message, c.kind)) << c.message << "\n" << all_messages();
    // The data was consumed exactly: the next event reads normally.
    EXPECT_EQ(channel_events(ev).size(), 2u) << c.message;
    EXPECT_EQ(errors(), 0) << all_messages();
  }
}

TEST_F(SmfReaderTest, TempoAndTimeSignatureEvents) {
  Track t;
  t.note_on(0, 0, 60, 100).tempo(0, 0x07A120).time_signature(0, 6, 3, 36, 8).end();
  std::vector<MidiEvent> ev = read(one_track(t));
  std::vector<MidiEvent> tempo = of_type(ev, ME_TEMPO);
  ASSERT_EQ(tempo.size(), 1u);
  // The three tempo bytes are spread over the event's small fields: high in a, middle in b, low in
  // channel. 0x07 * 65536 + 0xA1 * 256 + 0x20 = 500000.
  EXPECT_EQ(tempo[0].a, 0x07);
  EXPECT_EQ(tempo[0].b, 0xA1);
  EXPECT_EQ(tempo[0].channel, 0x20);
  EXPECT_EQ(event_tempo(tempo[0]), 500000);
  std::vector<MidiEvent> sig = of_type(ev, ME_TIMESIG);
  // Four values do not fit one event, so a time signature becomes two, told apart by the channel
  // field: 0 holds numerator and denominator (2 to the power 3 = 8), 1 holds the clocks and the
  // 32nds.
  ASSERT_EQ(sig.size(), 2u);
  EXPECT_EQ(sig[0].channel, 0);
  EXPECT_EQ(sig[0].a, 6);
  EXPECT_EQ(sig[0].b, 8);
  EXPECT_EQ(sig[1].channel, 1);
  EXPECT_EQ(sig[1].a, 36);
  EXPECT_EQ(sig[1].b, 8);
  EXPECT_EQ(info().time_sig_numerator, 6);
  EXPECT_EQ(info().time_sig_denominator, 8);
  EXPECT_EQ(info().time_sig_clocks, 36);
  EXPECT_EQ(info().time_sig_32nds, 8);
}

TEST_F(SmfReaderTest, TextsOfTheFirstTrackNamesAndMarkers) {
  File f;
  f.format = 1;
  Track a, b;
  // The record keeps the first name and the first text, trimmed; "Second name" and "later" must
  // not replace them. The messages show the text as it stands in the file, which is why the
  // "Sequence:" line below still has its blanks and its tab.
  a.text(0, 3, "  My\tSong  ")
      .text(0, 3, "Second name")
      .text(0, 1, " first\r\ntext ")
      .text(0, 1, "later");
  a.text(0, 6, "Verse 1").text(0, 6, "   ").note_on(0, 0, 60, 100).text(0, 5, " la ").end();
  b.text(0, 3, "Piano").text(0, 6, "Chorus").text(0, 1, "not first").end();
  f.tracks = {a, b};
  std::vector<MidiEvent> ev = read(f);
  EXPECT_EQ(*info().sequence_name, "My Song");
  EXPECT_EQ(*info().first_text, "first text");
  EXPECT_TRUE(has_message("Sequence:   My\tSong  ", MSG_TEXT));
  EXPECT_TRUE(has_message("Track name: Piano", MSG_TEXT));
  EXPECT_TRUE(has_message("Text: later", MSG_TEXT));
  EXPECT_TRUE(has_message("Text: not first", MSG_TEXT));
  EXPECT_TRUE(has_message("Marker: Chorus", MSG_TEXT));
  std::vector<MidiEvent> markers = of_type(ev, ME_MARKER);
  // A blank marker makes no event, and neither does a marker of the second track, which is printed
  // as a message instead. That leaves "Verse 1" out of three.
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(text_of(markers[0]), "(Verse 1)");
  // A stored entry starts with a byte for its event type and the characters follow it, so code
  // that reads entries directly has to step over that byte.
  EXPECT_EQ(player.midi.texts.entry(event_word(markers[0]))[0], static_cast<char>(ME_MARKER));
  std::vector<MidiEvent> lyrics = of_type(ev, ME_LYRIC);
  ASSERT_EQ(lyrics.size(), 1u);
  // Lyrics are not trimmed, as their blanks separate the words when they are shown one after
  // another.
  EXPECT_EQ(text_of(lyrics[0]), " la ");
  EXPECT_TRUE(of_type(ev, ME_TEXT).empty());
}

TEST_F(SmfReaderTest, TraceTextMetaEventsTurnTextsIntoEvents) {
  // With this setting off, as in the test before, a plain text is printed or recorded but makes no
  // event.
  player.settings.trace_text_meta = true;
  Track t;
  t.note_on(0, 0, 60, 100).text(0, 1, "shown").end();
  std::vector<MidiEvent> ev = read(one_track(t));
  std::vector<MidiEvent> texts = of_type(ev, ME_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(text_of(texts[0]), "shown");
}

TEST_F(SmfReaderTest, KaraokeLayout) {
  File f;
  f.format = 1;
  Track t0, t1, t2, t3;
  t0.text(0, 3, "Karaoke").note_on(0, 0, 60, 100).end();
  // This text marks the file as karaoke. The texts of the track after it become lyric events,
  // while those of the marking track itself and of the fourth track stay plain messages.
  t1.text(0, 1, "@KMIDI KARAOKE FILE").end();
  t2.text(0, 1, "@TMy Song").text(0, 1, "@TSinger").text(10, 1, "Hel").text(10, 1, "lo").end();
  t3.text(0, 1, "after").end();
  f.tracks = {t0, t1, t2, t3};
  std::vector<MidiEvent> ev = read(f);
  std::vector<MidiEvent> lyrics = of_type(ev, ME_KARAOKE_LYRIC);
  // The two @T texts count as lyrics too, so there are four. The last is at 10 + 10 = 20,
  // unshifted because the first track has a note at 0.
  ASSERT_EQ(lyrics.size(), 4u) << all_messages();
  EXPECT_EQ(text_of(lyrics[0]), "@TMy Song");
  EXPECT_EQ(text_of(lyrics[2]), "Hel");
  EXPECT_EQ(lyrics[3].time, 20);
  ASSERT_TRUE(info().karaoke_title);
  // The @T texts are joined with a blank after their two-character prefix is taken off. The title
  // lives in the file record, which outlasts a single read, hence the second read below.
  EXPECT_EQ(*info().karaoke_title, "My Song Singer");
  EXPECT_TRUE(of_type(ev, ME_TEXT).empty());
  EXPECT_TRUE(has_message("Text: after", MSG_TEXT));
  EXPECT_TRUE(has_message("Text: @KMIDI KARAOKE FILE", MSG_TEXT));

  // Reading again does not join the title a second time.
  read(f);
  EXPECT_EQ(*info().karaoke_title, "My Song Singer");
}

TEST_F(SmfReaderTest, SystemCommonAndRealTimeBytes) {
  Track t;
  t.note_on(0, 0, 60, 100);
  // Song position takes two data bytes, song select one and the others here none. A wrong count
  // would upset the delta times that follow and lose the last note.
  t.raw(0, {0xF2, 0x10, 0x20}).raw(0, {0xF3, 0x05}).raw(0, {0xF6}).raw(0, {0xF8}).raw(0, {0xFA});
  t.raw(0, {0xFB}).raw(0, {0xFC}).raw(0, {0xFE}).raw(0, {0xF7, 0x02, 0x01, 0x02}).raw(0, {0xF1});
  t.note_on(0, 0, 61, 100).end();
  std::vector<MidiEvent> ev = read(one_track(t));
  for (const char* m :
       {"(Sys Com Song Position Pntr)", "(Sys Com Song Select(Song #))", "(Sys Com tune request)",
        "(Sys real time timing clock)", "(Sys real time start)", "(Sys real time continue)",
        "(Sys real time stop)", "(Sys real time active sensing)"})
    EXPECT_TRUE(has_message(m, MSG_INFO)) << m;
  // 0xF1 has no case of its own and ends up in the error branch, which prints the status without
  // its top bit, (0xF1 >> 4) & 7 = 7, and the low four bits as channel 1. Reading goes on after
  // it.
  EXPECT_TRUE(has_message("*** Can't happen: status 0x07 channel 0x01", MSG_ERROR));
  EXPECT_EQ(channel_events(ev).size(), 2u);
}

TEST(TrimText, BlanksTabsAndLineEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks, tabs and line ends at either end go away and a run of them inside becomes one blank,
  // so "a\r\n\tb" gives "a b". Text made of nothing else comes out empty.
  const Case cases[] = {{"  a", "a"},       {"a  b", "a b"},
                        {"a\tb", "a b"},    {"a\r\n\tb", "a b"},
                        {"a ", "a"},        {"a  ", "a"},
                        {"\n\t ", ""},      {"", ""},
                        {" x y \t", "x y"}, {"@T title", "@T title"}};
  for (const Case& c : cases) EXPECT_EQ(trim_text(c.in, std::strlen(c.in)), c.out) << c.in;
}

TEST_F(SmfReaderTest, EventLimitEndsReadingOnceAndKeepsTheEvents) {
  Track t;
  t.note_on(0, 0, 60, 100);
  // This adds 600000 events to the first note, and the test works only while MAX_MIDI_EVENTS is
  // below that total.
  for (int i = 0; i < 300000; i++) t.running(1, {60, 100}).running(0, {60, 0});
  t.end();
  std::vector<MidiEvent> ev = read(one_track(t));
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(messages_with("Maxmum number of events is exceeded", MSG_ERROR), 1);
  // Every node but the head became an event, plus ME_EOT.
  EXPECT_EQ(ev.size(), static_cast<size_t>(MAX_MIDI_EVENTS));
  EXPECT_EQ(ev.back().type, ME_EOT);
}

TEST_F(SmfReaderTest, TimesBeyondThe32BitRangeEndTheTrack) {
  Track t;
  t.note_on(0, 0, 60, 100);
  // Eight steps of 268435455 ticks reach 2147483640, just under the signed 32-bit maximum of
  // 2147483647. The ninth would reach 2415919095 and is refused.
  for (int i = 0; i < 9; i++) t.note_off(0x0FFFFFFF, 0, 60);
  t.end();
  std::vector<MidiEvent> ev = read(one_track(t));
  EXPECT_TRUE(has_message("test.mid: Event time is too large.", MSG_ERROR)) << all_messages();
  // The note-on and the eight note-offs that still fit.
  EXPECT_EQ(channel_events(ev).size(), 9u);
}

TEST_F(SmfReaderTest, VariableLengthQuantities) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t value;
  };
  // Seven bits come from each byte, and a set top bit means another follows: 0x81 0x00 = 1 * 128 +
  // 0. Four bytes are the most, so 0x0FFFFFFF is the largest value. Failures are negative and so
  // cannot be mistaken for a value: -2 when the fourth byte still asks for more, -1 when the input
  // ends first, even before the first byte.
  const Case cases[] = {{{0x00}, 0},
                        {{0x7F}, 127},
                        {{0x81, 0x00}, 128},
                        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
                        {{0x81, 0x81, 0x81, 0x81}, -2},
                        {{0x81}, -1},
                        {{}, -1}};
  for (const Case& c : cases) {
    UrlPtr url = url_mem_open(player, c.bytes);
    EXPECT_EQ(read_variable_length(player, url.get(), "v.mid"), c.value);
  }
  EXPECT_TRUE(has_message("v.mid: Illigal Variable-length quantity format.", MSG_ERROR));
  EXPECT_TRUE(has_message("Warning: v.mid: Too shorten midi file.", MSG_ERROR));
}

// Puts test files on disk for the title scan. The returned path is also the name under which the
// player keeps the file's record, so writing the same name again replaces the contents but leads
// to the same record.
class ScanTitleTest : public SmfReaderTest {
 protected:
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "sondrel_midi_scan";
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
};

TEST_F(ScanTitleTest, TitlesFromNamesKaraokeAndTexts) {
  struct Case {
    const char* file;
    std::vector<Track> tracks;
    int format;
    std::optional<std::string> title;
  };
  Track named, text_only, blank, sysex_first, k0, k1, k2;
  // The text comes before the name, yet "The Name" is expected: a name wins over a text wherever
  // it stands in the track. The same track in a format 2 file yields no title at all.
  named.text(0, 1, "A text").text(0, 3, " The  Name ").end();
  text_only.text(0, 1, "Just text").end();
  blank.text(0, 3, "   ").end();
  sysex_first.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
      .text(0, 3, "GS song")
      .end();
  k0.note_on(0, 0, 60, 1).end();
  k1.text(0, 1, "@KMIDI KARAOKE FILE").end();
  k2.text(0, 1, "@TTitle").text(0, 1, "@TArtist").end();
  const Case cases[] = {
      {"named.mid", {named}, 0, "The Name"},      {"text.mid", {text_only}, 0, "Just text"},
      {"blank.mid", {blank}, 0, std::nullopt},    {"format2.mid", {named}, 2, std::nullopt},
      {"sysex.mid", {sysex_first}, 1, "GS song"}, {"karaoke.mid", {k0, k1, k2}, 1, "Title Artist"},
  };
  for (const Case& c : cases) {
    File f;
    f.format = c.format;
    f.tracks = c.tracks;
    std::string path = write(c.file, f.bytes());
    EXPECT_EQ(scan_midi_title(player, path.c_str()), c.title) << c.file;
  }
  // The karaoke title comes before the first text ("@KMIDI ...").
  const MidiFileInfo* k = midi_file_info(player, write("karaoke.mid", {}).c_str(), false);
  ASSERT_NE(k, nullptr);
  ASSERT_TRUE(k->karaoke_title);
  EXPECT_EQ(*k->karaoke_title, "Title Artist");
  const MidiFileInfo* s = midi_file_info(player, write("sysex.mid", {}).c_str(), false);
  ASSERT_NE(s, nullptr);
  // The maker number is the first data byte of the track's sysex message, 0x41.
  EXPECT_EQ(s->maker_id, 0x41);
  EXPECT_EQ(s->format, 1);
  EXPECT_EQ(s->tracks, 1);
  EXPECT_EQ(s->header_end, 14);
  EXPECT_EQ(errors(), 0) << all_messages();
}

// The scan walks every kind of event to reach a name behind them, and a
// track cut inside an event ends it without a word, keeping what it found.
TEST_F(ScanTitleTest, WalksPastEveryEventKindAndStaysSilentAtDamage) {
  Track walked, cut;
  walked.program(0, 0, 5)
      .note_on(0, 0, 60, 100)
      .running(1, {62, 90})
      .pitch_wheel(1, 1, 0x2000)
      .raw(0, {0xF2, 0x01, 0x02})  // song position: two data bytes
      .raw(0, {0xF3, 0x04})        // song select: one
      .raw(0, {0xF7, 0x01, 0x7F})  // an escape with one byte
      .text(0, 3, "After All")
      .end();
  // The note lacks its velocity and no end follows. Reading the song would report this, while the
  // scan must return the name it already has and print nothing.
  cut.text(0, 3, "Cut Short").raw(0, {0x90, 60});
  EXPECT_EQ(scan_midi_title(player, write("walked.mid", one_track(walked).bytes()).c_str()),
            std::string("After All"));
  EXPECT_EQ(scan_midi_title(player, write("cut.mid", one_track(cut).bytes()).c_str()),
            std::string("Cut Short"));
  EXPECT_TRUE(ctl.messages.empty()) << all_messages();
}

TEST_F(ScanTitleTest, KnownRecordsAreNotReadAgainAndBadFilesHaveNoTitle) {
  // A complete header with format 5, one track and division 0x01E0 = 480, so the format is the one
  // thing wrong with it. The record then holds -1 as its format.
  std::string path = write("bad_format.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 5, 0, 1, 1, 0xE0});
  EXPECT_EQ(scan_midi_title(player, path.c_str()), std::nullopt);
  EXPECT_EQ(midi_file_info(player, path.c_str(), false)->format, -1);
  // The title starts at byte 32, behind the identification text. The rest is filled with blanks,
  // which must not show up in the title.
  std::vector<uint8_t> rcp(32 + 64, ' ');
  std::memcpy(rcp.data(), "RCM-PC98V2.0(C)COME ON MUSIC", 28);
  std::memcpy(rcp.data() + 32, "Recomposer Song", 15);
  path = write("song.rcp", rcp);
  EXPECT_EQ(scan_midi_title(player, path.c_str()), std::string("Recomposer Song"));

  Track t;
  t.text(0, 3, "First").end();
  File f;
  f.format = 0;
  f.tracks = {t};
  path = write("cached.mid", f.bytes());
  EXPECT_EQ(scan_midi_title(player, path.c_str()), std::string("First"));
  write("cached.mid", {});  // the record answers now
  EXPECT_EQ(scan_midi_title(player, path.c_str()), std::string("First"));
}

}  // namespace
