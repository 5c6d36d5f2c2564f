// Fuzz target: one Gravis patch file from memory through the patch loader,
// with the tone-bank and drum option sets that change how it is converted.
#include "instruments/patch_loader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPlayer fuzz;  // nothing opens by name
  Player& player = fuzz.player;
  const PatchOptions option_sets[] = {
      {-1, -1, -1, -1, -1, 0},  // tone bank, everything decided
      {-1, -1, 36, 1, 1, 1},    // drum with tail stripped
      {64, 100, -1, 0, 0, 0},   // fixed amp and pan, keep everything
  };
  PatchLoadContext ctx;
  int variant = 0;
  for (const PatchOptions& options : option_sets) {
    ctx.output_rate = variant == 1 ? 8000 : 44100;
    ctx.control_ratio = variant == 1 ? 255 : 44;
    ctx.fast_decay = variant == 2;
    ctx.modify_release = variant == 1 ? 800 : 0;
    variant++;
    UrlPtr url(open_input(player, data, size));
    std::unique_ptr<Instrument> ip = read_patch(player, url.get(), "fuzz.pat", options, ctx);
    if (!ip) continue;
    // Touch every sample point the synthesizer may read: data_length
    // samples and the guard element.
    volatile uint32_t sum = 0;  // wraps: only the reads matter
    for (const Sample& s : ip->samples) {
      if (s.loop_start < 0 || s.loop_start > s.loop_end || s.loop_end > s.data_length ||
          (s.data_length > 0 && !s.data))
        std::abort();
      const int32_t n = s.data_length >> FRACTION_BITS;
      for (int32_t i = 0; s.data && i <= n; i++) sum = sum + static_cast<uint32_t>(s.data[i]);
    }
  }
  return 0;
}
