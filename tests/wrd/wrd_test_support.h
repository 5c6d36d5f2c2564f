// Shared pieces of the WRD tests: a player whose interface records every
// message, a script read from memory into the event list of a song, and the
// WRD events that came out.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "base/player.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "tests/support/recording_interface.h"
#include "wrd/wrd_reader.h"
#include "wrd/wrd_state.h"

// One event of the list as the tests compare it.
struct WrdEvent {
  int32_t time;
  int type;
  int code;
  int value;
  bool operator==(const WrdEvent& o) const {
    return std::tie(time, type, code, value) == std::tie(o.time, o.type, o.code, o.value);
  }
  friend void PrintTo(const WrdEvent& e, std::ostream* os) {
    *os << "{t=" << e.time << " type=" << e.type << " code=" << e.code << " value=" << e.value
        << "}";
  }
};

// A WRD command event at `time`.
inline WrdEvent W(int32_t time, int code, int value) { return {time, ME_WRD, code, value}; }

struct WrdFixture {
  explicit WrdFixture(int divisions = 480) {
    player.ctl = &ui;
    begin_event_list(player);
    info.divisions = divisions;
    player.midi.current_file_info = &info;
  }
  WrdFixture(const WrdFixture&) = delete;
  WrdFixture& operator=(const WrdFixture&) = delete;

  void time_signature(int32_t tick, int numerator, int denominator) {
    MidiEvent e;
    e.type = ME_TIMESIG;
    e.a = static_cast<uint8_t>(numerator);
    e.b = static_cast<uint8_t>(denominator);
    add_event(player, tick, e);
  }
  void song_end(int32_t tick) {
    MidiEvent e;
    e.type = ME_NOTEOFF;
    add_event(player, tick, e);
  }
  void read(const std::string& script, int compatibility = 0) {
    player.wrd.reader_options.compatibility = compatibility;
    UrlPtr url = url_mem_open(player, std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_NE(url.get(), nullptr);
    read_wrd_stream(player, url.get());
  }
  // The WRD and end-of-track events of the list in order.
  std::vector<WrdEvent> events() const {
    std::vector<WrdEvent> out;
    for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
      if (n->event.type == ME_WRD || n->event.type == ME_EOT)
        out.push_back({n->event.time, n->event.type, n->event.channel, event_word(n->event)});
    return out;
  }
  std::string text(int index) const {
    const char* t = player.midi.texts.text(index);
    return t ? t : "<none>";
  }
  // The texts of the code-3 events in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const WrdEvent& e : events())
      if (e.code == 3) out.push_back(text(e.value));
    return out;
  }

  RecordingInterface ui;  // outlives the player
  Player player;
  MidiFileInfo info;
};
