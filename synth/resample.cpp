// The resampler.  Every stretch of output has its length computed once (a
// division), so the inner loop does one multiply, one shift and two loads per
// sample without bound tests.
#include "synth/resample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "instruments/instrument.h"
#include "synth/channel.h"
#include "synth/modulation.h"
#include "synth/simd_kernels.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

enum class Form { Plain, Forward, PingPong };

// The walk of one request: the voice, its channel (portamento recomputes
// the frequency) and whether the data ran out.  A request served in one
// piece from a cached copy's data is not copied: `direct` points at it
// (only where the walk writes from the start of the buffer, `may_point`).
struct Walk {
  const RenderContext& ctx;
  Voice& vr;
  Channel& ch;
  bool ended = false;
  bool may_point = false;
  const int16_t* direct = nullptr;
};

// c whole samples of a cached copy from `from`: pointed at when the
// request is this one piece, else copied to `out`.
void take_whole(Walk& w, int16_t* out, const int16_t* from, int32_t c) {
  if (w.may_point && c > 0) {
    w.direct = from;
    return;
  }
  if (c > 0) std::memcpy(out, from, sizeof(int16_t) * c);
}

// The interpolation loop in the form the context chooses, within the
// sample's data and its guard element.
int32_t interpolate(const Walk& w, int16_t* out, int32_t count, int32_t pos, int32_t step) {
  const Sample& sm = *w.vr.sample;
  return interpolate_run(w.ctx.avx2, sm.data, (sm.data_length >> FRACTION_BITS) + 1, out, count,
                         pos, step);
}

// The data ran out: the slot is free, and the caller announces the end.
void end_voice(Walk& w) {
  w.vr.status = VoiceFree;
  w.ended = true;
}

// Samples until `pos` reaches `limit` moving by `step` (the designed count:
// integer division truncating toward zero), as a 64-bit value.
int64_t stretch_count(int64_t limit, int64_t pos, int64_t step) {
  return (limit + step - pos - 1) / step;
}

int32_t clamp_count(int64_t k, int32_t remaining) {
  if (k <= 0) return 0;
  return k < remaining ? static_cast<int32_t>(k) : remaining;
}

// A loop the walks can follow without leaving the data or stalling.
bool loop_is_sound(const Sample& sm) {
  return sm.loop_start >= 0 && sm.loop_start < sm.loop_end && sm.loop_end <= sm.data_length;
}

// After a vibrato update the counter restarts at the ratio (at least one
// sample, so that a stretch always moves).
void restart_vibrato(Walk& w, bool backwards) {
  Voice& vr = w.vr;
  vr.step = update_vibrato(w.ctx, vr, backwards);
  vr.vib_counter = vr.vib_ratio > 0 ? vr.vib_ratio : 1;
}

// --- Plain form: no loop; the voice ends at the end of the data. ------------

int32_t plain_form(Walk& w, int16_t* out, int32_t n) {
  Voice& vr = w.vr;
  const Sample& sm = *vr.sample;
  if (vr.cache_entry && vr.step == 4096) {
    // A cached copy at its own pitch: whole samples.
    const int32_t i0 = vr.pos >> FRACTION_BITS;
    const int32_t end = std::min(sm.loop_end, sm.data_length) >> FRACTION_BITS;
    if (static_cast<int64_t>(i0) + n < end) {
      take_whole(w, out, sm.data + i0, n);
      vr.pos += n << FRACTION_BITS;
      return n;
    }
    const int32_t c = std::max(end - i0, 0);
    take_whole(w, out, sm.data + i0, c);
    vr.pos = end << FRACTION_BITS;
    end_voice(w);
    return c;
  }
  const int32_t s = std::abs(vr.step);
  if (s == 0) {
    // Standing still at or past the end of the data: nothing is left to
    // read (the last point and its neighbour lie before the end).
    if (vr.pos >= sm.data_length) {
      end_voice(w);
      return 0;
    }
    interpolate(w, out, n, vr.pos, 0);
    return n;
  }
  const int64_t k = stretch_count(sm.data_length, vr.pos, s);
  if (k > n) {
    vr.pos = interpolate(w, out, n, vr.pos, s);
    return n;
  }
  const int32_t c = clamp_count(k, n);
  vr.pos = interpolate(w, out, c, vr.pos, s);
  end_voice(w);
  return c > 0 ? c - 1 : 0;
}

