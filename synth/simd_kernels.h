// The per-sample loops of resampling and mixing.  Each has a plain form and
// vector forms (SSE2 on every x86 build, AVX2 where the processor has it and
// the render context asks for it); every form gives the same samples, bit
// for bit, as the plain one.
#pragma once

#include <cstdint>

// Linear interpolation of `count` samples of `data` starting at 20.12
// position `pos` moving by `step`; returns the position after the last one.
// out = d[i] + (((d[i+1] - d[i]) * f) >> 12) with i = pos >> 12, f = pos & 0xFFF.
// `readable` is the number of elements of `data` that may be read (the
// sample's length plus its guard); the vector form reads a few elements
// ahead of the plain one and stays within it.
int32_t interpolate_run(bool avx2, const int16_t* data, int32_t readable, int16_t* out,
                        int32_t count, int32_t pos, int32_t step);

// dest[i] += gain x s[i] for n samples, wrapping like the hardware.
void mix_mono_run(bool avx2, int32_t* dest, const int16_t* s, int32_t n, int32_t gain);
// Interleaved stereo: dest[2i] += left x s[i], dest[2i + 1] += right x s[i]
// (a gain of 0 leaves its side as it was).
void mix_stereo_run(bool avx2, int32_t* dest, const int16_t* s, int32_t n, int32_t left,
                    int32_t right);
