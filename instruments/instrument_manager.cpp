// The instrument manager: the loading pass, play-time lookup with the bank-0
// fallback, freeing, the default instrument and channel instrument names.
#include "instruments/instrument_manager.h"

#include <cstdio>

#include "base/player.h"
#include "instruments/patch_loader.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "midi/instrument_marker.h"
#include "midi/midi_state.h"
#include "output/output_state.h"

namespace {

const char* const NOTE_NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

// Keeps a SoundFont instrument the manager now owns; returns its address.
Instrument* adopt(Player& p, std::unique_ptr<Instrument> ip) {
  if (!ip) return nullptr;
  Instrument* raw = ip.get();
  // The list owns the instrument while slots hold the raw pointer. That address survives growth of
  // the list, since only the unique_ptr moves, and stays valid until free_instruments clears the
  // list.
  p.inst.soundfont_instruments.push_back(std::move(ip));
  return raw;
}

Instrument* find_soundfont(Player& p, int order, int bank, int preset, int key) {
  return adopt(p, soundfont_find_instrument(p, order, bank, preset, key));
}

// One pending command; codes outside 0..30 (an interface's -1, window
// request codes) count as none.
int read_one_command(Player& p) {
  int value = 0;
  const int command = p.inst.load_control->read_command(&value);
  return command >= CMD_NONE && command <= CMD_STOP ? command : CMD_NONE;
}

void feed_audio(Player& p) { p.inst.load_control->feed_audio(); }

// The finishing code's view of the banks and maps.
class BankMarker final : public InstrumentMarker {
 public:
  explicit BankMarker(Player& p) : player_(p) {}
  bool bank_defined(int bank, bool is_drum) const override {
    return find_bank(player_, is_drum, bank) != nullptr;
  }
  void map_instrument(int map, bool is_drum, int* bank, int* program_or_note) const override {
    player_.inst.instrument_map.lookup(map, bank, program_or_note);
  }
  void mark(int bank, int program_or_note, bool is_drum) override {
    ToneBank* b = find_bank(player_, is_drum, bank);
    if (!b || program_or_note < 0 || program_or_note > 127) return;
    Instrument*& slot = b->tone[program_or_note].instrument;
    // Only an empty slot becomes pending. A loaded instrument is not loaded again, and a slot
    // already found missing is not retried.
    if (slot == nullptr) slot = INSTRUMENT_PENDING;
  }

 private:
  Player& player_;
};

}  // namespace

// The second modulo keeps the index in 0..11 for negative notes too: -1 gives 11, "B", and 60
// gives 0, "C".
const char* note_name(int note) { return NOTE_NAMES[((note % 12) + 12) % 12]; }

bool is_stopping_command(int command) {
  switch (command) {
    case CMD_QUIT:
    case CMD_NEXT:
    case CMD_REALLY_PREVIOUS:
    case CMD_LOAD_FILE:
    case CMD_TUNE_END:
    case CMD_STOP:
    case -1:
      return true;
    default:
      return false;
  }
}

// Finds an instrument without storing it in the slot; the caller does that. The sources are tried
// in a fixed order: a font reference alone if the slot has one, else SoundFonts with order 0, the
// named patch file, and SoundFonts with order 1. Null means that nothing matched.
Instrument* load_slot(Player& p, bool drum, int bank, int number) {
  ToneBank* b = find_bank(p, drum, bank);
  if (!b || number < 0 || number > 127) return nullptr;
  ToneBankElement& e = b->tone[number];

  if (e.font_type == 1) {
    Instrument* ip =
        adopt(p, soundfont_load_reference(p, e.name, e.font_bank, e.font_preset, e.note));
    // The amp percentage replaces the volume the loader set, so 150 gives a gain of 1.5; -1 keeps
    // the loader's value.
    if (ip && e.amp != -1)
      for (Sample& s : ip->samples) s.volume = e.amp * 0.01;
    return ip;
  }

  // Drums are looked up in SoundFont bank 128 with the drum set number as preset and the note as
  // key: set 8, note 38 becomes 128, 8, 38. Tones pass -1 as the key.
  if (Instrument* ip =
          drum ? find_soundfont(p, 0, 128, bank, number) : find_soundfont(p, 0, bank, number, -1))
    return ip;

  char label[64];
  // The program base is added to a drum set's number but to a tone's program, not its bank. With a
  // base of 1, set 0, note 60 is labelled "Drumset 1 60(C)".
  if (drum)
    std::snprintf(label, sizeof label, "Drumset %d %d(%s)", bank + p.inst.progbase, number,
                  note_name(number));
  else
    std::snprintf(label, sizeof label, "Tonebank %d %d", bank, number + p.inst.progbase);
  if (e.has_name()) {
    if (Instrument* ip = load_patch(p, e.name.c_str(), b, drum, number, label)) return ip;
  }

  return drum ? find_soundfont(p, 1, 128, bank, number) : find_soundfont(p, 1, bank, number, -1);
}

