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

#include "output/output_state.h"

struct Player;
struct MidiEvent;

// The lister mode's control requests (answered for the output unit through
// InstrumentEventLister):
// REQ_PLAY_START resets the tables, REQ_MIDI_EVENT (argument: MidiEvent)
// counts note-ons and follows program and bank changes (ME_EOT gives
// CMD_TUNE_END), REQ_PLAY_END prints the report, REQ_DISCARD is accepted;
// anything else gives -1.
int event_lister_request(Player& p, int request, void* argument);

// The report lines REQ_PLAY_END prints, for the given file name and rate.
std::vector<std::string> event_lister_report(Player& p, const char* file_name, int rate);

// The instrument manager's answer to the event lister mode
// (OutputState::event_lister).
class InstrumentEventLister final : public EventListReporter {
 public:
  explicit InstrumentEventLister(Player& player) : player_(player) {}
  int request(int request, void* argument) override {
    return event_lister_request(player_, request, argument);
  }

 private:
  Player& player_;
};
