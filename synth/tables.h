// The synthesizer's constant tables (pitch bend, portamento time, sine,
// envelope gain) and the pitch-factor helper built on them.  The tables are
// computed once, on first use, into const storage.
#pragma once

#include <array>
#include <cstdint>

struct Player;

struct SynthTables {
  std::array<double, 256> bend_fine;      // 2^(i / 3072): 1/256 semitone steps
  std::array<double, 128> bend_coarse;    // 2^(i / 12)
  std::array<double, 128> time_coarse;    // 2^((i - 64) / 16), five decimals
  std::array<double, 128> time_fine;      // 2^(i / 2048), five decimals
  std::array<double, 257> sine_quarter;   // sin(i * pi / 512), i = 0..256
  std::array<double, 128> env_gain_36db;  // 2^(-6 (127 - i) / 127)
  std::array<double, 128> env_gain_48db;  // 2^(-8 (127 - i) / 127)
  // SoundFont envelopes, indexed by level >> 20 (a quarter of a level, 0.1 dB):
  // 10^(-(1000 - i) / 200) below 1000 (level SF2_ENVELOPE_TOP), 1 from there.
  std::array<double, 1024> env_gain_sf2;
};

const SynthTables& synth_tables();

// sin(x * 2 pi / 1024) from the quarter-wave table; x is taken modulo 1024.
inline double synth_sine(const SynthTables& t, int32_t x) {
  const int k = (x >> 8) & 3;
  const int j = x & 255;
  switch (k) {
    case 0:
      return t.sine_quarter[j];
    case 1:
      return t.sine_quarter[256 - j];
    case 2:
      return -t.sine_quarter[j];
    default:
      return -t.sine_quarter[256 - j];
  }
}

// The frequency factor of a pitch offset e in 1/8192 semitone: one fine and
// one coarse lookup; a negative offset gives the reciprocal.
inline double bend_factor(const SynthTables& t, int32_t e) {
  if (e >= 0) return t.bend_fine[(e >> 5) & 255] * t.bend_coarse[(e >> 13) & 127];
  const int32_t m = -e;
  return 1.0 / (t.bend_fine[(m >> 5) & 255] * t.bend_coarse[(m >> 13) & 127]);
}

// Picks the envelope gain table for a MIDI system mode (MODE_ values): 36 dB
// for the default and GM modes, 48 dB for GS and XG.
void select_env_gain_table(Player& p, int system_mode);

// Makes the render context (SynthState::render): the output rate, channel
// count and control ratio from the selected output mode and the settings,
// and the settings the inner render path follows.  Called whenever the
// output format is set (start-up and every file).
void set_output_format(Player& p);
// The same with explicit values (rate 0 = FALLBACK_OUTPUT_RATE, control
// ratio 0 = derived from the rate).
void set_output_format(Player& p, int32_t rate, bool stereo, int32_t control_ratio);
