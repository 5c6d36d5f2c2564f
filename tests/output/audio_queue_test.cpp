// The audio queue's pass-through for non-real-time modes, and the sizing it
// does for a real-time device.
#include "output/audio_queue.h"

#include <cstring>
#include <vector>

#include "output/output_state.h"
#include "tests/output/output_fixture.h"
#include "tests/support/audio_file_reader.h"

using namespace test_support;

namespace {

// A mode that records what it is handed and answers what it is told to.
class RecordingMode : public PlayMode {
 public:
  // Starts as 16-bit signed stereo at 32000 Hz. Tests change encoding or rate before
  // audio_queue_setup, which derives its sizes from them.
  RecordingMode(Player& owner, int32_t mode_flags)
      : PlayMode(owner, "recorder", 'R', 32000, ENC_16BIT | ENC_SIGNED, mode_flags, 0, nullptr) {}

  int open_output() override {
    fd = 3;
    return 0;
  }
  void close_output() override { fd = -1; }
  int output_data(const uint8_t* bytes, int32_t count) override {
    // The write is recorded before the result is chosen, so a failing write still shows up in
    // writes.
    writes.push_back(count);
    data.insert(data.end(), bytes, bytes + count);
    return fail_writes ? -1 : 0;
  }
  // Logs every request, refused ones included, so that count can show an attempt that failed.
  // Requests without an answer of their own, REQ_FLUSH among them, return -1; audio_queue_flush is
  // still expected to return 0 then.
  int acntl(int request, void* argument) override {
    requests.push_back(request);
    if (request == REQ_DISCARD) return refuse_discard ? -1 : 0;
    if (request == REQ_GET_QUEUE_SIZE && queue_size > 0) {
      *static_cast<int32_t*>(argument) = queue_size;
      return 0;
    }
    if (request == REQ_GET_SAMPLES && samples >= 0) {
      *static_cast<int32_t*>(argument) = samples;
      return 0;
    }
    return -1;
  }
  int count(int request) const {
    int n = 0;
    for (int r : requests) n += r == request;
    return n;
  }

  std::vector<int32_t> writes;
  std::vector<uint8_t> data;
  std::vector<int> requests;
  bool fail_writes = false;
  bool refuse_discard = false;
  // Zero here and -1 in samples mean that the device cannot answer the request.
  int32_t queue_size = 0;
  int32_t samples = -1;
};

// Builds interleaved stereo samples that run from -0x12000000 up to just below 0x12000000 and wrap
// around. This goes past the 16-bit clamp at 0x10000000 on either side, so clipping is exercised
// as well. The product is taken in 64 bits because it would overflow 32 bits from index 53021 on.
std::vector<int32_t> block(int32_t frames, int32_t seed) {
  std::vector<int32_t> b(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<int32_t>((static_cast<int64_t>(i) * 40503 + seed) % 0x24000000) - 0x12000000;
  return b;
}

using AudioQueueTest = OutputFixture;

TEST_F(AudioQueueTest, FileOutputPassesEveryBlockStraightThrough) {
  PlayMode* w = mode('w', "queue.wav");
  player.out.play_mode = w;
  // The output effects see the 32-bit block before conversion.
  client.negate = true;
  ASSERT_EQ(w->open_output(), 0);
  audio_queue_setup(player);
  EXPECT_EQ(client.resets, 1);
  EXPECT_EQ(audio_queue_device_queue_frames(player), 0);

  std::vector<int32_t> expected_samples;
  for (int32_t n : {4096, 4096, 1000}) {
    auto b = block(n, n);
    // The client negates the block before it is converted, so the expected samples are negated as
    // well.
    for (int32_t x : b) expected_samples.push_back(-x);
    ASSERT_EQ(audio_queue_add(player, b.data(), n), 0);
    EXPECT_EQ(audio_queue_played_frames(player), -1);
  }
  EXPECT_EQ(audio_queue_add(player, nullptr, 0), 0);  // feeds nothing into a file
  EXPECT_EQ(audio_queue_device_filled(player), 0);
  EXPECT_EQ(audio_queue_soft_filled(player), 0);
  EXPECT_EQ(audio_queue_flush(player, false), 0);
  EXPECT_EQ(client.resets, 2);
  EXPECT_EQ(audio_queue_soft_flush(player), 0);
  // The file is closed before it is parsed, because the data size in its header is checked too.
  w->close_output();

  std::vector<int32_t> converted = expected_samples;
  // Converts all 9192 frames in one call, although the queue got them in three blocks; equal bytes
  // show that block borders leave no trace.
  const int32_t bytes =
      convert_output(converted.data(), static_cast<int32_t>(converted.size() / 2), w->encoding);
  std::vector<uint8_t> data;
  WavHeader h;
  ASSERT_EQ(parse_wav(read_file_bytes("queue.wav"), h, &data), "");
  ASSERT_EQ(data.size(), static_cast<size_t>(bytes));
  EXPECT_EQ(h.data_size, static_cast<uint32_t>(bytes));
  EXPECT_EQ(0, std::memcmp(data.data(), converted.data(), data.size()));
}

TEST_F(AudioQueueTest, OneWritePerBlockAndRequests) {
  RecordingMode rec(player, PMF_PCM_STREAM);
  rec.encoding = ENC_ULAW | ENC_MONO;
  player.out.play_mode = &rec;
  audio_queue_setup(player);
  auto b = block(4096, 7);
  // The 4096 stereo frames hold 8192 samples, which serve here as 8192 mono frames.
  ASSERT_EQ(audio_queue_add(player, b.data(), 8192), 0);
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], 8192);  // one byte per mono mu-law frame

