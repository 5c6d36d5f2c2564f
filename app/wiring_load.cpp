#include "app/wiring_load.h"

#include <memory>

#include "base/player.h"
#include "instruments/instrument_manager.h"
#include "synth/load_services.h"
#include "wrd/wrd_collect.h"

void wire_load_side(Player& p) {
  if (!p.inst.marker) p.inst.marker = make_instrument_marker(p);
  if (!p.synth.load_services) p.synth.load_services = std::make_unique<SynthLoadServices>(p);
  if (!p.wrd.link) p.wrd.link = std::make_unique<TracerWrdLink>(p);

  p.midi.marker = p.inst.marker.get();
  p.inst.sample_filter = p.synth.load_services.get();
  p.inst.load_control = p.synth.load_services.get();
  p.midi.wrd_reader = p.wrd.link.get();
  p.synth.wrd = p.wrd.link.get();
}

const char* missing_load_connection(const Player& p) {
  if (!p.midi.marker) return "MidiState::marker";
  if (!p.midi.wrd_reader) return "MidiState::wrd_reader";
  if (!p.inst.sample_filter) return "InstrumentState::sample_filter";
  if (!p.inst.load_control) return "InstrumentState::load_control";
  if (!p.synth.wrd) return "SynthState::wrd";
  return nullptr;
}
