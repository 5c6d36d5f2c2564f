// Shared pieces of the midi tests: a player whose interface records every
// message, reading a fixture from memory, and an instrument marker that
// records what finishing marks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/player.h"
#include "io/url.h"
#include "midi/finish.h"
#include "midi/instrument_marker.h"
#include "midi/smf_reader.h"
#include "tests/support/recording_interface.h"
#include "tests/support/smf_writer.h"

struct Mark {
  int bank;
  int program_or_note;
  bool drum;
  bool operator==(const Mark& o) const {
    return bank == o.bank && program_or_note == o.program_or_note && drum == o.drum;
  }
  friend void PrintTo(const Mark& m, std::ostream* os) {
    *os << "{" << m.bank << ", " << m.program_or_note << ", " << (m.drum ? "drum" : "melodic")
        << "}";
  }
};

class RecordingMarker : public InstrumentMarker {
 public:
  // Drum sets and tone banks are looked up separately: with the defaults, bank 0 exists in both
  // and bank 8 in neither.
  bool bank_defined(int bank, bool is_drum) const override {
    const std::vector<int>& banks = is_drum ? drum_sets : tone_banks;
    for (int b : banks)
      if (b == bank) return true;
    return false;
  }
  // Leaves both output pointers unwritten, so the caller's values stand; maps_seen is mutable
  // because this method is const.
  void map_instrument(int map, bool, int*, int*) const override { maps_seen.push_back(map); }
  void mark(int bank, int program_or_note, bool is_drum) override {
    marks.push_back({bank, program_or_note, is_drum});
  }

  std::vector<int> tone_banks{0};
  std::vector<int> drum_sets{0};
  mutable std::vector<int> maps_seen;
  std::vector<Mark> marks;
};

class MidiTest : public ::testing::Test {
 protected:
  MidiTest() {
    player.ctl = &ctl;
    player.settings.output_rate = 44100;
  }

  // Reads a fixture through a memory stream.
  std::vector<MidiEvent> read(const std::vector<uint8_t>& bytes, const char* name = "test.mid") {
    UrlPtr url = url_mem_open(player, bytes);
    // Passes the count and total members, so copy them before a second read to compare results.
    std::vector<MidiEvent> events = read_midi_file(player, url.get(), name, &count, &total);
    url.reset();
    return events;
  }
  std::vector<MidiEvent> read(const smf::File& file, const char* name = "test.mid") {
    return read(file.bytes(), name);
  }

  // Text must match in full; a negative kind accepts every kind.
  int messages_with(const std::string& text, int kind = -1) const {
    int n = 0;
    for (const RecordedMessage& m : ctl.messages)
      if (m.text == text && (kind < 0 || m.kind == kind)) n++;
    return n;
  }
  bool has_message(const std::string& text, int kind = -1) const {
    return messages_with(text, kind) > 0;
  }
  int errors() const {
    int n = 0;
    for (const RecordedMessage& m : ctl.messages)
      if (m.kind == MSG_ERROR || m.kind == MSG_FATAL) n++;
    return n;
  }
  std::string all_messages() const {
    std::string s;
    for (const RecordedMessage& m : ctl.messages)
      s += std::to_string(m.kind) + ": " + m.text + "\n";
    return s;
  }

  // Returns copies in their original order, so filtering a temporary list is fine.
  static std::vector<MidiEvent> of_type(const std::vector<MidiEvent>& events, int type) {
    std::vector<MidiEvent> out;
    for (const MidiEvent& e : events)
      if (e.type == type) out.push_back(e);
    return out;
  }

  Player player;
  RecordingInterface ctl;
  int32_t count = 0;
  int32_t total = 0;
};
