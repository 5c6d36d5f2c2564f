// The SoundFont builder: indexing (preset and instrument layers, ranges,
// defaults, version-1 conversions), the sample fields in this player's
// units, building instruments with their data, the instrument manager's
// SoundFont branches, and the TimGM6mb bank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/instrument_manager.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "io/url.h"
#include "tests/support/load_doubles.h"
#include "tests/support/recording_interface.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Generator numbers used below.
enum {
  G_LOOP_START_OFS = 2,
  G_LOOP_END_OFS = 3,
  G_CUTOFF = 8,
  G_FILTER_Q = 9,
  G_PAN = 17,
  G_ATTACK = 34,
  G_HOLD = 35,
  G_DECAY = 36,
  G_SUSTAIN = 37,
  G_RELEASE = 38,
  G_INSTRUMENT = 41,
  G_KEY_RANGE = 43,
  G_VEL_RANGE = 44,
  G_ATTENUATION = 48,
  G_COARSE = 51,
  G_FINE = 52,
  G_SAMPLE = 53,
  G_MODES = 54,
  G_V1_ROOT = 55,
  G_ROOT_KEY = 58,
};

// A ramp of sample data (value = index) so that reads can be checked.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>(i);
  return v;
}

Sf2Sample sample_at(uint32_t start, uint32_t end, uint32_t loop_start, uint32_t loop_end) {
  Sf2Sample s;
  s.name = "S";
  s.start = start;
  s.end = end;
  s.loop_start = loop_start;
  s.loop_end = loop_end;
  return s;
}

// Version 1 has no sample types: samples count as ROM until one starts at
// 0, so a version-1 fixture starts with a sample at 0 and uses the next.
Sf2Spec version_one(Sf2Spec bank) {
  bank.version = 1;
  bank.minor = 0;
  bank.samples.insert(bank.samples.begin(), sample_at(0, 50, 0, 40));
  for (Sf2Instrument& inst : bank.instruments)
    for (Sf2Zone& z : inst.zones)
      for (Sf2Gen& g : z.gens)
        if (g.oper == G_SAMPLE) g.amount++;
  return bank;
}

// A bank of one preset (bank, preset) with one preset zone `pz` over one
// instrument whose one zone is `iz` (a sample link is added), over one
// sample 100..1100 with loop 200..900 in a ramp of 2000 points.
Sf2Spec one_zone_bank(std::vector<Sf2Gen> iz, std::vector<Sf2Gen> pz = {}, int bank = 0,
                      int preset = 0) {
  Sf2Spec font;
  font.sample_data = ramp(2000);
  font.samples = {sample_at(100, 1100, 200, 900)};
  iz.push_back(sf2_gen(G_SAMPLE, 0));
  font.instruments = {{"Inst", {{iz}}}};
  pz.push_back(sf2_gen(G_INSTRUMENT, 0));
  Sf2Preset p;
  p.name = "Preset";
  p.bank = static_cast<uint16_t>(bank);
  p.preset = static_cast<uint16_t>(preset);
  p.zones = {{pz}};
  font.presets = {p};
  return font;
}

struct SoundFontTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  SoundFontConfigEntry* entry = nullptr;
  SampleFilterDouble filter;
  LoadControlDouble control{player};

  void SetUp() override {
    player.ctl = &capture;
    filter.connect(player);
    control.connect();
  }

  // Lists and indexes the bank from memory under the name "mem.sf2".
  SoundFontConfigEntry* index(const Sf2Spec& bank, int order = -1, int cutoff = -1, int reso = -1,
                              int amp = -1, std::vector<SoundFontRule> exclusions = {},
                              std::vector<SoundFontRule> orders = {}) {
    entry = add_soundfont(player, "mem.sf2", order, cutoff, reso, amp);
    entry->exclusions = std::move(exclusions);
    entry->orders = std::move(orders);
    auto file = std::make_unique<InputFile>(url_mem_open(player, write_sf2(bank)));
    EXPECT_EQ(index_soundfont_file(player, *entry, std::move(file), "mem.sf2"), 0);
    return entry;
  }
  const SoundFontInstrument* find(int bank, int preset, int key = -1, int order = -1) {
    return soundfont_index_entry(*entry, order, bank, preset, key);
  }
  // The one indexed sample of (bank 0, preset 0).
  const SoundFontSample& only_sample() {
    static const SoundFontSample none;
    const SoundFontInstrument* si = find(0, 0);
    EXPECT_NE(si, nullptr);
    EXPECT_EQ(si ? si->samples.size() : 0u, 1u);
    return si && !si->samples.empty() ? si->samples.front() : none;
  }
  std::unique_ptr<Instrument> build(int bank, int preset, int key = -1) {
    return soundfont_build_instrument(player, *entry, -1, bank, preset, key);
  }
};

