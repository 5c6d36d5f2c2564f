/*
 * Checks the step that turns a finished event list, timed in ticks, into the array of events timed
 * in samples. Tests fill the list with add and tempo, call finish, then look at the returned
 * events, the messages and what the recording marker was asked for. The same pass removes leading
 * silence, folds high channels, picks the system mode and marks instruments, so many tests watch
 * one of these effects through a few events. Finishing consumes the list, so a test that finishes
 * twice begins a new list in between; settings and file record stay as the test left them.
 */
#include <limits>

#include "instruments/instrument.h"
#include "midi/midi_state.h"
#include "midi/sysex.h"
#include "tests/midi/midi_test_util.h"

namespace {

class FinishTest : public MidiTest {
 protected:
  // The file record has to be set before finishing: channel folding and drum status are read from
  // it and written back to it.
  FinishTest() {
    player.midi.marker = &marker;
    player.midi.current_file_info = midi_file_info(player, "finish.mid", true);
    begin_event_list(player);
  }

  void add(int32_t tick, int type, int channel = 0, int a = 0, int b = 0) {
    MidiEvent e;
    e.type = static_cast<uint8_t>(type);
    e.channel = static_cast<uint8_t>(channel);
    e.a = static_cast<uint8_t>(a);
    e.b = static_cast<uint8_t>(b);
    add_event(player, tick, e);
  }
  // The 24-bit tempo is split over a, b and channel, high byte first. 600000 is 0x0927C0, giving a
  // = 0x09, b = 0x27 and channel = 0xC0, so for this type the channel field is not a channel.
  void tempo(int32_t tick, int32_t us) {
    MidiEvent e;
    e.type = ME_TEMPO;
    e.a = static_cast<uint8_t>(us >> 16);
    e.b = static_cast<uint8_t>(us >> 8);
    e.channel = static_cast<uint8_t>(us);
    add_event(player, tick, e);
  }
  // The results go to the fixture's count and total as well as the returned list. The default
  // division makes a quarter note 480 ticks, half a second at the tempo used when none is set.
  std::vector<MidiEvent> finish(int division = 480) {
    return finish_event_list(player, division, &count, &total);
  }
  static std::vector<int32_t> times_of(const std::vector<MidiEvent>& events, int type) {
    std::vector<int32_t> out;
    for (const MidiEvent& e : events)
      if (e.type == type) out.push_back(e.time);
    return out;
  }

  // Records each instrument request as a Mark: bank and program for a melodic note, drum set and
  // note number for a drum note, with the last field telling which. The drum_sets and tone_banks
  // lists say what counts as defined.
  RecordingMarker marker;
};

TEST_F(FinishTest, SamplesPerTickIsSixteenSixteen) {
  // The upper bits hold whole samples and the lower 16 the fraction: 0.9375 * 65536 = 61440.
  int64_t spt = samples_per_tick(500000, 44100, 480);
  EXPECT_EQ(spt >> 16, 45);
  EXPECT_EQ(spt & 0xFFFF, 61440);  // 45.9375
  add(0, ME_NOTEON, 0, 60, 100);
  add(480, ME_NOTEOFF, 0, 60, 0);
  std::vector<MidiEvent> ev = finish();
  EXPECT_TRUE(has_message("Samples per delta-t: 45 (correction 61440)", MSG_INFO));
  // Finishing adds an end event at the time of the last one.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].time, 22050);
  EXPECT_EQ(ev[2].type, ME_EOT);
  EXPECT_EQ(ev[2].time, 22050);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 22050);
  EXPECT_EQ(player.midi.events.count(), 0);  // consumed
}

