// Loudness and panning: the amplitude of a voice and its integer mixing
// gains after tremolo and envelope.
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
  const double a = static_cast<double>(ch.volume) * ch.expression * vr.sample->volume *
                   vr.velocity * s.master_gain;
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

VoiceEnd apply_envelope(const RenderContext& ctx, Voice& vr) {
  double left = vr.amp_left;
  double right = vr.amp_right;
  const bool stereo = vr.pan_mode == PanStereo;
  if (vr.trem_phase_step != 0) {
    left *= vr.trem_gain;
    right *= vr.trem_gain;
  }
  if (vr.sample->modes & SAMPLE_ENVELOPE) {
    const double* table =
        ctx.env_gain_table ? ctx.env_gain_table : synth_tables().env_gain_36db.data();
    int32_t index = vr.env_level >> 23;
    if (index < 0) index = 0;
    if (index > 127) index = 127;
    left *= table[index];
    right *= table[index];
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
