// RPN and NRPN parameters: the address tables, data entry and increments,
// and what a change of each parameter does to the channel and its voices.
#include <algorithm>
#include <array>

#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"

namespace {

struct ParamAddress {
  int kind;
  int address;  // MSB x 256 + LSB, after the mask
  int mask;
  int index;  // into Channel::param_map
};

// First match wins.
constexpr std::array<ParamAddress, 24> PARAM_ADDRESSES{{
    {PARAM_KIND_RPN, 0x0000, 0xFFFF, PARAM_BEND_SENSITIVITY},
    {PARAM_KIND_RPN, 0x0001, 0xFFFF, PARAM_FINE_TUNING},
    {PARAM_KIND_RPN, 0x0002, 0xFFFF, PARAM_COARSE_TUNING},
    {PARAM_KIND_RPN, 0x7F7F, 0xFFFF, PARAM_RPN_NULL},
    {PARAM_KIND_RPN, 0xFFFF, 0xFFFF, PARAM_RPN_RESET},
    {PARAM_KIND_NRPN, 0x0108, 0xFFFF, PARAM_VIBRATO_RATE},
    {PARAM_KIND_NRPN, 0x0109, 0xFFFF, PARAM_VIBRATO_DEPTH},
    {PARAM_KIND_NRPN, 0x010A, 0xFFFF, PARAM_VIBRATO_DELAY},
    {PARAM_KIND_NRPN, 0x0120, 0xFFFF, 3},
    {PARAM_KIND_NRPN, 0x0121, 0xFFFF, 4},
    {PARAM_KIND_NRPN, 0x0163, 0xFFFF, 5},
    {PARAM_KIND_NRPN, 0x0164, 0xFFFF, 6},
    {PARAM_KIND_NRPN, 0x0166, 0xFFFF, 7},
    {PARAM_KIND_NRPN, 0x1400, 0xFF00, 8},
    {PARAM_KIND_NRPN, 0x1500, 0xFF00, 9},
    {PARAM_KIND_NRPN, 0x1600, 0xFF00, 10},
    {PARAM_KIND_NRPN, 0x1700, 0xFF00, 11},
    {PARAM_KIND_NRPN, 0x1800, 0xFF00, 12},
    {PARAM_KIND_NRPN, 0x1900, 0xFF00, 13},
    {PARAM_KIND_NRPN, 0x1A00, 0xFF00, 14},
    {PARAM_KIND_NRPN, 0x1C00, 0xFF00, PARAM_DRUM_PAN},
    {PARAM_KIND_NRPN, 0x1D00, 0xFF00, 16},
    {PARAM_KIND_NRPN, 0x1E00, 0xFF00, 17},
    {PARAM_KIND_NRPN, 0x1F00, 0xFF00, 18},
}};

// The index the channel's current address selects, or -1 when data entry is
// to be ignored (after RPN null, after a data entry LSB, or no address).
int current_param(const Channel& c) {
  if (c.rpn_null_seen || c.param_kind < 0 || c.param_lsb == 255 || c.param_msb == 255) return -1;
  return param_index(c.param_kind, c.param_msb, c.param_lsb);
}

// An NRPN that only a drum part has: the channel becomes a drum channel
// (unless the user fixed its drum state) and plays drum set `program`.
void become_drum_channel(Player& p, int ch, bool update_voices) {
  if (!set_drum_part(p, ch, true)) return;
  // In XG the bank MSB of a normal part would make it melodic again.
  program_change(p, ch, p.synth.channel[ch].program, false);
  if (update_voices) notify_program(p, ch);
}

void drum_note_pan(Player& p, int ch, bool update_voices) {
  SynthState& s = p.synth;
  Channel& c = s.channel[ch];
  const int note = c.param_lsb & 127;
  const int value = c.param_map[PARAM_DRUM_PAN];
  DrumParams* dp = channel_drum_params(p, ch, note);
  if (value == 0) {
    dp->pan = synth_random(p, 128);
    dp->pan_random = 1;
  } else {
    dp->pan = value;
    dp->pan_random = 0;
  }
  if (update_voices && p.settings.fast_panning && !c.pan_random && is_drum_channel(p, ch)) {
    for (int i = 0; i < s.voice_high_water; i++) {
      Voice& vr = s.voice[i];
      if (!(vr.status & (VoiceOn | VoiceSustained)) || vr.channel != ch || vr.note != note)
        continue;
      vr.pan = dp->pan;
      refresh_amplitude(p, i);
    }
  }
}

}  // namespace

