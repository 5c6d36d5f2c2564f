// The instrument model: tone banks and drum sets as the configuration fills
// them, the Instrument a loader builds from a patch file or a SoundFont, and
// the Sample the synthesizer renders.
//
// Units: sample positions and loop points are 20.12 fixed point
// (FRACTION_BITS); frequencies are in 1/1000 Hz; envelope levels are
// level << 22 (full level 255 is 0x3FC00000).
//
// Ownership: an Instrument owns its samples; a Sample owns its data only when
// `owns_data` is 1 (its `data_storage` then holds the buffer), otherwise it
// shares the data of an earlier Sample of the same Instrument.  Patch
// instruments belong to the patch cache, SoundFont instruments to the
// instrument manager; a ToneBankElement only points at its instrument.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Player;

// Fraction bits of sample positions (20.12 fixed point).
inline constexpr int FRACTION_BITS = 12;
inline constexpr int32_t FRACTION_MASK = (1 << FRACTION_BITS) - 1;

// Envelope levels: a level L (0..255) is stored as L << ENVELOPE_LEVEL_SHIFT.
inline constexpr int ENVELOPE_LEVEL_SHIFT = 22;
inline constexpr int32_t ENVELOPE_FULL_LEVEL = 255 << ENVELOPE_LEVEL_SHIFT;  // 0x3FC00000
// The fixed release stages a loader writes when it shapes the release itself.
inline constexpr int32_t ENVELOPE_RELEASE_TARGET = 0x1400000;  // level 5 (stage 3)
inline constexpr int32_t ENVELOPE_TAIL_TARGET = 0x1000000;     // level 4 (stages 4, 5)
inline constexpr int32_t ENVELOPE_TAIL_RATE = 0x32000000;      // stages 4, 5
// A SoundFont sample's envelope (Sample::sf2_levels) runs in decibels after
// its attack: level SF2_ENVELOPE_TOP (and above) is full gain, level 0 is
// 100 dB down, so one level is 0.4 dB.  During the attack level / 255 is the
// gain itself.
inline constexpr int SF2_ENVELOPE_TOP = 250;

// Sample flags (Sample::modes); the same bit values as in patch files.
enum : uint8_t {
  SAMPLE_16BIT = 0x01,
  SAMPLE_UNSIGNED = 0x02,
  SAMPLE_LOOPING = 0x04,
  SAMPLE_PINGPONG = 0x08,
  SAMPLE_REVERSE = 0x10,
  SAMPLE_SUSTAIN = 0x20,
  SAMPLE_ENVELOPE = 0x40,
};

// Instrument kinds (Instrument::type, SpecialPatch::type).
enum : int32_t {
  INSTRUMENT_PATCH = 0,
  INSTRUMENT_SOUNDFONT = 1,
};

// Instrument map kinds (the "map" configuration statement; chosen per channel
// by the event-list finishing).
enum : int {
  MAP_NONE = 0,
  MAP_SC55_TONE = 1,
  MAP_SC55_DRUM = 2,
  MAP_SC88_TONE = 3,
  MAP_SC88_DRUM = 4,
  MAP_SC88PRO_TONE = 5,
  MAP_SC88PRO_DRUM = 6,
  MAP_XG_NORMAL = 7,
  MAP_XG_SFX64 = 8,
  MAP_XG_SFX126 = 9,
  MAP_XG_DRUM = 10,
  MAP_KIND_COUNT = 11,  // kinds 0..10
};

// True for the map kinds whose bank numbers are drum-set numbers.
inline constexpr bool map_kind_is_drum(int kind) {
  return kind == MAP_SC55_DRUM || kind == MAP_SC88_DRUM || kind == MAP_SC88PRO_DRUM ||
         kind == MAP_XG_SFX126 || kind == MAP_XG_DRUM;
}

// One waveform with everything needed to play it.  Fields in their declared
// order; zero-filled by default except the velocity range.
struct Sample {
  Sample() = default;
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  Sample(Sample&&) noexcept = default;
  Sample& operator=(Sample&&) noexcept = default;

