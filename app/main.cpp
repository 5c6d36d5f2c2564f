// The sondrel program: builds the argument vector (on Windows from the whole
// command line, split by the player's own rules; elsewhere argv as given)
// and runs the player.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "app/terminal_interface.h"
#include "base/player.h"
#include "io/common.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "gui/win32/window_program.h"
#endif

int main(int argc, char** argv) {
  // Messages end their lines with SONDREL_NEWLINE themselves; Windows text mode would
  // double the carriage return.
  platform::set_binary_mode(stdout);
  platform::set_binary_mode(stderr);
  auto player = std::make_unique<Player>();
  // On a terminal the terminal interface is the default (where it is built);
  // into a pipe or a file, the text interface.
  if (standard_output_is_terminal())
    if (auto terminal = make_terminal_interface(*player))
      player->core.interfaces.push_back(std::move(terminal));
  std::vector<std::string> words = platform::command_line_arguments(argc, argv);
#ifdef _WIN32
  // The window interface is the default on Windows.
  const char chosen = interface_on_command_line(words);
  WindowProgramPtr windows = install_window_interface(*player, chosen == '\0' || chosen == 'w');
#endif
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  // The program's own blocks end the run in order when memory runs out
  // (io/common.h); a standard container that cannot grow ends it the same
  // way: output and interface closed, the header patched, status 10.
  try {
    return entry(*player, static_cast<int>(words.size()), args.data());
  } catch (const std::bad_alloc&) {
    out_of_memory(*player);
  }
}
