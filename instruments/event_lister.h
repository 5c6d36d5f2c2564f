// The event lister (output mode l, "List MIDI event"): instead of audio it
// collects, per tone bank and program and per drum set and note, the time of
// the first note-on and the number of note-ons, and prints the report when
// the file ends:
//   ==== <file> ====
//   Tonebank <bank> <program> (start at <m:ss>, <n> times note on)
//   Drumset <set> <note> (start at <m:ss>, <n> times note on)
#pragma once

#include <string>
#include <vector>

struct Player;
struct MidiEvent;

// The lister mode's control requests (the output unit's EventListerHook):
// REQ_PLAY_START resets the tables, REQ_MIDI_EVENT (argument: MidiEvent)
// counts note-ons and follows program and bank changes (ME_EOT gives
// CMD_TUNE_END), REQ_PLAY_END prints the report, REQ_DISCARD is accepted;
// anything else gives -1.
int event_lister_request(Player& p, int request, void* argument);

// The report lines REQ_PLAY_END prints, for the given file name and rate.
std::vector<std::string> event_lister_report(Player& p, const char* file_name, int rate);
