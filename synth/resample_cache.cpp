// The resample cache and its pre-scan.
#include "synth/resample_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "output/output_state.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

constexpr double LIMIT = 2147483648.0;   // 2^31
// The value is 1023 * 4096 + 1, so a resampled loop of up to exactly 1023 whole output samples
// counts as short.
constexpr int32_t SHORT_LOOP = 4190209;  // loops below this (20.12) are unrolled
constexpr int32_t CROSSFADE = 256;       // samples

// Adding the note to the address puts neighbouring notes of one sample in neighbouring buckets.
// Different pairs can still share a bucket, so find_entry compares both the note and the sample.
int bucket_of(const Sample* sample, int note) {
  return static_cast<int>((reinterpret_cast<uintptr_t>(sample) + static_cast<uintptr_t>(note)) %
                          ResampleCacheState::BUCKETS);
}

CacheEntry* find_entry(ResampleCacheState& c, const Sample* sample, int note) {
  for (CacheEntry* e = c.bucket[bucket_of(sample, note)]; e; e = e->next)
    if (e->note == note && e->source == sample) return e;
  return nullptr;
}

// The note whose frequency the voice starts at, or -1.
int entry_note(const Player& p, const Voice& v) {
  const auto& table = p.inst.note_freq_table;
  // The voice's own key is tried before the table is searched, so it wins if several keys have the
  // same frequency. The match is exact: a frequency that is not in the table gives -1 and the
  // voice is not counted.
  if (table[v.note & 127] == v.base_freq) return v.note & 127;
  for (int n = 0; n < 128; n++)
    if (table[n] == v.base_freq) return n;
  return -1;
}

// Only the upper bound is clamped, so `b` must not be negative; cache_note_off drops negative
// lengths before it calls this.
int32_t saturating_add(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{a} + b, INT32_MAX));
}

// The sample at 20.12 position `pos` by linear interpolation; positions past
// the data read its guard.
int16_t interpolate_at(const Sample& s, int64_t pos) {
  const int64_t count = s.data_length >> FRACTION_BITS;
  const int64_t i = pos >> FRACTION_BITS;
  // Position count - 1 interpolates towards data[count], so the source must have one readable
  // sample after data_length.
  if (i >= count) return s.data[count];
  const int32_t a = s.data[i];
  const int32_t b = s.data[i + 1];
  // With a = 100, b = 200 and a fraction of 1024 (a quarter), this gives 100 + ((100 * 1024) >>
  // 12) = 125. The widest difference, 65535, times 4095 still fits in 32 bits.
  return static_cast<int16_t>(
      a + (((b - a) * static_cast<int32_t>(pos & FRACTION_MASK)) >> FRACTION_BITS));
}

// Fills `out` (n samples) from the source at the geometry's step.
void fill_copy(const Sample& src, const CacheGeometry& g, int16_t* out) {
  // The step is already a multiple of 1/4096, so the product is whole (1.5 gives 6144) and the 0.5
  // only absorbs floating-point error.
  const int64_t incr = static_cast<int64_t>(g.step * 4096 + 0.5);
  const bool looping = (src.modes & SAMPLE_LOOPING) && src.loop_end > src.loop_start;
  const int64_t loop_len = int64_t{src.loop_end} - src.loop_start;
  int64_t pos = 0;
  for (int32_t i = 0; i < g.length; i++) {
    // A looping source goes back before it is read at or past its loop end, so what follows the
    // loop never enters the copy. The rest of the output is filled with further passes of the
    // loop, which is how short loops get unrolled.
    if (looping && pos >= src.loop_end) pos -= loop_len;
    out[i] = interpolate_at(src, pos);
    pos += incr;
  }
}

// The end of the copy's loop fades into the samples before its start, so
// that the jump back is smooth; then the guard sample at the loop end
// repeats the loop start.  (A copy without a loop keeps the guard that
// repeats its last sample.)
void finish_copy(int16_t* d, const CacheGeometry& g, bool looping) {
  const int32_t ls = g.loop_start >> FRACTION_BITS;
  const int32_t le = g.loop_end >> FRACTION_BITS;
  if (looping) {
    // The fade reads the k samples before the loop start and rewrites the last k of the loop, so k
    // is limited by both lengths. With ls = 100 and le = 1300, k is 100 and d[1200..1299] fade
    // into d[0..99]. A loop starting at 0 gives k = 0, and the division by k is never reached.
    const int32_t k = std::min(ls >= CROSSFADE ? CROSSFADE : ls, le - ls);
    for (int32_t j = 0; j < k; j++) {
      const double w = static_cast<double>(j) / k;
      const double y = (1.0 - w) * d[le - k + j] + w * d[ls - k + j];
      d[le - k + j] = static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
    }
  }
  // The area reserves one sample past g.length, so le == g.length is still a valid index and
  // replaces the guard there.
  if (looping && le <= g.length) d[le] = d[ls];
}

