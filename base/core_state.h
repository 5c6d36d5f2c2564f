// Run-wide state of the player core: the start-up state of the driver, the
// compiled-in interfaces, and the connections to the pieces that sit above
// the ground records (made once by the start-up wiring, app/wiring.cpp).
#pragma once

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/control.h"
#include "platform/platform.h"

struct Player;
class PlaybackDriver;

// Holds "follow" notifications until their audio is heard (the
// synthesizer's notification queue implements it).
class NotifyScheduler {
 public:
  virtual ~NotifyScheduler() = default;
  // True when the event was queued; false when it is to be delivered at
  // once (a file output, or an interface that does not trace).
  virtual bool hold(const NotifyEvent& event) = 0;
};

// The environment variables the start-up reads (the process environment;
// tests put a table of their own in place).
class Environment {
 public:
  virtual ~Environment() = default;
  // The value, or null when the variable is not set.
  virtual const char* get(const char* name) = 0;
};

// Reads and applies the window interface's own settings (its ini file) at
// start-up, before the options.
class WindowSettingsLoader {
 public:
  virtual ~WindowSettingsLoader() = default;
  virtual void load(Player& player) = 0;
};

// The objects the start-up wiring made for this player (app/wiring.cpp);
// kept here so that they live as long as the player.
class PlayerConnections {
 public:
  virtual ~PlayerConnections() = default;
};

// The fixed places of the default configuration files.
struct ConfigPlaces {
  std::string main_config = platform::DEFAULT_MAIN_CONFIG;
  std::string program_dir_name = platform::PROGRAM_CONFIG_NAME;
  // The program's own folder with its trailing separator; empty = the folder
  // of the running program.
  std::string program_dir;
  // The home configuration names tried in order.
  std::vector<std::string> home_names{std::begin(platform::HOME_CONFIG_NAMES),
                                      std::end(platform::HOME_CONFIG_NAMES)};
};

struct CoreState {
  CoreState() = default;
  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  std::string program_name;  // last path component of argument 0
  bool config_found = false;
  int message_count = 0;   // warnings, errors and fatal messages shown
  // Songs that could not be read and outputs that could not be opened or
  // written: the run goes on through its list and then ends with status 1.
  int failures = 0;
  bool first_time = true;  // the one-time initialisation has not run yet

  // The compiled-in interfaces in table order; the first is the default.
  std::vector<std::unique_ptr<ControlInterface>> interfaces;

  ConfigPlaces places;
  // Set while the termination handlers are installed.
  bool signals_installed = false;
  // This run converts one song of a batch (an output pattern): it does not
  // split its list again.
  bool batch_song = false;
  // Pauses after messages were shown (1 s); tests switch it off.
  bool pause_after_messages = true;

  // The lock the sound-device driver shares with its completion callback;
  // exists while the play list runs.
  std::unique_ptr<std::mutex> device_lock;

  // The connections, all set at once by connect_player (app/wiring.h) and
  // used without a null check; tests put their doubles in place after it.
  PlaybackDriver* playback = nullptr;
  NotifyScheduler* notify_scheduler = nullptr;
  Environment* environment = nullptr;
  // The window interface's settings; null in a program without windows.
  WindowSettingsLoader* window_settings = nullptr;
  std::unique_ptr<PlayerConnections> connections;
};
