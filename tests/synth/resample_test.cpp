#include <cmath>
#include <vector>

#include "synth_fixture.h"

namespace {

std::vector<int16_t> ramp(int count, int slope) {
  std::vector<int16_t> d(count);
  for (int i = 0; i < count; i++) d[i] = static_cast<int16_t>(i * slope);
  return d;
}

class ResampleTest : public SynthTest {
 protected:
  // Sets up voice 0 on `s` at pos/step (20.12).
  Voice& voice_on(const Sample& s, int32_t pos, int32_t step, uint8_t status = VoiceOn) {
    Voice& vr = scripted_voice(0, status, 0, 60, &s, 1000);
    vr.pos = pos;
    vr.step = step;
    return vr;
  }
  std::vector<int16_t> take(int32_t n) {
    const int16_t* out = resample_slot(p, 0, &n);
    return std::vector<int16_t>(out, out + n);
  }
  Voice& v() { return p.synth.voice[0]; }
};

using Samples = std::vector<int16_t>;

TEST_F(ResampleTest, PlainFormInterpolatesAndEndsOneSampleShort) {
  const Sample s = make_sample({0, 1000, 2000, 3000, -1000});
  voice_on(s, 0, 2048);
  EXPECT_EQ(take(4), (Samples{0, 500, 1000, 1500}));
  EXPECT_EQ(v().pos, 4 * 2048);
  EXPECT_EQ(v().status, VoiceOn);
  // Six samples remain before the data length is reached; the last of them
  // is not reported.
  EXPECT_EQ(take(100), (Samples{2000, 2500, 3000, 1000, -1000}));
  EXPECT_EQ(v().status, VoiceFree);
  EXPECT_EQ(ui.count_notes(VoiceFree), 1);
}

TEST_F(ResampleTest, AVoiceStandingAtTheEndOfItsDataEndsWithoutReadingPastIt) {
  // A step of 0 (a pitch that rounds to nothing) with the position at the
  // data length, or on a sample of no points: the guard is all there is.
  struct Case {
    std::vector<int16_t> data;
    bool vibrato;
  };
  for (const Case& c : {Case{{}, false}, Case{{}, true}, Case{{7, 9, 11}, false},
                        Case{{7, 9, 11}, true}}) {
    const Sample s = make_sample(c.data);
    Voice& vr = voice_on(s, s.data_length, 0);
    if (c.vibrato) vr.vib_ratio = 3;  // every vibrato step is 0
    EXPECT_EQ(take(16), Samples{}) << c.data.size() << (c.vibrato ? " vibrato" : "");
    EXPECT_EQ(v().status, VoiceFree);
  }
  // Inside the data a step of 0 holds the value.
  const Sample s = make_sample({7, 9, 11});
  voice_on(s, 2 << FRACTION_BITS, 0);
  EXPECT_EQ(take(3), (Samples{11, 11, 11}));
  EXPECT_EQ(v().status, VoiceOn);
}

TEST_F(ResampleTest, InterpolationShiftsArithmetically) {
  const Sample s = make_sample({0, -3, 5, 5});
  voice_on(s, 2048, 4096);
  // (-3 x 2048) >> 12 = -2 (toward minus infinity), then -3 + (8 x 2048 >> 12).
  EXPECT_EQ(take(2), (Samples{-2, 1}));
}

TEST_F(ResampleTest, ReleasedVoiceWithoutEnvelopeLeavesItsLoop) {
  Sample s = make_sample(ramp(8, 100), 44100, 261626, SAMPLE_LOOPING);
  s.loop_start = 2 << FRACTION_BITS;
  s.loop_end = 4 << FRACTION_BITS;
  voice_on(s, 0, 4096, VoiceOff);
  EXPECT_EQ(take(20), (Samples{0, 100, 200, 300, 400, 500, 600}));
  EXPECT_EQ(v().status, VoiceFree);
}

TEST_F(ResampleTest, ForwardLoopWrapsByTheLoopLength) {
  Sample s = make_sample(ramp(8, 100), 44100, 261626, SAMPLE_LOOPING);
  s.loop_start = 2 << FRACTION_BITS;
  s.loop_end = 6 << FRACTION_BITS;
  voice_on(s, 0, 6144);
  EXPECT_EQ(take(11), (Samples{0, 150, 300, 450, 200, 350, 500, 250, 400, 550, 300}));
  EXPECT_EQ(v().pos, (3 << FRACTION_BITS) + 6144);
  EXPECT_EQ(v().status, VoiceOn);
}

TEST_F(ResampleTest, PingPongReflectsExactly) {
  Sample s = make_sample(ramp(10, 100), 44100, 261626, SAMPLE_LOOPING | SAMPLE_PINGPONG);
  s.loop_start = 2 << FRACTION_BITS;
  s.loop_end = 6 << FRACTION_BITS;
  CacheEntry entry;
  voice_on(s, 4 << FRACTION_BITS, 5120).cache_entry = &entry;
  // 6.5 leaves the loop end by 0.5 and continues at 5.5 backwards; 1.75 at
  // the start comes back as 2.25.
  EXPECT_EQ(take(12), (Samples{400, 525, 550, 425, 300, 225, 350, 475, 600, 475, 350, 225}));
  EXPECT_EQ(v().pos, 3 << FRACTION_BITS);
  EXPECT_EQ(v().step, 5120);
  EXPECT_EQ(v().cache_entry, nullptr);
}

TEST_F(ResampleTest, PingPongAtTheEndOfTheDataReadsNothingPastTheGuard) {
  Sample s = make_sample(ramp(6, 100), 44100, 261626, SAMPLE_LOOPING | SAMPLE_PINGPONG);
  s.loop_start = 2 << FRACTION_BITS;
  s.loop_end = s.data_length;
  voice_on(s, 4 << FRACTION_BITS, 4096);
  EXPECT_EQ(take(10), (Samples{400, 500, 500, 500, 400, 300, 200, 300, 400, 500}));
}

TEST_F(ResampleTest, PingPongFromLoopStartZeroNeverReadsBeforeTheData) {
  Sample s = make_sample(ramp(8, 100), 44100, 261626, SAMPLE_LOOPING | SAMPLE_PINGPONG);
  s.loop_start = 0;
  s.loop_end = 4 << FRACTION_BITS;
  // Backwards from 3 + 4095/4096 by exactly one sample would end at -1/4096.
  voice_on(s, (3 << FRACTION_BITS) + 4095, -4096);
  // The position -1/4096 is left out: the walk turns at the loop start.
  EXPECT_EQ(take(8), (Samples{399, 299, 199, 99, 0, 100, 200, 300}));
  EXPECT_EQ(v().pos, (3 << FRACTION_BITS) + 4095);
  EXPECT_EQ(v().step, -4096);
}

TEST_F(ResampleTest, RateZeroSampleIsReturnedWithoutCopying) {
  const Sample s = make_sample(ramp(10, 7), 0);
  voice_on(s, 2 << FRACTION_BITS, 0);
  int32_t n = 3;
  const int16_t* out = resample_slot(p, 0, &n);
  EXPECT_EQ(out, s.data + 2);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v().pos, 5 << FRACTION_BITS);
  n = 8;
  out = resample_slot(p, 0, &n);
  EXPECT_EQ(out, s.data + 5);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(v().status, VoiceFree);
}

