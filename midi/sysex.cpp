/*
 * Matches the raw bytes of a system-exclusive message against known maker, model and address
 * prefixes and turns hits into MIDI events. Messages worth one event come back through an out
 * parameter, while those worth several are added to the event list directly at a given time. Both
 * routes first record the maker ID in the current file's info, which the mode selection falls back
 * on when no specific mode is requested. Chorus text blocks give no event: they gather in the
 * player's MIDI state over several messages until the set is complete.
 */
#include "midi/sysex.h"

#include <cstring>
#include <string>

#include "base/player.h"
#include "midi/midi_state.h"

namespace {

// The count is checked before any byte is read, so a message shorter than the prefix is simply no
// match.
bool starts_with(const uint8_t* data, int32_t count, std::initializer_list<uint8_t> bytes) {
  if (count < static_cast<int32_t>(bytes.size())) return false;
  int i = 0;
  for (uint8_t b : bytes)
    if (data[i++] != b) return false;
  return true;
}

// The first data byte of a message replaces a missing or universal maker ID.
void update_maker_id(Player& player, const uint8_t* data, int32_t count) {
  MidiFileInfo* info = player.midi.current_file_info;
  if (!info || count < 1) return;
  // The first specific maker stays: after 7E, 41, 43 the stored ID is 0x41, because 7E is
  // replaceable and 41 is not.
  if (info->maker_id == 0 || info->maker_id >= 0x7E) info->maker_id = data[0];
}

// Values are cut to eight bits, so callers split wider ones over a and b, low byte in a.
MidiEvent channel_event(uint8_t type, int channel, int a, int b = 0) {
  MidiEvent e;
  e.type = type;
  e.channel = static_cast<uint8_t>(channel);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  return e;
}

// Runs after each chorus text message, since the blocks may arrive in any order. A nonzero last
// byte marks a block as filled: byte 17 of block 0 and byte 2 of the eight others. Once set, the
// flag stays and later calls return at once.
void chorus_text_test(Player& player) {
  EventList& list = player.midi.events;
  const ChorusTextBlocks& blocks = player.midi.chorus_text;
  if (list.chorus_text) return;
  if (blocks.block0[17] == 0) return;
  for (int i = 0; i < 8; i++)
    if (blocks.blocks[i][2] == 0) return;
  player.message(MSG_INFO, LEVEL_DEBUG, "Chorus text start");
  list.chorus_text = 1;
}

// Stores the text and retags both the table entry and the event with the given type, so the two
// agree. Index 0 means no text was stored; *event is then left untouched and the result is 0.
int store_display_text(Player& player, const char* text, size_t length, uint8_t type,
                       MidiEvent* event) {
  MidiEvent e = add_text_event(player, text, length, true);
  int index = event_word(e);
  if (index == 0) return 0;
  player.midi.texts.set_type(index, type);
  e.type = type;
  *event = e;
  return 1;
}

}  // namespace

int system_mode_of_maker(int maker_id) {
  switch (maker_id) {
    case 0x41:
      return MODE_GS;
    case 0x43:
      return MODE_XG;
    case 0x7E:
      return MODE_GM;
    default:
      return MODE_DEFAULT;
  }
}

void select_system_mode(Player& player, int request) {
  MidiState& m = player.midi;
  int forced = player.settings.forced_manufacturer_id;
  if (forced >= 0) {
    m.system_mode = system_mode_of_maker(forced);
    return;
  }
  switch (request) {
    case MODE_GM:
      // GM only fills an undecided mode, so a GM request arriving after GS or XG does not
      // downgrade it.
      if (m.system_mode == MODE_DEFAULT) m.system_mode = MODE_GM;
      return;
    case MODE_GS:
      m.system_mode = MODE_GS;
      return;
    case MODE_XG:
      m.system_mode = MODE_XG;
      return;
    default:
      // Without file info the ID is 0, which maps to MODE_DEFAULT.
      m.system_mode = system_mode_of_maker(m.current_file_info ? m.current_file_info->maker_id : 0);
      return;
  }
}

