// Making and destroying the unit records of the player context
// (base/player.h): the one place that sees them all complete.  It lives in
// io, the lowest unit that takes a Player, because the records' own inline
// code calls io (the memory-block pools, the open input files); it calls
// nothing in the units above, so every unit's tests build a Player linking
// only what they link today.
#include "base/player.h"
#include "instruments/instruments_state.h"
#include "io/io_state.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "synth/synth_state.h"
#include "wrd/wrd_state.h"

struct Player::UnitStates {
  IoState io;
  OutputState out;
  MidiState midi;
  InstrumentState inst;
  SynthState synth;
  WrdState wrd;
};

Player::Player()
    : units_(std::make_unique<UnitStates>()),
      io(units_->io),
      out(units_->out),
      midi(units_->midi),
      inst(units_->inst),
      synth(units_->synth),
      wrd(units_->wrd) {}

Player::~Player() = default;
