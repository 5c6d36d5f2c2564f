// SF3 banks (Ogg Vorbis samples): the decoded sample gets the records an
// SF2 bank of the same points gets, sounds at its pitch through the
// program, and damaged streams play silent with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/sf3_decoder.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "io/url.h"
#include "tests/support/recording_interface.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vorbis_writer.h"

namespace {

// SoundFont generator numbers, passed as the first argument of sf2_gen when a zone is built.
enum {
  G_START_OFS = 0,
  G_LOOP_START_OFS = 2,
  G_INSTRUMENT = 41,
  G_SAMPLE = 53,
  G_MODES = 54,
};

// A cycle that is a whole number of points keeps positions easy to reason about: every multiple of
// 100 is a rising zero crossing.
constexpr int SINE_RATE = 44000;  // 100 points per cycle of 440 Hz
constexpr int SINE_AMPLITUDE = 12000;

// `points` of a 440 Hz sine at SINE_RATE.
std::vector<int16_t> sine(int points) {
  // Point 0 is 0, point 25 the positive peak of 12000 and point 75 the negative one.
  std::vector<int16_t> v(static_cast<size_t>(points));
  for (int i = 0; i < points; i++)
    v[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(SINE_AMPLITUDE * std::sin(6.283185307179586 * i / 100.0)));
  return v;
}

// One preset (0, 0) over one instrument zone over sample 0, an A4 (key 69)
// at SINE_RATE with its loop at `loop_start..loop_end` and the zone
// starting `start_offset` points in.
Sf2Spec a4_bank(uint32_t points, uint32_t loop_start, uint32_t loop_end, int start_offset) {
  // Only the headers are filled in. The caller supplies the points, through make_sf3, sample_data
  // or sf2_equivalent, and the positions set here count points.
  Sf2Spec bank;
  Sf2Sample s;
  s.name = "A4";
  s.start = 0;
  s.end = points;
  s.loop_start = loop_start;
  s.loop_end = loop_end;
  s.rate = SINE_RATE;
  s.pitch = 69;
  bank.samples = {s};
  // The loop start offset is fixed at 10, so a header loop of 4400 plays from 4410. The sample
  // generator comes last because the format ends an instrument zone with it.
  bank.instruments = {{"Inst",
                       {{{sf2_gen(G_MODES, 1), sf2_gen(G_START_OFS, start_offset),
                          sf2_gen(G_LOOP_START_OFS, 10), sf2_gen(G_SAMPLE, 0)}}}}};
  Sf2Preset p;
  p.name = "Sine";
  p.zones = {{{sf2_gen(G_INSTRUMENT, 0)}}};
  bank.presets = {p};
  return bank;
}

// Each test gets its own player, whose messages land in `capture`, so warnings can be counted and
// compared.
struct Sf3Test : ::testing::Test {
  Player player;
  RecordingInterface capture;

  // The interface is attached before any bank is indexed, so messages from loading are captured. A
  // skip here keeps the test body from running at all.
  void SetUp() override {
    player.ctl = &capture;
    if (!sf3_supported()) GTEST_SKIP() << "this build has no Ogg Vorbis decoder";
  }

  // Indexes the bank from memory under `name`: the index result.
  int index(const std::vector<uint8_t>& bytes, const char* name, SoundFontConfigEntry** entry) {
    *entry = add_soundfont(player, name, -1, -1, -1, -1);
    // `*entry` is already set at this point, so the caller has the entry even when indexing fails.
    auto file = std::make_unique<InputFile>(url_mem_open(player, bytes));
    return index_soundfont_file(player, **entry, std::move(file), name);
  }
  // A failed index is recorded without stopping, since ASSERT macros cannot be used in a function
  // returning a value. Callers therefore check the result for null themselves.
  std::unique_ptr<Instrument> build(const std::vector<uint8_t>& bytes, const char* name) {
    SoundFontConfigEntry* entry = nullptr;
    EXPECT_EQ(index(bytes, name, &entry), 0);
    return soundfont_build_instrument(player, *entry, -1, 0, 0, -1);
  }
};

// Takes `a` as the sample decoded from SF3 and `b` as the one read from SF2. Every comparison is
// exact, as both hold the same points.
void expect_same_records(const Sample& a, const Sample& b) {
  EXPECT_EQ(a.loop_start, b.loop_start);
  EXPECT_EQ(a.loop_end, b.loop_end);
  EXPECT_EQ(a.data_length, b.data_length);
  EXPECT_EQ(a.sample_rate, b.sample_rate);
  EXPECT_EQ(a.low_freq, b.low_freq);
  EXPECT_EQ(a.high_freq, b.high_freq);
  EXPECT_EQ(a.root_freq, b.root_freq);
  EXPECT_EQ(a.panning, b.panning);
  EXPECT_EQ(a.fixed_note, b.fixed_note);
  EXPECT_EQ(a.envelope_rate, b.envelope_rate);
  EXPECT_EQ(a.envelope_offset, b.envelope_offset);
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.modes, b.modes);
  EXPECT_EQ(a.low_vel, b.low_vel);
  EXPECT_EQ(a.high_vel, b.high_vel);
  // Lengths are fixed point, so the shift gives whole points. The assertion must precede the loop,
  // which would otherwise read past the shorter array.
  const int32_t n = a.data_length >> FRACTION_BITS;
  ASSERT_EQ(n, b.data_length >> FRACTION_BITS);
  // Counting the differences gives one failure line instead of thousands.
  int differ = 0;
  for (int32_t i = 0; i <= n; i++) differ += a.data[i] != b.data[i];
  EXPECT_EQ(differ, 0) << "of " << n + 1 << " points, the guard included";
}

