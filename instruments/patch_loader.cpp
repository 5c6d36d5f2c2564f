// The Gravis patch loader: reads a ".pat" file into an Instrument, converts
// every field into the synthesizer's units, and keeps what it loaded in a
// cache keyed by name and effective options.
#include "instruments/patch_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/output_format.h"
#include "base/player.h"
#include "instruments/instruments_state.h"
#include "io/bytes.h"
#include "io/common.h"
#include "io/url.h"
#include "output/output_state.h"

namespace {

constexpr int PATCH_HEADER_SIZE = 239;
constexpr int SAMPLE_HEADER_SIZE = 96;
// The largest sample a 20.12 position can address (with its guard element).
constexpr int32_t MAX_PATCH_SAMPLES = (INT32_MAX >> FRACTION_BITS) - 1;

const char GF1_MAGIC_110[22] = {'G', 'F', '1', 'P', 'A', 'T', 'C', 'H', '1', '1', '0',
                                0,   'I', 'D', '#', '0', '0', '0', '0', '0', '2', 0};
const char GF1_MAGIC_100[22] = {'G', 'F', '1', 'P', 'A', 'T', 'C', 'H', '1', '0', '0',
                                0,   'I', 'D', '#', '0', '0', '0', '0', '0', '2', 0};

// 32-bit signed arithmetic as the conversions are designed: results wrap
// the way 32-bit registers do instead of being undefined.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The envelope rate of one stage from its rate byte.
int32_t convert_envelope_rate(uint8_t r, const PatchLoadContext& ctx) {
  int32_t v = static_cast<int32_t>(r & 0x3F) << (3 * (3 - (r >> 6)));
  v = wrap32(int64_t{v} * 44100);
  v = v / ctx.output_rate;
  v = wrap32(int64_t{v} * ctx.control_ratio);
  return wrap32(static_cast<int64_t>(static_cast<uint32_t>(v)) << (ctx.fast_decay ? 10 : 9));
}

// The per-sample work of read_patch: header bytes already read into h.
// Returns false on a read failure (the caller reports it).
bool read_sample_data(Player& p, URL* url, Sample& sp, int32_t length_bytes) {
  // Read in pieces so that a length taken from a damaged header costs only
  // what the file really holds.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(std::min<int32_t>(length_bytes, 1 << 16)));
  uint8_t chunk[8192];
  long got = 0;
  while (got < length_bytes) {
    long want = std::min<long>(sizeof chunk, length_bytes - got);
    long n = url_read_full(url, chunk, want);
    if (n <= 0) break;
    raw.insert(raw.end(), chunk, chunk + n);
    got += n;
    if (n < want) break;
  }
  if (got < length_bytes) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Too small this patch length: %d < %d",
              static_cast<int>(got), static_cast<int>(length_bytes));
    return false;
  }

  const bool is16 = (sp.modes & SAMPLE_16BIT) != 0;
  const int32_t count = is16 ? length_bytes / 2 : length_bytes;  // samples
  // Not cleared: every sample is converted into it, then the guard.
  auto buffer = std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(count) + 1);
  if (is16) {
    for (int32_t i = 0; i < count; i++)
      buffer[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
  } else {
    // Each byte b becomes b x 256; lengths double (still in bytes of 16-bit
    // data).
    for (int32_t i = 0; i < count; i++)
      buffer[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[i] << 8));
  }
  buffer[count] = 0;
  sp.set_owned_data(std::move(buffer));
  return true;
}

}  // namespace

PatchOptions effective_patch_options(const ToneBank* bank, bool drum, int number) {
  PatchOptions o;
  if (!bank || number < 0 || number > 127) return o;
  const ToneBankElement& e = bank->tone[number];
  o.pan = e.pan;
  o.amp = e.amp;
  o.note = e.note != -1 ? e.note : (drum ? number : -1);
  o.strip_loop = e.strip_loop != -1 ? e.strip_loop : (drum ? 1 : -1);
  o.strip_envelope = e.strip_envelope != -1 ? e.strip_envelope : (drum ? 1 : -1);
  o.strip_tail = e.strip_tail;
  return o;
}

PatchLoadContext patch_load_context(const Player& p) {
  PatchLoadContext ctx;
  if (p.out.play_mode && p.out.play_mode->rate > 0) ctx.output_rate = p.out.play_mode->rate;
  ctx.control_ratio = control_ratio_for(ctx.output_rate, p.settings.control_ratio);
  ctx.fast_decay = p.settings.fast_decay != 0;
  ctx.modify_release = p.settings.modify_release;
  ctx.antialiasing = p.settings.antialiasing != 0;
  return ctx;
}

