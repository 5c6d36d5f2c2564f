// The output effects run on each finished block just before it is converted
// to the output encoding: the global and mono reverb, the left/right delay
// with its rotate cycle, and noise shaping for 8-bit linear output (the
// audio queue reaches them through SynthAudioClient, synth/audio_client.h).
#pragma once

#include <cstdint>

struct Player;

// Reverb (global or mono form), left/right delay and noise shaping on a block
// of n frames in the output layout (the audio queue calls it on every block).
void apply_block_effects(Player& p, int32_t* buffer, int32_t frames);
// init_reverb, and the delay history and noise-shaping errors cleared (the
// rotate cycle goes on where it was).  Runs whenever the audio queue is set
// up or flushed.
void init_effects(Player& p);

// The pieces of apply_block_effects, for one block of at most 4096 frames.
// The delay: stereo blocks only, "effect_lr_mode" 0..2.
void apply_lr_delay(Player& p, int32_t* buffer, int32_t frames);
// Noise shaping of order "noise_sharp_type" (1..4): every sample becomes an
// exact 8-bit level in the 32-bit scale.
void apply_noise_shaping(Player& p, int32_t* buffer, int32_t frames, int channels);
// The interleaved samples the delay holds back: 2 x trunc(rate x msec / 1000),
// msec at most MAX_LR_DELAY_MSEC.
int32_t lr_delay_samples(int32_t rate, int32_t msec);

// The output rate the effects and the load-time filters work for: the
// selected output mode's, else the synthesizer's.
int32_t effects_output_rate(const Player& p);

// The rotate cycle's states, in the order they follow each other.
enum : int {
  ROTATE_LEFT_DELAYED = 0,      // 10 s
  ROTATE_RIGHT_DELAYED = 1,     // 10 s
  ROTATE_LEFT_TO_DIRECT = 2,    // 1 s
  ROTATE_RIGHT_TO_DELAYED = 3,  // 1 s
  ROTATE_LEFT_TO_DELAYED = 4,   // 1 s, right delayed
  ROTATE_RIGHT_TO_DIRECT = 5,   // 1 s, left delayed
};

