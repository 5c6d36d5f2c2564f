// Mixing: the voices rendered into a block of signed 32-bit samples (full
// scale +-2^28, interleaved left/right for stereo output), with the
// control-rate envelope and tremolo updates inside each voice's stretch, the
// click-free ramp of cut voices, chorus start delays and the per-channel
// reverb sends.
#pragma once

#include <cstdint>
#include <span>

#include "synth/render_context.h"

struct Player;
struct Voice;

// The most frames one resampling request makes; synthesize splits longer
// requests into pieces of this size.
inline constexpr int32_t MIX_MAX_FRAMES = 4096;

// Renders n frames into `block` (n x channels 32-bit samples, overwritten)
// at the current sample clock, and advances the clock by n.
void synthesize(Player& p, int32_t* block, int32_t n);

// Adds the voice to `dest` (whole frames of ctx.channels samples, at most
// MIX_MAX_FRAMES of them), with its channel's envelope parameters.  An
// ended voice is VoiceFree; the caller settles it (settle_voice_end).
VoiceEnd mix_voice(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc,
                   std::span<int32_t> dest);
