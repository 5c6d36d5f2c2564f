// Run-wide state of the synth unit, owned by the player context: the voice
// table and the channels, the counters of the voice life, the output format
// the synthesizer renders for, and the hooks through which the WRD code
// takes part.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instruments/load_services.h"
#include "synth/channel.h"
#include "synth/effects_state.h"
#include "synth/notify_queue.h"
#include "synth/playback_state.h"
#include "synth/render_context.h"
#include "synth/voice.h"

struct Player;
struct Instrument;
struct Sample;
class WrdSink;

// CacheEntry (the resample cache's entries) is in synth/effects_state.h.

// Hooks filled by other code; empty ones fall back as described.
struct SynthHooks {
};

struct SynthState {
  SynthState() : resample_buffer(RESAMPLE_BUFFER_SIZE) {
    render.resample_buffer = resample_buffer;
    for (int i = 0; i < MAX_VOICES; i++) voice[i].chorus_partner = static_cast<uint8_t>(i);
  }
  SynthState(const SynthState&) = delete;
  SynthState& operator=(const SynthState&) = delete;

  static constexpr int RESAMPLE_BUFFER_SIZE = 4096;  // one render block

  std::array<Voice, MAX_VOICES> voice{};
  std::array<Channel, MAX_CHANNELS> channel{};

  int voices = 64;           // polyphony limit 1..MAX_VOICES
  int voice_high_water = 0;  // every slot at or above it is free

  int global_key_offset = 0;  // transposition of all notes
  // Overlap serials per (channel, note): taken by note-ons and note-offs.
  std::array<std::array<uint8_t, 128>, MAX_CHANNELS> overlap_head{};
  std::array<std::array<uint8_t, 128>, MAX_CHANNELS> overlap_tail{};
  int cut_notes = 0;
  int lost_notes = 0;
  bool prescanning = false;   // silent pre-scan of the resample cache
  bool pcm_playback = false;  // the current file plays from a PCM file, not synthesis

  // Slots a note-on has already started (its layers): the allocation of its
  // next layer neither kills nor steals them.
  static constexpr int MAX_LAYERS = 32;
  std::array<int, MAX_LAYERS> fresh_slots{};
  int fresh_count = 0;

  // Output format rendered for and what the inner render path reads
  // (set_output_format, synth/tables.h).
  RenderContext render;

  int32_t sample_clock = 0;  // output time of the next sample to render
  double tempo_ratio = 1.0;
  int32_t current_tempo = 500000;

  int32_t master_volume_word = 65535;
  double master_gain = 0.7;  // master_volume_word / 65535 x amplification / 100

  // The reverb grouping must be computed again before mixing.
  bool reverb_grouping_dirty = false;

  // The samples of one resampling request (resample_voice), seen by the
  // render context.
  std::vector<int16_t> resample_buffer;

  // The instrument name each channel's last NOTIFY_PROGRAM points at.
  std::array<std::string, MAX_CHANNELS> program_names;

  // Drum parameters made this file; Channel::drum_params points into it.
  std::vector<std::unique_ptr<DrumParams>> drum_params_store;

  // The per-channel reverb work area (1 MiB, made on first use and kept;
  // not cleared: each slice is cleared when a group takes it).
  static constexpr int REVERB_WORK_SIZE = 262144;  // 32-bit samples
  std::unique_ptr<int32_t[]> reverb_work;

  // Notifications and WRD commands waiting for their audio to be heard.
  NotifyQueue notify_queue;

  // The playback loop: the song being played, its cursor and render block.
  PlaybackState playback;

  // Output effects and the resample cache (synth/effects.h, synth/resample_cache.h).
  EffectsState effects;
  ResampleCacheState cache;

  SynthHooks hooks;

  // Where WRD and Sherry events go (the wrd unit's collector; not owned),
  // connected when the player is built (app/wiring_load.cpp).
  WrdSink* wrd = nullptr;
  // What this unit gives the instruments unit's loading (its filters and
  // the playback loop), made when the player is built.
  std::unique_ptr<SampleFilter> sample_filter;
  std::unique_ptr<LoadPassControl> load_control;
};
