// The patch loader: header checks, sample conversions, mode clean-up, the
// cache, and the freepats corpus.
#include "instruments/patch_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/common.h"
#include "io/url.h"
#include "tests/support/load_doubles.h"
#include "tests/support/patch_writer.h"
#include "tests/support/recording_interface.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture, so changes to ctx, such as another output rate, last until the end
// of that test.
struct PatchLoaderTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  PatchLoadContext ctx;  // 44100 Hz, control ratio 44
  SampleFilterDouble filter;

  void SetUp() override {
    player.ctl = &capture;
    filter.connect(player);
  }

  // Goes from a patch description to bytes to a memory stream and into read_patch, with no file,
  // search path or cache involved. The caller owns the result, unlike a pointer from load_patch,
  // which belongs to the cache.
  std::unique_ptr<Instrument> read(const PatchSpec& patch, const PatchOptions& options = {}) {
    UrlPtr url(url_mem_open(player, write_patch(patch)));
    return read_patch(player, url.get(), "test.pat", options, ctx);
  }
};

PatchSampleSpec sample16(const std::vector<int16_t>& values) {
  PatchSampleSpec s;
  s.modes = SAMPLE_16BIT;
  s.data = bytes_of_16bit(values);
  return s;
}

// The variants are copies of one valid patch with a single change each, so a failure can be put
// down to that change. A patch without samples is still accepted and gives an instrument with a
// sample count of 0.
TEST_F(PatchLoaderTest, HeaderFormsAndTheirFailures) {
  struct Case {
    const char* what;
    PatchSpec patch;
    bool loads;
    const char* message;
  };
  PatchSpec plain;
  plain.samples.push_back(sample16({1, 2, 3, 4}));
  PatchSpec mac = plain;
  mac.macbinary = true;
  PatchSpec v100 = plain;
  v100.version = "100";
  PatchSpec bad = plain;
  bad.bad_magic = true;
  PatchSpec two_instruments = plain;
  two_instruments.instruments = 2;
  PatchSpec two_layers = plain;
  two_layers.layers = 2;
  PatchSpec short_data = plain;
  // The header announces 20 bytes while the four 16-bit values supply 8, the numbers quoted in the
  // expected message.
  short_data.samples[0].header_length = 20;  // 8 bytes follow
  PatchSpec empty;
  const Case cases[] = {
      {"plain", plain, true, nullptr},
      {"MacBinary prefix", mac, true, nullptr},
      {"GF1PATCH100", v100, true, nullptr},
      {"no instrument or layer count", empty, true, nullptr},
      {"bad magic", bad, false, "test.pat: not an instrument"},
      {"two instruments", two_instruments, false, "Can't handle patches with 2 instruments"},
      {"two layers", two_layers, false, "Can't handle instruments with 2 layers"},
      {"short data", short_data, false, "Too small this patch length: 8 < 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without clearing, a message from an earlier case could satisfy a later one. It also means
    // that the count after the loop covers just the last case.
    capture.messages.clear();
    auto ip = read(c.patch);
    EXPECT_EQ(ip != nullptr, c.loads);
    if (c.message) {
      EXPECT_TRUE(capture.contains(c.message));
    }
    if (ip) {
      EXPECT_EQ(ip->type, INSTRUMENT_PATCH);
      EXPECT_EQ(ip->sample_count, static_cast<int>(c.patch.samples.size()));
    }
  }
  EXPECT_EQ(capture.count_containing("Error reading sample 0"), 1);  // the short one
}

// A sample that cannot be read fails the whole patch: the result is null and not an instrument
// with fewer samples.
TEST_F(PatchLoaderTest, TruncatedSampleHeaderIsAReadError) {
  PatchSpec patch;
  patch.samples.push_back(sample16({1, 2}));
  std::vector<uint8_t> bytes = write_patch(patch);
  bytes.resize(239 + 50);
  UrlPtr url(url_mem_open(player, bytes));
  EXPECT_EQ(read_patch(player, url.get(), "x", {}, ctx), nullptr);
  EXPECT_TRUE(capture.contains("Error reading sample 0"));
}

// Unsigned bytes are centred on 0x80: subtract that and shift left by 8. 0x80 gives 0, 0xFF gives
// 0x7F00, 0x00 gives -32768, 0x7F gives -1 * 256 = -256 and 0x90 gives 0x1000.
TEST_F(PatchLoaderTest, EightBitUnsignedBecomesSigned16Bit) {
  PatchSpec patch;
  PatchSampleSpec s;
  s.modes = SAMPLE_UNSIGNED;
  s.data = {0x80, 0xFF, 0x00, 0x7F, 0x90};
  s.loop_start = 1;
  s.loop_end = 3;
  patch.samples.push_back(s);
  auto ip = read(patch);
  ASSERT_TRUE(ip);
  const Sample& sp = ip->samples[0];
  // Lengths and loop points are fixed-point numbers with FRACTION_BITS fraction bits, so five
  // samples are stored as 5 shifted left by that amount.
  ASSERT_EQ(sp.data_length, 5 << FRACTION_BITS);
  EXPECT_EQ(sp.loop_start, 1 << FRACTION_BITS);
  EXPECT_EQ(sp.loop_end, 3 << FRACTION_BITS);
  const int16_t expected[] = {0, 0x7F00, -32768, -256, 0x1000, 0x1000 /* guard */};
  // Reads six entries for a length of five: the buffer holds one more point than data_length says.
  for (int i = 0; i < 6; i++) EXPECT_EQ(sp.data[i], expected[i]) << i;
  EXPECT_EQ(sp.owns_data, 1);
  // Normalised: the loudest point (32768) reaches full scale.
  EXPECT_DOUBLE_EQ(sp.volume, 1.0);
}

// Loop points arrive in bytes and are halved for 16-bit data. One extra byte carries both
// fractions, the low half for the start and the high half for the end: 0x5A gives 0xA00 and 0x500.
TEST_F(PatchLoaderTest, SixteenBitLoopWithFractions) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({100, -200, 300, -16384, 500, 600, 700, 800});
  s.modes |= SAMPLE_LOOPING;
  s.loop_start = 4;  // bytes: sample 2
  s.loop_end = 12;   // sample 6
  s.fractions = 0x5A;
  s.sample_rate = 22050;
  s.low_freq = 100000;
  s.high_freq = 200000;
  s.root_freq = 150000;
  patch.samples.push_back(s);
  auto ip = read(patch);
  ASSERT_TRUE(ip);
  const Sample& sp = ip->samples[0];
  EXPECT_EQ(sp.loop_start, (2 << FRACTION_BITS) | 0xA00);
  EXPECT_EQ(sp.loop_end, (6 << FRACTION_BITS) | 0x500);
  EXPECT_EQ(sp.data_length, 8 << FRACTION_BITS);
  EXPECT_EQ(sp.data[8], 800);  // guard repeats the last sample
  EXPECT_EQ(sp.sample_rate, 22050);
  EXPECT_EQ(sp.low_freq, 100000);
  EXPECT_EQ(sp.high_freq, 200000);
  EXPECT_EQ(sp.root_freq, 150000);
  EXPECT_EQ(sp.low_vel, 0);
  EXPECT_EQ(sp.high_vel, 127);
  // The peak is taken by magnitude, so the negative value -16384 sets the gain here.
  EXPECT_DOUBLE_EQ(sp.volume, 2.0);        // 32768 / 16384
  EXPECT_TRUE(sp.modes & SAMPLE_SUSTAIN);  // looping implies sustain
}

