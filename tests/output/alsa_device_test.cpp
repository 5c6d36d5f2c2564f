// The ALSA backend against devices that need no sound hardware: alsa-lib's
// built-in "null" PCM, and (when the pulse plugin and a PulseAudio daemon
// are there) the "pulse" device, which plays at the real pace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sound_device.h"

namespace {

TEST(AlsaSoundDevice, OpenWriteDrainCloseOnTheNullDevice) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows plays through wave-out, not ALSA";
  auto dev = platform::make_alsa_sound_device("null");
  ASSERT_NE(dev, nullptr);
  platform::SoundFormat f;
  f.rate = 44100;
  f.channels = 2;
  f.sample_format = platform::SOUND_S16_LE;
  f.fragments = 8;
  if (dev->open(f) != 0) GTEST_SKIP() << "ALSA \"null\" device cannot be opened: " << dev->error();
  EXPECT_TRUE(dev->is_open());
  EXPECT_GT(dev->queue_frames(), 0);
  std::vector<uint8_t> silence(4410 * 4, 0);
  EXPECT_EQ(dev->write(silence.data(), static_cast<int32_t>(silence.size())), 0);
  EXPECT_GE(dev->queued_frames(), 0);
  EXPECT_LE(dev->queued_frames(), dev->queue_frames());
  EXPECT_EQ(dev->discard(), 0);
  EXPECT_EQ(dev->write(silence.data(), static_cast<int32_t>(silence.size())), 0);
  EXPECT_EQ(dev->drain(), 0);
  dev->close();
  EXPECT_FALSE(dev->is_open());
  EXPECT_EQ(dev->write(silence.data(), 4), -1);
  EXPECT_EQ(dev->error().rfind("ALSA device is not open: ", 0), 0u) << dev->error();
}

TEST(AlsaSoundDevice, UnknownDeviceSaysWhy) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows plays through wave-out, not ALSA";
  auto dev = platform::make_alsa_sound_device("sondrel_no_such_pcm");
  platform::SoundFormat f;
  EXPECT_EQ(dev->open(f), -1);
  EXPECT_EQ(dev->error().rfind("Can't open ALSA device \"sondrel_no_such_pcm\": ", 0), 0u)
      << dev->error();
  EXPECT_FALSE(dev->is_open());
}

// A PulseAudio daemon the test can reach, without ever starting one (the
// client library would otherwise spawn a daemon on first use).
bool pulse_daemon_reachable(std::string* why) {
  if (platform::get_env("PULSE_SERVER")) return true;
  const char* runtime = platform::get_env("XDG_RUNTIME_DIR");
  if (!runtime) {
    *why = "XDG_RUNTIME_DIR is not set, so no PulseAudio daemon is reachable";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec)) {
    *why = "no PulseAudio daemon is running (start one with a null sink to run this test)";
    return false;
  }
  return true;
}

TEST(AlsaSoundDevice, PlaysAtThePaceOfAPulseAudioNullSink) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows plays through wave-out, not ALSA";
  std::string why;
  if (!pulse_daemon_reachable(&why)) GTEST_SKIP() << why;
  auto dev = platform::make_alsa_sound_device("pulse");
  platform::SoundFormat f;
  f.rate = 22050;
  f.channels = 2;
  f.fragments = 8;
  if (dev->open(f) != 0)
    GTEST_SKIP() << "ALSA \"pulse\" device cannot be opened (libasound2-plugins missing?): "
                 << dev->error();
  const int32_t queue = dev->queue_frames();
  ASSERT_GT(queue, 0);
  // Half a second more than the device holds: the write returns only once
  // the device has played enough of it, so it still holds audio after.
  std::vector<uint8_t> silence(static_cast<size_t>(queue + 11025) * 4, 0);
  ASSERT_EQ(dev->write(silence.data(), static_cast<int32_t>(silence.size())), 0);
  const int32_t queued = dev->queued_frames();
  EXPECT_GT(queued, 0);
  EXPECT_LE(queued, queue);
  EXPECT_EQ(dev->drain(), 0);
  EXPECT_EQ(dev->queued_frames(), 0);
  dev->close();
}

}  // namespace
