// The channel record: the state of one of MAX_CHANNELS MIDI channels (two
// ports of 16), and the per-note drum parameters a channel creates on use.
#pragma once

#include <array>
#include <cstdint>

struct AlternateAssign;

inline constexpr int MAX_CHANNELS = 32;

// Indices of Channel::param_map, the values RPN/NRPN data entries address.
enum : int {
  PARAM_VIBRATO_RATE = 0,
  PARAM_VIBRATO_DEPTH = 1,
  PARAM_VIBRATO_DELAY = 2,
  PARAM_DRUM_PAN = 15,
  PARAM_BEND_SENSITIVITY = 19,  // semitones
  PARAM_FINE_TUNING = 20,       // 64 = none
  PARAM_COARSE_TUNING = 21,     // 64 = none
  PARAM_RPN_NULL = 22,
  PARAM_RPN_RESET = 23,
  PARAM_COUNT = 24,
};

// Per-note parameters of a drum channel.  Made on first use and released
// with the file (SynthState::drum_params_store).
struct DrumParams {
  int32_t pan = -1;                   // -1 none
  std::array<int32_t, 6> env_rate{};  // 0 = the sample's own rate
  int32_t pan_random = 0;
};

struct Channel {
  int8_t bank_msb = 0, bank_lsb = 0;
  int8_t bank = 0;
  int8_t program = 0;  // -1 = the default instrument
  int8_t volume = 90;
  int8_t expression = 127;
  int8_t sustain = 0;
  int8_t pan = -1;  // -1 = the sample's own
  int8_t mono = 0;
  int8_t portamento = 0;
  int8_t mod_wheel = 0;  // controller value / 4
  int8_t key_shift = 0;  // semitones
  int8_t chorus_level = 0;
  int8_t reverb_level = -1;  // -1 = default 54
  int32_t reverb_group = -1;
  uint8_t special_patch_no = 0;  // 1..255, 0 none
  int32_t pitch_bend = 8192;     // 0..16383
  double pitch_factor = 0.0;     // cached bend/tuning factor, 0 = recompute
  uint8_t porta_time_msb = 0, porta_time_lsb = 0;
  int32_t porta_ratio = 0, porta_step = 0;
  int32_t porta_last_note = -1;                // note x 256; -1 none
  std::array<DrumParams*, 128> drum_params{};  // not owned
  int32_t nrpn_vib_rate = 0, nrpn_vib_delay = 0, nrpn_vib_depth = 0;
  std::array<uint8_t, PARAM_COUNT> param_map{};
  uint8_t param_lsb = 255, param_msb = 255;  // 255 = none
  int8_t param_kind = -1;                    // 0 RPN, 1 NRPN, -1 none
  int32_t rpn_null_seen = 0;
  std::array<int32_t, 6> env_rate_override{};  // 0 = none
  int32_t map_id = 0;
  const AlternateAssign* alt_groups = nullptr;  // drum set's exclusive groups
  int32_t last_rendered = 0;  // sample time at the end of the last buffer it sounded in
  int32_t pan_random = 0;
};
