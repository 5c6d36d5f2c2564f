// The voice record: one sounding note.  The synthesizer keeps a table of
// MAX_VOICES of them (SynthState::voice); slots at or above
// SynthState::voice_high_water are free.
//
// Units: `pos` and `step` are 20.12 fixed point (FRACTION_BITS), frequencies
// are 1/1000 Hz, `mix_left`/`mix_right` are gains with a 12-bit fraction
// (4096 is unity, at most 8191), envelope levels run 0..2^30-1.
#pragma once

#include <array>
#include <cstdint>

struct Sample;
struct CacheEntry;

inline constexpr int MAX_VOICES = 256;

// Voice states: single bits, so that tests can use masks.
enum : uint8_t {
  VoiceFree = 1,
  VoiceOn = 2,
  VoiceSustained = 4,
  VoiceOff = 8,
  VoiceDie = 16,
};

// How a voice's gains reach the output sides (set by compute_amplitude).
enum : int {
  PanStereo = 0,  // mix_left to the left side, mix_right to the right
  PanLeft = 1,    // mix_left to the left side only
  PanRight = 2,   // mix_left to the right side only
  PanCentre = 3,  // mix_left to both sides (and to mono output)
};

inline constexpr int VIBRATO_SLOTS = 32;

struct Voice {
  uint8_t status = VoiceFree;
  uint8_t channel = 0;
  uint8_t note = 0;        // matches note-offs and is shown
  uint8_t velocity = 0;    // 0..127
  uint8_t note_velocity = 0;  // the note-on's velocity, whatever chorus or pressure make of `velocity`
  int32_t overlap_id = 0;  // serial among overlapping notes of the same key
  const Sample* sample = nullptr;
  int32_t base_freq = 0;  // 1/1000 Hz before bend and tuning
  int32_t freq = 0;       // 1/1000 Hz
  int32_t pos = 0;        // 20.12
  int32_t step = 0;       // 20.12, negative while a ping-pong loop runs backwards
  int32_t env_level = 0, env_target = 0, env_step = 0;
  int32_t trem_sweep_step = 0, trem_sweep_pos = 0, trem_phase = 0, trem_phase_step = 0;
  int32_t vib_sweep_step = 0, vib_sweep_pos = 0;
  int32_t mix_left = 0, mix_right = 0;  // 12-bit fraction gains
  double amp_left = 0.0, amp_right = 0.0, trem_gain = 1.0;
  std::array<int32_t, VIBRATO_SLOTS> vib_steps{};  // 0 = not computed
  int32_t vib_delay = 0;                           // samples
  int32_t vib_phase = 0;
  int32_t vib_ratio_base = 0, vib_ratio = 0;  // output samples per vibrato update
  int32_t vib_depth = 0;
  int32_t vib_counter = 0;
  int32_t env_stage = 0;  // 0..6
  int32_t ctl_counter = 0;
  int32_t pan = 64;  // 0..127
  int32_t pan_mode = PanCentre;
  int32_t mod_wheel = 0;
  int32_t porta_ratio = 0, porta_counter = 0, porta_step = 0;
  int32_t porta_offset = 0;           // 1/256 semitone
  int32_t start_delay = 0;            // samples of silence before the voice sounds
  int32_t hold_deadline = -1;         // sample time after which a sustained voice is released
  CacheEntry* cache_entry = nullptr;  // pre-resampled copy in use, not owned
  uint8_t chorus_partner = 0;         // own index when unpaired
};

// The measure stealing chooses by: smaller is quieter.
inline int32_t voice_loudness(const Voice& v) {
  if (v.pan_mode == PanStereo) return v.mix_left > v.mix_right ? v.mix_left : v.mix_right;
  return v.mix_left;
}
