// Fuzz target: an ini file through the profile reader and the settings key
// tables.  Whatever the input, the records read from it must write out and
// read back unchanged.
#include "gui/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/settings_store.h"

namespace {

// IniVersion does not travel back: it is always written as the current
// version.
GuiSettings comparable(GuiSettings g) {
  g.IniVersion = INI_VERSION;
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini;
  ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));

  GuiSettings gui;
  PlayerSettings player;
  WindowGeometry list = default_window_geometry(PLAYER_LANGUAGE_ENGLISH);
  read_gui_settings(ini, gui);
  read_player_settings(ini, player);
  read_window_geometry(ini, INI_SECTION_LIST_WINDOW, list);

  // Written into the same file (its other lines kept), then read again.
  write_gui_settings(ini, gui);
  write_player_settings(ini, player);
  write_window_geometry(ini, INI_SECTION_LIST_WINDOW, list);
  IniFile again;
  again.parse(ini.text());
  GuiSettings gui2;
  PlayerSettings player2;
  WindowGeometry list2 = default_window_geometry(PLAYER_LANGUAGE_ENGLISH);
  read_gui_settings(again, gui2);
  read_player_settings(again, player2);
  read_window_geometry(again, INI_SECTION_LIST_WINDOW, list2);
  if (!(comparable(gui) == comparable(gui2)) || !(player == player2) || !(list == list2))
    std::abort();
  return 0;
}
