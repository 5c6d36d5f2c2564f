// How WRD commands reach the selected tracer: the value collector that
// turns the events of one command into one apply call, the preload pass
// that tells the tracer the pictures and paths a script uses, and the
// hooks the midi and synth units call.
#pragma once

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
// tracer's start step; 0 when a script is in use for the file (the midi
// unit's read_wrd_script hook).
int wrd_read_for_tracer(Player& player, const char* midi_name);

// Fills the hooks MidiState::read_wrd_script and SynthState::hooks
// wrd_collect.
void install_wrd(Player& player);
