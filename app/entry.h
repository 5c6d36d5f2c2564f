// The start-up sequence and the play-list driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Player;

// Exit statuses of entry.
enum {
  EXIT_STATUS_OK = 0,
  EXIT_STATUS_ERROR = 1,             // options, configuration, no files, WRD tracer
  EXIT_STATUS_INTERFACE_FAILED = 3,  // the interface could not be opened
};

// The termination handler adds this to the interrupt count when a signal
// asks the run to end: the playback loop quits (the count is non-zero), the
// driver closes everything, and entry returns status 1.
inline constexpr int INTERRUPT_TERMINATE = 0x10000;

// The whole start-up and play sequence; returns the exit status.
int entry(Player& player, int argc, char** argv);

// Makes the driver tables of the player (interfaces, WRD tracers, output
// modes), connects the units (connect_player, app/wiring.h) and selects the defaults; a
// second call changes nothing.  Interfaces already in CoreState::interfaces
// (a window interface) stay in front of the text interface.  entry calls it;
// tests may call it alone.
void init_drivers(Player& player);

// Reads the configuration files of the fixed places: 0, or
// CONFIG_EXIT_SUCCESS when an "opt -h" in one printed the help (the rest is
// not read; entry then ends the run with status 0).
int find_default_configs(Player& player);

// Opens interface, WRD tracer and output, runs the interface's play_files
// and closes everything: 0, 3 when the interface cannot be opened, 1 when
// the WRD tracer cannot be opened or a termination signal ended the run.
int pass_playing_list(Player& player, std::vector<std::string> list);

// Applies the -q soft-buffer settings to the audio queue of the opened
// output (done by pass_playing_list, and by an interface that reopens the
// output).
void apply_queue_size_option(Player& player);

// The audio bucket size in bytes for an encoding and rate.
int32_t audio_bucket_size(int32_t encoding, int32_t rate);

// The termination-signal and console-break handlers.
void install_termination_handlers();
bool termination_requested();
