// The voice life: note-on and note-off, sample selection, voice allocation
// and stealing, chorus doubling, sustain, all-notes-off and the channel
// resets.  Voices are given by their slot in SynthState::voice, channels by
// their index 0..31.
#pragma once

#include <cstdint>

#include "synth/render_context.h"

struct Player;
struct MidiEvent;
struct Sample;
struct DrumParams;
struct NoteInstrument;

// --- Notes ---------------------------------------------------------------------
void note_on(Player& p, const MidiEvent& e);
void note_off(Player& p, const MidiEvent& e);
// The note number a key of the channel plays under (matches note-offs).
int voice_note(const Player& p, int ch, int key);
// True when the channel is a drum channel.
bool is_drum_channel(const Player& p, int ch);
// True when overlap serials are in use (setting on, not a tracker module).
bool overlap_serials_on(const Player& p);
// True when the current file is a tracker module.
bool playing_module(const Player& p);

// What a note-on of `key` on channel ch plays as the channel stands now:
// the one answer the note-on and the event lister share.
NoteInstrument note_instrument(Player& p, int ch, int key);
// Starts the voices of a note-on; returns how many and their slots.
int select_samples(Player& p, const MidiEvent& e, int* slots, int max_slots);
void start_voice(Player& p, const MidiEvent& e, int v, int serial, int remaining);

void finish_note(Player& p, int v);
void free_voice(Player& p, int v);
// After the render path ended voice v (VoiceEnd, synth/render_context.h):
// free_voice, then NOTIFY_NOTE when the end is Announced; 1 when it ended.
int settle_voice_end(Player& p, int v, VoiceEnd end);
void kill_voice(Player& p, int v);
void release_timeout(Player& p, int v, int ch, int key);
// After a rendered buffer: a pedal-held voice past its hold deadline is
// released as by finish_note.
void check_hold_deadline(Player& p, int v);

// NOTIFY_NOTE with the voice's status, channel, note and velocity (not while
// pre-scanning).
void notify_note(Player& p, int v);

// --- Slots ---------------------------------------------------------------------
int allocate_voice(Player& p, const MidiEvent& e);
int steal_voice(Player& p);
// A voice on a drum channel whose sample plays one-to-one (rate 0).
bool is_protected_drum(const Player& p, int v);
// Lowers voice_high_water past free top slots.
void trim_voice_high_water(Player& p);

// --- Chorus ----------------------------------------------------------------------
int find_chorus_slot(Player& p);
void add_chorus_voice(Player& p, int v, int level);
void add_surround_voice(Player& p, int v, int level);
void adjust_panning(Player& p, int ch);

// --- Channels --------------------------------------------------------------------
// The sustain controller: sustain = (value >= 64); a value of exactly 0
// releases the channel's pedal-held voices.
void set_sustain(Player& p, int ch, int value);
void all_notes_off(Player& p, int ch);
void all_sounds_off(Player& p, int ch);
void reset_controllers(Player& p, int ch);
void reset_channels(Player& p, bool playing);
// A system reset: the system mode `request` asks for (select_system_mode),
// its envelope gain table, then reset_channels.
void reset_system_mode(Player& p, int request, bool playing);
// Resets the channel's RPN/NRPN state (param_map reset, index 23).
void reset_channel_params(Player& p, int ch);
// The channel's DrumParams for a note, made when missing.
DrumParams* channel_drum_params(Player& p, int ch, int note);
// Releases every channel's DrumParams (after each file).
void clear_drum_params(Player& p);
// The effective reverb and chorus sends of a channel.
int reverb_level_of(const Player& p, int ch);
int chorus_level_of(const Player& p, int ch);
// Sends the channel's volume, expression, sustain, modulation, pitch bend,
// program, chorus and reverb notifications.
void announce_channel(Player& p, int ch);
// A random number 0..n-1 (SynthHooks::random, else the run's generator).
int synth_random(Player& p, int n);