TEST_F(PatchLoaderTest, PingPongLoopIsKept) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2, 3, 4});
  s.modes |= SAMPLE_LOOPING | SAMPLE_PINGPONG | SAMPLE_ENVELOPE;
  s.envelope_rate = {20, 20, 20, 20, 20, 20};
  s.loop_start = 2;
  s.loop_end = 6;
  patch.samples.push_back(s);
  // In these option lists the first value is the panning, the second the amp, the third the note,
  // the fourth and fifth the stripping of loop and envelope, and the last the tail. -1 leaves a
  // choice to the loader.
  auto ip = read(patch, PatchOptions{-1, -1, -1, -1, -1, 0});
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->samples[0].modes,
            SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_PINGPONG | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE);
}

// The data is turned round at load time and the loop mirrored with it. In a 16-byte sample the old
// end 10 becomes the start, (16 - 10) / 2 = 3, and the old start 2 becomes the end, (16 - 2) / 2 =
// 7. The start stays below the end because the two swap roles.
TEST_F(PatchLoaderTest, ReverseSampleIsTurnedAroundWithItsLoop) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2, 3, 4, 5, 6, 7, 8});
  s.modes |= SAMPLE_REVERSE;
  s.loop_start = 2;  // sample 1
  s.loop_end = 10;   // sample 5
  patch.samples.push_back(s);
  auto ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  const Sample& sp = ip->samples[0];
  for (int i = 0; i < 8; i++) EXPECT_EQ(sp.data[i], 8 - i);
  EXPECT_EQ(sp.data[8], 1);
  EXPECT_EQ(sp.loop_start, (16 - 10) / 2 << FRACTION_BITS);
  EXPECT_EQ(sp.loop_end, (16 - 2) / 2 << FRACTION_BITS);
  EXPECT_FALSE(sp.modes & SAMPLE_REVERSE);
  // The source had no looping flag; turning the sample round replaces the reverse flag with it.
  EXPECT_TRUE(sp.modes & SAMPLE_LOOPING);
  EXPECT_TRUE(capture.contains("Reverse loop in test.pat"));
}

