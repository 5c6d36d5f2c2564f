// Fuzz target: one SoundFont bank from memory through the parser, the
// sample correction, indexing and the building of every indexed entry.
#include "instruments/sf2_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "io/url.h"

namespace {

// Every sample point the synthesizer may read, with the invariants it
// relies on.
void check(const Instrument& ip) {
  volatile uint32_t sum = 0;
  for (const Sample& s : ip.samples) {
    if (s.loop_start < 0 || s.loop_start > s.loop_end || s.loop_end > s.data_length ||
        s.data_length < 0 || !s.data)
      std::abort();
    const int32_t n = s.data_length >> FRACTION_BITS;
    for (int32_t i = 0; i <= n; i++) sum = sum + static_cast<uint16_t>(s.data[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layers multiply (every preset layer by every instrument layer): keep the
  // inputs to the size real damage brings.
  if (size > 65536) return 0;
  FuzzPlayer fuzz;  // nothing opens by name
  Player& player = fuzz.player;

  {
    SoundFontInfo info;
    UrlPtr url(open_input(player, data, size));
    if (sf2_parse(player, url.get(), "fuzz.sf2", &info) == 0) sf2_correct_samples(&info);
  }

  for (int variant = 0; variant < 2; variant++) {
    player.inst.soundfonts.clear();
    // The second pass allows the filter and resonance at another amplification.
    SoundFontConfigEntry* entry =
        add_soundfont(player, "fuzz.sf2", -1, variant, variant, variant ? 150 : -1);
    auto file = std::make_unique<InputFile>(open_input(player, data, size));
    if (index_soundfont_file(player, *entry, std::move(file), "fuzz.sf2") != 0) return 0;
    int built = 0;
    for (const auto& bucket : entry->index->buckets) {
      for (const auto& si : bucket) {
        int64_t bytes = 0;
        for (const SoundFontSample& s : si->samples) bytes += s.data_size;
        if (bytes > (int64_t{64} << 20) || built >= 32) continue;
        built++;
        std::unique_ptr<Instrument> ip =
            soundfont_build_instrument(player, *entry, si->order, si->bank, si->preset, si->key);
        if (ip) check(*ip);
      }
    }
  }
  return 0;
}
