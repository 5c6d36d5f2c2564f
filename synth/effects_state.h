// The state of the output effects (reverb, left/right delay, noise shaping)
// and of the resample cache.  Header-only: every unit's tests build a Player.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "instruments/instrument.h"

// One pre-resampled copy of a (sample, note) pair (the resample cache).
struct CacheEntry {
  int32_t note = 0;
  const Sample* source = nullptr;
  int32_t play_count = 0;       // output samples referenced by the pre-scan
  double cost = 0.0;            // resampled length / play_count
  Sample* resampled = nullptr;  // the copy, or null (owned by the cache)
  CacheEntry* next = nullptr;
  int32_t serial = 0;  // the order in which the pre-scan first met the pair
};

// The reverb's delay lines, filter states and accumulation buffers.  All
// values are 32-bit integers; init_reverb clears them.
struct ReverbState {
  static constexpr int B1_SIZE = 344;
  static constexpr int B2_SIZE = 684;
  static constexpr int B3_SIZE = 2868;
  static constexpr int B4_SIZE = 1368;
  // One entry per interleaved sample of a render block.
  static constexpr int ACCUMULATOR_SIZE = 8192;

  ReverbState()
      : b1l(B1_SIZE),
        b1r(B1_SIZE),
        b2l(B2_SIZE),
        b2r(B2_SIZE),
        b3l(B3_SIZE),
        b3r(B3_SIZE),
        b4l(B4_SIZE),
        b4r(B4_SIZE),
        rev_in(ACCUMULATOR_SIZE),
        dry(ACCUMULATOR_SIZE) {}

  std::vector<int32_t> b1l, b1r, b2l, b2r, b3l, b3r, b4l, b4r;
  int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;  // indexes
  // Wrap lengths for the output rate (init_reverb).
  int32_t len1 = 233, len2 = 463, len3 = 1945, len4 = 926;
  int32_t hl = 0, hr = 0;       // high-pass states
  int32_t ll = 0, lr = 0;       // low-pass states
  int32_t el = 0, er = 0;       // output filter states
  int32_t t = 0, u = 0;         // carried taps
  std::vector<int32_t> rev_in;  // reverb input
  std::vector<int32_t> dry;     // the dry mix
};

// The left/right delay: the delayed samples carried from block to block,
// and the rotate cycle (which survives init_effects).
struct DelayState {
  static constexpr int BLOCK_SAMPLES = 8192;  // one block of interleaved samples
  // init_effects makes the history long enough for the longest delay.
  DelayState() : history(BLOCK_SAMPLES), scratch(BLOCK_SAMPLES) {}

  std::vector<int32_t> history;  // the last `length` samples before this block
  std::vector<int32_t> scratch;  // the direct signal of the block being processed
  int32_t length = 0;            // interleaved samples the history holds
  int rotate_state = -1;         // -1: the cycle has not started
  int32_t rotate_frame = 0;      // frames spent in the current state
};

// Noise shaping: the last four quantisation errors of each side.
struct NoiseShapingState {
  std::array<std::array<int32_t, 4>, 2> errors{};
};

struct EffectsState {
  ReverbState reverb;
  DelayState delay;
  NoiseShapingState noise;
};

// The resample cache: the area of pre-resampled copies, the entries of the
// current song in a hash table, and the pre-scan's reference table.
struct ResampleCacheState {
  static constexpr int BUCKETS = 251;

  ResampleCacheState() = default;
  ResampleCacheState(const ResampleCacheState&) = delete;
  ResampleCacheState& operator=(const ResampleCacheState&) = delete;

  // Allocated once, size_bytes / 2 samples, and not cleared: each copy
  // writes all of its part (its samples and the guard) before it is read.
  std::unique_ptr<int16_t[]> area;
  int32_t size_bytes = 0;  // even; 0 until allocated
  bool allocated = false;
  int32_t cache_used = 0;  // samples handed out
  std::array<CacheEntry*, BUCKETS> bucket{};
  std::deque<CacheEntry> entry_pool;            // freed at each reset
  std::vector<std::unique_ptr<Sample>> copies;  // the copies' records

  struct Reference {
    int32_t start = 0;
    CacheEntry* entry = nullptr;  // none: not sounding
  };
  std::array<std::array<Reference, 128>, 32> reference{};
};
