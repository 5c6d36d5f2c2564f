// Resampling: a voice's Sample walked at the voice's step with linear
// interpolation, following forward and ping-pong loops, vibrato and
// portamento.
#pragma once

#include <cstdint>
#include <span>

#include "synth/render_context.h"

struct Voice;

// The samples of one resampling request and how it left the voice.
struct Resampled {
  std::span<const int16_t> samples;
  VoiceEnd end;  // None, or Announced when the data ran out
};

// Makes up to n (at most the context's resample buffer) output samples of
// the voice, which plays on channel `ch` (portamento recomputes its
// frequency): the context's resample buffer, or a view of the sample's data
// for a sample already at the output rate (sample_rate 0) and for a cached
// copy at its own pitch whose request is one piece of its data.  When the data run out,
// fewer samples come back, the voice is VoiceFree and its end is Announced
// (the caller unlinks a chorus partner and sends NOTIFY_NOTE).
Resampled resample_voice(const RenderContext& ctx, Voice& vr, Channel& ch, int32_t n);

// Linear interpolation of `count` samples of `data` starting at 20.12
// position `pos` moving by `step`; returns the position after the last one.
// out = d[i] + (((d[i+1] - d[i]) * f) >> 12) with i = pos >> 12, f = pos & 0xFFF.
int32_t interpolate_samples(const int16_t* data, int16_t* out, int32_t count, int32_t pos,
                            int32_t step);
