// The playback loop's test bench: a player whose interface plays a script
// of commands (each given at a render position), an output mode that counts
// and keeps what it is handed, and tiny Standard MIDI Files written to a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "io/common.h"
#include "midi/event.h"
#include "midi/smf_reader.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/load_services.h"
#include "synth/playback.h"
#include "synth_connections.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "tests/support/load_doubles.h"
#include "tests/support/smf_writer.h"

// Commands handed out when the start of the block being rendered reaches
// `at` (in output samples); each is given once, in order.  For each it
// records the render clock and the block start at the time it was taken.
class ScriptedInterface : public ControlInterface {
 public:
  explicit ScriptedInterface(Player& player)
      : ControlInterface("script", 's', 4, 0, 0), player_(player) {
    opened = 1;
  }
  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int* value) override {
    polls++;
    const int32_t clock = player_.synth.sample_clock;
    const int32_t block_start = clock - player_.synth.playback.buffered;
    // A step at a negative position is given at any poll (between files
    // too); the others only while a song is being played.
    const bool playing = !player_.synth.playback.events.empty();
    if (next < script.size() &&
        (script[next].at < 0 || (playing && block_start >= script[next].at))) {
      const Step& s = script[next++];
      given_clock.push_back(clock);
      given_notes.push_back(notes.size());
      given_at.push_back(block_start);
      *value = s.value;
      return s.command;
    }
    *value = 0;
    return CMD_NONE;
  }
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    messages.push_back({kind, level, text});
    return 0;
  }
  void notify(const NotifyEvent* e) override {
    notes.push_back(*e);
    note_clocks.push_back(player_.synth.sample_clock);
  }

  struct Step {
    int32_t at;
    int command;
    int value = 0;
  };
  struct Message {
    int kind;
    int level;
    std::string text;
  };
  void add(int32_t at, int command, int value = 0) { script.push_back({at, command, value}); }

  bool has_message(const std::string& text) const {
    for (const Message& m : messages)
      if (m.text == text) return true;
    return false;
  }
  bool has_message_kind(const std::string& text, int kind) const {
    for (const Message& m : messages)
      if (m.text == text && m.kind == kind) return true;
    return false;
  }
  std::vector<NotifyEvent> of_kind(int kind) const {
    std::vector<NotifyEvent> out;
    for (const NotifyEvent& e : notes)
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  std::vector<Step> script;
  size_t next = 0;
  std::vector<int32_t> given_at;     // block starts at which commands went out
  std::vector<int32_t> given_clock;  // the render clock then
  std::vector<size_t> given_notes;   // notifications received before it
  int polls = 0;
  std::vector<Message> messages;
  std::vector<NotifyEvent> notes;
  std::vector<int32_t> note_clocks;  // the render clock at each notification

 private:
  Player& player_;
};

// A PCM output that counts frames (16-bit stereo) and keeps the samples; it
// can be told to fail from a given write on, and to refuse rate changes.
class CountingMode : public PlayMode {
 public:
  explicit CountingMode(Player& owner)
      : PlayMode(owner, "counting", 'c', 8000, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "") {}
  int open_output() override {
    fd = 3;
    return 0;
  }
  void close_output() override { fd = -1; }
  int output_data(const uint8_t* bytes, int32_t count) override {
    writes++;
    if (fail_from >= 0 && writes > fail_from) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", "counting", "No space left on device");
      return -1;
    }
    const int16_t* s = reinterpret_cast<const int16_t*>(bytes);
    samples.insert(samples.end(), s, s + count / 2);
    return 0;
  }
  int acntl(int request, void* argument) override {
    switch (request) {
      case REQ_DISCARD:
        discards++;
        return 0;
      case REQ_SET_RATE:
        if (!accept_rate) return -1;
        rate = *static_cast<int32_t*>(argument);
        return 0;
      case REQ_PLAY_START:
        starts++;
        return 0;
      case REQ_PLAY_END:
        ends++;
        return 0;
      default:
        return -1;
    }
  }
  int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }

  std::vector<int16_t> samples;
  int writes = 0;
  int fail_from = -1;  // writes after this many fail (-1 never)
  int discards = 0;
  int starts = 0, ends = 0;
  bool accept_rate = true;
};

class PlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("sondrel-playback-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    p.ctl = &ui;
    p.out.play_mode = &mode;
    mode.open_output();
    // What the program's wiring connects (app/wiring_load.cpp), with
    // doubles for the wrd unit.
    p.inst.marker = make_instrument_marker(p);
    p.midi.marker = p.inst.marker.get();
    p.synth.sample_filter = make_sample_filter(p);
    p.synth.load_control = make_load_pass_control(p);
    p.inst.sample_filter = p.synth.sample_filter.get();
    p.inst.load_control = p.synth.load_control.get();
    wrd_sink.connect(p);
    wrd_reader.connect(p);
    install_playback(p);
    set_output_format(p);
    audio_queue_setup(p);
  }
  void TearDown() override {
    p.ctl = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A fresh scripted interface, made the player's interface.
  ScriptedInterface& new_script() {
    scripts.push_back(std::make_unique<ScriptedInterface>(p));
    p.ctl = scripts.back().get();
    return *scripts.back();
  }

  // Writes a file into the test folder and returns its path.
  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A one-track song at 120 beats per minute (division 480, so one tick is
  // 1/960 s): a program change, then `body` adds its events.
  template <typename Body>
  std::string song(const std::string& name, Body body) {
    smf::File f;
    f.format = 0;
    f.division = 480;
    smf::Track t;
    t.tempo(0, 500000);
    t.program(0, 0, 0);
    body(t);
    f.tracks.push_back(t);
    return write_file(name, f.bytes());
  }

  // A plain song: one note `seconds` long on channel 0, then silence until
  // the track ends `tail_seconds` later.
  std::string note_song(const std::string& name, double seconds, double tail_seconds) {
    return song(name, [&](smf::Track& t) {
      t.note_on(0, 0, 60, 100);
      t.note_off(static_cast<uint32_t>(seconds * 960), 0, 60);
      t.end(static_cast<uint32_t>(tail_seconds * 960));
    });
  }

  // Puts a short looping square-wave instrument into tone bank 0, program 0,
  // so that notes sound (and keep voices in use while they are held).
  void install_tone() {
    std::vector<int16_t> data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = i < 32 ? 8000 : -8000;
    auto inst = std::make_unique<Instrument>();
    Sample s;
    auto buffer = std::make_unique<int16_t[]>(data.size() + 1);
    for (size_t i = 0; i < data.size(); i++) buffer[i] = data[i];
    buffer[data.size()] = data.back();
    s.set_owned_data(std::move(buffer));
    s.data_length = static_cast<int32_t>(data.size()) << FRACTION_BITS;
    s.loop_start = 0;
    s.loop_end = s.data_length;
    s.sample_rate = 8000;
    s.root_freq = 261626;
    s.low_freq = 0;
    s.high_freq = 20000000;
    s.panning = 64;
    s.volume = 1.0;
    s.modes = SAMPLE_LOOPING | SAMPLE_16BIT;
    inst->samples.push_back(std::move(s));
    inst->sample_count = 1;
    p.inst.tonebank[0]->tone[0].instrument = inst.get();
    tone = std::move(inst);
  }

  // The finished event array of a file, read by a separate player at the
  // same output rate.
  std::vector<MidiEvent> finished(const std::string& file) {
    Player q;
    ScriptedInterface q_ui(q);
    q.ctl = &q_ui;
    CountingMode q_mode(q);
    q_mode.rate = mode.rate;
    q.out.play_mode = &q_mode;
    InputFilePtr in = open_file(q, file.c_str(), 1, OF_SILENT);
    if (!in) return {};
    return read_midi_file(q, in->url.get(), file.c_str());
  }

  // The song length in output samples as the reader gives it.
  int32_t song_samples() {
    const auto starts = ui.of_kind(NOTIFY_PLAY_START);
    return starts.empty() ? -1 : static_cast<int32_t>(starts.back().value1);
  }

  Player p;
  SynthConnections connections{p};
  WrdSinkDouble wrd_sink;
  WrdScriptReaderDouble wrd_reader;
  ScriptedInterface ui{p};
  CountingMode mode{p};
  std::filesystem::path dir;
  std::unique_ptr<Instrument> tone;
  std::vector<std::unique_ptr<ScriptedInterface>> scripts;
};
