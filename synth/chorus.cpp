// Chorus doubling and surround: a note's voice copied into a second slot,
// detuned, moved and delayed; and re-spreading pairs when the pan changes.
#include <algorithm>

#include "base/player.h"
#include "instruments/instrument.h"
#include "io/common.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"

int synth_random(Player& p, int n) { return int_rand(p, n); }

int find_chorus_slot(Player& p) {
  SynthState& s = p.synth;
  for (int i = 0; i < s.voices; i++) {
    if (s.voice[i].status != VoiceFree) continue;
    if (i >= s.voice_high_water) s.voice_high_water = i + 1;
    return i;
  }
  s.voice_high_water = s.voices;
  int chosen = -1;
  int32_t quietest = 0;
  for (int i = 0; i < s.voices; i++) {
    const Voice& vr = s.voice[i];
    if (vr.status & (VoiceFree | VoiceOn | VoiceDie)) continue;
    if (is_protected_drum(p, i)) continue;
    const int32_t loudness = voice_loudness(vr);
    if (chosen < 0 || loudness < quietest) {
      chosen = i;
      quietest = loudness;
    }
  }
  if (chosen < 0) return -1;
  free_voice(p, chosen);
  notify_note(p, chosen);
  return chosen;
}

namespace {

// Copies voice o into a free slot and pairs the two, the base (the lower
// slot) and the copy (the higher) playing at the shares of o's velocity;
// returns the copy and sets *base to the base and *filled to the slot
// filled, or -1 without a slot.
int make_pair(Player& p, int o, double base_share, double copy_share, int* base, int* filled) {
  SynthState& s = p.synth;
  const int velocity = s.voice[o].velocity;
  const int slot = find_chorus_slot(p);
  if (slot < 0 || slot == o) return -1;
  *filled = slot;
  s.voice[slot] = s.voice[o];
  *base = std::min(o, slot);
  const int copy = std::max(o, slot);
  s.voice[*base].chorus_partner = static_cast<uint8_t>(copy);
  s.voice[copy].chorus_partner = static_cast<uint8_t>(*base);
  s.voice[*base].velocity = static_cast<uint8_t>(velocity * base_share);
  s.voice[copy].velocity = static_cast<uint8_t>(velocity * copy_share);
  return copy;
}

// A pair made and placed starts: both amplitudes, the copy's frequency.
void start_pair(Player& p, int base, int copy, int filled) {
  refresh_amplitude(p, base);
  compute_frequency(p, copy);
  refresh_amplitude(p, copy);
  notify_note(p, filled);  // the slot taken for the pair starts sounding
}

// Detunes the copy by one fine bend step of index level / 4: up when the
// bend leaves room below the centre, down otherwise.
void detune(Player& p, int copy, int level) {
  SynthState& s = p.synth;
  Voice& vr = s.voice[copy];
  const double f = synth_tables().bend_fine[(level / 4) & 255];
  if (s.channel[vr.channel].pitch_bend + level / 4 < 8192)
    vr.base_freq = static_cast<int32_t>(vr.base_freq * f);
  else
    vr.base_freq = static_cast<int32_t>(vr.base_freq / f);
  vr.cache_entry = nullptr;
}

int32_t seconds_of_samples(const Player& p, double seconds) {
  return static_cast<int32_t>(p.synth.render.rate * seconds);
}

// The surround spread of pan p: the distance e of both voices from p.
int surround_spread(int pan) {
  int e = pan > 63 ? 63 : pan - 1;
  if (pan + e > 127) e = 127 - pan;
  return e;
}

int clamp_pan(int pan) { return std::clamp(pan, 0, 127); }

}  // namespace

void add_chorus_voice(Player& p, int o, int level) {
  SynthState& s = p.synth;
  int base = -1;
  int filled = -1;
  const int copy = make_pair(p, o, 0.7, 0.6, &base, &filled);
  if (copy < 0) return;
  Voice& c = s.voice[copy];
  detune(p, copy, level);
  if (s.render.stereo) {
    double delay = 0.0;
    if (c.pan_mode == PanCentre) {
      c.pan = 44 + synth_random(p, 40);
    } else if (c.pan < 32) {
      c.pan = 127;
      delay = 0.02;
    } else if (c.pan > 95) {
      c.pan = 0;
      delay = 0.02;
    } else {
      c.pan = c.pan >= 64 ? 127 : 0;
      delay = 0.003;
    }
    c.start_delay += seconds_of_samples(p, delay);
  }
  start_pair(p, base, copy, filled);
}

void add_surround_voice(Player& p, int o, int level) {
  SynthState& s = p.synth;
  int base = -1;
  int filled = -1;
  const int copy = make_pair(p, o, 0.6, 0.6, &base, &filled);
  if (copy < 0) return;
  Voice& b = s.voice[base];
  Voice& c = s.voice[copy];
  if (level / 4 != 0) detune(p, copy, level);
  if (!s.render.stereo) {
    c.start_delay += seconds_of_samples(p, 0.003);
  } else {
    const int pan = b.pan;
    const int e = surround_spread(pan);
    const bool centre = b.pan_mode == PanCentre;
    b.pan = clamp_pan(pan - e);
    c.pan = clamp_pan(pan + e);
    if ((centre && synth_random(p, 2) == 0) || pan < 64)
      c.start_delay += seconds_of_samples(p, 0.003);
    else
      b.start_delay += seconds_of_samples(p, 0.003);
  }
  start_pair(p, base, copy, filled);
}

void adjust_panning(Player& p, int ch) {
  SynthState& s = p.synth;
  const Channel& c = s.channel[ch];
  const int pan = c.pan;
  if (pan < 0) return;
  const bool chorus = c.chorus_level != 0 || p.settings.surround_chorus;
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.channel != ch || !(vr.status & (VoiceOn | VoiceSustained))) continue;
    const int partner = vr.chorus_partner;
    if (partner == i || vr.sample->sample_rate == 0 || !chorus) {
      vr.pan = pan;
      refresh_amplitude(p, i);
      continue;
    }
    if (partner < i) continue;  // the copy of a pair moves with its base
    Voice& other = s.voice[partner];
    if (p.settings.surround_chorus) {
      const int e = surround_spread(pan);
      vr.pan = clamp_pan(pan - e);
      other.pan = clamp_pan(pan + e);
    } else {
      vr.pan = pan;
      if (pan >= 61 && pan <= 67)
        other.pan = 44 + synth_random(p, 40);
      else if (pan < 32 || (pan >= 64 && pan <= 95))
        other.pan = 127;
      else
        other.pan = 0;
    }
    refresh_amplitude(p, i);
    if (other.status != VoiceFree) refresh_amplitude(p, partner);
  }
}
