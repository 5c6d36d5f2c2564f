// The load side of the player's wiring: what the lower units need while
// songs and instruments are read, connected once when the player is built.
//
//   interface (owner)                     implemented by        connected to
//   SampleFilter, LoadPassControl         synth                 InstrumentState
//     (instruments/load_services.h)        (make_sample_filter,  ::sample_filter, ::load_control
//                                           make_load_pass_control)
//   InstrumentMarker                      instruments           MidiState::marker
//     (midi/instrument_marker.h)           (make_instrument_marker)
//   WrdScriptReader                       wrd                   MidiState::wrd_reader
//     (midi/wrd_script_reader.h)           (make_wrd_script_reader)
//   WrdSink (synth/wrd_sink.h)            wrd (make_wrd_sink)   SynthState::wrd
#pragma once

struct Player;

// Makes the implementations (once per player; each unit's state record owns
// its own) and points the lower units' records at them.  A second call
// changes nothing.
void wire_load_side(Player& player);

// The first load-side connection that is not made ("InstrumentState::
// sample_filter", ...), or null when every one is.
const char* missing_load_connection(const Player& player);