// The top two bits of a rate byte choose a shift and the low six are the value: 0x3F is 63 << 9,
// 0x40 is 0 << 6, 0x85 is 5 << 3 = 40 and 0xC1 is 1 << 0. The result is scaled by the control
// ratio and the output rate.
TEST_F(PatchLoaderTest, EnvelopeRatesAndOffsets) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2});
  s.modes |= SAMPLE_LOOPING | SAMPLE_ENVELOPE;
  s.envelope_rate = {0x3F, 0xC1, 0x85, 0x00, 0x40, 0xFF};
  s.envelope_offset = {255, 250, 128, 7, 1, 0};
  patch.samples.push_back(s);

  auto ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  const Sample& a = ip->samples[0];
  // 44100 Hz, ratio 44: ((0x3F << 9) * 44100 / 44100 * 44) << 9, and so on.
  EXPECT_EQ(a.envelope_rate[0], 726663168);
  EXPECT_EQ(a.envelope_rate[1], 22528);  // 1 << 0, * 44, << 9
  EXPECT_EQ(a.envelope_rate[2], (40 * 44) << 9);
  EXPECT_EQ(a.envelope_rate[3], 0);
  EXPECT_EQ(a.envelope_rate[4], 0);  // 0x40: 0 << 6
  EXPECT_EQ(a.envelope_rate[5], (63 * 44) << 9);
  // An offset byte is shifted left by 22, so 255 gives 0x3FC00000, which still fits a signed
  // 32-bit number.
  EXPECT_EQ(a.envelope_offset[0], 0x3FC00000);
  EXPECT_EQ(a.envelope_offset[1], 250 << 22);
  EXPECT_EQ(a.envelope_offset[2], 128 << 22);
  EXPECT_EQ(a.envelope_offset[3], 7 << 22);

  // 22050 Hz, ratio 22, fast decay: 40 * 44100 / 22050 = 80, * 22, << 10.
  ctx.output_rate = 22050;
  ctx.control_ratio = 22;
  ctx.fast_decay = true;
  ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->samples[0].envelope_rate[2], 1802240);
}

// A release time in ms replaces the patch's own last three stages. All six rates are 10 in the
// patch, so a stage left unchanged would show.
TEST_F(PatchLoaderTest, ModifiedReleaseShapesTheTail) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2});
  s.modes |= SAMPLE_LOOPING | SAMPLE_ENVELOPE;
  s.envelope_rate = {10, 10, 10, 10, 10, 10};
  patch.samples.push_back(s);
  ctx.modify_release = 100;
  auto ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  const Sample& sp = ip->samples[0];
  // (1069547520 / 44100) * 44 * 1000 / 100, truncated.
  EXPECT_EQ(sp.envelope_rate[3], 10671222);
  // In the units of the offset bytes this is 5 << 22, and the two stages after it end at 4 << 22.
  EXPECT_EQ(sp.envelope_offset[3], 0x1400000);
  EXPECT_EQ(sp.envelope_rate[4], 0x32000000);
  EXPECT_EQ(sp.envelope_rate[5], 0x32000000);
  EXPECT_EQ(sp.envelope_offset[4], 0x1000000);
  EXPECT_EQ(sp.envelope_offset[5], 0x1000000);

  // Below 6 ms the release counts as 6 ms; fast decay doubles the rate.
  ctx.output_rate = 22050;
  ctx.control_ratio = 22;
  // 1 ms is raised to 6: 1069547520 / 22050 * 22 * 1000 / 6 is about 177853707, and fast decay
  // doubles it to 355707414.
  ctx.modify_release = 1;
  ctx.fast_decay = true;
  ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->samples[0].envelope_rate[3], 355707414);
}