TEST_F(SoundFontTest, SampleFieldsInPlayerUnits) {
  index(one_zone_bank(
      {sf2_gen(G_MODES, 1), sf2_gen(G_ATTACK, -1200), sf2_gen(G_HOLD, 0), sf2_gen(G_DECAY, 1200),
       sf2_gen(G_SUSTAIN, 200), sf2_gen(G_RELEASE, -2400), sf2_gen(G_ATTENUATION, 480),
       sf2_gen(G_LOOP_START_OFS, 5), sf2_gen(G_LOOP_END_OFS, -10), sf2_gen(G_PAN, 250)},
      {sf2_gen(G_COARSE, 2)}));
  EXPECT_TRUE(capture.of_kind(MSG_WARNING).empty());
  const SoundFontSample& r = only_sample();
  const Sample& s = r.sample;
  EXPECT_EQ(s.loop_start, 105 << FRACTION_BITS);
  EXPECT_EQ(s.loop_end, 790 << FRACTION_BITS);
  EXPECT_EQ(s.data_length, 1000 << FRACTION_BITS);
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(s.modes, SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE);
  EXPECT_TRUE(s.sf2_levels);
  EXPECT_DOUBLE_EQ(s.volume, std::pow(10.0, -0.4 * 480 / 200));  // 0.4 of 48 dB
  EXPECT_EQ(s.panning, 95);
  EXPECT_EQ(s.low_freq, 8176);
  EXPECT_EQ(s.high_freq, 12543854);
  // The preset's coarse tune of +2 semitones is added: the root is key 58.
  EXPECT_EQ(r.tune, 200);
  EXPECT_EQ(s.root_freq, 233082);
  EXPECT_DOUBLE_EQ(r.attack, 500.0);
  EXPECT_DOUBLE_EQ(r.hold, 1000.0);
  EXPECT_DOUBLE_EQ(r.decay, 2000.0);
  EXPECT_EQ(r.sustain, 200);  // centibels
  EXPECT_DOUBLE_EQ(r.release, 250.0);
  EXPECT_EQ(r.data_size, 2000);

  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->type, INSTRUMENT_SOUNDFONT);
  ASSERT_EQ(ip->sample_count, 1);
  const Sample& b = ip->samples[0];
  EXPECT_EQ(b.envelope_offset[0], 255 << 22);
  EXPECT_EQ(b.envelope_rate[0], 2134244);
  EXPECT_EQ(b.envelope_offset[1], 250 << 22);
  EXPECT_EQ(b.envelope_rate[1], 20923);
  // 20 dB below full level, at 0.4 dB a level; decay and release fall 100 dB
  // (250 levels) in their times.
  EXPECT_EQ(b.envelope_offset[2], 200 << 22);
  EXPECT_EQ(b.envelope_rate[2], 523099);
  EXPECT_EQ(b.envelope_offset[3], 0x1400000);
  EXPECT_EQ(b.envelope_rate[3], 4184793);
  EXPECT_EQ(b.envelope_offset[5], 0x1000000);
  EXPECT_EQ(b.envelope_rate[5], 0x32000000);
  // The data from the sample's start (the ramp's values), and the guard.
  ASSERT_EQ(b.owns_data, 1);
  EXPECT_EQ(b.data[0], 100);
  EXPECT_EQ(b.data[999], 1099);
  EXPECT_EQ(b.data[1000], 1099);
}

TEST_F(SoundFontTest, RootFrequencyFromPitchCorrectionAndTuning) {
  struct Case {
    const char* what;
    int pitch;
    int correction;
    std::vector<Sf2Gen> gens;
    int32_t root_freq;
  };
  const Case cases[] = {
      {"plain", 60, 0, {}, 261626},
      {"correction -30", 60, -30, {}, 266151},
      {"fine +25", 60, 0, {sf2_gen(G_FINE, 25)}, 257875},
      {"-150 cents", 60, 0, {sf2_gen(G_COARSE, -1), sf2_gen(G_FINE, -50)}, 285305},
      {"root key 64", 60, 0, {sf2_gen(G_ROOT_KEY, 64)}, 329628},
      {"root above the range", 72, 0, {sf2_range(G_KEY_RANGE, 0, 10)}, 16352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player local;
    local.ctl = &capture;
    Sf2Spec bank = one_zone_bank(c.gens);
    bank.samples[0].pitch = static_cast<uint8_t>(c.pitch);
    bank.samples[0].correction = static_cast<int8_t>(c.correction);
    SoundFontConfigEntry* e = add_soundfont(local, "mem.sf2", -1, -1, -1, -1);
    ASSERT_EQ(index_soundfont_file(
                  local, *e, std::make_unique<InputFile>(url_mem_open(local, write_sf2(bank))),
                  "mem.sf2"),
              0);
    const SoundFontInstrument* si = soundfont_index_entry(*e, -1, 0, 0, -1);
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->samples.at(0).sample.root_freq, c.root_freq);
  }
}

