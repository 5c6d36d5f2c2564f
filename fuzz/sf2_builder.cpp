// Fuzz target: the SoundFont builder over a well-formed bank whose sample
// headers, presets, instruments and generators come from the fuzz input.
// The RIFF structure is always right, so the input reaches the layer
// resolution, the conversions and the instrument building rather than the
// parser's checks.  A quarter of the inputs make an SF3 bank: its sample data
// are real Ogg Vorbis streams (made once with libvorbisenc), which the input
// cuts at its own byte offsets and damages in places.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "io/url.h"
#include "tests/support/vorbis_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the input from the front; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void put_name(Bytes& b, const char* name) {
  char n[20] = {};
  std::strncpy(n, name, 19);
  b.insert(b.end(), n, n + 20);
}
void chunk(Bytes& to, const char* id, const Bytes& body) {
  put_id(to, id);
  put32(to, static_cast<uint32_t>(body.size()));
  to.insert(to.end(), body.begin(), body.end());
}
void list(Bytes& to, const char* type, const Bytes& body) {
  put_id(to, "LIST");
  put32(to, static_cast<uint32_t>(body.size() + 4));
  put_id(to, type);
  to.insert(to.end(), body.begin(), body.end());
}

constexpr int SAMPLE_POINTS = 4096;

// The SF3 sample data: three short Ogg Vorbis streams one after the other,
// and where each begins (the last entry is the end).
struct Sf3Data {
  Bytes bytes;
  std::vector<uint32_t> starts;
};
const Sf3Data& sf3_data() {
  static const Sf3Data data = [] {
    Sf3Data d;
    std::vector<std::vector<int16_t>> sounds(3);
    uint32_t seed = 7;
    for (int i = 0; i < 2000; i++) sounds[0].push_back(static_cast<int16_t>((i % 50 - 25) * 900));
    for (int i = 0; i < 3000; i++) {
      seed = seed * 1103515245 + 12345;
      sounds[1].push_back(static_cast<int16_t>(seed >> 16));
    }
    sounds[2].assign(300, 0);
    for (const auto& sound : sounds) {
      d.starts.push_back(static_cast<uint32_t>(d.bytes.size()));
      const Bytes stream = encode_ogg_vorbis(sound, 22050, 0.2f);
      d.bytes.insert(d.bytes.end(), stream.begin(), stream.end());
    }
    d.starts.push_back(static_cast<uint32_t>(d.bytes.size()));
    return d;
  }();
  return data;
}

// Headers with their zones: a zone is a list of (operator, amount).
struct Zones {
  Bytes hdr, bag, gen;
  uint32_t bags = 0, gens = 0;
  // Up to four zones, or with the top bit of the first byte 33 to 64 alike
  // zones (more than a note can start: the indexer's bound on them).
  void zones_from(Input& in) {
    const uint8_t shape = in.u8();
    const bool alike = (shape & 0x80) != 0;
    const int zones = alike ? 33 + (shape & 31) : shape % 5;
    Bytes one;
    uint32_t one_count = 0;
    for (int z = 0; z < zones; z++) {
      put16(bag, gens);
      put16(bag, 0);
      bags++;
      if (alike && z > 0) {
        gen.insert(gen.end(), one.begin(), one.end());
        gens += one_count;
        continue;
      }
      const int count = in.u8() % 9;
      for (int g = 0; g < count; g++) {
        put16(one, in.u8() % 64);  // a few past the last generator
        put16(one, in.u16());
        one_count++;
      }
      gen.insert(gen.end(), one.begin(), one.end());
      gens += one_count;
    }
  }
  void finish() {
    put16(bag, gens);
    put16(bag, 0);
    put32(gen, 0);
  }
};

