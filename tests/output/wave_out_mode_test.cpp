// The wave-out mode's buffer ring over a fake wave-out layer: buffers go
// to the device in pieces of at most 16384 bytes, come back through the
// done message, and the mode sleeps in steps of its wait time while all of
// them are out.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "output/device_mode.h"
#include "platform/wave_out.h"
#include "tests/output/output_fixture.h"

namespace {

// A device that keeps queued buffers until the mode sleeps: each sleep
// returns the oldest one through the done message, as the device would
// after playing it.
class FakeWaveOut : public platform::WaveOutApi {
 public:
  // The count is whatever the test has set. With 0 here, open_output fails with "No audio devices
  // present!".
  int num_devices() override { return devices; }
  int open(const platform::WaveOutFormat& f, platform::WaveOutClient* c) override {
    format = f;
    client = c;
    opens++;
    return open_result;
  }
  int device_caps(platform::WaveOutCaps& caps) override {
    caps.device_id = 0;
    caps.product_name = "Fake Wave";
    caps.channels = 2;
    return 0;
  }
  // Sizes both arrays anew, so the prepared flags left by an earlier open do not carry over into
  // the next one.
  int allocate_buffers(int count, int32_t bytes) override {
    data.assign(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(bytes), 0));
    prepared.assign(static_cast<size_t>(count), false);
    return 0;
  }
  uint8_t* buffer_data(int b) override { return data[static_cast<size_t>(b)].data(); }
  void free_buffers() override {
    // A bool adds 0 or 1, so this counts the buffers still marked prepared when their memory goes
    // away.
    for (bool p : prepared) leaked_prepared += p;
    data.clear();
  }
  int prepare(int b, int32_t length) override {
    // A failing prepare neither sets the flag nor records a length, so the buffer counts as never
    // prepared.
    if (prepare_result != 0) return prepare_result;
    prepared[static_cast<size_t>(b)] = true;
    lengths.push_back(length);
    return 0;
  }
  int unprepare(int b) override {
    prepared[static_cast<size_t>(b)] = false;
    return 0;
  }
  int write(int b) override {
    if (write_result != 0) return write_result;
    queued.push_back(b);
    // The bytes are copied at write time, not when the buffer comes back. lengths.back() belongs
    // to buffer b only if its prepare was the last one before this write, so the mode has to
    // prepare and write in pairs.
    played.insert(played.end(), data[static_cast<size_t>(b)].begin(),
                  data[static_cast<size_t>(b)].begin() + lengths.back());
    return 0;
  }
  // The done messages arrive inside this call, one per queued buffer and oldest first, so the
  // queue is empty by the time it returns.
  int reset() override {
    resets++;
    while (!queued.empty()) finish_one();
    return 0;
  }
  int close() override {
    closes++;
    return 0;
  }
  // One sleep gives back at most one buffer, whatever the length asked for. The number of sleeps
  // therefore tells how many buffers the mode waited for.
  void sleep_ms(unsigned ms) override {
    sleeps.push_back(ms);
    if (!queued.empty()) finish_one();
  }
  void trace(const char* line) override { traces.push_back(line); }

  // Needs a non-empty queue and a client set by open(). The buffer leaves the queue before the
  // message goes out, so the client never sees it as still queued.
  void finish_one() {
    const int b = queued.front();
    queued.pop_front();
    client->wave_out_message(platform::WAVE_OUT_MSG_DONE, b);
  }
  // Counts the lines that contain the text, not its occurrences: a line holding it twice adds 1.
  int count_trace(const std::string& part) const {
    int n = 0;
    for (const auto& t : traces) n += t.find(part) != std::string::npos;
    return n;
  }

  // The test sets these results after make() and before open_output(); the defaults let every call
  // succeed.
  int devices = 1;
  int open_result = 0, prepare_result = 0, write_result = 0;
  platform::WaveOutFormat format;
  platform::WaveOutClient* client = nullptr;
  std::vector<std::vector<uint8_t>> data;
  std::vector<bool> prepared;
  std::vector<int32_t> lengths;
  std::deque<int> queued;
  // All bytes written so far, in order. free_buffers() leaves them alone, so they can be compared
  // after closing too.
  std::vector<uint8_t> played;
  std::vector<unsigned> sleeps;
  std::vector<std::string> traces;
  int opens = 0, resets = 0, closes = 0, leaked_prepared = 0;
};

