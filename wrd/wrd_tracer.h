// WRD tracers: what shows the commands of a WRD script while the music
// plays.  One is selected with -W; the player context owns one instance of
// each (WrdState::tracers, made by make_wrd_tracers) and points at the
// selected one (WrdState::tracer).
#pragma once

#include <memory>
#include <vector>

class WrdTracer {
 public:
  WrdTracer(const char* name, char selection_letter)
      : display_name(name), letter(selection_letter) {}
  WrdTracer(const WrdTracer&) = delete;
  WrdTracer& operator=(const WrdTracer&) = delete;
  virtual ~WrdTracer() = default;

  const char* display_name;
  char letter;
  int opened = 0;

  // 0 = success.  The options text comes from -W (the text after the letter).
  virtual int open(const char* options) = 0;
  // One WRD command with its values.
  virtual void apply(int code, int count, const int* values) = 0;
  // Sherry data; false when the tracer has no Sherry support.
  virtual bool sherry(const unsigned char* data, int length) { return false; }
  // Called at every quarter-note step while the playing file has a script.
  virtual void update() = 0;
  // Told after reading whether a script was read; -1 refuses the script.
  // Tracers without this step accept every script.
  virtual int start(int script_read) { return 0; }
  virtual void end() = 0;
  virtual int close() = 0;
};

// The tracer that does nothing (letter '-', the default).
class NullWrdTracer final : public WrdTracer {
 public:
  NullWrdTracer() : WrdTracer("No WRD trace", '-') {}
  int open(const char*) override { return 0; }
  void apply(int, int, const int*) override {}
  void update() override {}
  void end() override {}
  int close() override { return 0; }
};

// The compiled-in tracers in listing order (the last one, '-', is the
// default).  The text tracers 't' and 'd' join this list when they are
// built.
std::vector<std::unique_ptr<WrdTracer>> make_wrd_tracers();
