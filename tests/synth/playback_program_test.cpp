// The built program playing file lists from start to end: every corpus song
// rendered with both instrument sets to a WAVE file of the song's length,
// a full disk that ends each file with an error while the list goes on, and
// an unreadable file passed over the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs the program in `folder` (its home too).
ProgramRun run_in(const fs::path& folder, const std::vector<std::string>& args) {
  const test_support::ProcessResult p = test_support::run_sondrel(args, folder.string());
  ProgramRun r;
  r.status = p.status;
  r.output = p.out;
  if (!p.failure.empty()) r.output += "\n(the test could not run the program: " + p.failure + ")";
  return r;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

class PlaybackProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = platform::make_temp_dir("sondrel-program-");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  ProgramRun run(const std::vector<std::string>& args) const { return run_in(dir, args); }
  // Two songs of one held note each (one.mid, two.mid); their paths.
  std::vector<std::string> write_two_songs() const {
    std::vector<std::string> songs;
    for (const char* name : {"one.mid", "two.mid"}) {
      smf::File f;
      f.format = 0;
      smf::Track t;
      t.note_on(0, 0, 60, 100).note_off(1920, 0, 60).end();
      f.tracks.push_back(t);
      const std::vector<uint8_t> bytes = f.bytes();
      std::ofstream(file(name), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      songs.push_back(file(name));
    }
    return songs;
  }
  fs::path dir;
};

// One corpus song with one instrument set: "freepats" (the corpus patches)
// or "timgm6mb" (the Debian SoundFont).
struct CorpusRender {
  std::string set;
  std::string song;
};

void PrintTo(const CorpusRender& c, std::ostream* os) { *os << c.set << " " << c.song; }

std::vector<CorpusRender> corpus_renders() {
  std::vector<CorpusRender> renders;
  const fs::path midi = fs::path(SONDREL_CORPUS_DIR) / "midi";
  std::error_code ec;
  std::vector<std::string> songs;
  for (const auto& e : fs::directory_iterator(midi, ec))
    if (e.path().extension() == ".mid") songs.push_back(e.path().filename().string());
  std::sort(songs.begin(), songs.end());
  for (const char* set : {"freepats", "timgm6mb"})
    for (const std::string& song : songs) renders.push_back({set, song});
  // Without the corpus one case remains, to say that it was skipped.
  if (renders.empty()) renders.push_back({"", ""});
  return renders;
}

class CorpusRenderTest : public PlaybackProgramTest,
                         public testing::WithParamInterface<CorpusRender> {};

// Every corpus song renders to a WAVE file of the song's length, clearly
// audible and without runs of clipped samples.
TEST_P(CorpusRenderTest, RendersTheSongToAWaveFileOfItsLength) {
  const CorpusRender& c = GetParam();
  const fs::path corpus = SONDREL_CORPUS_DIR;
  if (c.song.empty()) GTEST_SKIP() << "corpus not found at " << corpus;
  const fs::path song = corpus / "midi" / c.song;
  std::vector<std::string> args = {"-idvv"};
  if (c.set == "freepats") {
    args.insert(args.end(), {"-L", (corpus / "freepats").string(), "-c", "freepats.cfg"});
  } else {
    const char* sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(sf2)) GTEST_SKIP() << sf2 << " is not installed (timgm6mb-soundfont)";
    std::ofstream(file("sf2.cfg")) << "soundfont " << sf2 << "\n";
    args.insert(args.end(), {"-c", file("sf2.cfg")});
  }
  const std::string out = file("song.wav");
  args.insert(args.end(), {"-Ow", "-s", "22050", "-o", out, song.string()});
  const ProgramRun r = run(args);
  ASSERT_EQ(r.status, 0) << r.output;

  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.output, m, std::regex(R"((\d+) supported events, (\d+) samples)")))
      << r.output;
  const long samples = std::stol(m[2]);
  ASSERT_GT(samples, 22050L * 30);

  test_support::WavHeader h;
  std::vector<uint8_t> data;
  ASSERT_EQ(test_support::parse_wav(test_support::read_file_bytes(out), h, &data), "");
  EXPECT_EQ(h.rate, 22050u);
  EXPECT_EQ(h.channels, 2u);
  const long frames = static_cast<long>(h.data_size / 4);
  EXPECT_EQ(static_cast<size_t>(h.data_size), data.size());
  // The whole song, then at most the ring-out (1 s, six half-seconds, 20
  // frames) and the one-second reverb tail, unless the song ended early.
  if (r.output.find("MIDI events are ignored") == std::string::npos) {
    EXPECT_GE(frames, samples);
  }
  EXPECT_GT(frames, samples - 4096);
  EXPECT_LE(frames, samples + 22050L * 5 + 20);
  // The reported playing time counts every frame written.
  EXPECT_NE(r.output.find("Playing time: ~" + std::to_string(frames / 22050 + 2) + " seconds"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Notes lost totally: "), std::string::npos);

  // Clearly audible, and no clipping storms: a run is four or more
  // consecutive full-scale samples on one side.
  long loud = 0, clipped_runs = 0;
  int run_length[2] = {0, 0};
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    if (s > 1000 || s < -1000) loud++;
    int& run_here = run_length[(i / 2) % 2];
    if (s == 32767 || s == -32768) {
      if (++run_here == 4) clipped_runs++;
    } else {
      run_here = 0;
    }
  }
  EXPECT_GT(loud, frames / 10);
  EXPECT_LT(clipped_runs, 10);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRenderTest, testing::ValuesIn(corpus_renders()),
                         [](const testing::TestParamInfo<CorpusRender>& param_info) {
                           std::string name = param_info.param.set + "_" + param_info.param.song;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name == "_" ? std::string("no_corpus") : name;
                         });

TEST_F(PlaybackProgramTest, AFullDiskEndsEachFileWithAnErrorAndTheListGoesOn) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows has no full device like /dev/full";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  std::ofstream(file("empty.cfg")) << "# no instruments\n";
  const std::vector<std::string> songs = write_two_songs();
  const ProgramRun r = run({"-c", file("empty.cfg"), "-Or", "-o", "/dev/full", songs[0], songs[1]});
  // A failed output ends the run with status 1.  Each file stops at its
  // first block with the writer's message, and the second file is still
  // played after the first failed.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count_of(r.output, "/dev/full: No space left on device"), 2) << r.output;
  EXPECT_NE(r.output.find("Playing " + songs[1]), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Playing time"), std::string::npos) << r.output;
}

TEST_F(PlaybackProgramTest, AnUnreadableFileIsPassedOverAndTheListGoesOn) {
  std::ofstream(file("empty.cfg")) << "# no instruments\n";
  const std::vector<std::string> songs = write_two_songs();
  const std::string raw = file("out.raw");
  const ProgramRun again =
      run({"-c", file("empty.cfg"), "-Or", "-o", raw, file("missing.mid"), songs[1]});
  // The list goes on, and the missing song ends the run with status 1.
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("No such file or directory"), std::string::npos) << again.output;
  EXPECT_EQ(count_of(again.output, "Playing time: ~"), 1) << again.output;
  // With no instruments nothing sounds: the song ends after its first
  // block of 4096 frames, then the one-second tail (16-bit stereo, 32000 Hz).
  EXPECT_NE(again.output.find("MIDI events are ignored"), std::string::npos) << again.output;
  EXPECT_EQ(fs::file_size(raw), 4u * (4096 + 32000));
}

}  // namespace
