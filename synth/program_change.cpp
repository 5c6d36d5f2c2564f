// Program changes: the instrument map the bank-select bytes choose, the
// drum or melodic state of the channel, and its bank and program; and the
// notification that shows a channel's instrument.
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "synth/dispatch.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

bool set_drum_part(Player& p, int ch, bool drum) {
  if ((p.midi.drum_channel_mask >> ch) & 1) return false;  // fixed by the user
  const uint32_t bit = uint32_t{1} << ch;
  if (drum)
    p.midi.drum_channels |= bit;
  else
    p.midi.drum_channels &= ~bit;
  return true;
}

namespace {

// GS: the bank-select LSB picks the Sound Canvas generation's map.
void choose_gs_map(Player& p, int ch) {
  Channel& c = p.synth.channel[ch];
  const bool drum = is_drum_channel(p, ch);
  switch (c.bank_lsb) {
    case 1:
      c.map_id = drum ? MAP_SC55_DRUM : MAP_SC55_TONE;
      break;
    case 2:
      c.map_id = drum ? MAP_SC88_DRUM : MAP_SC88_TONE;
      break;
    case 3:
      c.map_id = drum ? MAP_SC88PRO_DRUM : MAP_SC88PRO_TONE;
      break;
    default:
      break;
  }
}

// XG: the bank-select MSB picks the map and whether the part is a drum part.
void choose_xg_map(Player& p, int ch, bool part_switch) {
  Channel& c = p.synth.channel[ch];
  switch (c.bank_msb) {
    case 0:
      c.map_id = MAP_XG_NORMAL;
      if (part_switch) set_drum_part(p, ch, false);
      break;
    case 64:
      c.map_id = MAP_XG_SFX64;
      if (part_switch) set_drum_part(p, ch, false);
      break;
    case 126:
      c.map_id = MAP_XG_SFX126;
      if (part_switch) set_drum_part(p, ch, true);
      break;
    case 127:
      c.map_id = MAP_XG_DRUM;
      if (part_switch) set_drum_part(p, ch, true);
      break;
    default:
      break;
  }
}

}  // namespace

void program_change(Player& p, int ch, int program, bool xg_part_switch) {
  SynthState& s = p.synth;
  Channel& c = s.channel[ch];
  const int mode = p.midi.system_mode;
  if (mode == MODE_GS)
    choose_gs_map(p, ch);
  else if (mode == MODE_XG)
    choose_xg_map(p, ch, xg_part_switch);

  if (is_drum_channel(p, ch)) {
    // A drum part plays drum set `program`; the default instrument (-1) has
    // no drum set of its own, so it means set 0.
    const int set = program < 0 ? 0 : program & 127;
    c.bank = static_cast<int8_t>(set);
    c.program = static_cast<int8_t>(set);
    const ToneBank* bank = p.inst.drumset[set].get();
    if (!bank || !bank->alt) bank = p.inst.drumset[0].get();
    c.alt_groups = bank ? bank->alt.get() : nullptr;
    return;
  }
  // The bank number: in XG the MSB selects the map and the LSB the bank; in
  // GS (and without a mode) the MSB is the bank and the GS LSB the map.
  const int forced = p.settings.forced_tone_bank;
  if (forced >= 0)
    c.bank = static_cast<int8_t>(forced & 127);
  else
    c.bank = mode == MODE_XG ? c.bank_lsb : c.bank_msb;
  c.alt_groups = nullptr;
  c.program = static_cast<int8_t>(p.settings.default_program[ch] == -1 ? -1 : program & 127);
}

void notify_program(Player& p, int ch) {
  if (!p.ctl) return;
  SynthState& s = p.synth;
  const Channel& c = s.channel[ch];
  const bool module = playing_module(p);
  ChannelInstrumentQuery q;
  q.drum = is_drum_channel(p, ch);
  q.program = c.program;
  q.bank = c.bank;
  q.map_kind = c.map_id;
  q.tracker_module = module;
  q.special_patch = c.special_patch_no;
  s.program_names[ch] = channel_instrument_name(p, q);
  const intptr_t program = module ? c.special_patch_no : c.program;
  const intptr_t bank_word = module ? 0 : c.bank_msb * 65536 + c.bank_lsb * 256 + c.bank;
  p.send_notify(NOTIFY_PROGRAM, ch, program,
                reinterpret_cast<intptr_t>(s.program_names[ch].c_str()), bank_word, 1);
}
