// Doubles of the load-side services (app/wiring_load.h) for tests that
// build a Player without the program's wiring: each forwards to a function
// the test sets, or does nothing without one, and connect() puts it where
// the wiring would.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/control.h"
#include "base/player.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "instruments/load_services.h"
#include "midi/wrd_script_reader.h"
#include "synth/wrd_sink.h"

class SampleFilterDouble final : public SampleFilter {
 public:
  void pre_resample(Sample& sample) override {
    if (on_pre_resample) on_pre_resample(sample);
  }
  void antialias(int16_t* data, int32_t count, int32_t sample_rate) override {
    if (on_antialias) on_antialias(data, count, sample_rate);
  }
  void connect(Player& p) { p.inst.sample_filter = this; }

  std::function<void(Sample&)> on_pre_resample;
  std::function<void(int16_t* data, int32_t count, int32_t sample_rate)> on_antialias;
};

// Commands come from the player's interface, as the old playback loop took
// them; feeds are counted.
class LoadControlDouble final : public LoadPassControl {
 public:
  explicit LoadControlDouble(Player& p) : player_(p) {}
  int read_command(int* value) override {
    return player_.ctl ? player_.ctl->read_command(value) : CMD_NONE;
  }
  void feed_audio() override { feeds++; }
  void connect() { player_.inst.load_control = this; }

  int feeds = 0;

 private:
  Player& player_;
};

// Keeps every WRD value and Sherry reference it is given, in order.
class WrdSinkDouble final : public WrdSink {
 public:
  void collect(int code, int value) override { values.emplace_back(code, value); }
  void sherry(int32_t data_reference) override { sherry_references.push_back(data_reference); }
  void connect(Player& p) { p.synth.wrd = this; }

  std::vector<std::pair<int, int>> values;
  std::vector<int32_t> sherry_references;
};

// Finds no script for any file, and counts the questions.
class WrdScriptReaderDouble final : public WrdScriptReader {
 public:
  bool read_script(const char*) override { return asked++, false; }
  void connect(Player& p) { p.midi.wrd_reader = this; }

  int asked = 0;
};
