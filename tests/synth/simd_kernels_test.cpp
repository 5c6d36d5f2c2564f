// The vector forms of the inner loops against the arithmetic written out
// here: interpolation at every kind of step (backward, still, beyond the
// window the vector form takes) up to the last element of the data, mixing
// with every kind of gain and length, and the reverb sends of many groups in
// one pass.  The AVX2 forms are run where the processor has them; the SSE2
// forms always (they are the baseline of every x86 build).
#include "synth/simd_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "platform/platform.h"
#include "synth/reverb.h"
#include "synth/synth_state.h"
#include "synth/tables.h"

namespace {

// A reproducible noise of full-scale 16-bit values.
std::vector<int16_t> noise(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (int16_t& x : v) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    x = static_cast<int16_t>(seed);
  }
  return v;
}

// The forms to run: without AVX2 always, with it where the processor has it.
std::vector<bool> forms() {
  std::vector<bool> f{false};
  if (platform::cpu_has_avx2()) f.push_back(true);
  return f;
}

struct InterpolationCase {
  const char* name;
  int32_t step;
};

TEST(SimdKernels, InterpolationIsTheDesignedFormulaAtEveryStepUpToTheGuard) {
  const InterpolationCase cases[] = {
      {"slower", 3001},
      {"a semitone up", 4340},
      {"unity", 4096},
      {"an octave up", 8192},
      {"window limit", 8777},
      {"past the window", 8778},
      {"three octaves up", 32768},
      {"backward", -4339},
      {"backward limit", -8777},
      {"still", 0},
      {"tiny", 1},
  };
  // The data end exactly at the guard: a read past it is a fault the
  // sanitizer build reports.
  const std::vector<int16_t> data = noise(2001, 0x2545F491u);
  const int32_t readable = static_cast<int32_t>(data.size());
  const int32_t last = (readable - 1) << FRACTION_BITS;  // the guard's position
  for (const InterpolationCase& c : cases) {
    for (const int32_t count : {0, 1, 7, 8, 9, 15, 16, 17, 63, 100}) {
      // Starting positions with fractions, from the start of the data to
      // as near its end as the walk may go.
      const int64_t reach = static_cast<int64_t>(count > 0 ? count - 1 : 0) * c.step;
      const int64_t lowest = std::max<int64_t>(0, -reach);
      const int64_t highest = std::min<int64_t>(last - 1, last - 1 - reach);
      for (const int64_t start :
           {lowest, lowest + 2049, (lowest + highest) / 2, highest - 4095, highest}) {
        if (start < lowest || start > highest) continue;
        const auto pos = static_cast<int32_t>(start);
        std::vector<int16_t> want(static_cast<size_t>(count) + 1, 0);
        int32_t at = pos;
        for (int32_t i = 0; i < count; i++, at += c.step) {
          const int32_t a = data[at >> 12], b = data[(at >> 12) + 1];
          want[i] = static_cast<int16_t>(a + (((b - a) * (at & 0xFFF)) >> 12));
        }
        for (const bool avx2 : forms()) {
          std::vector<int16_t> got(static_cast<size_t>(count) + 1, 0);
          const int32_t end =
              interpolate_run(avx2, data.data(), readable, got.data(), count, pos, c.step);
          ASSERT_EQ(got, want) << c.name << " count " << count << " from " << pos << " avx2 "
                               << avx2;
          ASSERT_EQ(end, at) << c.name << " count " << count;
        }
      }
    }
  }
}

struct GainCase {
  const char* name;
  int32_t left, right;
};