int patch_cache_bucket(const char* name) {
  uint8_t sum = 0;
  for (const char* c = name; *c; ++c)
    sum = static_cast<uint8_t>(sum + static_cast<signed char>(*c));
  return sum & 127;
}

namespace {

// The patch header, past a MacBinary wrapper; false (reported) when it is
// not a patch of one instrument with one layer.
bool read_patch_header(Player& p, URL* url, const char* name,
                       uint8_t (&header)[PATCH_HEADER_SIZE]) {
  bool ok = url_read_full(url, header, 1) == 1;
  if (ok && header[0] == 0) {  // MacBinary wrapper
    url_skip(url, 127);
    ok = url_read_full(url, header, 1) == 1;
  }
  if (ok) ok = url_read_full(url, header + 1, PATCH_HEADER_SIZE - 1) == PATCH_HEADER_SIZE - 1;
  if (!ok || (std::memcmp(header, GF1_MAGIC_110, 22) != 0 &&
              std::memcmp(header, GF1_MAGIC_100, 22) != 0)) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "%s: not an instrument", name);
    return false;
  }
  if (header[82] != 0 && header[82] != 1) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Can't handle patches with %d instruments", header[82]);
    return false;
  }
  if (header[151] != 0 && header[151] != 1) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Can't handle instruments with %d layers", header[151]);
    return false;
  }
  return true;
}

// Where a sample's data and loop lie, in bytes as the header gives them.
struct PatchSampleSpan {
  int32_t length = 0, loop_start = 0, loop_end = 0;
  uint8_t fractions = 0;  // the loop points' fractions: start in the low, end in the high nibble
};

// Rate, frequencies, velocity range and panning from a sample header.
void set_sample_fields(Player& p, Sample& sp, const uint8_t* h, const PatchOptions& options) {
  sp.sample_rate = le16(h + 20);
  sp.low_freq = le32(h + 22);
  sp.high_freq = le32(h + 26);
  sp.root_freq = le32(h + 30);
  sp.low_vel = 0;
  sp.high_vel = 127;
  sp.panning =
      static_cast<int8_t>(options.pan == -1 ? ((h[36] * 8 + 4) & 127) : (options.pan & 127));
  p.message(MSG_INFO, LEVEL_DEBUG, "Rate/Low/Hi/Root = %d/%d/%d/%d", sp.sample_rate, sp.low_freq,
            sp.high_freq, sp.root_freq);
}

// Tremolo and vibrato in control-ratio steps of the output rate.
void set_sample_lfos(Player& p, Sample& sp, const uint8_t* h, const PatchLoadContext& ctx) {
  const uint8_t trem_sweep = h[49], trem_rate = h[50], trem_depth = h[51];
  const uint8_t vib_sweep = h[52], vib_rate = h[53], vib_depth = h[54];

  if (trem_rate == 0 || trem_depth == 0) {
    sp.tremolo_sweep_step = sp.tremolo_phase_step = 0;
    sp.tremolo_depth = 0;
    p.message(MSG_INFO, LEVEL_DEBUG, " * no tremolo");
  } else {
    sp.tremolo_sweep_step = trem_sweep == 0
                                ? 0
                                : wrap32(wrap32(int64_t{ctx.control_ratio} * 0x260000) /
                                         int64_t{wrap32(int64_t{trem_sweep} * ctx.output_rate)});
    sp.tremolo_phase_step = wrap32(wrap32(int64_t{trem_rate} * ctx.control_ratio * 0x8000) /
                                   int64_t{wrap32(int64_t{ctx.output_rate} * 38)});
    sp.tremolo_depth = trem_depth;
    p.message(MSG_INFO, LEVEL_DEBUG, " * tremolo: sweep %d, phase %d, depth %d",
              sp.tremolo_sweep_step, sp.tremolo_phase_step, sp.tremolo_depth);
  }
  if (vib_rate == 0 || vib_depth == 0) {
    sp.vibrato_sweep_step = sp.vibrato_control_ratio = 0;
    sp.vibrato_depth = 0;
    p.message(MSG_INFO, LEVEL_DEBUG, " * no vibrato");
  } else {
    sp.vibrato_control_ratio =
        wrap32(int64_t{ctx.output_rate} * 38) / (static_cast<int32_t>(vib_rate) * 64);
    if (vib_sweep == 0) {
      sp.vibrato_sweep_step = 0;
    } else {
      double v = (sp.vibrato_control_ratio * 38.0 * 65536.0) /
                 (static_cast<double>(vib_sweep) * ctx.output_rate);
      sp.vibrato_sweep_step = v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
    }
    sp.vibrato_depth = vib_depth;
    p.message(MSG_INFO, LEVEL_DEBUG, " * vibrato: sweep %d, ctl %d, depth %d",
              sp.vibrato_sweep_step, sp.vibrato_control_ratio, sp.vibrato_depth);
  }
}

