// The reverb.  All arithmetic is in floating point, every stored result
// truncated toward zero to a 32-bit integer (saturated, so that a runaway
// input cannot overflow).
#include "synth/reverb.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__SSE2__) && !defined(SONDREL_SCALAR_REVERB)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && \
    !defined(SONDREL_NO_AVX2) && !defined(SONDREL_SCALAR_REVERB)
#include <immintrin.h>
#endif

#include "base/player.h"
#include "synth/synth_state.h"

namespace {

constexpr double SEND_SCALE = 0.004330708661417323;  // 0.55 / 127

inline int32_t to_int(double x) {
  // Branch-free: min and max instructions, then the truncating conversion.
  x = x < 2147483647.0 ? x : 2147483647.0;
  x = x > -2147483648.0 ? x : -2147483648.0;
  return static_cast<int32_t>(x);
}

// The buffers of one line of the network (the left or the right one).
struct Line {
  int32_t *b1, *b2, *b3, *b4;
};

// One step of a line at positions p1..p4 for input x: its comb, fed by
// `feed` (a tap of a second buffer), and its low-pass, which keep `held` and
// `low` from step to step; t is the tap passed on from line to line, the
// comb's output goes into b1 negated with `negate`, and `gain` scales what
// goes back into b3.  Returns the tap of b2 the step replaced.
inline int32_t line_step(const Line& l, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t x,
                         int32_t feed, bool negate, double gain, int32_t& held, int32_t& low,
                         int32_t& t) {
  const int32_t c = to_int((static_cast<double>(l.b3[p3]) + feed) * 0.55 + held * 0.45 + t * 0.125);
  held = c;
  t = l.b4[p4];
  l.b4[p4] = l.b1[p1];
  l.b1[p1] = negate ? -c : c;
  const int32_t h = to_int((static_cast<double>(low) + x) * 0.5);
  low = to_int(static_cast<double>(h) - x);
  l.b3[p3] = to_int((l.b4[p4] - x * 0.12) * gain);
  const int32_t tap = l.b2[p2];
  l.b2[p2] = h;
  return tap;
}

bool all_zero(const int32_t* v, int32_t n) {
  int32_t any = 0;
  for (int32_t i = 0; i < n; i++) any |= v[i];
  return any == 0;
}

// With no input in the block and every line and filter at zero the lines
// stay at zero and the reverb adds exactly nothing: the output is the dry
// mix x 0.55, and the positions move on as the frames would have moved
// them.  Returns false (and does nothing) otherwise.
bool render_silent_reverb(ReverbState& r, int32_t* buffer, int32_t count) {
  count &= ~1;  // whole frames, as the line work takes them
  if ((r.hl | r.hr | r.ll | r.lr | r.el | r.er | r.t | r.u) != 0) return false;
  if (!all_zero(r.rev_in.data(), count)) return false;
  for (const auto& [line, len] : {std::pair{&r.b1l, r.len1},
                                  {&r.b1r, r.len1},
                                  {&r.b2l, r.len2},
                                  {&r.b2r, r.len2},
                                  {&r.b3l, r.len3},
                                  {&r.b3r, r.len3},
                                  {&r.b4l, r.len4},
                                  {&r.b4r, r.len4}})
    if (!all_zero(line->data(), len)) return false;
  int32_t* dry = r.dry.data();
  for (int32_t i = 0; i < count; i++) {
    buffer[i] = to_int(dry[i] * 0.55);
    dry[i] = 0;
  }
  const int32_t frames = count / 2;
  r.p1 = (r.p1 + frames) % r.len1;
  r.p2 = (r.p2 + frames) % r.len2;
  r.p3 = (r.p3 + frames) % r.len3;
  r.p4 = (r.p4 + frames) % r.len4;
  return true;
}

int32_t wrap_length(int32_t rate, double seconds, int32_t limit) {
  const int32_t n = static_cast<int32_t>(rate * seconds);
  return std::clamp(n, 1, limit);
}

}  // namespace