  int32_t loop_start = 0;                  // 20.12 sample index
  int32_t loop_end = 0;                    // 20.12 sample index
  int32_t data_length = 0;                 // 20.12 number of samples in data
  int32_t sample_rate = 0;                 // Hz the data was recorded at
  int32_t low_freq = 0;                    // 1/1000 Hz
  int32_t high_freq = 0;                   // 1/1000 Hz
  int32_t root_freq = 0;                   // 1/1000 Hz: plays at recorded pitch
  int8_t panning = 0;                      // 0 left .. 127 right, 64 centre
  int8_t fixed_note = 0;                   // 0: the event's note; else the note it always plays at
  std::array<int32_t, 6> envelope_rate{};  // per control period, stage 0..5
  std::array<int32_t, 6> envelope_offset{};  // target level << 22, stage 0..5
  double volume = 0.0;                       // linear gain (1.0 unchanged)
  // Signed 16-bit waveform with one guard element after the last sample
  // (repeating the last sample): data_length >> FRACTION_BITS samples + 1.
  int16_t* data = nullptr;
  int32_t tremolo_sweep_step = 0;     // per control period (0 no sweep)
  int32_t tremolo_phase_step = 0;     // per control period (0 no tremolo)
  int32_t vibrato_sweep_step = 0;     // per update (0 no sweep)
  int32_t vibrato_control_ratio = 0;  // output samples between updates (0 no vibrato)
  uint8_t tremolo_depth = 0;
  uint8_t vibrato_depth = 0;
  uint8_t modes = 0;     // SAMPLE_ flags
  int8_t owns_data = 0;  // 1: data_storage holds data
  int8_t low_vel = 0;
  int8_t high_vel = 127;
  // SoundFont 2 level rules: velocity, channel volume and expression count
  // on the concave curve (their square in amplitude), and the envelope runs
  // in decibels (SF2_ENVELOPE_TOP) with an attack linear in amplitude.
  bool sf2_levels = false;

  // The buffer behind `data` when owns_data is 1.
  std::unique_ptr<int16_t[]> data_storage;

  // Installs a buffer this Sample owns (elements: samples + guard).
  void set_owned_data(std::unique_ptr<int16_t[]> buffer) {
    data_storage = std::move(buffer);
    data = data_storage.get();
    owns_data = 1;
  }
  // Points at another Sample's data without owning it.
  void share_data(const Sample& owner) {
    data_storage.reset();
    data = owner.data;
    owns_data = 0;
  }
  // Copies every field but the data (the copy gets no data).
  void copy_parameters_from(const Sample& s) {
    loop_start = s.loop_start;
    loop_end = s.loop_end;
    data_length = s.data_length;
    sample_rate = s.sample_rate;
    low_freq = s.low_freq;
    high_freq = s.high_freq;
    root_freq = s.root_freq;
    panning = s.panning;
    fixed_note = s.fixed_note;
    envelope_rate = s.envelope_rate;
    envelope_offset = s.envelope_offset;
    volume = s.volume;
    tremolo_sweep_step = s.tremolo_sweep_step;
    tremolo_phase_step = s.tremolo_phase_step;
    vibrato_sweep_step = s.vibrato_sweep_step;
    vibrato_control_ratio = s.vibrato_control_ratio;
    tremolo_depth = s.tremolo_depth;
    vibrato_depth = s.vibrato_depth;
    modes = s.modes;
    low_vel = s.low_vel;
    high_vel = s.high_vel;
    sf2_levels = s.sf2_levels;
    data = nullptr;
    owns_data = 0;
    data_storage.reset();
  }
};

// An instrument built from a patch file or a SoundFont preset.
struct Instrument {
  int32_t type = INSTRUMENT_PATCH;  // INSTRUMENT_ kind
  int32_t sample_count = 0;         // == samples.size()
  std::vector<Sample> samples;
};

// Markers a ToneBankElement's `instrument` holds besides a real pointer.
// Every reader must test for them before using the pointer (is_instrument).
inline Instrument* const INSTRUMENT_PENDING = reinterpret_cast<Instrument*>(intptr_t{-1});
inline Instrument* const INSTRUMENT_MISSING = reinterpret_cast<Instrument*>(intptr_t{-2});
inline bool is_instrument(const Instrument* p) {
  return p != nullptr && p != INSTRUMENT_PENDING && p != INSTRUMENT_MISSING;
}

// One program slot (a note slot in a drum set) as the configuration sets it.
// A slot no statement touched is all zero with no name.
struct ToneBankElement {
  std::string name;                  // patch file (font reference: SoundFont file); "" = none
  std::string comment;               // display name; "" = none
  Instrument* instrument = nullptr;  // not owned; or a marker
  int8_t note = 0;                   // fixed note 0..127, -1 none (font reference: key)
  int8_t pan = 0;                    // 0..127, -1 keeps the patch's panning
  int8_t strip_loop = 0;             // 1 strip, 0 keep, -1 decide
  int8_t strip_envelope = 0;         // 1 strip, 0 keep, -1 decide
  int8_t strip_tail = 0;             // 1 cut data after the loop end
  int8_t loop_timeout = 0;           // "#extension timeout", 0..127
  int8_t font_preset = 0;            // font reference: preset
  uint8_t font_bank = 0;             // font reference: bank (128 = drum bank)
  int8_t font_type = 0;              // 0 patch file, 1 font reference
  int16_t amp = 0;                   // percent 0..800, -1 normalise

  bool has_name() const { return !name.empty(); }
};

// A group of drum notes that cut each other off; newest group first.
struct AlternateAssign {
  std::array<uint32_t, 4> notes{};  // bit (n % 32) of word (n / 32)
  std::unique_ptr<AlternateAssign> next;

