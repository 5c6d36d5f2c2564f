// The left/right delay (one side held back, and the rotate cycle with its
// crossfades) and noise shaping for 8-bit linear output.
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "effects_fixture.h"
#include "output/output_state.h"

namespace {

// Interleaved stereo frames with left = base + f, right = -(base + f) for
// frame numbers starting at `first`.
std::vector<int32_t> ramp_block(int32_t first, int32_t frames, int32_t scale = 1) {
  std::vector<int32_t> b(static_cast<size_t>(frames) * 2);
  for (int32_t f = 0; f < frames; f++) {
    b[2 * f] = (first + f + 1) * scale;
    b[2 * f + 1] = -(first + f + 1) * scale;
  }
  return b;
}

TEST(LrDelay, SamplesFromMilliseconds) {
  EXPECT_EQ(lr_delay_samples(44100, 25), 2204);
  EXPECT_EQ(lr_delay_samples(22050, 25), 1102);
  EXPECT_EQ(lr_delay_samples(44100, 0), 0);
  EXPECT_EQ(lr_delay_samples(44100, 1000), 88200);  // longer than a block
  EXPECT_EQ(lr_delay_samples(44100, 2000), 176400);
  EXPECT_EQ(lr_delay_samples(44100, 9000), 176400);  // at most 2000 ms
}

struct SideCase {
  int mode;
  int delayed_side;  // 0 left, 1 right
};

class LrDelaySide : public EffectsTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(LrDelaySide, OneSideLagsBy1102FramesAcrossBlocks) {
  const SideCase c = GetParam();
  use_mode(44100);
  p.settings.reverb_control = 0;
  p.settings.effect_lr_mode = c.mode;
  p.settings.effect_lr_delay_msec = 25;
  init_effects(p);
  int32_t first = 0;
  for (int block = 0; block < 3; block++) {
    std::vector<int32_t> b = ramp_block(first, 4096);
    const std::vector<int32_t> in = b;
    apply_block_effects(p, b.data(), 4096);
    for (int32_t f = 0; f < 4096; f++) {
      const int32_t t = first + f;  // the frame's time
      for (int side = 0; side < 2; side++) {
        const int32_t got = b[2 * f + side];
        if (side != c.delayed_side) {
          ASSERT_EQ(got, in[2 * f + side]) << "frame " << t;
        } else {
          const int32_t source = t - 1102;
          const int32_t want = source < 0 ? 0 : (side == 0 ? source + 1 : -(source + 1));
          ASSERT_EQ(got, want) << "frame " << t << " side " << side;
        }
      }
    }
    first += 4096;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LrDelaySide, ::testing::Values(SideCase{0, 0}, SideCase{1, 1}));

TEST_F(EffectsTest, DelayIsContinuousOverBlocksOfAnySize) {
  use_mode(44100);
  p.settings.reverb_control = 0;
  p.settings.effect_lr_mode = 0;
  p.settings.effect_lr_delay_msec = 25;  // 1102 frames
  init_effects(p);
  int32_t first = 0;
  for (int32_t frames : {4096, 300, 1500, 7, 4096, 2000}) {
    std::vector<int32_t> b = ramp_block(first, frames);
    apply_block_effects(p, b.data(), frames);
    for (int32_t f = 0; f < frames; f++) {
      const int32_t source = first + f - 1102;
      ASSERT_EQ(b[2 * f], source < 0 ? 0 : source + 1) << "frame " << first + f;
    }
    first += frames;
  }
}

TEST_F(EffectsTest, MonoOutputHasNoDelay) {
  use_mode(44100, ENC_16BIT | ENC_SIGNED | ENC_MONO);
  p.settings.reverb_control = 0;
  p.settings.effect_lr_mode = 0;
  init_effects(p);
  std::vector<int32_t> b(4096);
  std::iota(b.begin(), b.end(), 1);
  const std::vector<int32_t> in = b;
  apply_block_effects(p, b.data(), 4096);
  EXPECT_EQ(b, in);
}

// The rotate cycle at 10 Hz (10 s = 100 frames) with a delay of one frame:
// the weight of the delayed signal on each side, frame by frame.
struct Weights {
  double left, right;
};
Weights rotate_weights(int32_t frame) {
  const int32_t t = frame % 240;
  const double k = (t % 10) / 10.0;  // position inside a one-second state
  if (t < 100) return {1, 0};        // state 0: left delayed
  if (t < 110) return {1 - k, 0};    // state 2: left back to direct
  if (t < 120) return {0, k};        // state 3: right to delayed
  if (t < 220) return {0, 1};        // state 1: right delayed
  if (t < 230) return {k, 1};        // state 4: left to delayed
  return {1, 1 - k};                 // state 5: right back to direct
}

TEST_F(EffectsTest, RotateCycleCrossfadesBetweenTheSides) {
  use_mode(10);
  p.settings.reverb_control = 0;
  p.settings.effect_lr_mode = 2;
  p.settings.effect_lr_delay_msec = 100;  // one frame at 10 Hz
  init_effects(p);
  const int32_t scale = 1000;
  int32_t first = 0;
  // Two full cycles in blocks of 37 frames; effects are reset halfway, which
  // clears the delay history but not the cycle.
  while (first < 480) {
    if (first == 259) init_effects(p);
    const int32_t frames = 37;
    std::vector<int32_t> b = ramp_block(first, frames, scale);
    apply_block_effects(p, b.data(), frames);
    for (int32_t f = 0; f < frames; f++) {
      const int32_t t = first + f;
      const Weights w = rotate_weights(t);
      // Direct (t + 1) x scale, delayed t x scale (0 after a reset).
      const bool fresh = t == 0 || t == 259;
      const double delayed = fresh ? 0.0 : t * scale;
      const double direct = (t + 1.0) * scale;
      const int32_t want_left = static_cast<int32_t>(w.left * delayed + (1 - w.left) * direct);
      const int32_t want_right =
          static_cast<int32_t>(-(w.right * delayed + (1 - w.right) * direct));
      ASSERT_NEAR(b[2 * f], want_left, 1) << "frame " << t;
      ASSERT_NEAR(b[2 * f + 1], want_right, 1) << "frame " << t;
    }
    first += frames;
  }
}

// --- Noise shaping -------------------------------------------------------------

constexpr int32_t STEP = 1 << 21;  // one 8-bit level in the 32-bit scale

class NoiseShaping : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    use_mode(44100, ENC_SIGNED | ENC_MONO);  // 8-bit linear mono
    p.settings.reverb_control = 0;
    p.settings.effect_lr_mode = -1;
    init_effects(p);
  }
  std::vector<int32_t> shape(std::vector<int32_t> b) {
    const int channels = (p.out.play_mode->encoding & ENC_MONO) ? 1 : 2;
    apply_block_effects(p, b.data(), static_cast<int32_t>(b.size()) / channels);
    return b;
  }
};