void init_reverb(Player& p, int32_t rate) {
  ReverbState& r = p.synth.effects.reverb;
  rate = std::clamp(rate, 4000, 65000);
  for (auto* b :
       {&r.b1l, &r.b1r, &r.b2l, &r.b2r, &r.b3l, &r.b3r, &r.b4l, &r.b4r, &r.rev_in, &r.dry})
    std::fill(b->begin(), b->end(), 0);
  r.p1 = r.p2 = r.p3 = r.p4 = 0;
  r.len1 = wrap_length(rate, 0.0053, ReverbState::B1_SIZE);
  r.len2 = wrap_length(rate, 0.0105, ReverbState::B2_SIZE);
  r.len3 = wrap_length(rate, 0.04412, ReverbState::B3_SIZE);
  r.len4 = wrap_length(rate, 0.021, ReverbState::B4_SIZE);
  r.hl = r.hr = r.ll = r.lr = r.el = r.er = r.t = r.u = 0;
}

namespace {

// The most sends of one pass: a group per channel and the block.
constexpr size_t MAX_SENDS = 33;

// One entry through every send: the dry sum saturated (exact in double
// precision for int32 values, min and max so that it vectorises), the
// reverb input truncated after each send as add_to_reverb stores it.
inline void add_sends_at(const ReverbSend* sends, const double* gains, size_t n, int32_t i,
                         int32_t* dry, int32_t* in) {
  double d = dry[i];
  int32_t r = in[i];
  for (size_t g = 0; g < n; g++) {
    const double x = sends[g].buffer[i];
    d = d + x;
    d = d < 2147483647.0 ? d : 2147483647.0;
    d = d > -2147483648.0 ? d : -2147483648.0;
    r = to_int(r + gains[g] * x);
  }
  dry[i] = static_cast<int32_t>(d);
  in[i] = r;
}

#if defined(__SSE2__) && !defined(SONDREL_SCALAR_REVERB)

// Two entries at a time from entry i, each operation as add_sends_at does
// it; returns the entry it stopped at.
int32_t add_sends_sse2(const ReverbSend* sends, const double* gains, size_t n, int32_t i,
                       int32_t count, int32_t* dry, int32_t* in) {
  const __m128d top = _mm_set1_pd(2147483647.0), bottom = _mm_set1_pd(-2147483648.0);
  for (; i + 2 <= count; i += 2) {
    __m128d d = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dry + i)));
    __m128d r = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
    for (size_t g = 0; g < n; g++) {
      const __m128d x =
          _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sends[g].buffer + i)));
      d = _mm_max_pd(_mm_min_pd(_mm_add_pd(d, x), top), bottom);
      const __m128d y = _mm_add_pd(r, _mm_mul_pd(_mm_set1_pd(gains[g]), x));
      r = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(y, top), bottom)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dry + i), _mm_cvttpd_epi32(d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(in + i), _mm_cvttpd_epi32(r));
  }
  return i;
}

#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && \
    !defined(SONDREL_NO_AVX2) && !defined(SONDREL_SCALAR_REVERB)
#define SONDREL_REVERB_AVX2 1

// Four entries at a time from entry i.
__attribute__((target("avx2"))) int32_t add_sends_avx2(const ReverbSend* sends, const double* gains,
                                                       size_t n, int32_t i, int32_t count,
                                                       int32_t* dry, int32_t* in) {
  const __m256d top = _mm256_set1_pd(2147483647.0), bottom = _mm256_set1_pd(-2147483648.0);
  for (; i + 4 <= count; i += 4) {
    __m256d d = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dry + i)));
    __m256d r = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    for (size_t g = 0; g < n; g++) {
      const __m256d x = _mm256_cvtepi32_pd(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(sends[g].buffer + i)));
      d = _mm256_max_pd(_mm256_min_pd(_mm256_add_pd(d, x), top), bottom);
      const __m256d y = _mm256_add_pd(r, _mm256_mul_pd(_mm256_set1_pd(gains[g]), x));
      r = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(y, top), bottom)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dry + i), _mm256_cvttpd_epi32(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(in + i), _mm256_cvttpd_epi32(r));
  }
  return i;
}