// Whole samples of the copy, read where they are (the mixer takes them from
// the data), up to the loop end.
TEST_F(ResampleTest, CachedCopyAtItsOwnPitchIsReadInPlaceUpToTheLoopEnd) {
  const Sample s = make_sample(ramp(10, 100));
  CacheEntry entry;
  voice_on(s, 3 << FRACTION_BITS, 4096).cache_entry = &entry;
  int32_t n = 4;
  EXPECT_EQ(resample_slot(p, 0, &n), s.data + 3);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(v().pos, 7 << FRACTION_BITS);
  EXPECT_EQ(take(10), (Samples{700, 800, 900}));
  EXPECT_EQ(v().status, VoiceFree);
}

// A request within the loop is read in place; one that wraps is copied.
TEST_F(ResampleTest, CachedCopyWrapsItsForwardLoop) {
  Sample s = make_sample(ramp(8, 100), 44100, 261626, SAMPLE_LOOPING);
  s.loop_start = 2 << FRACTION_BITS;
  s.loop_end = 6 << FRACTION_BITS;
  CacheEntry entry;
  voice_on(s, 0, 4096).cache_entry = &entry;
  int32_t n = 3;
  EXPECT_EQ(resample_slot(p, 0, &n), s.data);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(take(11), (Samples{300, 400, 500, 200, 300, 400, 500, 200, 300, 400, 500}));
  EXPECT_EQ(take(2), (Samples{200, 300}));
}

