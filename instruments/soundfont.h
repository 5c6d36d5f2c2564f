// The SoundFont instrument builder.  At start-up every configured SoundFont
// is indexed: each preset layer is resolved through its instrument layers
// down to samples, and one index entry per (bank, preset, key) keeps the
// resulting Samples with their parameters already in this player's units.
// An Instrument is built from an entry only when the instrument manager asks
// for it; only then is its sample data read from the file (a bank is never
// read whole), filtered, and shared between samples where possible.
//
// The list of SoundFonts is InstrumentState::soundfonts (newest last, so
// "newest first" walks it backwards); each entry's `index` holds what
// indexing made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/common.h"

struct Player;

// One sample of an index entry: the Sample as it will be built, and what
// building needs besides.
struct SoundFontSample {
  Sample sample;            // positions already 20.12, volume, ranges, tuning
  int64_t file_offset = 0;  // bytes: where its data lies in the file
  int64_t data_size = 0;    // bytes to read
  int32_t cutoff_freq = 0;  // Hz, 0 none
  double resonance = 0.0;
  int16_t scale_tuning = 0;  // cents per key
  int16_t root = 0;          // MIDI key
  int16_t tune = 0;          // cents
  uint8_t low_key = 0;
  uint8_t high_key = 127;
  int32_t vibrato_freq = 0;  // 8176 * 2^(cents / 1200)
  double attack = 0.0;       // ms
  double hold = 0.0;         // ms
  double decay = 0.0;        // ms
  int32_t sustain = 0;       // centibels below full level, 0..1000
  double release = 0.0;      // ms
  // SF3: the data is decoded from the Ogg Vorbis stream of vorbis_size
  // bytes at file_offset, from its decoded point first_point on.
  bool vorbis = false;
  uint32_t vorbis_size = 0;
  int64_t first_point = 0;
  char sample_name[20] = {};  // for the decoder's messages
};

// One index entry: the samples of a (bank, preset, key), sorted by file
// offset.
struct SoundFontInstrument {
  int preset = 0;
  int bank = 0;
  int key = -1;  // -1 for melodic banks; the drum note for bank 128
  int preset_index = 0;
  int order = 0;
  std::vector<SoundFontSample> samples;
};

inline constexpr int SOUNDFONT_HASH_SIZE = 127;
inline constexpr int SOUNDFONT_DRUM_BANK = 128;

// What indexing keeps of one SoundFont file.
struct SoundFontIndex {
  InputFilePtr file;  // null after indexing when it cannot seek
  bool indexed = false;
  uint16_t version = 0;
  uint16_t minor = 0;
  uint32_t sample_data_position = 0;  // bytes
  uint32_t sample_data_size = 0;      // bytes (within the file)
  std::array<std::vector<std::unique_ptr<SoundFontInstrument>>, SOUNDFONT_HASH_SIZE> buckets;
  std::vector<std::string> preset_names;  // by preset index
};

// The bucket of (bank, preset, key).
inline int soundfont_bucket(int bank, int preset, int key) {
  return static_cast<int>(static_cast<uint32_t>(bank ^ preset ^ key) % SOUNDFONT_HASH_SIZE);
}

// The settings of a listed SoundFont, from its configuration record.
struct SoundFontSettings {
  int default_order = 0;
  bool cutoff_allowed = false;
  bool resonance_allowed = false;
  double amplification = 1.0;
};
SoundFontSettings soundfont_settings(const SoundFontConfigEntry& entry);

// The "soundfont" statement's operation: updates the listed record of that
// name (each non-negative argument replaces its setting) or makes a new one
// at the head; either way it becomes the current SoundFont.  Returns it.
SoundFontConfigEntry* add_soundfont(Player& p, const char* name, int order, int cutoff, int reso,
                                    int amp);
// Closes and forgets the SoundFont of that name (nothing when not listed).
void remove_soundfont(Player& p, const char* name);
// The listed record of that name, or null.
SoundFontConfigEntry* find_soundfont(Player& p, const char* name);

// Indexes every listed SoundFont that is not indexed yet (at start-up,
// before playing).  A file that cannot be opened is removed from the list.
void index_soundfonts(Player& p);
// Indexes one record; 0, or -1 when the file could not be opened or is not a
// SoundFont (the caller removes it).
int index_soundfont(Player& p, SoundFontConfigEntry& entry);

// Indexes one record from a file already open (positioned at its start);
// `path` names it in messages.  A stream that cannot seek is closed
// afterwards and opened again by name when an instrument is built.
int index_soundfont_file(Player& p, SoundFontConfigEntry& entry, InputFilePtr file,
                         const std::string& path);

// The index entry of (bank, preset, key) with `order` (-1 any), or null.
// Key -1 matches every key.
const SoundFontInstrument* soundfont_index_entry(const SoundFontConfigEntry& entry, int order,
                                                 int bank, int preset, int key);

// Builds the instrument of (bank, preset, key) with `order` (-1 any) from
// one SoundFont: reads, filters and shares its sample data.  Null when the
// SoundFont has no such entry or its file cannot be read.
std::unique_ptr<Instrument> soundfont_build_instrument(Player& p, SoundFontConfigEntry& entry,
                                                       int order, int bank, int preset, int key);

// The instrument manager's question: the first listed SoundFont (newest
// first) that has (bank, preset, key) with this order builds it.  Key -1 =
// any; a SoundFont not indexed yet is indexed first.
std::unique_ptr<Instrument> soundfont_find_instrument(Player& p, int order, int bank, int preset,
                                                      int key);

// A "%font" reference: the preset of `file`, listed and indexed (default
// order 2) when it is not listed yet, loaded with any order.
std::unique_ptr<Instrument> soundfont_load_reference(Player& p, const std::string& file, int bank,
                                                     int preset, int key);
