#include <cstdlib>

#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

constexpr int32_t level(int l) { return l << 22; }

Sample envelope_sample(uint8_t extra_modes, int32_t release_rate) {
  Sample s =
      make_sample(std::vector<int16_t>(1000, 1000), 44100, 261626, SAMPLE_ENVELOPE | extra_modes);
  s.envelope_rate = {0x10000000, 0x01000000, 0, release_rate, 0x32000000, 0x32000000};
  s.envelope_offset = {level(255), level(250), level(250), level(5), level(4), level(4)};
  s.loop_start = 100 << FRACTION_BITS;
  s.loop_end = 900 << FRACTION_BITS;
  return s;
}

class EnvelopeTest : public SynthTest {
 protected:
  void start_note(uint8_t extra_modes, int32_t release_rate = 0x04000000) {
    std::vector<Sample> samples;
    samples.push_back(envelope_sample(extra_modes, release_rate));
    sample = &install(make_instrument(std::move(samples)), 0)->samples[0];
    note_on(p, event(ME_NOTEON, 0, 60, 100));
    ASSERT_EQ(p.synth.voice[0].status, VoiceOn);
  }
  Voice& v() { return p.synth.voice[0]; }
  // Control updates until the voice ends; the number run, or -1.
  int periods_until_free(int limit) {
    for (int i = 1; i <= limit; i++)
      if (control_update(p, 0)) return i;
    return -1;
  }
  const Sample* sample = nullptr;
};

TEST_F(EnvelopeTest, StagesRunToTheSustainPointAndHold) {
  start_note(SAMPLE_LOOPING);
  EXPECT_EQ(v().env_stage, 1);
  EXPECT_EQ(v().env_target, level(255));
  EXPECT_EQ(v().env_step, 0x10000000);
  const int32_t attack[] = {0x10000000, 0x20000000, 0x30000000};
  for (int32_t expected : attack) {
    ASSERT_EQ(control_update(p, 0), 0);
    EXPECT_EQ(v().env_level, expected);
  }
  // Passing the target clamps to it and starts the decay.
  ASSERT_EQ(control_update(p, 0), 0);
  EXPECT_EQ(v().env_level, level(255));
  EXPECT_EQ(v().env_stage, 2);
  EXPECT_EQ(v().env_step, -0x01000000);
  ASSERT_EQ(control_update(p, 0), 0);
  EXPECT_EQ(v().env_level, level(255) - 0x01000000);
  // The second step reaches 250; stage 2 has the same target and is
  // skipped; stage 3 is the sustain point, held with -m 0.
  ASSERT_EQ(control_update(p, 0), 0);
  EXPECT_EQ(v().env_level, level(250));
  EXPECT_EQ(v().env_stage, 3);
  EXPECT_EQ(v().env_step, 0);
  for (int i = 0; i < 100; i++) control_update(p, 0);
  EXPECT_EQ(v().env_level, level(250));
  EXPECT_EQ(v().status, VoiceOn);
}

TEST_F(EnvelopeTest, ReleaseFallsThroughTheLastStagesAndFrees) {
  start_note(SAMPLE_LOOPING);
  while (v().env_stage < 3) control_update(p, 0);
  note_off(p, event(ME_NOTEOFF, 0, 60));
  EXPECT_EQ(v().status, VoiceOff);
  EXPECT_EQ(v().env_stage, 4);
  EXPECT_EQ(v().env_target, level(5));
  EXPECT_EQ(v().env_step, -0x04000000);
  // (250 - 5) << 22 at 0x04000000 a period: 15.3 periods, then stages 4
  // and 5 (rate 0x32000000) and the end.
  const int periods = periods_until_free(1000);
  EXPECT_GE(periods, 16);
  EXPECT_LE(periods, 19);
  EXPECT_EQ(v().status, VoiceFree);
  EXPECT_EQ(ui.count_notes(VoiceFree), 1);
}

