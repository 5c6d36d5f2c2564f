// A corpus module played by the built program into a WAVE file: the song's
// length, clearly audible, no runs of clipped samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/midi/midi_test_util.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

class ModuleRenderTest : public MidiTest {};

TEST_F(ModuleRenderTest, AModulePlaysToAWaveFileOfItsLength) {
  const fs::path song = fs::path(SONDREL_CORPUS_DIR) / "modules" / "high-score.mod";
  if (!fs::exists(song)) GTEST_SKIP() << "no module corpus at " << song;

  // The song's length as the reader finds it at the program's rate.
  player.settings.output_rate = 22050;
  std::ifstream in(song, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(read(bytes, "high-score.mod").empty()) << all_messages();
  const long song_samples = total;
  ASSERT_GT(song_samples, 22050L * 30);

  TempDir dir("sondrel-module-render-");
  const std::string cfg = dir.file("empty.cfg"), out = dir.file("song.wav");
  std::ofstream(cfg) << "# modules bring their own samples\n";
  const test_support::ProcessResult run = test_support::run_sondrel(
      {"-c", cfg, "-idvv", "-Ow", "-s", "22050", "-o", out, song.string()}, dir.path.string());
  const std::string& output = run.out;
  ASSERT_EQ(run.status, 0) << output << run.failure;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex(R"((\d+) supported events, (\d+) samples)")))
      << output;
  EXPECT_EQ(std::stol(m[2]), song_samples);

  test_support::WavHeader h;
  std::vector<uint8_t> data;
  ASSERT_EQ(test_support::parse_wav(test_support::read_file_bytes(out), h, &data), "");
  EXPECT_EQ(h.rate, 22050u);
  ASSERT_EQ(h.channels, 2u);
  ASSERT_EQ(h.bits, 16u);
  const long frames = static_cast<long>(data.size() / 4);
  // The whole song, then at most the ring-out and the reverb tail.
  EXPECT_GE(frames, song_samples - 4096);
  EXPECT_LE(frames, song_samples + 22050L * 5);

  // Clearly audible throughout, and no clipping storms (a run is four or
  // more full-scale samples in a row on one side).
  long loud = 0, clipped_runs = 0;
  long loud_seconds = 0, seconds = 0;
  int run_length[2] = {0, 0};
  long loud_in_second = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    if (s > 1000 || s < -1000) {
      loud++;
      loud_in_second++;
    }
    int& r = run_length[(i / 2) % 2];
    if (s == 32767 || s == -32768) {
      if (++r == 4) clipped_runs++;
    } else {
      r = 0;
    }
    if ((i / 2) % (22050 * 2) == 22050 * 2 - 1) {
      seconds++;
      if (loud_in_second > 22050 / 10) loud_seconds++;
      loud_in_second = 0;
    }
  }
  EXPECT_GT(loud, frames / 5);
  EXPECT_GT(loud_seconds, (song_samples / 22050) * 8 / 10) << "of " << seconds << " seconds";
  EXPECT_LT(clipped_runs, 10);
}
