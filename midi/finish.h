// Finishing: the tick-timed event list becomes the sample-timed array that
// playback walks.  Channels above 31 are folded into 0..31, quiet channels
// and useless events are dropped, the silence before the first sounding
// event is removed, ticks become output samples under the tempo map, and the
// instruments the song needs are marked (through MidiState::marker).
#pragma once

#include <cstdint>
#include <vector>

#include "midi/event.h"

struct Player;

// Consumes the player's event list (division = ticks per quarter note).  The
// array ends with one ME_EOT at the final time; empty on failure ("Overflow
// the sample counter").  Sets the current drum-channel set, the system mode
// and the file's max_channel.
std::vector<MidiEvent> finish_event_list(Player& player, int division, int32_t* count = nullptr,
                                         int32_t* total_samples = nullptr);

// The output rate finishing times events for: the selected output mode's
// rate, else -s, else FALLBACK_OUTPUT_RATE (base/output_format.h).
int32_t finishing_output_rate(const Player& player);

// 16.16 fixed-point samples per tick for a tempo (microseconds per quarter
// note) at `rate` Hz and `division` ticks per quarter note.
int64_t samples_per_tick(int32_t tempo, int32_t rate, int32_t division);
