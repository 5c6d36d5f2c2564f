// Fuzz target: the gzip header test and the inflating stream over arbitrary
// bytes, both straight from memory and through a cache stream (the way
// open_file reads a stream that cannot seek).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/common.h"
#include "io/url.h"

namespace {

// Decompressed bytes read per input at most: deflate expands about 1000:1,
// and the point is the decoder, not the copying.
constexpr long OUTPUT_BOUND = 8 << 20;

void drain(URL* url) {
  char buffer[4096];
  long total = 0;
  while (total < OUTPUT_BOUND) {
    long r = url_read(url, buffer, sizeof buffer);
    if (r <= 0) break;
    total += r;
  }
}

void run(Player& player, const uint8_t* data, size_t size, bool cached) {
  UrlPtr url = url_gzip_body(open_input(player, data, size), cached);
  drain(url.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Player player;
  run(player, data, size, false);
  run(player, data, size, true);
  // A raw deflate stream with its size given, as zip members are read.
  UrlPtr url = url_inflate_open(open_input(player, data, size), static_cast<long>(size / 2));
  drain(url.get());
  url.reset();
  return 0;
}