int load_pending_instruments(Player& p, int* command) {
  if (command) *command = CMD_NONE;
  int errors = 0;
  const int progbase = p.inst.progbase;
  // Banks run downwards so that bank 0 comes last: a slot missing in a higher bank can mark its
  // bank 0 counterpart as pending, and this same pass still loads it.
  for (int i = 127; i >= 0; i--) {
    for (int pass = 0; pass < 2; pass++) {
      const bool drum = pass == 1;
      ToneBank* bank = find_bank(p, drum, i);
      if (!bank) continue;
      const char* kind = drum ? "drum set" : "tone bank";
      const int shown_bank = drum ? i + progbase : i;
      for (int n = 0; n < 128; n++) {
        ToneBankElement& e = bank->tone[n];
        if (e.instrument != INSTRUMENT_PENDING) continue;
        const int shown_number = drum ? n : n + progbase;
        if (e.has_name()) {
          // Commands are polled only before slots with a name.
          int c = read_one_command(p);
          if (is_stopping_command(c)) {
            // The slots not yet reached stay pending; prepare_instruments_for_file clears their
            // markers when it sees the stopping command.
            if (command) *command = c;
            return errors;
          }
          e.instrument = load_slot(p, drum, i, n);
          // A named slot that fails is left null, not marked missing, so instrument_for_note can
          // still try bank 0 for it.
          if (!e.instrument) {
            p.message(MSG_ERROR, LEVEL_NORMAL, "Couldn't load instrument %s (%s %d, program %d)",
                      e.name.c_str(), kind, shown_bank, shown_number);
            errors++;
          }
        } else {
          e.instrument = load_slot(p, drum, i, n);
          if (!e.instrument) {
            p.message(MSG_WARNING, i == 0 ? LEVEL_NORMAL : LEVEL_VERBOSE,
                      "No instrument mapped to %s %d, program %d%s", kind, shown_bank, shown_number,
                      i == 0 ? " - this instrument will not be heard" : "");
            if (i != 0) {
              // Bank 0 of this kind must exist, as the pointer is used without a test.
              ToneBank* standard = find_bank(p, drum, 0);
              if (standard->tone[n].instrument == nullptr)
                standard->tone[n].instrument = INSTRUMENT_PENDING;
              e.instrument = nullptr;
            } else {
              // Bank 0 has no further fallback, so the marker makes instrument_for_note return
              // null at once.
              e.instrument = INSTRUMENT_MISSING;
            }
            errors++;
          }
        }
      }
    }
  }
  return errors;
}

Instrument* instrument_for_note(Player& p, bool drum, int bank, int number) {
  if (number < 0 || number > 127) return nullptr;
  // An undefined or out-of-range bank falls back to bank 0, which must exist for both tones and
  // drums.
  if (!find_bank(p, drum, bank)) bank = 0;
  ToneBankElement& e = find_bank(p, drum, bank)->tone[number];
  // The marker saves a new search on every note; it lasts until clear_markers or free_instruments
  // resets the slot.
  if (e.instrument == INSTRUMENT_MISSING) return nullptr;
  bool loaded_now = false;
  // Slots are still pending here when the loading pass was skipped, as with realtime_load, so the
  // first note that needs one loads it.
  if (e.instrument == INSTRUMENT_PENDING) {
    e.instrument = load_slot(p, drum, bank, number);
    loaded_now = true;
  }
  if (is_instrument(e.instrument)) {
    if (loaded_now) feed_audio(p);
    return e.instrument;
  }
  if (bank != 0) {
    ToneBankElement& base = find_bank(p, drum, 0)->tone[number];
    if (base.instrument == INSTRUMENT_PENDING) base.instrument = load_slot(p, drum, 0, number);
    if (is_instrument(base.instrument)) {
      // The slot now shares bank 0's instrument, so later notes return early. Two slots can
      // therefore hold one pointer, and neither may free it.
      e.instrument = base.instrument;
      feed_audio(p);
      return e.instrument;
    }
  }
  e.instrument = INSTRUMENT_MISSING;
  return nullptr;
}

// The map is applied before the bank test because its target bank may not exist. If it yields bank
// 8, program 5 and there is no bank 8, the result is bank 0 with program 5, the mapped program.
void resolve_slot(Player& p, bool drum, int map_kind, int* bank, int* number) {
  p.inst.instrument_map.lookup(map_kind, bank, number);
  if (!find_bank(p, drum, *bank)) *bank = 0;
}

// Pending and missing slots both return to null so that the next file can mark and try them
// afresh; real instrument pointers stay.
void clear_markers(Player& p) {
  for (int pass = 0; pass < 2; pass++) {
    auto& banks = pass ? p.inst.drumset : p.inst.tonebank;
    for (auto& bank : banks) {
      if (!bank) continue;
      for (ToneBankElement& e : bank->tone)
        if (e.instrument == INSTRUMENT_PENDING || e.instrument == INSTRUMENT_MISSING)
          e.instrument = nullptr;
    }
  }
}

