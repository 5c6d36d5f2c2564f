// The built program: faults a listener hears.  Each case renders a small
// song made here with a patch or SoundFont made here and looks at the
// samples of the WAVE file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "instruments/instrument.h"
#include "platform/platform.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/patch_writer.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr double TWO_PI = 6.283185307179586;

// One note on `channel` (0-based) held `ticks` (480 a quarter note at
// 120 beats a minute unless the writer says otherwise).
std::vector<uint8_t> one_note_song(int channel, int note, int ticks = 240) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  t.note_on(0, channel, note, 100).note_off(ticks, channel, note).end(0);
  f.tracks.push_back(t);
  return f.bytes();
}

struct Render {
  test_support::ProcessResult run;
  int channels = 0;
  int rate = 0;
  std::string header_error;
  std::vector<int16_t> samples;  // interleaved

  int peak() const {
    int m = 0;
    for (int16_t v : samples) m = std::max(m, std::abs(static_cast<int>(v)));
    return m;
  }
};

class SoundProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = platform::make_temp_dir("sondrel-sound-");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  std::string write_song(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string f = path(name);
    write(f, std::string(bytes.begin(), bytes.end()));
    return f;
  }

  Render render(const std::string& config, const std::vector<std::string>& options,
                const std::string& song) {
    const std::string out = path("out.wav");
    fs::remove(out);
    std::vector<std::string> args = {test_support::sondrel_program_path(),
                                     "-c", path(config), "-id", "-Ow", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(song);
    test_support::RunOptions run_options;
    run_options.merge_error = true;
    Render r;
    r.run = test_support::run_program(args, test_support::home_env(dir.string()), run_options);
    std::vector<uint8_t> data;
    test_support::WavHeader header;
    r.header_error = test_support::parse_wav(test_support::read_file_bytes(out), header, &data);
    r.channels = header.channels;
    r.rate = static_cast<int>(header.rate);
    if (r.header_error.empty() && header.bits == 16)
      for (size_t i = 0; i + 1 < data.size(); i += 2)
        r.samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
    return r;
  }

  fs::path dir;
};

// A ping-pong loop far shorter than one pitch step: 100 points, a loop of
// one and a half points from the start, a root two octaves under the
// lowest MIDI note (every note is many points a sample), all six envelope
// rates 63 (the envelope is stripped, so the loop holds only while the key
// is down).  The walk must stay within the data while it loops and after
// the note-off, when the plain walk goes on from where the loop left it.
TEST_F(SoundProgramTest, PingPongLoopShorterThanAStepStaysInTheData) {
  PatchSampleSpec s;
  std::vector<int16_t> wave(100);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = static_cast<int16_t>(std::lround(3000.0 * std::sin(TWO_PI * i / 25.0)));
  s.data = bytes_of_16bit(wave);
  s.loop_start = 0;
  s.loop_end = 2;       // one point (16-bit data: bytes)
  s.fractions = 0x80;   // and half a point more
  s.root_freq = 2044;   // two octaves under MIDI note 0
  s.modes = SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_PINGPONG;
  PatchSpec patch;
  patch.samples.push_back(s);
  ASSERT_TRUE(write_patch_file(path("short.pat"), patch));
  write(path("short.cfg"), "dir " + dir.string() + "\nbank 0\n 0 short.pat\n");

  // Notes across the keyboard, some short (the note-off comes while the walk
  // bounces), at once and one after another.
  smf::File f;
  f.format = 0;
  smf::Track t;
  for (int note : {0, 24, 60, 96, 127}) t.note_on(0, 0, note, 127);
  for (int note : {0, 24, 60, 96, 127}) t.note_off(note == 0 ? 3 : 0, 0, note);
  for (int note : {12, 48, 72, 108}) t.note_on(1, 0, note, 127).note_off(1, 0, note);
  t.end(0);
  f.tracks.push_back(t);
  const Render r = render("short.cfg", {}, write_song("short.mid", f.bytes()));
  ASSERT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_EQ(r.header_error, "");
  // Interpolation between the data's points never goes beyond them: nine
  // voices at most add up, each scaled down by the mix.
  EXPECT_GT(r.peak(), 0);
  EXPECT_LT(r.peak(), 9 * 3000 * 2);
}

// SoundFont generator numbers.
enum { G_KEY_RANGE = 43, G_INSTRUMENT = 41, G_SAMPLE = 53, G_MODES = 54, G_ROOT_KEY = 58 };

