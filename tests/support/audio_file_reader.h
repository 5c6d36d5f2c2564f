// Small readers of the audio file headers the file writers produce (RIFF
// WAVE, AIFF, Sun audio), for exact checks in tests.  They parse the fixed
// layouts field by field and keep the raw values (including 0xFFFFFFFF
// "unknown" lengths) rather than interpreting them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The whole file, or empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);

uint32_t read_le32(const uint8_t* p);
uint16_t read_le16(const uint8_t* p);
uint32_t read_be32(const uint8_t* p);
uint16_t read_be16(const uint8_t* p);
// An 80-bit IEEE 754 extended-precision number, big-endian.
double read_ieee_extended(const uint8_t* p);

struct WavHeader {
  uint32_t riff_size = 0;   // offset 4
  uint32_t fmt_size = 0;    // offset 16
  uint16_t format_tag = 0;  // 1 PCM, 6 A-law, 7 mu-law
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  uint32_t data_size = 0;  // offset 40
};

struct AuHeader {
  uint32_t header_size = 0;
  uint32_t data_size = 0;
  uint32_t encoding = 0;  // 1 mu-law, 2 8-bit, 3 16-bit, 27 A-law
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::string annotation;
};

struct AiffHeader {
  uint32_t form_size = 0;
  uint32_t comm_size = 0;
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t bits = 0;
  uint8_t rate_bytes[10] = {};
  double rate = 0;
  uint32_t ssnd_size = 0;
  uint32_t ssnd_offset = 0;
  uint32_t ssnd_block_size = 0;
};

// Each returns "" on success or what is wrong; `data` gets the sample bytes
// after the header.
std::string parse_wav(const std::vector<uint8_t>& file, WavHeader& header,
                      std::vector<uint8_t>* data = nullptr);
std::string parse_au(const std::vector<uint8_t>& file, AuHeader& header,
                     std::vector<uint8_t>* data = nullptr);
std::string parse_aiff(const std::vector<uint8_t>& file, AiffHeader& header,
                       std::vector<uint8_t>* data = nullptr);

}  // namespace test_support