TEST_F(SoundFontTest, GainFromAttenuationAndAmplification) {
  // Attenuation in centibels, instrument and preset added, counts at 0.4 of
  // its value (as on EMU hardware and in FluidSynth) within 0..1440.
  constexpr int UNSET = -10000;
  struct Case {
    int instrument, preset;  // attenuation of each zone
    int amp;
    double volume;
  };
  const Case cases[] = {
      {UNSET, UNSET, -1, 1.0},
      {0, UNSET, -1, 1.0},
      {500, UNSET, -1, 0.1},  // 0.4 x 50 dB
      {300, 200, -1, 0.1},    // the preset's adds to the instrument's
      {UNSET, 500, -1, 0.1},
      {960, UNSET, -1, std::pow(10.0, -0.4 * 960 / 200)},  // not silence
      {1000, 1000, -1, std::pow(10.0, -0.4 * 1440 / 200)},
      {0, UNSET, 50, 0.5},
      {-20, UNSET, 200, 2.0},  // negative: unity gain
      {300, -500, -1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instrument) + " + " + std::to_string(c.preset));
    player.inst.soundfonts.clear();
    std::vector<Sf2Gen> iz, pz;
    if (c.instrument != UNSET) iz.push_back(sf2_gen(G_ATTENUATION, c.instrument));
    if (c.preset != UNSET) pz.push_back(sf2_gen(G_ATTENUATION, c.preset));
    index(one_zone_bank(iz, pz), -1, -1, -1, c.amp);
    EXPECT_DOUBLE_EQ(only_sample().sample.volume, c.volume);
  }
}

TEST_F(SoundFontTest, TremoloDepthIsTheSizeOfTheLfoToVolume) {
  // A negative amount is the LFO's other phase, of the same depth; as a
  // byte it must not wrap to a tremolo near silence.
  for (int amount : {60, -60, 200, -200}) {
    SCOPED_TRACE(amount);
    player.inst.soundfonts.clear();
    index(one_zone_bank({sf2_gen(13, amount), sf2_gen(22, 0)}));
    EXPECT_EQ(only_sample().sample.tremolo_depth, std::abs(amount) == 60 ? 64 : 127);
    EXPECT_NE(only_sample().sample.tremolo_phase_step, 0);
  }
}

TEST_F(SoundFontTest, SampleModes) {
  // Mode 0: no loop, the data runs to the end; the envelope all the same.
  index(one_zone_bank({}));
  EXPECT_EQ(only_sample().sample.modes, SAMPLE_16BIT | SAMPLE_ENVELOPE);
  EXPECT_EQ(only_sample().sample.data_length, 1000 << FRACTION_BITS);
  // Mode 3: the data ends at the loop end.
  player.inst.soundfonts.clear();
  index(one_zone_bank({sf2_gen(G_MODES, 3)}));
  EXPECT_EQ(only_sample().sample.modes,
            SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE);
  EXPECT_EQ(only_sample().sample.data_length, 800 << FRACTION_BITS);
  EXPECT_EQ(only_sample().sample.loop_end, 800 << FRACTION_BITS);
}

TEST_F(SoundFontTest, PresetAndInstrumentLayersCombine) {
  Sf2Spec bank;
  bank.sample_data = ramp(2000);
  bank.samples = {sample_at(0, 500, 10, 400), sample_at(600, 1200, 610, 1100)};
  // Instrument: a global zone (fine tune 10) and two key-split zones.
  bank.instruments = {{"Split",
                       {{{sf2_gen(G_FINE, 10)}},
                        {{sf2_range(G_KEY_RANGE, 0, 59), sf2_gen(G_SAMPLE, 0)}},
                        {{sf2_range(G_KEY_RANGE, 60, 127), sf2_range(G_VEL_RANGE, 0, 100),
                          sf2_gen(G_SAMPLE, 1)}}}}};
  Sf2Preset p;
  p.name = "Combined";
  // Preset global zone: attenuation 0 (so set) and a key range that cuts
  // both splits; its own zone adds fine tune 5 and replaces nothing else.
  p.zones = {{{sf2_gen(G_ATTENUATION, 0)}},
             {{sf2_range(G_KEY_RANGE, 48, 72), sf2_gen(G_FINE, 5), sf2_gen(G_INSTRUMENT, 0)}}};
  bank.presets = {p};
  index(bank);
  const SoundFontInstrument* si = find(0, 0);
  ASSERT_NE(si, nullptr);
  ASSERT_EQ(si->samples.size(), 2u);
  // Sorted by file offset: sample 0 first.
  const SoundFontSample& low = si->samples[0];
  const SoundFontSample& high = si->samples[1];
  EXPECT_LT(low.file_offset, high.file_offset);
  EXPECT_EQ(low.low_key, 48);  // intersected with 0..59
  EXPECT_EQ(low.high_key, 59);
  EXPECT_EQ(high.low_key, 60);  // intersected with 60..127
  EXPECT_EQ(high.high_key, 72);
  EXPECT_EQ(low.sample.low_freq, player.inst.note_freq_table[48]);
  EXPECT_EQ(high.sample.high_freq, player.inst.note_freq_table[72]);
  EXPECT_EQ(high.sample.low_vel, 0);
  EXPECT_EQ(high.sample.high_vel, 100);
  EXPECT_EQ(low.sample.high_vel, 127);
  EXPECT_EQ(low.tune, 15);  // instrument 10 + preset 5
  EXPECT_EQ(high.tune, 15);
  // A preset whose range misses every zone makes no sample.
  bank.presets[0].zones[1].gens[0] = sf2_range(G_KEY_RANGE, 200, 100);
  player.inst.soundfonts.clear();
  index(bank);
  EXPECT_EQ(find(0, 0), nullptr);
}

