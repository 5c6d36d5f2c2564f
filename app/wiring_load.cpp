/*
 * Creates the helper objects used while loading, each owned by one state record, and lends plain
 * pointers to them to the records that call them.
 */
#include "app/wiring_load.h"

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "wrd/wrd_state.h"
#include "instruments/instrument_manager.h"
#include "synth/load_services.h"
#include "wrd/wrd_collect.h"

void wire_load_side(Player& p) {
  // A slot already filled is kept, so pointers handed out earlier stay valid.
  if (!p.inst.marker) p.inst.marker = make_instrument_marker(p);
  if (!p.synth.sample_filter) p.synth.sample_filter = make_sample_filter(p);
  if (!p.synth.load_control) p.synth.load_control = make_load_pass_control(p);
  if (!p.wrd.script_reader) p.wrd.script_reader = make_wrd_script_reader(p);
  if (!p.wrd.sink) p.wrd.sink = make_wrd_sink(p);

  // These are set on every call, after the owners are filled. A repeated call writes the same
  // addresses again.
  p.midi.marker = p.inst.marker.get();
  p.inst.sample_filter = p.synth.sample_filter.get();
  p.inst.load_control = p.synth.load_control.get();
  p.midi.wrd_reader = p.wrd.script_reader.get();
  p.synth.wrd = p.wrd.sink.get();
}

// Tests the lent pointers, not the owners, so an object made but not connected counts as missing.
const char* missing_load_connection(const Player& p) {
  if (!p.midi.marker) return "MidiState::marker";
  if (!p.midi.wrd_reader) return "MidiState::wrd_reader";
  if (!p.inst.sample_filter) return "InstrumentState::sample_filter";
  if (!p.inst.load_control) return "InstrumentState::load_control";
  if (!p.synth.wrd) return "SynthState::wrd";
  return nullptr;
}
