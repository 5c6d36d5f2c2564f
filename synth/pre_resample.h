// Pre-resampling: a sample that always plays at one note (a drum) is
// resampled once, at load time, to the output rate at that note's pitch with
// cubic interpolation, and is then played one source sample per output
// sample (sample_rate 0).
#pragma once

#include <cstdint>

struct Player;
struct Sample;

// Resamples `sample` (its fixed_note gives the pitch) in place; on failure
// (a result too long for 20.12 positions) the sample is left as it is.
void pre_resample(Player& p, Sample& sample);

// The cubic interpolation between s0 and s1 at fraction t (0..1) with the
// outer neighbours sm1 and s2, clamped to 16 bits and truncated.
int16_t cubic_interpolate(int32_t sm1, int32_t s0, int32_t s1, int32_t s2, double t);