Bytes make_bank(Input& in) {
  const uint8_t kind = in.u8();
  const bool v1 = kind & 1;
  const bool sf3 = !v1 && (kind & 6) == 6 && !sf3_data().bytes.empty();
  Bytes info, b;
  put16(b, v1 ? 1 : sf3 ? 3 : 2);
  put16(b, v1 ? 0 : 1);
  chunk(info, "ifil", b);

  // Sample headers, at least one and inside the data mostly.
  const int samples = 1 + in.u8() % 6;
  Bytes shdr, snam;
  for (int i = 0; i < samples; i++) {
    uint32_t start = in.u16() % (SAMPLE_POINTS + 64);
    uint32_t end = start + in.u16() % 2048;
    uint32_t loop_start = start + in.u16() % 2048;
    uint32_t loop_end = loop_start + in.u16() % 2048;
    if (sf3) {
      // Byte offsets of a stream, now and then moved; loop points in decoded
      // points from the stream's start.
      const auto& starts = sf3_data().starts;
      const size_t k = start % (starts.size() - 1);
      start = starts[k] + (end % 5 == 0 ? in.u8() : 0);
      end = starts[k + 1] - (end % 7 == 0 ? in.u8() : 0);
      loop_start -= starts[k];
      loop_end -= starts[k];
    }
    if (v1) {
      put_name(snam, "s");
      put32(shdr, i == 0 ? 0 : start);
      put32(shdr, end);
      put32(shdr, loop_start);
      put32(shdr, loop_end);
      continue;
    }
    put_name(shdr, "s");
    put32(shdr, start);
    put32(shdr, end);
    put32(shdr, loop_start);
    put32(shdr, loop_end);
    put32(shdr, in.u16());  // rate, 0 included
    shdr.push_back(in.u8());
    shdr.push_back(in.u8());
    put16(shdr, 0);
    put16(shdr, in.u8() == 0xFF ? 0x8001 : 1);
  }

  Zones presets, instruments;
  const int preset_count = 1 + in.u8() % 4;
  for (int i = 0; i < preset_count; i++) {
    put_name(presets.hdr, "p");
    const uint8_t bank = in.u8();
    put16(presets.hdr, in.u8() & 127);
    put16(presets.hdr, bank & 1 ? 128 : bank >> 4);
    put16(presets.hdr, presets.bags);
    for (int k = 0; k < 3; k++) put32(presets.hdr, 0);
    presets.zones_from(in);
  }
  put_name(presets.hdr, "EOP");
  for (int k = 0; k < 3; k++) put16(presets.hdr, k == 2 ? presets.bags : 0);
  for (int k = 0; k < 3; k++) put32(presets.hdr, 0);
  presets.finish();
  const int instrument_count = 1 + in.u8() % 4;
  for (int i = 0; i < instrument_count; i++) {
    put_name(instruments.hdr, "i");
    put16(instruments.hdr, instruments.bags);
    instruments.zones_from(in);
  }
  put_name(instruments.hdr, "EOI");
  put16(instruments.hdr, instruments.bags);
  instruments.finish();

  Bytes sdta, smpl;
  if (sf3) {
    smpl = sf3_data().bytes;
    for (int flips = in.u8() % 4; flips > 0; flips--) {
      const size_t at = in.u16() % smpl.size();
      smpl[at] = static_cast<uint8_t>(smpl[at] ^ (in.u8() | 1));
    }
  } else {
    for (int i = 0; i < SAMPLE_POINTS; i++) put16(smpl, static_cast<uint16_t>((i * 97) & 0xFFFF));
  }
  if (v1) chunk(sdta, "snam", snam);
  chunk(sdta, "smpl", smpl);
  Bytes pdta;
  chunk(pdta, "phdr", presets.hdr);
  chunk(pdta, "pbag", presets.bag);
  chunk(pdta, "pgen", presets.gen);
  chunk(pdta, "inst", instruments.hdr);
  chunk(pdta, "ibag", instruments.bag);
  chunk(pdta, "igen", instruments.gen);
  chunk(pdta, "shdr", shdr);
  Bytes body;
  put_id(body, "sfbk");
  list(body, "INFO", info);
  list(body, "sdta", sdta);
  list(body, "pdta", pdta);
  Bytes file;
  put_id(file, "RIFF");
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void check(const Instrument& ip) {
  volatile uint32_t sum = 0;
  for (size_t k = 0; k < ip.samples.size(); k++) {
    const Sample& s = ip.samples[k];
    if (s.loop_start < 0 || s.loop_start > s.loop_end || s.loop_end > s.data_length ||
        s.data_length < 0 || !s.data || s.fixed_note < 0)
      std::abort();
    // Shared data is read once, through the longest sample that uses it.
    bool covered = false;
    for (size_t j = 0; j < ip.samples.size() && !covered; j++)
      covered = j != k && ip.samples[j].data == s.data &&
                (ip.samples[j].data_length > s.data_length ||
                 (ip.samples[j].data_length == s.data_length && j < k));
    if (covered) continue;
    const int32_t n = s.data_length >> FRACTION_BITS;
    for (int32_t i = 0; i <= n; i++) sum = sum + static_cast<uint16_t>(s.data[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t options = in.u8();
  Bytes bank = make_bank(in);

  FuzzPlayer fuzz;  // nothing opens by name
  Player& player = fuzz.player;
  player.settings.fast_decay = options & 1;
  player.settings.modify_release = options & 2 ? 800 : 0;
  SoundFontConfigEntry* entry = add_soundfont(player, "fuzz.sf2", options >> 6, (options >> 2) & 1,
                                              (options >> 3) & 1, options & 16 ? 300 : -1);
  if (options & 32) entry->exclusions.push_back({0, -1, -1, -1});
  entry->orders.push_back({128, -1, -1, 1});
  auto file = std::make_unique<InputFile>(url_mem_open(player, std::move(bank)));
  if (index_soundfont_file(player, *entry, std::move(file), "fuzz.sf2") != 0) std::abort();
  // Every index entry up to a bound, and past it every 16th: a drum zone over
  // all 128 keys with 32 alike zones makes 4096 instruments, each
  // pre-resampling its zones, far more than one input needs to show a fault.
  int entries = 0;
  for (const auto& bucket : entry->index->buckets)
    for (const auto& si : bucket) {
      if (entries++ >= 64 && entries % 16 != 0) continue;
      std::unique_ptr<Instrument> ip =
          soundfont_build_instrument(player, *entry, si->order, si->bank, si->preset, si->key);
      if (ip) check(*ip);
    }
  return 0;
}