// The sample modes and the fixed note, with the loop, sustain and envelope
// bits the options or an odd envelope take away.
void set_sample_modes(Player& p, Sample& sp, const uint8_t* h, const PatchOptions& options) {
  const uint8_t* env_rate = h + 37;
  const uint8_t* env_offset = h + 43;
  sp.modes = h[55];
  p.message(MSG_INFO, LEVEL_DEBUG, " * mode: 0x%02x", sp.modes);
  sp.fixed_note = static_cast<int8_t>(options.note == -1 ? 0 : options.note);

  if (sp.modes & SAMPLE_LOOPING) sp.modes |= SAMPLE_SUSTAIN;
  constexpr uint8_t LOOP_BITS = SAMPLE_LOOPING | SAMPLE_PINGPONG | SAMPLE_REVERSE;
  if (options.strip_loop == 1 && (sp.modes & (LOOP_BITS | SAMPLE_SUSTAIN))) {
    sp.modes &= static_cast<uint8_t>(~(LOOP_BITS | SAMPLE_SUSTAIN));
    p.message(MSG_INFO, LEVEL_DEBUG, " - Removing loop and/or sustain");
  }
  if (options.strip_envelope == 1) {
    if (sp.modes & SAMPLE_ENVELOPE) p.message(MSG_INFO, LEVEL_DEBUG, " - Removing envelope");
    sp.modes &= static_cast<uint8_t>(~SAMPLE_ENVELOPE);
  } else if (options.strip_envelope == -1) {
    bool weird = env_offset[5] > 99;
    if (!weird) {
      weird = true;
      for (int k = 0; k < 6; k++)
        if (env_rate[k] != 0x3F) weird = false;
    }
    if (!(sp.modes & LOOP_BITS)) {
      sp.modes &= static_cast<uint8_t>(~(SAMPLE_SUSTAIN | SAMPLE_ENVELOPE));
      p.message(MSG_INFO, LEVEL_DEBUG, " - No loop, removing sustain and envelope");
    } else if (weird) {
      sp.modes &= static_cast<uint8_t>(~SAMPLE_ENVELOPE);
      p.message(MSG_INFO, LEVEL_DEBUG, " - Weirdness, removing envelope");
    } else if (!(sp.modes & SAMPLE_SUSTAIN)) {
      sp.modes &= static_cast<uint8_t>(~SAMPLE_ENVELOPE);
      p.message(MSG_INFO, LEVEL_DEBUG, " - No sustain, removing envelope");
    }
  }
}

// The six envelope stages; -R replaces the release stages.
void set_sample_envelope(Sample& sp, const uint8_t* h, const PatchLoadContext& ctx) {
  const uint8_t* env_rate = h + 37;
  const uint8_t* env_offset = h + 43;
  for (int k = 0; k < 6; k++) {
    sp.envelope_rate[k] = convert_envelope_rate(env_rate[k], ctx);
    sp.envelope_offset[k] = static_cast<int32_t>(env_offset[k]) << ENVELOPE_LEVEL_SHIFT;
  }
  if (ctx.modify_release > 0) {
    double rate = (1069547520.0 / ctx.output_rate) * ctx.control_ratio * 1000.0 /
                  std::max(static_cast<double>(ctx.modify_release), 6.0);
    if (ctx.fast_decay) rate *= 2;
    sp.envelope_offset[3] = ENVELOPE_RELEASE_TARGET;
    sp.envelope_rate[3] = rate >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(rate);
    sp.envelope_offset[4] = sp.envelope_offset[5] = ENVELOPE_TAIL_TARGET;
    sp.envelope_rate[4] = sp.envelope_rate[5] = ENVELOPE_TAIL_RATE;
  }
}

