// Fuzz target of the text code converter: the first byte picks the output
// code, the input code and the buffer size; the rest is the text.
#include "io/text_code.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* OUT_CODES[] = {nullptr, TEXT_CODE_K_FORM, "SJIS", "EUC",   "JIS",
                                              "SJISK", "EUCK",           "JISK", "ascii", "nocnv"};
  static constexpr const char* IN_CODES[] = {nullptr, "SJIS", "EUC", "JIS"};
  static constexpr const char* SETTINGS[] = {"SJIS", "EUC", "JIS", "ASCII"};
  const uint8_t pick = data[0];
  Player player;
  player.settings.output_text_code = SETTINGS[(pick >> 6) & 3];
  // The text at the very end of its own allocation, zero-terminated.
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  const size_t length = std::strlen(text.data());
  const size_t sizes[] = {6 * length + 7, (pick & 0x20) ? 1u : 9u};
  for (size_t out_size : sizes) {
    std::vector<char> out(out_size + 1, '#');
    code_convert(player, text.data(), out.data(), out_size, IN_CODES[(pick >> 4) & 3],
                 OUT_CODES[pick % 10]);
    if (!std::memchr(out.data(), 0, out_size) || out[out_size] != '#') std::abort();
  }
  const std::string converted = convert_output_text(player, text.data(), text.size());
  if (converted.size() > 6 * length + 6) std::abort();
  return 0;
}