int interpret_sysex(Player& player, const uint8_t* data, int32_t n, MidiEvent* event) {
  if (!data || n <= 0) return 0;
  update_maker_id(player, data, n);
  // Each port covers 16 channels, so part 3 on port 1 becomes channel 19.
  const int port16 = player.midi.events.port * 16;

  // Roland GS parameter messages.
  if (n >= 10 && starts_with(data, n, {0x41, 0x10, 0x42, 0x12})) {
    const int hi = data[4], mid = data[5], lo = data[6];
    const int block_mid = mid & 0xF0;
    const int part = gs_block_channel(mid & 0x0F) + port16;
    const int v = data[7];
    if (hi == 0x40 && block_mid == 0x10) {
      switch (lo) {
        case 0x15:
          *event = channel_event(ME_DRUMPART, part, v);
          return 1;
        case 0x16:
          *event = channel_event(ME_KEYSHIFT, part, v);
          return 1;
        // Pan 0 asks for a random position here, not for hard left, and needs its own event type.
        case 0x1C:
          *event = v == 0 ? channel_event(ME_RANDOM_PAN, part, 0) : channel_event(ME_PAN, part, v);
          return 1;
        default:
          break;  // 02, 19, 40, 03 and the rest: ignored
      }
    }
    if (hi == 0x40 && mid == 0x00 && lo == 0x04) {
      // Scales 0..127 to 16 bits: v = 64 gives 33025 (0x8101), sent as a = 0x01 and b = 0x81.
      // Values of 127 and above give 65535.
      int volume = v >= 127 ? 65535 : v * 65535 / 127;
      *event = channel_event(ME_MASTER_VOLUME, 0, volume & 0xFF, volume >> 8);
      return 1;
    }
    if (hi == 0x40 && mid == 0x01 && lo == 0x10) {
      // 7 bytes before the data plus 18 copied bytes need n >= 25; a shorter message leaves block
      // 0 as it was.
      if (n >= 25) std::memcpy(player.midi.chorus_text.block0, data + 7, 18);
      chorus_text_test(player);
      return 0;
    }
    // The eight addresses 38 to 3F map to block indexes 0 to 7, three bytes each.
    if (hi == 0x40 && mid == 0x01 && lo >= 0x38 && lo <= 0x3F) {
      std::memcpy(player.midi.chorus_text.blocks[lo - 0x38], data + 7, 3);
      chorus_text_test(player);
      return 0;
    }
    if ((hi == 0x40 || hi == 0x00) && mid == 0x00 && lo == 0x7F) {
      *event = channel_event(ME_RESET, 0, MODE_GS);
      return 1;
    }
    return 0;
  }

  // Roland display: a text, or a 16x16 dot pattern as hex digits.
  if (n >= 10 && starts_with(data, n, {0x41, 0x10, 0x45, 0x12, 0x10})) {
    if (data[5] == 0x00 && data[6] == 0x00) {
      // Data up to the checksum (the last two bytes are checksum and F7).
      int32_t length = n - 2 - 7;
      if (length <= 0) return 0;
      return store_display_text(player, reinterpret_cast<const char*>(data + 7),
                                static_cast<size_t>(length), ME_INSERT_TEXT, event);
    }
    if (data[5] == 0x01 && data[6] == 0x00 && n >= 7 + 64) {
      static constexpr char HEX[] = "0123456789ABCDEF";
      char text[128];
      // Each byte becomes two digits, high nibble first: 0x3C gives "3C". The 128 characters have
      // no terminator, so the length is passed along.
      for (int i = 0; i < 64; i++) {
        text[2 * i] = HEX[data[7 + i] >> 4];
        text[2 * i + 1] = HEX[data[7 + i] & 0x0F];
      }
      return store_display_text(player, text, sizeof text, ME_GSLCD, event);
    }
    return 0;
  }

  // Yamaha XG system on.
  if (n >= 8 && starts_with(data, n, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E})) {
    *event = channel_event(ME_RESET, 0, MODE_XG);
    return 1;
  }

  // Universal real-time / non-real-time messages.
  if (n >= 5 && (data[0] == 0x7E || data[0] == 0x7F)) {
    const int device = data[1];
    if (data[2] == 0x04 && data[3] == 0x01 && n >= 6) {
      const int lsb = data[4], msb = data[5];
      if (device == 0x7F) {
        // Joins two 7-bit halves into 14 bits and widens to 16: 127 and 127 give 16383 * 4 + 3 =
        // 65535.
        int volume = (msb * 128 + lsb) * 4 + 3;
        *event = channel_event(ME_MASTER_VOLUME, 0, volume & 0xFF, (volume >> 8) & 0xFF);
        return 1;
      }
      // A device byte other than 7F is taken as a channel within the current port. The sum must
      // fit the event's one-byte channel field, or the message is dropped.
      int channel = device + port16;
      if (channel > 0xFF) return 0;
      // A channel volume is 0..127 everywhere else: the 8-bit value this
      // message carries is clamped to that range.
      int volume = msb * 2 + ((lsb >> 6) & 1);
      *event = channel_event(ME_MAINVOLUME, channel, volume > 127 ? 127 : volume);
      return 1;
    }
    if (data[2] == 0x09) {
      bool enable = data[3] != 0;
      player.message(MSG_INFO, LEVEL_DEBUG,
                     enable ? "SysEx: GM System Enable" : "SysEx: GM System Disable");
      *event = channel_event(ME_RESET, 0, enable ? MODE_GM : MODE_DEFAULT);
      return 1;
    }
  }
  return 0;
}

