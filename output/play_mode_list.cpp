// The output-mode table.
#include "base/player.h"
#include "output/device_mode.h"
#include "output/encoded_writer.h"
#include "output/file_writer.h"
#include "output/output_state.h"
#include "output/play_mode.h"

std::span<PlayMode* const> play_mode_list(Player& player) {
  OutputState& out = player.out;
  // The modes are built once; later calls return the same instances, so pointers to them stay
  // valid.
  if (out.modes.empty()) {
    // A build without an encoder has no such mode (its maker gives null).
    auto add = [&out](std::unique_ptr<PlayMode> mode) {
      if (mode) out.modes.push_back(std::move(mode));
    };
    add(make_device_mode(player));
    add(make_wave_writer(player));
    add(make_raw_writer(player));
    add(make_au_writer(player));
    add(make_aiff_writer(player));
    add(make_flac_writer(player));
    add(make_ogg_writer(player));
    add(make_event_list_mode(player));
    out.mode_table.clear();
    // The table only borrows; the unique_ptrs in modes own the objects.
    for (auto& mode : out.modes) out.mode_table.push_back(mode.get());
    // A mode selected earlier is kept; otherwise the first one made becomes the default.
    if (!out.play_mode) out.play_mode = out.mode_table.front();
  }
  return {out.mode_table.data(), out.mode_table.size()};
}

PlayMode* find_play_mode(Player& player, char letter) {
  // Going through play_mode_list creates the modes if this lookup is the first use.
  for (PlayMode* mode : play_mode_list(player))
    if (mode->letter == letter) return mode;
  return nullptr;
}
