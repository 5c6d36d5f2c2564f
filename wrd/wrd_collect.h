// How WRD commands reach the selected tracer: the value collector that
// turns the events of one command into one apply call, the preload pass
// that tells the tracer the pictures and paths a script uses, and the
// interfaces through which the midi and synth units reach them.
#pragma once

#include <memory>

#include "midi/wrd_script_reader.h"
#include "synth/wrd_sink.h"

struct Player;

// One ME_WRD value for the selected tracer (nothing while it is not open).
// Code -1 empties the collection; WRD_ARG stores the value; any other code
// stores it too and calls apply with everything gathered, then empties the
// collection.  At most 32 values are kept: further arguments of a command
// are dropped, its own value always comes last.
void wrd_collect(Player& player, int code, int value);

// The preload pass over the event list of a file with a script: MAG and
// PLOAD reach apply as WRD_MAG_PRELOAD and WRD_PLOAD_PRELOAD, PATH as
// itself, with their values.
void wrd_preload(Player& player);

// Reads the script of a MIDI file for the selected tracer and tells the
// tracer's start step; 0 when a script is in use for the file.
int wrd_read_for_tracer(Player& player, const char* midi_name);

// The wrd unit as the units below it see it, over the functions above: the
// script reader of the midi unit (MidiState::wrd_reader; wrd_read_for_tracer)
// and the sink of the synth unit (SynthState::wrd; wrd_collect).  WrdState
// owns them; app/wiring_load.cpp connects them when the player is built.
std::unique_ptr<WrdScriptReader> make_wrd_script_reader(Player& player);
std::unique_ptr<WrdSink> make_wrd_sink(Player& player);
