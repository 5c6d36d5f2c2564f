// The SoundFont instrument builder: the list of SoundFont files, indexing
// (resolving preset and instrument layers into samples), and building
// Instruments from the index with their data read, filtered and shared.
#include "instruments/soundfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include "base/player.h"
#include "instruments/patch_loader.h"
#include "instruments/sf2_parser.h"
#include "instruments/sf3_decoder.h"
#include "io/url.h"
#include "synth/synth_state.h"

namespace {

constexpr int GEN_COUNT = 59;

// Generator numbers the builder reads by name.
enum {
  GEN_START_OFFSET = 0,
  GEN_END_OFFSET = 1,
  GEN_LOOP_START_OFFSET = 2,
  GEN_LOOP_END_OFFSET = 3,
  GEN_START_COARSE = 4,
  GEN_VIB_LFO_TO_PITCH = 6,
  GEN_CUTOFF = 8,
  GEN_FILTER_Q = 9,
  GEN_MOD_ENV_TO_CUTOFF = 11,
  GEN_END_COARSE = 12,
  GEN_MOD_LFO_TO_VOLUME = 13,
  GEN_PAN = 17,
  GEN_MOD_LFO_FREQ = 22,
  GEN_VIB_LFO_FREQ = 24,
  GEN_MOD_SUSTAIN = 29,
  GEN_VOL_ATTACK = 34,
  GEN_VOL_HOLD = 35,
  GEN_VOL_DECAY = 36,
  GEN_VOL_SUSTAIN = 37,
  GEN_VOL_RELEASE = 38,
  GEN_INSTRUMENT = 41,
  GEN_KEY_RANGE = 43,
  GEN_VEL_RANGE = 44,
  GEN_LOOP_START_COARSE = 45,
  GEN_KEY_NUMBER = 46,
  GEN_ATTENUATION = 48,
  GEN_LOOP_END_COARSE = 50,
  GEN_COARSE_TUNE = 51,
  GEN_FINE_TUNE = 52,
  GEN_SAMPLE = 53,
  GEN_SAMPLE_MODES = 54,
  GEN_V1_ROOT_TUNE = 55,  // version 1: root key and tune in one value
  GEN_SCALE_TUNING = 56,
  GEN_ROOT_KEY = 58,
};

// How a preset value combines with an instrument value.
enum : uint8_t {
  KIND_ADD = 0,
  KIND_REPLACE = 1,
  KIND_RANGE = 2,
  KIND_INSTRUMENT = 3,
  KIND_SAMPLE = 4
};

// Version-1 conversions.
enum : uint8_t {
  CONV_NONE,
  CONV_CUTOFF,
  CONV_FILTER_Q,
  CONV_TENTH_PERCENT,
  CONV_PAN,
  CONV_ATTENUATION,
  CONV_SCALE,
  CONV_TIME,
  CONV_KEY_TIME,
  CONV_FREQUENCY,
  CONV_PITCH_MOD,
  CONV_CUTOFF_MOD,
  CONV_VOLUME_MOD,
  CONV_MOD_SUSTAIN,
  CONV_VOL_SUSTAIN,
};

struct GeneratorRow {
  uint8_t kind;
  uint8_t conversion;
  int32_t default_value;
};

constexpr GeneratorRow row(uint8_t kind, uint8_t conversion, int32_t value) {
  return {kind, conversion, value};
}

// One row per generator number 0..58.
constexpr std::array<GeneratorRow, GEN_COUNT> GENERATOR_TABLE = {{
    row(KIND_ADD, CONV_NONE, 0),           // 0 start offset
    row(KIND_ADD, CONV_NONE, 0),           // 1 end offset
    row(KIND_ADD, CONV_NONE, 0),           // 2 loop start offset
    row(KIND_ADD, CONV_NONE, 0),           // 3 loop end offset
    row(KIND_ADD, CONV_NONE, 0),           // 4 start coarse offset
    row(KIND_ADD, CONV_PITCH_MOD, 0),      // 5 modulation LFO to pitch
    row(KIND_ADD, CONV_PITCH_MOD, 0),      // 6 vibrato LFO to pitch
    row(KIND_ADD, CONV_PITCH_MOD, 0),      // 7 modulation envelope to pitch
    row(KIND_ADD, CONV_CUTOFF, 13500),     // 8 filter cutoff
    row(KIND_ADD, CONV_FILTER_Q, 0),       // 9 filter Q
    row(KIND_ADD, CONV_CUTOFF_MOD, 0),     // 10 modulation LFO to cutoff
    row(KIND_ADD, CONV_CUTOFF_MOD, 0),     // 11 modulation envelope to cutoff
    row(KIND_ADD, CONV_NONE, 0),           // 12 end coarse offset
    row(KIND_ADD, CONV_VOLUME_MOD, 0),     // 13 modulation LFO to volume
    row(KIND_ADD, CONV_NONE, 0),           // 14
    row(KIND_ADD, CONV_TENTH_PERCENT, 0),  // 15 chorus send
    row(KIND_ADD, CONV_TENTH_PERCENT, 0),  // 16 reverb send
    row(KIND_ADD, CONV_PAN, 0),            // 17 pan
    row(KIND_ADD, CONV_NONE, 0),           // 18
    row(KIND_ADD, CONV_NONE, 0),           // 19
    row(KIND_ADD, CONV_NONE, 0),           // 20
    row(KIND_ADD, CONV_TIME, -12000),      // 21 modulation LFO delay
    row(KIND_ADD, CONV_FREQUENCY, 0),      // 22 modulation LFO frequency
    row(KIND_ADD, CONV_TIME, -12000),      // 23 vibrato LFO delay
    row(KIND_ADD, CONV_FREQUENCY, 0),      // 24 vibrato LFO frequency
    row(KIND_ADD, CONV_TIME, -12000),      // 25 modulation envelope delay
    row(KIND_ADD, CONV_TIME, -12000),      // 26 attack
    row(KIND_ADD, CONV_TIME, -12000),      // 27 hold
    row(KIND_ADD, CONV_TIME, -12000),      // 28 decay
    row(KIND_ADD, CONV_MOD_SUSTAIN, 0),    // 29 sustain
    row(KIND_ADD, CONV_TIME, -12000),      // 30 release
    row(KIND_ADD, CONV_KEY_TIME, 0),       // 31 key to hold
    row(KIND_ADD, CONV_KEY_TIME, 0),       // 32 key to decay
    row(KIND_ADD, CONV_TIME, -12000),      // 33 volume envelope delay
    row(KIND_ADD, CONV_TIME, -12000),      // 34 attack
    row(KIND_ADD, CONV_TIME, -12000),      // 35 hold
    row(KIND_ADD, CONV_TIME, -12000),      // 36 decay
    row(KIND_ADD, CONV_VOL_SUSTAIN, 0),    // 37 sustain
    row(KIND_ADD, CONV_TIME, -12000),      // 38 release
    row(KIND_ADD, CONV_KEY_TIME, 0),       // 39 key to hold
    row(KIND_ADD, CONV_KEY_TIME, 0),       // 40 key to decay
    row(KIND_INSTRUMENT, CONV_NONE, 0),    // 41 instrument
    row(KIND_ADD, CONV_NONE, 0),           // 42
    row(KIND_RANGE, CONV_NONE, 0x7F00),    // 43 key range
    row(KIND_RANGE, CONV_NONE, 0x7F00),    // 44 velocity range
    row(KIND_ADD, CONV_NONE, 0),           // 45 loop start coarse offset
    row(KIND_REPLACE, CONV_NONE, -1),      // 46 key number
    row(KIND_REPLACE, CONV_NONE, -1),      // 47 velocity
    row(KIND_ADD, CONV_ATTENUATION, 0),    // 48 attenuation
    row(KIND_ADD, CONV_NONE, 0),           // 49
    row(KIND_ADD, CONV_NONE, 0),           // 50 loop end coarse offset
    row(KIND_ADD, CONV_NONE, 0),           // 51 coarse tune
    row(KIND_ADD, CONV_NONE, 0),           // 52 fine tune
    row(KIND_SAMPLE, CONV_NONE, 0),        // 53 sample
    row(KIND_REPLACE, CONV_NONE, 0),       // 54 sample modes
    row(KIND_REPLACE, CONV_NONE, 0),       // 55
    row(KIND_ADD, CONV_SCALE, 100),        // 56 scale tuning
    row(KIND_REPLACE, CONV_NONE, 0),       // 57 exclusive class
    row(KIND_REPLACE, CONV_NONE, -1),      // 58 root key override
}};

// The largest sample a 20.12 position can address, its guard element
// included.
constexpr int64_t MAX_SAMPLE_POINTS = (INT32_MAX >> FRACTION_BITS) - 1;

int32_t saturate32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // truncation toward zero
}
int32_t saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The values of one layer as it is resolved: generator n is v[n], set[n]
// says whether a layer gave it.
struct LayerValues {
  std::array<int32_t, GEN_COUNT> v{};
  std::array<bool, GEN_COUNT> set{};
};