// One sample's header and data; false after a failure (a bad length is
// reported here, the caller reports the sample).
bool read_patch_sample(Player& p, URL* url, const char* name, int i, Sample& sp,
                       PatchSampleSpan& span, const PatchOptions& options,
                       const PatchLoadContext& ctx) {
  uint8_t h[SAMPLE_HEADER_SIZE];
  if (url_read_full(url, h, SAMPLE_HEADER_SIZE) != SAMPLE_HEADER_SIZE) return false;
  span.fractions = h[7];
  span.length = le32(h + 8);
  span.loop_start = le32(h + 12);
  span.loop_end = le32(h + 16);
  set_sample_fields(p, sp, h, options);
  set_sample_lfos(p, sp, h, ctx);
  set_sample_modes(p, sp, h, options);
  set_sample_envelope(sp, h, ctx);

  // A sample whose length is negative or too long for 20.12 positions
  // cannot be played: the file is damaged.
  const int32_t length = span.length;
  const int32_t samples = (sp.modes & SAMPLE_16BIT) ? length / 2 : length;
  if (length < 0 || samples > MAX_PATCH_SAMPLES) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "%s: sample %d has a bad length %d", name, i, length);
    return false;
  }
  return read_sample_data(p, url, sp, length);
}

// The loaded data made ready to play: unsigned and reversed data turned
// round, antialiasing, the volume, the positions in 20.12 and the
// pre-resampling of fixed-note samples.
void finish_patch_sample(Player& p, const char* name, Sample& sp, PatchSampleSpan span,
                         const PatchOptions& options, const PatchLoadContext& ctx) {
  int32_t length = span.length, loop_start = span.loop_start, loop_end = span.loop_end;
  // Lengths in bytes of 16-bit data from here on.
  if (!(sp.modes & SAMPLE_16BIT)) {
    length = wrap32(int64_t{length} * 2);
    loop_start = wrap32(int64_t{loop_start} * 2);
    loop_end = wrap32(int64_t{loop_end} * 2);
  }
  // Loop points outside the data (damaged headers) would send the
  // resampler past the buffer: keep them inside it.
  loop_end = std::clamp(loop_end, 0, length);
  loop_start = std::clamp(loop_start, 0, loop_end);

  const int32_t n = length / 2;  // samples
  int16_t* data = sp.data;
  if (sp.modes & SAMPLE_UNSIGNED)
    for (int32_t k = 0; k < n; k++) data[k] = static_cast<int16_t>(data[k] ^ 0x8000);

  if (sp.modes & SAMPLE_REVERSE) {
    p.message(MSG_WARNING, LEVEL_NORMAL, "Reverse loop in %s", name);
    std::reverse(data, data + n);
    const int32_t old_start = loop_start;
    loop_start = length - loop_end;
    loop_end = length - old_start;
    sp.modes &= static_cast<uint8_t>(~SAMPLE_REVERSE);
    sp.modes |= SAMPLE_LOOPING;
  }

  if (ctx.antialiasing) p.inst.sample_filter->antialias(data, n, sp.sample_rate);

  if (options.amp == -1) {
    int32_t peak = 0;
    for (int32_t k = 0; k < n; k++) peak = std::max(peak, std::abs(static_cast<int32_t>(data[k])));
    // All-zero data stays silent at unit gain instead of dividing by 0.
    sp.volume = peak > 0 ? 32768.0 / peak : 1.0;
    p.message(MSG_INFO, LEVEL_DEBUG, " * volume comp: %f", sp.volume);
  } else {
    sp.volume = options.amp * 0.01;
  }

  // Units: bytes to samples, the guard element, 20.12 fixed point and the
  // loop fractions.
  const uint8_t fractions = span.fractions;
  data[n] = n > 0 ? data[n - 1] : 0;
  sp.data_length = (length / 2) << FRACTION_BITS;
  sp.loop_start = ((loop_start / 2) << FRACTION_BITS) | ((fractions & 0x0F) << 8);
  sp.loop_end = ((loop_end / 2) << FRACTION_BITS) | ((fractions & 0xF0) << 4);
  sp.loop_end = std::min(sp.loop_end, sp.data_length);
  sp.loop_start = std::min(sp.loop_start, sp.loop_end);

  if (sp.fixed_note != 0 && !(sp.modes & SAMPLE_LOOPING)) p.inst.sample_filter->pre_resample(sp);

  if (options.strip_tail == 1) {
    p.message(MSG_INFO, LEVEL_DEBUG, " - Stripping tail");
    sp.data_length = sp.loop_end;
  }
}

}  // namespace