TEST_F(FinishTest, TempoChangesComputedByHand) {
  // 480 ticks at 500000 us: 22050 samples.  Then 600000 us per quarter:
  // 44100 * 600000 * 65536 / (10^6 * 480) = 3612672 = 55.125 samples per
  // tick; 100 ticks = 5500 + (100 * 8192 >> 16 = 12) = 5512 with 32768 of
  // fraction left, the next 100 ticks 5500 + 13 = 5513.  Then 250000 us:
  // 22.96875 per tick (1505280), 480 ticks = 11025 (exact, fraction 32768
  // + 480 * 63488 = 30507008 -> 465, 32768 left... see below).
  add(0, ME_NOTEON, 0, 60, 100);
  tempo(480, 600000);
  add(480, ME_NOTEON, 0, 61, 100);
  add(580, ME_NOTEON, 0, 62, 100);
  add(680, ME_NOTEON, 0, 63, 100);
  // This tempo comes after the note of its tick, while the one at 480 came before. No ticks lie
  // between events of one tick, so the order does not change their times.
  tempo(680, 250000);
  add(1160, ME_NOTEON, 0, 64, 100);
  std::vector<MidiEvent> ev = finish();
  std::vector<int32_t> notes = times_of(ev, ME_NOTEON);
  // 22050 + 5512 + 5513 = 33075; then 480 * 1505280 = 722534400 plus the
  // 32768 fraction left over: (722534400 + 32768) >> 16 = 11025.
  std::vector<int32_t> expect = {0, 22050, 27562, 33075, 44100};
  EXPECT_EQ(notes, expect);
  EXPECT_TRUE(has_message("Samples per delta-t: 55 (correction 8192)", MSG_INFO));
  EXPECT_TRUE(has_message("Samples per delta-t: 22 (correction 63488)", MSG_INFO));
}

TEST_F(FinishTest, HalfTheTempoHalvesEveryDuration) {
  tempo(0, 250000);
  add(0, ME_NOTEON, 0, 60, 100);
  add(480, ME_NOTEOFF, 0, 60, 0);
  add(960, ME_NOTEOFF, 0, 60, 0);
  std::vector<MidiEvent> ev = finish();
  EXPECT_EQ(times_of(ev, ME_NOTEOFF), (std::vector<int32_t>{11025, 22050}));
}

TEST_F(FinishTest, LeadingSilenceIsRemoved) {
  add(0, ME_MAINVOLUME, 0, 100);
  add(960, ME_PAN, 0, 30);
  // Up to here 1920 ticks pass, 88200 samples, without a note. All of it is cut, and the
  // controllers are kept but moved to time 0 so that their settings still apply to the first note.
  add(1920, ME_EXPRESSION, 0, 90);  // two seconds of controllers
  add(1920, ME_NOTEON, 0, 60, 100);
  add(2400, ME_NOTEOFF, 0, 60, 0);
  // Called once the list has its last event, since the steps are laid out only up to that one.
  add_note_steps(player, 480);
  std::vector<MidiEvent> ev = finish();
  EXPECT_EQ(times_of(ev, ME_MAINVOLUME), std::vector<int32_t>{0});
  EXPECT_EQ(times_of(ev, ME_PAN), std::vector<int32_t>{0});
  EXPECT_EQ(times_of(ev, ME_NOTEON), std::vector<int32_t>{0});
  EXPECT_EQ(times_of(ev, ME_NOTEOFF), std::vector<int32_t>{22050});
  // Steps before the first note are dropped, the ones from it on stay.
  EXPECT_EQ(times_of(ev, ME_NOTE_STEP), (std::vector<int32_t>{0}));
  EXPECT_EQ(ev.back().time, 22050);
  // The placeholder head of the list must not reach the result.
  EXPECT_EQ(of_type(ev, ME_NONE).size(), 0u);
}

TEST_F(FinishTest, TextsStartTheSongOnlyWhenTraced) {
  MidiEvent t = add_text_event(player, "hello", 5, false);
  add_text_event_at(player, 0, t, ME_LYRIC);
  add(0, ME_LYRIC, 0, 0, 0);  // index 0: dropped
  add(480, ME_NOTEON, 0, 60, 100);
  std::vector<MidiEvent> ev = finish();
  ASSERT_EQ(of_type(ev, ME_LYRIC).size(), 1u);
  // Without tracing a text does not count as the start of the song, so the note at tick 480 still
  // moves to 0.
  EXPECT_EQ(times_of(ev, ME_NOTEON), std::vector<int32_t>{0});

  // With tracing the text at tick 0 starts the song, and the half second before the note is kept.
  ctl.trace = 1;
  begin_event_list(player);
  t = add_text_event(player, "hello", 5, false);
  add_text_event_at(player, 0, t, ME_LYRIC);
  add(480, ME_NOTEON, 0, 60, 100);
  ev = finish();
  EXPECT_EQ(times_of(ev, ME_NOTEON), std::vector<int32_t>{22050});
}

