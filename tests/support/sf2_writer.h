// A small SoundFont writer for tests: a RIFF "sfbk" file with INFO, sdta
// and pdta lists built from plain descriptions.  The terminal preset,
// instrument and sample records are added by the writer.  Version 1 files
// get 16-byte sample headers and an "snam" chunk.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Sf2Gen {
  uint16_t oper;
  uint16_t amount;  // as stored: signed values cast, ranges as low | high << 8
};

// Generators with readable amounts.
inline Sf2Gen sf2_gen(int oper, int amount) {
  return {static_cast<uint16_t>(oper), static_cast<uint16_t>(static_cast<int16_t>(amount))};
}
inline Sf2Gen sf2_range(int oper, int low, int high) {
  return {static_cast<uint16_t>(oper), static_cast<uint16_t>(low | high << 8)};
}

struct Sf2Zone {
  std::vector<Sf2Gen> gens;
};

struct Sf2Preset {
  std::string name;
  uint16_t preset = 0;
  uint16_t bank = 0;
  std::vector<Sf2Zone> zones;
};

struct Sf2Instrument {
  std::string name;
  std::vector<Sf2Zone> zones;
};

struct Sf2Sample {
  std::string name;
  uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;  // sample points
  uint32_t rate = 44100;
  uint8_t pitch = 60;
  int8_t correction = 0;
  uint16_t link = 0;
  uint16_t type = 1;
};

struct Sf2Spec {
  uint16_t version = 2;
  uint16_t minor = 1;
  std::string name = "Test bank";
  // Further INFO sub-chunks (identifier, text) after "ifil" and "INAM".
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<int16_t> sample_data;  // the "smpl" chunk
  // When not empty, the "smpl" chunk's bytes in place of sample_data (the
  // Ogg Vorbis streams of an SF3 bank, see vorbis_writer.h).
  std::vector<uint8_t> sample_bytes;
  std::vector<Sf2Preset> presets;
  std::vector<Sf2Instrument> instruments;
  std::vector<Sf2Sample> samples;
  // Chunk identifiers left out ("pbag", "shdr", "smpl", ...).
  std::vector<std::string> omit;
};

std::vector<uint8_t> write_sf2(const Sf2Spec& bank);
bool write_sf2_file(const std::string& path, const Sf2Spec& bank);

// The offset of the first chunk header with this identifier (a LIST's type
// counts too: the offset is then of the type), or -1.
long sf2_find_chunk(const std::vector<uint8_t>& file, const char* id);
// Overwrites the 32-bit size of the chunk whose header starts at `offset`.
void sf2_set_chunk_size(std::vector<uint8_t>& file, long offset, uint32_t size);