TEST(SimdKernels, MixingAddsEveryProductAndWrapsLikeThePlainSum) {
  const GainCase cases[] = {
      {"unity", 4096, 4096},
      {"panned", 8191, 13},
      {"left only", 700, 0},
      {"right only", 0, 700},
      {"negative", -8192, 99},
      {"16-bit extremes", 32767, -32768},
      {"beyond 16 bits", 40000, -50000},
  };
  const std::vector<int16_t> s = noise(300, 0x9E3779B9u);
  for (const GainCase& c : cases) {
    for (const int32_t n : {0, 1, 7, 8, 15, 16, 17, 31, 44, 257}) {
      // The destination starts near the limits, so that sums wrap, and at
      // an odd offset from any alignment.
      std::vector<int32_t> start(2 * 300 + 3);
      for (size_t i = 0; i < start.size(); i++)
        start[i] = (i % 3 == 0) ? INT32_MAX - 5 : (i % 3 == 1 ? INT32_MIN + 7 : 12345);
      std::vector<int32_t> stereo = start, mono = start;
      for (int32_t i = 0; i < n; i++) {
        stereo[3 + 2 * i] = static_cast<int32_t>(static_cast<uint32_t>(stereo[3 + 2 * i]) +
                                                 static_cast<uint32_t>(c.left * s[i]));
        stereo[4 + 2 * i] = static_cast<int32_t>(static_cast<uint32_t>(stereo[4 + 2 * i]) +
                                                 static_cast<uint32_t>(c.right * s[i]));
        mono[3 + i] = static_cast<int32_t>(static_cast<uint32_t>(mono[3 + i]) +
                                           static_cast<uint32_t>(c.left * s[i]));
      }
      for (const bool avx2 : forms()) {
        std::vector<int32_t> got = start;
        mix_stereo_run(avx2, got.data() + 3, s.data(), n, c.left, c.right);
        ASSERT_EQ(got, stereo) << c.name << " stereo n " << n << " avx2 " << avx2;
        got = start;
        mix_mono_run(avx2, got.data() + 3, s.data(), n, c.left);
        ASSERT_EQ(got, mono) << c.name << " mono n " << n << " avx2 " << avx2;
      }
    }
  }
}

// Sends of 40 groups (more than one pass takes at a time) at levels up to
// 127, with values large enough to saturate the dry sum, over counts that
// leave every kind of remainder.
TEST(SimdKernels, ReverbSendsInOnePassAreEachSendInTurn) {
  constexpr int GROUPS = 40;
  std::vector<std::vector<int32_t>> buffers;
  std::vector<ReverbSend> sends;
  for (int g = 0; g < GROUPS; g++) {
    const std::vector<int16_t> n = noise(8192, 0x1234567u + 77u * g);
    std::vector<int32_t> b(8192);
    for (size_t i = 0; i < b.size(); i++) b[i] = n[i] * ((g % 4 == 0) ? 65536 : 1 + g * 37);
    buffers.push_back(std::move(b));
  }
  for (int g = 0; g < GROUPS; g++) sends.push_back({buffers[g].data(), (g * 13) % 128});
  for (const int32_t count : {8192, 8190, 8189, 3, 1}) {
    // Each send in turn, as the accumulators are specified.
    std::vector<int32_t> dry(8192, 0), in(8192, 0);
    for (const ReverbSend& send : sends) {
      const double gain = send.level * 0.004330708661417323;
      for (int32_t i = 0; i < count; i++) {
        const double d =
            std::clamp(static_cast<double>(dry[i]) + send.buffer[i], -2147483648.0, 2147483647.0);
        dry[i] = static_cast<int32_t>(d);
        in[i] = static_cast<int32_t>(
            std::clamp(in[i] + gain * send.buffer[i], -2147483648.0, 2147483647.0));
      }
    }
    for (const bool avx2 : forms()) {
      auto p = std::make_unique<Player>();
      set_output_format(*p, 44100, true, 44);
      p->synth.render.avx2 = avx2;
      init_reverb(*p, 44100);
      add_to_reverb(*p, sends, count);
      ASSERT_EQ(p->synth.effects.reverb.dry, dry) << "count " << count << " avx2 " << avx2;
      ASSERT_EQ(p->synth.effects.reverb.rev_in, in) << "count " << count << " avx2 " << avx2;
    }
  }
}

}  // namespace
