// Small text helpers shared by the io sources (not a public header).
#pragma once

#include <cstddef>

#include "base/player.h"
#include "io/io_state.h"
#include "io/text.h"

namespace io_detail {

// Case-insensitive compare of the first n characters (ASCII letters only).
inline int ascii_ncasecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = ascii_lower(static_cast<unsigned char>(a[i]));
    int cb = ascii_lower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

inline bool starts_with_nocase(const char* text, const char* prefix) {
  size_t n = 0;
  while (prefix[n]) ++n;
  return ascii_ncasecmp(text, prefix, n) == 0;
}

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a base64 digit (RFC 2045), or -1.
inline int base64_value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// url_errno of the stream's player.
inline void set_url_errno(Player& player, int code) { player.io.url_errno = code; }

}  // namespace io_detail
