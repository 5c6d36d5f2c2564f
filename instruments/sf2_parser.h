// The SoundFont file parser: reads the structure of a SoundFont bank (the
// RIFF form "sfbk" of SoundFont 2 and the older version-1 form) into a
// SoundFontInfo: version, where the sample data lie, presets and
// instruments with their layers (zones) and generators, and the sample
// headers.  No sample data is read here; the builder seeks into the file
// when it builds an instrument.  Modulator chunks are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Player;
class URL;

// One generator of a layer: operator and amount (signed, or a pair of
// bytes low/high for the range generators).
struct SFGenerator {
  uint16_t oper = 0;
  int16_t amount = 0;
};

// A layer (zone): its generators in file order.
struct SFLayer {
  std::vector<SFGenerator> gens;
};

struct SFPresetHeader {
  char name[20] = {};  // zero-terminated, trailing blanks removed
  uint16_t bag_index = 0;
  int32_t layer_count = 0;  // as computed from the bags (may be negative)
  std::vector<SFLayer> layers;
  uint16_t preset = 0;
  uint16_t bank = 0;
};

struct SFInstrumentHeader {
  char name[20] = {};
  uint16_t bag_index = 0;
  int32_t layer_count = 0;
  std::vector<SFLayer> layers;
};

struct SFSampleHeader {
  char name[20] = {};
  int32_t start = 0;  // sample points from the start of the sample data
  int32_t end = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  int32_t sample_rate = 0;  // Hz
  uint8_t original_pitch = 0;
  int8_t pitch_correction = 0;  // cents
  uint16_t sample_link = 0;
  uint16_t sample_type = 0;  // bit 15: ROM sample
  // Filled by sf2_correct_samples: points readable from start, and points
  // after the end that a short loop may run into (0..48).
  int32_t data_size = 0;
  int32_t loop_pad = 0;
  // An SF3 sample (Ogg Vorbis): where its Ogg stream lies in the file, -1
  // for 16-bit data.  sf3_prepare_samples sets it and turns start and end
  // into decoded points (0 and the stream's length).
  int64_t vorbis_offset = -1;
  uint32_t vorbis_size = 0;  // bytes
};

inline constexpr uint16_t SF_SAMPLE_ROM = 0x8000;
inline constexpr uint16_t SF_SAMPLE_VORBIS = 0x10;  // SF3: the data is an Ogg Vorbis stream

struct SoundFontInfo {
  std::string name;  // the INAM text ("" none)
  bool has_name = false;
  uint16_t version = 0;
  uint16_t minor = 0;
  uint32_t sample_data_position = 0;  // file offset of the "smpl" data
  uint32_t sample_data_size = 0;      // bytes
  uint32_t info_position = 0;
  uint32_t info_size = 0;
  std::vector<SFPresetHeader> presets;          // the terminal record included
  std::vector<SFSampleHeader> samples;          // the "shdr" records
  std::vector<SFInstrumentHeader> instruments;  // the terminal record included
};

// Reads the structure of the bank on `url` (positioned at its start);
// `file_name` names it in messages.  0, or -1 when it is not a SoundFont at
// all (no "RIFF" or no "sfbk"); damaged chunks are warned about and skipped.
int sf2_parse(Player& p, URL* url, const char* file_name, SoundFontInfo* info);

// Frees everything the parse made (the record is empty again).
void sf2_free(SoundFontInfo* info);

// The sample correction the builder runs after parsing: version-1 loop
// points, `data_size` and `loop_pad` of every sample.
void sf2_correct_samples(SoundFontInfo* info);