int param_index(int kind, int msb, int lsb) {
  const int address = (msb & 0xFF) * 256 + (lsb & 0xFF);
  for (const ParamAddress& a : PARAM_ADDRESSES)
    if (a.kind == kind && (address & a.mask) == a.address) return a.index;
  return -1;
}

void param_data_entry(Player& p, int ch, int value, bool update_voices) {
  Channel& c = p.synth.channel[ch];
  const int index = current_param(c);
  if (index < 0) return;
  c.param_map[index] = static_cast<uint8_t>(value);
  apply_param_change(p, ch, index, update_voices);
}

void param_increment(Player& p, int ch, int delta, bool update_voices) {
  Channel& c = p.synth.channel[ch];
  const int index = current_param(c);
  if (index < 0) return;
  c.param_map[index] = static_cast<uint8_t>(std::clamp(c.param_map[index] + delta, 0, 127));
  apply_param_change(p, ch, index, update_voices);
}

void apply_param_change(Player& p, int ch, int index, bool update_voices) {
  SynthState& s = p.synth;
  Channel& c = s.channel[ch];
  const SynthTables& t = synth_tables();
  const int v = c.param_map[std::clamp(index, 0, PARAM_COUNT - 1)];
  switch (index) {
    case PARAM_VIBRATO_RATE:
      c.nrpn_vib_rate =
          static_cast<int32_t>(s.render.rate * (1.0 / 6.0) / (t.time_coarse[v & 127] * 64.0));
      if (update_voices) compute_channel_frequencies(p, ch);
      break;
    case PARAM_VIBRATO_DEPTH:
      c.nrpn_vib_depth = static_cast<int32_t>(v * 0.25);
      if (update_voices) compute_channel_frequencies(p, ch);
      break;
    case PARAM_VIBRATO_DELAY:
      c.nrpn_vib_delay = static_cast<int32_t>(t.time_coarse[v & 127]);
      if (update_voices) compute_channel_frequencies(p, ch);
      break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
      // GS keeps these drum-note parameters to drum parts already.
      if (p.midi.system_mode != MODE_GS) become_drum_channel(p, ch, update_voices);
      break;
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
      become_drum_channel(p, ch, update_voices);
      break;
    case PARAM_DRUM_PAN:
      drum_note_pan(p, ch, update_voices);
      become_drum_channel(p, ch, update_voices);
      break;
    case PARAM_BEND_SENSITIVITY:
    case PARAM_FINE_TUNING:
    case PARAM_COARSE_TUNING:
      c.pitch_factor = 0.0;
      break;
    case PARAM_RPN_NULL:
      c.rpn_null_seen = 1;
      break;
    case PARAM_RPN_RESET:
      reset_channel_params(p, ch);
      break;
    default:  // 3..7: stored only
      break;
  }
}

void param_event(Player& p, int ch, const MidiEvent& e, bool update_voices) {
  Channel& c = p.synth.channel[ch];
  switch (e.type) {
    case ME_DATA_ENTRY_MSB:
      param_data_entry(p, ch, e.a, update_voices);
      break;
    case ME_DATA_ENTRY_LSB:
      if (!c.rpn_null_seen) c.param_kind = PARAM_KIND_NONE;
      break;
    case ME_RPN_INC:
      param_increment(p, ch, 1, update_voices);
      break;
    case ME_RPN_DEC:
      param_increment(p, ch, -1, update_voices);
      break;
    case ME_NRPN_LSB:
    case ME_NRPN_MSB:
    case ME_RPN_LSB:
    case ME_RPN_MSB: {
      // An address byte: the current address becomes one of its kind.
      const bool nrpn = e.type == ME_NRPN_LSB || e.type == ME_NRPN_MSB;
      if (e.type == ME_NRPN_MSB || e.type == ME_RPN_MSB)
        c.param_msb = static_cast<uint8_t>(e.a);
      else
        c.param_lsb = static_cast<uint8_t>(e.a);
      c.param_kind = static_cast<int8_t>(nrpn ? PARAM_KIND_NRPN : PARAM_KIND_RPN);
      break;
    }
    default:
      break;
  }
}
