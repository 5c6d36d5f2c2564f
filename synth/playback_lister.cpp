// The event lister's walk through a song: the playback's channel state,
// no voices.
#include "synth/playback_lister.h"

#include "base/player.h"
#include "instruments/event_lister.h"
#include "instruments/instrument_manager.h"
#include "midi/event.h"
#include "output/play_mode.h"
#include "synth/dispatch.h"
#include "synth/voices.h"

// Tallies a song's notes without rendering: each note-on is looked up against the channel state
// that earlier events left, so requests must arrive in song order, between start and end.
int playback_lister_request(Player& p, int request, void* argument) {
  switch (request) {
    case REQ_PLAY_START:
      event_lister_start(p);
      return 0;
    case REQ_MIDI_EVENT: {
      if (!argument) return 0;
      const MidiEvent& e = *static_cast<const MidiEvent*>(argument);
      if (e.type == ME_EOT) return CMD_TUNE_END;
      if (e.type == ME_NOTEON) {
        // A zero b makes the note-on a MIDI note-off, so it isn't counted. The mask keeps the
        // channel within 0 to 31: 33 becomes 1.
        if (e.b != 0) event_lister_note(p, note_instrument(p, e.channel & 31, e.a), e.time);
      } else {
        apply_event_state(p, e);
      }
      return 0;
    }
    case REQ_PLAY_END:
      event_lister_print(p);
      return 0;
    case REQ_DISCARD:
      return 0;
    default:
      return -1;
  }
}
