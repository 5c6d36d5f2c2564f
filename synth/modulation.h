// Per-voice arithmetic: pitch (bend, tuning, portamento, vibrato), the
// volume envelope and tremolo, and the amplitude and panning gains.  The
// voice is given by its slot in SynthState::voice.
#pragma once

#include <cstdint>

struct Player;

// Sets the voice's `freq` and `step` from its base frequency, the channel's
// bend, tuning and the voice's portamento; may drop the cache entry.
void compute_frequency(Player& p, int v);
// compute_frequency for each of the channel's voices in use.
void compute_channel_frequencies(Player& p, int ch);
// The next vibrato step of the voice (negated when `backwards`).
int32_t update_vibrato(Player& p, int v, bool backwards);
// The channel's portamento ratio and step from its portamento time.
void compute_portamento(Player& p, int ch);

// master_gain from master_volume_word and "amplification".
void compute_master_gain(Player& p);
// Sets `amp_left`, `amp_right` and `pan_mode`.
void compute_amplitude(Player& p, int v);
// Sets `mix_left`/`mix_right` from the amplitudes, tremolo and envelope; 1
// when the voice became silent after its release and was freed.
int apply_envelope(Player& p, int v);
// Moves the envelope to its next stage; 1 when the voice ended (freed).
int start_envelope_stage(Player& p, int v);
// One control period of envelope and tremolo, then apply_envelope; 1 when
// the voice ended.
int control_update(Player& p, int v);
// compute_amplitude then apply_envelope.
int refresh_amplitude(Player& p, int v);
