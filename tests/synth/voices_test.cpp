/*
 * Plays notes through note_on, note_off and the channel controls, then reads the voice slots,
 * counters and recorded notifications to see what became of them. VoiceLifeTest sends events to a
 * flat one-sample instrument, while StealTest writes slots by hand so that status and loudness are
 * known exactly. In a fresh player slots fill from 0 upwards, so the tests find a voice by the
 * order in which its note began. A cut voice stays in its slot as VoiceDie, whereas a stolen one
 * becomes VoiceFree and its slot can be used again.
 */
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

class VoiceLifeTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    // The fixture's `owned` list keeps the instrument alive, so `piano` is a plain pointer that
    // stays good for the whole test.
    piano = install_flat(0);
  }
  void on(int key, int velocity = 100, int ch = 0) {
    note_on(p, event(ME_NOTEON, ch, key, velocity));
  }
  void off(int key, int ch = 0) { note_off(p, event(ME_NOTEOFF, ch, key)); }
  Instrument* piano = nullptr;
};

TEST_F(VoiceLifeTest, NoteOnStartsAVoiceAndAnnouncesIt) {
  on(69, 90);
  const Voice& v = p.synth.voice[0];
  EXPECT_EQ(v.status, VoiceOn);
  EXPECT_EQ(v.note, 69);
  EXPECT_EQ(v.velocity, 90);
  EXPECT_EQ(v.base_freq, 440000);
  // The step is the ratio of the note to the sample's root in 20.12 fixed point: 440000 / 261626 x
  // 4096 = 6888.6, rounded to 6889. Sample rate and output rate are both 44100 and cancel out.
  EXPECT_EQ(v.step, 6889);
  EXPECT_EQ(v.sample, &piano->samples[0]);
  EXPECT_EQ(p.synth.voice_high_water, 1);
  ASSERT_EQ(ui.notified.size(), 1u);
  EXPECT_EQ(ui.notified[0].kind, NOTIFY_NOTE);
  EXPECT_EQ(ui.notified[0].value1, VoiceOn);
  EXPECT_EQ(ui.notified[0].value3, 69);
}

TEST_F(VoiceLifeTest, KeyShiftMovesTheNoteNumberButNotThePitch) {
  p.synth.channel[0].key_shift = 2;
  p.synth.global_key_offset = 12;
  on(60);
  // Both shifts count in the note number, 60 + 2 + 12 = 74, but the pitch takes the global offset
  // alone: 60 + 12 = 72.
  EXPECT_EQ(p.synth.voice[0].note, 74);
  EXPECT_EQ(p.synth.voice[0].base_freq, p.inst.note_freq_table[72]);
  // The note-off carries the key as played, 60. It has to go through the same shifts as the
  // note-on to find the voice stored as note 74.
  off(74 - 14);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOff);
}

TEST_F(VoiceLifeTest, OverlappingNotesReleaseInOrder) {
  on(60);
  on(60);
  // One note-off releases one voice, the older of the two, although both have the same note and
  // channel.
  off(60);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOff);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOn);
  off(60);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOff);
  EXPECT_EQ(ui.count_containing("Voice is already OFF"), 0);
  // With both voices released there is nothing left to match, so this surplus note-off changes no
  // voice and is reported instead.
  off(60);
  EXPECT_EQ(ui.count_containing("channel=0, note=60: Voice is already OFF"), 1);
}

// With overlap_voices off, a note still held is cut when its key is struck again. The cut is
// announced to the interface as a VoiceDie note.
TEST_F(VoiceLifeTest, WithoutOverlapASecondNoteCutsTheFirst) {
  p.settings.overlap_voices = false;
  on(60);
  on(60);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOn);
  EXPECT_EQ(ui.count_notes(VoiceDie), 1);
}