// The generators that hold unsigned numbers or byte pairs.
bool is_unsigned_generator(int oper) {
  return oper == GEN_INSTRUMENT || oper == GEN_SAMPLE || oper == GEN_KEY_RANGE ||
         oper == GEN_VEL_RANGE;
}

void apply_layer(LayerValues& lv, const SFLayer& layer) {
  for (const SFGenerator& g : layer.gens) {
    if (g.oper >= GEN_COUNT) continue;
    lv.v[g.oper] = is_unsigned_generator(g.oper) ? static_cast<uint16_t>(g.amount) : g.amount;
    lv.set[g.oper] = true;
  }
}

// The first layer is a global one when it has no generators or neither an
// instrument nor a sample.
bool is_global_layer(const SFLayer& layer) {
  if (layer.gens.empty()) return true;
  for (const SFGenerator& g : layer.gens)
    if (g.oper == GEN_INSTRUMENT || g.oper == GEN_SAMPLE) return false;
  return true;
}

int range_low(int32_t v) { return v & 0xFF; }
int range_high(int32_t v) { return (v >> 8) & 0xFF; }

// Both ranges valid: 0 <= low <= high <= 127.
bool ranges_valid(const LayerValues& lv) {
  for (int g : {GEN_KEY_RANGE, GEN_VEL_RANGE}) {
    const int32_t v = lv.set[g] ? lv.v[g] : GENERATOR_TABLE[g].default_value;
    const int lo = range_low(v), hi = range_high(v);
    if (lo > hi || hi > 127) return false;
  }
  return true;
}

// Merges the preset's values into an instrument layer's.
void merge_preset(LayerValues& to, const LayerValues& preset, int version) {
  for (int g = 0; g < GEN_COUNT; g++) {
    if (!preset.set[g]) continue;
    if (version < 2) {
      if (!to.set[g] || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) to.v[g] = preset.v[g];
    } else {
      switch (GENERATOR_TABLE[g].kind) {
        case KIND_ADD:
          to.v[g] += preset.v[g];
          break;
        case KIND_REPLACE:
          to.v[g] = preset.v[g];
          break;
        case KIND_RANGE:
          if (to.set[g]) {
            const int lo = std::max(range_low(to.v[g]), range_low(preset.v[g]));
            const int hi = std::min(range_high(to.v[g]), range_high(preset.v[g]));
            to.v[g] = lo | hi << 8;
          } else {
            to.v[g] = preset.v[g];
          }
          break;
        default:  // instrument and sample links
          if (!to.set[g]) to.v[g] = preset.v[g];
          break;
      }
    }
    to.set[g] = true;
  }
}

int32_t convert_v1(int gen, int32_t v) {
  switch (GENERATOR_TABLE[gen].conversion) {
    case CONV_NONE:
      return v;
    case CONV_CUTOFF:
      return v == 127 ? 14400 : v * 59 + 4366;
    case CONV_FILTER_Q:
      return v * 3 / 2;
    case CONV_TENTH_PERCENT:
      return v * 1000 / 256;
    case CONV_PAN:
      return v * 1000 / 127 - 500;
    case CONV_ATTENUATION:
      // A negative value has no logarithm: taken like 0.
      return v <= 0 ? 1000 : saturate32(-2000.0 * std::log10(v / 127.0));
    case CONV_SCALE:
      return v != 0 ? 50 : 100;
    case CONV_TIME:
      return saturate32(1200.0 * std::log2(std::max(v, 1) / 1000.0));
    case CONV_KEY_TIME:
      return saturate32(v * 5.55);
    case CONV_FREQUENCY:
      if (v <= 0) return gen == GEN_MOD_LFO_FREQ ? -725 : -15600;
      return saturate32(1200.0 * std::log2(static_cast<double>(v)) - 7925.0);
    case CONV_PITCH_MOD:
      return (v * 1200 / 64 + 1) / 2;
    case CONV_CUTOFF_MOD:
      return gen == 10 ? v * 3600 / 64 : v * 7200 / 64;
    case CONV_VOLUME_MOD:
      return v * 120 / 64;
    case CONV_MOD_SUSTAIN:
      return v >= 96 ? 0 : (96 - v) * 1000 / 96;
    case CONV_VOL_SUSTAIN:
      return v >= 96 ? 0 : (2000 - v * 21) / 2;
    default:
      std::fprintf(stderr, "illegal gen item type %d\n", GENERATOR_TABLE[gen].conversion);
      return v;
  }
}

// note_freq_table extended beyond 0..127 by semitone steps.
double note_frequency(const Player& p, int64_t n) {
  const auto& t = p.inst.note_freq_table;
  if (n >= 0 && n <= 127) return t[static_cast<size_t>(n)];
  if (n > 127) return t[127] * std::pow(2.0, static_cast<double>(n - 127) / 12.0);
  return t[0] / std::pow(2.0, static_cast<double>(-n) / 12.0);
}