// Three samples separate the cases: all values set, one of rate and depth missing, and no sweep.
// Steps are cut to whole numbers, for example 248.47 to 248.
TEST_F(PatchLoaderTest, TremoloAndVibratoSteps) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2});
  s.tremolo_sweep = 10;
  s.tremolo_rate = 20;
  s.tremolo_depth = 30;
  s.vibrato_sweep = 5;
  s.vibrato_rate = 40;
  s.vibrato_depth = 50;
  patch.samples.push_back(s);
  PatchSampleSpec none = sample16({1, 2});
  // An effect needs both a rate and a depth. If one is 0, its fields all stay 0, even the one that
  // was given.
  none.tremolo_rate = 20;  // depth 0: no tremolo
  none.vibrato_depth = 9;  // rate 0: no vibrato
  patch.samples.push_back(none);
  PatchSampleSpec no_sweep = s;
  // The sweep is a divisor in the step formulas, so 0 needs its own path: the sweep step is 0
  // while the rate and depth still apply.
  no_sweep.tremolo_sweep = 0;
  no_sweep.vibrato_sweep = 0;
  patch.samples.push_back(no_sweep);

  auto ip = read(patch);
  ASSERT_TRUE(ip);
  const Sample& a = ip->samples[0];
  EXPECT_EQ(a.tremolo_sweep_step, 248);  // 44 * 0x260000 / (10 * 44100)
  EXPECT_EQ(a.tremolo_phase_step, 17);   // 20 * 44 * 0x8000 / (44100 * 38)
  EXPECT_EQ(a.tremolo_depth, 30);
  EXPECT_EQ(a.vibrato_control_ratio, 654);  // 44100 * 38 / (40 * 64)
  // Uses the already shortened ratio 654. The exact 654.6 would give 7393, so the ratio must be
  // calculated and cut first.
  EXPECT_EQ(a.vibrato_sweep_step, 7386);    // 654 * 38 * 65536 / (5 * 44100)
  EXPECT_EQ(a.vibrato_depth, 50);
  const Sample& b = ip->samples[1];
  EXPECT_EQ(b.tremolo_phase_step, 0);
  EXPECT_EQ(b.tremolo_depth, 0);
  EXPECT_EQ(b.vibrato_control_ratio, 0);
  EXPECT_EQ(b.vibrato_depth, 0);
  const Sample& c = ip->samples[2];
  EXPECT_EQ(c.tremolo_sweep_step, 0);
  EXPECT_EQ(c.tremolo_phase_step, 17);
  EXPECT_EQ(c.vibrato_sweep_step, 0);
  EXPECT_EQ(c.vibrato_control_ratio, 654);
  EXPECT_TRUE(capture.contains(" * no tremolo"));
  EXPECT_TRUE(capture.contains(" * no vibrato"));
}

// Each case names the flags going in, the flags left and the message for the step that removed
// something. Looping adds sustain first, and the envelope is judged after that, which is why
// "looped with envelope" ends with all three.
TEST_F(PatchLoaderTest, ModeCleanUp) {
  const std::array<uint8_t, 6> normal = {20, 20, 20, 20, 20, 20};
  const std::array<uint8_t, 6> question_marks = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
  struct Case {
    const char* what;
    uint8_t modes;
    std::array<uint8_t, 6> rates;
    uint8_t last_offset;
    PatchOptions options;
    uint8_t expected;
    const char* message;
  };
  const uint8_t L = SAMPLE_LOOPING, P = SAMPLE_PINGPONG, S = SAMPLE_SUSTAIN, E = SAMPLE_ENVELOPE;
  // Three policies: decide lets the loader judge the flags, drum strips loop and envelope whatever
  // they look like, and keep turns the clean-up off, so an envelope without a loop survives.
  const PatchOptions decide{-1, -1, -1, -1, -1, 0};
  const PatchOptions drum{-1, -1, 36, 1, 1, 0};
  const PatchOptions keep{-1, -1, -1, 0, 0, 0};
  // Ping-pong alone counts as a loop, so the first rule does not fire, but it does not bring
  // sustain with it, so the envelope goes. Rates are odd if all six are 0x3F, and a last offset is
  // odd from 100 up.
  const Case cases[] = {
      {"no loop", S | E, normal, 0, decide, 0, " - No loop, removing sustain and envelope"},
      {"weird rates", L | E, question_marks, 0, decide, L | S, " - Weirdness, removing envelope"},
      {"weird last offset", L | E, normal, 100, decide, L | S, " - Weirdness, removing envelope"},
      {"offset 99 is fine", L | E, normal, 99, decide, L | S | E, nullptr},
      {"no sustain", P | E, normal, 0, decide, P, " - No sustain, removing envelope"},
      {"looped with envelope", L | E, normal, 0, decide, L | S | E, nullptr},
      {"drum", L | S | E, normal, 0, drum, 0, " - Removing loop and/or sustain"},
      {"drum envelope", E, normal, 0, drum, 0, " - Removing envelope"},
      {"keep", E, normal, 0, keep, E, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.messages.clear();
    PatchSpec patch;
    PatchSampleSpec s = sample16({1, 2, 3, 4});
    // The flags are combined as int, so the cast back to the byte field is written out.
    s.modes = static_cast<uint8_t>(SAMPLE_16BIT | c.modes);
    s.loop_end = 6;
    s.envelope_rate = c.rates;
    s.envelope_offset[5] = c.last_offset;
    patch.samples.push_back(s);
    auto ip = read(patch, c.options);
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->samples[0].modes, SAMPLE_16BIT | c.expected);
    if (c.message) {
      EXPECT_TRUE(capture.contains(c.message));
    }
    // Without a note option the sample's fixed note is 0 and not -1.
    EXPECT_EQ(ip->samples[0].fixed_note, c.options.note == -1 ? 0 : c.options.note);
  }
}

