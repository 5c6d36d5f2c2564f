// The effects as the lower units reach them: the load-time filters through
// the sample filter, the block effects through the audio queue's client, with
// the selected output mode's rate and layout.
#include <vector>

#include "effects_fixture.h"
#include "instruments/instruments_state.h"
#include "output/output_state.h"
#include "synth/load_services.h"
#include "synth/pre_resample.h"
#include "synth/resample_cache.h"
#include "synth/synth_state.h"

namespace {

TEST_F(EffectsTest, TheEffectsWorkForTheModesRate) {
  use_mode(22050);
  // The load-time filter works for the mode's rate.
  std::vector<int16_t> data(64, 1000);
  make_sample_filter(p)->antialias(data.data(), 64, 44100);
  EXPECT_EQ(ui.count_containing("Antialiasing: cutoff=50.000000%"), 1);

  // The block effects: the global reverb at -EFreverb=1,127.
  SynthAudioClient client(p);
  p.settings.reverb_control = -127;
  client.effects_reset();
  EXPECT_EQ(p.synth.effects.reverb.len3, 972);  // the mode's 22050 Hz
  std::vector<int32_t> block(8192, 0);
  block[0] = 1 << 24;
  client.block_effects(block.data(), 4096);
  EXPECT_EQ(block[0], static_cast<int32_t>((1 << 24) * 0.55));

  // The reset clears what the reverb holds.
  client.effects_reset();
  std::fill(block.begin(), block.end(), 0);
  client.block_effects(block.data(), 4096);
  for (int32_t v : block) ASSERT_EQ(v, 0);
}

TEST_F(EffectsTest, AudioQueueRunsTheBlockEffects) {
  use_mode(44100);
  p.settings.reverb_control = 0;
  p.settings.effect_lr_mode = 1;  // right delayed by 25 ms
  audio_queue_setup(p);
  std::vector<int32_t> block(8192, 1 << 20);
  // The queue converts in place to 16-bit: the right side starts silent.
  ASSERT_EQ(audio_queue_add(p, block.data(), 4096), 0);
  const auto* pcm = reinterpret_cast<const int16_t*>(block.data());
  EXPECT_EQ(pcm[0], (1 << 20) >> 13);
  EXPECT_EQ(pcm[1], 0);
  EXPECT_EQ(pcm[2 * 1102 + 1], (1 << 20) >> 13);
}

}  // namespace