bool rule_matches(const SoundFontRule& r, int bank, int preset, int key) {
  return r.bank == bank && (r.preset == -1 || r.preset == preset) && (r.key == -1 || r.key == key);
}

// Indexing one file: the parse result and where the samples go.
class Indexer {
 public:
  Indexer(Player& p, SoundFontConfigEntry& entry, SoundFontIndex& index, const SoundFontInfo& info,
          const std::string& path)
      : p_(p),
        entry_(entry),
        index_(index),
        info_(info),
        path_(path),
        settings_(soundfont_settings(entry)) {}

  void index_presets();

 private:
  enum class Resolved {
    Done,
    Skipped,  // no instrument, or one without layers
    TooDeep,  // instruments nested too deep: the preset's other layers are not read
  };
  Resolved resolve(int preset_index, const LayerValues& preset, int depth);
  enum class SampleResult { Made, Skipped };  // skipped: excluded, ROM or not in the file
  SampleResult make_sample(int preset_index, const LayerValues& lv);
  SampleResult make_record(int preset_index, const LayerValues& lv, int key);

  // The steps of make_sample.
  struct SamplePositions {  // in sample points from the start of the data
    int64_t start = 0;      // from the start of the sample chunk
    int64_t length = 0;
    int64_t loop_start = 0;
    int64_t loop_end = 0;
  };
  SamplePositions positions(const LayerValues& lv, const SFSampleHeader& sh);
  double layer_gain(const LayerValues& lv) const;
  // The sample modes and the volume envelope.
  void set_envelope(SoundFontSample& rec, const LayerValues& lv) const;
  // Key and velocity ranges; returns the highest key.
  int set_ranges(SoundFontSample& rec, const LayerValues& lv) const;
  static void set_pan(Sample& s, const LayerValues& lv);
  void set_filter(SoundFontSample& rec, const LayerValues& lv) const;
  void set_tuning(SoundFontSample& rec, const LayerValues& lv, const SFSampleHeader& sh,
                  int high_key) const;
  static void set_lfos(SoundFontSample& rec, const LayerValues& lv);
  SoundFontInstrument* entry_for(int bank, int preset, int key, int preset_index, int order);
  // False when the record could never sound: see `RangeGroup`.
  bool keep_record(SoundFontInstrument* si, const SoundFontSample& rec);
  static void sort_records(SoundFontInstrument* si);

  // The records of one entry alike in key range, velocity range and root:
  // a note starts at most MAX_LAYERS of them (the first in data order), and
  // the nearest-root choice takes the first of them, so any further one
  // that would come after all of these can never sound.  This bounds the
  // records by what can be played, whatever the file's counts of layers.
  using GroupKey = std::tuple<const SoundFontInstrument*, int, int, int, int, int32_t>;
  struct RangeGroup {
    int count = 0;
    int64_t last_offset = 0;  // the largest file offset among them
  };
  static constexpr int MAX_LAYERS = SynthState::MAX_LAYERS;
  static GroupKey group_key(const SoundFontInstrument* si, const SoundFontSample& rec) {
    return {si, rec.low_key, rec.high_key, rec.sample.low_vel, rec.sample.high_vel,
            rec.sample.root_freq};
  }
  std::map<GroupKey, RangeGroup> groups_;
  // Preset layers already resolved, by instrument and values: a layer
  // resolved MAX_LAYERS times adds only records that cannot sound.
  std::map<std::pair<std::array<int32_t, GEN_COUNT>, std::array<bool, GEN_COUNT>>, int>
      resolved_layers_;

  Player& p_;
  SoundFontConfigEntry& entry_;
  SoundFontIndex& index_;
  const SoundFontInfo& info_;
  const std::string& path_;
  SoundFontSettings settings_;
};

void Indexer::index_presets() {
  for (size_t pi = 0; pi < info_.presets.size(); pi++) {
    const SFPresetHeader& ph = info_.presets[pi];
    if (ph.layers.empty()) continue;
    const bool drum = ph.bank == SOUNDFONT_DRUM_BANK;
    if (!drum) {
      bool excluded = false;
      for (const SoundFontRule& r : entry_.exclusions)
        if (r.bank == ph.bank && (r.preset == -1 || r.preset == ph.preset) && r.key == -1)
          excluded = true;
      if (excluded) continue;
    }
    alloc_bank(p_, drum, drum ? ph.preset : ph.bank);  // out of 0..127: no bank

    size_t first = 0;
    LayerValues global;
    if (is_global_layer(ph.layers[0])) {
      apply_layer(global, ph.layers[0]);
      first = 1;
    }
    resolved_layers_.clear();
    for (size_t li = first; li < ph.layers.size(); li++) {
      LayerValues lv = global;
      apply_layer(lv, ph.layers[li]);
      int& times = resolved_layers_[{lv.v, lv.set}];
      if (times >= MAX_LAYERS) continue;
      times++;
      if (resolve(static_cast<int>(pi), lv, 0) == Resolved::TooDeep) break;
    }
  }
  for (auto& bucket : index_.buckets)
    for (auto& e : bucket) sort_records(e.get());
}

Indexer::Resolved Indexer::resolve(int preset_index, const LayerValues& preset, int depth) {
  if (depth >= 2) {
    std::fprintf(stderr, "parse_layer: too deep instrument level\n");
    return Resolved::TooDeep;
  }
  if (!preset.set[GEN_INSTRUMENT]) return Resolved::Skipped;
  const size_t inst_index = static_cast<size_t>(preset.v[GEN_INSTRUMENT]);
  if (inst_index >= info_.instruments.size()) return Resolved::Skipped;
  const SFInstrumentHeader& ih = info_.instruments[inst_index];
  if (ih.layers.empty()) return Resolved::Skipped;

  size_t first = 0;
  LayerValues global;
  if (is_global_layer(ih.layers[0])) {
    apply_layer(global, ih.layers[0]);
    first = 1;
  }
  for (size_t li = first; li < ih.layers.size(); li++) {
    LayerValues lv = global;
    apply_layer(lv, ih.layers[li]);
    if (lv.set[GEN_SAMPLE]) {
      const bool v1 = info_.version < 2;
      LayerValues full = lv;
      for (int g = 0; g < GEN_COUNT; g++) {
        if (full.set[g]) continue;
        int32_t d = GENERATOR_TABLE[g].default_value;
        if (g == GEN_MOD_LFO_FREQ) d = v1 ? -725 : 0;
        if (g == GEN_VIB_LFO_FREQ) d = v1 ? -15600 : 0;
        if (g == GEN_MOD_SUSTAIN || g == GEN_VOL_SUSTAIN) d = v1 ? 1000 : 0;
        full.v[g] = d;
      }
      merge_preset(full, preset, info_.version);
      if (v1)
        for (int g = 0; g < GEN_COUNT; g++)
          if (full.set[g]) full.v[g] = convert_v1(g, full.v[g]);
      if (ranges_valid(full)) make_sample(preset_index, full);
    } else {
      merge_preset(lv, preset, info_.version);
      if (ranges_valid(lv)) {
        if (resolve(preset_index, lv, depth + 1) == Resolved::TooDeep) return Resolved::TooDeep;
      }
    }
  }
  return Resolved::Done;
}

