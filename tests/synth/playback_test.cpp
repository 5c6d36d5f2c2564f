// The playback loop driven by a scripted interface over tiny songs: the end
// of a song, the early end, seeks, pause, speed, key, volume, polyphony,
// drum toggle, rate changes and the failures that end a file.
#include <cmath>
#include <string>
#include <vector>

#include "midi/midi_state.h"
#include "output/output_state.h"
#include "synth/synth_state.h"
#include "synth/voices.h"
#include "tests/synth/playback_fixture.h"

namespace {

constexpr int32_t RATE = 8000;  // CountingMode's rate
constexpr int32_t BLOCK = PlaybackState::BLOCK_FRAMES;

// Twenty notes of 0.2 s, one every 0.25 s: voices keep sounding until the
// last note-off at 4.95 s, also after a seek (which starts no voice).
class HeldNoteTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    install_tone();
    file = song("notes.mid", [](smf::Track& t) {
      for (int i = 0; i < 20; i++) {
        t.note_on(i == 0 ? 0 : 48, 0, 60 + i % 5, 100);
        t.note_off(192, 0, 60 + i % 5);
      }
      t.end(0);
    });
  }
  std::string file;
};

TEST_F(HeldNoteTest, PlaysToTheEndAndRingsOut) {
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  const auto loaded = ui.of_kind(NOTIFY_LOADED);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].value1, 0);
  const int32_t samples = song_samples();
  // The song lasts until its last note-off (4.95 s at 8000 Hz); the
  // ring-out and the reverb tail of one second follow.
  EXPECT_NEAR(samples, 39600, 8);
  EXPECT_GE(mode.frames(), samples + RATE);
  EXPECT_LE(mode.frames(), samples + RATE * 5 + 20 + BLOCK);
  EXPECT_EQ(mode.starts, 1);
  EXPECT_EQ(mode.ends, 1);
  EXPECT_EQ(ui.of_kind(NOTIFY_PLAY_END).size(), 1u);
  const std::string played =
      "Playing time: ~" + std::to_string(p.synth.sample_clock / RATE + 2) + " seconds";
  EXPECT_TRUE(ui.has_message(played));
  EXPECT_TRUE(ui.has_message("Notes cut: 0"));
  EXPECT_TRUE(ui.has_message("Notes lost totally: 0"));
  // The note sounded: the output is not silent.
  int peak = 0;
  for (int16_t s : mode.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 100);
  // The time display counted up through the song.
  const auto times = ui.of_kind(NOTIFY_TIME);
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.back().value1, 4);
}

TEST_F(HeldNoteTest, PreviousGoesBackEarlyAndRestartsLater) {
  // Given at the first poll at or after 1 s: still within the first two
  // seconds, so the list moves back.
  ui.add(RATE, CMD_PREVIOUS);
  EXPECT_EQ(play_file(p, file.c_str()).command, CMD_REALLY_PREVIOUS);
  EXPECT_LT(mode.frames(), 2 * RATE);

  // Past two seconds it plays this song again from its start.
  ScriptedInterface& later = new_script();
  mode.samples.clear();
  later.add(3 * RATE, CMD_PREVIOUS);
  later.add(0, CMD_PAUSE);  // a no-op that shows where playing went on
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  ASSERT_EQ(later.given_at.size(), 2u);
  EXPECT_GE(later.given_at[0], 3 * RATE);
  EXPECT_EQ(later.given_at[1], 0);
  const auto times = later.of_kind(NOTIFY_TIME);
  ASSERT_FALSE(times.empty());
  EXPECT_GE(mode.frames(), later.given_at[0] + 39600);
}

