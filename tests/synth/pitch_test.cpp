/*
 * Checks how a voice's frequency, resampling step, vibrato, portamento and stereo gains are
 * derived, using voice 0 on channel 0, set up by hand. compute_frequency turns base frequency,
 * bend, tuning and portamento offset into freq and step; update_vibrato then varies that step from
 * call to call, so the vibrato tests run compute_frequency first. Results cached between calls,
 * namely the channel's pitch_factor, the voice's vib_steps and its cache_entry, are state the
 * tests preset or clear to show when they are reused. The last tests cover the gains set by
 * refresh_amplitude.
 */
#include <cmath>

#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

class PitchTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    // Frequencies are in thousandths of a hertz: the sample's root is 261.626 Hz and the voice's
    // base 440 Hz. The sample is a fixture member because the voice is given its address.
    sample = make_sample(std::vector<int16_t>(100, 0), 44100, 261626);
    Voice& vr = scripted_voice(0, VoiceOn, 0, 69, &sample, 0);
    vr.base_freq = 440000;
    vr.velocity = 100;
  }
  Voice& v() { return p.synth.voice[0]; }
  Channel& ch() { return p.synth.channel[0]; }
  Sample sample;
  CacheEntry entry;
};

TEST_F(PitchTest, UnbentNoteStepsAtTheRatioOfFrequencies) {
  v().cache_entry = &entry;
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, 440000);
  // The step has 12 fractional bits: 440000 / 261626 x 4096 = 6888.6, rounded to 6889. The sample
  // and output rates are equal and cancel out.
  EXPECT_EQ(v().step, 6889);
  EXPECT_EQ(v().cache_entry, &entry) << "an unbent voice keeps its cached copy";
}

TEST_F(PitchTest, FullBendWithSensitivityTwoUsesOneFineAndOneCoarseStep) {
  ch().pitch_bend = 16383;
  v().cache_entry = &entry;
  compute_frequency(p, 0);
  // (16383 - 8192) x 2 = 16382 in 1/8192 semitone: 1 semitone + 255/256.
  const int32_t expected = static_cast<int32_t>(440000 * std::exp2(511 / 3072.0));
  EXPECT_EQ(v().freq, expected);
  EXPECT_EQ(v().freq, 493771);
  EXPECT_EQ(v().step, 7730);
  // A bent voice can no longer use the copy made for its unbent pitch, so the entry is dropped.
  EXPECT_EQ(v().cache_entry, nullptr);
  EXPECT_EQ(ch().pitch_factor, synth_tables().bend_fine[255] * synth_tables().bend_coarse[1]);
}

TEST_F(PitchTest, ChannelFactorIsCachedUntilCleared) {
  // (0 - 8192) x 2 = -16384, which is two whole semitones down.
  ch().pitch_bend = 0;
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, 391995);    // two semitones down, by the reciprocal
  ch().pitch_bend = 8192 + 4096;  // not seen: the cached factor still holds
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, 391995);
  // Zero means "not computed yet". Code that changes the bend must clear the factor, or the old
  // pitch stays; here 4096 x 2 = 8192 gives one semitone up.
  ch().pitch_factor = 0.0;
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, static_cast<int32_t>(440000 * std::exp2(1 / 12.0)));
}

TEST_F(PitchTest, CoarseTuningShiftsBySemitones) {
  // 64 is the centre of the parameter, so 12 above it is an octave and doubles the frequency.
  ch().param_map[PARAM_COARSE_TUNING] = 64 + 12;
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, 880000);
  EXPECT_EQ(v().step, static_cast<int32_t>(880000.0 / 261626 * 4096 + 0.5));
}

TEST_F(PitchTest, PingPongDirectionSurvivesRecomputation) {
  // The sign of the step is the playing direction. A recomputation replaces the size and keeps the
  // sign, or a voice on its way back through a loop would turn round.
  v().step = -100;
  compute_frequency(p, 0);
  EXPECT_EQ(v().step, -6889);
}

