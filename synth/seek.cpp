// Repositioning without sound: skip_to rebuilds the channel state at a
// sample time by walking the events before it and applying only what they
// leave behind (controllers, programs, parameters), starting no voice.
#include <cstring>

#include "base/player.h"
#include "instruments/instrument.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/notify_queue.h"
#include "synth/playback.h"
#include "synth/synth_state.h"
#include "synth/wrd_sink.h"
#include "synth/voices.h"

namespace {

// The WRD tracer's skip markers around the commands a seek replays at once.
constexpr int WRD_SKIP_START = '=';
constexpr int WRD_SKIP_END = '>';
constexpr int WRD_NO_VALUE = 0x7FFF;

void wrd_marker(Player& p, int marker) {
  if (p.midi.wrd_in_use) p.synth.wrd->collect(marker, WRD_NO_VALUE);
}

}  // namespace

void apply_event_state(Player& p, const MidiEvent& e) {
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
    case ME_DATA_ENTRY_LSB:
    case ME_RPN_INC:
    case ME_RPN_DEC:
    case ME_NRPN_LSB:
    case ME_NRPN_MSB:
    case ME_RPN_LSB:
    case ME_RPN_MSB:
      param_event(p, ch, e, false);
      break;
    // The sends are stored also when the setting is 0 (so that a later
    // change of setting finds the file's value).
    case ME_REVERB_EFFECT:
      store_reverb_send(p, ch, e.a);
      break;
    case ME_CHORUS_EFFECT:
      store_chorus_send(p, ch, e.a);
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
      // As in playback: the event decides drum or melodic, whatever the
      // XG bank says.
      if (set_drum_part(p, ch, e.a != 0)) program_change(p, ch, c.program, false);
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
      reset_system_mode(p, e.a, false);
      break;
    case ME_PATCH_OFFS:
      if (SpecialPatch* sp = special_patch_of(p, c.special_patch_no))
        sp->sample_offset = event_word(e);
      break;
    case ME_WRD:
      s.wrd->collect(e.channel, event_word(e));
      break;
    case ME_SHERRY:
      s.wrd->sherry(e.channel + 256 * e.a + 65536 * e.b);
      break;
    default:
      break;
  }
}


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
    apply_event_state(p, e);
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
  reset_system_mode(p, MODE_DEFAULT, false);
  pb.buffered = 0;
  pb.cursor = 0;
  pb.repositioned = true;
  s.current_tempo = 500000;
  if (t > 0) seek_forward(p, t);
  for (Channel& c : s.channel) c.last_rendered = s.sample_clock;
  p.send_notify(NOTIFY_RESET);
  notify_queue_set_time_offset(p, t);
}