class WaveOutModeTest : public OutputFixture {
 protected:
  // The raw pointer is taken before the move, which leaves api null. A second call replaces mode_
  // and with it the earlier mode, so references and fake pointers from the call before must not be
  // used any more. The buffer count has to be in place before open_output() reads it.
  PlayMode& make(int buffers = 32) {
    auto api = std::make_unique<FakeWaveOut>();
    fake = api.get();
    mode_ = make_wave_out_mode(player, std::move(api));
    mode_->extra_param[0] = buffers;
    return *mode_;
  }
  FakeWaveOut* fake = nullptr;
  std::unique_ptr<PlayMode> mode_;
};

TEST_F(WaveOutModeTest, WritesInBuffersOfAtMost16384Bytes) {
  PlayMode& m = make();
  ASSERT_EQ(m.open_output(), 0);
  EXPECT_EQ(m.fd, 0);
  std::vector<uint8_t> bytes(40000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(m.output_data(bytes.data(), 40000), 0);
  // 40000 bytes make two full pieces and a rest: 40000 - 2 * 16384 = 7232.
  EXPECT_EQ(fake->lengths, (std::vector<int32_t>{16384, 16384, 7232}));
  EXPECT_EQ(fake->played, bytes);
  // Three of 32 buffers are out, so a free one was there each time and no sleep was needed.
  EXPECT_EQ(fake->queued.size(), 3u);
  EXPECT_TRUE(fake->sleeps.empty());
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Product name: Fake Wave"), 1);
  EXPECT_EQ(fake->count_trace(" 0: Getting buffer..."), 1);
  EXPECT_EQ(fake->count_trace(" 3: Buffer 2 queued."), 1);
  m.close_output();
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(fake->leaked_prepared, 0);  // every header unprepared before it was freed
  EXPECT_EQ(m.fd, -1);
}

TEST_F(WaveOutModeTest, SleepsInStepsOfTheWaitTimeWhileEveryBufferIsOut) {
  PlayMode& m = make(8);
  m.rate = 44100;
  ASSERT_EQ(m.open_output(), 0);
  // Ten full pieces for eight buffers: pieces 9 and 10 each have to wait for a buffer.
  std::vector<uint8_t> bytes(16384 * 10, 1);
  ASSERT_EQ(m.output_data(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  // Eight buffers, then two waits, each ended by one buffer coming back.
  ASSERT_EQ(fake->sleeps.size(), 2u);
  // Integer division cuts the fraction: 16384000 / 44100 = 371.5 gives 371.
  EXPECT_EQ(fake->sleeps[0], 8192u * 2 * 1000 / 44100);  // 371 ms for 16-bit stereo
  // Ten were written and two came back, which leaves eight out.
  EXPECT_EQ(fake->queued.size(), 8u);
  EXPECT_EQ(fake->played.size(), bytes.size());
  EXPECT_EQ(capture.count_containing(MSG_INFO, "Msg: 0x000003BD, Num. buffers in use: 8"), 2);
  // A reused buffer was unprepared before it was prepared again.
  EXPECT_EQ(std::count(fake->prepared.begin(), fake->prepared.end(), true), 8);
}

TEST_F(WaveOutModeTest, OpenChecksAndFormat) {
  // encoding is what the test asks for and opened_encoding what the mode must have settled on
  // after opening.
  struct Case {
    int buffers;
    int32_t encoding;
    int32_t opened_encoding;
    int channels, bits;
    int32_t queue_size;
  };
  // The queue size is buffers * 4096 * bytes per sample frame, with at least 8 buffers: asking for
  // 4 in 16-bit stereo gives 8 * 4096 * 4 = 131072. Byte swapping and u-law are dropped, 16-bit
  // becomes signed and 8-bit unsigned.
  const Case cases[] = {
      {4, ENC_16BIT | ENC_SIGNED, ENC_16BIT | ENC_SIGNED, 2, 16, 8 * 4096 * 4},
      {32, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED, 2, 16, 32 * 4096 * 4},
      {32, ENC_16BIT | ENC_MONO, ENC_16BIT | ENC_SIGNED | ENC_MONO, 1, 16, 32 * 4096 * 2},
      {16, ENC_ULAW | ENC_MONO, ENC_MONO, 1, 8, 16 * 4096},
      {16, ENC_SIGNED, 0, 2, 8, 16 * 4096 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    // Without this the warning from the first case would still be counted in the later ones.
    capture.messages.clear();
    PlayMode& m = make(c.buffers);
    m.encoding = c.encoding;
    ASSERT_EQ(m.open_output(), 0);
    EXPECT_EQ(m.encoding, c.opened_encoding);
    EXPECT_EQ(fake->format.channels, c.channels);
    EXPECT_EQ(fake->format.bits, c.bits);
    EXPECT_EQ(capture.count_containing(MSG_WARNING, "Too small -B option: 4"),
              c.buffers < 8 ? 1 : 0);
    int32_t size = 0;
    EXPECT_EQ(m.acntl(REQ_GET_QUEUE_SIZE, &size), 0);
    EXPECT_EQ(size, c.queue_size);
    EXPECT_EQ(fake->data.size(), static_cast<size_t>(c.buffers < 8 ? 8 : c.buffers));
    for (int r : {REQ_GET_SAMPLES, REQ_GET_FILLED, REQ_GET_FILLABLE, REQ_OUTPUT_FINISH})
      EXPECT_EQ(m.acntl(r, &size), -1);
    m.close_output();
  }
}

TEST_F(WaveOutModeTest, FailuresSayWhy) {
  struct Case {
    int devices, open_result, prepare_result, write_result;
    const char* message;
  };
  // Each row lets one step fail: finding a device, opening, preparing, writing. The number in it
  // is the code whose text must end the message.
  const Case cases[] = {
      {0, 0, 0, 0, "No audio devices present!"},
      {1, 32, 0, 0,
       "Can't open audio device: encoding=<16bit>, rate=<33075>, ch=<2>: unsupported wave format"},
      {1, 4, 0, 0,
       "Can't open audio device: encoding=<16bit>, rate=<33075>, ch=<2>: device already allocated"},
      {1, 0, 7, 0, "waveOutPrepareHeader(): memory allocation error"},
      {1, 0, 0, 5, "waveOutWrite(): device handle is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    capture.messages.clear();
    PlayMode& m = make();
    // make() built a new fake with default results, so they have to be set again for each row.
    fake->devices = c.devices;
    fake->open_result = c.open_result;
    fake->prepare_result = c.prepare_result;
    fake->write_result = c.write_result;
    const bool open_fails = c.devices == 0 || c.open_result != 0;
    ASSERT_EQ(m.open_output(), open_fails ? -1 : 0);
    if (!open_fails) {
      std::vector<uint8_t> bytes(100, 0);
      EXPECT_EQ(m.output_data(bytes.data(), 100), -1);
      m.close_output();  // the failed buffer went back: nothing to wait for
      EXPECT_TRUE(fake->sleeps.empty());
    }
    EXPECT_EQ(capture.count_containing(MSG_ERROR, c.message), 1);
  }
}

TEST_F(WaveOutModeTest, DiscardReturnsEverythingAndCloseFindsNothingInUse) {
  PlayMode& m = make(8);
  ASSERT_EQ(m.open_output(), 0);
  std::vector<uint8_t> bytes(16384 * 5, 3);
  ASSERT_EQ(m.output_data(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  ASSERT_EQ(fake->queued.size(), 5u);
  EXPECT_EQ(m.acntl(REQ_DISCARD, nullptr), 0);
  EXPECT_EQ(fake->resets, 1);
  EXPECT_TRUE(fake->queued.empty());
  EXPECT_TRUE(fake->sleeps.empty());  // the reset returned them all at once
  m.close_output();
  EXPECT_TRUE(fake->sleeps.empty());
  // The discard and the close each report an empty queue once.
  EXPECT_EQ(fake->count_trace(" 0: All buffers dequeued."), 2);

  // A flush waits for the device to hand every buffer back.
  ASSERT_EQ(m.open_output(), 0);
  ASSERT_EQ(m.output_data(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  EXPECT_EQ(m.acntl(REQ_FLUSH, nullptr), 0);
  EXPECT_TRUE(fake->queued.empty());
  // Five buffers were out and each sleep returns one. The earlier steps added no sleeps, so the
  // count starts from zero.
  EXPECT_EQ(fake->sleeps.size(), 5u);
}

TEST(WaveOutErrorText, Codes) {
  // Codes without a text show their number. Wave errors count from 32, so 36 is reported as 36 -
  // 32 = 4, while 13 lies below that and keeps its own number.
  const std::pair<int, const char*> cases[] = {
      {0, "no error"},
      {6, "no device driver present"},
      {12, "handle being used"},
      {13, "Unknown multimedia error 13"},
      {32, "unsupported wave format"},
      {35, "device is synchronous"},
      {36, "Unknown wave error 4"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(wave_out_error_text(code), text) << code;
}

}  // namespace