TEST_F(PitchTest, ModulationWheelStartsFastVibrato) {
  v().mod_wheel = 10;
  v().vib_delay = 500;
  v().vib_steps[3] = 77;
  v().cache_entry = &entry;
  compute_frequency(p, 0);
  EXPECT_EQ(v().vib_ratio, 44100 / 384);
  EXPECT_EQ(v().vib_delay, 0);
  // Cached steps belong to the old vibrato depth and have to be emptied when the wheel changes it.
  EXPECT_EQ(v().vib_steps[3], 0);
  EXPECT_EQ(v().cache_entry, nullptr);

  p.synth.render.modulation_wheel = false;
  v().mod_wheel = 10;
  compute_frequency(p, 0);
  EXPECT_EQ(v().mod_wheel, 0);
  EXPECT_EQ(v().vib_ratio, 0);
}

TEST_F(PitchTest, PortamentoOffsetEntersTheFrequency) {
  v().porta_ratio = 100;
  // The offset counts 256 to the semitone.
  v().porta_offset = -256;  // one semitone below the note
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, static_cast<int32_t>(440000 / std::exp2(1 / 12.0)));
  p.synth.render.portamento = false;
  compute_frequency(p, 0);
  EXPECT_EQ(v().porta_ratio, 0);
  EXPECT_EQ(v().freq, 440000);
}

TEST_F(PitchTest, VibratoStepsFollowTheSineAndShareSlots) {
  const SynthTables& t = synth_tables();
  v().vib_ratio = 100;
  v().vib_depth = 64;  // depth 8192: one semitone at the crest
  compute_frequency(p, 0);
  const double base = 44100.0 * 440000 / (261626.0 * 44100) * 4096;
  auto expected = [&](int phase) {
    // The sine is taken at 16 table units per phase, which puts the crest at phase 16 and the
    // trough at 48.
    const int32_t l = static_cast<int32_t>(synth_sine(t, phase * 16) * 8192);
    // A downward offset uses the reciprocal of the upward factor, the same way as a downward bend.
    const double f = l >= 0 ? bend_factor(t, l) : 1.0 / bend_factor(t, -l);
    return static_cast<int32_t>(base * f + 0.5);
  };
  int32_t got[16];
  // The phase advances before it is used, so the first call from phase 0 gives the step of phase
  // 1.
  for (int i = 1; i <= 15; i++) got[i] = update_vibrato(p.synth.render, p.synth.voice[0], false);
  EXPECT_EQ(got[1], expected(1));
  EXPECT_EQ(got[8], expected(8));
  EXPECT_EQ(got[15], expected(15));
  EXPECT_EQ(v().vib_steps[0], got[15]);
  // Phases 15 and 16 share slot 0, 14 and 17 slot 1: the first one computed
  // serves both.
  EXPECT_EQ(update_vibrato(p.synth.render, p.synth.voice[0], false), got[15]);
  EXPECT_EQ(update_vibrato(p.synth.render, p.synth.voice[0], false), got[14]);
  EXPECT_EQ(v().vib_phase, 17);
  // Past the trough's slots the steps fall below the plain step.
  v().vib_phase = 47;
  EXPECT_LT(update_vibrato(p.synth.render, p.synth.voice[0], false), static_cast<int32_t>(base + 0.5));
  EXPECT_EQ(v().vib_steps[31], expected(48));
  // Backwards the cached slot gives the negated step.
  v().vib_phase = 15;
  // The call moves on to phase 16 and finds slot 0 filled. Slots hold positive steps, and the
  // direction is applied only on return.
  EXPECT_EQ(update_vibrato(p.synth.render, p.synth.voice[0], true), -got[15]);
}

TEST_F(PitchTest, VibratoWaitsForItsDelay) {
  compute_frequency(p, 0);
  // A value no computation here would give, so an untouched step is easy to tell.
  v().step = 1234;
  v().vib_ratio = 100;
  v().vib_depth = 64;
  v().vib_delay = 250;
  // Each call takes vib_ratio off the delay: 250 to 150, then 50, and the third call uses up the
  // rest. The phase stands still until then.
  EXPECT_EQ(update_vibrato(p.synth.render, p.synth.voice[0], false), 1234);
  EXPECT_EQ(update_vibrato(p.synth.render, p.synth.voice[0], false), 1234);
  EXPECT_EQ(v().vib_phase, 0);
  EXPECT_NE(update_vibrato(p.synth.render, p.synth.voice[0], false), 1234);  // the delay has run out
  EXPECT_EQ(v().vib_phase, 1);
}