TEST_F(FinishTest, LongSilencesDoNotOverflowTheFractionSum) {
  // 32767 ticks per quarter at 44100 Hz: 44101 / 65536 samples per tick, all
  // of it fraction.  A delta of 0x0FFFFFFF ticks times that fraction needs
  // 44 bits.
  const int division = 32767;
  const int64_t spt = samples_per_tick(500000, 44100, division);
  ASSERT_EQ(spt, 44101);
  add(0, ME_NOTEON, 0, 60, 100);
  int64_t tick = 0;
  std::vector<int32_t> expect = {0};
  // Eight steps is as far as a 32-bit tick goes: 8 * 0x0FFFFFFF = 2147483640, just below the limit
  // of 2147483647.
  for (int i = 0; i < 8; i++) {
    tick += 0x0FFFFFFF;
    add(static_cast<int32_t>(tick), ME_NOTEON, 0, 60, 100);
    // The expected time comes from the whole tick count at once. It matches only when the fraction
    // left by each delta is carried into the next, not dropped.
    expect.push_back(static_cast<int32_t>(tick * spt >> 16));
  }
  std::vector<MidiEvent> ev = finish(division);
  ASSERT_FALSE(ev.empty()) << all_messages();
  EXPECT_EQ(times_of(ev, ME_NOTEON), expect);
  EXPECT_EQ(expect.back(), 1445101562);  // (8 x 0x0FFFFFFF) x 44101 >> 16
  EXPECT_EQ(errors(), 0) << all_messages();
}

TEST_F(FinishTest, SampleCounterOverflowGivesNoResult) {
  add(0, ME_NOTEON, 0, 60, 100);
  // 100000 * 22050 = 2205000000, more than a signed 32-bit sample time can hold.
  add(100000, ME_NOTEOFF, 0, 60, 0);  // 22050 samples per tick
  std::vector<MidiEvent> ev = finish(1);
  EXPECT_TRUE(ev.empty());
  EXPECT_TRUE(has_message("Overflow the sample counter", MSG_ERROR));
}

TEST_F(FinishTest, ReaderFailsWhenTheSampleCounterOverflows) {
  smf::Track t;
  // The delta is the largest a standard MIDI file can write. With division 1 it overflows the same
  // counter, this time through the whole reader.
  t.note_on(0, 0, 60, 100).note_off(0x0FFFFFFF, 0, 60).end();
  smf::File f;
  f.format = 0;
  f.division = 1;
  f.tracks = {t};
  EXPECT_TRUE(read(f, "long.mid").empty());
  EXPECT_TRUE(has_message("Overflow the sample counter", MSG_ERROR));
  // The record still exists after the failure, marked as not read.
  EXPECT_EQ(midi_file_info(player, "long.mid", false)->read_ok, 0);
}

TEST_F(FinishTest, ChannelFolding) {
  struct Case {
    std::vector<int> channels;  // in list order
    std::vector<int> folded;
    const char* message;
    int max_channel;
  };
  // A channel goes to its number modulo 16 when that is free, else to that plus 16. When both are
  // taken it shares the low one and the message says mixed. So 33 finds 1 in use and becomes 17,
  // while 50 finds 2 free.
  const Case cases[] = {
      {{0, 32}, {0, 16}, "channel 32 => 16", 16},
      {{0, 16, 32}, {0, 16, 0}, "channel 32 => 0 (mixed)", 16},
      {{0, 1, 33}, {0, 1, 17}, "channel 33 => 17", 17},
      {{20}, {4}, "channel 20 => 4", 4},
      {{0, 9, 15}, {0, 9, 15}, nullptr, 15},
      {{0, 16, 50}, {0, 16, 2}, "channel 50 => 2", 16},
  };
  for (const Case& c : cases) {
    ctl.messages.clear();
    begin_event_list(player);
    // All notes are at tick 0, so the result keeps the order of the list and can be compared one
    // by one.
    for (size_t i = 0; i < c.channels.size(); i++)
      add(0, ME_NOTEON, c.channels[i], 60 + static_cast<int>(i), 1);
    std::vector<MidiEvent> ev = finish();
    std::vector<int> folded;
    for (const MidiEvent& e : ev)
      if (e.type == ME_NOTEON) folded.push_back(e.channel);
    EXPECT_EQ(folded, c.folded) << testing::PrintToString(c.channels);
    if (c.message) {
      EXPECT_TRUE(has_message(c.message)) << c.message << "\n" << all_messages();
    }
    // The maximum is taken after folding: a song with channel 20 alone reports 4.
    EXPECT_EQ(player.midi.current_file_info->max_channel, c.max_channel);
  }
}

