// What the control interfaces call to play: the playback driver.  The
// synthesizer's playback loop implements the playing part (synth/playback.h),
// the start-up code the option part (app/wiring.cpp); the interfaces reach it
// through CoreState::playback.
#pragma once

#include "base/control.h"

// How the playback of one file ended.
enum class PlayStatus {
  Ended,    // the song played to its end (the command is CMD_TUNE_END)
  Stopped,  // a playback command ended it (CMD_QUIT, CMD_NEXT, CMD_STOP, ...)
  Failed,   // the file could not be played (or the output failed)
};

struct PlayResult {
  PlayStatus status = PlayStatus::Ended;
  int command = CMD_TUNE_END;  // the command that ended the file; CMD_TUNE_END else

  static PlayResult ended() { return {PlayStatus::Ended, CMD_TUNE_END}; }
  static PlayResult stopped(int command) { return {PlayStatus::Stopped, command}; }
  static PlayResult failed() { return {PlayStatus::Failed, CMD_TUNE_END}; }
};

class PlaybackDriver {
 public:
  virtual ~PlaybackDriver() = default;

  // Plays one file to its end or to the command that ends it.
  virtual PlayResult play_file(const char* name) = 0;
  // Waits until the audio queue is empty and the output has played it.
  virtual void wait_output_done() = 0;
  // Applies the -q soft-buffer settings to an output the interface opened
  // again.
  virtual void apply_queue_size() = 0;
  // Checks and applies one option while the player runs (the window
  // interface's settings: -i, -O, -W and the rest): 0 accepted.
  virtual int apply_option(int letter, const char* argument) = 0;
};