// Overlap spares a note that is still held, not one already released: the old tail is cut when the
// same note starts again.
TEST_F(VoiceLifeTest, OverlapKillsAReleasedVoiceOfTheSameNote) {
  on(60);
  off(60);
  ASSERT_EQ(p.synth.voice[0].status, VoiceOff);
  on(60);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
}

// Mono mode looks at the channel and not at the note, so key 64 cuts the voice of key 60.
TEST_F(VoiceLifeTest, MonoChannelCutsEveryOtherVoice) {
  p.synth.channel[0].mono = 1;
  on(60);
  on(64);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOn);
}

TEST_F(VoiceLifeTest, SustainHoldsUntilAValueOfZero) {
  set_sustain(p, 0, 100);
  on(60);
  on(64);
  off(60);
  off(64);
  EXPECT_EQ(count_status(VoiceSustained), 2);
  // A value of 1 to 63 clears the channel's sustain but does not release the voices already held.
  // The pedal state and the held voices therefore have to be treated as separate things.
  set_sustain(p, 0, 32);
  EXPECT_EQ(p.synth.channel[0].sustain, 0);
  EXPECT_EQ(count_status(VoiceSustained), 2) << "values 1..63 leave held notes held";
  on(67);
  off(67);
  EXPECT_EQ(p.synth.voice[2].status, VoiceOff) << "the pedal is up for new notes";
  set_sustain(p, 0, 0);
  EXPECT_EQ(count_status(VoiceSustained), 0);
  // The three are the two notes just let go and key 67, which was released earlier while the pedal
  // value was 32.
  EXPECT_EQ(count_status(VoiceOff), 3);
}

// All notes off acts like a note-off for the notes of one channel: voices become VoiceOff where
// the pedal is up and VoiceSustained where it is down.
TEST_F(VoiceLifeTest, AllNotesOffRespectsThePedal) {
  on(60);
  on(62, 100, 1);
  set_sustain(p, 1, 127);
  all_notes_off(p, 0);
  all_notes_off(p, 1);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOff);
  EXPECT_EQ(p.synth.voice[1].status, VoiceSustained);
  EXPECT_EQ(ui.count_containing("All notes off on channel 0"), 1);
  // Serials start again: a new note and its note-off match.
  on(60);
  off(60);
  EXPECT_EQ(ui.count_containing("already OFF"), 0);
}

// Unlike all notes off, this cuts a voice whether it is held or already released. The voice on
// channel 1 shows that other channels are left alone.
TEST_F(VoiceLifeTest, AllSoundsOffCutsAllButDyingVoices) {
  on(60);
  on(62);
  off(62);
  on(64, 100, 1);
  all_sounds_off(p, 0);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(p.synth.voice[1].status, VoiceDie);
  EXPECT_EQ(p.synth.voice[2].status, VoiceOn);
}

TEST_F(VoiceLifeTest, ReleaseTimeoutSetsTheHoldDeadline) {
  // The timeout is in seconds and the deadline in output samples on the sample clock: 3 x 44100 +
  // 1000 = 133300.
  p.inst.tonebank[0]->tone[0].loop_timeout = 3;
  p.synth.sample_clock = 1000;
  set_sustain(p, 0, 127);
  on(60);
  off(60);
  EXPECT_EQ(p.synth.voice[0].hold_deadline, 3 * 44100 + 1000);
  p.synth.sample_clock = 3 * 44100 + 1000;
  check_hold_deadline(p, 0);
  EXPECT_EQ(p.synth.voice[0].status, VoiceSustained) << "not yet past the deadline";
  // The comparison is strict. At clock 133300 the voice is still held, and at 133301 it is
  // released.
  p.synth.sample_clock++;
  check_hold_deadline(p, 0);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOff);
}