TEST_F(FinishTest, MovedPortOneChannelPassesItsDrumStatus) {
  // Channel 20 folds to 4 and takes its drum bit along, so note 36 is asked for as a drum.
  player.midi.current_file_info->drum_channels = (1u << 9) | (1u << 20);
  add(0, ME_NOTEON, 20, 36, 100);
  finish();
  EXPECT_TRUE((player.midi.drum_channels >> 4) & 1u);
  EXPECT_TRUE((player.midi.current_file_info->drum_channels >> 4) & 1u);
  ASSERT_EQ(marker.marks.size(), 1u);
  EXPECT_EQ(marker.marks[0], (Mark{0, 36, true}));

  // Unless the target's drum status is fixed by the user.
  begin_event_list(player);
  marker.marks.clear();
  player.midi.current_file_info->drum_channels = (1u << 9) | (1u << 20);
  // A set mask bit means that the drum status of channel 4 may not be changed, so the moved
  // channel plays as melodic.
  player.midi.current_file_info->drum_channel_mask = 1u << 4;
  add(0, ME_NOTEON, 20, 36, 100);
  finish();
  EXPECT_FALSE((player.midi.drum_channels >> 4) & 1u);
  EXPECT_EQ(marker.marks[0], (Mark{0, 0, false}));  // program 0 of bank 0
}

TEST_F(FinishTest, MarkingMelodicAndDrumInstruments) {
  marker.drum_sets = {0, 5};
  marker.tone_banks = {0, 8};
  add(0, ME_PROGRAM, 0, 24);
  add(0, ME_TONE_BANK_MSB, 1, 8);
  add(0, ME_PROGRAM, 1, 4);
  add(0, ME_PROGRAM, 9, 5);  // drum set 5
  add(0, ME_NOTEON, 0, 60, 100);
  add(1, ME_NOTEON, 1, 61, 100);
  add(2, ME_NOTEON, 9, 36, 100);
  add(3, ME_PROGRAM, 9, 7);  // undefined drum set: set 0, one warning
  add(4, ME_NOTEON, 9, 38, 100);
  add(5, ME_NOTEON, 9, 40, 100);
  add(6, ME_TONE_BANK_MSB, 2, 9);  // undefined tone bank
  add(6, ME_PROGRAM, 2, 1);
  add(7, ME_NOTEON, 2, 50, 100);
  add(8, ME_NOTEON, 2, 51, 100);
  finish();
  // Drum set 7 falls back to set 0 for notes 38 and 40, and tone bank 9 to bank 0 for both notes
  // of channel 2. Each gets its warning once although it is used twice.
  std::vector<Mark> expect = {{0, 24, false}, {8, 4, false}, {5, 36, true}, {0, 38, true},
                              {0, 40, true},  {0, 1, false}, {0, 1, false}};
  EXPECT_EQ(marker.marks, expect);
  EXPECT_EQ(messages_with("Drum set 7 is undefined", MSG_WARNING), 1);
  EXPECT_EQ(messages_with("Tone bank 9 is undefined", MSG_WARNING), 1);
}