SoundFontInstrument* Indexer::entry_for(int bank, int preset, int key, int preset_index,
                                        int order) {
  auto& bucket = index_.buckets[static_cast<size_t>(soundfont_bucket(bank, preset, key))];
  for (auto& e : bucket)
    if (e->bank == bank && e->preset == preset && e->key == key) return e.get();
  auto e = std::make_unique<SoundFontInstrument>();
  e->bank = bank;
  e->preset = preset;
  e->key = key;
  e->preset_index = preset_index;
  e->order = order;
  bucket.push_back(std::move(e));
  return bucket.back().get();
}

// A melodic zone makes one record; a drum zone one under every key of its
// range, each made by the same rules (the kick of many banks spans 35-36).
Indexer::SampleResult Indexer::make_sample(int preset_index, const LayerValues& lv) {
  if (info_.presets[static_cast<size_t>(preset_index)].bank != SOUNDFONT_DRUM_BANK)
    return make_record(preset_index, lv, -1);
  const int32_t range = lv.v[GEN_KEY_RANGE];
  const size_t sample_index = static_cast<size_t>(lv.v[GEN_SAMPLE]);
  if (sample_index >= info_.samples.size() || (info_.samples[sample_index].sample_type & SF_SAMPLE_ROM))
    return make_record(preset_index, lv, range_low(range));  // says why, once
  SampleResult result = SampleResult::Skipped;
  for (int key = range_low(range); key <= range_high(range); key++)
    if (make_record(preset_index, lv, key) == SampleResult::Made) result = SampleResult::Made;
  return result;
}

Indexer::SampleResult Indexer::make_record(int preset_index, const LayerValues& lv, int key) {
  const auto& v = lv.v;
  const size_t sample_index = static_cast<size_t>(v[GEN_SAMPLE]);
  if (sample_index >= info_.samples.size()) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "%s: preset %d uses sample %d of %d", path_.c_str(),
               preset_index, static_cast<int>(sample_index),
               static_cast<int>(info_.samples.size()));
    return SampleResult::Skipped;
  }
  const SFSampleHeader& sh = info_.samples[sample_index];
  if (sh.sample_type & SF_SAMPLE_ROM) {
    p_.message(MSG_INFO, LEVEL_DEBUG, "preset %d is ROM sample: 0x%x", preset_index,
               sh.sample_type);
    return SampleResult::Skipped;
  }
  const SFPresetHeader& ph = info_.presets[static_cast<size_t>(preset_index)];
  const int bank = ph.bank, preset = ph.preset;
  p_.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "SF make inst pridx=%d bank=%d preset=%d keynote=%d",
             preset_index, bank, preset, key);
  for (const SoundFontRule& r : entry_.exclusions)
    if (rule_matches(r, bank, preset, key)) {
      p_.message(MSG_INFO, LEVEL_DEBUG_DETAIL, " * Excluded");
      return SampleResult::Skipped;
    }
  int order = settings_.default_order;
  for (auto r = entry_.orders.rbegin(); r != entry_.orders.rend(); ++r)  // newest first
    if (rule_matches(*r, bank, preset, key)) {
      order = r->order;
      break;
    }
  SoundFontInstrument* si = entry_for(bank, preset, key, preset_index, order);

  SoundFontSample rec;
  Sample& s = rec.sample;
  if (bank == SOUNDFONT_DRUM_BANK) s.fixed_note = static_cast<int8_t>(key);
  s.high_vel = 127;

  const SamplePositions at = positions(lv, sh);
  s.sample_rate = sh.sample_rate;
  s.modes = SAMPLE_16BIT;
  s.volume = layer_gain(lv) * settings_.amplification;
  s.sf2_levels = true;
  int64_t data_length = at.length;
  set_envelope(rec, lv);
  if (v[GEN_SAMPLE_MODES] == 3) data_length = at.loop_end;
  s.loop_start = static_cast<int32_t>(at.loop_start << FRACTION_BITS);
  s.loop_end = static_cast<int32_t>(at.loop_end << FRACTION_BITS);
  s.data_length = static_cast<int32_t>(data_length << FRACTION_BITS);
  rec.file_offset = int64_t{info_.sample_data_position} + at.start * 2;
  rec.data_size = at.length * 2;
  if (sh.vorbis_offset >= 0) {  // SF3: points decoded from an Ogg Vorbis stream
    rec.vorbis = true;
    rec.file_offset = sh.vorbis_offset;
    rec.vorbis_size = sh.vorbis_size;
    rec.first_point = at.start;
    std::memcpy(rec.sample_name, sh.name, sizeof rec.sample_name);
  }

  const int high_key = set_ranges(rec, lv);
  set_pan(s, lv);
  set_filter(rec, lv);
  set_tuning(rec, lv, sh, high_key);
  set_lfos(rec, lv);

  if (!keep_record(si, rec)) return SampleResult::Skipped;
  // In data order at the end of indexing (sort_records).
  si->samples.push_back(std::move(rec));
  return SampleResult::Made;
}

// Each entry's records in data order, each after every record whose data
// does not start later: a stable sort of the order they were made in
// (records dropped on the way leave the others' order as it was).  Sorting
// once instead of inserting in place keeps a large bank's indexing linear.
void Indexer::sort_records(SoundFontInstrument* si) {
  auto earlier = [](const SoundFontSample& a, const SoundFontSample& b) {
    return a.file_offset < b.file_offset;
  };
  if (!std::is_sorted(si->samples.begin(), si->samples.end(), earlier))
    std::stable_sort(si->samples.begin(), si->samples.end(), earlier);
}

bool Indexer::keep_record(SoundFontInstrument* si, const SoundFontSample& rec) {
  const GroupKey key = group_key(si, rec);
  RangeGroup& group = groups_[key];
  if (group.count < MAX_LAYERS) {
    group.count++;
    group.last_offset = std::max(group.last_offset, rec.file_offset);
    return true;
  }
  if (rec.file_offset >= group.last_offset) return false;  // after all of them
  // It takes the place of the group's last record, which could then never
  // sound.
  auto alike = [&](const SoundFontSample& other) { return group_key(si, other) == key; };
  sort_records(si);
  auto last = std::find_if(si->samples.rbegin(), si->samples.rend(), alike);
  if (last != si->samples.rend()) si->samples.erase(std::next(last).base());
  group.last_offset = rec.file_offset;
  for (const SoundFontSample& other : si->samples)
    if (alike(other)) group.last_offset = std::max(group.last_offset, other.file_offset);
  return true;
}

