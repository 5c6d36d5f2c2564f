// The load side of the wiring: every connection is made to the piece that
// provides it, a second wiring keeps the same pieces, and the check names
// each connection that is missing.
#include "app/wiring_load.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "instruments/load_services.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "synth/wrd_sink.h"
#include "wrd/wrd_state.h"
#include "instruments/instrument_manager.h"

namespace {

TEST(LoadWiring, ConnectsEveryPieceOnceAndTheCheckNamesWhatIsMissing) {
  Player p;
  EXPECT_STREQ(missing_load_connection(p), "MidiState::marker");
  wire_load_side(p);
  EXPECT_EQ(missing_load_connection(p), nullptr);
  ASSERT_TRUE(p.inst.marker && p.synth.sample_filter && p.synth.load_control &&
              p.wrd.script_reader && p.wrd.sink);
  EXPECT_EQ(p.midi.marker, p.inst.marker.get());
  EXPECT_EQ(p.inst.sample_filter, p.synth.sample_filter.get());
  EXPECT_EQ(p.inst.load_control, p.synth.load_control.get());
  EXPECT_EQ(p.midi.wrd_reader, p.wrd.script_reader.get());
  EXPECT_EQ(p.synth.wrd, p.wrd.sink.get());

  const InstrumentMarker* marker = p.midi.marker;
  const LoadPassControl* control = p.inst.load_control;
  const WrdSink* sink = p.synth.wrd;
  wire_load_side(p);
  EXPECT_EQ(p.midi.marker, marker);
  EXPECT_EQ(p.inst.load_control, control);
  EXPECT_EQ(p.synth.wrd, sink);

  struct Case {
    void (*unset)(Player&);
    const char* name;
  };
  const Case cases[] = {
      {[](Player& q) { q.midi.marker = nullptr; }, "MidiState::marker"},
      {[](Player& q) { q.midi.wrd_reader = nullptr; }, "MidiState::wrd_reader"},
      {[](Player& q) { q.inst.sample_filter = nullptr; }, "InstrumentState::sample_filter"},
      {[](Player& q) { q.inst.load_control = nullptr; }, "InstrumentState::load_control"},
      {[](Player& q) { q.synth.wrd = nullptr; }, "SynthState::wrd"},
  };
  for (const Case& c : cases) {
    c.unset(p);
    const char* missing = missing_load_connection(p);
    ASSERT_NE(missing, nullptr) << c.name;
    EXPECT_STREQ(missing, c.name);
    wire_load_side(p);
    EXPECT_EQ(missing_load_connection(p), nullptr) << c.name;
  }
}

TEST(LoadWiring, TheLoadingPassTakesItsCommandsFromThePlaybackLoop) {
  // Through the wiring, a command the loading pass reads is handled as
  // playback handles it: a volume change is applied there and is no
  // command for the pass.
  struct VolumeOnce : ControlInterface {
    VolumeOnce() : ControlInterface("volume", 'v', 0, 0, 0) {}
    int open(int, int) override { return 0; }
    void close() override {}
    int play_files(const std::vector<std::string>&) override { return 0; }
    int read_command(int* value) override {
      if (given++) return CMD_NONE;
      *value = 10;
      return CMD_CHANGE_VOLUME;
    }
    int vmessage(int, int, const char*, va_list) override { return 0; }
    void notify(const NotifyEvent*) override {}
    int given = 0;
  } ui;
  Player p;
  p.ctl = &ui;
  wire_load_side(p);
  const int before = p.settings.amplification;
  int value = -1;
  EXPECT_EQ(p.inst.load_control->read_command(&value), CMD_NONE);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ui.given, 1);
  EXPECT_EQ(p.settings.amplification, before + 10);
}

}  // namespace
