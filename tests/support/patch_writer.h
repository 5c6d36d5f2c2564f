// A Gravis patch (".pat") writer for tests: one instrument, one layer, the
// samples as described, every header field at its file offset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PatchSampleSpec {
  uint8_t fractions = 0;   // low 4 bits loop start, high 4 bits loop end
  int32_t loop_start = 0;  // bytes
  int32_t loop_end = 0;    // bytes
  uint16_t sample_rate = 44100;
  int32_t low_freq = 8176;
  int32_t high_freq = 12543854;
  int32_t root_freq = 261626;
  uint8_t panning = 7;  // 0..15
  std::array<uint8_t, 6> envelope_rate = {63, 63, 63, 63, 63, 63};
  std::array<uint8_t, 6> envelope_offset = {255, 250, 240, 0, 0, 0};
  uint8_t tremolo_sweep = 0, tremolo_rate = 0, tremolo_depth = 0;
  uint8_t vibrato_sweep = 0, vibrato_rate = 0, vibrato_depth = 0;
  uint8_t modes = 0;          // SAMPLE_ flags
  std::vector<uint8_t> data;  // the sample bytes as stored
  // The data length written in the header; none = data.size().
  std::optional<int32_t> header_length;
};

struct PatchSpec {
  bool macbinary = false;       // a 128-byte MacBinary prefix (first byte 0)
  std::string version = "110";  // "110" or "100"
  bool bad_magic = false;
  uint8_t instruments = 1;
  uint8_t layers = 1;
  std::vector<PatchSampleSpec> samples;
};

std::vector<uint8_t> write_patch(const PatchSpec& patch);
// Writes the patch to a file; false when it cannot be written.
bool write_patch_file(const std::string& path, const PatchSpec& patch);

// Sample data helpers.
std::vector<uint8_t> bytes_of_16bit(const std::vector<int16_t>& samples);