  void set_note(int n) { notes[(n >> 5) & 3] |= uint32_t{1} << (n & 31); }
  bool has_note(int n) const { return (notes[(n >> 5) & 3] >> (n & 31)) & 1; }
};

// One bank of programs (tone bank) or notes (drum set).
struct ToneBank {
  ToneBank() = default;
  ToneBank(const ToneBank&) = delete;
  ToneBank& operator=(const ToneBank&) = delete;
  ~ToneBank() { clear_alt(); }

  std::array<ToneBankElement, 128> tone{};
  std::unique_ptr<AlternateAssign> alt;  // drum sets only

  // Frees every altassign group (iteratively: the list may be long).
  void clear_alt() {
    while (alt) alt = std::move(alt->next);
  }
  // The first group that holds note n, or null.
  const AlternateAssign* find_alt(int n) const {
    for (const AlternateAssign* a = alt.get(); a; a = a->next.get())
      if (a->has_note(n)) return a;
    return nullptr;
  }
};

// A patch of a tracker module or of PCM file playback (special_patch table).
struct SpecialPatch {
  int32_t type = INSTRUMENT_PATCH;
  int32_t sample_count = 0;  // == samples.size()
  std::vector<Sample> samples;
  std::string name;           // display name; "" = none
  int32_t sample_offset = 0;  // whole samples (shift by FRACTION_BITS when used)
};

// Per map kind and bank, an optional table of 128 (bank, program) targets.
class InstrumentMap {
 public:
  struct Entry {
    int32_t bank = 0;
    int32_t program = 0;
    bool set = false;  // a "map" line gave this entry
  };

  // Lookup outcomes.
  enum { UNCHANGED = 0, EXACT = 1, FROM_BANK0 = 2 };

  // Kind 1..10, all numbers 0..127.  Returns 0, or -1 for a number out of range.
  int set(int kind, int bank, int program, int to_bank, int to_program);
  // Replaces *bank and *program by the map's target.  Returns EXACT when the
  // table of (kind, bank) holds the entry, FROM_BANK0 when the table of
  // (kind, 0) gave it for a bank other than 0, UNCHANGED otherwise (kind 0,
  // no table, or no entry set).
  int lookup(int kind, int* bank, int* program) const;
  void clear();

 private:
  using Table = std::array<Entry, 128>;
  std::array<std::array<std::unique_ptr<Table>, 128>, MAP_KIND_COUNT> tables_;
};

// The standard note frequency table: note n at 440000 * 2^((n - 69) / 12)
// in 1/1000 Hz, rounded to the nearest integer.  The run's own copy (which
// -Z may replace) is InstrumentState::note_freq_table.
inline constexpr std::array<int32_t, 128> DEFAULT_NOTE_FREQ_TABLE = {
    8176,    8662,    9177,    9723,    10301,    10913,    11562,    12250,    12978,   13750,
    14568,   15434,   16352,   17324,   18354,    19445,    20602,    21827,    23125,   24500,
    25957,   27500,   29135,   30868,   32703,    34648,    36708,    38891,    41203,   43654,
    46249,   48999,   51913,   55000,   58270,    61735,    65406,    69296,    73416,   77782,
    82407,   87307,   92499,   97999,   103826,   110000,   116541,   123471,   130813,  138591,
    146832,  155563,  164814,  174614,  184997,   195998,   207652,   220000,   233082,  246942,
    261626,  277183,  293665,  311127,  329628,   349228,   369994,   391995,   415305,  440000,
    466164,  493883,  523251,  554365,  587330,   622254,   659255,   698456,   739989,  783991,
    830609,  880000,  932328,  987767,  1046502,  1108731,  1174659,  1244508,  1318510, 1396913,
    1479978, 1567982, 1661219, 1760000, 1864655,  1975533,  2093005,  2217461,  2349318, 2489016,
    2637020, 2793826, 2959955, 3135963, 3322438,  3520000,  3729310,  3951066,  4186009, 4434922,
    4698636, 4978032, 5274041, 5587652, 5919911,  6271927,  6644875,  7040000,  7458620, 7902133,
    8372018, 8869844, 9397273, 9956063, 10548082, 11175303, 11839822, 12543854,
};

// --- Operations on the model (instruments/instrument.cpp) -------------------

// Creates tone bank (drum false) or drum set (drum true) `number` (0..127)
// when it does not exist yet; returns it.
ToneBank* alloc_bank(Player& p, bool drum, int number);
// The bank, or null when it does not exist (or the number is out of range).
ToneBank* find_bank(Player& p, bool drum, int number);

// Frees special patch `id` (1..255), or all of them for a negative id.
void free_special_patch(Player& p, int id);

// Loads a note frequency table (option -Z) into the run's note_freq_table.
// Returns 0, or -1 with the message "Can't read %s %s".
int load_table(Player& p, const char* file_name);
// Parses the text of a frequency table into table (from entry 0).  Returns
// the number of entries stored.
int parse_freq_table(const char* text, size_t length, std::array<int32_t, 128>& table);