TEST_F(SoundFontTest, VersionOneConversions) {
  index(version_one(
      one_zone_bank({sf2_gen(G_MODES, 1), sf2_gen(G_ATTENUATION, 64), sf2_gen(G_PAN, 127),
                     sf2_gen(G_ATTACK, 500), sf2_gen(G_SUSTAIN, 40), sf2_gen(G_V1_ROOT, 6250)})));
  EXPECT_TRUE(capture.of_kind(MSG_WARNING).empty());
  const SoundFontSample& r = only_sample();
  // 64 -> -2000 log10(64 / 127) = 595 centibels.
  EXPECT_DOUBLE_EQ(r.sample.volume, std::pow(10.0, -0.4 * 595 / 200));
  EXPECT_EQ(r.sample.panning, 127);   // 127 -> +500
  EXPECT_DOUBLE_EQ(r.attack, 500.0);  // 500 ms -> -1200 cents -> 500 ms
  EXPECT_EQ(r.sustain, 580);          // 40 -> (2000 - 840) / 2 centibels
  EXPECT_EQ(r.sample.sample_rate, 44100);
  // 6250: root 62 and -50 cents, moved to root 63 and +50 cents.
  EXPECT_EQ(r.root, 63);
  EXPECT_EQ(r.tune, 50);
  EXPECT_EQ(r.sample.root_freq, 302270);
  // Loop start and end moved by 1 and 2 points.
  EXPECT_EQ(r.sample.loop_start, 101 << FRACTION_BITS);
  EXPECT_EQ(r.sample.loop_end, 802 << FRACTION_BITS);

  // Without generator 55 the root is key 60.
  player.inst.soundfonts.clear();
  index(version_one(one_zone_bank({})));
  EXPECT_EQ(only_sample().sample.root_freq, 261626);
}

TEST_F(SoundFontTest, DrumLayerIndexedUnderEveryKeyOfItsRange) {
  index(one_zone_bank({sf2_range(G_KEY_RANGE, 35, 40)}, {}, 128, 0));
  for (int key = 35; key <= 40; key++) {
    const SoundFontInstrument* si = find(128, 0, key);
    ASSERT_NE(si, nullptr) << key;
    EXPECT_EQ(si->key, key);
    ASSERT_EQ(si->samples.size(), 1u) << key;
    EXPECT_EQ(si->samples[0].sample.fixed_note, key);
    // Each key is made by the zone's own rules: the same data and tuning.
    const SoundFontSample& low = find(128, 0, 35)->samples[0];
    EXPECT_EQ(si->samples[0].file_offset, low.file_offset);
    EXPECT_EQ(si->samples[0].sample.root_freq, low.sample.root_freq);
  }
  EXPECT_EQ(find(128, 0, 34), nullptr);
  EXPECT_EQ(find(128, 0, 41), nullptr);
  EXPECT_NE(player.inst.drumset[0], nullptr);
  std::unique_ptr<Instrument> ip = build(128, 0, 35);
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(capture.contains("Loading SF Drumset 0 35: Preset"));
}

TEST_F(SoundFontTest, ExclusionsAndOrders) {
  Sf2Spec bank = one_zone_bank({}, {}, 0, 5);
  Sf2Preset six = bank.presets[0];
  six.preset = 6;
  Sf2Preset seven = bank.presets[0];
  seven.preset = 7;
  Sf2Preset drums = bank.presets[0];
  drums.bank = 128;
  drums.preset = 0;
  drums.zones[0].gens.insert(drums.zones[0].gens.begin(), sf2_range(G_KEY_RANGE, 36, 36));
  bank.presets = {bank.presets[0], six, seven, drums};
  index(bank, -1, -1, -1, -1, {{0, 5, -1, -1}, {128, 0, 36, -1}}, {{0, 7, -1, 1}});
  EXPECT_EQ(find(0, 5), nullptr);  // "font exclude 0 5"
  EXPECT_NE(find(0, 6), nullptr);
  EXPECT_EQ(find(128, 0, 36), nullptr);  // one drum key excluded
  EXPECT_TRUE(capture.contains(" * Excluded"));
  ASSERT_NE(find(0, 7), nullptr);
  EXPECT_EQ(find(0, 7)->order, 1);
  EXPECT_EQ(find(0, 6)->order, 0);
  EXPECT_EQ(soundfont_find_instrument(player, 0, 0, 7, -1), nullptr);
  EXPECT_NE(soundfont_find_instrument(player, 1, 0, 7, -1), nullptr);
  EXPECT_NE(soundfont_find_instrument(player, 0, 0, 6, -1), nullptr);
}

