// The load side of the player's wiring: what the lower units need while
// songs and instruments are read, connected once when the player is built.
//
//   interface (owner)                     implemented by        connected to
//   SampleFilter, LoadPassControl         synth                 InstrumentState
//     (instruments/load_services.h)        (SynthLoadServices)   ::sample_filter, ::load_control
//   InstrumentMarker                      instruments           MidiState::marker
//     (midi/instrument_marker.h)           (make_instrument_marker)
//   WrdScriptReader                       wrd (TracerWrdLink)   MidiState::wrd_reader
//     (midi/wrd_script_reader.h)
//   WrdSink (synth/wrd_sink.h)            wrd (TracerWrdLink)   SynthState::wrd
#pragma once

struct Player;

// Makes the implementations (once per player; each unit's state record owns
// its own) and points the lower units' records at them.  A second call
// changes nothing.
void wire_load_side(Player& player);

// The first load-side connection that is not made ("InstrumentState::
// sample_filter", ...), or null when every one is.
const char* missing_load_connection(const Player& player);
