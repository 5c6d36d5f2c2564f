// The window interface as the Windows program builds it: the settings
// store with its start-up step, the playlist shown in the list window, the
// Win32 window side and the interface itself.
#pragma once

#include <memory>

struct Player;

class WindowProgram;
struct WindowProgramDeleter {
  void operator()(WindowProgram* program) const;
};
using WindowProgramPtr = std::unique_ptr<WindowProgram, WindowProgramDeleter>;

// Puts the window interface ('w') in front of the interface table, so that
// it is the default, and its ini step into the start-up.  Without
// `windows_chosen` (the command line picks another interface) the ini step
// asks no question.  The result must outlive the player's entry and be
// destroyed before the player.
WindowProgramPtr install_window_interface(Player& player, bool windows_chosen);
