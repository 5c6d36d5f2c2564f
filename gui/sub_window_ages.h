// The rule that limits how many sub-windows of the main window (console,
// list, tracer, document, wrd tracer, sound spectrogram) are visible at
// once.  Each has an age: 0 while hidden, 1 for the one shown last.  The
// window side asks the rule what to hide and where to put a window it
// shows; the rule itself touches no window.
#pragma once

#include <array>
#include <vector>

enum SubWindow {
  SUB_CONSOLE,
  SUB_LIST,
  SUB_TRACER,
  SUB_DOCUMENT,
  SUB_WRD,
  SUB_SPECTROGRAM,
  SUB_WINDOW_COUNT,
};

class SubWindowAges {
 public:
  struct Shown {
    std::vector<int> hidden;  // the windows to hide to make room
    int place_of = -1;        // the oldest of them: the shown window takes its top-left corner
  };

  // Shows a hidden window with at most `limit` visible (held to 1..10):
  // every other visible window grows one older, those now older than the
  // limit are hidden.  A window that is visible already stays as it is.
  Shown show(int window, int limit);
  // Hides a window: the windows as old or older become one younger.
  void hide(int window);

  int age(int window) const;
  bool visible(int window) const { return age(window) > 0; }

 private:
  std::array<int, SUB_WINDOW_COUNT> age_{};
};