  // Clearing the log makes each count below belong to a single flush.
  rec.requests.clear();
  EXPECT_EQ(audio_queue_flush(player, false), 0);
  EXPECT_EQ(rec.count(REQ_FLUSH), 1);
  EXPECT_EQ(rec.count(REQ_DISCARD), 0);

  rec.requests.clear();
  EXPECT_EQ(audio_queue_flush(player, true), 0);
  EXPECT_EQ(rec.count(REQ_DISCARD), 1);
  EXPECT_EQ(rec.count(REQ_FLUSH), 0);
  EXPECT_TRUE(capture.messages.empty());

  // A mode that cannot discard is flushed normally after an error.
  rec.refuse_discard = true;
  rec.requests.clear();
  EXPECT_EQ(audio_queue_flush(player, true), 0);
  // The discard is tried first, and its refusal leads to both this flush and the error message.
  EXPECT_EQ(rec.count(REQ_FLUSH), 1);
  EXPECT_EQ(capture.count_containing(MSG_ERROR, "ERROR: Can't discard audio buffer"), 1);

  // A failing mode fails the add.
  rec.fail_writes = true;
  // A new block is needed because the earlier add converted b in place.
  b = block(100, 1);
  EXPECT_EQ(audio_queue_add(player, b.data(), 100), -1);
}

TEST_F(AudioQueueTest, ModesWithoutPcmTakeNoAudio) {
  PlayMode* l = find_play_mode(player, 'l');
  player.out.play_mode = l;
  ASSERT_EQ(l->open_output(), 0);
  audio_queue_setup(player);
  auto b = block(16, 1);
  // Conversion would overwrite the caller's block, so an unchanged copy proves that the queue left
  // it alone.
  const auto before = b;
  EXPECT_EQ(audio_queue_add(player, b.data(), 16), 0);
  EXPECT_EQ(b, before);  // not even converted
  EXPECT_EQ(audio_queue_played_frames(player), -1);
}

TEST_F(AudioQueueTest, RealTimeDeviceSizing) {
  RecordingMode rec(player, PMF_PCM_STREAM | PMF_TIMED_QUEUE);
  rec.rate = 44100;
  // The odd size tests both the limit and whole frames: 1764003 bytes are cut to 2 * 44100 * 4 =
  // 352800, which is 88200 frames.
  rec.queue_size = 44100 * 4 * 10 + 3;  // ten seconds and an odd byte
  player.out.play_mode = &rec;
  audio_queue_setup(player);
  const AudioQueue& q = player.out.queue;
  EXPECT_EQ(q.bytes_per_frame, 4);
  EXPECT_EQ(q.device_queue_size, 44100 * 4 * 2);  // held to two seconds
  EXPECT_EQ(audio_queue_device_queue_frames(player), 88200);
  EXPECT_GT(q.bucket_size, 0);
  EXPECT_LE(q.bucket_time, 0.2);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Audio device queue size: 352800 bytes"), 1);
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Write bucket size: "), 1);

  // Writes to a device never exceed one bucket.
  auto b = block(20000, 3);
  // The 80000 bytes are less than the device queue holds, and all of them must have been written
  // when the call returns, with no rest kept back.
  ASSERT_EQ(audio_queue_add(player, b.data(), 20000), 0);
  int64_t total = 0;
  for (int32_t w : rec.writes) {
    EXPECT_LE(w, q.bucket_size);
    total += w;
  }
  EXPECT_EQ(total, 20000 * 4);

  // A device that counts its played frames is believed.
  rec.samples = 1234;
  // Once REQ_GET_SAMPLES succeeds, its answer is passed on unchanged.
  EXPECT_EQ(audio_queue_played_frames(player), 1234);
}

}  // namespace
