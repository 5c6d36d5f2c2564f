// The built program's FLAC and Ogg Vorbis modes on a small song: the FLAC
// file (or standard output) decodes to exactly the samples of the WAVE
// render of the same song with the same format modifiers, the Ogg file to
// its length and level, and both carry the song's title.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render_fixture.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/codec_reader.h"
#include "tests/support/patch_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::DecodedAudio;

// Compares encoded files with a WAVE render of the same song. Both come from the built program
// running as a child process, so its option handling, mode and encoder are tested together.
class EncodedOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    // The looping sine patch, for a chord of two notes.
    ASSERT_TRUE(write_patch_file(dir.file("tone.pat"), sine_patch()));
    // Program 0 of bank 0 is mapped to the patch just written, and the dir line lets the program
    // find it in the scratch folder.
    std::ofstream(dir.file("test.cfg")) << "dir " << dir.path.string() << "\nbank 0\n 0 tone.pat\n";

    smf::Track t;
    // Text type 3 is the track name of a Standard MIDI File; it is the title the encoded files
    // must carry.
    t.text(0, 3, "Two Notes");
    // Controller 10 is the pan position. At 20 it lies left of the centre, 64, so the two channels
    // of a stereo render differ and exchanged channels would show.
    t.note_on(0, 0, 60, 100).note_on(0, 0, 67, 90).control(0, 0, 10, 20);
    t.note_off(480, 0, 60).note_off(240, 0, 67).end(0);
    smf::File f;
    f.format = 0;
    f.tracks.push_back(t);
    const std::vector<uint8_t> bytes = f.bytes();
    std::ofstream(dir.file("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Renders the song with `mode` (and modifiers) to `out` ("-": standard
  // output, kept in *stdout_bytes); the program's status.
  int render(const std::string& mode, const std::string& out,
             std::string* stdout_bytes = nullptr) {
    const test_support::ProcessResult r = test_support::run_program(
        {test_support::sondrel_program_path(), "-c", dir.file("test.cfg"), "-id", mode, "-s",
         "32000", "-o", out, dir.file("song.mid")},
        test_support::home_env(dir.path.string()));
    EXPECT_EQ(r.failure, "");
    // Leaving out the first letter finds both "Error" and "error" in the program's reports.
    EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
    if (stdout_bytes) *stdout_bytes = r.out;
    return r.status;
  }

  // The WAVE render's samples as signed values (8-bit WAVE data is
  // unsigned), its channels in *channels.
  std::vector<int32_t> wave_samples(const std::string& modifiers, int* channels) {
    // The modifiers are part of the name, so "8M" renders to song8M.wav and no variant overwrites
    // another.
    const std::string wav = dir.file("song" + modifiers + ".wav");
    EXPECT_EQ(render("-Ow" + modifiers, wav), 0);
    test_support::WavHeader header;
    std::vector<uint8_t> data;
    EXPECT_EQ(test_support::parse_wav(test_support::read_file_bytes(wav), header, &data), "");
    *channels = header.channels;
    std::vector<int32_t> v;
    // 16-bit samples are stored low byte first: FE FF gives 0xFFFE, and the cast makes that -2. An
    // 8-bit sample has its middle at 128, so 128 becomes 0 and 0 becomes -128.
    if (header.bits == 16)
      for (size_t i = 0; i + 1 < data.size(); i += 2)
        v.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
    else
      for (uint8_t b : data) v.push_back(int{b} - 128);
    return v;
  }

  TempDir dir{"sondrel-encoded-"};
};

// Looks for the mode's entry in the program's own help, for example "  -OF ", because the encoders
// depend on how the program was built.
bool mode_built(char letter) {
  const test_support::ProcessResult r =
      test_support::run_program({test_support::sondrel_program_path(), "-h"}, {});
  return r.out.find(std::string("  -O") + letter + " ") != std::string::npos;
}

TEST_F(EncodedOutputTest, FlacDecodesToTheSamplesOfTheWaveRender) {
  if (!mode_built('F')) GTEST_SKIP() << "this build has no FLAC mode";
  struct Case {
    const char* modifiers;
    bool to_stdout;
  };
  // The modifiers are appended to -Ow and -OF alike, so both renders use the same sample format.
  // The last case repeats the plain one through standard output.
  const Case cases[] = {{"", false}, {"M", false}, {"8", false}, {"8M", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("-OF") + c.modifiers + (c.to_stdout ? " -o -" : ""));
    int channels = 0;
    const std::vector<int32_t> wave = wave_samples(c.modifiers, &channels);
    // Without a lower bound, two empty renders would compare equal and the test would pass.
    ASSERT_GT(wave.size(), 10000u);
    const std::string flac = dir.file("song.flac");
    if (c.to_stdout) {
      // The bytes caught from standard output are saved under the usual name, so the same reader
      // and checks serve both ways of writing.
      std::string bytes;
      ASSERT_EQ(render(std::string("-OF") + c.modifiers, "-", &bytes), 0);
      std::ofstream(flac, std::ios::binary).write(bytes.data(),
                                                  static_cast<std::streamsize>(bytes.size()));
    } else {
      ASSERT_EQ(render(std::string("-OF") + c.modifiers, flac), 0);
    }
    DecodedAudio audio;
    ASSERT_EQ(test_support::read_flac(flac, audio), "");
    EXPECT_EQ(audio.channels, channels);
    EXPECT_EQ(audio.rate, 32000);
    // For empty modifiers the first character is the terminating zero, which selects 16 bits.
    EXPECT_EQ(audio.bits, c.modifiers[0] == '8' ? 8 : 16);
    // Standard output cannot seek back: the length stays "unknown".
    EXPECT_EQ(audio.stated_frames, c.to_stdout ? 0 : static_cast<int64_t>(wave.size()) / channels);
    // Comparing inside EXPECT_TRUE keeps a failure short: it reports the two sizes instead of
    // printing both sample lists.
    EXPECT_TRUE(audio.samples == wave) << audio.samples.size() << " samples against "
                                       << wave.size();
    ASSERT_EQ(audio.comments.size(), 1u);
    EXPECT_EQ(audio.comments[0], "TITLE=Two Notes");
  }
}

TEST_F(EncodedOutputTest, OggDecodesToTheLengthAndLevelOfTheWaveRender) {
  if (!mode_built('v')) GTEST_SKIP() << "this build has no Ogg Vorbis mode";
  for (const char* modifiers : {"", "M"}) {
    SCOPED_TRACE(std::string("-Ov") + modifiers);
    int channels = 0;
    const std::vector<int32_t> wave = wave_samples(modifiers, &channels);
    const std::string ogg = dir.file("song.ogg");
    ASSERT_EQ(render(std::string("-Ov") + modifiers, ogg), 0);
    DecodedAudio audio;
    ASSERT_EQ(test_support::read_ogg_vorbis(ogg, audio), "");
    EXPECT_EQ(audio.channels, channels);
    EXPECT_EQ(audio.rate, 32000);
    // Vorbis is lossy, so the samples themselves cannot be compared. The count must still match
    // exactly, and the level nearly.
    ASSERT_EQ(audio.samples.size(), wave.size());
    // The mean square in decibels: samples that are all 1000 have a mean square of 1000000 and so
    // a level of 60.
    auto level = [](const std::vector<int32_t>& v) {
      double sum = 0;
      for (int32_t x : v) sum += static_cast<double>(x) * x;
      return 10 * std::log10(sum / static_cast<double>(v.size()));
    };
    // Half a decibel allows about 12 percent difference in power.
    EXPECT_NEAR(level(audio.samples), level(wave), 0.5);
    ASSERT_EQ(audio.comments.size(), 1u);
    EXPECT_EQ(audio.comments[0], "TITLE=Two Notes");
  }
}

}  // namespace
