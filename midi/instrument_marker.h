// How finishing marks the instruments a song needs without the midi unit
// depending on the instruments unit: the instruments unit implements this
// small interface over its tone banks, drum sets and instrument maps, and
// app/wiring_load.cpp puts one in MidiState::marker when the player is
// built.  A reader used alone (no marker set) marks nothing, and every bank
// counts as defined.
#pragma once

class InstrumentMarker {
 public:
  virtual ~InstrumentMarker() = default;
  // True when tone bank `bank` (is_drum false) or drum set `bank` (true)
  // exists.
  virtual bool bank_defined(int bank, bool is_drum) const = 0;
  // Translates (bank, program) of a melodic channel or (drum set, note) of a
  // drum channel through the instrument map of kind `map` (a MAP_ value; 0 =
  // none).  Leaves the values unchanged when the map has no entry.
  virtual void map_instrument(int map, bool is_drum, int* bank, int* program_or_note) const = 0;
  // Marks the slot of an existing bank or set: its instrument becomes
  // INSTRUMENT_PENDING when it is unset.
  virtual void mark(int bank, int program_or_note, bool is_drum) = 0;
};