// With a single slot the new note has to take over the released voice. Losing a note that had
// already been let go counts as cut, not lost, and the freed voice is announced before the slot is
// reused.
TEST_F(VoiceLifeTest, OneVoiceStealsTheReleasingVoiceAndCountsACut) {
  p.synth.voices = 1;
  on(60);
  off(60);
  ASSERT_EQ(p.synth.voice[0].status, VoiceOff);
  on(64);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOn);
  EXPECT_EQ(p.synth.voice[0].note, 64);
  EXPECT_EQ(p.synth.cut_notes, 1);
  EXPECT_EQ(p.synth.lost_notes, 0);
  EXPECT_EQ(ui.count_notes(VoiceFree), 1);
}

TEST_F(VoiceLifeTest, LayersAndNearestRootChooseSamples) {
  std::vector<Sample> samples;
  samples.push_back(make_sample({1, 1}, 44100, 261626));
  samples.push_back(make_sample({2, 2}, 44100, 523251));
  samples.push_back(make_sample({3, 3}, 44100, 440000));
  samples[0].high_vel = 63;
  samples[1].low_vel = 64;
  samples[2].low_vel = 64;
  // Caps the three ranges at 300000, so key 60 (261626) lies inside them and key 69 (440000) above
  // them.
  for (Sample& s : samples) s.high_freq = 300000;
  Instrument* inst = install(make_instrument(std::move(samples)), 1);
  p.synth.channel[0].program = 1;
  on(60, 100);  // 261626: the two loud samples are layers
  EXPECT_EQ(p.synth.voice[0].sample, &inst->samples[1]);
  EXPECT_EQ(p.synth.voice[1].sample, &inst->samples[2]);
  EXPECT_EQ(p.synth.voice_high_water, 2);
  // When no range fits, the sample with the closest root is taken and velocity no longer matters:
  // sample 2 is chosen at velocity 30 although its low_vel is 64.
  on(69, 30);  // 440000 is above every range: the nearest root
  EXPECT_EQ(p.synth.voice[2].sample, &inst->samples[2]);
}

TEST_F(VoiceLifeTest, DrumChannelUsesTheFirstSampleOnly) {
  std::vector<Sample> one;
  one.push_back(make_sample({5, 5}, 44100, 261626));
  one[0].low_vel = 100;  // ranges do not matter for drums
  Instrument* kick = install(make_instrument(std::move(one)), 36, true);
  // Velocity 10 is below the sample's low_vel of 100, yet the drum sounds. Channel 9 is served
  // from the drum set.
  on(36, 10, 9);
  EXPECT_EQ(p.synth.voice[0].sample, &kick->samples[0]);
  EXPECT_EQ(p.synth.voice[0].note, 36);
  EXPECT_EQ(ui.count_containing("Strange"), 0);

  std::vector<Sample> two;
  two.push_back(make_sample({6, 6}));
  two.push_back(make_sample({7, 7}));
  // fixed_note sets the pitch alone. The voice sounds at the frequency of key 60 but keeps note
  // 38, the number its note-off will carry.
  two[0].fixed_note = 60;
  Instrument* snare = install(make_instrument(std::move(two)), 38, true);
  on(38, 100, 9);
  EXPECT_EQ(ui.count_containing("Strange: percussion instrument with 2 samples!"), 1);
  EXPECT_EQ(p.synth.voice[1].sample, &snare->samples[0]);
  EXPECT_EQ(p.synth.voice[1].base_freq, p.inst.note_freq_table[60]);
  EXPECT_EQ(p.synth.voice[1].note, 38);
}

TEST_F(VoiceLifeTest, MissingSpecialPatchIsSilentWithAWarning) {
  p.synth.channel[0].special_patch_no = 7;
  on(60);
  // The high-water mark still at 0 shows that no slot was taken for the note.
  EXPECT_EQ(p.synth.voice_high_water, 0);
  EXPECT_EQ(ui.count_containing("Strange: Special patch 7 is not installed"), 1);
}

