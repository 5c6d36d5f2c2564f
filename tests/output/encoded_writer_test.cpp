// The FLAC and Ogg Vorbis writers: what libFLAC and libvorbisfile read back
// from them (every sample of a FLAC file, the length and level of an Ogg
// one), the title comment, and a full device.
#include "output/encoded_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/audio_queue.h"
#include "platform/platform.h"
#include "tests/output/output_fixture.h"
#include "tests/support/codec_reader.h"

namespace {

// Counted in frames, so a stereo case carries 60000 values. The stated length of a decoded file is
// compared with this number whatever the channel count.
constexpr int32_t FRAMES = 30000;

// 16-bit values over the whole range, different per channel; as mix samples
// (full scale 2^28) they give these values back in 16 bits, and their top
// byte in 8 bits.
std::vector<int32_t> sample_values(int channels) {
  // Frame 0 gives -32767 on channel 0 and 5003 - 32767 = -27764 on channel 1. The remainder lies
  // in 0..65534, so no value leaves -32767..32767 and v * 8192 stays below 2^28.
  std::vector<int32_t> v;
  for (int32_t i = 0; i < FRAMES; ++i)
    for (int c = 0; c < channels; ++c) v.push_back((i * 97 + c * 5003) % 65535 - 32767);
  return v;
}

// Gives the player a song whose names can become the title, then drives a mode through the audio
// queue into a finished file. The tests decode that file afterwards and compare it with the values
// they sent.
class EncodedWriterTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    info.format = 1;
    player.midi.current_file_info = &info;
  }
  void TearDown() override {
    // info belongs to this derived fixture and is destroyed before the base part, so the player
    // must let go of its pointer first.
    player.midi.current_file_info = nullptr;
    OutputFixture::TearDown();
  }

  // Writes `values` through the audio queue with mode `letter`: 0 or what
  // failed.
  int write(char letter, const std::string& name, int32_t encoding, int32_t rate,
            const std::vector<int32_t>& values) {
    PlayMode* m = mode(letter, name, encoding, rate);
    player.out.play_mode = m;
    // Open comes before the queue setup because opening may replace the encoding asked for. A
    // failed open returns here with nothing queued and nothing to close.
    if (m->open_output() != 0) return -1;
    audio_queue_setup(player);
    std::vector<int32_t> buffer;
    for (int32_t v : values) buffer.push_back(v * 8192);
    // The queue takes a count of frames, so the interleaved values are divided by the channels:
    // 60000 stereo values are 30000 frames.
    const int channels = (encoding & ENC_MONO) ? 1 : 2;
    int r = audio_queue_add(player, buffer.data(), static_cast<int32_t>(values.size()) / channels);
    // A failed add skips the flush but still reaches the close. Since close_output contributes
    // nothing to r, a write error has to surface in the add or the flush to be returned.
    if (r == 0) r = audio_queue_flush(player, false);
    m->close_output();
    return r;
  }

  MidiFileInfo info;
};

// A null mode means the build lacks that codec. Tests use this to skip instead of failing.
bool has_mode(Player& p, char letter) { return find_play_mode(p, letter) != nullptr; }

// Keeps the error texts in the order they were reported, so notices and other kinds do not disturb
// a count of errors.
std::vector<std::string> errors(const RecordingInterface& capture) {
  std::vector<std::string> out;
  for (const RecordedMessage& m : capture.messages)
    if (m.kind == MSG_ERROR) out.push_back(m.text);
  return out;
}

