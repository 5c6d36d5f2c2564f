/*
 * Computes the constant tables once in make_tables, holds them in synth_tables, and fills the
 * render context from the settings and the output mode. The render context keeps a bare pointer
 * into a gain table, which stays good because the tables are a function-local static that lives to
 * the end of the program. The one-argument set_output_format takes rate and channels from the play
 * mode and hands them to the other overload.
 */
#include "synth/tables.h"

#include <cmath>

#include "base/output_format.h"
#include "base/player.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "platform/platform.h"
#include "synth/synth_state.h"

namespace {

double round5(double x) { return std::round(x * 100000.0) / 100000.0; }

SynthTables make_tables() {
  SynthTables t{};
  for (int i = 0; i < 256; i++) t.bend_fine[i] = std::pow(2.0, i / 3072.0);
  for (int i = 0; i < 128; i++) {
    t.bend_coarse[i] = std::pow(2.0, i / 12.0);
    // Rounding to five decimals is part of the value: entry 65 is 2^(1/16) = 1.0442737..., stored
    // as 1.04427.
    t.time_coarse[i] = round5(std::pow(2.0, (i - 64) / 16.0));
    t.time_fine[i] = round5(std::pow(2.0, i / 2048.0));
    t.env_gain_36db[i] = std::pow(2.0, -6.0 * (127 - i) / 127.0);
    t.env_gain_48db[i] = std::pow(2.0, -8.0 * (127 - i) / 127.0);
  }
  for (int i = 0; i < 1024; i++) t.env_gain_sf2[i] = i >= 1000 ? 1.0 : std::pow(10.0, -(1000 - i) / 200.0);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= 256; i++) t.sine_quarter[i] = std::sin(i * pi / 512.0);
  return t;
}

}  // namespace

const SynthTables& synth_tables() {
  static const SynthTables tables = make_tables();
  return tables;
}

void select_env_gain_table(Player& p, int system_mode) {
  const SynthTables& t = synth_tables();
  p.synth.render.env_gain_table = (system_mode == MODE_GS || system_mode == MODE_XG)
                                      ? t.env_gain_48db.data()
                                      : t.env_gain_36db.data();
}

void set_output_format(Player& p, int32_t rate, bool stereo, int32_t control_ratio) {
  RenderContext& r = p.synth.render;
  r.rate = output_rate_or_fallback(rate);
  r.stereo = stereo;
  r.channels = stereo ? 2 : 1;
  // Derived from the resolved rate, so r.rate must be set first.
  r.control_ratio = control_ratio_for(r.rate, control_ratio);
  r.min_sustain_time = p.settings.min_sustain_time;
  r.modulation_wheel = p.settings.modulation_wheel != 0;
  r.portamento = p.settings.portamento != 0;
  r.avx2 = platform::cpu_has_avx2();
}

void set_output_format(Player& p) {
  const PlayMode* mode = p.out.play_mode;
  // Without a play mode the rate is 0, which selects the fallback rate, and the output is stereo.
  const int32_t rate = mode ? mode->rate : 0;
  const bool stereo = mode ? (mode->encoding & ENC_MONO) == 0 : true;
  set_output_format(p, rate, stereo, p.settings.control_ratio);
}
