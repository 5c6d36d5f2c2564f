// The synthesizer as the audio queue's client: every block gets the output
// effects (reverb, delay, noise shaping) before conversion, and the queue
// runs the notification queue as the device plays.
#pragma once

#include <cstdint>

#include "output/audio_queue.h"

struct Player;

class SynthAudioClient final : public AudioQueueClient {
 public:
  explicit SynthAudioClient(Player& player) : player_(player) {}
  void block_effects(int32_t* buffer, int32_t frames) override;
  void effects_reset() override;
  int notify_run() override;
  void notify_flush() override;
  int32_t notify_wait_time() override;

 private:
  Player& player_;
};
