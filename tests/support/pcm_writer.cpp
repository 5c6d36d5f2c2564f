/*
 * Builds whole WAVE and AIFF files as byte vectors. The helpers only append, so the order of the
 * calls is the file layout, and a size that precedes its contents must be known beforehand. WAVE
 * fields go through the little-endian helpers and AIFF fields through the big-endian ones. Samples
 * are written in the order given, so several channels must arrive interleaved.
 */
#include "tests/support/pcm_writer.h"

namespace test_support {

namespace {

void put_le16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put_le32(std::vector<uint8_t>& b, uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}
void put_be16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put_be32(std::vector<uint8_t>& b, uint32_t v) {
  put_be16(b, v >> 16);
  put_be16(b, v & 0xFFFF);
}
// Reads exactly four characters, which is why "fmt " carries its trailing space.
void put_tag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(tag[i]));
}

// An integer rate as an 80-bit IEEE extended number, big-endian.
void put_extended(std::vector<uint8_t>& b, uint32_t rate) {
  int exponent = 16383 + 31;
  uint64_t mantissa = rate;
  if (mantissa == 0) exponent = 0;
  while (mantissa && !(mantissa & (1ull << 63))) {
    mantissa <<= 1;
    exponent--;
  }
  put_be16(b, static_cast<uint32_t>(exponent));
  put_be32(b, static_cast<uint32_t>(mantissa >> 32));
  put_be32(b, static_cast<uint32_t>(mantissa));
}

}  // namespace

std::vector<uint8_t> pcm_wave_bytes(const std::vector<int16_t>& samples, uint32_t rate,
                                    uint16_t channels) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  put_tag(b, "RIFF");
  // Counts everything after this field: four samples are 8 data bytes, so 44 is written and the
  // file is 52 bytes long.
  put_le32(b, 36 + data);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_le32(b, 16);
  put_le16(b, 1);
  put_le16(b, channels);
  put_le32(b, rate);
  put_le32(b, rate * channels * 2);
  put_le16(b, channels * 2u);
  put_le16(b, 16);
  put_tag(b, "data");
  put_le32(b, data);
  for (int16_t s : samples) put_le16(b, static_cast<uint16_t>(s));
  return b;
}

std::vector<uint8_t> pcm_aiff_bytes(const std::vector<int16_t>& samples, uint32_t rate,
                                    uint16_t channels, uint32_t filler) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> body;
  put_tag(body, "AIFF");
  put_tag(body, "COMM");
  put_be32(body, 18);
  put_be16(body, channels);
  // Frames, not samples, with zero channels kept from dividing. Five samples in two channels state
  // 2 frames, though all five are written.
  put_be32(body, channels ? static_cast<uint32_t>(samples.size() / channels) : 0);
  put_be16(body, 16);
  put_extended(body, rate);
  // A filler of 100 moves the SSND tag from offset 38 to 146, as the chunk adds its own 8-byte
  // header.
  if (filler) {
    put_tag(body, "APPL");
    put_be32(body, filler);
    for (uint32_t i = 0; i < filler; i++) body.push_back(0x11);
  }
  put_tag(body, "SSND");
  // The extra 8 covers the offset and block size fields, which belong to the chunk.
  put_be32(body, data + 8);
  put_be32(body, 0);  // offset
  put_be32(body, 0);  // block size
  for (int16_t s : samples) put_be16(body, static_cast<uint16_t>(s));
  std::vector<uint8_t> b;
  put_tag(b, "FORM");
  // The body is finished first because its length goes in front of it. The "FORM" tag and this
  // field are not counted.
  put_be32(b, static_cast<uint32_t>(body.size()));
  for (uint8_t c : body) b.push_back(c);
  return b;
}

}  // namespace test_support
