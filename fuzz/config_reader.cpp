// Fuzz target: configuration text through load_config, with nothing on disk
// reachable (every open by name fails), so only the reader itself runs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"
#include "base/player.h"
#include "fuzz/fuzz_support.h"

namespace {

// "opt h" prints the help text and ends the process: not a finding.
bool asks_for_help(const std::string& text) {
  for (size_t at = text.find("opt"); at != std::string::npos; at = text.find("opt", at + 1)) {
    size_t i = at + 3;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) i++;
    if (i < text.size() && text[i] == '-') i++;
    if (i < text.size() && text[i] == 'h') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));  // a -x text ends at its first zero byte
  if (asks_for_help(text)) return 0;
  FuzzPlayer fuzz;  // nothing opens by name
  Player& player = fuzz.player;
  load_config(player, text.c_str(), 1);
  return 0;
}