void copy_record(const Sample& src, Sample& dst) { dst.copy_parameters_from(src); }

const char* scaled_unit(double v, double* scaled) {
  if (v < 1048576.0) {
    *scaled = v / 1024.0;
    return "K";
  }
  *scaled = v / 1048576.0;
  return "M";
}

// Recognises a copy by its address: the data must lie inside the area, whose size in bytes is
// halved because it holds 16-bit samples.
bool is_cached_copy(const ResampleCacheState& c, const Sample* s) {
  if (!c.area || !s->data) return false;
  return s->data >= c.area.get() && s->data < c.area.get() + c.size_bytes / 2;
}

}  // namespace

// Works only from its arguments and changes nothing, so cache_build can call it once to choose
// pairs and again to make the copies. Every rejection returns a length of 0.
CacheGeometry cache_geometry(const Player& p, const Sample& s, int note) {
  CacheGeometry g;
  const int32_t rate = p.synth.render.rate;
  const int32_t nf = p.inst.note_freq_table[note & 127];
  if (s.sample_rate <= 0 || s.root_freq <= 0 || nf <= 0 || rate <= 0 || s.data_length <= 0)
    return g;
  // The ratio is the number of source samples per output sample: a 44100 Hz sample played at its
  // root frequency into 22050 Hz output gives 2.0. The casts make the products double, as they
  // could overflow 32 bits.
  const double ratio =
      static_cast<double>(nf) * s.sample_rate / (static_cast<double>(s.root_freq) * rate);
  // Truncation gives the step that 20.12 positions can express. A ratio below 1/4096 becomes 0 and
  // must be rejected before the divisions below.
  const double step = std::trunc(ratio * 4096) / 4096;
  if (step <= 0) return g;
  // These quotients are converted to int32_t next, and converting a double that is out of range is
  // undefined, so the test has to come first.
  if (s.data_length / step >= LIMIT || s.loop_start / step >= LIMIT || s.loop_end / step >= LIMIT)
    return g;
  g.step = step;
  const int32_t ls = static_cast<int32_t>(s.loop_start / step + 0.5);
  int32_t le = static_cast<int32_t>(s.loop_end / step + 0.5);
  int64_t n = static_cast<int64_t>(s.data_length / step / 4096 + 0.5);
  if (s.modes & SAMPLE_LOOPING) {
    // The step is already stored in g, so a fresh geometry is returned for a loop that is empty,
    // reversed or runs past the data.
    if (s.loop_start < 0 || s.loop_end <= s.loop_start || s.loop_end > s.data_length)
      return CacheGeometry{};
    if (le - ls < SHORT_LOOP) {
      const double loop = (static_cast<double>(s.loop_end) - s.loop_start) / step;
      // Adds enough passes to make the loop longer than 1024 samples. A 100-sample loop from 0 at
      // step 1 gives trunc(10.2401) + 1 = 11 extra passes, moving the loop end from 100 to 1200.
      // The 0.0001 keeps a quotient that should be whole from falling just below it.
      const double times = std::trunc(1024 / (loop / 4096) + 0.0001) + 1;
      const double unrolled = s.loop_end / step + loop * times + 0.5;
      if (unrolled >= LIMIT) return CacheGeometry{};
      const int32_t le2 = static_cast<int32_t>(unrolled);
      n += (le2 - le) >> FRACTION_BITS;
      le = le2;
    }
  }
  // The loop points are cut to whole samples because finish_copy uses them as array indices. This
  // changes the loop length by less than one sample, a small share of a loop that has been
  // unrolled.
  g.loop_start = ls & ~FRACTION_MASK;
  g.loop_end = le & ~FRACTION_MASK;
  // The copy holds its whole loop.
  if ((s.modes & SAMPLE_LOOPING) && (g.loop_end >> FRACTION_BITS) > n)
    n = g.loop_end >> FRACTION_BITS;
  // The limit is 524287 samples, the most that can be shifted back to 20.12 in data_length without
  // overflowing int32_t.
  g.length = static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX >> FRACTION_BITS));
  return g;
}

