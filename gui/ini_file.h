// Ini (profile) files: bracketed section headers and "key=value" lines, the
// text the Windows profile functions read and write.  One portable
// implementation serves both builds, so the Linux and Windows programs read
// and write the same files in the same way.
//
// Sections and keys compare without regard to letter case; blanks around
// keys and values are dropped; a value enclosed in double quotes loses them.
// Lines that are neither section headers nor key lines (comments, damaged
// lines, lines without '=') are kept as they are and written back unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file larger than this is not read (load fails): the settings files hold
// a few kilobytes.
inline constexpr size_t INI_MAX_FILE_SIZE = 1 << 20;
// The longest value the profile reads hand back (a 1024-byte buffer).
inline constexpr size_t INI_MAX_VALUE = 1023;

class IniFile {
 public:
  // Replaces the content with the lines of `data` (any bytes; lines end at
  // "\n", "\r\n" or "\r").
  void parse(std::string_view data);
  // Reads a file: 0; -1 with the system error set when it cannot be read or
  // is larger than INI_MAX_FILE_SIZE (the content is then empty).
  int load(const char* path);
  // Writes the lines with the platform's line ending ("\r\n" on Windows,
  // "\n" elsewhere): 0, or -1 with the system error set.
  int save(const char* path) const;
  // The text save writes.
  std::string text() const;

  // The value of `key` in `section` (the first one when there are several),
  // cut at a zero byte and to `max_length` characters; none when missing.
  std::optional<std::string> get(std::string_view section, std::string_view key,
                                 size_t max_length = INI_MAX_VALUE) const;
  // Sets a key: an existing key line is replaced in place, a new key goes
  // after the last key line of the section, a new section at the end.  A
  // value with outer blanks or outer quotes is written between quotes so
  // that get returns it unchanged.
  void set(std::string_view section, std::string_view key, std::string_view value);

  const std::vector<std::string>& lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }

 private:
  std::vector<std::string> lines_;
};

// The profile read with a default, as GetPrivateProfileStringA does it:
// the value, or `fallback` when the key is missing (at most `max_length`
// characters either way).
std::string ini_get_string(const IniFile& ini, std::string_view section, std::string_view key,
                           std::string_view fallback, size_t max_length = INI_MAX_VALUE);
