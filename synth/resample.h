// Resampling: a voice's Sample walked at the voice's step with linear
// interpolation, following forward and ping-pong loops, vibrato and
// portamento.
#pragma once

#include <cstdint>

struct Player;

// Makes up to *n (at most SynthState::RESAMPLE_BUFFER_SIZE) output samples of
// voice v and returns them: the shared resample buffer, or for a sample
// already at the output rate (sample_rate 0) a pointer into its data.  When
// the voice ends, *n becomes smaller, the voice is VoiceFree and NOTIFY_NOTE
// has been sent.
const int16_t* resample_voice(Player& p, int v, int32_t* n);

// Linear interpolation of `count` samples of `data` starting at 20.12
// position `pos` moving by `step`; returns the position after the last one.
// out = d[i] + (((d[i+1] - d[i]) * f) >> 12) with i = pos >> 12, f = pos & 0xFFF.
int32_t interpolate_samples(const int16_t* data, int16_t* out, int32_t count, int32_t pos,
                            int32_t step);
