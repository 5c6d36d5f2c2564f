// The event lister: which instruments a file uses, and from when.
#include "instruments/event_lister.h"

#include <cmath>
#include <cstdio>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

using Tables = InstrumentState::ListerTables;

Tables& tables(Player& p) {
  if (!p.inst.lister) {
    p.inst.lister = std::make_unique<Tables>();
    for (auto& row : p.inst.lister->tone_first) row.fill(-1);
    for (auto& row : p.inst.lister->drum_first) row.fill(-1);
  }
  return *p.inst.lister;
}

void clear_channels(Player& p, Tables& t) {
  t.channels.fill(Tables::Channel{});
  t.drum_channels = p.midi.drum_channels;
}

bool is_drum(const Tables& t, int ch) { return (t.drum_channels >> ch) & 1; }

// The bank and program a program change selects, as the playback does.
void program_change(Player& p, Tables& t, int ch, int program) {
  Tables::Channel& c = t.channels[ch];
  const bool fixed = (p.midi.drum_channel_mask >> ch) & 1;
  int bank = c.bank_msb;
  if (p.midi.system_mode == MODE_XG) {
    bank = c.bank_lsb;
    if (!fixed) {
      if (c.bank_msb == 0 || c.bank_msb == 64) t.drum_channels &= ~(uint32_t{1} << ch);
      if (c.bank_msb == 126 || c.bank_msb == 127) t.drum_channels |= uint32_t{1} << ch;
    }
  }
  if (is_drum(t, ch))
    c.bank = program;
  else
    c.bank = p.settings.forced_tone_bank >= 0 ? p.settings.forced_tone_bank : bank;
  c.program = program;
}

void count(std::array<std::array<int32_t, 128>, 128>& first,
           std::array<std::array<int32_t, 128>, 128>& counts, int a, int b, int32_t time) {
  if (a < 0 || a > 127 || b < 0 || b > 127) return;
  if (first[a][b] == -1) first[a][b] = time;
  counts[a][b]++;
}

std::string time_text(int32_t samples, int rate) {
  const int seconds = static_cast<int>(std::lround(static_cast<double>(samples) / rate));
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

std::vector<std::string> event_lister_report(Player& p, const char* file_name, int rate) {
  Tables& t = tables(p);
  if (rate <= 0) rate = 44100;
  std::vector<std::string> lines;
  char line[256];
  std::snprintf(line, sizeof line, "==== %s ====", file_name ? file_name : "");
  lines.push_back(line);
  for (int pass = 0; pass < 2; pass++) {
    auto& first = pass ? t.drum_first : t.tone_first;
    auto& counts = pass ? t.drum_count : t.tone_count;
    const char* format = pass ? "Drumset %d %d (start at %s, %d times note on)"
                              : "Tonebank %d %d (start at %s, %d times note on)";
    for (int i = 0; i < 128; i++)
      for (int j = 0; j < 128; j++)
        if (first[i][j] != -1) {
          std::snprintf(line, sizeof line, format, i, j, time_text(first[i][j], rate).c_str(),
                        counts[i][j]);
          lines.push_back(line);
        }
  }
  return lines;
}

int event_lister_request(Player& p, int request, void* argument) {
  switch (request) {
    case REQ_PLAY_START: {
      Tables& t = tables(p);
      for (auto& row : t.tone_first) row.fill(-1);
      for (auto& row : t.drum_first) row.fill(-1);
      for (auto& row : t.tone_count) row.fill(0);
      for (auto& row : t.drum_count) row.fill(0);
      clear_channels(p, t);
      p.midi.system_mode = MODE_DEFAULT;
      return 0;
    }
    case REQ_MIDI_EVENT: {
      if (!argument) return 0;
      const MidiEvent& e = *static_cast<const MidiEvent*>(argument);
      Tables& t = tables(p);
      const int ch = e.channel & 31;
      switch (e.type) {
        case ME_NOTEON:
          if (e.b == 0) break;
          if (is_drum(t, ch))
            count(t.drum_first, t.drum_count, t.channels[ch].bank, e.a, e.time);
          else
            count(t.tone_first, t.tone_count, t.channels[ch].bank, t.channels[ch].program, e.time);
          break;
        case ME_PROGRAM:
          program_change(p, t, ch, e.a & 127);
          break;
        case ME_TONE_BANK_MSB:
          t.channels[ch].bank_msb = e.a;
          break;
        case ME_TONE_BANK_LSB:
          t.channels[ch].bank_lsb = e.a;
          break;
        case ME_RESET:
          p.midi.system_mode = e.a;
          clear_channels(p, t);
          break;
        case ME_EOT:
          return CMD_TUNE_END;
        default:
          break;
      }
      return 0;
    }
    case REQ_PLAY_END: {
      const char* name =
          p.midi.current_file_info ? p.midi.current_file_info->file_name.c_str() : "";
      const int rate = p.out.play_mode ? p.out.play_mode->rate : 0;
      for (const std::string& line : event_lister_report(p, name, rate))
        p.message(MSG_TEXT, LEVEL_NORMAL, "%s", line.c_str());
      return 0;
    }
    case REQ_DISCARD:
      return 0;
    default:
      return -1;
  }
}
