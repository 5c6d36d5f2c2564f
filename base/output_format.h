// The output rate and control ratio the program runs at, derived in one
// place: a mode that names no rate plays at FALLBACK_OUTPUT_RATE, and the
// envelopes and tremolo update once per control period.
#pragma once

#include <algorithm>
#include <cstdint>

// Hz; the rate of a mode whose rate is 0 (not set).
inline constexpr int32_t FALLBACK_OUTPUT_RATE = 32000;

constexpr int32_t output_rate_or_fallback(int32_t rate) {
  return rate > 0 ? rate : FALLBACK_OUTPUT_RATE;
}

// Output samples per control update: `requested` when positive (-C), else
// about one update per millisecond at `rate`, within 1..255.
constexpr int32_t control_ratio_for(int32_t rate, int32_t requested) {
  return requested > 0 ? requested : std::clamp<int32_t>(rate / 1000, 1, 255);
}
