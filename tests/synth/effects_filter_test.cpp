// The load-time antialiasing filter (its taps against the Kaiser-window
// formula, zero padding at the ends, its effect on tones below and above the
// output's Nyquist frequency, saturation) and pre-resampling with cubic
// interpolation.
#include <cmath>
#include <numbers>
#include <vector>

#include "effects_fixture.h"
#include "instruments/instruments_state.h"
#include "synth/antialias.h"
#include "synth/pre_resample.h"

namespace {

TEST(Antialias, TapsAreTheKaiserWindowedSinc) {
  const double beta = std::pow(11.1225968, 0.4) + 1.5014944;
  EXPECT_NEAR(antialias_kaiser_beta(), beta, 1e-12);
  EXPECT_NEAR(beta, 4.1226, 1e-4);
  for (double fc : {0.5, 0.25, 0.9}) {
    const std::array<double, ANTIALIAS_TAPS> c = antialias_taps(fc);
    for (int j = 0; j < 10; j++) {
      const double w = (j + 0.5) * std::numbers::pi;
      const double r = (j + 0.5) / 9.5;
      const double window =
          std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, beta);
      const double h = std::sin(w * fc) / w * window;
      EXPECT_NEAR(c[9 - j], h, 1e-7) << "fc " << fc << " j " << j;
      EXPECT_EQ(c[10 + j], c[9 - j]);
    }
    // A low-pass: about unit gain at DC.
    double dc = 0;
    for (double v : c) dc += v;
    EXPECT_NEAR(dc, 1.0, 0.03) << "fc " << fc;
  }
}

TEST(Antialias, BesselSeriesMatchesI0) {
  for (double x : {0.0, 0.5, 1.0, 2.5, 4.1226})
    EXPECT_NEAR(antialias_bessel_i0(x), std::cyl_bessel_i(0.0, x),
                1e-7 * std::cyl_bessel_i(0.0, x));
}

std::vector<int16_t> tone(double freq, double rate, int count, double amplitude) {
  std::vector<int16_t> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    v[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate));
  return v;
}

double rms(const std::vector<int16_t>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; i++) s += static_cast<double>(v[i]) * v[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

TEST_F(SynthTest, AntialiasHalvesTheBandForHalfTheRate) {
  // 44100 Hz sample played at 22050 Hz: fc 0.5.  A tone above the output's
  // Nyquist frequency (11025 Hz) is cut, one well below it passes.
  std::vector<int16_t> high = tone(16000, 44100, 4000, 10000);
  std::vector<int16_t> low = tone(1000, 44100, 4000, 10000);
  const double high_before = rms(high, 100, 3900), low_before = rms(low, 100, 3900);
  antialias(p, high.data(), 4000, 44100, 22050);
  antialias(p, low.data(), 4000, 44100, 22050);
  EXPECT_LT(rms(high, 100, 3900), high_before * 0.02);
  EXPECT_NEAR(rms(low, 100, 3900), low_before, low_before * 0.02);
  EXPECT_EQ(ui.count_containing("Antialiasing: Fsample=44100KHz"), 2);
  EXPECT_EQ(ui.count_containing("Antialiasing: cutoff=50.000000%"), 2);
  EXPECT_EQ(ui.count_containing("Saturation"), 0);
}

TEST_F(SynthTest, AntialiasLeavesASampleAtOrBelowTheOutputRate) {
  std::vector<int16_t> v = tone(9000, 22050, 500, 20000);
  const std::vector<int16_t> before = v;
  antialias(p, v.data(), 500, 22050, 44100);
  EXPECT_EQ(v, before);
  EXPECT_EQ(ui.count_containing("Antialiasing: Fsample=22050KHz"), 1);
  EXPECT_EQ(ui.count_containing("cutoff"), 0);
}

TEST_F(SynthTest, AntialiasPadsTheEndsWithZeros) {
  // An impulse at each end: the outputs are the taps it meets, nothing from
  // beyond the data.
  std::vector<int16_t> v(40, 0);
  v[0] = 10000;
  v[39] = 10000;
  const std::array<double, ANTIALIAS_TAPS> c = antialias_taps(0.5);
  antialias(p, v.data(), 40, 44100, 22050);
  // y[k] = sum c[m] x[k - 10 + m]: x[0] is met by tap m = 10 - k.
  for (int k = 0; k <= 10; k++) EXPECT_EQ(v[k], static_cast<int16_t>(c[10 - k] * 10000)) << k;
  for (int k = 11; k < 29; k++) EXPECT_EQ(v[k], 0) << k;
  // x[39] is met by tap m = 49 - k for k = 30..39.
  for (int k = 30; k < 40; k++) EXPECT_EQ(v[k], static_cast<int16_t>(c[49 - k] * 10000)) << k;
}

TEST_F(SynthTest, AntialiasCountsSaturation) {
  std::vector<int16_t> square(2000);
  for (int i = 0; i < 2000; i++) square[i] = (i / 50) % 2 ? -32768 : 32767;
  antialias(p, square.data(), 2000, 48000, 22050);
  EXPECT_EQ(ui.count_containing("Saturation "), 1);
  for (const auto& m : ui.messages)
    if (m.text.find("Saturation") != std::string::npos) {
      EXPECT_EQ(m.text.back(), '.');
      EXPECT_EQ(m.level, LEVEL_MORE);
    }
}

// --- Pre-resampling ------------------------------------------------------------

// A cubic polynomial: the four-point interpolation reproduces it exactly.
double poly(double x) { return 300 + 50 * x + 20 * x * x - x * x * x; }

TEST(CubicInterpolate, ExactOnCubicsAndAtWholePositions) {
  for (double t : {0.0, 0.25, 0.5, 0.75, 0.999}) {
    const int16_t y =
        cubic_interpolate(static_cast<int32_t>(poly(-1)), static_cast<int32_t>(poly(0)),
                          static_cast<int32_t>(poly(1)), static_cast<int32_t>(poly(2)), t);
    EXPECT_NEAR(y, poly(t), 1.0) << t;
  }
  EXPECT_EQ(cubic_interpolate(5, -700, 300, 9, 0.0), -700);
  EXPECT_EQ(cubic_interpolate(0, 32000, 32767, 0, 0.5), 32767);  // clamped
}

class PreResample : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    use_mode(44100);
  }
  // A fixed-note sample of `count` samples of poly(i) whose root frequency
  // gives the factor root / note frequency at equal rates.
  Sample make(int count, int32_t root) {
    std::vector<int16_t> d(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) d[i] = static_cast<int16_t>(count <= 64 ? poly(i) : 0);
    Sample s = make_sample(d, 44100, root);
    s.fixed_note = 60;
    return s;
  }
};

