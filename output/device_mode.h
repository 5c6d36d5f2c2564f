// Factories of the output modes that are not file writers.
#pragma once

#include <memory>

#include "output/play_mode.h"

// d: the sound device.
std::unique_ptr<PlayMode> make_device_mode(Player& player);
// l: the event lister; its reports come from OutputState::event_lister.
std::unique_ptr<PlayMode> make_event_list_mode(Player& player);