TEST_F(SoundFontTest, DataSharedOnlyWhenTheSameDataResults) {
  Sf2Spec bank;
  bank.sample_data = ramp(2000);
  bank.samples = {sample_at(100, 1100, 200, 900)};
  bank.instruments = {
      {"Layers",
       {{{sf2_range(G_VEL_RANGE, 0, 63), sf2_gen(G_MODES, 1), sf2_gen(G_SAMPLE, 0)}},
        {{sf2_range(G_VEL_RANGE, 64, 127), sf2_gen(G_MODES, 1), sf2_gen(G_SAMPLE, 0)}},
        {{sf2_gen(G_CUTOFF, 8000), sf2_gen(G_MODES, 1), sf2_gen(G_SAMPLE, 0)}}}}};
  bank.presets = {{"Shared", 0, 0, {{{sf2_gen(G_INSTRUMENT, 0)}}}}};
  index(bank, -1, 1);  // cutoff allowed
  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  ASSERT_EQ(ip->sample_count, 3);
  EXPECT_EQ(ip->samples[0].owns_data, 1);
  EXPECT_EQ(ip->samples[1].owns_data, 0);
  EXPECT_EQ(ip->samples[1].data, ip->samples[0].data);
  // The filtered one keeps its own data.
  EXPECT_EQ(ip->samples[2].owns_data, 1);
  EXPECT_NE(ip->samples[2].data, ip->samples[0].data);
  EXPECT_TRUE(capture.contains(" * Cached"));
}

TEST_F(SoundFontTest, LowPassFilterOverTheData) {
  Sf2Spec bank = one_zone_bank({sf2_gen(G_CUTOFF, 8000)});
  bank.sample_data.assign(2000, 10000);
  // Filtering is off unless the file allows it.
  index(bank);
  EXPECT_EQ(only_sample().cutoff_freq, 0);
  player.inst.soundfonts.clear();
  index(bank, -1, 1);
  EXPECT_EQ(only_sample().cutoff_freq, 830);  // 8.176 * 2^(8000 / 1200)
  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  // y(n) = 0.8 a x + 0.8 e^(-a / fs) y(n-1), a = 5 pi fc / fs; out = 0.6 y.
  EXPECT_EQ(ip->samples[0].data[0], 1419);
  EXPECT_EQ(ip->samples[0].data[1], 2554);
  EXPECT_EQ(ip->samples[0].data[2], 3462);
  EXPECT_TRUE(capture.contains(" * Filter: cutoff=830Hz resonance=0"));

  // A cutoff above twice the rate is refused.
  player.inst.soundfonts.clear();
  bank = one_zone_bank({sf2_gen(G_CUTOFF, 13500), sf2_gen(G_FILTER_Q, 100)});
  bank.samples[0].rate = 8000;
  index(bank, -1, 1, 1);
  EXPECT_GT(only_sample().resonance, 0.0);
  ASSERT_NE(build(0, 0), nullptr);
  EXPECT_TRUE(capture.contains("Lowpass: center must be < data rate*2"));
}

TEST_F(SoundFontTest, TruncatedSampleDataIsZeroFilledWithAWarning) {
  Sf2Spec bank = one_zone_bank({});
  std::vector<uint8_t> bytes = write_sf2(bank);
  // Index the whole file, then build from a copy cut inside the sample data.
  entry = add_soundfont(player, "mem.sf2", -1, -1, -1, -1);
  ASSERT_EQ(
      index_soundfont_file(player, *entry, std::make_unique<InputFile>(url_mem_open(player, bytes)),
                           "mem.sf2"),
      0);
  const long smpl = sf2_find_chunk(bytes, "smpl");
  bytes.resize(static_cast<size_t>(smpl) + 8 + 2 * 600);
  entry->index->file = std::make_unique<InputFile>(url_mem_open(player, bytes));
  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(capture.contains("sample data of Preset is missing or short"));
  EXPECT_EQ(ip->samples[0].data[0], 100);
  EXPECT_EQ(ip->samples[0].data[499], 599);
  EXPECT_EQ(ip->samples[0].data[500], 0);
}

