// WRD tracers: what shows the commands of a WRD script while the music
// plays.  One is selected with -W; the player context owns one instance of
// each (WrdState::tracers, made by make_wrd_tracers) and points at the
// selected one (WrdState::tracer).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Player;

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
  virtual bool sherry(const unsigned char* /*data*/, int /*length*/) { return false; }
  // Called at every quarter-note step while the playing file has a script.
  virtual void update() = 0;
  // Told after reading whether a script was read; -1 refuses the script.
  // Tracers without this step accept every script.
  virtual int start(int /*script_read*/) { return 0; }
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

// The dumb tracer ('d'): one message line per command (kind MSG_INFO, level
// LEVEL_VERBOSE); while a key wait is marked, "* " goes to `out` first.
class DumbWrdTracer final : public WrdTracer {
 public:
  explicit DumbWrdTracer(Player& player, std::FILE* out = stdout)
      : WrdTracer("dumb WRD tracer", 'd'), player_(player), out_(out) {}
  int open(const char* options) override;
  void apply(int code, int count, const int* values) override;
  void update() override {}
  void end() override;
  int close() override;
  bool key_wait() const { return key_wait_ != 0; }

 private:
  Player& player_;
  std::FILE* out_;
  int key_wait_ = 0;
};

// The terminal tracer ('t'): draws the text commands on an ANSI terminal
// through `out` and reports the others as debug messages.
class TtyWrdTracer final : public WrdTracer {
 public:
  explicit TtyWrdTracer(Player& player, std::FILE* out = stdout)
      : WrdTracer("TTY WRD tracer", 't'), player_(player), out_(out) {}
  int open(const char* options) override;
  void apply(int code, int count, const int* values) override;
  void update() override {}
  void end() override;
  int close() override;

 private:
  void clear_text_area(int count, const int* values);

  Player& player_;
  std::FILE* out_;
  int colour_ = 0;
};

// The line the dumb tracer shows for a command, or false when it shows
// none (codes without a line, 59 and 60 among them).  The TTY tracer shows
// the same lines as debug messages.
bool wrd_command_line(const Player& player, int code, int count, const int* values,
                      std::string* line);

// The compiled-in tracers in listing order: 't', 'd', then '-' (the last
// one is the default).  The text tracers write to standard output.
std::vector<std::unique_ptr<WrdTracer>> make_wrd_tracers(Player& player);
