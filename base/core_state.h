// Run-wide state of the player core: the start-up state of the driver, the
// compiled-in interfaces, and the hooks through which the core reaches code
// that sits above it or is not yet built in.
#pragma once

#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/control.h"
#include "platform/platform.h"

struct Player;

// Plays one file (the playback loop sets it); returns the command code that
// ended the file.  While no playback loop is wired, the text interface
// treats every file as CMD_NEXT.
using PlayFileHook = int (*)(Player& player, const char* name);
// Waits until the audio queue is empty and the output is done.
using OutputDoneHook = void (*)(Player& player);
// Queues a notification in step with the audio; returns 0 when it took the
// event, non-zero when the event is to be delivered at once (no queue, or a
// file output).  Set by the notification queue.
using QueueNotifyHook = int (*)(Player& player, const NotifyEvent& event);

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
  int config_found = 0;
  int message_count = 0;  // warnings, errors and fatal messages shown
  int first_time = 1;     // the one-time initialisation has not run yet

  // The compiled-in interfaces in table order; the first is the default.
  std::vector<std::unique_ptr<ControlInterface>> interfaces;

  ConfigPlaces places;
  // Environment lookup (tests replace it); null = the process environment.
  std::function<const char*(const char*)> get_env;
  // Set while the termination handlers are installed.
  int signals_installed = 0;
  // Pauses after messages were shown (1 s); tests switch it off.
  int pause_after_messages = 1;

  // The lock the sound-device driver shares with its completion callback;
  // exists while the play list runs.
  std::unique_ptr<std::mutex> device_lock;

  PlayFileHook play_file = nullptr;
  OutputDoneHook wait_output_done = nullptr;
  QueueNotifyHook queue_notify = nullptr;
  // Reads and applies the window interface's settings (its ini file) at
  // start-up, before the options; set by the window interface, empty
  // without one.
  std::function<void(Player&)> load_window_settings;
};
