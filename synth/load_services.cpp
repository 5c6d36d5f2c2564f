/*
 * Adapts the player's filters, command polling and audio queue to the interfaces used while
 * instruments load. Each adapter keeps only a reference, so the player must outlive it.
 */
#include "synth/load_services.h"

#include "base/player.h"
#include "output/audio_queue.h"
#include "synth/antialias.h"
#include "synth/effects.h"
#include "synth/playback.h"
#include "synth/pre_resample.h"

namespace {

class SynthSampleFilter final : public SampleFilter {
 public:
  explicit SynthSampleFilter(Player& player) : player_(player) {}
  // The leading :: reaches the free function, which the member of the same name would otherwise
  // hide.
  void pre_resample(Sample& sample) override { ::pre_resample(player_, sample); }
  void antialias(int16_t* data, int32_t count, int32_t sample_rate) override {
    ::antialias(player_, data, count, sample_rate, effects_output_rate(player_));
  }

 private:
  Player& player_;
};

class PlaybackLoadControl final : public LoadPassControl {
 public:
  explicit PlaybackLoadControl(Player& player) : player_(player) {}
  int read_command(int* value) override {
    // Cleared first, so the caller never reads a stale value; a null pointer is accepted.
    if (value) *value = 0;
    return check_command(player_);
  }
  void feed_audio() override { audio_queue_add(player_, nullptr, 0); }

 private:
  Player& player_;
};

}  // namespace

std::unique_ptr<SampleFilter> make_sample_filter(Player& player) {
  return std::make_unique<SynthSampleFilter>(player);
}

std::unique_ptr<LoadPassControl> make_load_pass_control(Player& player) {
  return std::make_unique<PlaybackLoadControl>(player);
}