void free_instruments(Player& p, bool reload_default) {
  clear_markers(p);
  // Slots only point at their instruments: SoundFont instruments belong to
  // the manager's list, patch instruments to the cache.
  for (int pass = 0; pass < 2; pass++) {
    auto& banks = pass ? p.inst.drumset : p.inst.tonebank;
    for (auto& bank : banks)
      if (bank)
        for (ToneBankElement& e : bank->tone) e.instrument = nullptr;
  }
  // This destroys the instruments, so the slots had to be set to null first or they would dangle.
  p.inst.soundfont_instruments.clear();

  // The default instrument's entry is held back while reloading so that the
  // old one stays when the new one cannot be loaded.
  std::unique_ptr<PatchCacheEntry> old_default =
      detach_patch_cache_entry(p, p.inst.default_instrument);
  free_patch_cache(p, false);
  if (!reload_default) {
    // Putting the entry back keeps default_instrument pointing at a live instrument after the
    // cache was emptied.
    insert_patch_cache_entry(p, std::move(old_default));
    return;
  }
  if (!p.settings.default_patch_file.empty()) {
    Instrument* ip =
        load_patch(p, p.settings.default_patch_file.c_str(), nullptr, false, 0, nullptr);
    if (ip) {
      old_default.reset();
      p.inst.default_instrument = ip;
      // Program -1 selects the default instrument, shown as "Special Program" by
      // channel_instrument_name.
      p.settings.default_program.fill(-1);
      return;
    }
  }
  // Reached when no default file is set or its load failed; the old default stays in use.
  insert_patch_cache_entry(p, std::move(old_default));
}

// A null name loads the configured default file again. Settings change only after a successful
// load, so on -1 the previous default remains in force.
int set_default_instrument(Player& p, const char* name) {
  std::string wanted = name ? std::string(name) : p.settings.default_patch_file;
  if (wanted.size() > 255) wanted.resize(255);
  if (wanted.empty()) return 0;
  Instrument* ip = load_patch(p, wanted.c_str(), nullptr, false, 0, nullptr);
  if (!ip) return -1;
  // The old default stays in the cache (a slot may share it through the
  // cache); the next freeing of the cache releases it.
  p.inst.default_instrument = ip;
  p.settings.default_program.fill(-1);
  p.settings.default_patch_file = wanted;
  return 0;
}

int prepare_instruments_for_file(Player& p, bool tracker_module, bool pcm_output) {
  // Neither case plays from the tone banks, so the marks are dropped without loading anything.
  if (tracker_module || !pcm_output) {
    clear_markers(p);
    return CMD_NONE;
  }
  // The markers are kept on purpose: instrument_for_note loads each pending slot when a note first
  // needs it.
  if (p.settings.realtime_load) return CMD_NONE;
  int command = CMD_NONE;
  load_pending_instruments(p, &command);
  if (is_stopping_command(command)) {
    clear_markers(p);
    return command;
  }
  return CMD_NONE;
}

void release_instruments_after_file(Player& p) {
  if (p.settings.unload_instruments) {
    free_instruments(p, false);
    int blocks = free_global_mblock(p);
    if (blocks > 0) p.message(MSG_INFO, LEVEL_VERBOSE, "%d memory blocks are free", blocks);
  }
  // Special patches belong to one file and go even when unload_instruments is off; -1 frees them
  // all.
  free_special_patch(p, -1);
}

std::string channel_instrument_name(Player& p, const ChannelInstrumentQuery& q) {
  if (q.drum) return "";
  if (q.program == -1) return "Special Program";
  if (q.tracker_module) {
    if (q.special_patch > 0 && q.special_patch < 256) {
      const SpecialPatch* sp = p.inst.special_patch[q.special_patch].get();
      if (sp && !sp->name.empty()) return sp->name;
    }
    return "MOD";
  }
  // Copies, because resolve_slot rewrites both numbers and the query is const.
  int bank = q.bank, program = q.program;
  resolve_slot(p, false, q.map_kind, &bank, &program);
  // resolve_slot repairs only the bank, so the program still needs a range check before it is used
  // as an index.
  if (program < 0 || program > 127) return "";
  const std::string& comment = find_bank(p, false, bank)->tone[program].comment;
  if (!comment.empty()) return comment;
  // A slot without a comment shows bank 0's comment for the same program, which may itself be
  // empty.
  return p.inst.tonebank[0]->tone[program].comment;
}

// The marker keeps a reference to the player and must not outlive it.
std::unique_ptr<InstrumentMarker> make_instrument_marker(Player& p) {
  return std::make_unique<BankMarker>(p);
}
