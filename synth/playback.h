// The playback loop: one file from start to end.  play_file reads the file
// into the finished event array, has its instruments loaded, and play_song
// walks the events in time order, rendering audio up to each event in
// blocks of 4096 frames and handing the event to the dispatcher.  Between
// blocks it polls the interface for playback commands (seek, pause, speed,
// key, volume, polyphony, drum toggle, rate and output changes).  At the
// end the voices ring out, a reverb tail plays, the output drains and the
// statistics are reported.
#pragma once

#include <cstdint>

#include "base/playback_driver.h"

struct Player;
struct MidiEvent;

// Plays one file: ended when the song ended, otherwise stopped by the
// command that ended it (CMD_QUIT, CMD_NEXT, CMD_REALLY_PREVIOUS,
// CMD_LOAD_FILE, CMD_STOP), or failed.  CMD_RELOAD is handled inside (the
// file is read and played again from the pause position).  A file that
// fails while the list moves backwards reads as stopped by
// CMD_REALLY_PREVIOUS, so that the list keeps moving back past it.
PlayResult play_file(Player& p, const char* name);

// Plays the song in PlaybackState::events (set up by play_file) of
// `samples` output samples from the pause position; the code that ended it.
int play_song(Player& p, int32_t samples);

// One event: 0 to go on, otherwise a code that ends the song.
int play_event(Player& p, const MidiEvent& e);

// What render did.
enum class RenderStatus {
  Rendered,      // the frames are rendered (or buffered)
  Repositioned,  // a command moved the cursor (a seek)
  Ended,         // the command says what ended the song
  Failed,        // the output failed
};

struct RenderResult {
  RenderStatus status = RenderStatus::Rendered;
  int command = 0;  // with Ended: the code that ends the song (CMD_TUNE_END, CMD_QUIT, ...)
};

// Renders n frames, handing every full block to the audio queue; n = 0
// hands over the partial block.
RenderResult render(Player& p, int32_t n);

// The end of the song: ring-out, reverb tail, drain, statistics.  Returns
// CMD_TUNE_END or the code that stopped it; 0 when a seek during the
// ring-out moved the cursor back into the song (play goes on there).
int end_of_song(Player& p);

// Repositions without sound: the channel state at sample time t is rebuilt
// from the events before t.
void skip_to(Player& p, int32_t t);
// The silent walk of skip_to: applies the state-only part of every event
// before t and leaves the cursor there.
void seek_forward(Player& p, int32_t t);

// The output sample time of an event at the current speed: its time x
// tempo_ratio, rounded.
int32_t event_sample_time(const Player& p, const MidiEvent& e);

// One poll of the interface between files or while loading.
int check_command(Player& p);

// 0 changed, 1 the rate is the current one, -1 refused (reported).
int change_output_rate(Player& p, int32_t rate, bool keep_position);

// Makes OutputState::pending_mode current (nothing when there is none).
void switch_output(Player& p, bool keep_position);

// The playing part of the playback driver: play_file and
// wait_output_done over the playback loop.  The option part is the
// start-up code's (app/wiring.cpp).
class SynthPlayback : public PlaybackDriver {
 public:
  explicit SynthPlayback(Player& player) : player_(player) {}
  PlayResult play_file(const char* name) override;
  void wait_output_done() override;

 protected:
  Player& player_;
};

// Wires the instrument loading pass's command poll and sets the
// synthesizer's output format.  Hooks already set are kept.
void install_playback(Player& p);
