// Fuzz target of the -M recording reader: the input is read as a WAVE file
// (even first byte) or an AIFF file (odd), in mono or stereo blocks, header
// and all, through a memory stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/url.h"
#include "output/pcm_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzPlayer fuzz;
  Player& player = fuzz.player;
  const int kind = (data[0] & 1) ? PCM_AIFF : PCM_WAVE;
  const int channels = (data[0] & 2) ? 2 : 1;
  const int32_t frames = (data[0] & 4) ? 4096 : 37;
  UrlPtr url = open_input(player, data, size);
  if (!url) return 0;
  pcm_skip_header(player, url.get(), kind);
  std::vector<int32_t> block(static_cast<size_t>(frames) * channels);
  // Every block reads at least one byte until the data end, so this ends.
  for (;;) {
    const int32_t n = pcm_read_frames(url.get(), kind, block.data(), frames, channels);
    if (n < 0 || n > frames * channels) std::abort();
    for (int32_t i = 0; i < frames * channels; i++) {
      const int32_t v = block[static_cast<size_t>(i)];
      if (i >= n ? v != 0 : (v % 16384 != 0 || v < -32768 * 16384 || v > 32767 * 16384))
        std::abort();
    }
    if (n < frames * channels) break;
  }
  url.reset();
  return 0;
}