TEST_F(VoiceLifeTest, SpecialPatchOffsetPastTheDataFreesTheVoice) {
  auto sp = std::make_unique<SpecialPatch>();
  sp->samples.push_back(make_sample(std::vector<int16_t>(10, 1)));
  sp->sample_count = 1;
  sp->sample_offset = 20;
  // The player takes ownership here and leaves `sp` empty, so the offset is changed further down
  // through the player's own pointer.
  p.inst.special_patch[3] = std::move(sp);
  p.synth.channel[0].special_patch_no = 3;
  on(60);
  EXPECT_EQ(p.synth.voice[0].status, VoiceFree);
  // The offset counts whole sample points, while pos carries a fraction, hence the shift. An
  // offset of 20 on 10 points leaves nothing to play, but 4 starts inside the data, and the slot
  // freed before is used again.
  p.inst.special_patch[3]->sample_offset = 4;
  on(62);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOn);
  EXPECT_EQ(p.synth.voice[0].pos, 4 << FRACTION_BITS);
}

// At chorus level 40 the note takes two slots that name each other as partner. Velocity 100
// becomes 70 and 60, and the copy is tuned down by 10/256 semitone, from 440000 to about 439008,
// and starts 3 ms late: 44100 x 0.003 = 132 samples.
TEST_F(VoiceLifeTest, ChorusDoublesTheNote) {
  p.synth.channel[0].chorus_level = 40;
  p.synth.channel[0].pan = 80;
  on(69, 100);
  const Voice& base = p.synth.voice[0];
  const Voice& copy = p.synth.voice[1];
  EXPECT_EQ(base.status, VoiceOn);
  EXPECT_EQ(copy.status, VoiceOn);
  EXPECT_EQ(base.pan, 80);
  EXPECT_EQ(base.velocity, 70);
  EXPECT_EQ(copy.pan, 127);
  EXPECT_EQ(copy.velocity, 60);
  EXPECT_EQ(copy.base_freq, static_cast<int32_t>(440000 / synth_tables().bend_fine[10]));
  EXPECT_EQ(copy.start_delay, static_cast<int32_t>(44100 * 0.003));
  EXPECT_EQ(base.start_delay, 0);
  EXPECT_EQ(base.chorus_partner, 1);
  EXPECT_EQ(copy.chorus_partner, 0);
  EXPECT_EQ(copy.pan_mode, PanRight);
  // Freeing one of the pair unpairs the other.
  free_voice(p, 1);
  // A voice without a partner names its own slot, so 0 in slot 0 means unpaired.
  EXPECT_EQ(p.synth.voice[0].chorus_partner, 0);
}

// Surround doubles the note even at chorus level 0. The two voices share velocity 60 and stand 39
// to either side of the channel's pan: 40 - 39 = 1 and 40 + 39 = 79.
TEST_F(VoiceLifeTest, SurroundSpreadsThePair) {
  p.settings.surround_chorus = true;
  p.synth.channel[0].pan = 40;
  on(69, 100);
  const Voice& base = p.synth.voice[0];
  const Voice& copy = p.synth.voice[1];
  EXPECT_EQ(base.velocity, 60);
  EXPECT_EQ(copy.velocity, 60);
  EXPECT_EQ(base.pan, 1);
  EXPECT_EQ(copy.pan, 79);
  EXPECT_EQ(copy.base_freq, 440000) << "level 0: no detuning";
  EXPECT_EQ(copy.start_delay, static_cast<int32_t>(44100 * 0.003));
}

TEST_F(VoiceLifeTest, AdjustPanningMovesVoicesAndRespreadsPairs) {
  on(60);
  p.synth.channel[0].pan = 10;
  adjust_panning(p, 0);
  EXPECT_EQ(p.synth.voice[0].pan, 10);
  EXPECT_EQ(p.synth.voice[0].pan_mode, PanStereo);

  p.synth.channel[0].chorus_level = 40;
  on(64);
  ASSERT_EQ(p.synth.voice[1].chorus_partner, 2);
  p.synth.channel[0].pan = 64;
  adjust_panning(p, 0);
  EXPECT_EQ(p.synth.voice[1].pan, 64);
  // The partner is held to a range around the centre and not to one value: 64 - 20 = 44 up to 64 +
  // 19 = 83.
  EXPECT_GE(p.synth.voice[2].pan, 44);
  EXPECT_LE(p.synth.voice[2].pan, 83);
  p.synth.channel[0].pan = 100;
  adjust_panning(p, 0);
  EXPECT_EQ(p.synth.voice[2].pan, 0);
}

