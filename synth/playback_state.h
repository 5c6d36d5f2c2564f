// The state of the playback loop (synth/playback.h) and of the polyphony
// control (synth/polyphony.h): the event array of the song being played, the
// cursor into it, the render block, pause, and the learning values of the
// automatic polyphony reduction.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/event.h"

struct PolyphonyState {
  int user_voices = -1;  // the limit the user set (-1: not yet remembered)
  // Learning state of the automatic reduction (start values per file).
  int ok_total = 32;
  int ok_count = 1;
  int32_t ok_sample = 0;
  int min_bad_nv = 256;
  int max_good_nv = 1;
  int previous_rate_percent = -1;
  int32_t previous_filled = 0;
};

struct PlaybackState {
  static constexpr int32_t BLOCK_FRAMES = 4096;  // the unit handed to the audio queue

  std::vector<MidiEvent> events;  // the finished array of the song; ends with ME_EOT
  size_t cursor = 0;              // the event being played
  bool repositioned = false;      // skip_to moved the cursor since the loop last looked
  int32_t sample_count = 0;       // song length in output samples

  int paused = 0;
  int32_t pause_position = 0;  // where playback resumes (and a replay starts)

  std::vector<int32_t> block = std::vector<int32_t>(BLOCK_FRAMES * 2);
  int32_t buffered = 0;  // frames already rendered into `block`

  int last_result = 0;                            // what the previous play_file returned
  int check_tail = 0;                             // the early end may stop the song
  bool time_reported = false;                     // the end of the song gave its playing time
  int32_t shown_seconds = -1, shown_voices = -1;  // last NOTIFY_TIME values

  int song_counter = 0;
  int reading_stdin = 0;    // the file being read is standard input
  int last_file_stdin = 0;  // the file played before was standard input

  PolyphonyState polyphony;
};
