// The synthesizer's side of loading instruments: the load-time filters
// (pre-resampling of fixed-note samples, the -a antialiasing filter) and the
// playback loop's handling of commands and of the audio device while the
// instruments unit loads.  Made and connected when the player is built
// (app/wiring_load.cpp); SynthState::load_services owns it.
#pragma once

#include <cstdint>

#include "instruments/load_services.h"

struct Player;

class SynthLoadServices final : public SampleFilter, public LoadPassControl {
 public:
  explicit SynthLoadServices(Player& player) : player_(player) {}

  void pre_resample(Sample& sample) override;
  void antialias(int16_t* data, int32_t count, int32_t sample_rate) override;
  // check_command (synth/playback.h); *value is 0 unless the command sets it.
  int read_command(int* value) override;
  // audio_queue_add with no data.
  void feed_audio() override;

 private:
  Player& player_;
};