TEST_F(SoundFontTest, DamagedPositionsStayInsideTheSample) {
  // A loop past the end and a start offset before the data.
  Sf2Spec bank = one_zone_bank({sf2_gen(G_MODES, 1), sf2_gen(0, -200),
                                sf2_gen(G_LOOP_END_OFS, 5000), sf2_gen(G_LOOP_START_OFS, -3000)});
  index(bank);
  const Sample& s = only_sample().sample;
  EXPECT_GE(s.loop_start, 0);
  EXPECT_LE(s.loop_start, s.loop_end);
  EXPECT_LE(s.loop_end, s.data_length);
  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  // The 100 points before the sample data are silent; then the ramp.
  EXPECT_EQ(ip->samples[0].data[0], 0);
  EXPECT_EQ(ip->samples[0].data[99], 0);
  EXPECT_EQ(ip->samples[0].data[101], 1);
  EXPECT_EQ(ip->samples[0].data[1199], 1099);
}

TEST_F(SoundFontTest, InstrumentManagerBranches) {
  TempDir dir("sondrel-sf2-");
  const std::string bank = dir.file("bank.sf2");
  ASSERT_TRUE(write_sf2_file(bank, one_zone_bank({sf2_gen(G_MODES, 1)}, {}, 0, 80)));
  add_soundfont(player, bank.c_str(), -1, -1, -1, -1);
  index_soundfonts(player);
  EXPECT_TRUE(capture.contains("Init soundfonts `" + bank + "'"));

  ToneBank& tones = *player.inst.tonebank[0];
  tones.tone[80].instrument = INSTRUMENT_PENDING;  // no patch: the SoundFont supplies it
  tones.tone[81].instrument = INSTRUMENT_PENDING;  // neither
  // A font reference with amp 50 to another file, listed by the reference.
  const std::string other = dir.file("other.sf2");
  ASSERT_TRUE(write_sf2_file(other, one_zone_bank({}, {}, 3, 9)));
  tones.tone[5].name = other;
  tones.tone[5].font_type = 1;
  tones.tone[5].font_bank = 3;
  tones.tone[5].font_preset = 9;
  tones.tone[5].note = -1;
  tones.tone[5].amp = 50;
  tones.tone[5].instrument = INSTRUMENT_PENDING;

  load_pending_instruments(player, nullptr);
  ASSERT_TRUE(is_instrument(tones.tone[80].instrument));
  EXPECT_EQ(tones.tone[80].instrument->type, INSTRUMENT_SOUNDFONT);
  EXPECT_TRUE(capture.contains("Loading SF Tonebank 0 80: Preset"));
  EXPECT_EQ(tones.tone[81].instrument, INSTRUMENT_MISSING);
  EXPECT_TRUE(capture.contains(
      "No instrument mapped to tone bank 0, program 81 - this instrument will not be heard"));
  ASSERT_TRUE(is_instrument(tones.tone[5].instrument));
  EXPECT_DOUBLE_EQ(tones.tone[5].instrument->samples[0].volume, 0.5);
  ASSERT_NE(find_soundfont(player, other.c_str()), nullptr);
  EXPECT_EQ(soundfont_settings(*find_soundfont(player, other.c_str())).default_order, 2);
  // The bank of the referenced preset was made while indexing.
  EXPECT_NE(player.inst.tonebank[3], nullptr);

  // Freeing between files releases the built instruments; the index stays.
  free_instruments(player, false);
  EXPECT_TRUE(player.inst.soundfont_instruments.empty());
  EXPECT_NE(soundfont_find_instrument(player, 0, 0, 80, -1), nullptr);
}

TEST_F(SoundFontTest, UnopenableFileIsRemoved) {
  add_soundfont(player, "/nonexistent/none.sf2", -1, -1, -1, -1);
  index_soundfonts(player);
  EXPECT_TRUE(capture.contains("Can't open soundfont file /nonexistent/none.sf2"));
  EXPECT_EQ(find_soundfont(player, "/nonexistent/none.sf2"), nullptr);
  // The record is taken again by the next file.
  add_soundfont(player, "again.sf2", 1, -1, -1, 150);
  EXPECT_EQ(player.inst.soundfonts.size(), 1u);
  const SoundFontSettings s = soundfont_settings(player.inst.soundfonts[0]);
  EXPECT_EQ(s.default_order, 1);
  EXPECT_DOUBLE_EQ(s.amplification, 1.5);
  // Updating keeps what is not given.
  add_soundfont(player, "again.sf2", -1, 1, -1, -1);
  EXPECT_EQ(soundfont_settings(player.inst.soundfonts[0]).default_order, 1);
  EXPECT_TRUE(soundfont_settings(player.inst.soundfonts[0]).cutoff_allowed);
}

