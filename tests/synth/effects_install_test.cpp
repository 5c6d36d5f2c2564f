// install_effects: every hook of the lower units reaches the effect it names,
// with the selected output mode's rate and layout.
#include <vector>

#include "effects_fixture.h"
#include "synth/load_services.h"
#include "synth/pre_resample.h"
#include "synth/resample_cache.h"

namespace {

TEST_F(EffectsTest, HooksReachTheEffects) {
  use_mode(22050);
  install_effects(p);
  ASSERT_NE(p.out.block_effects, nullptr);
  ASSERT_NE(p.out.effects_reset, nullptr);
  ASSERT_TRUE(p.synth.hooks.compute_reverb_groups);
  ASSERT_TRUE(p.synth.hooks.add_to_reverb);
  ASSERT_TRUE(p.synth.hooks.render_reverb);
  ASSERT_TRUE(p.synth.hooks.reset_reverb);
  ASSERT_TRUE(p.synth.hooks.cache_fetch);

  // The load-time filter works for the mode's rate.
  std::vector<int16_t> data(64, 1000);
  make_sample_filter(p)->antialias(data.data(), 64, 44100);
  EXPECT_EQ(ui.count_messages("Antialiasing: cutoff=50.000000%"), 1);

  // The block effects: the global reverb at -EFreverb=1,127.
  p.settings.reverb_control = -127;
  p.out.effects_reset(p);
  EXPECT_EQ(p.synth.effects.reverb.len3, 972);  // the mode's 22050 Hz
  std::vector<int32_t> block(8192, 0);
  block[0] = 1 << 24;
  p.out.block_effects(p, block.data(), 4096);
  EXPECT_EQ(block[0], static_cast<int32_t>((1 << 24) * 0.55));

  // The end-of-song reset clears what the reverb holds.
  p.synth.hooks.reset_reverb(p);
  std::fill(block.begin(), block.end(), 0);
  p.out.block_effects(p, block.data(), 4096);
  for (int32_t v : block) ASSERT_EQ(v, 0);
}

TEST_F(EffectsTest, AudioQueueRunsTheBlockEffects) {
  use_mode(44100);
  install_effects(p);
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