std::unique_ptr<Instrument> read_patch(Player& p, URL* url, const char* name,
                                       const PatchOptions& options, const PatchLoadContext& ctx) {
  uint8_t header[PATCH_HEADER_SIZE];
  if (!read_patch_header(p, url, name, header)) return nullptr;

  const int count = header[198];
  auto ip = std::make_unique<Instrument>();
  ip->type = INSTRUMENT_PATCH;
  ip->sample_count = count;
  ip->samples.resize(static_cast<size_t>(count));

  for (int i = 0; i < count; i++) {
    Sample& sp = ip->samples[i];
    PatchSampleSpan span;
    if (!read_patch_sample(p, url, name, i, sp, span, options, ctx)) {
      p.message(MSG_ERROR, LEVEL_NORMAL, "Error reading sample %d", i);
      return nullptr;
    }
    finish_patch_sample(p, name, sp, span, options, ctx);
  }
  return ip;
}

Instrument* load_patch(Player& p, const char* name, const ToneBank* bank, bool drum, int number,
                       const char* label) {
  if (!name || !*name) return nullptr;
  if (label)
    p.message(MSG_INFO, LEVEL_MORE, "%s: %s", label, name);
  else
    p.message(MSG_INFO, LEVEL_MORE, "Loading instrument %s", name);

  const PatchOptions options = effective_patch_options(bank, drum, number);
  const int bucket = patch_cache_bucket(name);
  for (PatchCacheEntry* e = p.inst.patch_cache[bucket].get(); e; e = e->next.get()) {
    if (e->name == name && e->pan == options.pan && e->amp == options.amp &&
        e->note == options.note && e->strip_loop == options.strip_loop &&
        e->strip_envelope == options.strip_envelope && e->strip_tail == options.strip_tail &&
        e->instrument) {
      p.message(MSG_INFO, LEVEL_DEBUG, " * Cached");
      return e->instrument.get();
    }
  }

  // Patch names come from configuration files: never a command pipe.
  InputFilePtr file = open_file(p, name, 1, OF_NORMAL);
  std::string with_ext = name;
  if (!file && !ends_with(with_ext, ".pat") && with_ext.size() + 4 < 1024) {
    with_ext += ".pat";
    file = open_file(p, with_ext.c_str(), 1, OF_NORMAL);
  }
  if (!file) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Instrument `%s' can't be found.", name);
    return nullptr;
  }
  std::unique_ptr<Instrument> ip =
      read_patch(p, file->url.get(), name, options, patch_load_context(p));
  file.reset();
  if (!ip) return nullptr;

  auto entry = std::make_unique<PatchCacheEntry>();
  entry->name = name;
  entry->pan = options.pan;
  entry->amp = options.amp;
  entry->note = options.note;
  entry->strip_loop = options.strip_loop;
  entry->strip_envelope = options.strip_envelope;
  entry->strip_tail = options.strip_tail;
  entry->instrument = std::move(ip);
  Instrument* result = entry->instrument.get();
  insert_patch_cache_entry(p, std::move(entry));
  return result;
}

void insert_patch_cache_entry(Player& p, std::unique_ptr<PatchCacheEntry> entry) {
  if (!entry) return;
  auto& head = p.inst.patch_cache[patch_cache_bucket(entry->name.c_str())];
  entry->next = std::move(head);
  head = std::move(entry);
}

std::unique_ptr<PatchCacheEntry> detach_patch_cache_entry(Player& p, const Instrument* instrument) {
  if (!instrument) return nullptr;
  for (auto& head : p.inst.patch_cache) {
    for (std::unique_ptr<PatchCacheEntry>* link = &head; *link; link = &(*link)->next) {
      if ((*link)->instrument.get() == instrument) {
        std::unique_ptr<PatchCacheEntry> found = std::move(*link);
        *link = std::move(found->next);
        return found;
      }
    }
  }
  return nullptr;
}

void free_patch_cache(Player& p, bool keep_default) {
  std::unique_ptr<PatchCacheEntry> kept;
  if (keep_default) kept = detach_patch_cache_entry(p, p.inst.default_instrument);
  for (auto& head : p.inst.patch_cache)
    while (head) head = std::move(head->next);
  insert_patch_cache_entry(p, std::move(kept));
}

int patch_cache_size(const Player& p) {
  int n = 0;
  for (const auto& head : p.inst.patch_cache)
    for (const PatchCacheEntry* e = head.get(); e; e = e->next.get()) n++;
  return n;
}