class VibratoResampleTest : public ResampleTest {
 protected:
  // Phases 1, 2, 3 use slots 14, 13, 12; their steps are preset.
  void preset_steps(Voice& vr) {
    vr.vib_ratio = 3;
    vr.vib_steps[14] = 4096;
    vr.vib_steps[13] = 8192;
    vr.vib_steps[12] = 12288;
  }
};

TEST_F(VibratoResampleTest, PlainFormChangesStepEveryRatioPlusOneSamples) {
  const Sample s = make_sample(ramp(200, 8));
  preset_steps(voice_on(s, 0, 0));
  // The value is pos / 512: four samples at 1.0, then four at 2.0.
  EXPECT_EQ(take(8), (Samples{0, 8, 16, 24, 32, 48, 64, 80}));
  EXPECT_EQ(v().vib_phase, 2);
}

TEST_F(VibratoResampleTest, LoopingFormChangesStepEveryRatioSamples) {
  Sample s = make_sample(ramp(200, 8), 44100, 261626, SAMPLE_LOOPING);
  s.loop_start = 0;
  s.loop_end = 199 << FRACTION_BITS;
  preset_steps(voice_on(s, 0, 0));
  EXPECT_EQ(take(8), (Samples{0, 8, 16, 24, 40, 56, 72, 96}));
  EXPECT_EQ(v().vib_phase, 3);
}

TEST_F(ResampleTest, PortamentoWalksTheOffsetToZero) {
  const Sample s = make_sample(ramp(200, 8), 44100, 440000);
  Voice& vr = voice_on(s, 0, 4096);
  vr.base_freq = 440000;
  vr.porta_ratio = 2;
  vr.porta_step = 128;
  vr.porta_offset = -256;
  const int32_t freq = static_cast<int32_t>(440000 / synth_tables().bend_fine[128]);
  const int32_t s1 = static_cast<int32_t>(44100.0 * freq / (440000.0 * 44100) * 4096 + 0.5);
  const Samples out = take(4);
  EXPECT_EQ(out, (Samples{0, static_cast<int16_t>(s1 / 512), static_cast<int16_t>(2 * s1 / 512),
                          static_cast<int16_t>((2 * s1 + 4096) / 512)}));
  EXPECT_EQ(vr.porta_offset, 0);
  EXPECT_EQ(vr.porta_ratio, 0);
  EXPECT_EQ(vr.step, 4096);
}

TEST_F(ResampleTest, DamagedLoopIsPlayedAsNoLoop) {
  Sample s = make_sample(ramp(4, 100), 44100, 261626, SAMPLE_LOOPING | SAMPLE_ENVELOPE);
  s.loop_start = 3 << FRACTION_BITS;
  s.loop_end = 3 << FRACTION_BITS;  // empty loop: would never advance
  voice_on(s, 0, 4096);
  EXPECT_EQ(take(10), (Samples{0, 100, 200}));
  EXPECT_EQ(v().status, VoiceFree);
}

}  // namespace