// Reads the same patch twice, first with the loader's own choices and then with every value given,
// to show that an option replaces the calculated value and is not combined with it.
TEST_F(PatchLoaderTest, VolumeAmpPanningAndTail) {
  PatchSpec patch;
  PatchSampleSpec silent = sample16({0, 0, 0, 0});
  // A silent sample has a peak of 0, by which the gain cannot be divided.
  patch.samples.push_back(silent);
  PatchSampleSpec looped = sample16({10, -20, 30, 40, 50, 60});
  looped.modes |= SAMPLE_LOOPING;
  looped.loop_start = 2;
  looped.loop_end = 8;
  looped.panning = 7;
  patch.samples.push_back(looped);

  auto ip = read(patch);
  ASSERT_TRUE(ip);
  // All-zero data: nothing to normalise, the gain stays 1.0.
  EXPECT_DOUBLE_EQ(ip->samples[0].volume, 1.0);
  EXPECT_DOUBLE_EQ(ip->samples[1].volume, 32768.0 / 60);
  // The header's small panning value is spread over the 0 to 127 range, while the panning option
  // of 127 below is taken as it is.
  EXPECT_EQ(ip->samples[1].panning, 60);  // 7 * 8 + 4
  EXPECT_EQ(ip->samples[1].data_length, 6 << FRACTION_BITS);

  ip = read(patch, PatchOptions{127, 120, -1, 0, 0, 1});
  ASSERT_TRUE(ip);
  // An amp option is a percentage that takes the place of normalising: 120 / 100, regardless of
  // the peak of 60.
  EXPECT_DOUBLE_EQ(ip->samples[1].volume, 1.2);
  EXPECT_EQ(ip->samples[1].panning, 127);
  // The loop ends at byte 8, which is sample 4, so the last two of the six samples go.
  EXPECT_EQ(ip->samples[1].data_length, 4 << FRACTION_BITS);  // tail stripped at loop end
  EXPECT_TRUE(capture.contains(" - Stripping tail"));
}

// The loop points lie far outside the 8 bytes of data, and the largest fraction could push a
// corrected end past the last sample again. The checks compare the points with each other, so the
// exact correction is left open.
TEST_F(PatchLoaderTest, DamagedLengthsStayInsideTheData) {
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2, 3, 4});
  s.modes |= SAMPLE_LOOPING;
  s.loop_start = -100;
  s.loop_end = 4000;
  s.fractions = 0xFF;
  patch.samples.push_back(s);
  auto ip = read(patch, PatchOptions{-1, -1, -1, 0, 0, 0});
  ASSERT_TRUE(ip);
  const Sample& sp = ip->samples[0];
  EXPECT_GE(sp.loop_start, 0);
  EXPECT_LE(sp.loop_start, sp.loop_end);
  EXPECT_LE(sp.loop_end, sp.data_length);

  PatchSpec huge;
  PatchSampleSpec h = sample16({1});
  // A huge announced length must be refused from the bytes available, and the negative one below
  // must not be taken for a small size. Both give null.
  h.header_length = 0x7FFFFFF0;
  huge.samples.push_back(h);
  EXPECT_EQ(read(huge), nullptr);
  PatchSpec negative;
  PatchSampleSpec n = sample16({1});
  n.header_length = -4;
  negative.samples.push_back(n);
  EXPECT_EQ(read(negative), nullptr);
}