#endif

}  // namespace

void add_to_reverb(Player& p, std::span<const ReverbSend> sends, int32_t count) {
  ReverbState& r = p.synth.effects.reverb;
  count = std::clamp(count, 0, ReverbState::ACCUMULATOR_SIZE);
  int32_t* dry = r.dry.data();
  int32_t* in = r.rev_in.data();
  while (!sends.empty()) {
    const size_t n = std::min(sends.size(), MAX_SENDS);
    std::array<double, MAX_SENDS> gains;
    for (size_t g = 0; g < n; g++) gains[g] = sends[g].level * SEND_SCALE;
    int32_t i = 0;
#if defined(SONDREL_REVERB_AVX2)
    if (p.synth.render.avx2) i = add_sends_avx2(sends.data(), gains.data(), n, i, count, dry, in);
#endif
#if defined(__SSE2__) && !defined(SONDREL_SCALAR_REVERB)
    i = add_sends_sse2(sends.data(), gains.data(), n, i, count, dry, in);
#endif
    for (; i < count; i++) add_sends_at(sends.data(), gains.data(), n, i, dry, in);
    sends = sends.subspan(n);
  }
}

void add_to_reverb(Player& p, const int32_t* buffer, int32_t count, int level) {
  const ReverbSend send{buffer, level};
  add_to_reverb(p, std::span<const ReverbSend>(&send, 1), count);
}

#if defined(__SSE2__) && !defined(SONDREL_SCALAR_REVERB)

namespace {

// Two int32 values as the two lanes (left, right) of a vector of doubles.
inline __m128d pair(int32_t l, int32_t r) {
  return _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(l), _mm_cvtsi32_si128(r)));
}
// to_int on both lanes: the two low int32 lanes of the result.
inline __m128i to_int2(__m128d x) {
  x = _mm_min_pd(x, _mm_set1_pd(2147483647.0));
  x = _mm_max_pd(x, _mm_set1_pd(-2147483648.0));
  return _mm_cvttpd_epi32(x);
}
inline int32_t lane1(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)); }

}  // namespace

