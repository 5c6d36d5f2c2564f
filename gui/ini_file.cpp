// The ini (profile) file format.
#include "gui/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/text.h"
#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr const char* LINE_END = "\r\n";
#else
constexpr const char* LINE_END = "\n";
#endif

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the argument's characters, so it lives no longer than they do. A
// string of blanks gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A section header "[name]": the name, or false.
bool section_of(std::string_view line, std::string_view* name) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return false;
  // The first ']' ends the name and whatever follows it is ignored: "[ main ] x" gives "main".
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = trim(line.substr(1, close - 1));
  return true;
}

// A key line "key=value": the key and the raw value, or false.
bool key_of(std::string_view line, std::string_view* key, std::string_view* value) {
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view k = trim(line.substr(0, eq));
  // A ';' in front makes the line a comment even when it holds '='. A '[' can still arrive here
  // from a header that lacks its ']', such as "[a=b".
  if (k.empty() || k.front() == ';' || k.front() == '[') return false;
  *key = k;
  *value = line.substr(eq + 1);
  return true;
}

}  // namespace

void IniFile::parse(std::string_view data) {
  lines_.clear();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = start;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r') end++;
    lines_.emplace_back(data.substr(start, end - start));
    // "\r\n" has to count as one line end, or each such line would be followed by an empty one. A
    // line end at the very end of the data adds no line: "a\n" gives one line, "a\n\n" gives two.
    if (end < data.size() && data[end] == '\r') {
      end++;
      if (end < data.size() && data[end] == '\n') end++;
    } else if (end < data.size()) {
      end++;  // '\n'
    }
    start = end;
  }
}

int IniFile::load(const char* path) {
  lines_.clear();
  FILE* f = platform::open_binary(path, "rb");
  if (!f) return -1;
  std::string data;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before the append, so a file of exactly the limit still loads.
    if (data.size() + n > INI_MAX_FILE_SIZE) {
      std::fclose(f);
      platform::set_last_error(EFBIG);
      return -1;
    }
    data.append(buffer, n);
  }
  const bool failed = std::ferror(f) != 0;
  // Taken before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    platform::set_last_error(err);
    return -1;
  }
  parse(data);
  return 0;
}

std::string IniFile::text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += LINE_END;
  }
  return out;
}

int IniFile::save(const char* path) const {
  FILE* f = platform::open_binary(path, "wb");
  if (!f) return -1;
  const std::string out = text();
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  const int err = errno;
  // fclose stands first in the condition, so the file is closed even after a short write, and
  // buffered data that fails to go out at closing counts as an error too.
  if (std::fclose(f) != 0 || !ok) {
    platform::set_last_error(err ? err : EIO);
    return -1;
  }
  return 0;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key,
                                        size_t max_length) const {
  bool inside = false;
  for (const std::string& line : lines_) {
    std::string_view name, k, v;
    if (section_of(line, &name)) {
      // A later header of the same name switches this on again, so a section that appears twice is
      // searched in both places.
      inside = equal_nocase(name, section);
      continue;
    }
    if (!inside || !key_of(line, &k, &v) || !equal_nocase(k, key)) continue;
    size_t zero = v.find('\0');
    // The cut at the zero byte comes before the trim, so blanks that stood in front of that byte
    // go as well.
    if (zero != std::string_view::npos) v = v.substr(0, zero);
    v = trim(v);
    // Quotes come off after the trim, which is why blanks inside them survive. The size test keeps
    // a lone quote as it is, and the length limit below does not count the removed quotes.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.size() > max_length) v = v.substr(0, max_length);
    return std::string(v);
  }
  return std::nullopt;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key);
  line += '=';
  // A value that the reader would change (outer blanks, outer quotes) is
  // written between quotes, so that it reads back as it was.
  const bool quoted = !value.empty() && (is_blank(value.front()) || is_blank(value.back()) ||
                                         (value.front() == '"' && value.back() == '"'));
  if (quoted) line += '"';
  line.append(value);
  if (quoted) line += '"';

  bool inside = false;
  size_t insert_at = lines_.size();  // after the last key line of the section
  bool found_section = false;
  for (size_t i = 0; i < lines_.size(); i++) {
    std::string_view name, k, v;
    if (section_of(lines_[i], &name)) {
      if (inside) break;  // the section ended
      inside = equal_nocase(name, section);
      if (inside) {
        found_section = true;
        // With no key lines yet, the new key goes directly under the header.
        insert_at = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    if (key_of(lines_[i], &k, &v)) {
      if (equal_nocase(k, key)) {
        // The whole line is replaced, so the key takes the caller's spelling and letter case.
        lines_[i] = std::move(line);
        return;
      }
      insert_at = i + 1;
    } else if (!trim(lines_[i]).empty()) {
      // Comments and damaged lines move the insertion point on but blank lines do not, so a blank
      // line that separates two sections stays behind the new key.
      insert_at = i + 1;
    }
  }
  if (found_section) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(line));
    return;
  }
  std::string header = "[";
  header.append(section);
  header += ']';
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(line));
}

std::string ini_get_string(const IniFile& ini, std::string_view section, std::string_view key,
                           std::string_view fallback, size_t max_length) {
  std::optional<std::string> v = ini.get(section, key, max_length);
  // A key that is present but empty returns the empty string, not the fallback.
  if (v) return *v;
  return std::string(fallback.substr(0, std::min(fallback.size(), max_length)));
}