Indexer::SamplePositions Indexer::positions(const LayerValues& lv, const SFSampleHeader& sh) {
  const auto& v = lv.v;
  // In sample points, relative to the start.
  SamplePositions at;
  at.start = int64_t{sh.start} + int64_t{v[GEN_START_COARSE]} * 32768 + v[GEN_START_OFFSET];
  int64_t length =
      int64_t{v[GEN_END_OFFSET]} + int64_t{v[GEN_END_COARSE]} * 32768 + sh.end - at.start;
  int64_t loop_start = int64_t{v[GEN_LOOP_START_OFFSET]} +
                       int64_t{v[GEN_LOOP_START_COARSE]} * 32768 + sh.loop_start - at.start;
  int64_t loop_end = int64_t{v[GEN_LOOP_END_OFFSET]} + int64_t{v[GEN_LOOP_END_COARSE]} * 32768 +
                     sh.loop_end - at.start;
  // A damaged file may point anywhere: the sample stays within what a 20.12
  // position can hold, and its loop within the sample.
  if (length > MAX_SAMPLE_POINTS) {
    p_.message(MSG_WARNING, LEVEL_VERBOSE, "%s: sample %s is cut to %d points", path_.c_str(),
               sh.name, static_cast<int>(MAX_SAMPLE_POINTS));
    length = MAX_SAMPLE_POINTS;
  }
  length = std::max<int64_t>(length, 0);
  if (length < loop_end) loop_end = length;
  loop_end = std::max<int64_t>(loop_end, 0);
  at.length = length;
  at.loop_end = loop_end;
  at.loop_start = std::clamp<int64_t>(loop_start, 0, loop_end);
  return at;
}

double Indexer::layer_gain(const LayerValues& lv) const {
  // The attenuation of instrument and preset together, in centibels within
  // 0..1440, counts at 0.4 of its value: the EMU synthesizers the format
  // came from did so, and banks are voiced for it (FluidSynth does the same).
  if (!lv.set[GEN_ATTENUATION]) return 1.0;
  const int32_t centibels = std::clamp(lv.v[GEN_ATTENUATION], 0, 1440);
  return std::pow(10.0, -0.4 * centibels / 200.0);
}

void Indexer::set_envelope(SoundFontSample& rec, const LayerValues& lv) const {
  const auto& v = lv.v;
  const int32_t modes = v[GEN_SAMPLE_MODES];
  Sample& s = rec.sample;
  // Every zone has its volume envelope; modes 1 and 3 loop besides.
  s.modes = SAMPLE_16BIT | SAMPLE_ENVELOPE;
  if (modes == 1 || modes == 3) s.modes |= SAMPLE_LOOPING | SAMPLE_SUSTAIN;
  rec.attack = std::pow(2.0, v[GEN_VOL_ATTACK] / 1200.0) * 1000.0;
  rec.hold = std::pow(2.0, v[GEN_VOL_HOLD] / 1200.0) * 1000.0;
  rec.decay = std::pow(2.0, v[GEN_VOL_DECAY] / 1200.0) * 1000.0;
  rec.sustain = std::clamp(v[GEN_VOL_SUSTAIN], 0, 1000);
  rec.release = p_.settings.modify_release > 0
                    ? p_.settings.modify_release
                    : std::pow(2.0, v[GEN_VOL_RELEASE] / 1200.0) * 1000.0;
}

int Indexer::set_ranges(SoundFontSample& rec, const LayerValues& lv) const {
  const auto& v = lv.v;
  Sample& s = rec.sample;
  int low_key = 0, high_key = 127;
  if (lv.set[GEN_KEY_RANGE]) {
    low_key = range_low(v[GEN_KEY_RANGE]);
    high_key = range_high(v[GEN_KEY_RANGE]);
  }
  rec.low_key = static_cast<uint8_t>(low_key);
  rec.high_key = static_cast<uint8_t>(high_key);
  s.low_freq = p_.inst.note_freq_table[static_cast<size_t>(low_key)];
  s.high_freq = p_.inst.note_freq_table[static_cast<size_t>(high_key)];
  if (lv.set[GEN_VEL_RANGE]) {
    s.low_vel = static_cast<int8_t>(range_low(v[GEN_VEL_RANGE]));
    s.high_vel = static_cast<int8_t>(range_high(v[GEN_VEL_RANGE]));
  }
  // A key number outside 0..127 cannot be played at.
  if (lv.set[GEN_KEY_NUMBER] && v[GEN_KEY_NUMBER] >= 0 && v[GEN_KEY_NUMBER] <= 127)
    s.fixed_note = static_cast<int8_t>(v[GEN_KEY_NUMBER]);
  return high_key;
}

void Indexer::set_pan(Sample& s, const LayerValues& lv) {
  const int32_t pan = lv.v[GEN_PAN];
  s.panning = static_cast<int8_t>(pan < -500 ? 0 : pan > 500 ? 127 : (pan + 500) * 127 / 1000);
}

void Indexer::set_filter(SoundFontSample& rec, const LayerValues& lv) const {
  const auto& v = lv.v;
  const bool cutoff_set = lv.set[GEN_CUTOFF] && v[GEN_CUTOFF] >= 0;
  if (settings_.cutoff_allowed && (cutoff_set || lv.set[GEN_MOD_ENV_TO_CUTOFF])) {
    const int64_t cents = int64_t{cutoff_set ? v[GEN_CUTOFF] : 13500} +
                          (lv.set[GEN_MOD_ENV_TO_CUTOFF] ? v[GEN_MOD_ENV_TO_CUTOFF] : 0);
    rec.cutoff_freq = saturate32(8.176 * std::pow(2.0, static_cast<double>(cents) / 1200.0));
  }
  if (settings_.resonance_allowed && lv.set[GEN_FILTER_Q]) {
    const double q = std::pow(10.0, v[GEN_FILTER_Q] * 0.0025) - 1.0;
    rec.resonance = q < 0 ? 0.0 : q;
  }
}

void Indexer::set_tuning(SoundFontSample& rec, const LayerValues& lv, const SFSampleHeader& sh,
                         int high_key) const {
  const auto& v = lv.v;
  const int64_t scale = v[GEN_SCALE_TUNING];
  int64_t root, tune;
  if (info_.version < 2 && lv.set[GEN_V1_ROOT_TUNE]) {
    root = v[GEN_V1_ROOT_TUNE] / 100;
    tune = -(v[GEN_V1_ROOT_TUNE] % 100);
    if (tune <= -50) {
      root++;
      tune += 100;
    }
    if (scale == 50) tune /= 2;
  } else {
    root = sh.original_pitch;
    tune = sh.pitch_correction;
  }
  if (lv.set[GEN_ROOT_KEY]) root += v[GEN_ROOT_KEY] - sh.original_pitch;
  tune += scale * v[GEN_COARSE_TUNE] + v[GEN_FINE_TUNE] * scale / 100;
  if (root >= high_key + 60) root -= 60;
  rec.scale_tuning = saturate16(scale);
  rec.root = saturate16(root);
  rec.tune = saturate16(tune);

  // root_freq: the root moved by whole semitones so that the rest of the
  // tune is 0..99 cents downwards.
  int64_t r = root, t = tune, down;
  if (t < -99) {
    r += (-t) / 100;
    t += ((-t) / 100) * 100;
  }
  if (t > 0) {
    const int64_t c = (t + 99) / 100;
    r -= c;
    down = c * 100 - t;
  } else {
    down = -t;
  }
  const int64_t step = down * 256 / 100;
  rec.sample.root_freq =
      saturate32(note_frequency(p_, r) * std::pow(2.0, static_cast<double>(step) / 3072.0));
}

