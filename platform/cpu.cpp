// What the processor offers beyond the instruction set the program is built
// for.  Portable: GCC and Clang ask the processor (and, for AVX, whether the
// system saves the wide registers) on every x86 system.
#include "platform/platform.h"

namespace platform {

bool cpu_has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace platform
