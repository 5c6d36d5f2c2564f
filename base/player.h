// The player context: everything a run keeps (settings, streams, events,
// instruments, channels and voices, output, the selected interface).  Each
// unit declares its own state record in its own header; the context owns one
// of each and is passed by reference.  The unit records are only declared
// here, so a file that takes a Player& sees no unit's state but the ones it
// includes itself (io/io_state.h, synth/synth_state.h, ...).  They are made
// and destroyed in io/player_context.cpp, which sees them all: io is the
// lowest unit that takes a Player, and the records call into io and nothing
// above it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "base/control.h"
#include "base/core_state.h"
#include "base/settings.h"

struct IoState;
struct OutputState;
struct MidiState;
struct InstrumentState;
struct SynthState;
struct WrdState;

struct Player {
  Player();
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  ControlInterface* ctl = nullptr;  // the selected interface

  Settings settings;
  CoreState core;

 private:
  // The unit records, in one allocation made with the player.
  struct UnitStates;
  std::unique_ptr<UnitStates> units_;

 public:
  IoState& io;
  OutputState& out;
  MidiState& midi;
  InstrumentState& inst;
  SynthState& synth;
  WrdState& wrd;

  // A message through the selected interface; before one is selected it
  // goes to standard error.
  SONDREL_PRINTF(4, 5)
  int message(int kind, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = vmessage(kind, level, format, args);
    va_end(args);
    return r;
  }

  // A notification to the selected interface.  With `follow` set and the
  // interface tracing, it goes through the notification scheduler (the
  // notification queue) so that it arrives in step with the audio; otherwise it is
  // delivered at once.  A closed interface gets nothing.
  void send_notify(int kind, intptr_t value1 = 0, intptr_t value2 = 0, intptr_t value3 = 0,
                   intptr_t value4 = 0, int follow = 0) {
    if (!ctl) return;
    NotifyEvent event{kind, value1, value2, value3, value4};
    if (follow && ctl->trace && core.notify_scheduler->hold(event)) return;
    if (ctl->opened) ctl->notify(&event);
  }

  int vmessage(int kind, int level, const char* format, va_list args) {
    if (ctl) return ctl->vmessage(kind, level, format, args);
    if (kind != MSG_ERROR && kind != MSG_FATAL && level > 1) return 0;
    std::vfprintf(stderr, format, args);
    std::fputs(SONDREL_NEWLINE, stderr);
    return 0;
  }
};
