// The interface contract: the one record through which the player talks to
// the user (messages and notifications) and hears from the user (commands).
// Every unit may include this header; it holds declarations only, so it adds
// no link dependency on core/.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"  // SONDREL_PRINTF

// Message kinds.
enum {
  MSG_INFO = 0,
  MSG_WARNING = 1,
  MSG_ERROR = 2,
  MSG_FATAL = 3,
  MSG_TEXT = 8,
};

// Message levels.
enum {
  LEVEL_NORMAL = 0,
  LEVEL_VERBOSE = 1,
  LEVEL_MORE = 2,
  LEVEL_DEBUG = 3,
  LEVEL_DEBUG_DETAIL = 4,
};

// Interface flags (the modifier letters of -i).
enum {
  FlagLoop = 0x001,        // l
  FlagRandom = 0x002,      // r
  FlagSort = 0x004,        // s
  FlagAutoStart = 0x008,   // a
  FlagAutoExit = 0x010,    // x
  FlagDragStart = 0x020,   // d
  FlagAutoUnique = 0x040,  // u
  FlagAutoRefine = 0x080,  // R
  FlagNoContinue = 0x100,  // C
};

// Notification kinds.
enum {
  NOTIFY_LOADING = 0,
  NOTIFY_LOADED = 1,
  NOTIFY_PLAY_START = 2,
  NOTIFY_PLAY_END = 3,
  NOTIFY_TEMPO = 4,
  NOTIFY_BEAT = 5,
  NOTIFY_TIME = 6,
  NOTIFY_NOTE = 7,
  NOTIFY_MASTER_VOLUME = 8,
  NOTIFY_PROGRAM = 9,
  NOTIFY_VOLUME = 10,
  NOTIFY_EXPRESSION = 11,
  NOTIFY_PANNING = 12,
  NOTIFY_SUSTAIN = 13,
  NOTIFY_PITCH_BEND = 14,
  NOTIFY_MOD_WHEEL = 15,
  NOTIFY_CHORUS = 16,
  NOTIFY_REVERB = 17,
  NOTIFY_TEXT = 18,
  NOTIFY_REFRESH = 19,
  NOTIFY_RESET = 20,
  NOTIFY_PAUSE = 22,
  NOTIFY_GSLCD = 23,
  NOTIFY_MAX_VOICES = 24,
  NOTIFY_DRUM_PART = 25,
};

// Playback command codes returned by read_command.
enum {
  CMD_NONE = 0,
  CMD_QUIT = 1,
  CMD_NEXT = 2,
  CMD_PREVIOUS = 3,
  CMD_FORWARD = 4,
  CMD_BACK = 5,
  CMD_JUMP = 6,
  CMD_TOGGLE_PAUSE = 7,
  CMD_RESTART = 8,
  CMD_PAUSE = 9,
  CMD_CONTINUE = 10,
  CMD_REALLY_PREVIOUS = 11,
  CMD_CHANGE_VOLUME = 12,
  CMD_LOAD_FILE = 13,
  CMD_TUNE_END = 14,
  CMD_KEY_UP = 15,
  CMD_KEY_DOWN = 16,
  CMD_SPEED_UP = 17,
  CMD_SPEED_DOWN = 18,
  CMD_VOICE_INCR = 19,
  CMD_VOICE_DECR = 20,
  CMD_TOGGLE_DRUM = 21,
  CMD_RELOAD = 22,
  CMD_RATE_BETWEEN_FILES = 23,  // a new output rate that waits for the next file
  CMD_DISCARD_AUDIO = 24,       // both discard commands: drop queued audio, go on from here
  CMD_DISCARD_AUDIO_2 = 25,
  CMD_SYNC_RESTART = 26,
  CMD_IGNORED = 27,
  CMD_CHANGE_RATE = 28,
  CMD_OUTPUT_CHANGED = 29,
  CMD_STOP = 30,
};

// A notification.  Values that carry texts (file names, instrument names)
// hold the text's address, so they are pointer-sized.
struct NotifyEvent {
  int kind = 0;
  intptr_t value1 = 0;
  intptr_t value2 = 0;
  intptr_t value3 = 0;
  intptr_t value4 = 0;
};

// The control interface record.  One instance per interface; the player
// context holds the selected one.
class ControlInterface {
 public:
  ControlInterface(const char* name, char selection_letter, int initial_verbosity,
                   int initial_trace, int initial_flags)
      : display_name(name),
        letter(selection_letter),
        verbosity(initial_verbosity),
        trace(initial_trace),
        flags(initial_flags),
        default_verbosity(initial_verbosity),
        default_trace(initial_trace),
        default_flags(initial_flags) {}
  virtual ~ControlInterface() = default;

  const char* display_name;
  char letter;
  int verbosity;
  int trace;
  int opened = 0;
  int flags;
  // The values the driver table gives the interface (its state before any
  // -i selection; a selection itself starts from verbosity 1, trace 0,
  // flags 0).
  const int default_verbosity;
  const int default_trace;
  const int default_flags;

  virtual int open(int using_stdin, int using_stdout) = 0;
  virtual void close() = 0;
  virtual int play_files(const std::vector<std::string>& list) = 0;
  virtual int read_command(int* value) = 0;
  virtual int vmessage(int kind, int level, const char* format, va_list args) = 0;
  virtual void notify(const NotifyEvent* event) = 0;
  // Gives back a command read_command returned that the caller does not act
  // on (the audio queue, waiting on the device, acts only on commands that
  // end the file): an interface that reads keys returns it again next time.
  virtual void put_back_command(int /*command*/, int /*value*/) {}

  SONDREL_PRINTF(4, 5)
  int message(int kind, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = vmessage(kind, level, format, args);
    va_end(args);
    return r;
  }

  // True when a message of this kind and level passes the verbosity rule.
  bool shows(int kind, int level) const {
    if (kind == MSG_ERROR || kind == MSG_FATAL) return true;
    return level <= verbosity;
  }
};