void Indexer::set_lfos(SoundFontSample& rec, const LayerValues& lv) {
  const auto& v = lv.v;
  Sample& s = rec.sample;
  // Tremolo.
  if (lv.set[GEN_MOD_LFO_TO_VOLUME]) {
    // The depth is a size: a negative value (the LFO's other phase) must
    // not become a byte near 255, a tremolo almost to silence.
    const int32_t depth = std::min(std::abs(v[GEN_MOD_LFO_TO_VOLUME]) * 128 / 120, 127);
    s.tremolo_depth = static_cast<uint8_t>(depth);
    if (lv.set[GEN_MOD_LFO_FREQ]) {
      const int32_t f = saturate32(8176.0 * std::pow(2.0, v[GEN_MOD_LFO_FREQ] / 1200.0));
      s.tremolo_phase_step = static_cast<int32_t>(static_cast<uint32_t>(f) << 15);
    }
    s.tremolo_sweep_step = 0;
  }
  // Vibrato.
  if (lv.set[GEN_VIB_LFO_TO_PITCH]) {
    s.vibrato_depth = static_cast<uint8_t>(v[GEN_VIB_LFO_TO_PITCH] * 256 / 400);
    rec.vibrato_freq = lv.set[GEN_VIB_LFO_FREQ]
                           ? saturate32(8176.0 * std::pow(2.0, v[GEN_VIB_LFO_FREQ] / 1200.0))
                           : 0;
    s.vibrato_sweep_step = 0;
  }
}

// Clears a record as removing it does: it keeps its place without a name.
void clear_record(SoundFontConfigEntry& e) {
  e.index.reset();
  e.font.file_name.clear();
  e.exclusions.clear();
  e.orders.clear();
}

int32_t envelope_rate(double rate, bool fast_decay) {
  if (fast_decay) rate *= 2;
  return saturate32(rate);
}

// Reads the 16-bit data of a record into `data` (count points), zero
// where the file holds none.  False after a short read.
bool read_sample_points(URL* url, const SoundFontIndex& index, const SoundFontSample& rec,
                        int16_t* data, int64_t count) {
  // Every point is written: what the file has, zero for the rest.
  const int64_t chunk_begin = index.sample_data_position;
  const int64_t chunk_end = chunk_begin + index.sample_data_size;
  const int64_t want_begin = rec.file_offset, want_end = rec.file_offset + count * 2;
  const int64_t begin = std::max(want_begin, chunk_begin);
  const int64_t end = std::min(want_end, chunk_end);
  if (end <= begin) {
    std::fill(data, data + count, int16_t{0});
    return begin == want_begin && end == want_end;
  }
  bool complete = begin == want_begin && end == want_end;
  const int64_t first = (begin - want_begin) / 2;
  const int64_t points = (end - begin) / 2;
  std::fill(data, data + first, int16_t{0});
  if (url_seek(url, static_cast<long>(begin), SEEK_SET) == -1) {
    std::fill(data + first, data + count, int16_t{0});
    return false;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data + first);
  const long got = url_read_full(url, bytes, static_cast<long>(points * 2));
  const int64_t got_points = got > 0 ? got / 2 : 0;
  if (got_points < points) complete = false;
  // Little-endian in the file, whatever the machine.
  for (int64_t i = 0; i < got_points; i++)
    data[first + i] =
        static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  std::fill(data + first + got_points, data + count, int16_t{0});
  return complete;
}

// The low-pass filter over the data of one sample.
void lowpass(Player& p, int16_t* data, int64_t count, int32_t fc, double resonance, int32_t fs) {
  p.message(MSG_INFO, LEVEL_DEBUG, " * Filter: cutoff=%dHz resonance=%g", fc, resonance);
  if (fs <= 0 || static_cast<double>(fc) > 2.0 * fs) {
    p.message(MSG_WARNING, LEVEL_NORMAL, "Lowpass: center must be < data rate*2");
    return;
  }
  const double a = 15.707963267948966 * fc / fs;
  const double e = std::exp(-a / fs);
  double cx, c1, c2;
  if (resonance == 0.0) {
    cx = 0.8 * a;
    c1 = 0.8 * e;
    c2 = 0.0;
  } else {
    const double b = std::exp(-6.283185307179586 * (fc / 5) / fs);
    const double c = std::cos(6.283185307179586 * fc / fs);
    const double d = c * (-4.0 * b / (b + 1.0));
    const double g = resonance * (1.0 - b) * std::sqrt(1.0 - d * d / (4.0 * b));
    cx = 0.8 * a + g;
    c1 = 0.8 * e - d;
    c2 = -b;
  }
  double y1 = 0.0, y2 = 0.0;
  for (int64_t i = 0; i < count; i++) {
    double s = cx * data[i] + c1 * y1 + c2 * y2;
    s = std::clamp(s, -32768.0, 32767.0);
    if (!(s == s)) s = 0.0;
    y2 = y1;
    y1 = std::trunc(s);
    data[i] = static_cast<int16_t>(s * 0.6);
  }
}

SoundFontInstrument* lookup(const SoundFontIndex& index, int order, int bank, int preset, int key) {
  auto matches = [&](const SoundFontInstrument& e) {
    return e.bank == bank && e.preset == preset && (key < 0 || e.key == key) &&
           (order < 0 || e.order == order);
  };
  const int wanted_key = key < 0 ? -1 : key;
  for (const auto& e :
       index.buckets[static_cast<size_t>(soundfont_bucket(bank, preset, wanted_key))])
    if (matches(*e)) return e.get();
  if (key >= 0) return nullptr;
  // Any key: a drum preset's entries lie in the buckets of their keys.
  for (const auto& bucket : index.buckets)
    for (const auto& e : bucket)
      if (matches(*e)) return e.get();
  return nullptr;
}

bool can_seek(const InputFile* f) { return f && f->url && f->url->has(URL_OP_SEEK); }

}  // namespace

SoundFontSettings soundfont_settings(const SoundFontConfigEntry& entry) {
  SoundFontSettings s;
  s.default_order = entry.font.order < 0 ? 0 : entry.font.order;
  s.cutoff_allowed = entry.font.cutoff > 0;
  s.resonance_allowed = entry.font.reso > 0;
  s.amplification = entry.font.amp < 0 ? 1.0 : entry.font.amp * 0.01;
  return s;
}

