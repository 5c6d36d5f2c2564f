// The synthesizer's side of loading instruments: the load-time filters
// (pre-resampling of fixed-note samples, the -a antialiasing filter) and the
// playback loop's handling of commands and of the audio device while the
// instruments unit loads.  Made and connected when the player is built
// (app/wiring_load.cpp); SynthState owns them.
#pragma once

#include <memory>

#include "instruments/load_services.h"

struct Player;

// pre_resample (synth/pre_resample.h) and antialias (synth/antialias.h) at
// the rate the effects use.
std::unique_ptr<SampleFilter> make_sample_filter(Player& player);

// Commands through check_command (synth/playback.h; *value is 0 unless the
// command sets it); the device is fed by an audio_queue_add with no data.
std::unique_ptr<LoadPassControl> make_load_pass_control(Player& player);
