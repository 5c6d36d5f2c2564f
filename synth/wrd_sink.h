// Where the synthesizer sends WRD and Sherry events, without the synth unit
// depending on the wrd unit: the wrd unit implements this (the collector in
// front of the selected tracer) and app/wiring_load.cpp puts it into
// SynthState::wrd when the player is built.
#pragma once

#include <cstdint>

class WrdSink {
 public:
  virtual ~WrdSink() = default;
  // One WRD value as it is played, replayed by a seek or heard from the
  // notification queue.  Code -1 (value -1) empties the collection at the
  // start of a song; the seek markers and queued codes come with 0x7FFF.
  virtual void collect(int code, int value) = 0;
  // A Sherry event's data reference (channel + 256 a + 65536 b).
  virtual void sherry(int32_t data_reference) = 0;
};