TEST_F(NoiseShaping, OrderOneAveragesToAConstantInput) {
  p.settings.noise_shaping = 1;
  const int32_t x = 5 * STEP + STEP * 3 / 10;  // level 5.3
  const std::vector<int32_t> y = shape(std::vector<int32_t>(1000, x));
  double sum = 0;
  for (int32_t v : y) {
    ASSERT_EQ(v % STEP, 0);
    ASSERT_TRUE(v == 5 * STEP || v == 6 * STEP) << v;
    sum += v;
  }
  EXPECT_NEAR(sum / y.size(), x, STEP / 1000.0 + 1);
}

// The error (output - input) summed `order` times stays within one level:
// the quantisation noise leaves through (1 - z^-1)^order.
class NoiseShapingOrder : public NoiseShaping, public ::testing::WithParamInterface<int> {};

TEST_P(NoiseShapingOrder, ErrorIsShapedByTheOrder) {
  const int order = GetParam();
  p.settings.noise_shaping = order;
  // A slow ramp over part of the range (no clipping).
  std::vector<int32_t> in(3000);
  for (size_t i = 0; i < in.size(); i++) in[i] = -(40 * STEP) + static_cast<int32_t>(i) * 40000;
  const std::vector<int32_t> out = shape(in);
  std::vector<double> e(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    ASSERT_EQ(out[i] % STEP, 0) << i;
    e[i] = static_cast<double>(out[i]) - in[i];
  }
  for (int k = 0; k < order; k++)
    for (size_t i = 1; i < e.size(); i++) e[i] += e[i - 1];
  for (size_t i = 0; i < e.size(); i++) ASSERT_LE(std::fabs(e[i]), STEP) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, NoiseShapingOrder, ::testing::Values(1, 2, 3, 4));

TEST_F(NoiseShaping, ClipsToTheEightBitRange) {
  p.settings.noise_shaping = 1;
  const std::vector<int32_t> y = shape({1 << 29, -(1 << 29), (1 << 28) - 1});
  EXPECT_EQ(y[0], 127 * STEP);
  EXPECT_EQ(y[1], -128 * STEP);
}

struct EncodingCase {
  int32_t encoding;
  bool shaped;
};

class NoiseShapingEncoding : public NoiseShaping,
                             public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(NoiseShapingEncoding, OnlyEightBitLinear) {
  use_mode(44100, GetParam().encoding | ENC_MONO);
  p.settings.noise_shaping = 2;
  init_effects(p);
  const int32_t x = 3 * STEP + 12345;
  const std::vector<int32_t> y = shape(std::vector<int32_t>(16, x));
  if (GetParam().shaped)
    EXPECT_EQ(y[0] % STEP, 0);
  else
    EXPECT_EQ(y, std::vector<int32_t>(16, x));
}

INSTANTIATE_TEST_SUITE_P(Encodings, NoiseShapingEncoding,
                         ::testing::Values(EncodingCase{ENC_SIGNED, true}, EncodingCase{0, true},
                                           EncodingCase{ENC_16BIT | ENC_SIGNED, false},
                                           EncodingCase{ENC_ULAW, false},
                                           EncodingCase{ENC_ALAW, false}));

TEST_F(NoiseShaping, OrderZeroLeavesTheBlock) {
  p.settings.noise_shaping = 0;
  const std::vector<int32_t> in(16, 3 * STEP + 999);
  EXPECT_EQ(shape(in), in);
}

TEST_F(NoiseShaping, StereoSidesKeepTheirOwnErrors) {
  use_mode(44100, ENC_SIGNED);  // 8-bit stereo
  p.settings.noise_shaping = 1;
  init_effects(p);
  std::vector<int32_t> b(2000);
  for (size_t i = 0; i < b.size(); i += 2) {
    b[i] = STEP / 4;           // left 0.25
    b[i + 1] = -STEP * 3 / 4;  // right -0.75
  }
  const std::vector<int32_t> y = shape(b);
  double l = 0, r = 0;
  for (size_t i = 0; i < y.size(); i += 2) {
    l += y[i];
    r += y[i + 1];
  }
  EXPECT_NEAR(l / 1000, STEP / 4.0, STEP / 500.0);
  EXPECT_NEAR(r / 1000, -STEP * 3 / 4.0, STEP / 500.0);
}

}  // namespace