TEST_F(VoiceLifeTest, ResetControllersRestoresTheChannel) {
  Channel& c = p.synth.channel[0];
  c.volume = 10;
  c.pitch_bend = 0;
  c.pitch_factor = 2.0;
  c.portamento = 1;
  c.porta_last_note = 5;
  c.env_rate_override[2] = 9;
  DrumParams* dp = channel_drum_params(p, 0, 40);
  dp->pan = 3;
  dp->pan_random = 1;
  reset_controllers(p, 0);
  EXPECT_EQ(c.volume, 90);
  EXPECT_EQ(c.pitch_bend, 8192);
  EXPECT_EQ(c.pitch_factor, 0.0);
  EXPECT_EQ(c.portamento, 0);
  // The value is -1 and not 0, because the last note is stored as key x 256 and 0 would mean key
  // 0.
  EXPECT_EQ(c.porta_last_note, -1);
  EXPECT_EQ(c.env_rate_override[2], 0);
  EXPECT_EQ(dp->pan, -1);
  // A reset withdraws the drum's pan override but leaves pan_random as it was.
  EXPECT_EQ(dp->pan_random, 1);
  EXPECT_EQ(c.reverb_level, -1);
  // The default volume depends on the system mode, so the mode must be set before the reset: 90 in
  // the first case, 100 under XG.
  p.midi.system_mode = MODE_XG;
  reset_controllers(p, 0);
  EXPECT_EQ(c.volume, 100);
}

TEST_F(VoiceLifeTest, ResetChannelsSetsDefaultsAndFreesSlots) {
  on(60);
  p.settings.default_program[3] = 5;
  p.settings.default_tone_bank = 2;
  // With false the slots are freed at once and the high-water mark returns to 0. With true, as
  // below, sounding voices go to VoiceDie and the interface is told.
  reset_channels(p, false);
  EXPECT_EQ(p.synth.voice_high_water, 0);
  EXPECT_EQ(p.synth.voice[0].status, VoiceFree);
  EXPECT_EQ(p.synth.channel[3].program, 5);
  EXPECT_EQ(p.synth.channel[3].bank, 2);
  // The default tone bank does not apply to the drum channel, which stays on bank 0.
  EXPECT_EQ(p.synth.channel[9].bank, 0);
  EXPECT_EQ(p.synth.channel[0].param_map[PARAM_BEND_SENSITIVITY], 2);
  EXPECT_EQ(p.synth.channel[0].param_map[PARAM_COARSE_TUNING], 64);

  on(60);
  ui.notified.clear();
  reset_channels(p, true);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(ui.count_notes(VoiceDie), 1);
  int programs = 0;
  for (const NotifyEvent& e : ui.notified) programs += e.kind == NOTIFY_PROGRAM;
  EXPECT_EQ(programs, MAX_CHANNELS) << "every channel is announced again";
}

// The two samples are members because a voice keeps only a pointer to its sample, so they have to
// outlive the hand-made voices.
class StealTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    melodic = make_sample({0, 0});
    drum = make_sample({0, 0}, 0);  // played one-to-one: protected
    p.synth.voices = 8;
  }
  Sample melodic, drum;
};