// A stage whose rate divides the distance exactly lands on its target in
// a whole number of periods.  A falling stage ends on that very period (the
// next stage starts, or the voice is freed); a rising one only once a step
// would pass the target, one period later.
struct LandingCase {
  const char* name;
  int stage;  // the stage started by hand
  uint8_t status;
  int32_t start, target, rate;
  int period;  // the control period on which the stage ends
  bool frees;  // ...by freeing the voice
};

TEST_F(EnvelopeTest, StageLandingExactlyOnItsTargetEndsOnThatPeriod) {
  const LandingCase cases[] = {
      {"attack_rising", 0, VoiceOn, 0, 1 << 28, 1 << 26, 5, false},
      {"attack_one_step", 0, VoiceOn, 0, 1 << 20, 1 << 20, 2, false},
      {"decay_falling", 1, VoiceOn, 1 << 29, 1 << 28, 1 << 26, 4, false},
      {"decay_into_sustain", 2, VoiceOn, level(250), level(200), level(25), 2, false},
      {"release_falling", 3, VoiceOff, level(250), level(10), level(8), 30, false},
      {"release_one_step", 4, VoiceOff, level(20), level(10), level(10), 1, false},
      {"last_stage_to_silence", 5, VoiceOff, 3 << 24, 0, 1 << 24, 3, true},
  };
  for (const LandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_channels(p, false);
    std::vector<Sample> samples;
    samples.push_back(envelope_sample(SAMPLE_LOOPING, 0x04000000));
    samples[0].envelope_offset[c.stage] = c.target;
    samples[0].envelope_rate[c.stage] = c.rate;
    install(make_instrument(std::move(samples)), 0);
    note_on(p, event(ME_NOTEON, 0, 60, 100));
    ASSERT_EQ(v().status, VoiceOn);
    v().status = c.status;
    v().amp_left = 1.0;  // loud enough that no stage ends by the gains falling
    v().pan_mode = PanCentre;
    v().env_level = c.start;
    v().env_stage = c.stage;
    ASSERT_EQ(start_envelope_stage(p, 0), 0);
    ASSERT_EQ(v().env_target, c.target);
    ASSERT_EQ(v().env_step, c.target > c.start ? c.rate : -c.rate);

    int ended = -1;
    bool freed = false;
    for (int period = 1; period <= c.period + 3 && ended < 0; period++) {
      if (control_update(p, 0)) {
        ended = period;
        freed = true;
      } else if (v().env_stage != c.stage + 1 || v().env_target != c.target ||
                 std::abs(v().env_step) != c.rate) {
        ended = period;
        EXPECT_EQ(v().env_level, c.target);
      }
    }
    EXPECT_EQ(ended, c.period);
    EXPECT_EQ(freed, c.frees);
  }
}

struct FreeCase {
  uint8_t status;
  int pan;
  double left, right;  // mixing gains x 4096
  bool freed;
};

TEST_F(EnvelopeTest, ReleasingVoiceIsFreedOnceItsGainsReach15) {
  const Sample plain = make_sample({0, 0});
  const FreeCase cases[] = {
      {VoiceOff, PanCentre, 15, 0, true},   {VoiceSustained, PanLeft, 15, 0, true},
      {VoiceOff, PanCentre, 16, 0, false},  {VoiceOn, PanCentre, 3, 0, false},
      {VoiceOff, PanStereo, 10, 16, false}, {VoiceOff, PanStereo, 15, 15, true},
      {VoiceDie, PanCentre, 0, 0, false},
  };
  for (const FreeCase& c : cases) {
    Voice& vr = scripted_voice(5, c.status, 0, 60, &plain, 1000);
    vr.pan_mode = c.pan;
    vr.amp_left = c.left / 4096;
    vr.amp_right = c.right / 4096;
    EXPECT_EQ(apply_envelope(p, 5), c.freed ? 1 : 0) << int(c.status) << " " << c.left;
    EXPECT_EQ(vr.status == VoiceFree, c.freed);
    if (!c.freed) {
      EXPECT_EQ(vr.mix_left, static_cast<int>(c.left));
    }
  }
}