TEST_F(HeldNoteTest, SeeksForwardBackAndPastTheEnd) {
  // Where rendering goes on, from the render clock c when the command came.
  enum Base { FROM_CLOCK, ABSOLUTE, PAST_END };
  struct Case {
    int command;
    int32_t value;
    Base base;
    int32_t offset;
  };
  const Case cases[] = {
      {CMD_FORWARD, 2 * RATE, FROM_CLOCK, 2 * RATE},
      {CMD_BACK, 3000, FROM_CLOCK, -3000},
      {CMD_BACK, 10 * RATE, ABSOLUTE, 0},
      {CMD_JUMP, 4 * RATE, ABSOLUTE, 4 * RATE},
      {CMD_FORWARD, 10 * RATE, PAST_END, 0},
      {CMD_JUMP, 44000, PAST_END, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " value " << c.value);
    ScriptedInterface& script = new_script();
    mode.samples.clear();
    script.add(2 * BLOCK, c.command, c.value);
    script.add(0, CMD_PAUSE);
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
    ASSERT_GE(script.given_at.size(), 1u);
    EXPECT_EQ(script.given_at[0], 2 * BLOCK);
    if (c.base == PAST_END) {
      // The song ends at once, without a ring-out or tail.
      EXPECT_EQ(script.given_at.size(), 1u);
      EXPECT_EQ(mode.frames(), 2 * BLOCK);
      EXPECT_FALSE(script.has_message("Notes cut: 0"));
      continue;
    }
    const int32_t expected = c.base == FROM_CLOCK ? script.given_clock[0] + c.offset : c.offset;
    ASSERT_EQ(script.given_at.size(), 2u);
    EXPECT_EQ(script.given_at[1], expected);
    // The seek announced its time with no voices, and a reset.
    bool announced = false;
    for (const NotifyEvent& e : script.of_kind(NOTIFY_TIME))
      announced = announced || (e.value1 == expected / RATE && e.value2 == 0);
    EXPECT_TRUE(announced);
    EXPECT_FALSE(script.of_kind(NOTIFY_RESET).empty());
  }
}

TEST_F(HeldNoteTest, ASeekDuringTheEndGoesBackIntoTheSong) {
  // The song ends at 4.95 s (39600 samples); the first block that starts
  // after 40000 belongs to the ring-out and tail.
  ui.add(40000, CMD_JUMP, RATE);
  ui.add(0, CMD_PAUSE);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  ASSERT_EQ(ui.given_at.size(), 2u);
  EXPECT_GT(ui.given_clock[0], song_samples());
  EXPECT_EQ(ui.given_at[1], RATE);
  // The rest of the song from 1 s was played again, then its end.
  EXPECT_GE(mode.frames(), ui.given_at[0] + (song_samples() - RATE) + RATE);
  EXPECT_EQ(ui.of_kind(NOTIFY_PLAY_END).size(), 1u);
}

TEST_F(HeldNoteTest, PauseKeepsThePlaceAndResumesThere) {
  ui.add(3 * BLOCK, CMD_TOGGLE_PAUSE);
  // While paused a forward step moves the resume position only, and is
  // capped at the end of the song.
  ui.add(0, CMD_FORWARD, RATE);
  ui.add(0, CMD_FORWARD, 100 * RATE);
  ui.add(0, CMD_BACK, 2 * RATE);
  ui.add(0, CMD_TOGGLE_PAUSE);
  ui.add(0, CMD_PAUSE);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  const auto pauses = ui.of_kind(NOTIFY_PAUSE);
  ASSERT_EQ(pauses.size(), 5u);
  ASSERT_EQ(ui.given_at.size(), 6u);
  const int32_t paused_at = ui.given_clock[0];
  const int32_t samples = song_samples();
  const int32_t resume = samples - 2 * RATE;
  EXPECT_EQ(pauses[0].value1, 1);
  EXPECT_EQ(pauses[0].value2, paused_at / RATE);
  EXPECT_EQ(pauses[1].value2, (paused_at + RATE) / RATE);
  EXPECT_EQ(pauses[2].value2, samples / RATE);
  EXPECT_EQ(pauses[3].value2, resume / RATE);
  EXPECT_EQ(pauses[4].value1, 0);
  EXPECT_EQ(pauses[4].value2, resume / RATE);
  // Nothing was rendered while paused; play went on at the resume point.
  for (int i = 1; i <= 4; i++) EXPECT_EQ(ui.given_clock[i], paused_at);
  EXPECT_EQ(ui.given_at[5], resume);
}