struct StealCase {
  // One line of the table: four slots as they stand before the steal, the slot that must be taken,
  // and which counter must rise.
  const char* name;
  // Status of slots 0..3 (drum: on channel 9 with a rate-0 sample).
  uint8_t status[4];
  bool drum[4];
  int32_t loudness[4];
  int chorus_second;  // slot whose partner is a lower slot, or -1
  int expected;
  int cut, lost;
};

// Kinds are tried in the order of the table, and loudness decides only within a kind: a dying
// voice at 90 goes before a sustained one at 1. On a tie the lower slot wins, so 30 and 30 give
// slot 1. The first four kinds count as cut notes, and the last two, where a sounding note is
// given up, as lost.
TEST_F(StealTest, PassesTakeTheQuietestOfTheFirstKindFound) {
  const StealCase cases[] = {
      {"released first", {VoiceOn, VoiceOff, VoiceDie, VoiceOff}, {}, {1, 50, 2, 40}, -1, 3, 1, 0},
      {"a released protected drum is kept",
       {VoiceOn, VoiceOff, VoiceDie, VoiceOn},
       {false, true, false, false},
       {1, 5, 20, 1},
       -1,
       2,
       1,
       0},
      {"dying before sustained",
       {VoiceSustained, VoiceOn, VoiceDie, VoiceOn},
       {},
       {1, 1, 90, 1},
       -1,
       2,
       1,
       0},
      {"sustained",
       {VoiceOn, VoiceSustained, VoiceSustained, VoiceOn},
       {},
       {1, 30, 30, 1},
       -1,
       1,
       1,
       0},
      {"chorus copy", {VoiceOn, VoiceOn, VoiceOn, VoiceOn}, {}, {1, 900, 1, 50}, 1, 1, 1, 0},
      {"any unprotected",
       {VoiceOn, VoiceOn, VoiceOn, VoiceOn},
       {true, false, false, false},
       {1, 9, 7, 8},
       -1,
       2,
       0,
       1},
      {"anything",
       {VoiceOn, VoiceOn, VoiceOn, VoiceOn},
       {true, true, true, true},
       {5, 3, 3, 4},
       -1,
       1,
       0,
       1},
  };
  for (const StealCase& c : cases) {
    p.synth.cut_notes = p.synth.lost_notes = 0;
    // Counters and high-water mark outlast a case, so they are cleared here. scripted_voice then
    // raises the mark to 4 again and starts from an empty Voice, which removes an old partner.
    p.synth.voice_high_water = 0;
    for (int i = 0; i < 4; i++)
      scripted_voice(i, c.status[i], c.drum[i] ? 9 : 0, 60 + i, c.drum[i] ? &drum : &melodic,
                     c.loudness[i]);
    if (c.chorus_second >= 0) {
      p.synth.voice[c.chorus_second].chorus_partner = 0;
      p.synth.voice[0].chorus_partner = static_cast<uint8_t>(c.chorus_second);
      p.synth.voice[0].velocity = 40;
    }
    EXPECT_EQ(steal_voice(p), c.expected) << c.name;
    EXPECT_EQ(p.synth.voice[c.expected].status, VoiceFree) << c.name;
    EXPECT_EQ(p.synth.cut_notes, c.cut) << c.name;
    EXPECT_EQ(p.synth.lost_notes, c.lost) << c.name;
    if (c.chorus_second >= 0) {
      // The remaining voice of the pair gets its velocity doubled, 40 to 80, to make up for the
      // stolen copy, and points to itself again.
      EXPECT_EQ(p.synth.voice[0].velocity, 80) << c.name;
      EXPECT_EQ(p.synth.voice[0].chorus_partner, 0) << c.name;
    }
  }
}

