// The WRD script reader: finds the script that belongs to a MIDI file,
// reads its display commands and writes them into the player's event list
// as ME_WRD events at the ticks its timing commands reach (one event per
// value: code WRD_ARG for every value but the last, then the command's own
// event).  Runs after the MIDI file was read into the event list and before
// finishing.
#pragma once

#include <string>

#include "io/url.h"

struct Player;

// Reads the script of `midi_name`: 1 when one was read, 0 when none was
// found (the options F and f are then cleared).  The reader options
// (-WR...) are parsed at the first call; the WRD search path is rebuilt
// first.
int read_wrd(Player& player, const char* midi_name);

// Reads a script from `script` into the event list (the file's divisions
// and time signatures come from the player's current file information and
// event list).
void read_wrd_stream(Player& player, URL* script);

// The script name derived from a MIDI file name: the extension replaced by
// "WRD" when it starts with an upper-case letter, else by "wrd"; "" when the
// base name has no extension.
std::string wrd_script_name(const char* midi_name);

// Parses the -WR option texts into WrdState::reader_options (once per run).
void parse_wrd_reader_options(Player& player);

// Rebuilds WrdState::search_path for `midi_name`: the p= folders, the
// archive part of the name up to its '#', the name's folder; each once.
void build_wrd_search_path(Player& player, const char* midi_name);