TEST_F(HeldNoteTest, SpeedUpByTwoStepsRescalesTheClock) {
  ui.add(4 * BLOCK, CMD_SPEED_UP, 2);
  ui.add(0, CMD_PAUSE);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  const double f = 1.0594630943592953 * 1.0594630943592953;
  EXPECT_DOUBLE_EQ(p.synth.tempo_ratio, 1.0 / f);
  ASSERT_EQ(ui.given_at.size(), 2u);
  const int32_t c = ui.given_clock[0];
  EXPECT_EQ(ui.given_at[1], static_cast<int32_t>(c / f + 0.5));
  // Every note after the change starts at its time divided by f.
  std::vector<int32_t> expected, seen;
  for (const MidiEvent& e : finished(file)) {
    const int32_t t = static_cast<int32_t>(e.time / f + 0.5);
    if (e.type == ME_NOTEON && t > ui.given_at[1]) expected.push_back(t);
  }
  for (size_t k = ui.given_notes[0]; k < ui.notes.size(); k++) {
    const NotifyEvent& e = ui.notes[k];
    if (e.kind == NOTIFY_NOTE && e.value1 == VoiceOn && ui.note_clocks[k] > ui.given_at[1])
      seen.push_back(ui.note_clocks[k]);
  }
  EXPECT_GE(expected.size(), 8u);
  EXPECT_EQ(seen, expected);
  // The second shown is still song time.
  const auto times = ui.of_kind(NOTIFY_TIME);
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.back().value1, 4);

  // A new file plays at the song's own tempo; a step count of 0 changes
  // nothing.
  ScriptedInterface& back = new_script();
  back.add(BLOCK, CMD_SPEED_DOWN, 0);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_DOUBLE_EQ(p.synth.tempo_ratio, 1.0);
}

TEST_F(HeldNoteTest, VolumeChangesStayWithinLimits) {
  struct Case {
    int start;
    int delta;
    int expected;
  };
  const Case cases[] = {{30, -50, 0}, {30, 900, 800}, {70, 10, 80}, {800, 1, 800}, {0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
    p.settings.amplification = c.start;
    ScriptedInterface& script = new_script();
    script.add(BLOCK, CMD_CHANGE_VOLUME, c.delta);
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
    EXPECT_EQ(p.settings.amplification, c.expected);
    EXPECT_NEAR(p.synth.master_gain, c.expected / 100.0, 1e-9);
    bool shown = false;
    for (const NotifyEvent& e : script.of_kind(NOTIFY_MASTER_VOLUME))
      shown = shown || e.value1 == c.expected;
    EXPECT_TRUE(shown);
  }
}

TEST_F(HeldNoteTest, KeyShiftAndDrumToggleRestartAtThePosition) {
  ui.add(3 * BLOCK, CMD_KEY_UP, 2);
  ui.add(0, CMD_PAUSE);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_EQ(p.synth.global_key_offset, 2);
  ASSERT_EQ(ui.given_at.size(), 2u);
  EXPECT_EQ(ui.given_at[1], ui.given_clock[0]);

  // The drum toggle reads the file again and goes on where it was, with
  // channel 0 fixed as a drum channel.
  ScriptedInterface& script = new_script();
  script.add(2 * BLOCK, CMD_TOGGLE_DRUM, 0);
  script.add(0, CMD_PAUSE);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_EQ(script.of_kind(NOTIFY_LOADING).size(), 2u);
  ASSERT_EQ(script.given_at.size(), 2u);
  EXPECT_EQ(script.given_at[1], script.given_clock[0]);
  const MidiFileInfo* info = p.midi.current_file_info;
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->drum_channel_mask & 1u);
  EXPECT_TRUE(info->drum_channels & 1u);
  EXPECT_TRUE(is_drum_channel(p, 0));
  // A new file starts with no key shift.
  new_script();
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_EQ(p.synth.global_key_offset, 0);
}