// Both lines at once, left in lane 0 and right in lane 1.  What the right
// line takes from the left one in a frame (the feed u and the tap t) are
// the entries of B2L and B4L before the left step replaces them, and what
// the left takes from the right one comes from the frame before: so both
// lanes can be read first and run together, each operation as the scalar
// form does it (line_step), in the same order.
void render_reverb(Player& p, int32_t* buffer, int32_t count) {
  ReverbState& r = p.synth.effects.reverb;
  count = std::clamp(count, 0, ReverbState::ACCUMULATOR_SIZE);
  if (render_silent_reverb(r, buffer, count)) return;
  int32_t* in = r.rev_in.data();
  int32_t* dry = r.dry.data();
  int32_t *const b1l = r.b1l.data(), *const b1r = r.b1r.data();
  int32_t *const b2l = r.b2l.data(), *const b2r = r.b2r.data();
  int32_t *const b3l = r.b3l.data(), *const b3r = r.b3r.data();
  int32_t *const b4l = r.b4l.data(), *const b4r = r.b4r.data();
  const int32_t len1 = r.len1, len2 = r.len2, len3 = r.len3, len4 = r.len4;
  int32_t p1 = r.p1, p2 = r.p2, p3 = r.p3, p4 = r.p4;
  int32_t t = r.t, u = r.u;
  // The filter states, held as doubles (exactly the int32 values).
  __m128d held = pair(r.hl, r.hr), low = pair(r.ll, r.lr), echo = pair(r.el, r.er);
  const __m128d k055 = _mm_set1_pd(0.55), k045 = _mm_set1_pd(0.45);
  const __m128d k0125 = _mm_set1_pd(0.125), k05 = _mm_set1_pd(0.5);
  const __m128d k012 = _mm_set1_pd(0.12), k09 = _mm_set1_pd(0.9);
  const __m128d k048 = _mm_set1_pd(0.48), k04 = _mm_set1_pd(0.4);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i + 1 < count; i += 2) {
    const int32_t tap2l = b2l[p2], tap2r = b2r[p2];
    const int32_t tap4l = b4l[p4], tap4r = b4r[p4];
    const int32_t move1l = b1l[p1], move1r = b1r[p1];
    const __m128i xi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
    const __m128d x = _mm_cvtepi32_pd(xi);
    const __m128d d = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dry + i)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(in + i), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dry + i), zero);

    // The combs: left fed by the right line's taps of the frame before,
    // right by the left line's taps of this one.
    const __m128d feed = pair(u, tap2l);
    const __m128d tin = pair(t, tap4l);
    __m128d a = _mm_add_pd(pair(b3l[p3], b3r[p3]), feed);
    a = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, k055), _mm_mul_pd(held, k045)), _mm_mul_pd(tin, k0125));
    const __m128i c = to_int2(a);
    held = _mm_cvtepi32_pd(c);
    const int32_t cl = _mm_cvtsi128_si32(c);
    b1l[p1] = static_cast<int32_t>(0u - static_cast<uint32_t>(cl));
    b1r[p1] = lane1(c);
    b4l[p4] = move1l;
    b4r[p4] = move1r;

    // The low-passes.
    const __m128i h = to_int2(_mm_mul_pd(_mm_add_pd(low, x), k05));
    const __m128d hd = _mm_cvtepi32_pd(h);
    low = _mm_cvtepi32_pd(to_int2(_mm_sub_pd(hd, x)));
    const __m128i b3 =
        to_int2(_mm_mul_pd(_mm_sub_pd(pair(move1l, move1r), _mm_mul_pd(x, k012)), k09));
    b3l[p3] = _mm_cvtsi128_si32(b3);
    b3r[p3] = lane1(b3);
    b2l[p2] = _mm_cvtsi128_si32(h);
    b2r[p2] = lane1(h);

    // The early part and the output, each line with its own tap.
    const __m128d tout = pair(tap4l, tap4r);
    echo = _mm_cvtepi32_pd(to_int2(_mm_add_pd(_mm_mul_pd(tout, k048), _mm_mul_pd(echo, k04))));
    const __m128i out = to_int2(_mm_add_pd(_mm_add_pd(echo, tout), _mm_mul_pd(d, k055)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + i), out);

    u = tap2r;
    t = tap4r;
    if (++p1 >= len1) p1 = 0;
    if (++p2 >= len2) p2 = 0;
    if (++p3 >= len3) p3 = 0;
    if (++p4 >= len4) p4 = 0;
  }
  r.p1 = p1, r.p2 = p2, r.p3 = p3, r.p4 = p4;
  const __m128i hi = _mm_cvttpd_epi32(held), li = _mm_cvttpd_epi32(low);
  const __m128i ei = _mm_cvttpd_epi32(echo);
  r.hl = _mm_cvtsi128_si32(hi), r.hr = lane1(hi);
  r.ll = _mm_cvtsi128_si32(li), r.lr = lane1(li);
  r.el = _mm_cvtsi128_si32(ei), r.er = lane1(ei);
  r.t = t, r.u = u;
}

#else

