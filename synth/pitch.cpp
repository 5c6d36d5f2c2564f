// Pitch: bend and tuning, portamento and vibrato.
#include <algorithm>
#include <cmath>

#include "base/player.h"
#include "instruments/instrument.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"

namespace {

// The largest step a voice walks with: 4096 source samples per output sample
// (twelve octaves above the sample's own rate).  Extreme bends and tunings
// from a song would otherwise give steps that overflow the 20.12 position
// (or the step itself) and stall or break the resampler's walks.
constexpr double PITCH_MAX_STEP = 1 << 24;

// A frequency product in 1/1000 Hz, saturated to the int range.
int32_t to_freq(double f) {
  if (f != f) return 0;
  return static_cast<int32_t>(std::clamp(f, -2147483647.0, 2147483647.0));
}

// An unrounded step rounded to the designed integer, within the bound.  A
// negative frequency (a user's frequency table may hold one) walks at its
// magnitude; the direction is the voice's own.
int32_t to_step(double raw) {
  raw = std::fabs(raw);
  if (!(raw > 0.0)) return 0;
  return static_cast<int32_t>(std::min(raw + 0.5, PITCH_MAX_STEP));
}

// sample_rate x freq / (root_freq x output rate) x 4096: the unrounded step.
double raw_step(const RenderContext& ctx, const Voice& vr) {
  const double den = static_cast<double>(vr.sample->root_freq) * ctx.rate;
  if (den == 0.0) return 0.0;  // a sample without a root frequency does not move
  return static_cast<double>(vr.sample->sample_rate) * vr.freq / den * 4096.0;
}

}  // namespace

void compute_frequency(const RenderContext& ctx, Voice& vr, Channel& ch) {
  const SynthTables& t = synth_tables();

  if (!ctx.modulation_wheel) vr.mod_wheel = 0;
  if (!ctx.portamento) vr.porta_ratio = 0;

  vr.vib_ratio = vr.vib_ratio_base;
  if (vr.vib_ratio_base != 0 || vr.mod_wheel > 0) {
    if (vr.mod_wheel > 0) {
      vr.vib_ratio = ctx.rate / 384;
      vr.vib_delay = 0;
    }
    vr.vib_steps.fill(0);
    vr.cache_entry = nullptr;
  }

  const int coarse = ch.param_map[PARAM_COARSE_TUNING];
  const int fine = ch.param_map[PARAM_FINE_TUNING];
  const int sensitivity = ch.param_map[PARAM_BEND_SENSITIVITY];
  int32_t e = ((coarse * 64 + fine) - 4160) * 128;  // 1/8192 semitone

  if (vr.porta_ratio != 0) {
    e += vr.porta_offset * 32 + (ch.pitch_bend - 8192) * sensitivity;
    vr.freq = to_freq(vr.base_freq * bend_factor(t, e));
    vr.cache_entry = nullptr;
  } else if (e != 0 || ch.pitch_bend != 8192) {
    if (ch.pitch_factor == 0.0)
      ch.pitch_factor = bend_factor(t, e + (ch.pitch_bend - 8192) * sensitivity);
    vr.freq = to_freq(vr.base_freq * ch.pitch_factor);
    if (vr.freq != vr.base_freq) vr.cache_entry = nullptr;
  } else {
    vr.freq = vr.base_freq;
  }

  const int32_t step = to_step(raw_step(ctx, vr));
  vr.step = vr.step < 0 ? -step : step;  // a ping-pong voice keeps its direction
}

void compute_frequency(Player& p, int v) {
  Voice& vr = p.synth.voice[v];
  compute_frequency(p.synth.render, vr, p.synth.channel[vr.channel]);
}

void compute_channel_frequencies(Player& p, int ch) {
  SynthState& s = p.synth;
  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status != VoiceFree && s.voice[i].channel == ch) compute_frequency(p, i);
}

int32_t update_vibrato(const RenderContext& ctx, Voice& vr, bool backwards) {
  const SynthTables& t = synth_tables();

  if (vr.vib_delay > 0) {
    vr.vib_delay -= vr.vib_ratio;
    if (vr.vib_delay > 0) return vr.step;
  }

  if (++vr.vib_phase >= 64) vr.vib_phase = 0;
  const int phase = vr.vib_phase;
  // 64 phases share 32 slots by the waveform's symmetry.
  const int j = phase <= 15 ? 15 - phase : phase < 48 ? phase - 16 : 79 - phase;
  if (vr.vib_steps[j] != 0) return backwards ? -vr.vib_steps[j] : vr.vib_steps[j];

  int32_t depth = std::max(vr.vib_depth, vr.mod_wheel) * 128;
  if (vr.vib_sweep_step != 0 && vr.mod_wheel == 0) {
    vr.vib_sweep_pos += vr.vib_sweep_step;
    if (vr.vib_sweep_pos < 65536)
      depth = static_cast<int32_t>((static_cast<int64_t>(depth) * vr.vib_sweep_pos) >> 16);
    else
      vr.vib_sweep_step = 0;
  }

  const int32_t l = static_cast<int32_t>(synth_sine(t, phase * 16) * depth);
  double step = raw_step(ctx, vr);
  if (l >= 0)
    step *= bend_factor(t, l);
  else
    step /= bend_factor(t, -l);
  const int32_t result = to_step(step);
  if (vr.vib_sweep_step == 0 || vr.mod_wheel > 0) vr.vib_steps[j] = result;
  return backwards ? -result : result;
}

void compute_portamento(Player& p, int chn) {
  SynthState& s = p.synth;
  Channel& ch = s.channel[chn];
  if (ch.portamento && (ch.porta_time_msb || ch.porta_time_lsb)) {
    const SynthTables& t = synth_tables();
    const double e =
        t.time_coarse[ch.porta_time_msb & 0x7F] * t.time_fine[ch.porta_time_lsb & 0x7F] * 0.0002;
    ch.porta_step = 1 - static_cast<int32_t>(-1.0 / (256.0 * e));
    ch.porta_ratio = static_cast<int32_t>(e * s.render.rate * ch.porta_step + 0.5);
    return;
  }
  ch.porta_ratio = 0;
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status != VoiceFree && vr.channel == chn && vr.porta_ratio != 0) {
      vr.porta_ratio = 0;
      compute_frequency(p, i);
    }
  }
  ch.porta_last_note = -1;
}
