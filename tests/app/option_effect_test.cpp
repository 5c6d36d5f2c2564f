// The built program: key command-line options change what is rendered, not
// only what is stored.  Each case renders a small song made here with a
// looping sine patch made here, and looks at the result (the WAVE header,
// the peak, silence, the statistics the player prints).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

// `count` notes at once on channel 1, held half a second.
std::vector<uint8_t> chord_song(int count) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  for (int i = 0; i < count; i++) t.note_on(0, 0, 20 + i, 100);
  for (int i = 0; i < count; i++) t.note_off(i == 0 ? 240 : 0, 0, 20 + i);
  t.end(0);
  f.tracks.push_back(t);
  return f.bytes();
}

class OptionEffectTest : public RenderTest {
 protected:
  OptionEffectTest() : RenderTest("sondrel-option-effect-") {}
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(write_patch_file(path("tone.pat"), sine_patch()));
    // Every program of bank 0 and the snare of drum set 0 are the sine; other
    // drum notes have no instrument and stay silent.
    write(path("test.cfg"),
          "dir " + dir.string() + "\nbank 0\n 0 tone.pat\ndrumset 0\n 38 tone.pat\n");
  }
};

// A statistic the player prints at the end of a song ("Notes cut: N").
int statistic(const std::string& out, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(name + ": ([0-9]+)"))) return -1;
  return std::atoi(m[1].str().c_str());
}

TEST_F(OptionEffectTest, PolyphonyLimitReachesTheSynthesizer) {
  // 80 notes start together and are held: every note beyond the voice limit
  // finds no voice it may take and is counted as cut or lost.
  const std::string song = write_song("chord.mid", chord_song(80));
  struct Case {
    std::vector<std::string> options;
    int dropped;
  } cases[] = {
      {{}, 16},  // the default 64 voices
      {{"-p", "256"}, 0},
      {{"-p", "8"}, 72},
      {{"-p", "100a"}, 0},  // a limit with the reduction toggle
  };
  for (const Case& c : cases) {
    const std::string label = c.options.empty() ? "(default)" : c.options[1];
    const Render r = render("test.cfg", c.options, song);
    ASSERT_EQ(r.run.status, 0) << label << "\n" << r.run.out << r.run.err;
    const int cut = statistic(r.run.out, "Notes cut");
    const int lost = statistic(r.run.out, "Notes lost totally");
    ASSERT_GE(cut, 0) << label << "\n" << r.run.out;
    ASSERT_GE(lost, 0) << label << "\n" << r.run.out;
    EXPECT_EQ(cut + lost, c.dropped) << label << "\n" << r.run.out;
  }
}

TEST_F(OptionEffectTest, OutputRateReachesTheWaveHeader) {
  const std::string song = write_song("note.mid", one_note_song(0, 69));
  struct Case {
    std::vector<std::string> options;
    uint32_t rate;
    uint32_t channels;
  } cases[] = {
      {{}, 32000, 2},  // the WAVE mode's own rate
      {{"-s", "22050"}, 22050, 2},
      {{"-s", "44.1"}, 44100, 2},
      {{"-s", "8000", "-OwM"}, 8000, 1},
  };
  for (const Case& c : cases) {
    const std::string label = c.options.empty() ? "(default)" : c.options[1];
    const Render r = render("test.cfg", c.options, song);
    ASSERT_EQ(r.run.status, 0) << label << "\n" << r.run.out << r.run.err;
    ASSERT_EQ(r.header_error, "") << label;
    EXPECT_EQ(r.header.rate, c.rate) << label;
    const uint32_t channels = c.channels;
    EXPECT_EQ(r.header.channels, channels) << label;
    EXPECT_EQ(r.header.byte_rate, c.rate * 2 * channels) << label;
    // Half a second of note and its release: the data follows the rate.
    EXPECT_GE(r.header.data_size, c.rate / 2 * 2 * channels) << label;
  }
}

TEST_F(OptionEffectTest, AmplificationScalesThePeak) {
  // The loader scales the patch to full loudness, so amplifications above
  // the default reach the mixing gain's ceiling; the cases stay below it.
  const std::string song = write_song("note.mid", one_note_song(0, 69));
  const Render base = render("test.cfg", {"-A", "20"}, song);
  ASSERT_EQ(base.run.status, 0) << base.run.out << base.run.err;
  ASSERT_GT(base.peak(), 500);
  struct Case {
    std::vector<std::string> options;
    double ratio;  // peak over the peak at 20 percent
  } cases[] = {
      {{"-A", "40"}, 2.0},
      {{}, 3.5},  // the default, 70 percent
      {{"-A", "0"}, 0.0},
  };
  for (const Case& c : cases) {
    const std::string label = c.options.empty() ? "(default)" : c.options[1];
    const Render r = render("test.cfg", c.options, song);
    ASSERT_EQ(r.run.status, 0) << label << "\n" << r.run.out << r.run.err;
    EXPECT_EQ(r.samples.size(), base.samples.size()) << label;
    EXPECT_NEAR(r.peak(), base.peak() * c.ratio, base.peak() * 0.02) << label;
  }
}

