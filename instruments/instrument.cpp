// The instrument model's few operations: banks, instrument maps, special
// patches and the note frequency table loader (-Z).
#include "instruments/instrument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "platform/platform.h"

// Checks the target as well as the source, so a lookup that hits returns numbers within 0..127. A
// second call for the same source replaces the first target.
int InstrumentMap::set(int kind, int bank, int program, int to_bank, int to_program) {
  if (kind <= MAP_NONE || kind >= MAP_KIND_COUNT) return -1;
  if (bank < 0 || bank > 127 || program < 0 || program > 127) return -1;
  if (to_bank < 0 || to_bank > 127 || to_program < 0 || to_program > 127) return -1;
  auto& table = tables_[kind][bank];
  // A bank's table is allocated with its first entry; its other 127 entries keep `set` false and
  // so do not count as mapped.
  if (!table) table = std::make_unique<Table>();
  (*table)[program] = Entry{to_bank, to_program, true};
  return 0;
}

// Tries the bank's own table first, then bank 0's. With no entry for bank 8, program 5, but bank 0
// mapping 5 to bank 1, program 7, the call yields 1 and 7 and returns FROM_BANK0. On UNCHANGED
// both numbers stay as they were.
int InstrumentMap::lookup(int kind, int* bank, int* program) const {
  if (kind <= MAP_NONE || kind >= MAP_KIND_COUNT) return UNCHANGED;
  if (*bank < 0 || *bank > 127 || *program < 0 || *program > 127) return UNCHANGED;
  const auto& exact = tables_[kind][*bank];
  if (exact && (*exact)[*program].set) {
    const Entry& e = (*exact)[*program];
    *bank = e.bank;
    *program = e.program;
    return EXACT;
  }
  // For bank 0 the exact test has already searched this same table.
  if (*bank != 0) {
    const auto& base = tables_[kind][0];
    if (base && (*base)[*program].set) {
      const Entry& e = (*base)[*program];
      *bank = e.bank;
      *program = e.program;
      return FROM_BANK0;
    }
  }
  return UNCHANGED;
}

void InstrumentMap::clear() {
  for (auto& kind : tables_)
    for (auto& table : kind) table.reset();
}

ToneBank* alloc_bank(Player& p, bool drum, int number) {
  if (number < 0 || number > 127) return nullptr;
  auto& slot = drum ? p.inst.drumset[number] : p.inst.tonebank[number];
  // An existing bank is returned with its contents; the player's state owns it, so callers must
  // not delete the pointer.
  if (!slot) slot = std::make_unique<ToneBank>();
  return slot.get();
}

ToneBank* find_bank(Player& p, bool drum, int number) {
  if (number < 0 || number > 127) return nullptr;
  return drum ? p.inst.drumset[number].get() : p.inst.tonebank[number].get();
}

void free_special_patch(Player& p, int id) {
  if (id < 0) {
    for (auto& sp : p.inst.special_patch) sp.reset();
    return;
  }
  // An id past the end of the table is ignored.
  if (id < static_cast<int>(p.inst.special_patch.size())) p.inst.special_patch[id].reset();
}

// Values fill consecutive entries across line breaks, so "440000, 466164" on the first line sets
// entries 0 and 1. Parsing stops after 128 values; a shorter text leaves the remaining entries
// untouched.
int parse_freq_table(const char* text, size_t length, std::array<int32_t, 128>& table) {
  int stored = 0;
  size_t pos = 0;
  while (pos < length && stored < 128) {
    size_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    // A line with '#' anywhere is a comment.
    if (std::memchr(text + pos, '#', end - pos) == nullptr) {
      size_t i = pos;
      while (i < end && stored < 128) {
        while (i < end && (text[i] == ',' || text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
          ++i;
        if (i >= end) break;
        size_t w = i;
        while (w < end && text[w] != ',' && text[w] != ' ' && text[w] != '\t' && text[w] != '\r')
          ++w;
        // A decimal integer as atoi reads it: optional sign, digits, the
        // rest of the word ignored; saturated to the 32-bit range.
        size_t k = i;
        bool negative = false;
        if (k < w && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
        int64_t v = 0;
        while (k < w && text[k] >= '0' && text[k] <= '9') {
          v = v * 10 + (text[k] - '0');
          // Clamping after each digit keeps the next multiplication far inside 64 bits:
          // "99999999999" gives 2147483647, and with a minus sign -2147483647.
          if (v > INT32_MAX) v = INT32_MAX;
          ++k;
        }
        // A word without leading digits, such as "abc", stores 0 and still takes up an entry.
        table[stored++] = static_cast<int32_t>(negative ? -v : v);
        i = w;
      }
    }
    pos = end + 1;
  }
  return stored;
}

int load_table(Player& p, const char* file_name) {
  // Reset so that the message cannot show an error left over from an earlier call.
  errno = 0;
  std::FILE* fp = std::fopen(file_name, "r");
  if (!fp) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Can't read %s %s\n", file_name,
              platform::error_text(errno).c_str());
    return -1;
  }
  // Frequency tables are a few kilobytes; a bound keeps a wrong file name
  // (a large binary) from costing much.
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0 && text.size() < (1u << 20))
    text.append(buffer, n);
  std::fclose(fp);
  // Entries are overwritten in place, so a file with fewer than 128 values changes only the front
  // of the current table.
  parse_freq_table(text.data(), text.size(), p.inst.note_freq_table);
  return 0;
}
