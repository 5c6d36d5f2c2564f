// Run-wide state of the instruments unit, owned by the player context: the
// bank tables, instrument maps, special patches, the note frequency table,
// the patch cache, the default instrument, the SoundFont list as the
// configuration names it, and the services of the units above this one that
// loading uses (instruments/load_services.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/load_services.h"
#include "midi/instrument_marker.h"

struct Player;

// One loaded patch with the effective options it was loaded with (the patch
// cache of instruments/patch_loader.h).  The entry owns the instrument.
struct PatchCacheEntry {
  std::string name;
  int32_t pan = -1;
  int32_t amp = -1;
  int32_t note = -1;
  int32_t strip_loop = 0;
  int32_t strip_envelope = 0;
  int32_t strip_tail = 0;
  std::unique_ptr<Instrument> instrument;
  std::unique_ptr<PatchCacheEntry> next;
};

// A "soundfont" statement's record, as the configuration leaves it; the
// SoundFont builder indexes these later.  Negative numbers: not given.
struct SoundFontConfig {
  std::string file_name;
  int order = -1;   // "order="
  int cutoff = -1;  // "cutoff="
  int reso = -1;    // "reso="
  int amp = -1;     // "amp=" percent
};

// A "font exclude" or "font order" line for the current SoundFont; -1 = any.
struct SoundFontRule {
  int bank = -1;
  int preset = -1;
  int key = -1;
  int order = -1;  // "order" rules only
};

// SoundFont entries the configuration made: a "soundfont" line adds or updates
// one and makes it current; "remove" drops it.  Rules go to the current one.
struct SoundFontIndex;  // instruments/soundfont.h: what indexing the file keeps
struct SoundFontConfigEntry {
  SoundFontConfig font;
  std::vector<SoundFontRule> exclusions;  // newest last
  std::vector<SoundFontRule> orders;      // newest last
  // The open file and its index, made by indexing (instruments/soundfont.h);
  // null until then.  Shared only so that this header needs no definition.
  std::shared_ptr<SoundFontIndex> index;
};

struct InstrumentState {
  // Header-only construction and destruction: every unit's tests build a
  // Player without linking this unit.
  InstrumentState() {
    tonebank[0] = std::make_unique<ToneBank>();
    drumset[0] = std::make_unique<ToneBank>();
  }
  ~InstrumentState() {
    for (auto& head : patch_cache)
      while (head) head = std::move(head->next);
  }
  InstrumentState(const InstrumentState&) = delete;
  InstrumentState& operator=(const InstrumentState&) = delete;

  // Tone banks and drum sets; entry 0 of each always exists.
  std::array<std::unique_ptr<ToneBank>, 128> tonebank;
  std::array<std::unique_ptr<ToneBank>, 128> drumset;

  InstrumentMap instrument_map;
  std::array<std::unique_ptr<SpecialPatch>, 256> special_patch;  // 1..255
  std::array<int32_t, 128> note_freq_table = DEFAULT_NOTE_FREQ_TABLE;

  // "progbase": offset of program numbers in configuration files and on show.
  int progbase = 0;

  // Patch cache: 128 buckets, newest entry first.
  std::array<std::unique_ptr<PatchCacheEntry>, 128> patch_cache;
  // The default instrument (Special Program); owned by its cache entry.  Its
  // name is Settings::default_patch_file (-P, "default").
  Instrument* default_instrument = nullptr;

  // SoundFont instruments the manager loaded into slots (it owns them).
  std::vector<std::unique_ptr<Instrument>> soundfont_instruments;

  // SoundFonts as the configuration names them; current_soundfont indexes
  // soundfonts (-1 none).
  std::vector<SoundFontConfigEntry> soundfonts;
  int current_soundfont = -1;

  // "source" nesting depth of the configuration reader, and whether a read
  // went deeper than allowed (ends every enclosing read).
  int config_depth = 0;
  bool config_loop_detected = false;
  // Files (by real path) read since the outermost read began, and those
  // being read: a file is read once per outermost read, and one that sources
  // a file still open is a loop.
  std::set<std::string> config_read;
  std::vector<std::string> config_open;

  // Event lister tables (output mode l): first note-on time in samples (-1
  // never) and count, tone bank x program, drum set x note, special patch,
  // and the default instrument.
  struct ListerTables {
    std::array<std::array<int32_t, 128>, 128> tone_first{};
    std::array<std::array<int32_t, 128>, 128> tone_count{};
    std::array<std::array<int32_t, 128>, 128> drum_first{};
    std::array<std::array<int32_t, 128>, 128> drum_count{};
    std::array<int32_t, 256> patch_first{};
    std::array<int32_t, 256> patch_count{};
    int32_t default_first = -1;
    int32_t default_count = 0;
  };
  std::unique_ptr<ListerTables> lister;

  // The synthesizer's filters and the playback loop (not owned), connected
  // when the player is built (app/wiring_load.cpp).
  SampleFilter* sample_filter = nullptr;
  LoadPassControl* load_control = nullptr;

  // The marker finishing uses (MidiState::marker points at it once the
  // player is built).
  std::unique_ptr<InstrumentMarker> marker;
};
