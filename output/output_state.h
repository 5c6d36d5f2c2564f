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

// Output effects applied to every block before conversion (filled by the
// effects code; null = none).  The reset hook runs at setup and flush.
using BlockEffectsHook = void (*)(Player& player, int32_t* buffer, int32_t frames);
using EffectsResetHook = void (*)(Player& player);
// The event lister's requests REQ_MIDI_EVENT, REQ_PLAY_START and
// REQ_PLAY_END, answered by the instrument manager (wired by core).
using EventListerHook = int (*)(Player& player, int request, void* argument);
// The notification queue that times displays to the audio (synth code):
// run delivers what is due (1 while entries remain, else 0), flush
// delivers everything, wait_time gives the frames until the next event
// (0 due or unknown, -1 empty).
using NotifyRunHook = int (*)(Player& player);
using NotifyQueueHook = void (*)(Player& player);
using NotifyWaitHook = int32_t (*)(Player& player);

struct OutputState {
  // One instance per output mode in table order (made by play_mode_list).
  std::vector<std::unique_ptr<PlayMode>> modes;
  std::vector<PlayMode*> mode_table;
  // The selected mode (core sets it; null until then).
  PlayMode* play_mode = nullptr;
  // A mode the interface prepared; CMD_OUTPUT_CHANGED makes it current.
  PlayMode* pending_mode = nullptr;

  BlockEffectsHook block_effects = nullptr;
  EffectsResetHook effects_reset = nullptr;
  EventListerHook event_lister = nullptr;
  NotifyRunHook notify_run = nullptr;
  NotifyQueueHook notify_flush = nullptr;
  NotifyWaitHook notify_wait_time = nullptr;

  AudioQueue queue;

  // The recording played in place of the synthesis for the current file (-M).
  PcmFile pcm;
};
