// A song played through the simulated real-time device with a tracing
// interface: the notes' notifications reach the interface when the device
// plays their audio, not when they are rendered.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "output/device_mode.h"
#include "output/output_state.h"
#include "platform/sound_device.h"
#include "synth/notify_queue.h"
#include "synth/synth_state.h"
#include "synth/voices.h"
#include "tests/synth/playback_fixture.h"

namespace {

// Records, for every notification, the output time being heard then.
class TimingInterface : public ScriptedInterface {
 public:
  explicit TimingInterface(Player& player) : ScriptedInterface(player), player_(player) {
    trace = 1;
  }
  void notify(const NotifyEvent* e) override {
    ScriptedInterface::notify(e);
    heard.push_back(notify_queue_current_position(player_));
  }
  std::vector<int32_t> heard;

 private:
  Player& player_;
};

class RealtimeSyncTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    p.ctl = &timing;
    auto dev = std::make_unique<platform::SimulatedSoundDevice>(clock, QUEUE_FRAMES);
    device = dev.get();
    device_mode = make_sound_device_mode(p, "simulated audio driver", std::move(dev));
    device_mode->rate = mode.rate;  // the rate the song is finished at
    p.out.play_mode = device_mode.get();
    p.out.queue.clock = &clock;
    ASSERT_EQ(device_mode->open_output(), 0);
    set_output_format(p);
    audio_queue_setup(p);
    // One second of buckets; output starts with a full device queue.
    audio_queue_set_soft_queue(p, 1.0, static_cast<double>(QUEUE_FRAMES) / mode.rate);
    install_tone();
  }
  void TearDown() override {
    p.ctl = nullptr;
    PlaybackTest::TearDown();
  }

  static constexpr int32_t QUEUE_FRAMES = 4000;  // half a second at 8000 Hz
  platform::ManualClock clock;
  platform::SimulatedSoundDevice* device = nullptr;
  std::unique_ptr<PlayMode> device_mode;
  TimingInterface timing{p};
};

TEST_F(RealtimeSyncTest, NoteNotificationsComeWhenTheirAudioIsHeard) {
  const int NOTES = 12;
  const std::string file = song("sync.mid", [&](smf::Track& t) {
    for (int i = 0; i < NOTES; i++) {
      t.note_on(i == 0 ? 0 : 48, 0, 60 + i, 100);
      t.note_off(192, 0, 60 + i);  // 0.2 s notes, one every 0.25 s
    }
    t.end(960);
  });
  std::vector<int32_t> due;
  for (const MidiEvent& e : finished(file))
    if (e.type == ME_NOTEON && e.b > 0) due.push_back(e.time);
  ASSERT_EQ(due.size(), static_cast<size_t>(NOTES));

  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);

  int held = 0;
  for (int i = 0; i < NOTES; i++) {
    SCOPED_TRACE(i);
    size_t at = timing.notes.size();
    for (size_t k = 0; k < timing.notes.size(); k++) {
      const NotifyEvent& e = timing.notes[k];
      if (e.kind == NOTIFY_NOTE && e.value1 == VoiceOn && e.value3 == 60 + i) {
        at = k;
        break;
      }
    }
    ASSERT_LT(at, timing.notes.size());
    // Not before its audio plays (but for the frame or two by which a run
    // that finds the position unchanged moves the head on), and not long
    // after: within a fifth of the device queue plus one bucket.
    EXPECT_GE(timing.heard[at], due[static_cast<size_t>(i)] - 4);
    EXPECT_LT(timing.heard[at], due[static_cast<size_t>(i)] + QUEUE_FRAMES / 5 + 1024 + 1);
    // The renderer had moved on by then: the notification was held.
    if (timing.note_clocks[at] > timing.heard[at]) held++;
  }
  EXPECT_GE(held, NOTES - 2);
  // Every rendered frame was handed to the device, and the end of the song
  // waited for the device to play it.
  EXPECT_GE(device->played_frames(), song_samples());
  EXPECT_EQ(device->queued_frames(), 0);
}

TEST_F(RealtimeSyncTest, NothingComesOutBeforeTheFirstFrameIsHeard) {
  p.synth.sample_clock = 0;
  queue_notification(p, NotifyEvent{NOTIFY_VOLUME, 1, 2, 0, 0});
  ASSERT_EQ(notify_queue_current_position(p), 0);
  EXPECT_EQ(notify_queue_run(p), 1);
  EXPECT_TRUE(timing.notes.empty());
  // So the audio queue waits a frame rather than polling at once.
  EXPECT_EQ(notify_queue_wait_time(p), 1);
  std::vector<int32_t> block(2 * 4096, 0);
  ASSERT_EQ(audio_queue_add(p, block.data(), 4096), 0);  // past the fill start
  ASSERT_EQ(audio_queue_add(p, nullptr, 0), 0);          // full buckets to the device
  ASSERT_GT(device->queued_frames(), 0);
  clock.advance_us(1000);
  EXPECT_EQ(notify_queue_run(p), 0);
  ASSERT_EQ(timing.notes.size(), 2u);  // the volume, then a refresh
  EXPECT_EQ(timing.notes[0].kind, NOTIFY_VOLUME);
  EXPECT_EQ(timing.heard[0], 8);
}

TEST_F(RealtimeSyncTest, ANonTracingInterfaceGetsNotificationsAtOnce) {
  timing.trace = 0;
  const std::string file = note_song("plain.mid", 0.5, 0.5);
  EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
  const auto& notes = timing.notes;
  size_t k = 0;
  while (k < notes.size() && notes[k].kind != NOTIFY_NOTE) k++;
  ASSERT_LT(k, notes.size());
  // Delivered while rendering, long before the device had played anything.
  EXPECT_EQ(timing.heard[k], 0);
  EXPECT_EQ(p.synth.notify_queue.head, nullptr);
}

}  // namespace
