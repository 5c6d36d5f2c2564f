// Per-voice arithmetic: pitch (bend, tuning, portamento, vibrato), the
// volume envelope and tremolo, and the amplitude and panning gains.  The
// render path calls the forms that take the render context and the Voice;
// the forms taking the player and a slot of SynthState::voice serve events
// and note-on, and settle a voice that ended (free_voice, NOTIFY_NOTE).
#pragma once

#include <cstdint>

#include "synth/render_context.h"

struct Player;
struct Voice;

// Sets the voice's `freq` and `step` from its base frequency, the bend and
// tuning of its channel `ch` and the voice's portamento; may drop the cache
// entry, and fills the channel's pitch_factor when it is 0.
void compute_frequency(const RenderContext& ctx, Voice& vr, Channel& ch);
void compute_frequency(Player& p, int v);
// compute_frequency for each of the channel's voices in use.
void compute_channel_frequencies(Player& p, int ch);
// The next vibrato step of the voice (negated when `backwards`).
int32_t update_vibrato(const RenderContext& ctx, Voice& vr, bool backwards);
// The channel's portamento ratio and step from its portamento time.
void compute_portamento(Player& p, int ch);

// master_gain from master_volume_word and "amplification".
void compute_master_gain(Player& p);
// Sets `amp_left`, `amp_right` and `pan_mode`.
void compute_amplitude(Player& p, int v);
// Sets `mix_left`/`mix_right` from the amplitudes, tremolo and envelope;
// Announced when the voice became silent after its release.
VoiceEnd apply_envelope(const RenderContext& ctx, Voice& vr);
// Moves the envelope to its next stage; not None when the voice ended
// (Silent for a cut voice).
VoiceEnd start_envelope_stage(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc);
// A SoundFont voice released during its attack: its envelope level moved
// from the attack's linear scale to the decibel scale of the later stages,
// at the same gain.  Nothing for other voices.
void leave_sf2_attack(Voice& vr);
// One control period of envelope and tremolo, then apply_envelope.
VoiceEnd control_update(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc);
// The same for slot v; 1 when the voice ended (freed and announced).
int apply_envelope(Player& p, int v);
int start_envelope_stage(Player& p, int v);
int control_update(Player& p, int v);
// compute_amplitude then apply_envelope.
int refresh_amplitude(Player& p, int v);
