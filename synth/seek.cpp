// Repositioning without sound: skip_to rebuilds the channel state at a
// sample time by walking the events before it and applying only what they
// leave behind (controllers, programs, parameters), starting no voice.
#include <cstring>

#include "core/player.h"
#include "instruments/instrument.h"
#include "midi/event.h"
#include "midi/sysex.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/notify_queue.h"
#include "synth/playback.h"
#include "synth/tables.h"
#include "synth/voices.h"

namespace {

// The WRD tracer's skip markers around the commands a seek replays at once.
constexpr int WRD_SKIP_START = '=';
constexpr int WRD_SKIP_END = '>';
constexpr int WRD_NO_VALUE = 0x7FFF;

void wrd_marker(Player& p, int marker) {
  if (p.midi.wrd_in_use && p.synth.hooks.wrd_collect)
    p.synth.hooks.wrd_collect(p, marker, WRD_NO_VALUE);
}

// The stored part of a send: as the dispatcher stores it, also when the
// setting is 0 (so that a later change of setting finds the file's value).
void store_reverb(Player& p, int ch, int value) {
  Channel& c = p.synth.channel[ch];
  const int setting = p.settings.reverb_control;
  if (setting >= 0) {
    c.reverb_level = static_cast<int8_t>(value);
    p.synth.reverb_grouping_dirty = 1;
  } else {
    c.reverb_group = -setting;
    c.reverb_level = static_cast<int8_t>(-setting);
  }
}

void store_chorus(Player& p, int ch, int value) {
  const int setting = p.settings.chorus_control;
  p.synth.channel[ch].chorus_level =
      static_cast<int8_t>(setting == 1 || setting == 0 ? value : -setting);
}

void set_address(Channel& c, int kind, bool msb, int value) {
  if (msb)
    c.param_msb = static_cast<uint8_t>(value);
  else
    c.param_lsb = static_cast<uint8_t>(value);
  c.param_kind = static_cast<int8_t>(kind);
}

SpecialPatch* special_patch_of(Player& p, int number) {
  if (number <= 0 || number >= static_cast<int>(p.inst.special_patch.size())) return nullptr;
  return p.inst.special_patch[number].get();
}

// The state-only part of one event.
void apply_silently(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  const int ch = e.channel & (MAX_CHANNELS - 1);
  Channel& c = s.channel[ch];
  switch (e.type) {
    case ME_PROGRAM:
      program_change(p, ch, e.a);
      break;
    case ME_PITCHWHEEL:
      c.pitch_bend = e.a + 128 * e.b;
      c.pitch_factor = 0.0;
      break;
    case ME_TONE_BANK_MSB:
      c.bank_msb = static_cast<int8_t>(e.a);
      break;
    case ME_TONE_BANK_LSB:
      c.bank_lsb = static_cast<int8_t>(e.a);
      break;
    case ME_MODULATION_WHEEL:
      c.mod_wheel = static_cast<int8_t>(e.a / 4);
      break;
    case ME_MAINVOLUME:
      c.volume = static_cast<int8_t>(e.a);
      break;
    case ME_PAN:
      c.pan = static_cast<int8_t>(e.a);
      c.pan_random = 0;
      break;
    case ME_EXPRESSION:
      c.expression = static_cast<int8_t>(e.a);
      break;
    case ME_SUSTAIN:
      c.sustain = e.a >= 64 ? 1 : 0;
      break;
    case ME_PORTAMENTO_TIME_MSB:
      c.porta_time_msb = e.a;
      compute_portamento(p, ch);
      break;
    case ME_PORTAMENTO_TIME_LSB:
      c.porta_time_lsb = e.a;
      compute_portamento(p, ch);
      break;
    case ME_PORTAMENTO:
      c.portamento = e.a >= 64 ? 1 : 0;
      compute_portamento(p, ch);
      break;
    case ME_DATA_ENTRY_MSB:
      param_data_entry(p, ch, e.a, false);
      break;
    case ME_DATA_ENTRY_LSB:
      if (!c.rpn_null_seen) c.param_kind = PARAM_KIND_NONE;
      break;
    case ME_REVERB_EFFECT:
      store_reverb(p, ch, e.a);
      break;
    case ME_CHORUS_EFFECT:
      store_chorus(p, ch, e.a);
      break;
    case ME_RPN_INC:
      param_increment(p, ch, 1, false);
      break;
    case ME_RPN_DEC:
      param_increment(p, ch, -1, false);
      break;
    case ME_NRPN_LSB:
      set_address(c, PARAM_KIND_NRPN, false, e.a);
      break;
    case ME_NRPN_MSB:
      set_address(c, PARAM_KIND_NRPN, true, e.a);
      break;
    case ME_RPN_LSB:
      set_address(c, PARAM_KIND_RPN, false, e.a);
      break;
    case ME_RPN_MSB:
      set_address(c, PARAM_KIND_RPN, true, e.a);
      break;
    case ME_RESET_CONTROLLERS:
      reset_controllers(p, ch);
      c.rpn_null_seen = 0;
      break;
    case ME_MONO:
      c.mono = 1;
      break;
    case ME_POLY:
      c.mono = 0;
      break;
    case ME_RANDOM_PAN:
      c.pan = static_cast<int8_t>(synth_random(p, 128));
      c.pan_random = 1;
      break;
    case ME_SET_PATCH:
      c.special_patch_no = e.a;
      if (SpecialPatch* sp = special_patch_of(p, e.a)) sp->sample_offset = 0;
      break;
    case ME_DRUMPART:
      if (!((p.midi.drum_channel_mask >> ch) & 1)) {
        const uint32_t bit = uint32_t{1} << ch;
        if (e.a)
          p.midi.drum_channels |= bit;
        else
          p.midi.drum_channels &= ~bit;
        program_change(p, ch, c.program);
      }
      break;
    case ME_KEYSHIFT:
      c.key_shift = static_cast<int8_t>(e.a - 64);
      break;
    case ME_TEMPO:
      s.current_tempo = event_tempo(e);
      break;
    case ME_MASTER_VOLUME:
      s.master_volume_word = event_word(e);
      compute_master_gain(p);
      break;
    case ME_RESET:
      select_system_mode(p, e.a);
      select_env_gain_table(p, p.midi.system_mode);
      reset_channels(p, false);
      break;
    case ME_PATCH_OFFS:
      if (SpecialPatch* sp = special_patch_of(p, c.special_patch_no))
        sp->sample_offset = event_word(e);
      break;
    case ME_WRD:
      if (s.hooks.wrd_collect) s.hooks.wrd_collect(p, e.channel, event_word(e));
      break;
    case ME_SHERRY:
      if (s.hooks.wrd_sherry) s.hooks.wrd_sherry(p, e.channel + 256 * e.a + 65536 * e.b);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t event_sample_time(const Player& p, const MidiEvent& e) {
  const double t = e.time * p.synth.tempo_ratio + 0.5;
  return t >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
}

void seek_forward(Player& p, int32_t t) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  wrd_marker(p, WRD_SKIP_START);
  const size_t count = pb.events.size();
  while (pb.cursor < count) {
    const MidiEvent& e = pb.events[pb.cursor];
    const int32_t time = event_sample_time(p, e);
    if (time >= t) break;
    if (e.type == ME_EOT) {
      // The song ends before t: the clock stands at its end (in output
      // samples at the current speed, like every other clock value).
      s.sample_clock = time;
      return;
    }
    apply_silently(p, e);
    pb.cursor++;
  }
  wrd_marker(p, WRD_SKIP_END);
  // The last event before t is dispatched again when play resumes.
  if (pb.cursor > 0) pb.cursor--;
  s.sample_clock = t;
}

void skip_to(Player& p, int32_t t) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  notify_queue_flush(p);
  if (t < s.sample_clock) s.sample_clock = 0;
  select_system_mode(p, MODE_DEFAULT);
  select_env_gain_table(p, p.midi.system_mode);
  reset_channels(p, false);
  pb.buffered = 0;
  pb.cursor = 0;
  pb.repositioned = true;
  s.current_tempo = 500000;
  if (t > 0) seek_forward(p, t);
  for (Channel& c : s.channel) c.last_rendered = s.sample_clock;
  p.send_notify(NOTIFY_RESET);
  notify_queue_set_time_offset(p, t);
}