TEST_F(FinishTest, UndefinedDefaultToneBankWarnsOnceAndUsesBankZero) {
  player.settings.default_tone_bank = 3;
  add(0, ME_NOTEON, 0, 60, 100);
  // A second channel meets the same missing bank, which must not warn again.
  add(0, ME_NOTEON, 1, 60, 100);
  finish();
  EXPECT_EQ(messages_with("Tone bank 3 is undefined", MSG_WARNING), 1);
  EXPECT_EQ(marker.marks, (std::vector<Mark>{{0, 0, false}, {0, 0, false}}));
  // The fixed bank of -EB wins over every bank select.
  begin_event_list(player);
  marker.marks.clear();
  marker.tone_banks = {0, 2};
  // The bank select of 0 below would lead to bank 0, but the forced bank 2 replaces it.
  player.settings.forced_tone_bank = 2;
  add(0, ME_TONE_BANK_MSB, 0, 0);
  add(0, ME_PROGRAM, 0, 7);
  add(0, ME_NOTEON, 0, 60, 100);
  finish();
  EXPECT_EQ(marker.marks, (std::vector<Mark>{{2, 7, false}}));
}

TEST_F(FinishTest, XgDrumKitOnChannelThree) {
  player.midi.current_file_info->maker_id = 0x43;
  // In XG mode bank MSB 127 turns a melodic channel into a drum channel. The program then picks
  // the drum set, and the mark holds the note number.
  add(0, ME_TONE_BANK_MSB, 3, 127);
  add(0, ME_PROGRAM, 3, 0);
  add(0, ME_NOTEON, 3, 36, 100);
  finish();
  EXPECT_EQ(player.midi.system_mode, MODE_XG);
  EXPECT_TRUE(has_message("(XG ch=3 Drum kit)", MSG_INFO));
  ASSERT_EQ(marker.marks.size(), 1u);
  EXPECT_EQ(marker.marks[0], (Mark{0, 36, true}));
  ASSERT_FALSE(marker.maps_seen.empty());
  EXPECT_EQ(marker.maps_seen.back(), MAP_XG_DRUM);

  // Fixed by -D: the channel stays melodic.
  begin_event_list(player);
  marker.marks.clear();
  player.midi.current_file_info->drum_channel_mask = 1u << 3;
  add(0, ME_TONE_BANK_MSB, 3, 127);
  add(0, ME_PROGRAM, 3, 0);
  add(0, ME_NOTEON, 3, 36, 100);
  finish();
  EXPECT_EQ(marker.marks[0], (Mark{0, 0, false}));
}

TEST_F(FinishTest, MapKindsByMode) {
  struct Case {
    int maker;
    int lsb;
    int msb;
    int channel;
    const char* message;
    int map;
  };
  // With maker 0x41 the bank LSB picks the map, with 0x43 the MSB does. Channel 9 gives the drum
  // kind of a map in the third row. An unknown LSB gives no map, while an unknown MSB falls back
  // to the normal one.
  const Case cases[] = {
      {0x41, 1, 0, 0, "(GS ch=0 SC-55 MAP)", MAP_SC55_TONE},
      {0x41, 2, 0, 0, "(GS ch=0 SC-88 MAP)", MAP_SC88_TONE},
      {0x41, 3, 0, 9, "(GS ch=9 SC-88Pro MAP)", MAP_SC88PRO_DRUM},
      {0x41, 5, 0, 0, "(GS: ch=0 Strange bank LSB 5)", MAP_NONE},
      {0x43, 0, 64, 1, "(XG ch=1 SFX voice)", MAP_XG_SFX64},
      {0x43, 0, 126, 1, "(XG ch=1 SFX kit)", MAP_XG_SFX126},
      {0x43, 0, 0, 9, "(XG ch=9 Normal voice)", MAP_XG_NORMAL},
      {0x43, 0, 3, 1, "(XG: ch=1 Strange bank MSB 3)", MAP_XG_NORMAL},
  };
  for (const Case& c : cases) {
    ctl.messages.clear();
    marker.maps_seen.clear();
    begin_event_list(player);
    player.midi.current_file_info->maker_id = c.maker;
    add(0, ME_TONE_BANK_LSB, c.channel, c.lsb);
    add(0, ME_TONE_BANK_MSB, c.channel, c.msb);
    add(0, ME_PROGRAM, c.channel, 1);
    add(0, ME_NOTEON, c.channel, 40, 100);
    finish();
    EXPECT_TRUE(has_message(c.message, MSG_INFO)) << c.message << "\n" << all_messages();
    // Each case plays a single note, so exactly one map may be asked for.
    ASSERT_EQ(marker.maps_seen.size(), 1u) << c.message;
    EXPECT_EQ(marker.maps_seen[0], c.map) << c.message;
  }
}

