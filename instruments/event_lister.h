// The event lister (output mode l, "List MIDI event"): instead of audio it
// collects, per instrument a song's notes play, the time of the first
// note-on and the number of note-ons, and prints the report when the file
// ends:
//   ==== <file> ====
//   Tonebank <bank> <program> (start at <m:ss>, <n> times note on)
//   Drumset <set> <note> (start at <m:ss>, <n> times note on)
//   Patch <number> <name> (start at <m:ss>, <n> times note on)
//   Special Program <file> (start at <m:ss>, <n> times note on)
// Which instrument a note plays is the playback's answer (NoteInstrument):
// the synthesizer follows the song's channel state as it does when it plays
// and hands each note-on here (synth/playback_lister.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Player;
struct NoteInstrument;

// A file starts: every table is empty.
void event_lister_start(Player& p);

// One note-on at `time` (samples) that plays `what`.
void event_lister_note(Player& p, const NoteInstrument& what, int32_t time);

// The report lines for the given file name and rate: tone banks and
// programs, drum sets and notes (both ascending, bank outer), special
// patches, the default instrument.
std::vector<std::string> event_lister_report(Player& p, const char* file_name, int rate);

// The report of the current file as plain text output of the interface.
void event_lister_print(Player& p);