TEST_F(OptionEffectTest, DrumAndQuietChannelsDecideWhatSounds) {
  // Note 60 is a tone on a melodic channel and has no instrument in the drum
  // set; so it sounds exactly when its channel is not a drum channel.
  struct Case {
    std::vector<std::string> options;
    int channel;  // 1-based, as the options count
    int note;
    bool sounds;
  } cases[] = {
      {{}, 1, 60, true},
      {{}, 10, 60, false},            // channel 10 is a drum channel
      {{}, 10, 38, true},             // ... and its snare is there
      {{"-D", "1"}, 1, 60, false},    // channel 1 becomes one
      {{"-D", "-10"}, 10, 60, true},  // channel 10 stops being one
      {{"-D", "0"}, 10, 60, true},    // no drum channels at all
      {{"-Q", "1"}, 1, 60, false},    // a quiet channel is dropped
      {{"-Q", "2"}, 1, 60, true},     // ... and only that one
      {{"-Q", "10"}, 10, 38, false},
  };
  for (const Case& c : cases) {
    std::string label = "channel " + std::to_string(c.channel) + " note " + std::to_string(c.note);
    for (auto& o : c.options) label += " " + o;
    const std::string song = write_song("note.mid", one_note_song(c.channel - 1, c.note));
    const Render r = render("test.cfg", c.options, song);
    ASSERT_EQ(r.run.status, 0) << label << "\n" << r.run.out << r.run.err;
    ASSERT_EQ(r.header_error, "") << label;
    if (c.sounds)
      EXPECT_GT(r.peak(), 1000) << label;
    else
      EXPECT_EQ(r.peak(), 0) << label;
  }
}

TEST_F(OptionEffectTest, OutputModeAndNameChooseTheFile) {
  const std::string song = write_song("note.mid", one_note_song(0, 69));
  struct Case {
    std::string mode;
    std::string name;
    std::string magic;  // first bytes of the file
  } cases[] = {
      {"-Ow", "out.wav", "RIFF"},
      {"-Oa", "out.aiff", "FORM"},
      {"-Ou", "out.au", ".snd"},
  };
  for (const Case& c : cases) {
    const std::string out = path(c.name);
    const ProcessResult r = run({"-c", path("test.cfg"), "-id", c.mode, "-o", out, song});
    ASSERT_EQ(r.status, 0) << c.mode << "\n" << r.out << r.err;
    const std::vector<uint8_t> bytes = test_support::read_file_bytes(out);
    ASSERT_GE(bytes.size(), 1000u) << c.mode;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic) << c.mode;
  }

  // "-o -": the audio goes to standard output, the messages to standard
  // error, and the samples are those of the file render.
  const Render to_file = render("test.cfg", {}, song);
  const Render to_stdout = render("test.cfg", {"-o", "-"}, song);
  ASSERT_EQ(to_stdout.run.status, 0) << to_stdout.run.err;
  ASSERT_EQ(to_stdout.header_error, "");
  EXPECT_EQ(to_stdout.samples, to_file.samples);
  EXPECT_NE(to_stdout.run.err.find("Playing "), std::string::npos) << to_stdout.run.err;
  EXPECT_FALSE(fs::exists(path("out.wav"))) << "the later -o wins";
}

TEST_F(OptionEffectTest, LoneDashReadsTheSongFromStandardInput) {
  const std::vector<uint8_t> bytes = one_note_song(0, 69);
  const std::string song = write_song("note.mid", bytes);
  const Render by_name = render("test.cfg", {}, song);
  const Render piped =
      render("test.cfg", {}, "-", {.input = std::string(bytes.begin(), bytes.end())});
  ASSERT_EQ(piped.run.status, 0) << piped.run.out << piped.run.err;
  EXPECT_EQ(piped.run.err.find("Try "), std::string::npos) << piped.run.err;
  ASSERT_EQ(piped.header_error, "");
  EXPECT_GT(piped.peak(), 1000);
  EXPECT_EQ(piped.samples, by_name.samples);
}

TEST_F(OptionEffectTest, TheHomeConfigurationComesFromTheEnvironment) {
  // The instruments are only in the home folder's configuration, so the
  // note sounds exactly when the program found that folder through HOME,
  // else "home" (on Windows the same variable: names there ignore case).
  const fs::path home = dir / "home";
  fs::create_directories(home);
  write((home / "_sondrel.cfg").string(), "dir " + dir.string() + "\nbank 0\n 0 tone.pat\n");
  write(path("plain.cfg"), "# the instruments come from the home configuration\n");
  const std::string song = write_song("note.mid", one_note_song(0, 69));
  std::vector<std::string> base;  // the usual environment without its home
  for (const std::string& e : test_support::home_env(dir.string()))
    if (e.rfind("HOME=", 0) != 0) base.push_back(e);
  struct Case {
    std::string label;
    std::string entry;  // the home entry in place of the scratch HOME
    bool sounds;
  } cases[] = {
      {"HOME", "HOME=" + home.string(), true},
      {"home", "home=" + home.string(), true},
      {"no home", "", false},
      {"HOME elsewhere", "HOME=" + dir.string(), false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = base;
    if (!c.entry.empty()) env.push_back(c.entry);
    const Render r = render("plain.cfg", {}, song, {.input = "", .env = &env});
    ASSERT_EQ(r.run.status, 0) << c.label << "\n" << r.run.out << r.run.err << r.run.failure;
    ASSERT_EQ(r.header_error, "") << c.label;
    if (c.sounds)
      EXPECT_GT(r.peak(), 1000) << c.label;
    else
      EXPECT_EQ(r.peak(), 0) << c.label;
  }
}

}  // namespace