// The encoding column is what is asked for, while channels and bits are what the decoded file must
// show. Rows that ask for unsigned, companded or byte-swapped data still expect signed linear
// samples back.
TEST_F(EncodedWriterTest, FlacHoldsEverySampleInEachWidth) {
  if (!has_mode(player, 'F')) GTEST_SKIP() << "this build has no FLAC mode";
  struct Case {
    int32_t encoding;
    int channels, bits;
  };
  const Case cases[] = {
      {ENC_16BIT | ENC_SIGNED, 2, 16},
      {ENC_16BIT | ENC_SIGNED | ENC_MONO, 1, 16},
      {ENC_SIGNED, 2, 8},
      {ENC_MONO, 1, 8},                      // unsigned asked: FLAC is signed
      {ENC_ULAW, 2, 8},                      // companding falls back to 8-bit linear
      {ENC_16BIT | ENC_BYTESWAP, 2, 16},     // the byte order is FLAC's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoding_name(c.encoding));
    const std::vector<int32_t> values = sample_values(c.channels);
    ASSERT_EQ(write('F', "out.flac", c.encoding, 22050, values), 0);
    test_support::DecodedAudio audio;
    ASSERT_EQ(test_support::read_flac("out.flac", audio), "");
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.rate, 22050);
    EXPECT_EQ(audio.bits, c.bits);
    EXPECT_EQ(audio.stated_frames, FRAMES);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(audio.samples.size(), values.size());
    // Mismatches are counted so that a broken encoder gives one failure, not thousands. For 8 bits
    // the arithmetic shift keeps the top byte: 1000 becomes 3 and -32767 becomes -128.
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
      wrong += audio.samples[i] != (c.bits == 16 ? values[i] : values[i] >> 8);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(EncodedWriterTest, OggHasTheLengthAndLevelOfItsSamples) {
  if (!has_mode(player, 'v')) GTEST_SKIP() << "this build has no Ogg Vorbis mode";
  // A 441 Hz sine at -6 dB: its level survives the lossy coding.
  for (int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    // One period is 100 frames, so 30000 frames hold exactly 300 periods and the expected RMS is
    // the plain 16384 / sqrt(2), about 11585. Both channels carry the same wave.
    std::vector<int32_t> values;
    for (int32_t i = 0; i < FRAMES; ++i)
      for (int c = 0; c < channels; ++c)
        values.push_back(static_cast<int32_t>(std::lround(16384 * std::sin(i * 6.283185307179586 / 100))));
    const int32_t encoding = ENC_16BIT | ENC_SIGNED | (channels == 1 ? ENC_MONO : 0);
    ASSERT_EQ(write('v', "out.ogg", encoding, 44100, values), 0);
    test_support::DecodedAudio audio;
    ASSERT_EQ(test_support::read_ogg_vorbis("out.ogg", audio), "");
    EXPECT_EQ(audio.channels, channels);
    EXPECT_EQ(audio.rate, 44100);
    EXPECT_EQ(audio.stated_frames, FRAMES);
    ASSERT_EQ(audio.samples.size(), values.size());
    // A double, since one square can reach 2^28 and eight of those would already overflow 32 bits.
    double sum = 0;
    for (int32_t v : audio.samples) sum += static_cast<double>(v) * v;
    const double rms = std::sqrt(sum / static_cast<double>(audio.samples.size()));
    // The level is compared as a ratio in decibels. Half a decibel either way accepts an RMS of
    // roughly 10900 to 12300.
    EXPECT_NEAR(20 * std::log10(rms / (16384 / std::sqrt(2.0))), 0.0, 0.5);
  }
}

TEST_F(EncodedWriterTest, TitleInTheVorbisCommentOfBothModes) {
  struct Case {
    const char* what;
    const char* sequence;
    const char* first_text;
    int format;
    const char* title;  // null: no comment
  };
  // The sequence name wins over the first text unless it is blank. Bytes that are not valid UTF-8
  // are converted from Latin-1, so C9 becomes C3 89, while valid UTF-8 must not be encoded a
  // second time.
  const Case cases[] = {
      {"sequence name", "Tune", "Text", 1, "TITLE=Tune"},
      {"blank sequence name", "   ", "Text", 0, "TITLE=Text"},
      {"Latin-1 bytes", "\xC9t\xE9", nullptr, 1, "TITLE=\xC3\x89t\xC3\xA9"},
      {"UTF-8 kept", "\xC3\x89t\xC3\xA9", nullptr, 1, "TITLE=\xC3\x89t\xC3\xA9"},
      {"format 2 has none", "Tune", nullptr, 2, nullptr},
  };
  const std::vector<int32_t> values = sample_values(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The player already points at info, so changing its fields is enough for the next write. The
    // unique_ptr assignments free the strings of the case before.
    info.sequence_name = std::make_unique<std::string>(c.sequence);
    info.first_text = c.first_text ? std::make_unique<std::string>(c.first_text) : nullptr;
    info.format = c.format;
    for (char letter : {'F', 'v'}) {
      if (!has_mode(player, letter)) continue;
      SCOPED_TRACE(letter);
      const std::string name = letter == 'F' ? "t.flac" : "t.ogg";
      ASSERT_EQ(write(letter, name, ENC_16BIT | ENC_SIGNED, 44100, values), 0);
      test_support::DecodedAudio audio;
      ASSERT_EQ(letter == 'F' ? test_support::read_flac(name, audio)
                              : test_support::read_ogg_vorbis(name, audio),
                "");
      if (c.title) {
        // The count is checked as well as the text, so a second comment beside the title would
        // fail.
        ASSERT_EQ(audio.comments.size(), 1u);
        EXPECT_EQ(audio.comments[0], c.title);
      } else {
        EXPECT_TRUE(audio.comments.empty());
      }
    }
  }
}

TEST_F(EncodedWriterTest, SongWithoutAudioIsAnEmptyStream) {
  for (char letter : {'F', 'v'}) {
    if (!has_mode(player, letter)) continue;
    SCOPED_TRACE(letter);
    const std::string name = letter == 'F' ? "e.flac" : "e.ogg";
    // No values means zero frames go through the add and the flush. The file must still decode,
    // with its channel count and no samples.
    ASSERT_EQ(write(letter, name, ENC_16BIT | ENC_SIGNED, 44100, {}), 0);
    test_support::DecodedAudio audio;
    ASSERT_EQ(letter == 'F' ? test_support::read_flac(name, audio)
                            : test_support::read_ogg_vorbis(name, audio),
              "");
    EXPECT_EQ(audio.channels, 2);
    EXPECT_TRUE(audio.samples.empty());
  }
}

TEST_F(EncodedWriterTest, FullDeviceFailsTheWrite) {
  if (!platform::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (char letter : {'F', 'v'}) {
    if (!has_mode(player, letter)) continue;
    SCOPED_TRACE(letter);
    // The capture outlives one pass of the loop, so without this the second mode would be charged
    // with the first one's error.
    capture.messages.clear();
    EXPECT_NE(write(letter, "/dev/full", ENC_16BIT | ENC_SIGNED, 44100, sample_values(2)), 0);
    const std::vector<std::string> e = errors(capture);
    // However many later steps meet the full device, the user is told once.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "/dev/full: " + platform::error_text(ENOSPC));
  }
}

}  // namespace
