/*
 * Turns audio file bytes into header structs for tests. A test loads a file with read_file_bytes
 * and passes the vector to the parser for its format, which checks the length, then the tags, and
 * then picks fields from fixed offsets through the endian helpers. The parsers share no state, and
 * their errors come back as text, so an unreadable file shows up as an empty vector and then as a
 * "shorter than" message.
 */
#include "tests/support/audio_file_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace test_support {

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read_le32(const uint8_t* p) {
  // The upper half is widened before the shift, because a half of 0x8000 or more shifted by 16
  // would not fit a signed int.
  return read_le16(p) | (static_cast<uint32_t>(read_le16(p + 2)) << 16);
}
uint16_t read_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(read_be16(p)) << 16) | read_be16(p + 2);
}

double read_ieee_extended(const uint8_t* p) {
  const int sign_exponent = read_be16(p);
  const int exponent = sign_exponent & 0x7FFF;
  const uint64_t mantissa = (static_cast<uint64_t>(read_be32(p + 2)) << 32) | read_be32(p + 6);
  if (exponent == 0 && mantissa == 0) return 0;
  if (exponent == 0x7FFF) return (sign_exponent & 0x8000) ? -HUGE_VAL : HUGE_VAL;
  // The mantissa holds its leading 1 explicitly in bit 63, so as an integer it is 2^63 too large,
  // hence the extra -63. For 44100 the exponent is 16398 and the mantissa 44100 * 2^48; 16398 -
  // 16383 - 63 = -48 gives 44100 back.
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (sign_exponent & 0x8000) ? -value : value;
}

namespace {
bool tag_is(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
}  // namespace

std::string parse_wav(const std::vector<uint8_t>& file, WavHeader& h, std::vector<uint8_t>* data) {
  if (file.size() < 44) return "shorter than a WAVE header";
  const uint8_t* p = file.data();
  if (!tag_is(p, "RIFF")) return "no RIFF tag";
  if (!tag_is(p + 8, "WAVE")) return "no WAVE tag";
  if (!tag_is(p + 12, "fmt ")) return "no fmt chunk at 12";
  if (!tag_is(p + 36, "data")) return "no data chunk at 36";
  h.riff_size = read_le32(p + 4);
  h.fmt_size = read_le32(p + 16);
  h.format_tag = read_le16(p + 20);
  h.channels = read_le16(p + 22);
  h.rate = read_le32(p + 24);
  h.byte_rate = read_le32(p + 28);
  h.block_align = read_le16(p + 32);
  h.bits = read_le16(p + 34);
  h.data_size = read_le32(p + 40);
  // Takes everything to the end of the file, whatever data_size states, so a test can compare the
  // two.
  if (data) data->assign(file.begin() + 44, file.end());
  return "";
}

std::string parse_au(const std::vector<uint8_t>& file, AuHeader& h, std::vector<uint8_t>* data) {
  if (file.size() < 24) return "shorter than a Sun audio header";
  const uint8_t* p = file.data();
  if (!tag_is(p, ".snd")) return "no .snd magic";
  h.header_size = read_be32(p + 4);
  // Both bounds matter: below 24 the annotation length would wrap around, and past the file's end
  // the copies would read outside the vector. A size of 32 gives 8 annotation bytes and data from
  // offset 32.
  if (h.header_size < 24 || h.header_size > file.size()) return "header size out of range";
  h.data_size = read_be32(p + 8);
  h.encoding = read_be32(p + 12);
  h.rate = read_be32(p + 16);
  h.channels = read_be32(p + 20);
  h.annotation.assign(reinterpret_cast<const char*>(p + 24), h.header_size - 24);
  if (data) data->assign(file.begin() + h.header_size, file.end());
  return "";
}

std::string parse_aiff(const std::vector<uint8_t>& file, AiffHeader& h,
                       std::vector<uint8_t>* data) {
  // 54 is 12 bytes of FORM header, 26 of COMM and 16 of SSND before the first sample.
  if (file.size() < 54) return "shorter than an AIFF header";
  const uint8_t* p = file.data();
  if (!tag_is(p, "FORM")) return "no FORM tag";
  if (!tag_is(p + 8, "AIFF")) return "no AIFF tag";
  if (!tag_is(p + 12, "COMM")) return "no COMM chunk at 12";
  if (!tag_is(p + 38, "SSND")) return "no SSND chunk at 38";
  h.form_size = read_be32(p + 4);
  h.comm_size = read_be32(p + 16);
  h.channels = read_be16(p + 20);
  h.frames = read_be32(p + 22);
  h.bits = read_be16(p + 26);
  std::memcpy(h.rate_bytes, p + 28, 10);
  h.rate = read_ieee_extended(p + 28);
  h.ssnd_size = read_be32(p + 42);
  h.ssnd_offset = read_be32(p + 46);
  h.ssnd_block_size = read_be32(p + 50);
  if (data) data->assign(file.begin() + 54, file.end());
  return "";
}

}  // namespace test_support
