// Pre-resampling of fixed-note samples at load time.
#include "synth/pre_resample.h"

#include <algorithm>
#include <memory>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "synth/effects.h"

namespace {

constexpr const char* NOTE_NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
constexpr double LIMIT = 2147483648.0;  // 2^31

// The range is tested before the cast, because converting an out-of-range double to int16_t is
// undefined.
inline int16_t clamp16(double y) {
  if (y > 32767.0) return 32767;
  if (y < -32768.0) return -32768;
  return static_cast<int16_t>(y);
}

}  // namespace

int16_t cubic_interpolate(int32_t sm1, int32_t s0, int32_t s1, int32_t s2, double t) {
  // The cubic passes through all four points, at t = -1, 0, 1 and 2. It can overshoot them: 0,
  // 100, 100, 0 at t = 0.5 gives 112.5, returned as 112, hence the clamp.
  const double y = s0 + t * (6.0 * s1 - 3.0 * s0 - 2.0 * sm1 - s2) / 6.0 +
                   t * t * (sm1 + s1 - 2.0 * s0) / 2.0 +
                   t * t * t * (3.0 * (s0 - s1) + s2 - sm1) / 6.0;
  return clamp16(y);
}

void pre_resample(Player& p, Sample& sample) {
  // The mask keeps the table index in 0..127; note 38 is reported as D3.
  const int k = sample.fixed_note & 127;
  p.message(MSG_INFO, LEVEL_DEBUG, " * pre-resampling for note %d (%s%d)", sample.fixed_note,
            NOTE_NAMES[k % 12], k / 12);
  const int32_t rate = effects_output_rate(p);
  const int32_t note_freq = p.inst.note_freq_table[k];
  const int32_t count = sample.data_length >> FRACTION_BITS;  // source samples (+ guard)
  bool ok = sample.data && note_freq > 0 && sample.sample_rate > 0 && count > 0;
  double f = 0.0;
  int64_t g = 0, c = 0, n = 0;
  // f is output samples per source sample: a 22050 Hz sample played at its root pitch for 44100 Hz
  // output has f = 2, so 1000 samples become 2000.
  if (ok) {
    f = static_cast<double>(sample.root_freq) * rate /
        (static_cast<double>(note_freq) * sample.sample_rate);
    const double gd = f * sample.data_length;
    ok = gd >= 0 && gd < LIMIT;
    if (ok) {
      g = static_cast<int64_t>(gd);
      n = g >> FRACTION_BITS;
      // Fewer than two output samples leave no step to walk by.
      ok = n >= 2;
    }
    if (ok) {
      // The step spreads n points from the first source sample to the last: for 1000 samples and n
      // = 2000 it is 4091904 / 1999 = 2046, about half a sample.
      c = (static_cast<int64_t>(sample.data_length) - 4096) / (n - 1);
      ok = c >= 0 && c + g < static_cast<int64_t>(LIMIT);
    }
  }
  if (!ok) {
    p.message(MSG_INFO, LEVEL_DEBUG, " *** Can't pre-resampling for note %d", sample.fixed_note);
    return;
  }

  const int16_t* d = sample.data;
  // Neighbours outside the data repeat its first sample or its guard.
  auto at = [&](int64_t i) { return static_cast<int32_t>(d[std::clamp<int64_t>(i, 0, count)]); };
  // n samples plus a guard: one first sample, n - 3 cubic ones and three at the end make n + 1.
  // For n = 2 the first is left out, so the three closing ones fill the array exactly.
  std::unique_ptr<int16_t[]> out(new int16_t[static_cast<size_t>(n) + 1]);
  int64_t o = 0;
  if (n != 2) out[o++] = d[0];
  int64_t pos = c;
  for (int64_t i = 0; i < n - 3; i++, pos += c) {
    const int64_t ip = pos >> FRACTION_BITS;
    const double t = static_cast<double>(pos & FRACTION_MASK) / 4096.0;
    out[o++] = cubic_interpolate(at(ip - 1), at(ip), at(ip + 1), at(ip + 2), t);
  }
  // The last position by linear interpolation, then two fading copies.
  const int64_t ip = pos >> FRACTION_BITS;
  const int32_t frac = static_cast<int32_t>(pos & FRACTION_MASK);
  int32_t last = at(ip);
  if (frac != 0) last = last + (((at(ip + 1) - last) * frac) >> FRACTION_BITS);
  out[o++] = static_cast<int16_t>(last);
  out[o++] = static_cast<int16_t>(last / 2);
  out[o++] = static_cast<int16_t>(last / 4);

  sample.data_length = static_cast<int32_t>(g);
  // Loop points of a damaged sample beyond its data stay within the new data.
  const double gd = static_cast<double>(g);
  sample.loop_start = static_cast<int32_t>(std::clamp(sample.loop_start * f, 0.0, gd));
  sample.loop_end = static_cast<int32_t>(std::clamp(sample.loop_end * f, 0.0, gd));
  // `d` and `at` read the old data, so the new array is handed over only after the last read.
  sample.set_owned_data(std::move(out));
  // 0 makes resample_voice return the data directly, and makes a second call here fail its checks
  // and leave the sample alone.
  sample.sample_rate = 0;
}
