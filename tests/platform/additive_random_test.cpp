#include "platform/additive_random.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include "platform/win32/libc_random.h"
#endif

namespace {

// The first draws of random() after srandom(1) with the C library on Linux.
TEST(AdditiveRandom, FirstDrawsOfSeedOne) {
  platform::AdditiveRandom g(1);
  const int32_t expected[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
  for (int32_t e : expected) EXPECT_EQ(g.next(), e);
}

TEST(AdditiveRandom, SeedZeroIsSeedOne) {
  platform::AdditiveRandom zero(0), one(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zero.next(), one.next());
}

#ifndef _WIN32
// Linux's own random() is the reference for every seed.
TEST(AdditiveRandom, SameSequenceAsTheCLibrary) {
  for (unsigned seed : {1u, 2u, 12345u, 2147483646u}) {
    srandom(seed);
    platform::AdditiveRandom g(seed);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(g.next(), random()) << "seed " << seed << " draw " << i;
  }
}
#else
// The Windows builds' random() is this generator, which libmikmod calls.
TEST(AdditiveRandom, WindowsRandomIsTheGenerator) {
  srandom(7);
  platform::AdditiveRandom g(7);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(g.next(), random());
}
#endif

}  // namespace
