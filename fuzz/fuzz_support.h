// What the fuzz targets share: a control interface that drops every message
// (after formatting it, so that a format whose arguments do not match is
// found too) and a player that reports to it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/wiring_load.h"
#include "base/player.h"
#include "io/io_state.h"
#include "io/url.h"

class SilentInterface : public ControlInterface {
 public:
  explicit SilentInterface(int initial_trace = 0)
      : ControlInterface("silent", 's', LEVEL_DEBUG_DETAIL, initial_trace, 0) {}
  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return CMD_NONE; }
  int vmessage(int, int, const char* format, va_list args) override {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);  // formats must hold their arguments
    return 0;
  }
  void notify(const NotifyEvent*) override {}
};

// A player whose messages go to a silent interface, with the program's
// load-side wiring (the synthesizer's sample filters run over what the
// loaders read).  With `offline` (the default) the stream modules count as
// registered already, so every open by name fails and only the code under
// test reads the input.
struct FuzzPlayer {
  explicit FuzzPlayer(bool offline = true, int initial_trace = 0) : silent(initial_trace) {
    player.ctl = &silent;
    player.io.url_modules_registered = offline;
    wire_load_side(player);
  }
  FuzzPlayer(const FuzzPlayer&) = delete;
  FuzzPlayer& operator=(const FuzzPlayer&) = delete;

  SilentInterface silent;  // declared first: it outlives the player
  Player player;
};

// A memory stream over a copy of the fuzz input.
inline UrlPtr open_input(Player& player, const uint8_t* data, size_t size) {
  return url_mem_open(player, std::vector<uint8_t>(data, data + size));
}
