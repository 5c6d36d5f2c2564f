// convert_output: every encoding, the clamp edges, the companding rules and
// the in-place conversion over long buffers.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "output/play_mode.h"

namespace {

// The 16-bit value of a rendered sample, written the way the rule reads.
int32_t ref_16bit(int32_t x) {
  // 0x10000000 >> 13 would be 32768, one too many for 16 bits. The lower bound itself shifts to
  // exactly -32768, so only values below it need the clamp.
  if (x >= 0x10000000) return 32767;
  if (x < -0x10000000) return -32768;
  // The shift rounds down, not toward zero: -1 gives -1 and -8193 gives -2.
  return x >> 13;
}

// Shifts first and clamps afterwards: 0x10000000 >> 21 is 128 and becomes 127, while -0x10000000
// gives -128 exactly.
int32_t ref_8bit(int32_t x) {
  const int32_t z = x >> 21;
  return z > 127 ? 127 : z < -128 ? -128 : z;
}

// mu-law of a 16-bit sample: bias 132, clip 32635, exponent from the bit
// length of the biased magnitude.
uint8_t ref_ulaw(int32_t s) {
  const int sign = s < 0 ? 0x80 : 0;
  int32_t m = s < 0 ? -s : s;
  // Clipping before the bias keeps m at 32767 or less, so the exponent cannot exceed 7; the bias
  // makes m at least 132, so it cannot fall below 0.
  if (m > 32635) m = 32635;
  m += 132;
  // For s = 1000, m is 1132 with 11 bits, so the exponent is 3 and the mantissa (1132 >> 6) & 15 =
  // 1. That makes 0x31, and inverted 0xCE.
  const int exponent = static_cast<int>(std::bit_width(static_cast<uint32_t>(m))) - 8;
  const int mantissa = (m >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

uint8_t ref_alaw(int32_t s) {
  const int mask = s >= 0 ? 0xD5 : 0x55;
  const int32_t magnitude = (s >= 0 ? s : -s) >> 3;
  // Among 16-bit samples only -32768 gets here, with magnitude 4096; it takes the largest negative
  // code, 0x2A.
  if (magnitude > 0xFFF) return static_cast<uint8_t>(0x7F ^ mask);
  int k = static_cast<int>(std::bit_width(static_cast<uint32_t>(magnitude))) - 5;
  if (k < 0) k = 0;
  // The two lowest segments share one step size, hence the shift of 1 for both. For s = 1000 the
  // magnitude is 125, k is 2 and 125 >> 2 is 31, so the code is 0x2F, and 0xFA after the mask.
  const int code = (k << 4) | ((magnitude >> (k < 2 ? 1 : k)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

// The usual G.711 expansions, to check that each code stands for its sample.
int32_t ulaw_to_linear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  // Rebuilds the biased magnitude, then takes the bias off again. 0xCE inverts to 0x31: (8 + 132)
  // << 3 = 1120, minus 132 gives 988 for the original 1000.
  int32_t t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return (u & 0x80) ? 0x84 - t : t - 0x84;
}

int32_t alaw_to_linear(uint8_t a) {
  a ^= 0x55;
  int32_t t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0)
    t += 8;
  else {
    // Adds the leading bit that the code leaves out, plus half a step. 0xFA becomes 0xAF: 240 +
    // 264 = 504, shifted once for segment 2, gives 1008.
    t += 0x108;
    if (segment > 1) t <<= segment - 1;
  }
  return (a & 0x80) ? t : -t;
}

// The expected bytes of one sample in an encoding.
std::vector<uint8_t> expected_bytes(int32_t x, int32_t encoding) {
  if (encoding & ENC_16BIT) {
    uint16_t v = static_cast<uint16_t>(ref_16bit(x));
    // Flipping the top bit moves signed values to unsigned ones, so silence becomes 0x8000.
    if (!(encoding & ENC_SIGNED)) v ^= 0x8000;
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    if (encoding & ENC_BYTESWAP) return {hi, lo};
    return {lo, hi};
  }
  const int32_t y = ref_16bit(x);
  // The companding tables cover 14-bit values, so the two lowest bits are dropped before encoding.
  // This turns -1 into -4.
  const int32_t s = static_cast<int16_t>(static_cast<uint16_t>(y) & 0xFFFC);
  if (encoding & ENC_ULAW) return {ref_ulaw(s)};
  if (encoding & ENC_ALAW) return {ref_alaw(s)};
  const uint8_t z = static_cast<uint8_t>(ref_8bit(x));
  return {static_cast<uint8_t>((encoding & ENC_SIGNED) ? z : z ^ 0x80)};
}

// Converts one sample in place and returns as many bytes as convert_output reports. One 32-bit
// slot is enough, since no encoding needs more than two bytes per sample.
std::vector<uint8_t> convert_one_mono(int32_t x, int32_t encoding) {
  int32_t buffer[1] = {x};
  const int32_t n = convert_output(buffer, 1, encoding | ENC_MONO);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  std::memcpy(out.data(), buffer, out.size());
  return out;
}

const int32_t ALL_ENCODINGS[] = {
    ENC_16BIT | ENC_SIGNED,
    ENC_16BIT,
    ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP,
    ENC_16BIT | ENC_BYTESWAP,
    ENC_ULAW,
    ENC_ALAW,
    ENC_SIGNED,
    0,
};

TEST(ConvertOutput, SixteenBitClampsAndShifts) {
  struct Case {
    int32_t x;
    int16_t y;
  };
  // The pairs sit on both sides of each step and clamp: 0x0FFFDFFF is one below 32767 << 13 and so
  // still gives 32766.
  const Case cases[] = {
      {0, 0},
      {8191, 0},
      {8192, 1},
      {-1, -1},
      {-8192, -1},
      {-8193, -2},
      {1000 << 13, 1000},
      {-1000 * 8192, -1000},
      {0x0FFFDFFF, 32766},
      {0x0FFFFFFF, 32767},
      {0x10000000, 32767},
      {INT32_MAX, 32767},
      {-0x10000000, -32768},
      {-0x10000001, -32768},
      {INT32_MIN, -32768},
  };
  for (const Case& c : cases) {
    const uint16_t v = static_cast<uint16_t>(c.y);
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    // Only the high byte differs between signed and unsigned output.
    const uint8_t ulo = lo, uhi = static_cast<uint8_t>(hi ^ 0x80);
    SCOPED_TRACE(c.x);
    EXPECT_EQ(convert_one_mono(c.x, ENC_16BIT | ENC_SIGNED), (std::vector<uint8_t>{lo, hi}));
    EXPECT_EQ(convert_one_mono(c.x, ENC_16BIT), (std::vector<uint8_t>{ulo, uhi}));
    EXPECT_EQ(convert_one_mono(c.x, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP),
              (std::vector<uint8_t>{hi, lo}));
    EXPECT_EQ(convert_one_mono(c.x, ENC_16BIT | ENC_BYTESWAP), (std::vector<uint8_t>{uhi, ulo}));
  }
}

TEST(ConvertOutput, EightBitClampsAndShifts) {
  struct Case {
    int32_t x;
    int8_t z;
  };
  const Case cases[] = {
      {0, 0},
      {(1 << 21) - 1, 0},
      {1 << 21, 1},
      {-1, -1},
      {100 << 21, 100},
      {0x0FFFFFFF, 127},
      {0x10000000, 127},
      {INT32_MAX, 127},
      {-0x10000000, -128},
      {-0x10000001, -128},
      {INT32_MIN, -128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const uint8_t z = static_cast<uint8_t>(c.z);
    EXPECT_EQ(convert_one_mono(c.x, ENC_SIGNED), (std::vector<uint8_t>{z}));
    EXPECT_EQ(convert_one_mono(c.x, 0), (std::vector<uint8_t>{static_cast<uint8_t>(z ^ 0x80)}));
  }
}

TEST(ConvertOutput, CompandingKnownCodes) {
  struct Case {
    int32_t x;
    uint8_t ulaw, alaw;
  };
  const Case cases[] = {
      {0, 0xFF, 0xD5},                                      // silence
      {8192, 0xFF, 0xD5},                                   // 16-bit 1: the top 14 bits are still 0
      {-1, 0x7E, 0x55},                                     // 16-bit -1 stands for -4
      {1000 << 13, 0xCE, 0xFA},  {0x10000000, 0x80, 0xAA},  // clamped to 32767
      {-0x10000001, 0x00, 0x2A},  // clamped to -32768: A-law magnitude beyond the segments
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(convert_one_mono(c.x, ENC_ULAW), (std::vector<uint8_t>{c.ulaw}));
    EXPECT_EQ(convert_one_mono(c.x, ENC_ALAW), (std::vector<uint8_t>{c.alaw}));
  }
}

// Every one of the 16384 table entries, against the rule and against the
// standard expansion of the code.
TEST(ConvertOutput, CompandingWholeRange) {
  for (int32_t i = 0; i < 16384; ++i) {
    // Table index i stands for the 14-bit pattern of s / 4: 8191 is 32764, 8192 wraps to -32768
    // and 16383 is -4.
    const int32_t s = 4 * i >= 32768 ? 4 * i - 65536 : 4 * i;
    SCOPED_TRACE(s);
    // Multiplying by 8192 undoes the 13-bit shift, so convert_output sees exactly s.
    const uint8_t u = convert_one_mono(s * 8192, ENC_ULAW)[0];
    const uint8_t a = convert_one_mono(s * 8192, ENC_ALAW)[0];
    ASSERT_EQ(u, ref_ulaw(s));
    ASSERT_EQ(a, ref_alaw(s));
    ASSERT_EQ(u, ulaw_table()[i]);
    ASSERT_EQ(a, alaw_table()[i]);
    // Companding steps grow with the magnitude, so the allowed error does too; the constant 16
    // covers the small samples.
    const int32_t tolerance = (s < 0 ? -s : s) / 16 + 16;
    ASSERT_LE(std::abs(ulaw_to_linear(u) - s), tolerance);
    ASSERT_LE(std::abs(alaw_to_linear(a) - s), tolerance);
  }
}

// Long buffers, mono and stereo, lengths around the internal block size:
// every sample converted exactly and the byte count right.
TEST(ConvertOutput, InPlaceOverLongBuffers) {
  // A fixed seed gives the same samples on every run.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> dist(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> near(-0x12000000, 0x12000000);
  for (int32_t encoding : ALL_ENCODINGS) {
    for (int32_t mono : {0, int32_t{ENC_MONO}}) {
      for (int32_t frames : {0, 1, 2, 255, 256, 257, 511, 512, 513, 1025, 4099}) {
        SCOPED_TRACE(testing::Message()
                     << "encoding " << encoding << " mono " << mono << " frames " << frames);
        const int32_t samples = mono ? frames : 2 * frames;
        // One extra sample acts as a guard behind the block and keeps the vectors non-empty at 0
        // frames.
        std::vector<int32_t> input(static_cast<size_t>(samples) + 1);
        // Every third sample spans the full range, where most values clamp; the others stay near
        // the clamp limits or inside them, so that shifting is tested as well.
        for (size_t i = 0; i < input.size(); ++i) input[i] = (i % 3) ? near(rng) : dist(rng);
        std::vector<int32_t> buffer = input;
        const int32_t bytes = convert_output(buffer.data(), frames, encoding | mono);
        std::vector<uint8_t> expected;
        for (int32_t i = 0; i < samples; ++i) {
          const auto b = expected_bytes(input[static_cast<size_t>(i)], encoding);
          expected.insert(expected.end(), b.begin(), b.end());
        }
        ASSERT_EQ(bytes, static_cast<int32_t>(expected.size()));
        // An empty vector may have a null data pointer, which must not be given to memcmp.
        if (!expected.empty()) {
          ASSERT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()));
        }
        // The sample after the block is never touched.
        EXPECT_EQ(buffer[static_cast<size_t>(samples)], input[static_cast<size_t>(samples)]);
      }
    }
  }
}

}  // namespace
