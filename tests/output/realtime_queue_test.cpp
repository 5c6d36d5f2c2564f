// The audio queue in front of a real-time device: sizing, the soft queue
// and its fill start, blocking without losses, the clock estimate of what
// has been heard, and the waits of a flush, over the simulated device and a
// manual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "output/output_state.h"
#include "tests/output/realtime_fixture.h"

namespace {

// Commands handed out by read_command, one per call, then none.
class CommandingInterface : public RecordingInterface {
 public:
  int read_command(int* value) override {
    reads++;
    return RecordingInterface::read_command(value);
  }
  int reads = 0;
};

using RealtimeQueueTest = RealtimeFixture;

TEST_F(RealtimeQueueTest, SizingFromTheDeviceQueue) {
  struct Case {
    int32_t rate, queue_frames, encoding;
    int32_t device_queue_size, bucket_size;
  };
  const Case cases[] = {
      // Ten seconds of queue count as two.
      {44100, 441000, ENC_16BIT | ENC_SIGNED, 44100 * 4 * 2, 16384},
      // A queue smaller than two buckets halves the bucket.
      {44100, 4096, ENC_16BIT | ENC_SIGNED, 16384, 8192},
      // 8-bit mono at 8000 Hz: halved for the queue, then to 0.2 s at most.
      {8000, 8000, ENC_MONO, 8000, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    PlayMode& m = use_device(c.rate, c.queue_frames, c.encoding);
    ASSERT_EQ(m.open_output(), 0);
    audio_queue_setup(player);
    const AudioQueue& q = player.out.queue;
    EXPECT_EQ(q.device_queue_size, c.device_queue_size);
    EXPECT_EQ(q.bucket_size, c.bucket_size);
    EXPECT_LE(q.bucket_time, 0.2);
    EXPECT_EQ(audio_queue_device_queue_frames(player), c.device_queue_size / q.bytes_per_frame);
  }
}

TEST_F(RealtimeQueueTest, OutputStartsOnceTheFillStartIsReachedAndKeepsTheRestInBuckets) {
  PlayMode& m = use_device(44100, 8820, ENC_16BIT | ENC_SIGNED);  // 0.2 s device queue
  start(m, 1.0, 0.2);
  const AudioQueue& q = player.out.queue;
  ASSERT_EQ(q.bucket_size, 16384);
  EXPECT_EQ(q.bucket_count, 10);  // trunc(1.0 / 0.0929)
  EXPECT_EQ(q.start_count, 8820);
  EXPECT_TRUE(q.filling);

  for (int i = 0; i < 2; i++) {
    auto b = ramp(4096, 4096 * 2 * i);
    ASSERT_EQ(audio_queue_add(player, b.data(), 4096), 0);
  }
  EXPECT_TRUE(q.filling);
  EXPECT_TRUE(device->received.empty());
  EXPECT_EQ(audio_queue_soft_filled(player), 8192);

  auto b = ramp(4096, 4096 * 4);
  ASSERT_EQ(audio_queue_add(player, b.data(), 4096), 0);
  EXPECT_FALSE(q.filling);
  // Room for 8820 frames takes two whole buckets; the third block waits.
  const auto got = received();
  ASSERT_EQ(got.size(), 8192u * 2);
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
  EXPECT_EQ(audio_queue_soft_filled(player), 4096);
  EXPECT_EQ(audio_queue_device_filled(player), 8192);
  EXPECT_EQ(clock.slept_us(), 0);  // nothing had to wait yet
}

TEST_F(RealtimeQueueTest, FullBucketsBlockInTheDeviceWriteAndLoseNothing) {
  PlayMode& m = use_device(44100, 8820);
  start(m, 0.2, 0);  // two buckets, output from the first block on
  ASSERT_EQ(player.out.queue.bucket_count, 2);
  const int32_t blocks = 10, frames = 4096;
  for (int i = 0; i < blocks; i++) {
    auto b = ramp(frames, frames * 2 * i);
    ASSERT_EQ(audio_queue_add(player, b.data(), frames), 0);
  }
  // The device took the oldest buckets as it played; the rest wait.
  const auto got = received();
  EXPECT_EQ(static_cast<int64_t>(got.size() / 2) + audio_queue_soft_filled(player),
            int64_t{blocks} * frames);
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
  for (int32_t w : device->writes) EXPECT_LE(w, player.out.queue.bucket_size);
  // Blocking shows as time the device made the writer wait.
  EXPECT_GT(clock.slept_us(), 0);
  EXPECT_EQ(audio_queue_played_frames(player),
            static_cast<int32_t>(got.size() / 2) - audio_queue_device_filled(player));
}

TEST_F(RealtimeQueueTest, ClockEstimateOfPlayedAndQueuedFrames) {
  PlayMode& inner = use_device(44100, 44100);
  device->reports_position = false;  // the mode answers neither count
  start(inner, 0, 0);                // no buckets: straight to the device
  ASSERT_EQ(player.out.queue.bucket_count, 0);
  auto b = ramp(4410, 0);
  ASSERT_EQ(audio_queue_add(player, b.data(), 4410), 0);  // 0.1 s at t = 0

  struct Step {
    int advance_ms;
    int32_t played, filled;
  };
  const Step steps[] = {
      {0, 0, 4410},    {40, 1764, 2646},
      {50, 3969, 441}, {20, 4410, 0},  // all played: the offset takes it over
      {500, 4410, 0},
  };
  for (const Step& s : steps) {
    clock.advance_us(s.advance_ms * 1000);
    SCOPED_TRACE(clock.tick_ms());
    EXPECT_EQ(audio_queue_device_filled(player), s.filled);
    EXPECT_EQ(audio_queue_played_frames(player), s.played);
  }
  // Writing again after a pause starts the clock from the write.
  clock.advance_us(1000000);
  ASSERT_EQ(audio_queue_add(player, b.data(), 4410), 0);
  clock.advance_us(50000);
  EXPECT_EQ(audio_queue_played_frames(player), 4410 + 2205);
}

TEST_F(RealtimeQueueTest, FlushWritesPaddedBucketsAndWaitsForThePlayOut) {
  PlayMode& m = use_device(44100, 8820);
  start(m, 1.0, 0);
  for (int i = 0; i < 3; i++) {
    auto b = ramp(3000, 6000 * i);
    ASSERT_EQ(audio_queue_add(player, b.data(), 3000), 0);
  }
  const int64_t before = clock.now_us();
  ASSERT_EQ(audio_queue_flush(player, false), 0);
  // 9000 frames in three buckets, the last padded with silence.
  const auto got = received();
  ASSERT_EQ(got.size(), 3u * 4096 * 2);
  for (size_t i = 0; i < 9000 * 2; i++) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
  for (size_t i = 9000 * 2; i < got.size(); i++) ASSERT_EQ(got[i], 0) << i;
  // The wait let the device play nearly all of it before the final drain.
  EXPECT_EQ(device->drains, 1);
  EXPECT_GE(clock.now_us() - before, (12288 - 8820) * 1000000LL / 44100);
  EXPECT_EQ(device->queued_frames(), 0);
  EXPECT_EQ(device->played_frames(), 12288);
  EXPECT_EQ(audio_queue_soft_filled(player), 0);
  EXPECT_EQ(audio_queue_played_frames(player), 0);  // counted from the flush
}

TEST_F(RealtimeQueueTest, UserCommandsDuringTheFlush) {
  struct Case {
    int command;
    int result;
  };
  // Commands that end the file stop the wait and drop the audio; others are
  // not for the drain to act on.
  const Case cases[] = {
      {CMD_NEXT, CMD_NEXT}, {CMD_QUIT, CMD_QUIT}, {CMD_STOP, CMD_STOP}, {CMD_CHANGE_VOLUME, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CommandingInterface ui;
    player.ctl = &ui;
    PlayMode& m = use_device(44100, 8820);
    start(m, 1.0, 0);
    for (int i = 0; i < 4; i++) {
      auto b = ramp(4096, 0);
      ASSERT_EQ(audio_queue_add(player, b.data(), 4096), 0);
    }
    ui.commands.push_back(c.command);
    EXPECT_EQ(audio_queue_flush(player, false), c.result);
    EXPECT_EQ(audio_queue_soft_filled(player), 0);
    EXPECT_EQ(device->discards, c.result != 0 ? 1 : 0);
    EXPECT_EQ(device->drains, c.result != 0 ? 0 : 1);
    player.ctl = &capture;
  }
}

TEST_F(RealtimeQueueTest, DiscardDropsEverythingAndFillsAgain) {
  PlayMode& m = use_device(44100, 8820);
  start(m, 1.0, 0.2);
  for (int i = 0; i < 4; i++) {
    auto b = ramp(4096, 0);
    ASSERT_EQ(audio_queue_add(player, b.data(), 4096), 0);
  }
  ASSERT_GT(audio_queue_soft_filled(player), 0);
  ASSERT_EQ(audio_queue_flush(player, true), 0);
  EXPECT_EQ(client.flushes, 1);
  EXPECT_EQ(device->discards, 1);
  EXPECT_EQ(device->queued_frames(), 0);
  EXPECT_EQ(audio_queue_soft_filled(player), 0);
  EXPECT_TRUE(player.out.queue.filling);
  EXPECT_EQ(audio_queue_played_frames(player), 0);
}

TEST_F(RealtimeQueueTest, TracingInterfaceWaitsForRoomWhileNotificationsRun) {
  PlayMode& m = use_device(44100, 8820);
  capture.trace = 1;
  start(m, 0.2, 0);
  // The client counts how often the queue runs the notifications and asks
  // how long the next one is away (nothing queued: -1).
  client.runs = client.wait_times = 0;
  const int32_t blocks = 8, frames = 4096;
  for (int i = 0; i < blocks; i++) {
    auto b = ramp(frames, frames * 2 * i);
    ASSERT_EQ(audio_queue_add(player, b.data(), frames), 0);
  }
  const auto got = received();
  EXPECT_EQ(static_cast<int64_t>(got.size() / 2) + audio_queue_soft_filled(player),
            int64_t{blocks} * frames);
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
  EXPECT_GT(client.wait_times, 0);
  EXPECT_GT(client.runs, client.wait_times);
  // Waiting is done by the queue in fifths of the device queue, never by a
  // device write that finds no room.
  EXPECT_EQ(clock.slept_us() % (1764 * 1000000LL / 44100), 0);
}

TEST_F(RealtimeQueueTest, EstimatesAQueueTheDeviceDoesNotTell) {
  struct Case {
    int32_t capacity;
    int32_t device_queue_size, bucket_size;
    int retries;
    bool gives_up;
  };
  const Case cases[] = {
      // Four buckets fit at once, each counted as 90% of its bytes.
      {16384, 4 * 14745, 16384, 0, false},
      // A device that blocks at every write cannot be measured.
      {100, 32768, 16384, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    capture.messages.clear();
    PlayMode& inner = use_device(44100, c.capacity);
    RefusingMode m(player, inner);
    m.refused = {REQ_GET_QUEUE_SIZE};
    player.out.play_mode = &m;
    ASSERT_EQ(m.open_output(), 0);
    audio_queue_setup(player);
    EXPECT_EQ(player.out.queue.device_queue_size, c.device_queue_size);
    EXPECT_EQ(player.out.queue.bucket_size, c.bucket_size);
    EXPECT_EQ(m.count(REQ_DISCARD), c.retries + 1);  // after every attempt
    EXPECT_EQ(capture.count_containing(MSG_WARNING, "Retry to estimate audio queue length"),
              c.retries);
    EXPECT_EQ(capture.count_containing(MSG_ERROR, "Can't estimate audio queue length"),
              c.gives_up ? 1 : 0);
    EXPECT_EQ(device->queued_frames(), 0);  // the test audio was discarded
  }
}

TEST_F(RealtimeQueueTest, DeviceThatCannotOpen) {
  PlayMode& m = use_device(44100, 8820);
  device->refuse_open = true;
  EXPECT_EQ(m.open_output(), -1);
  EXPECT_EQ(capture.count_containing(MSG_ERROR,
                                     "Can't open audio device: encoding=<16bit>, rate=<44100>, "
                                     "ch=<2>: no simulated sound device"),
            1);
  EXPECT_EQ(m.output_data(nullptr, 0), -1);
}

TEST_F(RealtimeQueueTest, DeviceWriteFailureFailsTheAdd) {
  PlayMode& m = use_device(44100, 8820);
  start(m, 0.2, 0);
  device->fail_writes = true;
  int rc = 0;
  for (int i = 0; i < 4 && rc == 0; i++) {
    auto b = ramp(4096, 0);
    rc = audio_queue_add(player, b.data(), 4096);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(capture.count_containing(MSG_ERROR, "simulated audio driver: simulated write failure"),
            1);
}

}  // namespace