SoundFontConfigEntry* find_soundfont(Player& p, const char* name) {
  if (!name || !*name) return nullptr;
  for (SoundFontConfigEntry& e : p.inst.soundfonts)
    if (e.font.file_name == name) return &e;
  return nullptr;
}

SoundFontConfigEntry* add_soundfont(Player& p, const char* name, int order, int cutoff, int reso,
                                    int amp) {
  auto& list = p.inst.soundfonts;
  if (SoundFontConfigEntry* e = find_soundfont(p, name)) {
    if (order >= 0) e->font.order = order;
    if (cutoff >= 0) e->font.cutoff = cutoff;
    if (reso >= 0) e->font.reso = reso;
    if (amp >= 0) e->font.amp = amp;
    p.inst.current_soundfont = static_cast<int>(e - list.data());
    return e;
  }
  // A removed record (no name) is taken again; the newest is the last.
  auto removed = std::find_if(list.begin(), list.end(), [](const SoundFontConfigEntry& e) {
    return e.font.file_name.empty();
  });
  if (removed != list.end()) {
    const int index = static_cast<int>(removed - list.begin());
    list.erase(removed);
    if (p.inst.current_soundfont == index)
      p.inst.current_soundfont = -1;
    else if (p.inst.current_soundfont > index)
      p.inst.current_soundfont--;
  }
  SoundFontConfigEntry e;
  e.font.file_name = name ? name : "";
  e.font.order = order;
  e.font.cutoff = cutoff;
  e.font.reso = reso;
  e.font.amp = amp;
  list.push_back(std::move(e));
  p.inst.current_soundfont = static_cast<int>(list.size()) - 1;
  return &list.back();
}

void remove_soundfont(Player& p, const char* name) {
  if (SoundFontConfigEntry* e = find_soundfont(p, name)) clear_record(*e);
}

int index_soundfont(Player& p, SoundFontConfigEntry& entry) {
  p.message(MSG_INFO, LEVEL_MORE, "Init soundfonts `%s'", entry.font.file_name.c_str());
  InputFilePtr file = open_file(p, entry.font.file_name.c_str(), 1, OF_VERBOSE);
  if (!file) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Can't open soundfont file %s",
              entry.font.file_name.c_str());
    return -1;
  }
  const std::string path = current_filename(p);
  return index_soundfont_file(p, entry, std::move(file), path);
}

int index_soundfont_file(Player& p, SoundFontConfigEntry& entry, InputFilePtr file,
                         const std::string& path) {
  SoundFontInfo info;
  if (sf2_parse(p, file->url.get(), path.c_str(), &info) != 0) return -1;
  sf2_correct_samples(&info);
  if (sf3_prepare_samples(p, file->url.get(), path.c_str(), &info) != 0) return -1;
  p.inst.current_soundfont = static_cast<int>(&entry - p.inst.soundfonts.data());

  auto index = std::make_shared<SoundFontIndex>();
  Indexer indexer(p, entry, *index, info, path);
  indexer.index_presets();

  index->version = info.version;
  index->minor = info.minor;
  index->sample_data_position = info.sample_data_position;
  index->sample_data_size = info.sample_data_size;
  index->preset_names.reserve(info.presets.size());
  for (const SFPresetHeader& ph : info.presets) index->preset_names.emplace_back(ph.name);
  sf2_free(&info);
  // A stream that cannot seek is opened again when an instrument is built.
  if (can_seek(file.get())) index->file = std::move(file);
  index->indexed = true;
  entry.index = std::move(index);
  return 0;
}

void index_soundfonts(Player& p) {
  for (size_t i = 0; i < p.inst.soundfonts.size(); i++) {
    SoundFontConfigEntry& e = p.inst.soundfonts[i];
    if (e.font.file_name.empty() || (e.index && e.index->indexed)) continue;
    if (index_soundfont(p, e) != 0) clear_record(e);
  }
}

const SoundFontInstrument* soundfont_index_entry(const SoundFontConfigEntry& entry, int order,
                                                 int bank, int preset, int key) {
  if (!entry.index) return nullptr;
  return lookup(*entry.index, order, bank, preset, key);
}