// The counter is tested per sample: at 0 a new step is taken and the
// counter restarts, otherwise it counts down; so one step serves
// vib_ratio + 1 samples.
int32_t plain_vibrato_form(Walk& w, int16_t* out, int32_t n) {
  Voice& vr = w.vr;
  const Sample& sm = *vr.sample;
  int32_t made = 0;
  while (made < n) {
    const bool fresh = vr.vib_counter <= 0;
    if (fresh) restart_vibrato(w, false);
    const int32_t run = fresh ? vr.vib_counter + 1 : vr.vib_counter;
    const int32_t s = std::abs(vr.step);
    if (s == 0 && vr.pos >= sm.data_length) {
      end_voice(w);  // standing at the end, as in the plain form
      return made;
    }
    const int64_t k = s ? stretch_count(sm.data_length, vr.pos, s) : INT64_MAX;
    const int32_t c = clamp_count(std::min<int64_t>(k, run), n - made);
    vr.pos = interpolate(w, out + made, c, vr.pos, s);
    made += c;
    vr.vib_counter -= fresh ? c - 1 : c;
    if (vr.vib_counter < 0) vr.vib_counter = 0;
    if (s && vr.pos >= sm.data_length) {
      end_voice(w);
      return made > 0 ? made - 1 : 0;
    }
  }
  return made;
}

// --- Forward loop. ------------------------------------------------------------

// Brings a position at or past the loop end back into the loop.
int32_t wrap_forward(int32_t pos, int32_t loop_start, int32_t loop_end) {
  if (pos < loop_end) return pos;
  const int64_t len = static_cast<int64_t>(loop_end) - loop_start;
  const int64_t over = static_cast<int64_t>(pos) - loop_end;
  return static_cast<int32_t>(pos - (over / len + 1) * len);
}

int32_t forward_form(Walk& w, int16_t* out, int32_t n, bool vibrato) {
  Voice& vr = w.vr;
  const Sample& sm = *vr.sample;
  if (!vibrato && vr.cache_entry && vr.step == 4096 &&
      ((sm.loop_end - sm.loop_start) >> FRACTION_BITS) > 0) {
    const int32_t le = sm.loop_end >> FRACTION_BITS;
    const int32_t len = (sm.loop_end - sm.loop_start) >> FRACTION_BITS;
    const int32_t frac = vr.pos & FRACTION_MASK;
    int32_t i = vr.pos >> FRACTION_BITS;
    int32_t made = 0;
    while (made < n) {
      if (i >= le) i -= ((i - le) / len + 1) * len;
      const int32_t c = std::min(n - made, le - i);
      if (made == 0 && c == n)
        take_whole(w, out, sm.data + i, c);  // within the loop: in place
      else
        std::memcpy(out + made, sm.data + i, sizeof(int16_t) * c);
      i += c;
      made += c;
    }
    vr.pos = (i << FRACTION_BITS) | frac;
    return n;
  }
  int32_t made = 0;
  while (made < n) {
    vr.pos = wrap_forward(vr.pos, sm.loop_start, sm.loop_end);
    if (vibrato && vr.vib_counter <= 0) restart_vibrato(w, false);
    const int32_t s = std::abs(vr.step);
    int64_t k = s ? stretch_count(sm.loop_end, vr.pos, s) : INT64_MAX;
    if (vibrato) k = std::min<int64_t>(k, vr.vib_counter);
    const int32_t c = clamp_count(k, n - made);
    vr.pos = interpolate(w, out + made, c, vr.pos, s);
    made += c;
    if (vibrato) vr.vib_counter -= c;
  }
  return made;
}

// --- Ping-pong loop. --------------------------------------------------------------

// Reflects a position `over` past the loop end (or, `at_start`, before the
// loop start) back into the loop.  An overshoot of up to one loop length is
// the mirror image at that edge with the direction reversed; a step longer
// than the loop folds the walk over the loop as often as it takes (in 64
// bits), so the position never leaves ls..le, and so never the data.
void reflect(Voice& vr, int32_t ls, int32_t le, int64_t over, bool at_start) {
  const int64_t len = int64_t{le} - ls;
  int64_t m = over;
  bool reverse = true;
  if (m > len) {
    m %= 2 * len;
    if (m > len) {
      m -= len;  // past the opposite edge and back: the same direction
      reverse = false;
    }
  }
  const bool from_start = at_start == reverse;
  vr.pos = static_cast<int32_t>(from_start ? ls + m : le - m);
  if (reverse) vr.step = -vr.step;
}