TEST_F(StealTest, AllocationUsesFreeSlotsThenGrowsThenSteals) {
  p.synth.voices = 3;
  scripted_voice(0, VoiceOn, 0, 60, &melodic, 10);
  scripted_voice(1, VoiceFree, 0, 61, &melodic, 10);
  scripted_voice(2, VoiceOn, 0, 62, &melodic, 10);
  EXPECT_EQ(allocate_voice(p, event(ME_NOTEON, 0, 70, 100)), 1);
  p.synth.voice[1].status = VoiceOn;
  // Slot 2 now lies above the mark and the slots below it are busy. The allocation has to grow the
  // range, which the limit of 3 voices still permits.
  p.synth.voice_high_water = 2;
  p.synth.voice[2].status = VoiceFree;
  EXPECT_EQ(allocate_voice(p, event(ME_NOTEON, 0, 71, 100)), 2);
  EXPECT_EQ(p.synth.voice_high_water, 3);
  p.synth.voice[2] = p.synth.voice[0];
  p.synth.voice[2].mix_left = 1;
  // The copied voice brought along partner 0, a lower slot, which would mark it as a chorus copy
  // and count it as cut. Pointing it at itself makes it an ordinary sounding voice, so the steal
  // counts as lost.
  p.synth.voice[2].chorus_partner = 2;
  EXPECT_EQ(allocate_voice(p, event(ME_NOTEON, 0, 72, 100)), 2);
  EXPECT_EQ(p.synth.lost_notes, 1);
}

TEST_F(StealTest, AlternateGroupsCutEachOther) {
  AlternateAssign group;
  group.set_note(42);
  group.set_note(46);
  // The channel stores just the address of this local, so `group` must stay in scope while notes
  // are being allocated.
  p.synth.channel[9].alt_groups = &group;
  scripted_voice(0, VoiceOn, 9, 46, &drum, 10);
  scripted_voice(1, VoiceOn, 9, 50, &drum, 10);
  // Notes 42 and 46 share a group, so starting 42 cuts 46. Note 50 is in no group with it and goes
  // on sounding.
  allocate_voice(p, event(ME_NOTEON, 9, 42, 100));
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOn);
}

}  // namespace

namespace {

TEST_F(VoiceLifeTest, PortamentoGlidesFromTheLastNote) {
  Channel& c = p.synth.channel[0];
  c.portamento = 1;
  c.porta_time_lsb = 1;
  on(60);
  EXPECT_EQ(p.synth.voice[0].porta_ratio, 0) << "the first note has nothing to glide from";
  EXPECT_EQ(c.porta_last_note, 60 * 256);
  on(64);
  const Voice& v = p.synth.voice[1];
  EXPECT_EQ(v.porta_ratio, 173);
  EXPECT_EQ(v.porta_step, 313);
  // Offsets are in 1/256 semitone: coming from key 60, the voice starts 4 x 256 = 1024 below key
  // 64. At 313 a step it takes four steps to reach the pitch, since three cover only 939.
  EXPECT_EQ(v.porta_offset, -4 * 256);
  EXPECT_LT(v.freq, v.base_freq);
  EXPECT_EQ(c.porta_last_note, 64 * 256);
}

TEST_F(StealTest, ChorusSlotComesFromTheQuietestReleasedVoice) {
  p.synth.voices = 3;
  scripted_voice(0, VoiceOn, 0, 60, &melodic, 1);
  scripted_voice(1, VoiceOff, 0, 61, &melodic, 30);
  scripted_voice(2, VoiceSustained, 0, 62, &melodic, 20);
  // Released and sustained voices compete on loudness alone, so the sustained one at 20 goes
  // before the released one at 30. Slot 0 is quieter still but is sounding and therefore not
  // considered.
  EXPECT_EQ(find_chorus_slot(p), 2);
  EXPECT_EQ(p.synth.voice[2].status, VoiceFree);
  EXPECT_EQ(p.synth.cut_notes, 0);
  p.synth.voice[1].status = VoiceDie;
  p.synth.voice[2].status = VoiceOn;
  // A dying voice is no candidate here, unlike in steal_voice. With the other two sounding there
  // is no slot to give, and the result is -1.
  EXPECT_EQ(find_chorus_slot(p), -1);
}

}  // namespace