// The TimGM6mb bank (Debian timgm6mb-soundfont).
constexpr const char* TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2";

TEST_F(SoundFontTest, TimGM6mbIndexesAndResolvesEveryProgramAndDrum) {
  if (!fs::exists(TIMGM6MB)) GTEST_SKIP() << TIMGM6MB << " is not installed (timgm6mb-soundfont)";
  capture.verbosity = LEVEL_VERBOSE;
  entry = add_soundfont(player, TIMGM6MB, -1, -1, -1, -1);
  index_soundfonts(player);
  ASSERT_NE(entry->index, nullptr);
  EXPECT_TRUE(capture.of_kind(MSG_WARNING).empty()) << capture.of_kind(MSG_WARNING).front();
  EXPECT_TRUE(capture.of_kind(MSG_ERROR).empty());
  EXPECT_GE(entry->index->version, 2);

  int programs = 0;
  for (int program = 0; program < 128; program++) {
    SCOPED_TRACE(program);
    if (!find(0, program)) continue;
    programs++;
    std::unique_ptr<Instrument> ip = soundfont_find_instrument(player, 0, 0, program, -1);
    ASSERT_NE(ip, nullptr);
    ASSERT_GT(ip->sample_count, 0);
    bool sound = false;
    for (const Sample& s : ip->samples) {
      ASSERT_NE(s.data, nullptr);
      EXPECT_GE(s.loop_start, 0);
      EXPECT_LE(s.loop_start, s.loop_end);
      EXPECT_LE(s.loop_end, s.data_length);
      EXPECT_GT(s.root_freq, 0);
      for (int32_t i = 0; i < (s.data_length >> FRACTION_BITS) && !sound; i++)
        sound = s.data[i] != 0;
    }
    EXPECT_TRUE(sound);
  }
  EXPECT_EQ(programs, 128);

  int drums = 0;
  for (int note = 35; note <= 81; note++) {
    if (!find(128, 0, note)) continue;
    drums++;
    std::unique_ptr<Instrument> ip = soundfont_find_instrument(player, 0, 128, 0, note);
    ASSERT_NE(ip, nullptr) << note;
    EXPECT_EQ(ip->samples.at(0).fixed_note, note);
  }
  EXPECT_GT(drums, 40);
  EXPECT_TRUE(capture.of_kind(MSG_WARNING).empty()) << capture.of_kind(MSG_WARNING).front();
  std::printf("TimGM6mb: %d programs of bank 0, %d drum notes 35..81 of drum set 0\n", programs,
              drums);
}

}  // namespace