int32_t pingpong_form(Walk& w, int16_t* out, int32_t n, bool vibrato) {
  Voice& vr = w.vr;
  const Sample& sm = *vr.sample;
  const int32_t ls = sm.loop_start;
  const int32_t le = sm.loop_end;
  int32_t made = 0;
  while (made < n) {
    if (vibrato && vr.vib_counter <= 0) restart_vibrato(w, vr.step < 0);
    const int32_t step = vr.step;
    if (step == 0) {
      interpolate(w, out + made, n - made, vr.pos, 0);
      return n;
    }
    // Moving forward the stretch runs to the loop end (to the loop start
    // first while entering the loop); moving backward to the loop start.
    const int32_t limit = step > 0 ? (vr.pos < ls ? ls : le) : ls;
    int64_t k = stretch_count(limit, vr.pos, step);
    // The backward count may reach one position below the loop start; at a
    // loop starting at 0 that would be before the data.
    if (step < 0 && k > 0 && vr.pos + (k - 1) * static_cast<int64_t>(step) < 0) k--;
    if (vibrato) k = std::min<int64_t>(k, vr.vib_counter);
    int32_t c = clamp_count(k, n - made);
    if (vibrato) vr.vib_counter -= c;
    if (c > 0 && step < 0 && (vr.pos & FRACTION_MASK) == 0 &&
        (vr.pos >> FRACTION_BITS) >= (sm.data_length >> FRACTION_BITS)) {
      // Reflected exactly onto a loop end at the end of the data: the
      // interpolation weight of the element after the guard is 0, so the
      // guard itself is the sample (and nothing past it is read).
      out[made++] = sm.data[vr.pos >> FRACTION_BITS];
      vr.pos += step;
      c--;
    }
    vr.pos = interpolate(w, out + made, c, vr.pos, step);
    made += c;
    if (step > 0 && vr.pos >= le) {
      reflect(vr, ls, le, vr.pos - int64_t{le}, false);
    } else if (step < 0 && vr.pos <= ls) {
      reflect(vr, ls, le, int64_t{ls} - vr.pos, true);
    }
  }
  return made;
}

int32_t render_form(Walk& w, Form form, int16_t* out, int32_t n, bool vibrato) {
  switch (form) {
    case Form::Plain:
      return vibrato ? plain_vibrato_form(w, out, n) : plain_form(w, out, n);
    case Form::Forward:
      return forward_form(w, out, n, vibrato);
    default:
      return pingpong_form(w, out, n, vibrato);
  }
}

// --- Portamento: the pitch moves toward the note every porta_ratio samples. ---

int32_t portamento_walk(Walk& w, Form form, int16_t* out, int32_t n) {
  Voice& vr = w.vr;
  vr.cache_entry = nullptr;
  int32_t made = 0;
  while (made < n) {
    if (vr.porta_counter <= 0) {
      if (vr.porta_offset < 0 && -vr.porta_offset >= vr.porta_step)
        vr.porta_offset += vr.porta_step;
      else if (vr.porta_offset >= vr.porta_step)
        vr.porta_offset -= vr.porta_step;
      else
        vr.porta_offset = 0;
      if (vr.porta_offset == 0) vr.porta_ratio = 0;
      compute_frequency(w.ctx, vr, w.ch);
      vr.porta_counter = vr.porta_ratio;
      if (vr.porta_counter <= 0) {
        vr.porta_counter = 0;
        return made + render_form(w, form, out + made, n - made, vr.vib_ratio != 0);
      }
    }
    const int32_t piece = std::min(vr.porta_counter, n - made);
    const int32_t got = render_form(w, form, out + made, piece, vr.vib_ratio != 0);
    if (vr.status == VoiceFree) return made + got;
    made += piece;
    vr.porta_counter -= piece;
  }
  return made;
}

}  // namespace

Resampled resample_voice(const RenderContext& ctx, Voice& vr, Channel& ch, int32_t n) {
  const Sample& sm = *vr.sample;
  int32_t count = std::clamp<int32_t>(n, 0, static_cast<int32_t>(ctx.resample_buffer.size()));
  Walk w{ctx, vr, ch};

  if (sm.sample_rate == 0) {
    // Already at the output rate: the data themselves.
    const int32_t i = vr.pos >> FRACTION_BITS;
    const int32_t k = (sm.data_length >> FRACTION_BITS) - i;
    if (count < k) {
      vr.pos += count << FRACTION_BITS;
    } else {
      end_voice(w);
      count = k > 0 ? k : 0;
    }
    return {{sm.data + i, static_cast<size_t>(count)}, w.ended ? VoiceEnd::Announced : VoiceEnd::None};
  }

  const bool loops = (sm.modes & SAMPLE_LOOPING) &&
                     ((sm.modes & SAMPLE_ENVELOPE) || (vr.status & (VoiceOn | VoiceSustained))) &&
                     loop_is_sound(sm);
  Form form = Form::Plain;
  if (loops) {
    if (sm.modes & SAMPLE_PINGPONG) {
      form = Form::PingPong;
      vr.cache_entry = nullptr;
    } else {
      form = Form::Forward;
    }
  }

  int16_t* out = ctx.resample_buffer.data();
  if (vr.porta_ratio != 0) {
    count = portamento_walk(w, form, out, count);
  } else if (vr.vib_ratio != 0) {
    vr.cache_entry = nullptr;
    count = render_form(w, form, out, count, true);
  } else {
    w.may_point = true;
    count = render_form(w, form, out, count, false);
  }
  const int16_t* from = w.direct ? w.direct : out;
  return {{from, static_cast<size_t>(count)}, w.ended ? VoiceEnd::Announced : VoiceEnd::None};
}
