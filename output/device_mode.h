// Factories of the output modes that are not file writers.
#pragma once

#include <memory>
#include <string>

#include "output/play_mode.h"

namespace platform {
class SoundDevice;
class WaveOutApi;
}  // namespace platform

// d: the sound device (wave-out on Windows, ALSA elsewhere).
std::unique_ptr<PlayMode> make_device_mode(Player& player);
// A real-time mode (letter d) playing through `device`; with a null device
// it opens the ALSA device named by output_name ("default" when empty).
std::unique_ptr<PlayMode> make_sound_device_mode(Player& player, const char* display_name,
                                                 std::unique_ptr<platform::SoundDevice> device);
// The wave-out mode (letter d) over a wave-out layer (the WINMM one, or a
// test's).
std::unique_ptr<PlayMode> make_wave_out_mode(Player& player,
                                             std::unique_ptr<platform::WaveOutApi> api);
// The text of a WINMM result code ("no error", "Unknown wave error %d" ...).
std::string wave_out_error_text(int code);
// l: the event lister; its reports come from OutputState::event_lister.
std::unique_ptr<PlayMode> make_event_list_mode(Player& player);
