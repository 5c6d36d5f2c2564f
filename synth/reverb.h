// The reverb: four delay lines per side with one-pole filters, fed either per
// channel group during synthesis (stereo output) or globally on a finished
// block, and a mono form for mono output.  Counts are interleaved samples
// (two per stereo frame), at most ReverbState::ACCUMULATOR_SIZE per call.
#pragma once

#include <cstdint>
#include <span>

struct Player;

// One buffer sent to the reverb, with its send level.
struct ReverbSend {
  const int32_t* buffer;
  int level;
};

// Clears every delay line, filter state and accumulation buffer and sets the
// wrap lengths for the output rate (limited to 4000..65000 Hz).
void init_reverb(Player& p, int32_t rate);
// dry[i] += x[i]; rev_in[i] += level x 0.55 / 127 x x[i] (truncated).
void add_to_reverb(Player& p, const int32_t* buffer, int32_t count, int level);
// add_to_reverb of every send in turn, in one pass over the accumulators
// (each entry takes the sends in their order, so the sums are the same).
void add_to_reverb(Player& p, std::span<const ReverbSend> sends, int32_t count);
// Stereo reverb of what was added: overwrites `buffer` with the reverb output
// plus the dry mix x 0.55, and clears the accumulators it used.
void render_reverb(Player& p, int32_t* buffer, int32_t count);
// Mono reverb in place.
void render_mono_reverb(Player& p, int32_t* buffer, int32_t count);
// Channels with the same reverb send share one group (Channel::reverb_group:
// the lowest channel with that send, -1 for channels at the default send).
void compute_reverb_groups(Player& p);