std::unique_ptr<Instrument> soundfont_build_instrument(Player& p, SoundFontConfigEntry& entry,
                                                       int order, int bank, int preset, int key) {
  if (!entry.index) return nullptr;
  SoundFontIndex& index = *entry.index;
  const SoundFontInstrument* si = lookup(index, order, bank, preset, key);
  if (!si || si->samples.empty()) return nullptr;

  if (!index.file) {
    InputFilePtr file = open_file(p, entry.font.file_name.c_str(), 1, OF_NORMAL);
    if (!file) {
      p.message(MSG_ERROR, LEVEL_NORMAL, "Can't open soundfont file %s",
                entry.font.file_name.c_str());
      clear_record(entry);
      return nullptr;
    }
    if (!can_seek(file.get())) file->url = url_cache_open(std::move(file->url));
    index.file = std::move(file);
  }
  URL* url = index.file->url.get();

  const char* preset_name = static_cast<size_t>(si->preset_index) < index.preset_names.size()
                                ? index.preset_names[static_cast<size_t>(si->preset_index)].c_str()
                                : "";
  if (si->bank == SOUNDFONT_DRUM_BANK)
    p.message(MSG_INFO, LEVEL_MORE, "Loading SF Drumset %d %d: %s", si->preset + p.inst.progbase,
              si->key, preset_name);
  else
    p.message(MSG_INFO, LEVEL_MORE, "Loading SF Tonebank %d %d: %s", si->bank,
              si->preset + p.inst.progbase, preset_name);

  const PatchLoadContext ctx = patch_load_context(p);
  auto ip = std::make_unique<Instrument>();
  ip->type = INSTRUMENT_SOUNDFONT;
  ip->sample_count = static_cast<int32_t>(si->samples.size());
  ip->samples.resize(si->samples.size());
  std::vector<int64_t> points(si->samples.size(), 0);  // data elements before the guard
  // What each sample was before pre-resampling to its fixed note; a later
  // sample of the same data with the same values gets the same copy.
  struct Unresampled {
    bool set = false;
    int32_t data_length, loop_start, loop_end, sample_rate, root_freq;
    int8_t fixed_note;
    bool operator==(const Unresampled&) const = default;
  };
  std::vector<Unresampled> unresampled(si->samples.size());

  for (size_t i = 0; i < si->samples.size(); i++) {
    const SoundFontSample& rec = si->samples[i];
    Sample& s = ip->samples[i];
    s.copy_parameters_from(rec.sample);
    p.message(MSG_INFO, LEVEL_DEBUG, "[%d] Rate=%d LV=%d HV=%d Low=%d Hi=%d Root=%d Pan=%d",
              static_cast<int>(i), s.sample_rate, s.low_vel, s.high_vel, s.low_freq, s.high_freq,
              s.root_freq, s.panning);
    s.vibrato_control_ratio = saturate32(int64_t{rec.vibrato_freq} * ctx.output_rate * 38 / 64);

    // The levels of a SoundFont envelope (see SF2_ENVELOPE_TOP): the attack
    // rises to full level, the hold stays at full gain (255 to 250), and
    // decay and release fall 100 dB in their times, so that the decay reaches
    // a sustain of c centibels after c / 1000 of its time.
    const double per_ms = ctx.control_ratio * 1000.0;
    auto r = [](double x) { return std::max(x, 6.0); };
    constexpr double LEVEL = 1 << ENVELOPE_LEVEL_SHIFT;
    constexpr double FALL = SF2_ENVELOPE_TOP * LEVEL;  // 100 dB
    s.envelope_offset[0] = ENVELOPE_FULL_LEVEL;
    s.envelope_rate[0] =
        envelope_rate((ENVELOPE_FULL_LEVEL / static_cast<double>(ctx.output_rate)) * per_ms / r(rec.attack),
                      ctx.fast_decay);
    s.envelope_offset[1] = SF2_ENVELOPE_TOP << ENVELOPE_LEVEL_SHIFT;
    s.envelope_rate[1] =
        envelope_rate((5 * LEVEL / ctx.output_rate) * per_ms / r(rec.hold), ctx.fast_decay);
    s.envelope_offset[2] = static_cast<int32_t>(int64_t{SF2_ENVELOPE_TOP} * (1000 - rec.sustain) *
                                                (1 << ENVELOPE_LEVEL_SHIFT) / 1000);
    s.envelope_rate[2] =
        envelope_rate((FALL / ctx.output_rate) * per_ms / r(rec.decay), ctx.fast_decay);
    s.envelope_offset[3] = ENVELOPE_RELEASE_TARGET;
    s.envelope_rate[3] =
        envelope_rate((FALL / ctx.output_rate) * per_ms / r(rec.release), ctx.fast_decay);
    for (int k = 4; k < 6; k++) {
      s.envelope_offset[k] = ENVELOPE_TAIL_TARGET;
      s.envelope_rate[k] = ENVELOPE_TAIL_RATE;
    }

    // Data sharing with an earlier sample of this instrument read from the
    // same place and filtered alike.  Data kept as read is shared when the
    // earlier data covers this one; data resampled to a fixed note when both
    // were the same before resampling (the copy's length, loop and rate come
    // along).
    const int64_t count = rec.data_size / 2;
    const bool resamples = s.fixed_note != 0 && !(s.modes & SAMPLE_LOOPING);
    const Unresampled before{true,          s.data_length, s.loop_start, s.loop_end,
                             s.sample_rate, s.root_freq,   s.fixed_note};
    auto same_source = [&](const SoundFontSample& other) {
      return other.file_offset == rec.file_offset && other.vorbis == rec.vorbis &&
             other.first_point == rec.first_point && other.cutoff_freq == rec.cutoff_freq &&
             other.resonance == rec.resonance;
    };
    bool shared = false;
    auto share = [&](size_t j) {
      s.share_data(ip->samples[j]);
      points[i] = points[j];
      p.message(MSG_INFO, LEVEL_DEBUG, " * Cached");
      shared = true;
    };
    for (size_t j = 0; j < i && !shared; j++) {
      const Sample& earlier = ip->samples[j];
      const SoundFontSample& other = si->samples[j];
      if (resamples) {
        if (unresampled[j] == before && other.data_size == rec.data_size && same_source(other)) {
          s.data_length = earlier.data_length;
          s.loop_start = earlier.loop_start;
          s.loop_end = earlier.loop_end;
          s.sample_rate = earlier.sample_rate;
          share(j);
        }
        continue;
      }
      if (!earlier.data) break;
      const bool kept = earlier.fixed_note == 0 || (earlier.modes & SAMPLE_LOOPING) != 0;
      if (kept && same_source(other) && points[j] >= count &&
          (!ctx.antialiasing ||
           (earlier.data_length == s.data_length && earlier.sample_rate == s.sample_rate)) &&
          (earlier.data_length >> FRACTION_BITS) >= (s.data_length >> FRACTION_BITS))
        share(j);
    }
    if (shared) continue;

    // Not cleared: the reader writes every point, and the guard follows.
    auto buffer = std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(count) + 1);
    p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "Data: %d %d V=%g, envofs: %d %d %d %d %d %d",
              static_cast<int>(rec.file_offset), static_cast<int>(rec.file_offset + rec.data_size),
              s.volume, s.envelope_offset[0] >> 22, s.envelope_offset[1] >> 22,
              s.envelope_offset[2] >> 22, s.envelope_offset[3] >> 22, s.envelope_offset[4] >> 22,
              s.envelope_offset[5] >> 22);
    if (rec.vorbis)
      sf3_decode_sample(p, url, rec, entry.font.file_name.c_str(), buffer.get(), count);
    else if (!read_sample_points(url, index, rec, buffer.get(), count))
      p.message(MSG_WARNING, LEVEL_NORMAL, "%s: *** sample data of %s is missing or short",
                entry.font.file_name.c_str(), preset_name);
    if (rec.cutoff_freq > 0)
      lowpass(p, buffer.get(), count, rec.cutoff_freq, rec.resonance, s.sample_rate);
    buffer[static_cast<size_t>(count)] = count > 0 ? buffer[static_cast<size_t>(count) - 1] : 0;
    s.set_owned_data(std::move(buffer));
    points[i] = count;

    if (ctx.antialiasing)
      p.inst.sample_filter->antialias(s.data, s.data_length >> FRACTION_BITS, s.sample_rate);
    if (resamples) {
      p.inst.sample_filter->pre_resample(s);
      unresampled[i] = before;
    }
  }
  return ip;
}

std::unique_ptr<Instrument> soundfont_find_instrument(Player& p, int order, int bank, int preset,
                                                      int key) {
  index_soundfonts(p);  // indexes only what start-up has not
  auto& list = p.inst.soundfonts;
  for (size_t i = list.size(); i-- > 0;) {
    SoundFontConfigEntry& e = list[i];
    if (e.font.file_name.empty() || !e.index) continue;
    if (!lookup(*e.index, order, bank, preset, key)) continue;
    if (auto ip = soundfont_build_instrument(p, e, order, bank, preset, key)) return ip;
  }
  return nullptr;
}

std::unique_ptr<Instrument> soundfont_load_reference(Player& p, const std::string& file, int bank,
                                                     int preset, int key) {
  SoundFontConfigEntry* e = find_soundfont(p, file.c_str());
  if (!e) {
    const int saved_current = p.inst.current_soundfont;
    e = add_soundfont(p, file.c_str(), 2, -1, -1, -1);
    p.inst.current_soundfont = saved_current;
  }
  if (!e->index || !e->index->indexed) {
    if (index_soundfont(p, *e) != 0) {
      clear_record(*e);
      return nullptr;
    }
  }
  return soundfont_build_instrument(p, *e, -1, bank, preset, key);
}
