// The load-time antialiasing filter, in floating point.
#include "synth/antialias.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "base/player.h"

namespace {

constexpr int HALF = ANTIALIAS_TAPS / 2;

}  // namespace

// Evaluates to about 4.12, whatever the cut-off.
double antialias_kaiser_beta() { return std::pow(11.1225968, 0.4) + 1.5014944; }

double antialias_bessel_i0(double x) {
  double sum = 1.0;
  double u = 1.0;
  const double half = x / 2.0;
  for (int k = 1; k < 26; k++) {
    // u holds (x/2)^k / k!, so its square is the k-th series term; the loop ends once a term drops
    // below 1e-8 of the sum, or after 25 terms.
    u *= half / k;
    const double term = u * u;
    sum += term;
    if (term < 1e-8 * sum) break;
  }
  return sum;
}

std::array<double, ANTIALIAS_TAPS> antialias_taps(double fc) {
  const double beta = antialias_kaiser_beta();
  const double i0_beta = antialias_bessel_i0(beta);
  std::array<double, HALF> h{};
  for (int j = 0; j < HALF; j++) {
    // The half-step offset keeps w above zero, so the division needs no special case at the
    // centre.
    const double w = (j + 0.5) * std::numbers::pi;
    const double g = std::sin(w * fc) / w;
    // r reaches exactly 1 at j = 9 (9.5 / 9.5), so the square root's argument does not go
    // negative.
    const double r = (j + 0.5) / (HALF - 0.5);
    const double window = antialias_bessel_i0(beta * std::sqrt(1.0 - r * r)) / i0_beta;
    h[j] = g * window;
  }
  std::array<double, ANTIALIAS_TAPS> c{};
  // Mirrors the half: h[0] fills c[9] and c[10], h[9] fills c[0] and c[19].
  for (int j = 0; j < HALF; j++) {
    c[HALF - 1 - j] = h[j];
    c[HALF + j] = h[j];
  }
  return c;
}

void antialias(Player& p, int16_t* data, int32_t count, int32_t sample_rate, int32_t output_rate) {
  p.message(MSG_INFO, LEVEL_MORE, "Antialiasing: Fsample=%iKHz", sample_rate);
  if (output_rate >= sample_rate || sample_rate <= 0 || count <= 0) return;
  const double fc = static_cast<double>(output_rate) / sample_rate;
  p.message(MSG_INFO, LEVEL_MORE, "Antialiasing: cutoff=%f%%", fc * 100.0);
  const std::array<double, ANTIALIAS_TAPS> c = antialias_taps(fc);

  // Each output needs unfiltered neighbours on both sides, so the input is copied before data is
  // overwritten.
  const std::vector<int16_t> x(data, data + count);
  int64_t saturated = 0;
  for (int32_t k = 0; k < count; k++) {
    double y = 0.0;
    // Output k draws on inputs k - 10 to k + 9; positions outside the buffer count as zero.
    const int32_t first = k - HALF;
    for (int m = 0; m < ANTIALIAS_TAPS; m++) {
      const int32_t i = first + m;
      if (i >= 0 && i < count) y += c[m] * x[i];
    }
    // Clamped before the cast, because converting an out-of-range double to int16_t is undefined.
    if (y > 32767.0) {
      y = 32767.0;
      saturated++;
    } else if (y < -32768.0) {
      y = -32768.0;
      saturated++;
    }
    data[k] = static_cast<int16_t>(y);
  }
  if (saturated != 0)
    p.message(MSG_INFO, LEVEL_MORE, "Saturation %2.3f %%.",
              static_cast<double>(saturated) * 100.0 / count);
}