// The SF2 bank of the points an SF3 sample decodes to: `decoded` holds them
// from the zone's start offset on.
std::vector<uint8_t> sf2_equivalent(Sf2Spec bank, int start_offset, const Sample& decoded) {
  // Zeros stand in for the points the zone skips, which keeps the header's loop positions valid:
  // 50 zeros and 8750 decoded points make 8800 again. `bank` is a copy, so the caller's spec is
  // untouched.
  bank.sample_data.assign(static_cast<size_t>(start_offset), 0);
  const int32_t n = decoded.data_length >> FRACTION_BITS;
  bank.sample_data.insert(bank.sample_data.end(), decoded.data, decoded.data + n);
  bank.samples[0].end = static_cast<uint32_t>(bank.sample_data.size());
  return write_sf2(bank);
}

TEST_F(Sf3Test, DecodedSampleHasTheRecordsOfAnSf2BankOfTheSamePoints) {
  // The loop counts from the stream's first decoded point, the zone's
  // offsets in decoded points; version 3 or a version-2 bank whose header
  // marks the sample both decode.
  const int start_offset = 50;
  // The loop ends exactly at the sample's end, so an end that is off by a point would show in the
  // records.
  const Sf2Spec plain = a4_bank(8800, 4400, 8800, start_offset);
  for (int version : {3, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    Sf2Spec sf3 = make_sf3(plain, {sine(8800)});
    sf3.version = static_cast<uint16_t>(version);
    ASSERT_GT(sf3.sample_bytes.size(), 0u);
    ASSERT_EQ(sf3.samples[0].start, 0u);
    ASSERT_EQ(sf3.samples[0].end, sf3.sample_bytes.size());  // bytes, not points

    std::unique_ptr<Instrument> ip = build(write_sf2(sf3), "mem.sf3");
    ASSERT_NE(ip, nullptr);
    // The message after << is evaluated only on failure, when the list has an element 0.
    EXPECT_TRUE(capture.of_kind(MSG_WARNING).empty()) << capture.of_kind(MSG_WARNING)[0];
    ASSERT_EQ(ip->sample_count, 1);
    const Sample& s = ip->samples[0];
    EXPECT_EQ(s.sample_rate, SINE_RATE);
    // With the offset of 50, the length is 8750 points and the loop runs from 4360 to 8750.
    EXPECT_EQ(s.data_length, (8800 - start_offset) << FRACTION_BITS);
    EXPECT_EQ(s.loop_start, (4400 + 10 - start_offset) << FRACTION_BITS);
    EXPECT_EQ(s.loop_end, (8800 - start_offset) << FRACTION_BITS);
    // The decoded points are the sine from the offset on, within what the
    // lossy coding changes.
    const std::vector<int16_t> want = sine(8800);
    // Root mean square error, limited to 2% of the amplitude, or 240. A shift of the points would
    // raise it as well as bad decoding.
    double error = 0;
    for (int i = 0; i < 8800 - start_offset; i++) {
      const double d = s.data[i] - want[static_cast<size_t>(i + start_offset)];
      error += d * d;
    }
    EXPECT_LT(std::sqrt(error / (8800 - start_offset)), SINE_AMPLITUDE * 0.02);

    // The SF2 bank is built from the decoded points, not from the original sine, because the
    // coding is lossy and the comparison is exact.
    std::unique_ptr<Instrument> same = build(sf2_equivalent(plain, start_offset, s), "mem.sf2");
    ASSERT_NE(same, nullptr);
    ASSERT_EQ(same->sample_count, 1);
    expect_same_records(s, same->samples[0]);
    // The next pass uses the same names, so it starts with an empty bank list.
    player.inst.soundfonts.clear();
  }
}

// Breaks the stream of sample 0 in the bank's bytes.
using Damage = void (*)(std::vector<uint8_t>& bytes, size_t begin, size_t end);

TEST_F(Sf3Test, DamagedStreamPlaysSilentWithAMessage) {
  struct Case {
    const char* what;
    Damage damage;
  };
  const Case cases[] = {
      {"headers overwritten",
       [](std::vector<uint8_t>& b, size_t begin, size_t) {
         // The first 40 bytes stay, including the first page's "OggS" mark, so the data still
         // begins like an Ogg stream.
         for (size_t i = begin + 40; i < begin + 400; i++) b[i] = 0x55;
       }},
      {"an audio page before the last broken",
       [](std::vector<uint8_t>& b, size_t begin, size_t end) {
         // Each Ogg page starts with "OggS", so the marks give the page positions.
         std::vector<size_t> pages;
         for (size_t i = begin; i + 4 <= end; i++)
           if (std::memcmp(&b[i], "OggS", 4) == 0) pages.push_back(i);
         ASSERT_GE(pages.size(), 5u);  // two of headers, three of audio at least
         // The pages before this one are left whole, so the case also covers a stream that fails
         // after some audio was readable.
         const size_t body = pages[pages.size() - 2] + 100;
         // XOR with a nonzero value changes every byte, whatever it held.
         for (size_t i = body; i < body + 64; i++) b[i] ^= 0xA5;
       }},
      {"no Ogg data at all",
       [](std::vector<uint8_t>& b, size_t begin, size_t end) {
         // Neighbouring bytes differ by 37 modulo 256, so "OggS", with its two equal letters,
         // cannot appear.
         for (size_t i = begin; i < end; i++) b[i] = static_cast<uint8_t>(i * 37);
       }},
  };
  // A second of a sine with noise, which takes several audio pages.
  std::vector<int16_t> noisy = sine(44000);
  // A fixed seed gives the same noise on every run.
  uint32_t seed = 1;
  for (int16_t& v : noisy) {
    seed = seed * 1103515245 + 12345;
    // The shift leaves 0..4095, so the noise is -2048..2047. Added to a peak of 12000 it stays
    // within 16 bits.
    v = static_cast<int16_t>(v + static_cast<int>(seed >> 20) - 2048);
  }
  const Sf2Spec sf3 = make_sf3(a4_bank(44000, 4400, 44000, 0), {noisy});
  const std::vector<uint8_t> good = write_sf2(sf3);
  const long smpl = sf2_find_chunk(good, "smpl");
  ASSERT_GT(smpl, 0);
  // Skips the chunk's four-byte id and four-byte size.
  const size_t begin = static_cast<size_t>(smpl) + 8;
  // The sample starts at 0 and its end counts bytes, so it is the length of the stream within the
  // chunk.
  const size_t end = begin + sf3.samples[0].end;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes, begin, end);
    // Drops the previous case's messages, so the count of one below belongs to this case alone.
    capture.messages.clear();
    std::unique_ptr<Instrument> ip = build(bytes, "bad.sf3");
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(ip->sample_count, 1);
    const std::vector<std::string> warnings = capture.of_kind(MSG_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind from position 0 tests for a prefix; the reason inside the parentheses is left open.
    EXPECT_EQ(warnings[0].rfind("bad.sf3: sample A4: damaged Ogg Vorbis data (", 0), 0u)
        << warnings[0];
    const Sample& s = ip->samples[0];
    const int32_t n = s.data_length >> FRACTION_BITS;
    // The sample must keep a length: it is silent, not empty.
    EXPECT_GT(n, 0);
    int loud = 0;
    for (int32_t i = 0; i <= n; i++) loud += s.data[i] != 0;
    EXPECT_EQ(loud, 0);
    player.inst.soundfonts.clear();
  }
}

