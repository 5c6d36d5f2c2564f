// The resampler's walks over many generated samples, loops, steps,
// vibrato and portamento settings: linear interpolation can only give
// values between the data's smallest and largest, so anything else means a
// read outside the data (the sanitizer build also reports such reads).
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

class ResampleWalkTest : public SynthTest {};

struct WalkCase {
  uint32_t seed;
  int rounds;
};

class ResampleWalkCases : public ResampleWalkTest,
                          public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ResampleWalkCases, EveryOutputComesFromTheData) {
  const WalkCase wc = GetParam();
  std::mt19937 rng(wc.seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  for (int round = 0; round < wc.rounds; round++) {
    const int length = pick(2, 200);
    std::vector<int16_t> data(length);
    for (int16_t& d : data) d = static_cast<int16_t>(pick(-1000, 1000));
    const int16_t lo = *std::min_element(data.begin(), data.end());
    const int16_t hi = *std::max_element(data.begin(), data.end());

    uint8_t modes = 0;
    if (pick(0, 3) != 0) modes |= SAMPLE_LOOPING;
    if (pick(0, 1)) modes |= SAMPLE_PINGPONG;
    if (pick(0, 1)) modes |= SAMPLE_ENVELOPE;
    Sample s = make_sample(data, pick(8000, 48000), 261626, modes);
    const int32_t dl = s.data_length;
    const int32_t a = pick(0, dl - 1);
    const int32_t b = pick(0, dl);
    s.loop_start = std::min(a, b);
    s.loop_end = pick(0, 19) == 0 ? s.loop_start : std::max(a, b);  // some damaged loops
    if (pick(0, 9) == 0) std::swap(s.loop_start, s.loop_end);

    Voice& vr = scripted_voice(0, pick(0, 2) ? VoiceOn : VoiceOff, 0, 60, &s, 1000);
    vr.base_freq = pick(20000, 3000000);
    vr.pos = pick(0, dl - 1);
    vr.vib_ratio_base = pick(0, 1) ? pick(1, 300) : 0;
    vr.vib_depth = pick(0, 127);
    vr.vib_sweep_step = pick(0, 2) == 0 ? pick(1, 5000) : 0;
    vr.vib_delay = pick(0, 3) == 0 ? pick(0, 2000) : 0;
    if (pick(0, 2) == 0) {
      vr.porta_ratio = pick(1, 300);
      vr.porta_step = pick(1, 64);
      vr.porta_offset = pick(-4000, 4000);
    }
    p.synth.channel[0].pitch_bend = pick(0, 16383);
    p.synth.channel[0].pitch_factor = 0.0;
    compute_frequency(p, 0);
    if ((modes & SAMPLE_PINGPONG) && pick(0, 1)) vr.step = -vr.step;

    for (int call = 0; call < 40 && vr.status != VoiceFree; call++) {
      const int32_t asked = pick(1, 4096);
      int32_t n = asked;
      const int16_t* out = resample_slot(p, 0, &n);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, asked);
      for (int32_t i = 0; i < n; i++) {
        ASSERT_GE(out[i], lo) << "round " << round << " call " << call << " sample " << i;
        ASSERT_LE(out[i], hi) << "round " << round << " call " << call << " sample " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ResampleWalkCases,
                         ::testing::Values(WalkCase{1, 400}, WalkCase{2, 400}, WalkCase{3, 400},
                                           WalkCase{4, 400}));

// A ping-pong loop ending beyond 2^30 (a sample of over 262144 frames):
// the reflection 2 x loop_end - pos must not overflow on the way.
TEST_F(ResampleWalkTest, PingPongReflectsAtALoopEndBeyondTwoToThe30) {
  const int frames = 300000;
  std::vector<int16_t> data(frames);
  for (int i = 0; i < frames; i++) data[i] = static_cast<int16_t>(i % 2000);
  Sample s = make_sample(data, 44100, 261626, SAMPLE_LOOPING | SAMPLE_PINGPONG | SAMPLE_ENVELOPE);
  s.loop_start = 290000 << FRACTION_BITS;
  s.loop_end = s.data_length - (1 << FRACTION_BITS);
  ASSERT_GT(s.loop_end, 1 << 30);
  Voice& vr = scripted_voice(0, VoiceOn, 0, 60, &s, 1000);
  vr.pos = s.loop_end - 100;
  vr.step = 300;
  int32_t n = 2;
  const int16_t* out = resample_slot(p, 0, &n);
  ASSERT_EQ(n, 2);
  // The first sample is just before the loop end; the position then leaves
  // it by 200 and comes back by as much, moving backwards.
  EXPECT_EQ(out[0], data[frames - 2] + (((data[frames - 1] - data[frames - 2]) * 3996) >> 12));
  EXPECT_EQ(out[1], data[frames - 2] + (((data[frames - 1] - data[frames - 2]) * 3896) >> 12));
  EXPECT_EQ(vr.pos, s.loop_end - 200 - 300);
  EXPECT_EQ(vr.step, -300);
}

}  // namespace
