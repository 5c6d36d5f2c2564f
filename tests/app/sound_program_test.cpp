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

#include "instruments/instrument.h"
#include "render_fixture.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr double TWO_PI = 6.283185307179586;

class SoundProgramTest : public RenderTest {
 protected:
  SoundProgramTest() : RenderTest("sondrel-sound-") {}

  // The messages go with standard output, as a user sees them.
  Render render(const std::string& config, const std::vector<std::string>& options,
                const std::string& song) const {
    return RenderTest::render(config, options, song, {.input = "", .env = nullptr, .merge_error = true});
  }

  // sine.cfg: the looping sine (441 Hz at note 69 by its root), held while
  // the key is down and released quickly, as program 0 of bank 0.
  void write_sine_config() const {
    ASSERT_TRUE(write_patch_file(path("sine.pat"), sine_patch()));
    write(path("sine.cfg"), "dir " + dir.string() + "\nbank 0\n 0 sine.pat\n");
  }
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
      EXPECT_GT(r.peak(), 1000) << "key " << c.key << "\n" << r.run.out;
    else
      EXPECT_EQ(r.peak(), 0) << "key " << c.key;
  }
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
  write_sine_config();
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
  write_sine_config();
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
