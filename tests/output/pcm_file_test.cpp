// Reading a recording for -M: header skipping for WAVE and AIFF (intact,
// damaged and cut short), the sample conversion and the silence after the
// end of the data.
#include "output/pcm_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/player.h"
#include "io/url.h"
#include "tests/support/pcm_writer.h"
#include "tests/support/recording_interface.h"

using test_support::pcm_aiff_bytes;
using test_support::pcm_wave_bytes;

namespace {

class PcmReadTest : public testing::Test {
 protected:
  void SetUp() override { player.ctl = &capture; }
  void TearDown() override { player.ctl = nullptr; }

  // Skips the header of `bytes` as `kind` and reads `frames` frames of
  // `channels`; `got` receives the number of samples read.  The output is
  // prefilled with a pattern so that cleared samples show.
  std::vector<int32_t> read(const std::vector<uint8_t>& bytes, int kind, int32_t frames,
                            int channels, int32_t* got = nullptr) {
    UrlPtr url(url_mem_open(player, bytes));
    EXPECT_TRUE(url);
    if (!url) return {};
    pcm_skip_header(player, url.get(), kind);
    std::vector<int32_t> out(static_cast<size_t>(frames) * channels, 0x5A5A5A5A);
    const int32_t n = pcm_read_frames(url.get(), kind, out.data(), frames, channels);
    if (got) *got = n;
    return out;
  }

  RecordingInterface capture;
  Player player;
};

// The samples every test plays: the edges of the 16-bit range and small
// values of both signs.
const std::vector<int16_t> kSamples = {0, 1, -1, 32767, -32768, 1000, -1000, 256, -256, 0x1234};

TEST_F(PcmReadTest, SamplesBecomeMixValuesInTheByteOrderOfTheKind) {
  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"wave", PCM_WAVE, pcm_wave_bytes(kSamples, 44100, 2)},
      {"aiff", PCM_AIFF, pcm_aiff_bytes(kSamples, 44100, 2)},
      // The sound chunk well past a filler chunk, still within 100 bytes.
      {"aiff with filler", PCM_AIFF, pcm_aiff_bytes(kSamples, 22050, 1, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t got = 0;
    const std::vector<int32_t> out = read(c.file, c.kind, 5, 2, &got);
    ASSERT_EQ(out.size(), kSamples.size());
    EXPECT_EQ(got, static_cast<int32_t>(kSamples.size()));
    for (size_t i = 0; i < kSamples.size(); i++)
      EXPECT_EQ(out[i], kSamples[i] * 16384) << "sample " << i;
  }
  EXPECT_EQ(capture.count_containing(MSG_INFO, "aiff header read OK."), 2);
}

TEST_F(PcmReadTest, ShortDataLeaveTheRestOfTheBlockSilent) {
  // 10 samples then a stray odd byte; a block of 3000 stereo frames (more
  // than one internal read) asks for far more.
  for (int kind : {PCM_WAVE, PCM_AIFF}) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> file =
        kind == PCM_WAVE ? pcm_wave_bytes(kSamples, 8000, 2) : pcm_aiff_bytes(kSamples, 8000, 2);
    file.push_back(0x7F);
    int32_t got = -1;
    const std::vector<int32_t> out = read(file, kind, 3000, 2, &got);
    EXPECT_EQ(got, static_cast<int32_t>(kSamples.size()));
    for (size_t i = 0; i < out.size(); i++) {
      const int32_t want = i < kSamples.size() ? kSamples[i] * 16384 : 0;
      ASSERT_EQ(out[i], want) << "sample " << i;
    }
  }
}

TEST_F(PcmReadTest, LongRecordingsAreReadAcrossBlocksWithoutLoss) {
  std::vector<int16_t> ramp(2 * 5000);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i * 7 - 30000);
  UrlPtr url(url_mem_open(player, pcm_wave_bytes(ramp, 8000, 2)));
  ASSERT_TRUE(url);
  pcm_skip_header(player, url.get(), PCM_WAVE);
  std::vector<int32_t> out(2 * 4096);
  size_t at = 0;
  for (int block = 0; block < 2; block++) {
    const int32_t n = pcm_read_frames(url.get(), PCM_WAVE, out.data(), 4096, 2);
    EXPECT_EQ(n, block == 0 ? 8192 : static_cast<int32_t>(ramp.size()) - 8192);
    for (size_t i = 0; i < out.size(); i++, at++)
      ASSERT_EQ(out[i], at < ramp.size() ? ramp[at] * 16384 : 0) << "block " << block;
  }
}

TEST_F(PcmReadTest, DamagedHeadersLeaveTheStreamWhereTheSearchEnded) {
  // Bytes 0..n-1 carry their own index as little- or big-endian samples,
  // so the first value read tells the position.
  std::vector<uint8_t> counting(400);
  for (size_t i = 0; i < counting.size(); i++) counting[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> far_ssnd = pcm_aiff_bytes(kSamples, 8000, 1, 200);

  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> file;
    int32_t samples_read;  // whole samples left after the header
    int32_t first;         // the first mix value
  };
  const Case cases[] = {
      // No "SSND" within 100 bytes: the data start 12 bytes after the search
      // (where the chunk head would have ended).
      {"aiff without SSND", PCM_AIFF, counting, 144, ((112 << 8) | 113) * 16384},
      // "SSND" beyond 100 bytes is not found either.
      {"aiff SSND too far", PCM_AIFF, far_ssnd, static_cast<int32_t>(far_ssnd.size() - 112) / 2,
       static_cast<int16_t>(0x1111) * 16384},
      // "SSND" and a cut chunk head: nothing follows.
      {"aiff ending in the chunk head",
       PCM_AIFF,
       {'F', 'O', 'R', 'M', 'S', 'S', 'N', 'D', 0, 0, 0, 8, 0, 0, 0, 0, 0},
       0,
       0},
      {"aiff empty", PCM_AIFF, {}, 0, 0},
      // Shorter than the 44-byte header.
      {"wave cut in the header", PCM_WAVE,
       std::vector<uint8_t>(counting.begin(), counting.begin() + 30), 0, 0},
      {"wave plain data", PCM_WAVE, counting, 178, ((45 << 8) | 44) * 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t got = -1;
    const std::vector<int32_t> out = read(c.file, c.kind, 256, 1, &got);
    EXPECT_EQ(got, c.samples_read);
    EXPECT_EQ(out[0], c.first);
    for (size_t i = static_cast<size_t>(got); i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST_F(PcmReadTest, NoRecordingGivesSilence) {
  std::vector<int32_t> out(64, 99);
  EXPECT_EQ(pcm_read_frames(player, out.data(), 32, 2), 0);
  for (int32_t v : out) EXPECT_EQ(v, 0);
}

}  // namespace