// The counters are captured by reference and show that each hook ran once for the one sample. The
// first hook sees the fixed-point length, the second a plain count of 2 points.
TEST_F(PatchLoaderTest, PreResampleAndAntialiasHooks) {
  int resampled = 0, filtered = 0;
  filter.on_pre_resample = [&](Sample& s) {
    resampled++;
    EXPECT_EQ(s.data_length, 2 << FRACTION_BITS);
  };
  filter.on_antialias = [&](int16_t* data, int32_t count, int32_t rate) {
    filtered++;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rate, 44100);
    // Changing a point here shows that the filter works on the instrument's own buffer: the 0 is
    // found in the result below.
    data[0] = 0;
  };
  PatchSpec patch;
  patch.samples.push_back(sample16({1000, 2000}));
  ctx.antialiasing = true;
  auto ip = read(patch, PatchOptions{-1, -1, 40, 1, 1, 0});
  ASSERT_TRUE(ip);
  EXPECT_EQ(resampled, 1);
  EXPECT_EQ(filtered, 1);
  EXPECT_EQ(ip->samples[0].data[0], 0);
  EXPECT_DOUBLE_EQ(ip->samples[0].volume, 32768.0 / 2000);  // measured after filtering
}

// The bytes of the name are added up and the low seven bits kept, giving a bucket from 0 to 127.
// "ab" is 97 + 98 = 195, and 195 & 127 = 67.
TEST(PatchCache, BucketIsTheSignedByteSum) {
  EXPECT_EQ(patch_cache_bucket(""), 0);
  EXPECT_EQ(patch_cache_bucket("a"), 'a' & 127);
  EXPECT_EQ(patch_cache_bucket("ab"), ('a' + 'b') & 255 & 127);
  const char high[] = {static_cast<char>(0xFF), 'b', 0};  // -1 + 98
  EXPECT_EQ(patch_cache_bucket(high), 97);
}

// Slots 0 and 2 have the same options and share one instrument. Slot 1 differs in amp, which is
// worked into the sample volume at load time, so it needs an instrument of its own.
TEST_F(PatchLoaderTest, CacheIsKeyedByNameAndOptions) {
  TempDir dir("sondrel-patch-");
  PatchSpec patch;
  patch.samples.push_back(sample16({1, 2, 3, 4}));
  ASSERT_TRUE(write_patch_file(dir.file("piano.pat"), patch));
  add_to_pathlist(player, dir.path.string().c_str());

  ToneBank* bank = alloc_bank(player, false, 0);
  for (int prog : {0, 1, 2}) {
    ToneBankElement& e = bank->tone[prog];
    e.name = "piano";  // found as piano.pat
    e.note = e.pan = e.strip_loop = e.strip_envelope = e.strip_tail = -1;
    e.amp = -1;
  }
  bank->tone[1].amp = 120;
  Instrument* a = load_patch(player, "piano", bank, false, 0, "Tonebank 0 0");
  Instrument* b = load_patch(player, "piano", bank, false, 1, "Tonebank 0 1");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(patch_cache_size(player), 2);
  // Cleared so that the message about a cached patch must come from the third load.
  capture.messages.clear();
  Instrument* c = load_patch(player, "piano", bank, false, 2, "Tonebank 0 2");
  EXPECT_EQ(c, a);
  EXPECT_EQ(patch_cache_size(player), 2);
  EXPECT_TRUE(capture.contains(" * Cached"));
  EXPECT_TRUE(capture.contains("Tonebank 0 2: piano"));

  // The default instrument's options (all "none") differ from a slot's.
  Instrument* d = load_patch(player, "piano", nullptr, false, 0, nullptr);
  EXPECT_NE(d, a);
  EXPECT_TRUE(capture.contains("Loading instrument piano"));

  EXPECT_EQ(load_patch(player, "nothing-here", bank, false, 0, nullptr), nullptr);
  EXPECT_TRUE(capture.contains("Instrument `nothing-here' can't be found."));

  free_patch_cache(player, false);
  EXPECT_EQ(patch_cache_size(player), 0);
}