void cache_reset(Player& p) {
  ResampleCacheState& c = p.synth.cache;
  // The area is allocated once and kept, so a later change of cache_size does not resize it. The
  // size is rounded down to an even number of bytes, and a negative setting counts as 0.
  if (!c.allocated) {
    const int32_t size = std::max(p.settings.cache_size, 0) & ~1;
    c.area = std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(size / 2));
    c.size_bytes = size;
    c.allocated = true;
  }
  // No voice may go on playing a copy that is about to go.
  SynthState& st = p.synth;
  for (int i = 0; i < MAX_VOICES; i++) {
    Voice& v = st.voice[i];
    if (v.status != VoiceFree && i < st.voice_high_water && v.sample &&
        (v.cache_entry || is_cached_copy(c, v.sample)))
      free_voice(p, i);
    v.cache_entry = nullptr;
  }
  // The buckets and the reference table point into entry_pool, and voices may point to entries or
  // copies. All of them are cleared together so that no pointer outlives what it refers to.
  c.bucket.fill(nullptr);
  for (auto& row : c.reference) row.fill(ResampleCacheState::Reference{});
  c.cache_used = 0;
  c.entry_pool.clear();
  c.copies.clear();
}

void cache_note_on(Player& p, const Voice& v, int32_t time) {
  const Sample* s = v.sample;
  // Only a voice that holds exactly its key's frequency can be replaced by a copy made at one
  // fixed step, so vibrato, portamento, a bent pitch and ping-pong loops all rule it out.
  if (!s || v.vib_ratio != 0 || p.synth.channel[v.channel & 31].portamento ||
      (s->modes & SAMPLE_PINGPONG) || s->sample_rate == 0 || v.freq != v.base_freq)
    return;
  const int note = entry_note(p, v);
  if (note < 0) return;
  ResampleCacheState& c = p.synth.cache;
  const int ch = v.channel & 31;
  const int key = v.note & 127;
  // The table has one reference per channel and key, so an earlier note still open there is ended
  // and its time counted before the new one takes its place.
  if (c.reference[ch][key].entry) cache_note_off(p, ch, key, time);
  CacheEntry* e = find_entry(c, s, note);
  if (!e) {
    const auto serial = static_cast<int32_t>(c.entry_pool.size());
    // The buckets and references keep the address of this element, so the pool must not move its
    // elements when it grows.
    c.entry_pool.emplace_back();
    e = &c.entry_pool.back();
    e->serial = serial;
    e->note = note;
    e->source = s;
    const int b = bucket_of(s, note);
    e->next = c.bucket[b];
    c.bucket[b] = e;
  }
  c.reference[ch][key].entry = e;
  c.reference[ch][key].start = time;
}

void cache_note_off(Player& p, int ch, int note, int32_t time) {
  ResampleCacheState& c = p.synth.cache;
  ResampleCacheState::Reference& r = c.reference[ch & 31][note & 127];
  CacheEntry* e = r.entry;
  // Clearing the reference first makes a second note-off for the same key do nothing.
  r.entry = nullptr;
  if (!e || e->source->sample_rate == 0) return;
  int64_t len = int64_t{time} - r.start;
  if (len < 0) return;
  const Sample& s = *e->source;
  if (!(s.modes & SAMPLE_LOOPING)) {
    // A sample without a loop stops by itself, so its time is capped at its length in output
    // samples. With 44100 samples at 44100 Hz, played at the root frequency into 22050 Hz output,
    // a note held for 60000 samples counts as 22050.
    const double whole = static_cast<double>(s.root_freq) * p.synth.render.rate /
                         (static_cast<double>(p.inst.note_freq_table[e->note]) * s.sample_rate) *
                         (s.data_length >> FRACTION_BITS);
    if (len > whole) len = static_cast<int64_t>(whole);
  }
  e->play_count = saturating_add(e->play_count, len);
}

void cache_all_off(Player& p, int ch, int32_t time) {
  for (int note = 0; note < 128; note++)
    if (p.synth.cache.reference[ch & 31][note].entry) cache_note_off(p, ch, note, time);
}

