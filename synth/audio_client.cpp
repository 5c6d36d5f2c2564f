/*
 * Forwards the audio queue's callbacks to the effects and notification-queue functions, handing
 * each the player given at construction; it keeps no other state.
 */
#include "synth/audio_client.h"

#include "synth/effects.h"
#include "synth/notify_queue.h"

void SynthAudioClient::block_effects(int32_t* buffer, int32_t frames) {
  apply_block_effects(player_, buffer, frames);
}

void SynthAudioClient::effects_reset() { init_effects(player_); }

int SynthAudioClient::notify_run() { return notify_queue_run(player_); }

void SynthAudioClient::notify_flush() { notify_queue_flush(player_); }

int32_t SynthAudioClient::notify_wait_time() { return notify_queue_wait_time(player_); }