int interpret_sysex_multi(Player& player, const uint8_t* data, int32_t n, int32_t time) {
  if (!data || n <= 0) return 0;
  update_maker_id(player, data, n);
  int added = 0;
  auto add = [&](const MidiEvent& e) {
    // Only events that add_event accepts, by returning 0, are counted.
    if (add_event(player, time, e) == 0) added++;
  };

  // Yamaha XG multi-part bulk dump: 43 1n 4C 0x 29 08 pp aa data... cs F7.
  if (n >= 10 && data[0] == 0x43 && data[2] == 0x4C && data[4] == 0x29 && data[5] == 0x08) {
    const int part = data[6];
    const int32_t end = n - 2;  // checksum and F7 are not data
    for (int32_t i = 8; i < end && !player.midi.events.overflow; i++) {
      // k is the offset within the part's data, so k = 1 is data[9]. Offsets without a case are
      // skipped.
      const int k = i - 8;
      const int v = data[i];
      switch (k) {
        case 1:
          add(channel_event(ME_TONE_BANK_MSB, part, v));
          break;
        case 2:
          add(channel_event(ME_TONE_BANK_LSB, part, v));
          break;
        case 3:
          add(channel_event(ME_PROGRAM, part, v));
          break;
        case 8:
          add(channel_event(ME_KEYSHIFT, part, v));
          break;
        case 11:
          add(channel_event(ME_MAINVOLUME, part, v));
          break;
        case 14:
          add(v == 0 ? channel_event(ME_RANDOM_PAN, part, 0) : channel_event(ME_PAN, part, v));
          break;
        case 18:
          add(channel_event(ME_CHORUS_EFFECT, part, v));
          break;
        case 19:
          add(channel_event(ME_REVERB_EFFECT, part, v));
          break;
        default:
          break;
      }
    }
    return added;
  }

  // Roland GS tone number (bank and program of a part in one message).
  if (n == 11 && starts_with(data, n, {0x41, 0x10, 0x42, 0x12, 0x40}) && (data[5] & 0xF0) == 0x10) {
    const int part = gs_block_channel(data[5] & 0x0F) + player.midi.events.port * 16;
    // Both bank halves go ahead of the program, because a bank select takes effect with the
    // program change that follows it.
    add(channel_event(ME_TONE_BANK_MSB, part, data[7]));
    if (!player.midi.events.overflow) add(channel_event(ME_TONE_BANK_LSB, part, 1));
    if (!player.midi.events.overflow) add(channel_event(ME_PROGRAM, part, data[8]));
  }
  return added;
}
