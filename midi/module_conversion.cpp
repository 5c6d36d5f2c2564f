#include "midi/module_conversion.h"

#include "core/player.h"

// The module conversion is not built in yet: every module name is read as a
// MIDI file.
int convert_module(Player& player, URL* url, const char* file_name, int* division) { return -1; }

std::optional<std::string> module_title(Player& player, URL* url, const char* file_name) {
  return std::nullopt;
}
