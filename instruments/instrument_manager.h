// The instrument manager: which instruments are in memory.  Before a file
// plays it loads every slot the song marked pending; during playback it
// loads on demand and falls back to bank 0; after a file it can free
// everything.  It also owns the default instrument and the display name of a
// channel's instrument.
#pragma once

#include <memory>
#include <string>

#include "instruments/instrument.h"
#include "midi/instrument_marker.h"

struct Player;

// Loads slot `number` of drum set / tone bank `bank` (SoundFont reference,
// SoundFonts of order 0, the patch, SoundFonts of order 1).  Null when
// nothing could be loaded (the reason has been reported).
Instrument* load_slot(Player& p, bool drum, int bank, int number);

// The loading pass before a file plays: loads every pending slot, banks
// 127 down to 0, tone bank before drum set.  Returns the number of errors;
// *command (may be null) gets the command that ended the pass early
// (CMD_QUIT, CMD_NEXT, ...), or CMD_NONE.
int load_pending_instruments(Player& p, int* command);

// The commands that stop the loading pass (and playback): 1, 2, 11, 13, 14,
// 30 and -1.
bool is_stopping_command(int command);

// The play-time lookup of note-on: loads a pending slot now, falls back to
// the same slot of bank 0 and marks a slot that gives nothing missing.
Instrument* instrument_for_note(Player& p, bool drum, int bank, int number);

// The slot a channel's bank and program (drum set and note on a drum
// channel) play from: translated through the instrument map of `map_kind`,
// then bank 0 when that bank is not defined.  The note-on lookup, the
// channel's display name and the event lister all take their slot from here.
void resolve_slot(Player& p, bool drum, int map_kind, int* bank, int* number);

// What one note-on plays, as the channel stands when it comes: a drum set's
// note, a tone bank's program (both after resolve_slot), the default
// instrument (a channel whose program is -1) or a tracker module's special
// patch (1..255).
enum class NoteInstrumentKind { Drum, Tone, Default, SpecialPatch };
struct NoteInstrument {
  NoteInstrumentKind kind = NoteInstrumentKind::Tone;
  int bank = 0;    // drum set or tone bank
  int number = 0;  // note, program or special patch; unused for the default
};

// Every INSTRUMENT_PENDING or INSTRUMENT_MISSING in every bank becomes null.
void clear_markers(Player& p);

// Frees the loaded instruments (SoundFont instruments and the patch cache);
// the default instrument stays unless `reload_default`, which loads it again
// (after an output rate change).
void free_instruments(Player& p, bool reload_default);

// Loads `name` (null: the stored name) as the default instrument and sets
// every channel's default program to -1.  0, or -1 when it cannot be loaded.
// With no name at all it returns 0 and does nothing.
int set_default_instrument(Player& p, const char* name);

// Before a file plays (after its events are read): a tracker module or an
// output without PCM only clears the markers; otherwise the loading pass
// runs unless -j is on.  Returns the stopping command of the pass or
// CMD_NONE; after a stopping command the markers are cleared.
int prepare_instruments_for_file(Player& p, bool tracker_module, bool pcm_output);
// After a file has played: -U frees instruments (default kept) and reports
// the free pool blocks; then all special patches go.
void release_instruments_after_file(Player& p);

// What the display needs to know about a channel for its instrument name.
struct ChannelInstrumentQuery {
  bool drum = false;
  int program = 0;  // -1: the default instrument (Special Program)
  int bank = 0;     // tone bank (melodic)
  int map_kind = MAP_NONE;
  bool tracker_module = false;  // file types 700..799
  int special_patch = 0;        // 1..255, 0 none
};
// "" for a drum channel, "Special Program", the special patch's name or
// "MOD", or the slot's comment (bank 0's when the slot has none).
std::string channel_instrument_name(Player& p, const ChannelInstrumentQuery& q);

// The marker finishing a song uses to mark the slots it needs, over this
// player's banks and maps (InstrumentState::marker owns it, MidiState::marker
// points at it).
std::unique_ptr<InstrumentMarker> make_instrument_marker(Player& p);

// The name of note n mod 12 ("C", "C#", ... "B").
const char* note_name(int note);