TEST_F(HeldNoteTest, RateChangesOutsideTheRangeAreRefused) {
  struct Case {
    int32_t rate;
    bool accept;
    const char* message;  // null: changed
  };
  const Case cases[] = {
      {3999, true, "Out of sample rate: 3999"},
      {65001, true, "Out of sample rate: 65001"},
      {16000, false, "Can't change sample rate to 16000"},
      {16000, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    mode.rate = RATE;
    mode.accept_rate = c.accept;
    ScriptedInterface& script = new_script();
    script.add(2 * BLOCK, CMD_CHANGE_RATE, c.rate);
    script.add(0, CMD_PAUSE);
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
    if (c.message) {
      EXPECT_TRUE(script.has_message_kind(c.message, MSG_ERROR));
      EXPECT_EQ(mode.rate, RATE);
      EXPECT_EQ(script.of_kind(NOTIFY_LOADING).size(), 1u);
      EXPECT_EQ(p.synth.render.rate, RATE);
    } else {
      // Read again at the new rate, resuming at the same moment of the song.
      EXPECT_EQ(mode.rate, c.rate);
      EXPECT_EQ(p.synth.render.rate, c.rate);
      EXPECT_EQ(script.of_kind(NOTIFY_LOADING).size(), 2u);
      const auto starts = script.of_kind(NOTIFY_PLAY_START);
      ASSERT_EQ(starts.size(), 2u);
      EXPECT_NEAR(starts[1].value1, 2 * starts[0].value1, 16);
      ASSERT_EQ(script.given_at.size(), 2u);
      EXPECT_EQ(script.given_at[1], 2 * script.given_clock[0]);
    }
  }
  // Between files the same limits hold.
  mode.rate = RATE;
  ScriptedInterface& between = new_script();
  between.add(-1, CMD_RATE_BETWEEN_FILES, 100);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_TRUE(between.has_message("Out of sample rate: 100"));
}

TEST_F(HeldNoteTest, StoppingCommandsEndTheFile) {
  for (int command : {CMD_QUIT, CMD_NEXT, CMD_REALLY_PREVIOUS, CMD_LOAD_FILE, CMD_STOP}) {
    SCOPED_TRACE(command);
    ScriptedInterface& script = new_script();
    mode.samples.clear();
    script.add(2 * BLOCK, command);
    EXPECT_EQ(play_file(p, file.c_str()).command, command);
    EXPECT_EQ(mode.frames(), 2 * BLOCK);
  }
  // Given before the file is read, the file is not even opened.
  ScriptedInterface& early = new_script();
  early.add(-1, CMD_NEXT);
  EXPECT_EQ(play_file(p, file.c_str()).command, CMD_NEXT);
  EXPECT_TRUE(early.of_kind(NOTIFY_LOADING).empty());
}

TEST_F(HeldNoteTest, VoiceLimitChangesRestartOnlyWhenThePositionIsKnown) {
  p.synth.voices = 10;
  ui.add(BLOCK, CMD_VOICE_INCR, 6);
  ui.add(2 * BLOCK, CMD_VOICE_DECR, 4);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_EQ(p.synth.voices, 12);
  const auto limits = ui.of_kind(NOTIFY_MAX_VOICES);
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[0].value1, 16);
  EXPECT_EQ(limits[1].value1, 12);
  // The limit the user chose is kept for the next file.
  new_script();
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_EQ(p.synth.voices, 12);
}

TEST_F(HeldNoteTest, OutputFailureEndsTheFileAndTheNextStillPlays) {
  mode.fail_from = 2;
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Failed);
  EXPECT_TRUE(ui.has_message_kind("counting: No space left on device", MSG_ERROR));
  EXPECT_EQ(mode.writes, 3);
  mode.fail_from = -1;
  mode.samples.clear();
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_GE(mode.frames(), 39600);
}

class UnreadableFileTest : public PlaybackTest {};