TEST_F(Sf3Test, BankOfAnUnknownVersionIsRefused) {
  Sf2Spec bank = a4_bank(100, 0, 100, 0);
  // Plain points, so the version is the only thing that sets this bank apart from an ordinary one.
  bank.sample_data = sine(100);
  bank.version = 4;
  SoundFontConfigEntry* entry = nullptr;
  EXPECT_EQ(index(write_sf2(bank), "new.sf2", &entry), -1);
  EXPECT_TRUE(capture.contains("new.sf2: SoundFont version 4.1 is not supported"));
}

// Zero crossings per second over the frames from..to of one channel.
double frequency(const std::vector<int16_t>& stereo, int rate, size_t from, size_t to) {
  // Two crossings make a cycle: 528 of them over 13230 frames at 44100 Hz give 264 / 0.3 s = 880
  // Hz. Zero counts as positive, so touching it does not count twice.
  int crossings = 0;
  for (size_t i = from + 1; i < to; i++)
    if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) crossings++;
  return crossings / 2.0 * rate / static_cast<double>(to - from);
}

TEST_F(Sf3Test, SoundsAtItsPitchAndAsTheSf2BankOfItsPoints) {
  if (!std::ifstream(SONDREL_PROGRAM)) GTEST_SKIP() << SONDREL_PROGRAM << " is not built";
  // A5 (key 81) on the A4 sample: 880 Hz.
  const Sf2Spec plain = a4_bank(8800, 4400, 8800, 0);
  const std::vector<uint8_t> sf3 = write_sf2(make_sf3(plain, {sine(8800)}));
  std::unique_ptr<Instrument> ip = build(sf3, "mem.sf3");
  ASSERT_NE(ip, nullptr);
  // Both banks hold identical points, which is what lets the renders be compared for equality.
  const std::vector<uint8_t> sf2 = sf2_equivalent(plain, 0, ip->samples[0]);

  smf::Track t;
  t.note_on(0, 0, 81, 100);
  t.note_off(480, 0, 81);
  t.end(480);
  smf::File song;
  song.format = 0;
  song.tracks = {t};
  TempDir dir("sondrel-sf3-");
  const std::string mid = dir.file("a5.mid");
  std::ofstream(mid, std::ios::binary)
      .write(reinterpret_cast<const char*>(song.bytes().data()),
             static_cast<std::streamsize>(song.bytes().size()));
  constexpr int RATE = 44100;
  std::vector<std::vector<int16_t>> renders;
  // The order matters: renders[0] is the SF3 bank, renders[1] the SF2 one.
  for (const auto* bank : {&sf3, &sf2}) {
    const std::string name = bank == &sf3 ? "a4.sf3" : "a4.sf2";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program runs.
    std::ofstream(dir.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bank->data()),
               static_cast<std::streamsize>(bank->size()));
    std::ofstream(dir.file(name + ".cfg")) << "soundfont " << dir.file(name) << "\n";
    const std::string wav = dir.file(name + ".wav");
    const test_support::ProcessResult run = test_support::run_sondrel(
        {"-c", dir.file(name + ".cfg"), "-Ow", "-s", std::to_string(RATE), "-o", wav, mid},
        dir.path.string());
    ASSERT_EQ(run.status, 0) << run.out << run.failure;
    // A damaged sample only plays silent, so the exit status alone would not reveal it.
    EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;
    test_support::WavHeader header;
    std::vector<uint8_t> data;
    ASSERT_EQ(test_support::parse_wav(test_support::read_file_bytes(wav), header, &data), "");
    std::vector<int16_t> samples(data.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
      samples[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    renders.push_back(std::move(samples));
  }
  // 0.1 .. 0.4 s: the note holds (half a second at 120 bpm).
  ASSERT_GT(renders[0].size(), size_t{RATE} * 2 * 2 / 5);
  // An octave up, the 8800 points last 0.1 s, so this window measures the loop. It needs 17640
  // stereo frames, the 35280 values asserted above.
  EXPECT_NEAR(frequency(renders[0], RATE, RATE / 10, RATE * 4 / 10), 880.0, 880.0 * 0.01);
  int peak = 0;
  for (int16_t v : renders[0]) peak = std::max(peak, std::abs(int{v}));
  // Two silent renders would be equal too, so the level is checked separately.
  EXPECT_GT(peak, 1000);
  EXPECT_TRUE(renders[0] == renders[1]) << "the SF3 and SF2 renders differ";
}

}  // namespace
