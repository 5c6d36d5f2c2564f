// The text interface ("dumb interface", letter d): messages and playback
// reports as lines of text on the standard streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/control.h"

struct Player;

// The list played in order, as the text interfaces play it: "previous" steps
// back one entry, quit or an interrupt ends the run, and with `loop` the
// list starts again once its output has played.  Returns 0.
int play_list_in_order(Player& player, const std::vector<std::string>& list, bool loop);

class DumbInterface final : public ControlInterface {
 public:
  explicit DumbInterface(Player& player);

  int open(int using_stdin, int using_stdout) override;
  void close() override;
  int play_files(const std::vector<std::string>& list) override;
  int read_command(int* value) override;
  int vmessage(int kind, int level, const char* format, va_list args) override;
  void notify(const NotifyEvent* event) override;

  // The process's standard streams; tests put files in their place.
  FILE* standard_output = stdout;
  FILE* standard_error = stderr;

  // The stream messages go to while open.
  FILE* stream() const { return opened ? stream_ : standard_error; }

 private:
  void print_text(int index);
  // Ends the line that lyrics or the time counter left open, before a
  // message or at close.
  void end_open_line();

  Player& player_;
  FILE* stream_ = nullptr;
  int last_second_ = -1;
  bool line_open_ = false;
};