TEST_F(EnvelopeTest, MinimumSustainTimeFadesPedalHeldLoopingNote) {
  p.synth.render.min_sustain_time = 2000;
  start_note(SAMPLE_LOOPING);
  while (v().env_stage < 3) control_update(p, 0);
  // While the key is down the level holds (looked at again every period).
  EXPECT_EQ(v().env_step, 1);
  for (int i = 0; i < 50; i++) control_update(p, 0);
  EXPECT_EQ(v().env_level, level(250));

  set_sustain(p, 0, 127);
  note_off(p, event(ME_NOTEOFF, 0, 60));
  ASSERT_EQ(v().status, VoiceSustained);
  control_update(p, 0);  // the hold step re-examines the stage
  EXPECT_EQ(v().env_target, 0);
  EXPECT_EQ(v().env_step, -535653);  // 44 x -1073741823000 / (44100 x 2000)
  const int periods = periods_until_free(10000);
  const double seconds = periods * 44.0 / 44100.0;
  // From level 250 rather than full level: 250/255 of the two seconds.
  EXPECT_NEAR(seconds, 2.0 * 250 / 255, 0.01);
  EXPECT_EQ(v().status, VoiceFree);
}

TEST_F(EnvelopeTest, MinimumSustainTimeKeepsASlowerOwnRelease) {
  p.synth.render.min_sustain_time = 2000;
  start_note(SAMPLE_LOOPING, 100000);
  while (v().env_stage < 3) control_update(p, 0);
  set_sustain(p, 0, 127);
  note_off(p, event(ME_NOTEOFF, 0, 60));
  control_update(p, 0);
  EXPECT_EQ(v().env_step, -100000);
}

TEST_F(EnvelopeTest, NoMinimumSustainTimeHoldsPedalHeldNotes) {
  start_note(SAMPLE_LOOPING);
  while (v().env_stage < 3) control_update(p, 0);
  set_sustain(p, 0, 127);
  note_off(p, event(ME_NOTEOFF, 0, 60));
  for (int i = 0; i < 5000; i++) ASSERT_EQ(control_update(p, 0), 0);
  EXPECT_EQ(v().status, VoiceSustained);
  EXPECT_EQ(v().env_level, level(250));
}

TEST_F(EnvelopeTest, NonLoopingSampleHoldsUnderThePedalEvenWithMinimumTime) {
  p.synth.render.min_sustain_time = 2000;
  start_note(0);
  while (v().env_stage < 3) control_update(p, 0);
  set_sustain(p, 0, 127);
  note_off(p, event(ME_NOTEOFF, 0, 60));
  for (int i = 0; i < 100; i++) control_update(p, 0);
  EXPECT_EQ(v().env_step, 1);
  EXPECT_EQ(v().env_level, level(250));
}

TEST_F(EnvelopeTest, ChannelOverrideReplacesTheSampleRate) {
  p.synth.channel[0].env_rate_override[0] = 0x20000000;
  start_note(SAMPLE_LOOPING);
  EXPECT_EQ(v().env_step, 0x20000000);
}

TEST_F(EnvelopeTest, TremoloLowersTheGainByItsDepth) {
  std::vector<Sample> samples;
  samples.push_back(make_sample(std::vector<int16_t>(100, 0)));
  samples[0].tremolo_phase_step = 32 * 256;  // a quarter wave a period
  samples[0].tremolo_depth = 255;
  install(make_instrument(std::move(samples)), 0);
  note_on(p, event(ME_NOTEON, 0, 60, 100));
  ASSERT_EQ(v().status, VoiceOn);
  control_update(p, 0);  // phase 8192 >> 5 = 256: the crest
  EXPECT_DOUBLE_EQ(v().trem_gain, 1.0 - 2.0 * 255 * 128 / 131072.0);
  EXPECT_EQ(v().mix_left, static_cast<int32_t>(v().amp_left * v().trem_gain * 4096));
  control_update(p, 0);  // phase 512: sine 0
  EXPECT_DOUBLE_EQ(v().trem_gain, 1.0 - 255 * 128 / 131072.0);
}

}  // namespace