namespace {

// A stream that can only read forwards (a pipe, a decompressor).
class ForwardOnlyUrl : public URL {
 public:
  ForwardOnlyUrl(Player& p, std::vector<uint8_t> bytes)
      : URL(p, URL_TYPE_MEM, 0), bytes_(std::move(bytes)) {}
  long read(void* buffer, long n) override {
    const long left = static_cast<long>(bytes_.size() - at_);
    n = std::min(n, left);
    std::memcpy(buffer, bytes_.data() + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return n;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

TEST_F(SoundFontTest, StreamThatCannotSeekIsOpenedAgainForBuilding) {
  TempDir dir("sondrel-sf2-");
  const std::string path = dir.file("forward.sf2");
  const Sf2Spec bank = one_zone_bank({});
  ASSERT_TRUE(write_sf2_file(path, bank));
  entry = add_soundfont(player, path.c_str(), -1, -1, -1, -1);
  ASSERT_EQ(
      index_soundfont_file(
          player, *entry,
          std::make_unique<InputFile>(UrlPtr(new ForwardOnlyUrl(player, write_sf2(bank)))), path),
      0);
  EXPECT_EQ(entry->index->file, nullptr);  // closed after indexing
  std::unique_ptr<Instrument> ip = build(0, 0);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->samples[0].data[0], 100);
  EXPECT_NE(entry->index->file, nullptr);

  // When it cannot be opened again the SoundFont is removed.
  SoundFontConfigEntry* gone = add_soundfont(player, "gone.sf2", -1, -1, -1, -1);
  ASSERT_EQ(index_soundfont_file(
                player, *gone,
                std::make_unique<InputFile>(UrlPtr(new ForwardOnlyUrl(player, write_sf2(bank)))),
                "gone.sf2"),
            0);
  EXPECT_EQ(soundfont_build_instrument(player, *gone, -1, 0, 0, -1), nullptr);
  EXPECT_TRUE(capture.contains("Can't open soundfont file gone.sf2"));
  EXPECT_EQ(find_soundfont(player, "gone.sf2"), nullptr);
}

TEST_F(SoundFontTest, PreResamplingAndAntialiasingHooks) {
  int resampled = 0, filtered = 0;
  int32_t filtered_count = 0;
  filter.on_pre_resample = [&](Sample&) { resampled++; };
  filter.on_antialias = [&](int16_t*, int32_t count, int32_t) {
    filtered++;
    filtered_count = count;
  };
  player.settings.antialiasing = true;
  // A drum that does not loop is resampled to its note; a looping one is not.
  Sf2Spec bank = one_zone_bank({sf2_range(G_KEY_RANGE, 35, 35)}, {}, 128, 0);
  Sf2Instrument looping = bank.instruments[0];
  looping.zones[0].gens = {sf2_range(G_KEY_RANGE, 36, 36), sf2_gen(G_MODES, 1),
                           sf2_gen(G_SAMPLE, 0)};
  bank.instruments.push_back(looping);
  bank.presets[0].zones.push_back({{sf2_gen(G_INSTRUMENT, 1)}});
  index(bank);
  ASSERT_NE(build(128, 0, 35), nullptr);
  EXPECT_EQ(resampled, 1);
  EXPECT_EQ(filtered, 1);
  EXPECT_EQ(filtered_count, 1000);
  ASSERT_NE(build(128, 0, 36), nullptr);
  EXPECT_EQ(resampled, 1);
  EXPECT_EQ(filtered, 2);
}

TEST_F(SoundFontTest, ADrumSampleResampledOnceForLayersThatWouldMakeTheSameCopy) {
  // Velocity layers of one key over one sample make the same copy; another
  // root key makes another.  The copy's length, loop and rate come along.
  int resampled = 0;
  filter.on_pre_resample = [&](Sample& s) {
    resampled++;
    s.data_length /= 2;
    s.loop_start /= 2;
    s.loop_end /= 2;
    s.sample_rate = 0;
  };
  Sf2Spec bank;
  bank.sample_data = ramp(2000);
  bank.samples = {sample_at(100, 1100, 200, 900)};
  bank.instruments = {
      {"Kit",
       {{{sf2_range(G_VEL_RANGE, 0, 63), sf2_gen(G_SAMPLE, 0)}},
        {{sf2_range(G_VEL_RANGE, 64, 127), sf2_gen(G_SAMPLE, 0)}},
        {{sf2_gen(G_ROOT_KEY, 50), sf2_gen(G_SAMPLE, 0)}}}}};
  bank.presets = {{"Kit", 0, 128, {{{sf2_range(G_KEY_RANGE, 35, 35), sf2_gen(G_INSTRUMENT, 0)}}}}};
  index(bank);
  std::unique_ptr<Instrument> ip = build(128, 0, 35);
  ASSERT_NE(ip, nullptr);
  ASSERT_EQ(ip->sample_count, 3);
  EXPECT_EQ(resampled, 2);
  const Sample& low = ip->samples[0];
  const Sample& high = ip->samples[1];
  EXPECT_EQ(low.owns_data, 1);
  EXPECT_EQ(high.owns_data, 0);
  EXPECT_EQ(high.data, low.data);
  EXPECT_EQ(high.data_length, 500 << FRACTION_BITS);
  EXPECT_EQ(high.loop_start, low.loop_start);
  EXPECT_EQ(high.loop_end, low.loop_end);
  EXPECT_EQ(high.sample_rate, 0);
  EXPECT_EQ(high.low_vel, 64);
  EXPECT_EQ(ip->samples[2].owns_data, 1);
  EXPECT_NE(ip->samples[2].data, low.data);
}

}  // namespace

TEST_F(SoundFontTest, LayersTimesZonesAreBoundedByWhatCanSound) {
  // 3000 preset layers over one instrument of 3000 zones, all naming one
  // sample: a note starts at most 32 alike records, so no more are made.
  // Zones with their own key ranges each keep theirs.
  Sf2Spec font;
  font.sample_data = ramp(2000);
  font.samples = {sample_at(100, 1100, 200, 900)};
  Sf2Instrument inst{"Inst", {}};
  for (int z = 0; z < 3000; z++) inst.zones.push_back({{sf2_gen(G_SAMPLE, 0)}});
  for (int key = 0; key < 4; key++)
    inst.zones.push_back({{sf2_range(G_KEY_RANGE, key * 10, key * 10 + 9), sf2_gen(G_SAMPLE, 0)}});
  font.instruments = {inst};
  Sf2Preset p;
  p.name = "Preset";
  for (int l = 0; l < 3000; l++) p.zones.push_back({{sf2_gen(G_INSTRUMENT, 0)}});
  font.presets = {p};
  EXPECT_LT(write_sf2(font).size(), 60000u);
  index(font);
  const SoundFontInstrument* si = find(0, 0);
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->samples.size(), 32u + 4u * 32u);
  int whole_range = 0;
  for (const SoundFontSample& rec : si->samples)
    if (rec.low_key == 0 && rec.high_key == 127) whole_range++;
  EXPECT_EQ(whole_range, 32);
  EXPECT_NE(build(0, 0), nullptr);
}
