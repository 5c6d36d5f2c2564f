// The voices of a tracker-module player turned into events: one MIDI channel
// per player voice (0..31), one event tick per player tick.  The module
// conversion (module_conversion.cpp) drives it from libmikmod's player; it
// knows nothing of libmikmod itself.
#pragma once

#include <array>
#include <cstdint>

struct Player;

// Channels (player voices) a module may use.
inline constexpr int MODULE_CHANNELS = 32;
// Event ticks per quarter note of a converted module.
inline constexpr int MODULE_DIVISION = 24;
// Periods on the scale where 1712 plays a sample at its own rate (note 60).
inline constexpr int MODULE_PERIOD_MIN = 14;
inline constexpr int MODULE_PERIOD_MAX = 1712;
// The longest period that plays: note 0 (five octaves below note 60).
inline constexpr int MODULE_PERIOD_LIMIT = MODULE_PERIOD_MAX << 5;
// Panning value of a surround voice.
inline constexpr int MODULE_PAN_SURROUND = 512;

// The note a period plays and the fraction of a semitone above it (0..255),
// or -1 for a period that plays nothing (below 14, above note 127 or below
// note 0).  Periods above 1712 play the notes under 60.
int module_period_note(int period, int* fraction);
// The pitch-wheel value (1..16383) of a bend in 1/256 semitone (a fraction
// of a semitone, or a whole slide away from the sounding note) with the
// 60-semitone bend range the channels are set up with.
int module_bend_value(int fraction);

class ModuleVoices {
 public:
  explicit ModuleVoices(Player& player) : player_(player) {}

  // Track 0 from the start, division 24, the set-up events of every channel
  // at time 0; the event time becomes 1 and the tempo is set to `bpm`.
  void init(int bpm);
  // One player tick.
  void tick() { time_++; }
  // ME_TEMPO 60000000 / bpm.
  void set_bpm(int bpm);
  // The end: 100 ticks on, all notes off on every channel.
  void end();

  // The player's voice operations; other channel numbers are ignored.
  void voice_play(int channel, int patch, uint32_t offset);
  void voice_stop(int channel);
  void voice_period(int channel, int period);
  void voice_volume(int channel, int volume);
  void voice_panning(int channel, int panning);
  bool voice_stopped(int channel) const;

  int32_t time() const { return time_; }

 private:
  struct Channel {
    int patch = -1;
    int note = -1;
    int period = 0;
    int bend_fraction = 0;  // the wheel: 1/256 semitone above `note`
    int pan = 0;
    int volume = -1;
  };

  void add(int channel, uint8_t type, int a, int b = 0);
  void bend(int channel, int fraction);

  Player& player_;
  int32_t time_ = 0;
  std::array<Channel, MODULE_CHANNELS> channels_{};
  // The start offset each special patch was last given (ME_SET_PATCH puts
  // it back to 0): the offset belongs to the patch, not to the channel.
  std::array<uint32_t, 256> patch_offset_{};
};
