// Pitch arithmetic at the edges a song can reach: extreme bends and tunings
// must give a frequency and a step the resampler can walk with.
#include <cstdint>
#include <limits>

#include "instruments/instruments_state.h"
#include "synth_fixture.h"

namespace {

class ExtremePitchTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    // A short forward loop recorded at note 0's pitch.
    std::vector<int16_t> data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<int16_t>(i * 100);
    sample = make_sample(data, 44100, 8176, SAMPLE_LOOPING);
    sample.loop_start = 16 << FRACTION_BITS;
    sample.loop_end = 48 << FRACTION_BITS;
    Voice& vr = scripted_voice(0, VoiceOn, 0, 127, &sample, 0);
    vr.base_freq = p.inst.note_freq_table[127];
    vr.velocity = 100;
  }
  Voice& v() { return p.synth.voice[0]; }
  Channel& ch() { return p.synth.channel[0]; }
  Sample sample;
};

// Bend, tuning and sensitivity at their largest data-entry values, on
// 8000 Hz output: the exact step would be far beyond what a 20.12
// position can take.
struct Extreme {
  int coarse, fine, bend, sensitivity, rate;
};

class ExtremePitchCases : public ExtremePitchTest, public ::testing::WithParamInterface<Extreme> {};

TEST_P(ExtremePitchCases, StepStaysWalkable) {
  const Extreme x = GetParam();
  set_output_format(p, x.rate, true, 8);
  ch().param_map[PARAM_COARSE_TUNING] = static_cast<uint8_t>(x.coarse);
  ch().param_map[PARAM_FINE_TUNING] = static_cast<uint8_t>(x.fine);
  ch().param_map[PARAM_BEND_SENSITIVITY] = static_cast<uint8_t>(x.sensitivity);
  ch().pitch_bend = x.bend;
  ch().pitch_factor = 0.0;
  compute_frequency(p, 0);
  EXPECT_GT(v().freq, 0);
  ASSERT_GT(v().step, 0);
  ASSERT_LE(v().step, 1 << 24) << "a step must leave room for one more move of the position";

  // The loop is walked: the position ends at most one step past the loop
  // (it is wrapped before the next stretch) and only data values come out.
  int32_t n = 256;
  const int16_t* out = resample_slot(p, 0, &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 256);
  EXPECT_GE(v().pos, sample.loop_start);
  EXPECT_LT(static_cast<int64_t>(v().pos), int64_t{sample.loop_end} + v().step);
  for (int i = 0; i < n; i++) {
    EXPECT_GE(out[i], 0) << i;
    EXPECT_LE(out[i], 6300) << i;
  }

  // The vibrato step built on top of it is bounded the same way.
  v().vib_depth = 127;
  v().vib_ratio = 10;
  v().vib_phase = 15;  // the next phase is the peak of the sine
  const int32_t vib = update_vibrato(p.synth.render, p.synth.voice[0], false);
  EXPECT_GT(vib, 0);
  EXPECT_LE(vib, 1 << 24);
}

INSTANTIATE_TEST_SUITE_P(Edges, ExtremePitchCases,
                         ::testing::Values(Extreme{127, 127, 16383, 127, 8000},
                                           Extreme{127, 127, 16383, 127, 44100},
                                           Extreme{127, 0, 8192, 2, 8000},
                                           Extreme{64, 64, 16383, 127, 8000}));

TEST_F(ExtremePitchTest, OrdinaryStepsAreUntouched) {
  // Four octaves up (coarse +48) is far below the bound and keeps its exact
  // rounded value.
  v().base_freq = 440000;
  sample.root_freq = 261626;
  ch().param_map[PARAM_COARSE_TUNING] = 64 + 48;
  ch().pitch_factor = 0.0;
  compute_frequency(p, 0);
  EXPECT_EQ(v().freq, 7040000);
  EXPECT_EQ(v().step, static_cast<int32_t>(7040000.0 / 261626 * 4096 + 0.5));
}

TEST_F(ExtremePitchTest, NegativeTableFrequencyStillMovesTheVoice) {
  // A frequency table read with -Z may hold a negative entry: the voice
  // walks at its magnitude instead of freezing on one sample.
  v().base_freq = -440000;
  sample.root_freq = 261626;
  compute_frequency(p, 0);
  EXPECT_EQ(v().step, 6889);
  ch().pitch_bend = 16383;
  ch().pitch_factor = 0.0;
  compute_frequency(p, 0);
  EXPECT_EQ(v().step, 7730);
}

}  // namespace
