// The event lister mode's answer (OutputState::event_lister): the song's
// events are followed with the playback's own channel state, so that each
// note-on is counted under the instrument the playback would sound for it
// (drum parts from system exclusives, -D, -I, -EM, -EB, the instrument maps,
// the fallback to bank 0, a tracker module's patches).  The tables and the
// report belong to the instrument manager (instruments/event_lister.h).
#pragma once

#include "output/output_state.h"

struct Player;

// REQ_PLAY_START empties the tables (the playback resets the channels as
// the song starts), REQ_MIDI_EVENT (argument: MidiEvent) counts a note-on or
// applies the event's state, ME_EOT giving CMD_TUNE_END, REQ_PLAY_END prints
// the report, REQ_DISCARD is accepted; anything else gives -1.
int playback_lister_request(Player& p, int request, void* argument);

class PlaybackEventLister final : public EventListReporter {
 public:
  explicit PlaybackEventLister(Player& player) : player_(player) {}
  int request(int request, void* argument) override {
    return playback_lister_request(player_, request, argument);
  }

 private:
  Player& player_;
};
