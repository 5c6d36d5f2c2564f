// The additive feedback generator of the C library's random() on Linux
// (a 31-word lagged Fibonacci generator, x[n] = x[n-3] + x[n-31] mod 2^32,
// returning x[n] >> 1), seeded as random() seeds it.  The Windows builds use
// it as their random(), which libmikmod draws on, so that tracker modules
// render the same samples there as on Linux.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class AdditiveRandom {
 public:
  explicit AdditiveRandom(uint32_t seed = 1) { seed_with(seed); }

  void seed_with(uint32_t seed) {
    if (seed == 0) seed = 1;
    // state[i] = 16807 * state[i - 1] mod (2^31 - 1), by Schrage's method so
    // that no product leaves 32 bits.
    int64_t word = seed;
    state_[0] = static_cast<int32_t>(seed);
    for (int i = 1; i < DEGREE; ++i) {
      const int64_t hi = word / 127773;
      const int64_t lo = word % 127773;
      word = 16807 * lo - 2836 * hi;
      if (word < 0) word += 2147483647;
      state_[i] = static_cast<int32_t>(word);
    }
    front_ = SEPARATION;
    rear_ = 0;
    // The first ten rounds are discarded, as the C library does.
    for (int i = 0; i < DEGREE * 10; ++i) next();
  }

  // 0 .. 2^31 - 1.
  int32_t next() {
    const uint32_t value = static_cast<uint32_t>(state_[front_]) + static_cast<uint32_t>(state_[rear_]);
    state_[front_] = static_cast<int32_t>(value);
    front_ = front_ + 1 == DEGREE ? 0 : front_ + 1;
    rear_ = rear_ + 1 == DEGREE ? 0 : rear_ + 1;
    return static_cast<int32_t>(value >> 1);
  }

 private:
  static constexpr int DEGREE = 31;
  static constexpr int SEPARATION = 3;
  std::array<int32_t, DEGREE> state_{};
  int front_ = SEPARATION;
  int rear_ = 0;
};

}  // namespace platform