void cache_build(Player& p) {
  ResampleCacheState& c = p.synth.cache;
  const int64_t area = c.size_bytes / 2;
  std::vector<CacheEntry*> kept;
  std::vector<CacheGeometry> geometry_of;
  double total = 0, kept_total = 0;
  for (CacheEntry*& head : c.bucket) {
    // `link` is the address of the pointer that leads to the current entry, so the first entry of
    // a bucket is removed in the same way as a later one. It advances only when the entry stays.
    CacheEntry** link = &head;
    while (CacheEntry* e = *link) {
      total += e->play_count;
      CacheGeometry g;
      if (e->play_count > 0) g = cache_geometry(p, *e->source, e->note);
      if (e->play_count > 0 && g.length > 0) {
        // Cost is the space used per sample played: a copy of 10000 samples heard for 40000 costs
        // 0.25, and lower is better.
        e->cost = static_cast<double>(g.length) / e->play_count;
        kept_total += e->play_count;
        kept.push_back(e);
        link = &e->next;
      } else {
        *link = e->next;  // dropped
      }
    }
  }
  if (kept.empty()) {
    p.message(MSG_INFO, LEVEL_VERBOSE, "No pre-resampling cache hit");
    return;
  }
  // The buckets follow the samples' addresses, which change from run to run;
  // the copies are made in an order that does not: the order the pre-scan
  // met the pairs, or by cost with that order between equal costs.  Which
  // copies fit in the area, and so the render, is then the same every run.
  std::sort(kept.begin(), kept.end(),
            [](const CacheEntry* a, const CacheEntry* b) { return a->serial < b->serial; });
  // This compares the area with the total playing time, not with the summed copy lengths, so each
  // copy is still checked for room in the loop below.
  if (area < kept_total)
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CacheEntry* a, const CacheEntry* b) { return a->cost < b->cost; });

  int made = 0;
  bool skipped = false;
  double made_total = 0;
  for (CacheEntry* e : kept) {
    const CacheGeometry g = cache_geometry(p, *e->source, e->note);
    // The extra 1 is the guard sample. A copy that does not fit is passed over without ending the
    // loop, because a shorter one later may still fit.
    if (e->cost == 0 || g.length == 0 || c.cache_used + int64_t{g.length} + 1 > area) {
      skipped = true;
      continue;
    }
    const Sample& src = *e->source;
    auto copy = std::make_unique<Sample>();
    copy_record(src, *copy);
    int16_t* d = c.area.get() + c.cache_used;
    copy->data = d;
    copy->owns_data = 0;
    fill_copy(src, g, d);
    // The guard is written before finish_copy, which replaces it with the loop start when the loop
    // ends exactly at the copy's end.
    d[g.length] = d[g.length > 0 ? g.length - 1 : 0];
    copy->loop_start = g.loop_start;
    copy->loop_end = g.loop_end;
    copy->data_length = g.length << FRACTION_BITS;
    finish_copy(d, g, (src.modes & SAMPLE_LOOPING) != 0);
    // With the note's own frequency as root and the output rate as sample rate, playing this note
    // gives a ratio of exactly 1, so no interpolation is needed.
    copy->root_freq = p.inst.note_freq_table[e->note];
    copy->sample_rate = p.synth.render.rate;
    c.cache_used += g.length + 1;
    e->resampled = copy.get();
    c.copies.push_back(std::move(copy));
    made++;
    made_total += e->play_count;
  }
  double a = 0, b = 0;
  const char* ua = scaled_unit(made_total, &a);
  const char* ub = scaled_unit(total, &b);
  p.message(MSG_INFO, LEVEL_MORE, "Resample cache: Key %d/%d(%.1f%%) Sample %.1f%c/%.1f%c(%.1f%%)",
            made, static_cast<int>(kept.size()), made * 100.0 / kept.size(), a, ua[0], b, ub[0],
            total > 0 ? made_total / total * 100.0 : 0.0);
  // Entries that got no copy leave their buckets but stay in the pool until the next cache_reset.
  if (skipped) {
    for (CacheEntry*& head : c.bucket) {
      CacheEntry** link = &head;
      while (CacheEntry* e = *link) {
        if (e->resampled)
          link = &e->next;
        else
          *link = e->next;
      }
    }
  }
}