// The scalar form, for targets without SSE2: the same steps one line at a
// time.
void render_reverb(Player& p, int32_t* buffer, int32_t count) {
  ReverbState& r = p.synth.effects.reverb;
  count = std::clamp(count, 0, ReverbState::ACCUMULATOR_SIZE);
  if (render_silent_reverb(r, buffer, count)) return;
  int32_t* in = r.rev_in.data();
  int32_t* dry = r.dry.data();
  const Line left{r.b1l.data(), r.b2l.data(), r.b3l.data(), r.b4l.data()};
  const Line right{r.b1r.data(), r.b2r.data(), r.b3r.data(), r.b4r.data()};
  int32_t p1 = r.p1, p2 = r.p2, p3 = r.p3, p4 = r.p4;
  int32_t hl = r.hl, hr = r.hr, ll = r.ll, lr = r.lr, el = r.el, er = r.er, t = r.t, u = r.u;
  for (int32_t i = 0; i + 1 < count; i += 2) {
    // Left.
    int32_t x = in[i];
    in[i] = 0;
    u = line_step(left, p1, p2, p3, p4, x, u, true, 0.9, hl, ll, t);
    el = to_int(t * 0.48 + el * 0.4);
    buffer[i] = to_int((static_cast<double>(el) + t) + dry[i] * 0.55);
    dry[i] = 0;

    // Right, with the taps the left side left.
    x = in[i + 1];
    in[i + 1] = 0;
    u = line_step(right, p1, p2, p3, p4, x, u, false, 0.9, hr, lr, t);
    er = to_int(t * 0.48 + er * 0.4);
    buffer[i + 1] = to_int((static_cast<double>(er) + t) + dry[i + 1] * 0.55);
    dry[i + 1] = 0;

    if (++p1 >= r.len1) p1 = 0;
    if (++p2 >= r.len2) p2 = 0;
    if (++p3 >= r.len3) p3 = 0;
    if (++p4 >= r.len4) p4 = 0;
  }
  r.p1 = p1, r.p2 = p2, r.p3 = p3, r.p4 = p4;
  r.hl = hl, r.hr = hr, r.ll = ll, r.lr = lr, r.el = el, r.er = er, r.t = t, r.u = u;
}

#endif

void render_mono_reverb(Player& p, int32_t* buffer, int32_t count) {
  ReverbState& r = p.synth.effects.reverb;
  const Line left{r.b1l.data(), r.b2l.data(), r.b3l.data(), r.b4l.data()};
  const Line right{r.b1r.data(), r.b2r.data(), r.b3r.data(), r.b4r.data()};
  int32_t p1 = r.p1, p2 = r.p2, p3 = r.p3, p4 = r.p4;
  int32_t hl = r.hl, hr = r.hr, ll = r.ll, lr = r.lr, er = r.er, t = r.t, u = r.u;
  for (int32_t i = 0; i < count; i++) {
    const int32_t x = to_int(buffer[i] * 0.7);
    // The left line.
    const int32_t a = line_step(left, p1, p2, p3, p4, x, u, true, 0.7, hl, ll, t);
    // The right line, fed by the left one's tap.
    u = line_step(right, p1, p2, p3, p4, x, a, false, 0.7, hr, lr, t);
    er = to_int(t * 0.48 + er * 0.4);
    buffer[i] = to_int(static_cast<double>(er) + t + x);

    if (++p1 >= r.len1) p1 = 0;
    if (++p2 >= r.len2) p2 = 0;
    if (++p3 >= r.len3) p3 = 0;
    if (++p4 >= r.len4) p4 = 0;
  }
  r.p1 = p1, r.p2 = p2, r.p3 = p3, r.p4 = p4;
  r.hl = hl, r.hr = hr, r.ll = ll, r.lr = lr, r.er = er, r.t = t, r.u = u;
}

void compute_reverb_groups(Player& p) {
  std::array<Channel, MAX_CHANNELS>& ch = p.synth.channel;
  // The highest channel with a send of its own (0 or more).
  int top = MAX_CHANNELS - 1;
  for (; top >= 0; top--) {
    const int level = ch[top].reverb_level;
    if (level == -1) {
      ch[top].reverb_group = -1;
      continue;
    }
    if (level >= 0) break;
  }
  for (int j = 0; j <= top; j++) {
    const int level = ch[j].reverb_level;
    if (level == -1) {
      ch[j].reverb_group = -1;
      continue;
    }
    int k = 0;
    while (ch[k].reverb_level != level) k++;  // ends at j at the latest
    ch[j].reverb_group = k;
  }
}
