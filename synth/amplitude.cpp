// Loudness and panning: the amplitude of a voice and its integer mixing
// gains after tremolo and envelope.
#include <algorithm>
#include <cmath>

#include "base/player.h"
#include "instruments/instrument.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"

void compute_master_gain(Player& p) {
  p.synth.master_gain = p.synth.master_volume_word / 65535.0 * p.settings.amplification / 100.0;
}

void compute_amplitude(Player& p, int v) {
  SynthState& s = p.synth;
  Voice& vr = s.voice[v];
  const Channel& ch = s.channel[vr.channel];
  double a = static_cast<double>(ch.volume) * ch.expression * vr.sample->volume * vr.velocity *
             s.master_gain;
  // A SoundFont's default modulators attenuate by velocity, volume and
  // expression on the concave curve: the square of each in amplitude, the
  // same at full scale.  The second factor takes the note-on's velocity, so
  // that the shares chorus gives `velocity` stay linear.
  if (vr.sample->sf2_levels)
    a *= static_cast<double>(ch.volume) * ch.expression * vr.note_velocity *
         (1.0 / (127.0 * 127.0 * 127.0));
  if (s.render.stereo && (vr.pan < 61 || vr.pan > 67)) {
    if (vr.pan <= 4) {
      vr.pan_mode = PanLeft;
      vr.amp_left = a * (1.0 / (1 << 20));
    } else if (vr.pan >= 124) {
      vr.pan_mode = PanRight;
      vr.amp_left = a * (1.0 / (1 << 20));  // the single gain lives in amp_left
    } else {
      vr.pan_mode = PanStereo;
      vr.amp_left = a * (1.0 / (1 << 27)) * (127 - vr.pan);
      vr.amp_right = a * (1.0 / (1 << 27)) * vr.pan;
    }
  } else {
    vr.pan_mode = PanCentre;
    vr.amp_left = a * (1.0 / (1 << 21));
  }
}

namespace {

// The gain table of the system mode, 128 steps over 36 or 48 dB.
double patch_envelope_gain(const RenderContext& ctx, const Voice& vr) {
  const double* table =
      ctx.env_gain_table ? ctx.env_gain_table : synth_tables().env_gain_36db.data();
  int32_t index = vr.env_level >> 23;
  if (index < 0) index = 0;
  if (index > 127) index = 127;
  return table[index];
}

// Linear during the attack (stage 0 runs while env_stage is 1), then
// decibels over 100 dB.
double sf2_envelope_gain(const Voice& vr) {
  if (vr.env_stage == 1) {
    const double g = vr.env_level * (1.0 / ENVELOPE_FULL_LEVEL);
    return g < 0.0 ? 0.0 : g > 1.0 ? 1.0 : g;
  }
  int32_t index = vr.env_level >> 20;
  if (index < 0) index = 0;
  if (index > 1023) index = 1023;
  return synth_tables().env_gain_sf2[static_cast<size_t>(index)];
}

}  // namespace

void leave_sf2_attack(Voice& vr) {
  if (!vr.sample || !vr.sample->sf2_levels || vr.env_stage != 1) return;
  // The same gain on the decibel scale: 2.5 levels a decibel.
  const double g = vr.env_level * (1.0 / ENVELOPE_FULL_LEVEL);
  const double level = g > 0.0 ? SF2_ENVELOPE_TOP + 50.0 * std::log10(g) : 0.0;
  vr.env_level = level <= 0.0 ? 0 : static_cast<int32_t>(std::min(level, 255.0) * (1 << ENVELOPE_LEVEL_SHIFT));
}

VoiceEnd apply_envelope(const RenderContext& ctx, Voice& vr) {
  double left = vr.amp_left;
  double right = vr.amp_right;
  const bool stereo = vr.pan_mode == PanStereo;
  if (vr.trem_phase_step != 0) {
    left *= vr.trem_gain;
    right *= vr.trem_gain;
  }
  if (vr.sample->modes & SAMPLE_ENVELOPE) {
    const double gain = vr.sample->sf2_levels ? sf2_envelope_gain(vr) : patch_envelope_gain(ctx, vr);
    left *= gain;
    right *= gain;
  }
  int32_t ml = static_cast<int32_t>(left * 4096.0);
  if (ml > 8191) ml = 8191;
  int32_t mr = 0;
  if (stereo) {
    mr = static_cast<int32_t>(right * 4096.0);
    if (mr > 8191) mr = 8191;
  }
  if ((vr.status & (VoiceSustained | VoiceOff)) && ml <= 15 && (!stereo || mr <= 15)) {
    vr.status = VoiceFree;
    return VoiceEnd::Announced;
  }
  vr.mix_left = ml;
  if (stereo) vr.mix_right = mr;
  return VoiceEnd::None;
}

int apply_envelope(Player& p, int v) {
  return settle_voice_end(p, v, apply_envelope(p.synth.render, p.synth.voice[v]));
}

int refresh_amplitude(Player& p, int v) {
  compute_amplitude(p, v);
  return apply_envelope(p, v);
}
