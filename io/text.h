// ASCII text helpers that do not depend on the locale: case folding, names
// and endings compared without regard to case, hexadecimal digits.  Any unit
// may use them; they are inline and add no link dependency.
#pragma once

#include <cstddef>
#include <string_view>

inline int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// The two texts are equal but for the case of ASCII letters.
inline bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// `text` ends in `ending`, whatever the case of either.
inline bool ends_with_nocase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         equal_nocase(text.substr(text.size() - ending.size()), ending);
}

// The value of a hexadecimal digit in either case, or -1.
inline int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
