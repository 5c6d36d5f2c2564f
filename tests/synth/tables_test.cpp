/*
 * Compares the synthesizer's shared lookup tables with the formulas behind them, then checks the
 * two lookups built on top, sine and pitch bend, against those same tables. The last two tests
 * need no instruments or interface, so they use a bare Player instead of the fixture. They call
 * select_env_gain_table and set_output_format again and again on one object, which shows both what
 * a call replaces and what it leaves alone.
 */
#include <cmath>

#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

// Rounds to the nearest 1/100000: exp2(1/16) = 1.04427378 becomes 1.04427, the literal expected
// for time_coarse[65].
double five_decimals(double x) { return std::round(x * 100000.0) / 100000.0; }

struct TableCase {
  const char* name;
  double value;
  double expected;
};

// bend_fine divides a semitone into 256 parts, hence 12 x 256 = 3072 in its exponent. The gain
// tables fall from 1.0 at entry 127: entry i is 2 to the power -6 x (127 - i) / 127, or -8 in the
// 48 dB table, so entry 0 is 1/64 or 1/256 and not silence.
TEST(SynthTables, EntriesEqualTheirFormulas) {
  const SynthTables& t = synth_tables();
  const TableCase cases[] = {
      {"bend_fine[0]", t.bend_fine[0], 1.0},
      {"bend_fine[10]", t.bend_fine[10], std::exp2(10 / 3072.0)},
      {"bend_fine[255]", t.bend_fine[255], std::exp2(255 / 3072.0)},
      {"bend_coarse[0]", t.bend_coarse[0], 1.0},
      {"bend_coarse[12]", t.bend_coarse[12], 2.0},
      {"bend_coarse[127]", t.bend_coarse[127], std::exp2(127 / 12.0)},
      {"time_coarse[0]", t.time_coarse[0], 0.0625},
      {"time_coarse[64]", t.time_coarse[64], 1.0},
      {"time_coarse[65]", t.time_coarse[65], 1.04427},
      {"time_coarse[127]", t.time_coarse[127], five_decimals(std::exp2(63 / 16.0))},
      {"time_fine[0]", t.time_fine[0], 1.0},
      {"time_fine[1]", t.time_fine[1], 1.00034},
      {"time_fine[127]", t.time_fine[127], five_decimals(std::exp2(127 / 2048.0))},
      {"sine q[0]", t.sine_quarter[0], 0.0},
      {"sine q[128]", t.sine_quarter[128], std::sqrt(0.5)},
      {"sine q[256]", t.sine_quarter[256], 1.0},
      {"36 dB gain[127]", t.env_gain_36db[127], 1.0},
      {"36 dB gain[0]", t.env_gain_36db[0], 1.0 / 64.0},
      {"36 dB gain[64]", t.env_gain_36db[64], std::exp2(-6.0 * 63 / 127.0)},
      {"48 dB gain[0]", t.env_gain_48db[0], 1.0 / 256.0},
      {"48 dB gain[100]", t.env_gain_48db[100], std::exp2(-8.0 * 27 / 127.0)},
  };
  for (const TableCase& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-12) << c.name;
}

// The rounding belongs to the table's contract. EXPECT_DOUBLE_EQ allows a few units in the last
// place, so an entry kept at full precision would fail here.
TEST(SynthTables, RoundedTablesHoldFiveDecimals) {
  const SynthTables& t = synth_tables();
  for (int i = 0; i < 128; i++) {
    EXPECT_DOUBLE_EQ(t.time_coarse[i], five_decimals(std::exp2((i - 64) / 16.0))) << i;
    EXPECT_DOUBLE_EQ(t.time_fine[i], five_decimals(std::exp2(i / 2048.0))) << i;
  }
}

TEST(SynthTables, SineFollowsTheFourQuadrants) {
  const SynthTables& t = synth_tables();
  const double pi = std::acos(-1.0);
  // A full turn is 1024 steps, 256 to a quadrant. The list takes indexes on both sides of the
  // quadrant borders (255 and 256, 511 and 512, 767 and 768), where choosing the wrong mirror or
  // sign would show.
  for (int x : {0, 1, 100, 255, 256, 300, 511, 512, 700, 767, 768, 900, 1023}) {
    EXPECT_NEAR(synth_sine(t, x), std::sin(x * 2 * pi / 1024), 1e-12) << x;
    EXPECT_EQ(synth_sine(t, x), synth_sine(t, x + 1024)) << x;
  }
  EXPECT_EQ(synth_sine(t, 256), 1.0);
  EXPECT_EQ(synth_sine(t, 768), -1.0);
}

