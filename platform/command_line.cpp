// Splitting a Windows command line into words.  Portable: the Windows entry
// uses it, and the tests run it on every system.
#include "platform/platform.h"

namespace platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::vector<std::string> split_command_line(const char* command_line) {
  std::vector<std::string> words;
  if (!command_line) return words;
  const char* p = command_line;

  // The program's name, by the rule Windows itself uses for it.
  while (is_blank(*p)) ++p;
  if (*p == '\0') return words;
  if (*p == '"') {
    const char* start = ++p;
    while (*p != '\0' && *p != '"') ++p;
    words.emplace_back(start, p);
    if (*p == '"') ++p;
  } else {
    const char* start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    words.emplace_back(start, p);
  }

  // The arguments.
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p) && !is_quote(*p)) ++p;
    if (is_quote(*p)) {
      // A quote drops what came before it in this word and opens a quoted
      // word that either quote character closes.
      start = ++p;
      while (*p != '\0' && !is_quote(*p)) ++p;
      words.emplace_back(start, p);
      if (*p != '\0') ++p;
    } else {
      words.emplace_back(start, p);
    }
  }
  return words;
}

}  // namespace platform