TEST_F(PreResample, UnitFactorKeepsTheSamplesAndFadesTheEnd) {
  const int32_t nf = p.inst.note_freq_table[60];
  Sample s = make(12, nf);
  std::vector<int16_t> d(s.data, s.data + 12);
  pre_resample(p, s);
  ASSERT_EQ(s.sample_rate, 0);
  EXPECT_EQ(s.data_length, 12 << FRACTION_BITS);
  // Step (12 x 4096 - 4096) / 11 = 4096: whole positions, then the linear
  // one at 10, half and a quarter of it.
  for (int i = 0; i <= 10; i++) EXPECT_EQ(s.data[i], d[i]) << i;
  EXPECT_EQ(s.data[11], d[10] / 2);
  EXPECT_EQ(s.data[12], d[10] / 4);
  EXPECT_EQ(ui.count_containing(" * pre-resampling for note 60 (C5)"), 1);
}

TEST_F(PreResample, CubicAtHalfPositions) {
  // Factor just above 1.8 on 5 samples: g = 36864, 9 samples, step
  // (5 x 4096 - 4096) / 8 = 2048.
  const int32_t nf = p.inst.note_freq_table[60];
  Sample s = make(5, static_cast<int32_t>(std::ceil(nf * 1.8)));
  s.loop_start = 1 << FRACTION_BITS;
  s.loop_end = 4 << FRACTION_BITS;
  const double f = static_cast<double>(s.root_freq) / nf;
  const std::vector<int16_t> d(s.data, s.data + 5);
  pre_resample(p, s);
  ASSERT_EQ(s.data_length, 36864);
  EXPECT_EQ(s.loop_start, static_cast<int32_t>(4096 * f));
  EXPECT_EQ(s.loop_end, static_cast<int32_t>(4 * 4096 * f));
  EXPECT_EQ(s.data[0], d[0]);
  // Positions 1 .. 6 x 2048: the interior ones (source index 1 and 2 with
  // both outer neighbours inside the data) follow the polynomial.
  for (int k = 2; k <= 5; k++) EXPECT_NEAR(s.data[k], poly(k * 0.5), 1.0) << k;
  // Whole positions give the data itself.
  EXPECT_EQ(s.data[2], d[1]);
  EXPECT_EQ(s.data[4], d[2]);
  EXPECT_EQ(s.data[6], d[3]);
  // The last position 7 x 2048 = 3.5 by linear interpolation, then / 2, / 4.
  const int16_t last = static_cast<int16_t>(d[3] + (((d[4] - d[3]) * 2048) >> 12));
  EXPECT_EQ(s.data[7], last);
  EXPECT_EQ(s.data[8], last / 2);
  EXPECT_EQ(s.data[9], last / 4);
}

TEST_F(PreResample, TooLongIsRefused) {
  const int32_t nf = p.inst.note_freq_table[60];
  Sample s = make(100000, nf * 8000);  // 8000 x 100000 samples: past 2^31 / 4096
  const int16_t* before = s.data;
  pre_resample(p, s);
  EXPECT_EQ(s.data, before);
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(ui.count_containing(" *** Can't pre-resampling for note 60"), 1);
}

TEST_F(PreResample, NoteNameInTheMessage) {
  Sample s = make(20, p.inst.note_freq_table[61]);
  s.fixed_note = 61;
  pre_resample(p, s);
  EXPECT_EQ(ui.count_containing(" * pre-resampling for note 61 (C#5)"), 1);
}

}  // namespace
