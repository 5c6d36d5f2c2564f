// What the inner render path (resampling, envelopes and LFOs, mixing) reads
// besides the voice itself: the output format, the few settings it follows,
// the envelope gain table of the system mode and the buffer it resamples
// into.  SynthState keeps one, made by set_output_format (synth/tables.h)
// when the output format is set; the inner path takes it and a Voice, not
// the player.
#pragma once

#include <cstdint>
#include <span>

struct Channel;

struct RenderContext {
  int32_t rate = 44100;        // Hz, never 0 (output_rate_or_fallback)
  bool stereo = true;          // else mono
  int channels = 2;            // 32-bit samples per frame in a mix buffer
  int32_t control_ratio = 44;  // output samples per control update, >= 1

  // Settings the inner path follows (copied when the format is set).
  int min_sustain_time = 0;  // ms, -m; 0 = off
  bool modulation_wheel = true;
  bool portamento = true;

  // 36 dB table for MODE_DEFAULT/MODE_GM, 48 dB for MODE_GS/MODE_XG
  // (select_env_gain_table); null = the 36 dB table.
  const double* env_gain_table = nullptr;

  // The AVX2 forms of the resampling and mixing loops (the processor has
  // them: platform::cpu_has_avx2); the same samples as without.
  bool avx2 = false;

  // The samples of one resampling request (SynthState::resample_buffer).
  std::span<int16_t> resample_buffer;
};

// The channel a voice plays on, as the envelope reads it.
struct VoiceChannel {
  Channel& channel;
  bool drum;  // a drum channel: per-note envelope rates
};

// How a render step left a voice.  The inner path marks an ended voice
// VoiceFree itself; the caller, which holds the player, then unlinks its
// chorus partner (free_voice) and, for Announced, sends NOTIFY_NOTE.
enum class VoiceEnd : uint8_t {
  None,       // still sounding
  Silent,     // ended without a notification (a cut voice)
  Announced,  // ended; NOTIFY_NOTE is due
};

// The stronger of two outcomes of the same voice.
constexpr VoiceEnd merge_end(VoiceEnd a, VoiceEnd b) { return a > b ? a : b; }
