// Archives made in code for the archive tests: tar headers, zip local
// headers, LHA level-0 headers, and the mail encodings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/io/io_test_support.h"

namespace io_test {

// A 512-byte tar header (ustar-like, checksum filled in).  `checksum_delta`
// spoils the stored checksum.
inline std::string tar_header(const std::string& name, size_t size, char type = '0',
                              int checksum_delta = 0) {
  std::string h(512, '\0');
  h.replace(0, std::min<size_t>(name.size(), 99), name.substr(0, 99));
  std::snprintf(&h[100], 8, "%07o", 0644);
  std::snprintf(&h[108], 8, "%07o", 0);
  std::snprintf(&h[116], 8, "%07o", 0);
  std::snprintf(&h[124], 12, "%011o", static_cast<unsigned>(size));
  std::snprintf(&h[136], 12, "%011o", 0);
  h[156] = type;
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum + static_cast<unsigned>(checksum_delta));
  h.replace(148, 6, field, 6);
  h[154] = '\0';
  h[155] = ' ';
  return h;
}

// `header` with its checksum rewritten into the 8-byte field as the octal
// digits of the printf `digits` and then `tail` (the layouts tar writers
// use: six digits, NUL, blank; seven digits and a NUL; blanks before the
// digits ...); what the two leave of the field is NUL.
inline std::string tar_rechecksum(std::string header, const char* digits, const std::string& tail) {
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  char field[16];
  std::snprintf(field, sizeof field, digits, sum);
  std::string text = field + tail;
  text.resize(8, '\0');
  header.replace(148, 8, text);
  return header;
}

inline std::string tar_member(const std::string& name, const std::string& data) {
  std::string out = tar_header(name, data.size()) + data;
  out.append((512 - data.size() % 512) % 512, '\0');
  return out;
}

inline std::string tar_end() { return std::string(1024, '\0'); }

inline std::string le16(unsigned v) {
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}
inline std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// A zip local header and data.  `method` 0 stores, 8 deflates; any other
// value is written as it is with the data stored.
inline std::string zip_member(const std::string& name, const std::string& data, int method,
                              unsigned flags = 0) {
  std::string body = method == 8 ? raw_deflate(data) : data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return le32(0x04034B50) + le16(20) + le16(flags) + le16(static_cast<unsigned>(method)) + le16(0) +
         le16(0) + le32(static_cast<uint32_t>(crc)) + le32(static_cast<uint32_t>(body.size())) +
         le32(static_cast<uint32_t>(data.size())) + le16(static_cast<unsigned>(name.size())) +
         le16(0) + name + body;
}

// A level-0 LHA header with `body` as the member's data.
inline std::string lha_level0(const std::string& name, const std::string& body, size_t origsize,
                              const std::string& method = "-lh0-") {
  std::string h = method + le32(static_cast<uint32_t>(body.size())) +
                  le32(static_cast<uint32_t>(origsize)) + le32(0) + std::string(1, '\x20') +
                  std::string(1, '\0') + std::string(1, static_cast<char>(name.size())) + name +
                  le16(0);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  return std::string(1, static_cast<char>(h.size())) +
         std::string(1, static_cast<char>(sum & 0xff)) + h + body;
}

inline std::string base64(const std::string& data) {
  static const char* const alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= static_cast<uint8_t>(data[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += i + 1 < data.size() ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  return out + "\r\n";
}

inline std::string uuencode(const std::string& name, const std::string& data) {
  auto ch = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 0x20); };
  std::string out = "begin 644 " + name + "\n";
  for (size_t i = 0; i < data.size(); i += 45) {
    std::string chunk = data.substr(i, 45);
    out += ch(static_cast<unsigned>(chunk.size()));
    for (size_t k = 0; k < chunk.size(); k += 3) {
      uint32_t v = static_cast<uint8_t>(chunk[k]) << 16;
      if (k + 1 < chunk.size()) v |= static_cast<uint8_t>(chunk[k + 1]) << 8;
      if (k + 2 < chunk.size()) v |= static_cast<uint8_t>(chunk[k + 2]);
      out += ch(v >> 18 & 63);
      out += ch(v >> 12 & 63);
      out += ch(v >> 6 & 63);
      out += ch(v & 63);
    }
    out += "\n";
  }
  return out + "`\nend\n";
}

// Every byte outside printable ASCII as =HH, lines cut at 70 with soft breaks.
inline std::string quoted_printable(const std::string& data) {
  std::string out;
  size_t column = 0;
  for (unsigned char c : data) {
    std::string piece;
    if (c == '\n') {
      out += "\r\n";
      column = 0;
      continue;
    }
    if (c >= 33 && c <= 126 && c != '=') {
      piece = std::string(1, static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", c);
      piece = hex;
    }
    if (column + piece.size() > 70) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// Bytes of every value, for members that must come back byte-exact.
inline std::string binary_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 99;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(i % 7 == 0 ? 0x90 : x >> 24);
  }
  return s;
}

inline uint16_t crc_ccitt(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc = static_cast<uint16_t>(crc ^ c << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

// BinHex 4.0 text of a file with `data` as its data fork and no resource
// fork; runs of four or more equal bytes are packed with 0x90 n.
inline std::string binhex(const std::string& name, const std::string& data) {
  auto be16 = [](unsigned v) {
    return std::string{static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
  };
  auto be32 = [&](uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); };
  std::string header = std::string(1, static_cast<char>(name.size())) + name +
                       std::string(1, '\0') + "TEXTttxt" + be16(0) +
                       be32(static_cast<uint32_t>(data.size())) + be32(0);
  std::string plain = header + be16(crc_ccitt(header)) + data + be16(crc_ccitt(data)) + be16(0);
  std::string packed;
  for (size_t i = 0; i < plain.size();) {
    size_t run = 1;
    while (i + run < plain.size() && plain[i + run] == plain[i] && run < 255) ++run;
    char c = plain[i];
    packed += c;
    if (static_cast<unsigned char>(c) == 0x90) packed += '\0';
    if (run >= 4) {
      packed += '\x90';
      packed += static_cast<char>(run);
      i += run;
    } else {
      i += 1;
    }
  }
  static const char* const alphabet =
      "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = "(This file must be converted with BinHex 4.0)\n:";
  uint32_t acc = 0;
  int bits = 0;
  size_t column = 1;
  for (unsigned char c : packed) {
    acc = acc << 8 | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text += alphabet[acc >> bits & 63];
      if (++column == 64) {
        text += "\n";
        column = 0;
      }
    }
  }
  if (bits > 0) text += alphabet[acc << (6 - bits) & 63];
  return text + ":\n";
}

}  // namespace io_test
