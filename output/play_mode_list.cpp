// The output-mode table.
#include "base/player.h"
#include "output/device_mode.h"
#include "output/file_writer.h"
#include "output/output_state.h"
#include "output/play_mode.h"

std::span<PlayMode* const> play_mode_list(Player& player) {
  OutputState& out = player.out;
  if (out.modes.empty()) {
    out.modes.push_back(make_device_mode(player));
    out.modes.push_back(make_wave_writer(player));
    out.modes.push_back(make_raw_writer(player));
    out.modes.push_back(make_au_writer(player));
    out.modes.push_back(make_aiff_writer(player));
    out.modes.push_back(make_event_list_mode(player));
    out.mode_table.clear();
    for (auto& mode : out.modes) out.mode_table.push_back(mode.get());
    if (!out.play_mode) out.play_mode = out.mode_table.front();
  }
  return {out.mode_table.data(), out.mode_table.size()};
}

PlayMode* find_play_mode(Player& player, char letter) {
  for (PlayMode* mode : play_mode_list(player))
    if (mode->letter == letter) return mode;
  return nullptr;
}
