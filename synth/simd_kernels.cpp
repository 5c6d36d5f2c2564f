// The inner loops of resampling and mixing in their plain and vector forms.
//
// Interpolation as one multiply-add: with f the fraction,
//   a + (((b - a) * f) >> 12) == (a * (4096 - f) + b * f) >> 12,
// since a * 4096 is a whole multiple of 4096 and the shift is arithmetic
// (a floor) on both sides; the right-hand form is one pmaddwd on the pair
// (a, b) against (4096 - f, f), all within 32 bits (|sum| <= 2^27).
//
// Mixing: a gain that fits 16 bits (the envelope limits gains to 8191)
// times a 16-bit sample is exact in pmaddwd against (gain, 0); the sum with
// the destination wraps as the plain form's unsigned addition does.
#include "synth/simd_kernels.h"

#include "instruments/instrument.h"
#include "synth/resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(SONDREL_NO_AVX2)
#define SONDREL_AVX2 1
#include <immintrin.h>
#endif

int32_t interpolate_samples(const int16_t* __restrict data, int16_t* __restrict out, int32_t count,
                            int32_t pos, int32_t step) {
  for (int32_t i = 0; i < count; i++) {
    const int32_t ip = pos >> FRACTION_BITS;
    const int32_t a = data[ip];
    out[i] =
        static_cast<int16_t>(a + (((data[ip + 1] - a) * (pos & FRACTION_MASK)) >> FRACTION_BITS));
    pos += step;
  }
  return pos;
}

namespace {

// dest += gain x sample, wrapping like the hardware (no undefined overflow
// when many loud voices pile up; the output conversion clips the result).
inline int32_t add_product(int32_t dest, int32_t gain, int32_t sample) {
  return static_cast<int32_t>(static_cast<uint32_t>(dest) + static_cast<uint32_t>(gain * sample));
}

void mix_mono_plain(int32_t* __restrict dest, const int16_t* __restrict s, int32_t n,
                    int32_t gain) {
  for (int32_t i = 0; i < n; i++) dest[i] = add_product(dest[i], gain, s[i]);
}

void mix_stereo_plain(int32_t* __restrict dest, const int16_t* __restrict s, int32_t n,
                      int32_t left, int32_t right) {
  for (int32_t i = 0; i < n; i++) {
    dest[2 * i] = add_product(dest[2 * i], left, s[i]);
    dest[2 * i + 1] = add_product(dest[2 * i + 1], right, s[i]);
  }
}

bool fits_16_bits(int32_t gain) { return gain >= -32768 && gain <= 32767; }

// The pair of 16-bit words (low, high) as one 32-bit lane.
inline int32_t word_pair(int32_t low, int32_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                              (static_cast<uint32_t>(high) << 16));
}

// A step within this bound keeps the eight positions of one vector within
// 16 elements of the lowest: (4095 + 7 x 8777) >> 12 == 15.
constexpr int32_t WINDOW_STEP_LIMIT = 8777;

#if defined(__SSE2__)

// Eight frames at a time; the gains (left, right) as the words of
// (left, 0, right, 0, 0, left, 0, right), against a pair of samples (s_k,
// s_k+1) in every lane: lanes s_k x left, s_k x right, s_k+1 x left,
// s_k+1 x right.
int32_t mix_stereo_sse2(int32_t* dest, const int16_t* s, int32_t n, int32_t left, int32_t right) {
  const __m128i g = _mm_set_epi32(word_pair(0, right), word_pair(0, left), word_pair(right, 0),
                                  word_pair(left, 0));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i* d = reinterpret_cast<__m128i*>(dest + 2 * i);
    _mm_storeu_si128(
        d, _mm_add_epi32(_mm_loadu_si128(d), _mm_madd_epi16(_mm_shuffle_epi32(v, 0x00), g)));
    _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1),
                                          _mm_madd_epi16(_mm_shuffle_epi32(v, 0x55), g)));
    _mm_storeu_si128(d + 2, _mm_add_epi32(_mm_loadu_si128(d + 2),
                                          _mm_madd_epi16(_mm_shuffle_epi32(v, 0xAA), g)));
    _mm_storeu_si128(d + 3, _mm_add_epi32(_mm_loadu_si128(d + 3),
                                          _mm_madd_epi16(_mm_shuffle_epi32(v, 0xFF), g)));
  }
  return i;
}

// Each sample doubled into a lane (s_k, s_k) against (gain, 0).
int32_t mix_mono_sse2(int32_t* dest, const int16_t* s, int32_t n, int32_t gain) {
  const __m128i g = _mm_set1_epi32(word_pair(gain, 0));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i* d = reinterpret_cast<__m128i*>(dest + i);
    _mm_storeu_si128(
        d, _mm_add_epi32(_mm_loadu_si128(d), _mm_madd_epi16(_mm_unpacklo_epi16(v, v), g)));
    _mm_storeu_si128(
        d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), _mm_madd_epi16(_mm_unpackhi_epi16(v, v), g)));
  }
  return i;
}

#endif

#if defined(SONDREL_AVX2)