TEST_F(PitchTest, VibratoSweepScalesDepthAndIsNotCachedMeanwhile) {
  v().vib_ratio = 100;
  v().vib_depth = 64;
  v().vib_sweep_step = 32768;
  compute_frequency(p, 0);
  v().vib_ratio = 100;
  v().vib_phase = 15;
  const int32_t half = update_vibrato(p.synth.render, p.synth.voice[0], false);  // sweep at 1/2
  // A step made at partial depth must not fill the slot, or later cycles would keep the shallow
  // value. Half of depth 8192 is the 4096 used below.
  EXPECT_EQ(v().vib_steps[0], 0);
  const double base = 44100.0 * 440000 / (261626.0 * 44100) * 4096;
  EXPECT_EQ(half, static_cast<int32_t>(base * bend_factor(synth_tables(), 4096) + 0.5));
  v().vib_phase = 15;
  update_vibrato(p.synth.render, p.synth.voice[0], false);  // sweep reaches 65536 and ends
  EXPECT_EQ(v().vib_sweep_step, 0);
  EXPECT_NE(v().vib_steps[0], 0);
}

struct PortamentoCase {
  int msb, lsb;
  int32_t step, ratio;
};

TEST_F(PitchTest, PortamentoTimeGivesStepAndRatio) {
  const PortamentoCase cases[] = {{0, 1, 313, 173}, {64, 0, 20, 176}};
  for (const PortamentoCase& c : cases) {
    ch().portamento = 1;
    ch().porta_time_msb = static_cast<uint8_t>(c.msb);
    ch().porta_time_lsb = static_cast<uint8_t>(c.lsb);
    compute_portamento(p, 0);
    // The longer time, 64/0, gives the smaller step: 20 against 313.
    EXPECT_EQ(ch().porta_step, c.step) << c.msb << "/" << c.lsb;
    EXPECT_EQ(ch().porta_ratio, c.ratio) << c.msb << "/" << c.lsb;
  }
}

TEST_F(PitchTest, PortamentoOffStopsTheVoicesGliding) {
  ch().porta_last_note = 69 * 256;
  v().porta_ratio = 50;
  v().porta_offset = -512;
  compute_portamento(p, 0);  // portamento off
  EXPECT_EQ(ch().porta_ratio, 0);
  EXPECT_EQ(ch().porta_last_note, -1);
  EXPECT_EQ(v().porta_ratio, 0);
  // The offset of -512, two semitones down, no longer counts.
  EXPECT_EQ(v().freq, 440000);
}

struct PanCase {
  int pan;
  int stereo;
  int mode;
  int32_t mix_left, mix_right;
};

TEST_F(PitchTest, PanningChoosesModeAndGains) {
  // a = 90 x 127 x 1.0 x 100 x 0.7 = 800100.
  const PanCase cases[] = {
      {64, 1, PanCentre, 1562, -1},   {61, 1, PanCentre, 1562, -1}, {67, 1, PanCentre, 1562, -1},
      {80, 1, PanStereo, 1147, 1953}, {0, 1, PanLeft, 3125, -1},    {4, 1, PanLeft, 3125, -1},
      {124, 1, PanRight, 3125, -1},   {127, 1, PanRight, 3125, -1}, {10, 0, PanCentre, 1562, -1},
  };
  // A gain is a x weight / 32768. At pan 80 the right side gives 800100 x 80 / 32768 = 1953 and
  // the left, weighted 127 - 80 = 47, gives 1147. Centre weighs 64 and a hard side 128. A
  // mix_right of -1 in the table means the right gain is not compared.
  for (const PanCase& c : cases) {
    p.synth.render.stereo = c.stereo != 0;
    v().pan = c.pan;
    v().mix_right = -1;
    ASSERT_EQ(refresh_amplitude(p, 0), 0);
    EXPECT_EQ(v().pan_mode, c.mode) << c.pan;
    EXPECT_EQ(v().mix_left, c.mix_left) << c.pan;
    if (c.mix_right >= 0) {
      EXPECT_EQ(v().mix_right, c.mix_right) << c.pan;
    }
  }
}

TEST_F(PitchTest, GainsAreCappedBelowTwo) {
  p.settings.amplification = 800;
  // Must follow the change of amplification, since refresh_amplitude works from the gain computed
  // here.
  compute_master_gain(p);
  v().pan = 64;
  refresh_amplitude(p, 0);
  // Gains have 12 fractional bits, so 2.0 would be 8192 and the cap is one below it.
  EXPECT_EQ(v().mix_left, 8191);
}

}  // namespace