// Follows the drum defaults from the slot to the loaded sample: with nothing given, the note
// becomes the slot number 36, and loop and envelope are stripped. The patch has both, so their
// absence afterwards shows that the defaults were applied.
TEST_F(PatchLoaderTest, DrumDefaultsFromTheSlot) {
  TempDir dir("sondrel-patch-");
  PatchSpec patch;
  PatchSampleSpec s = sample16({1, 2, 3, 4});
  s.modes |= SAMPLE_LOOPING | SAMPLE_ENVELOPE;
  s.envelope_rate = {20, 20, 20, 20, 20, 20};
  s.loop_end = 6;
  patch.samples.push_back(s);
  ASSERT_TRUE(write_patch_file(dir.file("kick.pat"), patch));
  add_to_pathlist(player, dir.path.string().c_str());
  ToneBank* drums = alloc_bank(player, true, 0);
  ToneBankElement& e = drums->tone[36];
  e.name = "kick.pat";
  e.note = e.pan = e.strip_loop = e.strip_envelope = e.strip_tail = -1;
  e.amp = -1;
  const PatchOptions o = effective_patch_options(drums, true, 36);
  // Panning, amp and tail keep their -1; a drum slot supplies defaults for the other three alone.
  EXPECT_EQ(o, (PatchOptions{-1, -1, 36, 1, 1, -1}));
  Instrument* ip = load_patch(player, "kick.pat", drums, true, 36, nullptr);
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->samples[0].modes, SAMPLE_16BIT);
  EXPECT_EQ(ip->samples[0].fixed_note, 36);

  // A tone bank leaves loop and envelope to be decided.
  EXPECT_EQ(effective_patch_options(drums, false, 36), (PatchOptions{-1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(effective_patch_options(nullptr, true, 36), (PatchOptions{-1, -1, -1, 0, 0, 0}));
}

// ---- the freepats corpus ----

std::string corpus_freepats() { return std::string(SONDREL_CORPUS_DIR) + "/freepats"; }

// The patch names of freepats.cfg (second word of program lines).
std::vector<std::string> freepats_patch_names() {
  // A missing file is no error here: the first getline fails and the list stays empty.
  std::ifstream in(corpus_freepats() + "/freepats.cfg");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    // Blank lines and lines of one word are passed over. A program line starts with a digit, and a
    // second word starting with '#' is a comment and not a name.
    if (!(words >> first >> second)) continue;
    if (first[0] >= '0' && first[0] <= '9' && second[0] != '#') names.push_back(second);
  }
  return names;
}

TEST_F(PatchLoaderTest, FreepatsPatchesAllLoad) {
  if (!fs::exists(corpus_freepats() + "/freepats.cfg"))
    GTEST_SKIP() << "no freepats corpus at " << corpus_freepats();
  add_to_pathlist(player, corpus_freepats().c_str());
  std::vector<std::string> names = freepats_patch_names();
  // Guards against a list that came out empty or short, with which the loop below would pass
  // without testing anything.
  ASSERT_GT(names.size(), 100u);
  int loaded = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // No bank is given, so loops and envelopes stay as the patches have them and the loop checks
    // below see real loop points.
    Instrument* ip = load_patch(player, name.c_str(), nullptr, false, 0, nullptr);
    ASSERT_TRUE(ip);
    ASSERT_GT(ip->sample_count, 0);
    for (const Sample& s : ip->samples) {
      EXPECT_GT(s.data_length, 0);
      EXPECT_LE(s.loop_end, s.data_length);
      EXPECT_LE(s.loop_start, s.loop_end);
      EXPECT_GT(s.volume, 0.0);
    }
    loaded++;
  }
  EXPECT_EQ(loaded, static_cast<int>(names.size()));
  // The loader may report details, but no error is accepted from any of the patches.
  EXPECT_TRUE(capture.of_kind(MSG_ERROR).empty());
}

