// random() and srandom() for the Windows builds: the Windows C runtime has
// only rand(), a different generator with 15-bit results, which would make
// libmikmod's random vibrato and tremolo waves differ from Linux.  libmikmod
// is cross-built to call random() (scripts/mingw-libmikmod).
//
// The generator is process-wide like the C library's own; libmikmod's player
// is process-wide too and runs on one thread at a time.
#include "platform/win32/libc_random.h"

#include "platform/additive_random.h"
#include "platform/platform.h"

namespace {
platform::AdditiveRandom& generator() {
  static platform::AdditiveRandom g;
  return g;
}
}  // namespace

extern "C" long random(void) { return generator().next(); }
extern "C" void srandom(unsigned seed) { generator().seed_with(seed); }

namespace platform {
void seed_libc_random(unsigned seed) { srandom(seed); }
}  // namespace platform
