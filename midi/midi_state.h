// Run-wide state of the midi unit, owned by the player context.
#pragma once

#include <cstdint>
#include <memory>

#include "midi/event.h"

class InstrumentMarker;
class WrdScriptReader;
struct ModuleSession;
struct Player;

// MIDI system modes.
enum {
  MODE_DEFAULT = 0,
  MODE_GM = 1,
  MODE_GS = 2,
  MODE_XG = 3,
};

// The chorus-text parameter blocks of the current track (one of 18 bytes,
// nine of 3 bytes), filled by GS system-exclusive messages.
struct ChorusTextBlocks {
  uint8_t block0[18] = {};
  uint8_t blocks[9][3] = {};
};

struct MidiState {
  // The events and texts of the file being read.
  EventList events;
  EventTextTable texts;
  // One record per file name seen in the run.
  MidiFileInfoList file_infos;
  MidiFileInfo* current_file_info = nullptr;
  // The system mode chosen for the current song (MODE_ values).
  int system_mode = MODE_DEFAULT;
  // The current drum-channel set and the channels whose drum status the user
  // fixed (bit n = channel n, 0..31).  Taken from the -D settings on the
  // first read; finishing and playback change them per file.
  uint32_t drum_channels = 0;
  uint32_t drum_channel_mask = 0;
  bool drum_channels_taken = false;
  // Chorus-text blocks of the track being read.
  ChorusTextBlocks chorus_text;
  // The karaoke title before the current read began (new "@T" texts are
  // only joined when the file had none).
  bool had_karaoke_title = false;
  // WRD: the script reader of the wrd unit (not owned) and whether a script
  // is in use for the current file.
  WrdScriptReader* wrd_reader = nullptr;
  bool wrd_in_use = false;
  // The instruments unit's marker (not owned).
  InstrumentMarker* marker = nullptr;
  // The tracker-module player's driver for this context (module_conversion.cpp),
  // made on first use.
  std::shared_ptr<ModuleSession> module_session;
};