// Converted fields of real patches against values worked out by hand from
// their header bytes (44100 Hz output, control ratio 44).
TEST_F(PatchLoaderTest, FreepatsFieldsMatchTheirHeaderBytes) {
  if (!fs::exists(corpus_freepats() + "/freepats.cfg"))
    GTEST_SKIP() << "no freepats corpus at " << corpus_freepats();
  add_to_pathlist(player, corpus_freepats().c_str());

  // Bassoon, sample 4: fractions 0x1a, lengths 3224/2664/3206 bytes, rate
  // 31338, frequencies 109989/123458/116530, envelope rates 63 63 63 72 63 63,
  // offsets 246 246 246 0 0 0, tremolo 60/255/33, vibrato 60/200/10, modes
  // 0x65.
  ToneBank* bank = alloc_bank(player, false, 0);
  ToneBankElement& e = bank->tone[70];
  e.name = "Tone_000/070_Bassoon.pat";
  e.note = e.pan = e.strip_loop = e.strip_envelope = e.strip_tail = -1;
  e.amp = -1;
  Instrument* ip = load_patch(player, e.name.c_str(), bank, false, 70, "Tonebank 0 70");
  ASSERT_TRUE(ip);
  // Sample 4 is read next, so a shorter instrument has to stop the test here.
  ASSERT_GE(ip->sample_count, 5);
  const Sample& s = ip->samples[4];
  // Byte lengths are halved for 16-bit data: 3224, 2664 and 3206 give 1612, 1332 and 1603. The
  // fraction byte 0x1a puts 0xA00 on the start and 0x100 on the end.
  EXPECT_EQ(s.data_length, 1612 << FRACTION_BITS);
  EXPECT_EQ(s.loop_start, (1332 << FRACTION_BITS) | 0xA00);
  EXPECT_EQ(s.loop_end, (1603 << FRACTION_BITS) | 0x100);
  EXPECT_EQ(s.sample_rate, 31338);
  EXPECT_EQ(s.low_freq, 109989);
  EXPECT_EQ(s.high_freq, 123458);
  EXPECT_EQ(s.root_freq, 116530);
  EXPECT_EQ(s.panning, 60);
  // Rate byte 63: (63 << 9) * 44 << 9; 72 = 0x48: (8 << 6) * 44 << 9.
  const int32_t rates[6] = {726663168, 726663168, 726663168, 11534336, 726663168, 726663168};
  const int32_t offsets[6] = {246 << 22, 246 << 22, 246 << 22, 0, 0, 0};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(s.envelope_rate[i], rates[i]) << i;
    EXPECT_EQ(s.envelope_offset[i], offsets[i]) << i;
  }
  EXPECT_EQ(s.tremolo_sweep_step, 41);   // 44 * 0x260000 / (60 * 44100)
  EXPECT_EQ(s.tremolo_phase_step, 219);  // 255 * 44 * 0x8000 / (44100 * 38)
  EXPECT_EQ(s.tremolo_depth, 33);
  EXPECT_EQ(s.vibrato_control_ratio, 130);  // 44100 * 38 / (200 * 64)
  EXPECT_EQ(s.vibrato_sweep_step, 122);     // 130 * 38 * 65536 / (60 * 44100)
  EXPECT_EQ(s.vibrato_depth, 10);
  // The envelope survives the clean-up because one of the six rates is not 63 and the last offset
  // is 0.
  EXPECT_EQ(s.modes, SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE);
  // Sample 0 has tremolo and vibrato depth 0.
  EXPECT_EQ(ip->samples[0].tremolo_phase_step, 0);
  EXPECT_EQ(ip->samples[0].vibrato_control_ratio, 0);

  // Belltree as drum 84: fractions 0x59, lengths 65852/55460/60082, envelope
  // rates 63 63 220 220 63 63 (220 = 0xDC: 28 << 0); drum defaults strip loop,
  // sustain and envelope and fix the note.
  ToneBank* drums = alloc_bank(player, true, 0);
  ToneBankElement& d = drums->tone[84];
  d.name = "Drum_000/084_Belltree.pat";
  d.note = d.pan = d.strip_loop = d.strip_envelope = d.strip_tail = -1;
  d.amp = -1;
  ip = load_patch(player, d.name.c_str(), drums, true, 84, "Drumset 0 84(C)");
  ASSERT_TRUE(ip);
  const Sample& b = ip->samples[0];
  // The length is all of 65852 / 2 = 32926 samples and runs past the loop end at 30041, so a
  // drum's tail is not cut by default.
  EXPECT_EQ(b.data_length, 32926 << FRACTION_BITS);
  // Stripping the loop removes the flag and not the points, which are still converted: 0x59 gives
  // 0x900 for the start and 0x500 for the end.
  EXPECT_EQ(b.loop_start, (27730 << FRACTION_BITS) | 0x900);
  EXPECT_EQ(b.loop_end, (30041 << FRACTION_BITS) | 0x500);
  EXPECT_EQ(b.root_freq, 265125);
  // 28 * 44 = 1232, shifted left by 9, is 630784. The rates are also converted although the
  // envelope flag is gone.
  EXPECT_EQ(b.envelope_rate[2], 630784);
  EXPECT_EQ(b.envelope_offset[2], 8 << 22);
  EXPECT_EQ(b.modes, SAMPLE_16BIT);
  EXPECT_EQ(b.fixed_note, 84);
}

}  // namespace
