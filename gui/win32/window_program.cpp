// Builds the pieces of the window interface and puts them into the player.
// The player's headers come before <windows.h> (its FILE_TYPE_UNKNOWN macro
// would clash with midi/event.h).
#include "gui/win32/window_program.h"
#include "base/player.h"

#include <windows.h>
#include <commctrl.h>

#include "gui/gui_interface.h"
#include "gui/playlist.h"
#include "gui/playlist_bridge.h"
#include "gui/settings_store.h"
#include "gui/win32/win32_gui.h"

class WindowProgram {
 public:
  WindowProgram(Player& player, bool windows_chosen)
      : settings_file(store, windows_chosen ? AskUser(ask) : AskUser(never_ask)),
        playlist(player, &view),
        bridge(playlist),
        host(player, store, playlist, view) {}

  // The start-up question about creating the ini file.
  static bool ask(const char* text, const char* caption) {
    return MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  // Another interface runs without windows (a script converting songs, say):
  // no box may stop it.  A missing ini file is then neither made nor asked
  // about; the run goes on with the defaults, as after the answer No.
  static bool never_ask(const char*, const char*) { return false; }

  SettingsStore store;
  WindowSettingsFile settings_file;
  ListBoxView view;
  Playlist playlist;
  PlaylistBridge bridge;
  Win32Gui host;
};

void WindowProgramDeleter::operator()(WindowProgram* program) const { delete program; }

WindowProgramPtr install_window_interface(Player& player, bool windows_chosen) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  WindowProgramPtr program(new WindowProgram(player, windows_chosen));
  auto gui = make_gui_interface(player, program->bridge, program->host);
  program->host.attach(*gui);
  program->bridge.recursive = program->store.gui_in_force.SeachDirRecursive != 0;
  player.core.interfaces.insert(player.core.interfaces.begin(), std::move(gui));
  player.core.window_settings = &program->settings_file;
  return program;
}
