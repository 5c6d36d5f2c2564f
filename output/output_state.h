// Run-wide state of the output unit, owned by the player context.
// Everything here is constructible without linking the output unit, so any
// unit's tests may make a Player.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "output/audio_queue.h"
#include "output/pcm_file.h"
#include "output/play_mode.h"

struct Player;

// What the event lister mode (l) hands its requests REQ_MIDI_EVENT,
// REQ_PLAY_START and REQ_PLAY_END to: the synthesizer follows the song's
// channel state (synth/playback_lister.h) and the instrument manager's
// lister (instruments/event_lister.h) counts and reports.
class EventListReporter {
 public:
  virtual ~EventListReporter() = default;
  // The answer to the request (a command that ends the file, 0, or -1).
  virtual int request(int request, void* argument) = 0;
};

struct OutputState {
  // One instance per output mode in table order (made by play_mode_list).
  std::vector<std::unique_ptr<PlayMode>> modes;
  std::vector<PlayMode*> mode_table;
  // The selected mode (core sets it; null until then).
  PlayMode* play_mode = nullptr;
  // A mode the interface prepared; CMD_OUTPUT_CHANGED makes it current.
  PlayMode* pending_mode = nullptr;

  // Set by the start-up wiring (app/wiring.cpp).
  EventListReporter* event_lister = nullptr;

  // Its client (AudioQueue::client) is set by the start-up wiring.
  AudioQueue queue;

  // The recording played in place of the synthesis for the current file (-M).
  PcmFile pcm;
};
