// The automatic polyphony reduction reading the fill of a real (simulated)
// device queue through the audio queue: a starving device makes it steal
// voices, a full one leaves them, and the initial fill is left alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "output/audio_queue.h"
#include "output/device_mode.h"
#include "output/output_state.h"
#include "platform/sound_device.h"
#include "synth/polyphony.h"
#include "synth/synth_state.h"
#include "tests/synth/effects_fixture.h"

namespace {

class RealtimeReductionTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    auto dev = std::make_unique<platform::SimulatedSoundDevice>(clock, 22050);
    device = dev.get();
    device_mode = make_sound_device_mode(p, "simulated audio driver", std::move(dev));
    device_mode->rate = 44100;
    p.out.play_mode = device_mode.get();
    p.out.queue.clock = &clock;
    ASSERT_EQ(device_mode->open_output(), 0);
    set_output_format(p, 44100, true, 0);
    audio_queue_setup(p);
    sample = make_sample(std::vector<int16_t>(100, 0));
    reset_polyphony_learning(p);
    p.synth.voices = 64;
    restore_voices(p, true);
    for (int i = 0; i < 20; i++)
      scripted_voice(i, i < 5 ? VoiceOff : VoiceOn, 0, 60, &sample, 100 + i);
  }
  int sounding() const {
    int n = 0;
    for (int i = 0; i < MAX_VOICES; i++) n += p.synth.voice[i].status != VoiceFree;
    return n;
  }
  // Adds `frames` frames of silence to the queue.
  void add(int32_t frames) {
    std::vector<int32_t> b(static_cast<size_t>(frames) * 2, 0);
    ASSERT_EQ(audio_queue_add(p, b.data(), frames), 0);
  }

  platform::ManualClock clock;
  platform::SimulatedSoundDevice* device = nullptr;
  std::unique_ptr<PlayMode> device_mode;
  Sample sample;
};

TEST_F(RealtimeReductionTest, FollowsTheDeviceFill) {
  audio_queue_set_soft_queue(p, 1.0, 0.5);  // output starts after half a second
  ASSERT_EQ(audio_queue_device_queue_frames(p), 22050);

  // Still filling: an empty device is expected, nothing is cut.
  reduce_polyphony(p);
  EXPECT_EQ(sounding(), 20);

  // Playing with a full device queue: healthy.
  for (int i = 0; i < 12; i++) add(4096);
  ASSERT_FALSE(p.out.queue.filling);
  ASSERT_GT(audio_queue_device_filled(p), 22050 * 85 / 100);
  reduce_polyphony(p);
  EXPECT_EQ(sounding(), 20);
  EXPECT_EQ(p.synth.voices, 64);

  // The renderer falls behind: the device plays its queue dry.
  clock.advance_us(2000000);
  ASSERT_EQ(audio_queue_device_filled(p), 0);
  reduce_polyphony(p);
  EXPECT_LT(sounding(), 20);
  EXPECT_GT(p.synth.cut_notes + p.synth.lost_notes, 0);
}

TEST_F(RealtimeReductionTest, TheNextFileFillsAgainBeforeAnythingIsCut) {
  audio_queue_set_soft_queue(p, 1.0, 0.5);
  for (int i = 0; i < 12; i++) add(4096);
  ASSERT_FALSE(p.out.queue.filling);
  // The end of the file plays everything out: the device is empty.
  ASSERT_EQ(audio_queue_flush(p, false), 0);
  ASSERT_EQ(audio_queue_device_filled(p), 0);
  EXPECT_TRUE(p.out.queue.filling);
  reduce_polyphony(p);  // the next file's first block
  EXPECT_EQ(sounding(), 20);
  EXPECT_EQ(p.synth.voices, 64);
}

TEST_F(RealtimeReductionTest, ThresholdZeroNeverReduces) {
  p.settings.reduce_voice_threshold = 0;
  audio_queue_set_soft_queue(p, 1.0, 0);
  add(4096);
  clock.advance_us(2000000);
  ASSERT_EQ(audio_queue_device_filled(p), 0);
  reduce_polyphony(p);
  EXPECT_EQ(sounding(), 20);
  EXPECT_EQ(p.synth.voices, 64);
}

}  // namespace
