#include "synth/load_services.h"

#include "base/player.h"
#include "output/audio_queue.h"
#include "synth/antialias.h"
#include "synth/effects.h"
#include "synth/playback.h"
#include "synth/pre_resample.h"

void SynthLoadServices::pre_resample(Sample& sample) { ::pre_resample(player_, sample); }

void SynthLoadServices::antialias(int16_t* data, int32_t count, int32_t sample_rate) {
  ::antialias(player_, data, count, sample_rate, effects_output_rate(player_));
}

int SynthLoadServices::read_command(int* value) {
  if (value) *value = 0;
  return check_command(player_);
}

void SynthLoadServices::feed_audio() { audio_queue_add(player_, nullptr, 0); }
