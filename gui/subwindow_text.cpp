// The console's and the document window's text conversions.
#include "gui/subwindow_text.h"

#include <algorithm>
#include <vector>

#include "io/text_code.h"

std::string console_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (out.size() > CONSOLE_TEXT_LIMIT - 2) break;
    if (c == '\n')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

std::string document_text(const Player& player, const std::string& data, bool shift_jis) {
  std::string out;
  auto fits = [&](size_t n) { return out.size() + n <= DOCUMENT_TEXT_LIMIT; };
  // A CR or LF waits until the next character says what it is: CR LF is one
  // break, so after it the break still waits (as a held LF would), and a
  // break nothing follows is dropped.
  char held = 0;
  for (const char c : data) {
    if (c == '\r' || c == '\n') {
      if (held == '\r' && c == '\n') {
        held = '\n';
        continue;
      }
      if (held) {
        if (!fits(2)) break;
        out += "\r\n";
      }
      held = c;
      continue;
    }
    if (held) {
      if (!fits(2)) break;
      out += "\r\n";
      held = 0;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 && c != '\t') {
      if (!fits(2)) break;
      out += '^';
      out += static_cast<char>('@' + u);
    } else {
      if (!fits(1)) break;
      out += c;
    }
  }
  if (!shift_jis || out.empty()) return out;
  // The conversion keeps whole characters within the limit.
  std::vector<char> converted(std::min(out.size() * 6 + 7, DOCUMENT_TEXT_LIMIT + 1));
  code_convert(player, out.c_str(), converted.data(), converted.size(), nullptr, "SJIS");
  return converted.data();
}