TEST_F(FinishTest, QuietChannelLosesOnlyItsChannelEvents) {
  player.settings.quiet_channels = 1u << 3;
  add(0, ME_NOTEON, 0, 60, 100);
  add(0, ME_NOTEON, 3, 60, 100);
  add(0, ME_PROGRAM, 3, 5);
  add(0, ME_MAINVOLUME, 3, 5);
  // The low byte of 400000 lies in the channel field, so the filter has to look at the event type
  // before it compares channels.
  tempo(0, 400000);
  MidiEvent t = add_text_event(player, "x", 1, false);
  add_text_event_at(player, 0, t, ME_MARKER);
  std::vector<MidiEvent> ev = finish();
  for (const MidiEvent& e : ev)
    if (is_channel_event(e.type)) {
      EXPECT_NE(e.channel, 3) << event_name(e.type);
    }
  EXPECT_EQ(of_type(ev, ME_TEMPO).size(), 1u);
  EXPECT_EQ(of_type(ev, ME_MARKER).size(), 1u);
  EXPECT_EQ(of_type(ev, ME_NOTEON).size(), 1u);
}

TEST_F(FinishTest, PatchForAllProgramsDropsMelodicProgramChanges) {
  // With -1 for every channel, melodic program changes are dropped and melodic notes ask for
  // nothing. Channel 9 is a drum channel and keeps both.
  player.settings.default_program.fill(-1);
  add(0, ME_PROGRAM, 0, 5);
  add(0, ME_PROGRAM, 9, 5);
  add(0, ME_NOTEON, 0, 60, 100);
  add(0, ME_NOTEON, 9, 36, 100);
  add(10, ME_PROGRAM, 1, 7);
  std::vector<MidiEvent> ev = finish();
  std::vector<MidiEvent> programs = of_type(ev, ME_PROGRAM);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].channel, 9);
  // Only the drum note asks for an instrument.
  EXPECT_EQ(marker.marks, (std::vector<Mark>{{0, 36, true}}));
}

TEST_F(FinishTest, ResetsChooseTheModeAgainAndRestartChannels) {
  add(0, ME_NOTEON, 0, 60, 100);
  add(0, ME_TONE_BANK_MSB, 0, 8);
  add(480, ME_NOTEON, 0, 61, 100);
  // The reset carries the new mode in its first data byte. It lies at tick 960, which is one
  // second at the default tempo.
  add(960, ME_RESET, 0, MODE_GS);
  add(960, ME_PROGRAM, 0, 3);
  add(960, ME_NOTEON, 0, 62, 100);
  // Bank 8 is defined here, so the bank 0 in the last mark comes from the reset and not from a
  // fallback.
  marker.tone_banks = {0, 8};
  finish();
  EXPECT_EQ(player.midi.system_mode, MODE_GS);
  EXPECT_TRUE(has_message("MIDI reset at 1 sec", MSG_INFO)) << all_messages();
  // After the reset the bank select is gone.
  ASSERT_EQ(marker.marks.size(), 3u);
  EXPECT_EQ(marker.marks[2], (Mark{0, 3, false}));
}

TEST_F(FinishTest, DrumPartEventsChangeTheChannelUnlessFixed) {
  add(0, ME_DRUMPART, 2, 1);
  add(0, ME_NOTEON, 2, 36, 100);
  add(1, ME_DRUMPART, 9, 0);
  add(1, ME_NOTEON, 9, 36, 100);
  // Channel 9 is fixed, so the event that would make it melodic has no effect, while channel 2 is
  // free to become a drum part. Both notes are therefore marked as drums.
  player.midi.current_file_info->drum_channel_mask = 1u << 9;
  finish();
  EXPECT_EQ(marker.marks, (std::vector<Mark>{{0, 36, true}, {0, 36, true}}));
}

}  // namespace
