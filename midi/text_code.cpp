#include "midi/text_code.h"

#include "core/player.h"

std::string convert_output_text(const Player& player, const char* text, size_t length) {
  std::string out;
  if (!text) return out;
  // "ascii" turns unreadable bytes into '.'; every other code keeps the
  // bytes until the Japanese converters are in.
  const std::string& code = player.settings.output_text_code;
  bool ascii = code.size() == 5 && (code == "ascii" || code == "ASCII");
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) break;
    if (ascii && (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')))
      out.push_back('.');
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}
