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
enum {
  G_PAN = 17,
  G_ATTACK = 34,
  G_DECAY = 36,
  G_SUSTAIN = 37,
  G_RELEASE = 38,
  G_KEY_RANGE = 43,
  G_INSTRUMENT = 41,
  G_ATTENUATION = 48,
  G_SAMPLE = 53,
  G_MODES = 54,
  G_ROOT_KEY = 58,
};

// The peak of one side of a stereo render over [from, to) seconds.
int side_peak(const Render& r, int side, double from, double to) {
  const auto first = static_cast<size_t>(from * r.rate), last = static_cast<size_t>(to * r.rate);
  int m = 0;
  for (size_t i = first; i < last && 2 * i + 1 < r.samples.size(); i++)
    m = std::max(m, std::abs(static_cast<int>(r.samples[2 * i + static_cast<size_t>(side)])));
  return m;
}

// Levels of a SoundFont voice as the format defines them, against the same
// looping sine at full velocity, volume and expression: the attenuation
// counts at 0.4 of its centibels; velocity, volume and expression on the
// concave curve (40 log10(x / 127) dB); the decay falls 100 dB in its time
// to a sustain given in centibels; the attack rises linearly in amplitude,
// and a note released during it falls from where it was.
TEST_F(SoundProgramTest, SoundFontLevelsFollowTheFormat) {
  Sf2Spec font;
  font.sample_data.resize(1048);
  for (size_t i = 0; i < 1000; i++)
    font.sample_data[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(TWO_PI * i / 100.0)));
  Sf2Sample sine;
  sine.name = "Sine";
  sine.start = 0;
  sine.end = 1000;
  sine.loop_start = 0;
  sine.loop_end = 1000;
  sine.pitch = 69;  // 441 Hz at 44100 Hz: close to A4
  font.samples = {sine};
  // Programs 0..3: plain, attenuated by 50 dB, a 1 s decay to 20 dB down, a
  // 1 s attack and a 1 s release.
  const std::vector<std::vector<Sf2Gen>> zones = {
      {},
      {sf2_gen(G_ATTENUATION, 500)},
      {sf2_gen(G_DECAY, 0), sf2_gen(G_SUSTAIN, 200)},
      {sf2_gen(G_ATTACK, 0), sf2_gen(G_RELEASE, 0)},
  };
  for (size_t i = 0; i < zones.size(); i++) {
    std::vector<Sf2Gen> gens = zones[i];
    gens.push_back(sf2_gen(G_MODES, 1));
    gens.push_back(sf2_gen(G_SAMPLE, 0));
    font.instruments.push_back({"I" + std::to_string(i), {{gens}}});
    Sf2Preset preset;
    preset.name = "P" + std::to_string(i);
    preset.preset = static_cast<uint16_t>(i);
    preset.zones = {{{sf2_gen(G_INSTRUMENT, static_cast<int>(i))}}};
    font.presets.push_back(preset);
  }
  ASSERT_TRUE(write_sf2_file(path("levels.sf2"), font));
  write(path("levels.cfg"), "soundfont " + path("levels.sf2") + "\n");

  struct Case {
    const char* what;
    int program, velocity, volume, expression;
    double seconds;      // the note's length
    double from, to;     // the window measured
    double decibels;     // against the plain program at full level
    double tolerance;
  };
  const Case cases[] = {
      {"full", 0, 127, 127, 127, 1.0, 0.3, 0.5, 0.0, 0.2},
      {"attenuation 500", 1, 127, 127, 127, 1.0, 0.3, 0.5, -20.0, 0.3},
      {"velocity 64", 0, 64, 127, 127, 1.0, 0.3, 0.5, -11.9, 0.3},
      {"volume 64", 0, 127, 64, 127, 1.0, 0.3, 0.5, -11.9, 0.3},
      {"expression 32", 0, 127, 127, 32, 1.0, 0.3, 0.5, -24.0, 0.3},
      {"sustain 200", 2, 127, 127, 127, 1.0, 0.5, 0.9, -20.0, 0.3},
      // 100 dB a second from 12 ms (the shortest attack and hold).
      {"decaying", 2, 127, 127, 127, 1.0, 0.112, 0.114, -10.0, 1.0},
      {"half the attack", 3, 127, 127, 127, 2.0, 0.49, 0.51, -6.0, 0.5},
      // Released at half gain: 100 dB a second from -6 dB.
      {"released in the attack", 3, 127, 127, 127, 0.5, 0.52, 0.53, -8.0, 1.0},
  };
  int reference = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    smf::File f;
    f.format = 0;
    smf::Track t;
    t.control(0, 0, 7, c.volume).control(0, 0, 11, c.expression).program(0, 0, c.program);
    t.note_on(0, 0, 69, c.velocity).note_off(static_cast<uint32_t>(c.seconds * 960), 0, 69);
    t.end(960);
    f.tracks.push_back(t);
    const Render r = render("levels.cfg", {"-s", "44100", "-EFreverb=0", "-EFchorus=0"},
                            write_song("levels.mid", f.bytes()));
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.header_error, "");
    ASSERT_EQ(r.channels, 2);
    const int peak = side_peak(r, 0, c.from, c.to);
    if (reference == 0) {
      reference = peak;
      ASSERT_GT(reference, 1000);
      ASSERT_LT(reference, 32767);
    }
    ASSERT_GT(peak, 0);
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(peak) / reference), c.decibels, c.tolerance);
  }
}

// A drum key with two zones, the sides of a stereo sound (pan -500 and
// +500): both sound, each on its own side.
TEST_F(SoundProgramTest, SoundFontDrumSoundsEveryZoneOfItsKey) {
  Sf2Spec font;
  font.sample_data.resize(4100);
  for (size_t i = 0; i < 4000; i++)
    font.sample_data[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(i * 0.05)));
  Sf2Sample sample;
  sample.name = "Snare";
  sample.start = 0;
  sample.end = 4000;
  sample.pitch = 38;
  font.samples = {sample};
  font.instruments = {{"Snare",
                       {{{sf2_range(G_KEY_RANGE, 38, 38), sf2_gen(G_PAN, -500), sf2_gen(G_SAMPLE, 0)}},
                        {{sf2_range(G_KEY_RANGE, 38, 38), sf2_gen(G_PAN, 500), sf2_gen(G_SAMPLE, 0)}}}}};
  Sf2Preset kit;
  kit.name = "Standard";
  kit.bank = 128;
  kit.zones = {{{sf2_gen(G_INSTRUMENT, 0)}}};
  font.presets = {kit};
  ASSERT_TRUE(write_sf2_file(path("stereo.sf2"), font));
  write(path("stereo.cfg"), "soundfont " + path("stereo.sf2") + "\n");
  const Render r = render("stereo.cfg", {"-s", "44100", "-EFreverb=0", "-EFchorus=0"},
                          write_song("snare.mid", one_note_song(9, 38)));
  ASSERT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_EQ(r.header_error, "");
  ASSERT_EQ(r.channels, 2);
  const int left = side_peak(r, 0, 0.0, 0.1), right = side_peak(r, 1, 0.0, 0.1);
  EXPECT_GT(left, 300);
  EXPECT_GT(right, 300);
  EXPECT_NEAR(left, right, left / 20);
}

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