// An offset counts 8192 to the semitone and is cut to 1/256 semitone, that is divided by 32. 16382
// / 32 gives 511 = 1 x 256 + 255, so coarse entry 1 and fine entry 255.
TEST(SynthTables, BendFactorUsesOneFineAndOneCoarseLookup) {
  const SynthTables& t = synth_tables();
  // 8191/8192 x 2 semitones, the most a bend of 16383 with sensitivity 2 gives.
  EXPECT_EQ(bend_factor(t, 16382), t.bend_fine[255] * t.bend_coarse[1]);
  EXPECT_EQ(bend_factor(t, 8192 * 12), 2.0);
  // A downward bend is the reciprocal of the same bend upward, which is why the tables hold no
  // entries for negative offsets.
  EXPECT_EQ(bend_factor(t, -16382), 1.0 / (t.bend_fine[255] * t.bend_coarse[1]));
  // Offsets below 1/256 semitone make no change.
  EXPECT_EQ(bend_factor(t, 31), 1.0);
}

// The modes alternate between the two tables, so from the second call on a selection that did
// nothing would leave the wrong pointer and fail.
TEST(SynthTables, SystemModeSelectsEnvelopeGainTable) {
  Player p;
  const SynthTables& t = synth_tables();
  select_env_gain_table(p, MODE_GS);
  EXPECT_EQ(p.synth.render.env_gain_table, t.env_gain_48db.data());
  select_env_gain_table(p, MODE_GM);
  EXPECT_EQ(p.synth.render.env_gain_table, t.env_gain_36db.data());
  select_env_gain_table(p, MODE_XG);
  EXPECT_EQ(p.synth.render.env_gain_table, t.env_gain_48db.data());
  select_env_gain_table(p, MODE_DEFAULT);
  EXPECT_EQ(p.synth.render.env_gain_table, t.env_gain_36db.data());
}

TEST(SynthTables, OutputFormatMakesTheRenderContext) {
  Player p;
  set_output_format(p, 44100, false, 0);
  // With 0 as the last argument the ratio comes from the rate, one control step per millisecond:
  // 44100 / 1000 = 44, and 4000 gives 4 below. A ratio passed in, such as 10, is taken as it is.
  EXPECT_EQ(p.synth.render.control_ratio, 44);
  EXPECT_FALSE(p.synth.render.stereo);
  EXPECT_EQ(p.synth.render.channels, 1);
  set_output_format(p, 4000, true, 0);
  EXPECT_EQ(p.synth.render.control_ratio, 4);
  EXPECT_EQ(p.synth.render.channels, 2);
  set_output_format(p, 48000, true, 10);
  EXPECT_EQ(p.synth.render.control_ratio, 10);
  // No rate: the fallback rate and its ratio; a very high rate stays at 255.
  set_output_format(p, 0, true, 0);
  EXPECT_EQ(p.synth.render.rate, 32000);
  EXPECT_EQ(p.synth.render.control_ratio, 32);
  set_output_format(p, 400000, true, 0);
  EXPECT_EQ(p.synth.render.control_ratio, 255);

  // The settings the inner path follows are taken when the format is set;
  // the system mode's gain table is kept.
  select_env_gain_table(p, MODE_GS);
  // These must be set before set_output_format, which copies them into the render context.
  p.settings.min_sustain_time = 700;
  p.settings.modulation_wheel = 0;
  p.settings.portamento = 0;
  set_output_format(p, 22050, true, 0);
  EXPECT_EQ(p.synth.render.min_sustain_time, 700);
  EXPECT_FALSE(p.synth.render.modulation_wheel);
  EXPECT_FALSE(p.synth.render.portamento);
  EXPECT_EQ(p.synth.render.env_gain_table, synth_tables().env_gain_48db.data());
  EXPECT_EQ(p.synth.render.resample_buffer.data(), p.synth.resample_buffer.data());
}

}  // namespace