CacheEntry* cache_fetch(Player& p, const Sample* sample, int note) {
  if (!sample || sample->vibrato_control_ratio != 0 || (sample->modes & SAMPLE_PINGPONG) ||
      sample->sample_rate == 0)
    return nullptr;
  // An entry may exist without a copy, so `resampled` is tested too; null means that there is no
  // copy to play.
  CacheEntry* e = find_entry(p.synth.cache, sample, note & 127);
  return e && e->resampled ? e : nullptr;
}

bool cache_prescan_wanted(const Player& p) {
  const PlayMode* mode = p.out.play_mode;
  return !p.settings.realtime_load && p.settings.cache_size > 0 && !playing_module(p) && mode &&
         (mode->flags & PMF_PCM_STREAM);
}

void cache_prescan(Player& p, const MidiEvent* events, size_t count) {
  SynthState& s = p.synth;
  s.prescanning = true;
  reset_system_mode(p, 0, false);
  cache_reset(p);
  int32_t last_time = 0;
  for (size_t i = 0; i < count; i++) {
    const MidiEvent& e = events[i];
    // The time is taken before the end-of-track test, so notes still held at the end are counted
    // up to that event.
    last_time = e.time;
    if (e.type == ME_EOT) break;
    const int ch = e.channel & 31;
    Channel& c = s.channel[ch];
    switch (e.type) {
      case ME_NOTEOFF:
        cache_note_off(p, ch, voice_note(p, ch, e.a), e.time);
        break;
      case ME_NOTEON: {
        // The pitch of such a note glides, so no copy could serve it, and it is skipped before any
        // voice is started.
        if (c.portamento && (c.porta_time_msb != 0 || c.porta_time_lsb != 0)) break;
        int slots[SynthState::MAX_LAYERS];
        const int n = select_samples(p, e, slots, SynthState::MAX_LAYERS);
        for (int k = 0; k < n; k++) {
          const int v = slots[k];
          // The voice is really started, so that its sample and frequency are the ones start_voice
          // chooses, then noted and freed at once without being rendered. The last argument counts
          // down the layers still to come: 2, 1, 0 for three.
          start_voice(p, e, v, 0, n - 1 - k);
          if (s.voice[v].status != VoiceFree) cache_note_on(p, s.voice[v], e.time);
          free_voice(p, v);
        }
        s.fresh_count = 0;
        trim_voice_high_water(p);
        break;
      }
      case ME_PROGRAM:
        program_change(p, ch, e.a);
        break;
      case ME_TONE_BANK_MSB:
        c.bank_msb = static_cast<int8_t>(e.a);
        break;
      case ME_TONE_BANK_LSB:
        c.bank_lsb = static_cast<int8_t>(e.a);
        break;
      case ME_PORTAMENTO_TIME_MSB:
        c.porta_time_msb = e.a;
        break;
      case ME_PORTAMENTO_TIME_LSB:
        c.porta_time_lsb = e.a;
        break;
      case ME_PORTAMENTO:
        // Notes played with portamento never use copies: follow the switch.
        c.portamento = e.a >= 64 ? 1 : 0;
        break;
      case ME_RESET_CONTROLLERS:
        reset_controllers(p, ch);
        cache_all_off(p, ch, e.time);
        break;
      case ME_PITCHWHEEL:
        // The bend is followed too, so that notes started while the wheel
        // is off centre are not counted as plain.
        c.pitch_bend = e.a + 128 * e.b;
        c.pitch_factor = 0.0;
        cache_all_off(p, ch, e.time);
        break;
      case ME_ALL_SOUNDS_OFF:
      case ME_ALL_NOTES_OFF:
      case ME_MONO:
      case ME_POLY:
        cache_all_off(p, ch, e.time);
        break;
      case ME_DRUMPART:
        // The same switch playback makes, so the scan predicts its samples.
        if (set_drum_part(p, ch, e.a != 0)) program_change(p, ch, c.program, false);
        break;
      case ME_KEYSHIFT:
        cache_all_off(p, ch, e.time);
        // A value of 64 means no shift; 66 gives +2.
        c.key_shift = static_cast<int8_t>(e.a - 64);
        break;
      case ME_RESET:
        reset_system_mode(p, e.a, false);
        break;
      default:
        break;
    }
  }
  // Playing time is added only when a note ends, so notes still open must be closed before
  // cache_build weighs the pairs.
  for (int ch = 0; ch < MAX_CHANNELS; ch++) cache_all_off(p, ch, last_time);
  cache_build(p);
  s.prescanning = false;
  reset_channels(p, false);
}