// Drum set 0 of a bank whose one kick zone spans keys 35-36 (as FluidR3's
// "Std Kick" does): every key of the range sounds, none outside it.
TEST_F(SoundProgramTest, DrumZoneSoundsOnEveryKeyOfItsRange) {
  Sf2Spec font;
  font.sample_data.resize(4200);
  for (size_t i = 0; i < 4000; i++)
    font.sample_data[i] = static_cast<int16_t>(
        std::lround(12000.0 * std::exp(-static_cast<double>(i) / 1500.0) * std::sin(i * 0.05)));
  Sf2Sample sample;
  sample.name = "Kick";
  sample.start = 0;
  sample.end = 4000;
  sample.pitch = 35;
  font.samples = {sample};
  font.instruments = {
      {"Std Kick", {{{sf2_range(G_KEY_RANGE, 35, 36), sf2_gen(G_ROOT_KEY, 35),
                      sf2_gen(G_MODES, 0), sf2_gen(G_SAMPLE, 0)}}}}};
  Sf2Preset kit;
  kit.name = "Standard";
  kit.bank = 128;
  kit.preset = 0;
  kit.zones = {{{sf2_gen(G_INSTRUMENT, 0)}}};
  font.presets = {kit};
  ASSERT_TRUE(write_sf2_file(path("kit.sf2"), font));
  write(path("kit.cfg"), "soundfont " + path("kit.sf2") + "\n");

  struct Case {
    int key;
    bool sounds;
  };
  for (const Case c : {Case{35, true}, Case{36, true}, Case{34, false}, Case{37, false}}) {
    const Render r = render("kit.cfg", {}, write_song("kick.mid", one_note_song(9, c.key)));
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.header_error, "") << "key " << c.key;
    if (c.sounds)
      EXPECT_GT(r.peak(), 300) << "key " << c.key << "\n" << r.run.out;
    else
      EXPECT_EQ(r.peak(), 0) << "key " << c.key;
  }
}

// A looping sine (441 Hz at note 69 by its root), held while the key is
// down and released quickly: the dry signal ends soon after the note-off.
void write_sine_config(const std::string& dir_name, const std::string& patch_path,
                       const std::string& config_path) {
  PatchSampleSpec s;
  std::vector<int16_t> wave(1000);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(TWO_PI * i / 100.0)));
  s.data = bytes_of_16bit(wave);
  s.loop_start = 0;
  s.loop_end = static_cast<int32_t>(s.data.size());
  s.root_freq = 441000;
  s.modes = SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE;
  PatchSpec patch;
  patch.samples.push_back(s);
  ASSERT_TRUE(write_patch_file(patch_path, patch));
  std::ofstream(config_path, std::ios::binary) << "dir " << dir_name << "\nbank 0\n 0 "
                                               << patch_path << "\n";
}

// The first frame (of `channel` in a stereo render) louder than `level`,
// or -1.
long first_frame_above(const Render& r, int channel, int level) {
  for (size_t i = static_cast<size_t>(channel); i < r.samples.size(); i += 2)
    if (std::abs(static_cast<int>(r.samples[i])) > level) return static_cast<long>(i / 2);
  return -1;
}

// The last frame louder than `level` on either side, or -1.
long last_frame_above(const Render& r, int level) {
  for (size_t i = r.samples.size(); i-- > 0;)
    if (std::abs(static_cast<int>(r.samples[i])) > level) return static_cast<long>(i / 2);
  return -1;
}

TEST_F(SoundProgramTest, GlobalReverbAddsATailToTheMix) {
  write_sine_config(dir.string(), path("sine.pat"), path("sine.cfg"));
  const std::string song = write_song("note.mid", one_note_song(0, 69, 240));
  const Render dry = render("sine.cfg", {"-EFreverb=0", "-EFchorus=0"}, song);
  const Render wet = render("sine.cfg", {"-EFreverb=2", "-EFchorus=0"}, song);
  ASSERT_EQ(dry.run.status, 0) << dry.run.out;
  ASSERT_EQ(wet.run.status, 0) << wet.run.out;
  ASSERT_EQ(dry.channels, 2);
  ASSERT_NE(dry.samples, wet.samples);
  // After the dry note has died away the reverb still sounds for a while.
  const long dry_end = last_frame_above(dry, 16);
  const long wet_end = last_frame_above(wet, 16);
  ASSERT_GT(dry_end, 0);
  EXPECT_GT(wet_end, dry_end + wet.rate / 20) << "dry " << dry_end << " wet " << wet_end;
}

TEST_F(SoundProgramTest, LeftDelayIsAsLongAsAsked) {
  write_sine_config(dir.string(), path("sine.pat"), path("sine.cfg"));
  const std::string song = write_song("note.mid", one_note_song(0, 69, 2400));
  struct Case {
    std::string option;
    double seconds;  // the measured delay
    bool warned;
  };
  for (const Case& c : {Case{"-EFdelay=l,500", 0.5, false}, Case{"-EFdelay=l,25", 0.025, false},
                        Case{"-EFdelay=l,5000", 2.0, true}}) {
    const Render r = render("sine.cfg", {c.option, "-EFreverb=0", "-EFchorus=0"}, song);
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.channels, 2);
    const long left = first_frame_above(r, 0, 100), right = first_frame_above(r, 1, 100);
    ASSERT_GE(right, 0) << c.option;
    ASSERT_GE(left, 0) << c.option;
    EXPECT_NEAR(static_cast<double>(left - right) / r.rate, c.seconds, 0.001) << c.option;
    EXPECT_EQ(r.run.out.find("longer than 2000 ms") != std::string::npos, c.warned)
        << c.option << "\n" << r.run.out;
  }
}

}  // namespace