TEST_F(UnreadableFileTest, GivesLoadedMinusOneAndTheListGoesOn) {
  const std::string missing = (dir / "missing.mid").string();
  const std::string damaged = write_file("damaged.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0});
  for (const std::string& name : {missing, damaged}) {
    SCOPED_TRACE(name);
    ScriptedInterface& script = new_script();
    EXPECT_EQ(play_file(p, name.c_str()).status, PlayStatus::Failed);
    const auto loaded = script.of_kind(NOTIFY_LOADED);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].value1, -1);
    EXPECT_TRUE(script.of_kind(NOTIFY_PLAY_START).empty());
    EXPECT_EQ(mode.frames(), 0);
  }
  // Going backwards through a list passes over files that cannot be read.
  p.synth.playback.last_result = CMD_REALLY_PREVIOUS;
  EXPECT_EQ(play_file(p, missing.c_str()).command, CMD_REALLY_PREVIOUS);
  // And a good file after them plays.
  install_tone();
  const std::string good = note_song("good.mid", 1.0, 0.2);
  EXPECT_EQ(play_file(p, good.c_str()).status, PlayStatus::Ended);
  EXPECT_GT(mode.frames(), 8000);
}

// After the last note only events that start nothing remain: the song ends
// at the first block after the voices have died.
class EarlyEndTest : public PlaybackTest {};

TEST_F(EarlyEndTest, StopsAfterTheLastNoteAndCountsWhatIsLeft) {
  install_tone();
  // A short note, then a few controller changes and a long silence.
  const std::string file = song("tail.mid", [](smf::Track& t) {
    t.note_on(0, 0, 60, 100);
    t.note_off(480, 0, 60);
    for (int i = 0; i < 6; i++) t.control(1440, 0, 7, 100 - i);
    t.end(0);
  });
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  const int32_t samples = song_samples();
  ASSERT_GT(samples, 8 * RATE);
  // The song stopped at a block boundary long before its end; no voice was
  // left, so only the reverb tail followed.
  const int64_t played = mode.frames() - RATE;
  EXPECT_EQ(played % BLOCK, 0);
  EXPECT_LT(played, samples - 4 * RATE);

  // The count reported is the number of events from the one being played
  // to the end mark, in the song as the reader finishes it.
  const std::vector<MidiEvent> events = finished(file);
  ASSERT_FALSE(events.empty());
  size_t current = 0;
  while (current < events.size() && events[current].time < played) current++;
  const int left = static_cast<int>(events.size() - 1 - current);
  ASSERT_GE(left, 1);
  ASSERT_LE(left, 32);
  EXPECT_TRUE(ui.has_message("Last " + std::to_string(left) + " MIDI events are ignored"));
}

TEST_F(EarlyEndTest, NoEarlyEndWhileNotesRemain) {
  install_tone();
  // A second note after a gap longer than a block: the first silence must
  // not end the song.
  const std::string file = song("gap.mid", [](smf::Track& t) {
    t.note_on(0, 0, 60, 100);
    t.note_off(240, 0, 60);
    t.note_on(9600, 0, 62, 100);
    t.note_off(240, 0, 62);
    t.end(0);
  });
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  EXPECT_GE(mode.frames(), song_samples());
  for (const auto& m : ui.messages)
    EXPECT_EQ(m.text.find("MIDI events are ignored"), std::string::npos);
}

}  // namespace

namespace {

MidiEvent ev(int32_t time, uint8_t type, int ch = 0, int a = 0, int b = 0) {
  MidiEvent e;
  e.time = time;
  e.type = type;
  e.channel = static_cast<uint8_t>(ch);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  return e;
}

class SkipTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    install_tone();
    PlaybackState& pb = p.synth.playback;
    pb.events = {
        ev(0, ME_PROGRAM, 1, 5),
        ev(0, ME_NOTEON, 0, 60, 100),
        ev(100, ME_MAINVOLUME, 1, 33),
        ev(200, ME_PITCHWHEEL, 1, 0, 80),
        ev(300, ME_TEMPO, 0x20, 0x07, 0xA1),  // 0x07A120 = 500000
        ev(300, ME_TEMPO, 0x40, 0x0D, 0x03),  // 0x0D0340 = 852800
        ev(400, ME_SUSTAIN, 1, 127),
        ev(500, ME_KEYSHIFT, 1, 66),
        ev(600, ME_MAINVOLUME, 1, 99),
        ev(1000, ME_EOT),
    };
  }
};

