// Event dispatch: one finished MIDI event applied to the channels and
// voices (notes, controllers, programs and banks, RPN/NRPN parameters,
// system events) with the notifications that show it.
#pragma once

#include <cstdint>

struct Player;
struct MidiEvent;
struct SpecialPatch;

// Applies one event (any type but ME_EOT, which the playback loop handles).
void dispatch_event(Player& p, const MidiEvent& e);

// The state-only part of one event: what it leaves in the channels and the
// player (programs, banks, drum parts, controllers, parameters, the system
// mode), starting and stopping no voice and sending no notification.  The
// seek walk and the event lister follow a song with it.
void apply_event_state(Player& p, const MidiEvent& e);

// What a queued WRD or Sherry command does when it is carried out: the
// WRD tracer's command collector, the Sherry relay.
void wrd_command(Player& p, int32_t code, int32_t value);
void sherry_command(Player& p, int32_t data_reference);

// The program and bank logic of a program change on channel ch: the
// instrument map chosen by the bank-select bytes (GS and XG), drum or
// melodic, bank, program and exclusive-note groups.  No notification.
// With `xg_part_switch` false the XG bank MSB chooses the map but does not
// switch the channel between drum and melodic (a drum-note NRPN has just
// made it a drum channel).
void program_change(Player& p, int ch, int program, bool xg_part_switch = true);

// Makes channel ch a drum (or melodic) channel unless the user fixed its
// drum state; false when fixed (nothing changed).
bool set_drum_part(Player& p, int ch, bool drum);

// NOTIFY_PROGRAM for the channel (for a tracker module the special patch
// number and bank 0), with the name of the channel's instrument.
void notify_program(Player& p, int ch);

// RPN/NRPN kinds (Channel::param_kind).
enum : int {
  PARAM_KIND_NONE = -1,
  PARAM_KIND_RPN = 0,
  PARAM_KIND_NRPN = 1,
};

// The param_map index an address of the kind selects, or -1.
int param_index(int kind, int msb, int lsb);

// A data entry (MSB) for the channel's current RPN/NRPN address; with
// `update_voices` false (the seek walk) sounding voices are left alone.
void param_data_entry(Player& p, int ch, int value, bool update_voices);
// RPN increment (+1) or decrement (-1) of the current address's value.
void param_increment(Player& p, int ch, int delta, bool update_voices);
// One RPN/NRPN event on channel ch: an address byte (ME_RPN_MSB/LSB,
// ME_NRPN_MSB/LSB), a data entry (ME_DATA_ENTRY_MSB/LSB) or an increment
// (ME_RPN_INC/DEC); other types are ignored.
void param_event(Player& p, int ch, const MidiEvent& e, bool update_voices);
// Applies a change of param_map[index] of the channel.
void apply_param_change(Player& p, int ch, int index, bool update_voices);

// The stored part of a reverb or chorus send event (the reverb/chorus
// setting decides the level kept); also for a setting of 0, where the
// dispatcher ignores the event.
void store_reverb_send(Player& p, int ch, int value);
void store_chorus_send(Player& p, int ch, int value);

// The special patch (tracker module sample) of that number, or null.
SpecialPatch* special_patch_of(Player& p, int number);
