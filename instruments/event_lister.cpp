// The event lister: which instruments a file uses, and from when.
#include "instruments/event_lister.h"

#include <cmath>
#include <cstdio>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

using Tables = InstrumentState::ListerTables;

// The first-time tables use -1 for "no note yet" because 0 is a valid start time. The report tests
// for exactly that value, so the times and counts have to be reset together.
void clear(Tables& t) {
  for (auto& row : t.tone_first) row.fill(-1);
  for (auto& row : t.drum_first) row.fill(-1);
  for (auto& row : t.tone_count) row.fill(0);
  for (auto& row : t.drum_count) row.fill(0);
  t.patch_first.fill(-1);
  t.patch_count.fill(0);
  t.default_first = -1;
  t.default_count = 0;
}

// The tables are built on first use and cleared at once, so a note or report that comes before
// event_lister_start still finds -1 in unused slots. Later calls return the same tables with their
// contents.
Tables& tables(Player& p) {
  if (!p.inst.lister) {
    p.inst.lister = std::make_unique<Tables>();
    clear(*p.inst.lister);
  }
  return *p.inst.lister;
}

// Keeps the time of the first call, not the smallest time: calls with 500 and then 900 leave first
// at 500 and counter at 2.
void count(int32_t& first, int32_t& counter, int32_t time) {
  if (first == -1) first = time;
  counter++;
}

// Rounds to whole seconds before splitting off the minutes, so 59.6 seconds gives "1:00" and not
// "0:60". The rate must not be zero.
std::string time_text(int32_t samples, int rate) {
  const int seconds = static_cast<int>(std::lround(static_cast<double>(samples) / rate));
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// "<label> (start at m:ss, n times note on)".
void add_line(std::vector<std::string>& lines, const std::string& label, int32_t first,
              int32_t counter, int rate) {
  char tail[96];
  std::snprintf(tail, sizeof tail, " (start at %s, %d times note on)",
                time_text(first, rate).c_str(), counter);
  lines.push_back(label + tail);
}

// "<kind>" or "<kind> <name>" for a name that may be empty.
std::string named(const char* kind, const std::string& name) {
  return name.empty() ? std::string(kind) : std::string(kind) + " " + name;
}

}  // namespace

void event_lister_start(Player& p) { clear(tables(p)); }

void event_lister_note(Player& p, const NoteInstrument& what, int32_t time) {
  Tables& t = tables(p);
  const int b = what.bank, n = what.number;
  switch (what.kind) {
    case NoteInstrumentKind::Drum:
    case NoteInstrumentKind::Tone: {
      // Both numbers index 128 by 128 tables, so a note outside 0..127 is dropped uncounted.
      if (b < 0 || b > 127 || n < 0 || n > 127) return;
      const bool drum = what.kind == NoteInstrumentKind::Drum;
      count((drum ? t.drum_first : t.tone_first)[b][n], (drum ? t.drum_count : t.tone_count)[b][n],
            time);
      return;
    }
    case NoteInstrumentKind::SpecialPatch:
      // Number 0 is not recorded, which matches the report's loop starting at 1.
      if (n < 1 || n > 255) return;
      count(t.patch_first[n], t.patch_count[n], time);
      return;
    case NoteInstrumentKind::Default:
      count(t.default_first, t.default_count, time);
      return;
  }
}

std::vector<std::string> event_lister_report(Player& p, const char* file_name, int rate) {
  Tables& t = tables(p);
  // event_lister_print passes 0 when there is no play mode, and time_text divides by the rate.
  if (rate <= 0) rate = 44100;
  std::vector<std::string> lines;
  lines.push_back(std::string("==== ") + (file_name ? file_name : "") + " ====");
  char label[64];
  for (int pass = 0; pass < 2; pass++) {
    auto& first = pass ? t.drum_first : t.tone_first;
    auto& counts = pass ? t.drum_count : t.tone_count;
    for (int i = 0; i < 128; i++)
      for (int j = 0; j < 128; j++)
        if (first[i][j] != -1) {
          // Prints the plain table indexes; the program base that the loader's messages add is not
          // applied here.
          std::snprintf(label, sizeof label, pass ? "Drumset %d %d" : "Tonebank %d %d", i, j);
          add_line(lines, label, first[i][j], counts[i][j], rate);
        }
  }
  for (int n = 1; n < 256; n++)
    if (t.patch_first[n] != -1) {
      // The name is looked up at report time, so special patches must still be loaded then. A
      // freed or nameless patch gives just "Patch n".
      const SpecialPatch* sp = p.inst.special_patch[n].get();
      std::snprintf(label, sizeof label, "Patch %d", n);
      add_line(lines, named(label, sp ? sp->name : ""), t.patch_first[n], t.patch_count[n], rate);
    }
  if (t.default_first != -1)
    add_line(lines, named("Special Program", p.settings.default_patch_file), t.default_first,
             t.default_count, rate);
  return lines;
}

void event_lister_print(Player& p) {
  const char* name = p.midi.current_file_info ? p.midi.current_file_info->file_name.c_str() : "";
  const int rate = p.out.play_mode ? p.out.play_mode->rate : 0;
  // Each line goes through "%s" so that a percent sign in a file or patch name is not read as a
  // format.
  for (const std::string& line : event_lister_report(p, name, rate))
    p.message(MSG_TEXT, LEVEL_NORMAL, "%s", line.c_str());
}