TEST_F(SkipTest, RebuildsTheStateBeforeThePositionWithoutVoices) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  s.sample_clock = 900;
  skip_to(p, 550);
  const Channel& c = s.channel[1];
  EXPECT_EQ(c.program, 5);
  EXPECT_EQ(c.volume, 33);
  EXPECT_EQ(c.pitch_bend, 80 * 128);
  EXPECT_EQ(c.sustain, 1);
  EXPECT_EQ(c.key_shift, 2);
  EXPECT_EQ(s.current_tempo, 852800);
  EXPECT_EQ(s.voice_high_water, 0);  // the note-on started nothing
  EXPECT_EQ(s.sample_clock, 550);
  // The cursor stands on the last event before 550, which plays again.
  EXPECT_EQ(pb.cursor, 7u);
  EXPECT_EQ(pb.buffered, 0);
  EXPECT_EQ(s.notify_queue.time_offset, 550);
  EXPECT_FALSE(ui.of_kind(NOTIFY_RESET).empty());

  // Back to the start: the clock goes to 0 and nothing is applied.
  skip_to(p, 0);
  EXPECT_EQ(s.sample_clock, 0);
  EXPECT_EQ(s.channel[1].volume, 90);
  EXPECT_EQ(s.current_tempo, 500000);
  EXPECT_EQ(pb.cursor, 0u);

  // Past the end: the clock stops at the end mark's time, on the end mark.
  skip_to(p, 5000);
  EXPECT_EQ(s.sample_clock, 1000);
  EXPECT_EQ(pb.events[pb.cursor].type, ME_EOT);
  EXPECT_EQ(s.channel[1].volume, 99);
}

TEST_F(SkipTest, TimesAreScaledByTheTempoRatio) {
  SynthState& s = p.synth;
  s.tempo_ratio = 0.5;  // twice as fast: the volume change at 600 is due at 300
  skip_to(p, 301);
  EXPECT_EQ(s.channel[1].volume, 99);
  EXPECT_EQ(s.sample_clock, 301);
  s.tempo_ratio = 2.0;
  skip_to(p, 1199);
  EXPECT_EQ(s.channel[1].volume, 33);
  // Past the end the clock stands at the end mark's time at this speed.
  skip_to(p, 5000);
  EXPECT_EQ(s.sample_clock, 2000);
}

}  // namespace

namespace {

// An output that takes events instead of audio (as the event lister does),
// answering 0 to every one, the end mark included.
class EventTakingMode : public PlayMode {
 public:
  EventTakingMode(Player& owner, int32_t mode_flags)
      : PlayMode(owner, "events", 'e', 8000, ENC_16BIT | ENC_SIGNED, mode_flags, 0, "") {}
  int open_output() override { return 0; }
  void close_output() override {}
  int output_data(const uint8_t*, int32_t) override {
    writes++;
    return 0;
  }
  int acntl(int request, void* argument) override {
    if (request == REQ_MIDI_EVENT) types.push_back(static_cast<MidiEvent*>(argument)->type);
    return request == REQ_DISCARD || request == REQ_MIDI_EVENT ? 0 : -1;
  }
  std::vector<int> types;
  int writes = 0;
};

class EventOutputTest : public PlaybackTest {};

TEST_F(EventOutputTest, EveryEventGoesToTheModeAndTheEndMarkEndsTheSong) {
  const std::string file = note_song("events.mid", 1.0, 0.0);
  const size_t count = finished(file).size();
  ASSERT_GT(count, 3u);
  for (int32_t flags : {int32_t{PMF_MIDI_EVENTS}, int32_t{0}}) {
    SCOPED_TRACE(flags);
    EventTakingMode events(p, flags);
    p.out.play_mode = &events;
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
    EXPECT_EQ(events.types.size(), flags ? count : 0u);
    if (flags) {
      EXPECT_EQ(events.types.back(), ME_EOT);
    }
    EXPECT_EQ(events.writes, 0);
    p.out.play_mode = &mode;
  }
}

}  // namespace
