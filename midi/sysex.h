// System-exclusive messages that become events (GS drum part, key shift,
// panpot, master volumes, resets, display texts, the XG multi-part bulk dump
// and the GS tone-number message) and the choice of the MIDI system mode.
#pragma once

#include <cstdint>

#include "midi/event.h"

struct Player;

// The data bytes after 0xF0 (including the checksum and the final 0xF7) and
// their count.  Sets *event and returns 1 when the message gives one event
// (the caller inserts it at the current time), else 0.
int interpret_sysex(Player& player, const uint8_t* data, int32_t count, MidiEvent* event);
// Adds the events of the multi-event messages at `time`; returns how many.
int interpret_sysex_multi(Player& player, const uint8_t* data, int32_t count, int32_t time);
// 1 GM on, 2 GS, 3 XG; any other value chooses by manufacturer ID.  A
// forced manufacturer ID (-EM) overrides every request.
void select_system_mode(Player& player, int request);
// The mode a manufacturer ID stands for (0x41 GS, 0x43 XG, 0x7E GM).
int system_mode_of_maker(int maker_id);
// The channel of a GS part block (low nibble of the address's middle byte).
inline constexpr int gs_block_channel(int block) {
  return block == 0 ? 9 : block <= 9 ? block - 1 : block;
}
