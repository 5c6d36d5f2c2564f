/*
 * Lays out a patch file in memory from a PatchSpec: an optional 128-byte prefix, a 239-byte header
 * block, then for each sample a 96-byte record followed directly by its data. Blocks start zeroed
 * and are filled by offset, so fields not set here read as zero. Spec values are written without
 * checks, which lets a test describe a file whose header contradicts its contents.
 */
#include "tests/support/patch_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Overwrites bytes in place, so the vector must already reach past at + 1.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> write_patch(const PatchSpec& patch) {
  std::vector<uint8_t> out;
  if (patch.macbinary) out.assign(128, 0);  // first byte 0 marks the wrapper
  std::vector<uint8_t> h(239, 0);
  std::string magic = "GF1PATCH" + patch.version;
  // "GF1PATCH" and a three-character version fill 11 bytes, leaving byte 11 as the closing zero; a
  // longer version is cut there.
  std::memcpy(h.data(), magic.data(), std::min<size_t>(magic.size(), 11));
  std::memcpy(h.data() + 12, "ID#000002", 9);
  // Must follow the copy of the magic, which it turns into "GF1XATCH".
  if (patch.bad_magic) h[3] = 'X';
  std::memcpy(h.data() + 22, "test patch", 10);
  h[82] = patch.instruments;
  h[151] = patch.layers;
  h[198] = static_cast<uint8_t>(patch.samples.size());
  out.insert(out.end(), h.begin(), h.end());

  for (const PatchSampleSpec& s : patch.samples) {
    std::vector<uint8_t> sh(96, 0);
    std::memcpy(sh.data(), "wave", 4);
    sh[7] = s.fractions;
    // An explicit header_length changes only this field; the data is still appended whole.
    put32(sh, 8,
          static_cast<uint32_t>(s.header_length.value_or(static_cast<int32_t>(s.data.size()))));
    put32(sh, 12, static_cast<uint32_t>(s.loop_start));
    put32(sh, 16, static_cast<uint32_t>(s.loop_end));
    put16(sh, 20, s.sample_rate);
    put32(sh, 22, static_cast<uint32_t>(s.low_freq));
    put32(sh, 26, static_cast<uint32_t>(s.high_freq));
    put32(sh, 30, static_cast<uint32_t>(s.root_freq));
    put16(sh, 34, 512);
    sh[36] = s.panning;
    for (int i = 0; i < 6; i++) {
      sh[37 + i] = s.envelope_rate[i];
      sh[43 + i] = s.envelope_offset[i];
    }
    sh[49] = s.tremolo_sweep;
    sh[50] = s.tremolo_rate;
    sh[51] = s.tremolo_depth;
    sh[52] = s.vibrato_sweep;
    sh[53] = s.vibrato_rate;
    sh[54] = s.vibrato_depth;
    sh[55] = s.modes;
    put16(sh, 56, 60);
    put16(sh, 58, 1024);
    out.insert(out.end(), sh.begin(), sh.end());
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

bool write_patch_file(const std::string& path, const PatchSpec& patch) {
  std::vector<uint8_t> bytes = write_patch(patch);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and because buffered bytes
  // may fail only then.
  return std::fclose(f) == 0 && ok;
}

// Stores the low byte first: -2 is 0xFFFE and becomes FE FF.
std::vector<uint8_t> bytes_of_16bit(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  for (int16_t v : samples) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}
