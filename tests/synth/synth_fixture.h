// A player with a synthesizer set up for 44100 Hz stereo output, the
// recording interface (tests/support), opened, and tiny instruments
// made in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "io/common.h"
#include "io/io_state.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "synth/modulation.h"
#include "synth/resample.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"
#include "tests/support/recording_interface.h"
#include "tests/support/load_doubles.h"

// One resampling request of slot v (at most *n samples; *n becomes the
// count made), an end settled as the mixer settles it.
inline const int16_t* resample_slot(Player& p, int v, int32_t* n) {
  Voice& vr = p.synth.voice[v];
  const Resampled r = resample_voice(p.synth.render, vr, p.synth.channel[vr.channel], *n);
  settle_voice_end(p, v, r.end);
  *n = static_cast<int32_t>(r.samples.size());
  return r.samples.data();
}

// A sample over `data` (a guard element repeating the last one is added).
inline Sample make_sample(const std::vector<int16_t>& data, int32_t rate = 44100,
                          int32_t root = 261626, uint8_t modes = 0) {
  Sample s;
  auto buffer = std::make_unique<int16_t[]>(data.size() + 1);
  for (size_t i = 0; i < data.size(); i++) buffer[i] = data[i];
  buffer[data.size()] = data.empty() ? 0 : data.back();
  s.set_owned_data(std::move(buffer));
  s.data_length = static_cast<int32_t>(data.size()) << FRACTION_BITS;
  s.loop_start = 0;
  s.loop_end = s.data_length;
  s.sample_rate = rate;
  s.root_freq = root;
  s.low_freq = 0;
  s.high_freq = 20000000;
  s.panning = 64;
  s.volume = 1.0;
  s.modes = modes;
  return s;
}

inline std::unique_ptr<Instrument> make_instrument(std::vector<Sample> samples) {
  auto inst = std::make_unique<Instrument>();
  inst->sample_count = static_cast<int32_t>(samples.size());
  inst->samples = std::move(samples);
  return inst;
}

inline MidiEvent event(uint8_t type, int ch, int a, int b = 0) {
  MidiEvent e;
  e.type = type;
  e.channel = static_cast<uint8_t>(ch);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  return e;
}

class SynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.open(0, 0);  // notifications reach an open interface only
    p.ctl = &ui;
    p.io.rand_state = RANDOM_SEED;  // the random pans and chorus draws repeat
    wrd_sink.connect(p);
    set_output_format(p, 44100, true, 44);
    p.settings.drum_channels = channel_bit(10);
    reset_channels(p, false);
    ui.notified.clear();
  }

  // Puts an instrument into program `program` of tone bank 0 (drum set 0
  // note `program` when drum).
  Instrument* install(std::unique_ptr<Instrument> inst, int program, bool drum = false) {
    Instrument* raw = inst.get();
    owned.push_back(std::move(inst));
    (drum ? p.inst.drumset[0] : p.inst.tonebank[0])->tone[program].instrument = raw;
    return raw;
  }

  // Installs a one-sample instrument: 1000 points of a constant 100 at
  // 44100 Hz with a middle-C root.
  Instrument* install_flat(int program, bool drum = false) {
    std::vector<Sample> samples;
    samples.push_back(make_sample(std::vector<int16_t>(1000, 100), 44100, 261626));
    return install(make_instrument(std::move(samples)), program, drum);
  }

  // A voice set up by hand in slot v on `sample`.
  Voice& scripted_voice(int v, uint8_t status, int ch, int note, const Sample* sample,
                        int32_t loudness) {
    Voice& vr = p.synth.voice[v];
    vr = Voice{};
    vr.status = status;
    vr.channel = static_cast<uint8_t>(ch);
    vr.note = static_cast<uint8_t>(note);
    vr.sample = sample;
    vr.pan_mode = PanCentre;
    vr.mix_left = loudness;
    vr.chorus_partner = static_cast<uint8_t>(v);
    if (v >= p.synth.voice_high_water) p.synth.voice_high_water = v + 1;
    return vr;
  }

  int count_status(uint8_t mask) const {
    int n = 0;
    for (int i = 0; i < p.synth.voice_high_water; i++)
      if (p.synth.voice[i].status & mask) n++;
    return n;
  }

  Player p;
  RecordingInterface ui;
  static constexpr uint32_t RANDOM_SEED = 12345;
  // The value the run's generator gives next for 0..n-1, without taking it.
  int next_random(int n) {
    const uint32_t state = p.io.rand_state;
    const int value = int_rand(p, n);
    p.io.rand_state = state;
    return value;
  }
  WrdSinkDouble wrd_sink;
  std::vector<std::unique_ptr<Instrument>> owned;
};