// Eight samples at a time from a window of 17 elements: the pair (d[i],
// d[i+1]) of every position is a 32-bit lane of the window loaded at the
// lowest element (an even offset) or one element later (an odd offset).
__attribute__((target("avx2"))) int32_t interpolate_avx2(const int16_t* data, int32_t readable,
                                                         int16_t* out, int32_t count, int32_t& pos,
                                                         int32_t step) {
  const __m256i offsets =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
  const __m256i mask = _mm256_set1_epi32(FRACTION_MASK);
  const __m256i unity = _mm256_set1_epi32(1 << FRACTION_BITS);
  const int64_t span = 7 * step;  // the last position of a vector from the first
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // The lowest element the eight positions read, and the window above it.
    const int64_t low = (step < 0 ? pos + span : pos) >> FRACTION_BITS;
    if (low < 0 || low + 17 > readable) break;
    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(pos), offsets);
    const __m256i rel = _mm256_sub_epi32(_mm256_srai_epi32(at, FRACTION_BITS),
                                         _mm256_set1_epi32(static_cast<int32_t>(low)));
    const __m256i lane = _mm256_srli_epi32(rel, 1);
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + low));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + low + 1));
    const __m256i pairs = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, lane)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, lane)),
                         _mm256_castsi256_ps(_mm256_slli_epi32(rel, 31))));
    const __m256i f = _mm256_and_si256(at, mask);
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(unity, f));
    const __m256i r = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), FRACTION_BITS);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    pos = static_cast<int32_t>(static_cast<uint32_t>(pos) + 8u * static_cast<uint32_t>(step));
  }
  return i;
}

// Sixteen frames at a time: each sample doubled, widened to (s_k, sign)
// lanes, against (left, 0), (right, 0).
__attribute__((target("avx2"))) int32_t mix_stereo_avx2(int32_t* dest, const int16_t* s, int32_t n,
                                                        int32_t left, int32_t right) {
  const __m256i g = _mm256_set1_epi64x(static_cast<int64_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(word_pair(right, 0))) << 32) |
      static_cast<uint32_t>(word_pair(left, 0))));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    __m256i* d = reinterpret_cast<__m256i*>(dest + 2 * i);
    const __m256i p0 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm_unpacklo_epi16(a, a)), g);
    const __m256i p1 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm_unpackhi_epi16(a, a)), g);
    const __m256i p2 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm_unpacklo_epi16(b, b)), g);
    const __m256i p3 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm_unpackhi_epi16(b, b)), g);
    _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), p0));
    _mm256_storeu_si256(d + 1, _mm256_add_epi32(_mm256_loadu_si256(d + 1), p1));
    _mm256_storeu_si256(d + 2, _mm256_add_epi32(_mm256_loadu_si256(d + 2), p2));
    _mm256_storeu_si256(d + 3, _mm256_add_epi32(_mm256_loadu_si256(d + 3), p3));
  }
  return i;
}

__attribute__((target("avx2"))) int32_t mix_mono_avx2(int32_t* dest, const int16_t* s, int32_t n,
                                                      int32_t gain) {
  const __m256i g = _mm256_set1_epi32(word_pair(gain, 0));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    __m256i* d = reinterpret_cast<__m256i*>(dest + i);
    const __m256i p0 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(a), g);
    const __m256i p1 = _mm256_madd_epi16(_mm256_cvtepi16_epi32(b), g);
    _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), p0));
    _mm256_storeu_si256(d + 1, _mm256_add_epi32(_mm256_loadu_si256(d + 1), p1));
  }
  return i;
}

#endif

}  // namespace

int32_t interpolate_run(bool avx2, const int16_t* data, int32_t readable, int16_t* out,
                        int32_t count, int32_t pos, int32_t step) {
  int32_t done = 0;
#if defined(SONDREL_AVX2)
  if (avx2 && step >= -WINDOW_STEP_LIMIT && step <= WINDOW_STEP_LIMIT)
    done = interpolate_avx2(data, readable, out, count, pos, step);
#else
  (void)avx2;
  (void)readable;
#endif
  return interpolate_samples(data, out + done, count - done, pos, step);
}

void mix_mono_run(bool avx2, int32_t* dest, const int16_t* s, int32_t n, int32_t gain) {
  int32_t done = 0;
  if (fits_16_bits(gain)) {
#if defined(SONDREL_AVX2)
    if (avx2) done = mix_mono_avx2(dest, s, n, gain);
#endif
#if defined(__SSE2__)
    done += mix_mono_sse2(dest + done, s + done, n - done, gain);
#endif
  }
  (void)avx2;
  mix_mono_plain(dest + done, s + done, n - done, gain);
}

void mix_stereo_run(bool avx2, int32_t* dest, const int16_t* s, int32_t n, int32_t left,
                    int32_t right) {
  int32_t done = 0;
  if (fits_16_bits(left) && fits_16_bits(right)) {
#if defined(SONDREL_AVX2)
    if (avx2) done = mix_stereo_avx2(dest, s, n, left, right);
#endif
#if defined(__SSE2__)
    done += mix_stereo_sse2(dest + 2 * done, s + done, n - done, left, right);
#endif
  }
  (void)avx2;
  mix_stereo_plain(dest + 2 * done, s + done, n - done, left, right);
}
