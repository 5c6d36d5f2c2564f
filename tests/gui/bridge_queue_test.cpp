// The request ring: eight entries, the oldest dropped when full, blocking
// and non-blocking pops.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "base/control.h"
#include "gui/command_queue.h"

namespace {

TEST(BridgeQueue, NinthRequestDropsTheFirstAndTheRestArriveInOrder) {
  CommandQueue q;
  for (int i = 1; i <= 9; i++) q.push(100 + i, i * 10);
  EXPECT_EQ(q.size(), CommandQueue::CAPACITY);
  for (int i = 2; i <= 9; i++) {
    const CommandEntry e = q.pop(false);
    EXPECT_EQ(e.command, 100 + i);
    EXPECT_EQ(e.value, i * 10);
  }
  const CommandEntry empty = q.pop(false);
  EXPECT_EQ(empty.command, CMD_NONE);
  EXPECT_EQ(empty.value, 0);
  EXPECT_EQ(q.size(), 0);
}

// Pushes and pops in a long mixed sequence (wrapping the ring many times,
// overflowing it now and then) agree with a plain bounded list.
TEST(BridgeQueue, MixedPushesAndPopsMatchABoundedList) {
  CommandQueue q;
  std::deque<CommandEntry> model;
  uint32_t seed = 12345;
  for (int step = 0; step < 2000; step++) {
    seed = seed * 1103515245u + 12345u;
    const bool push = ((seed >> 16) % 5) < 3;
    if (push) {
      const CommandEntry e{static_cast<int32_t>(step), static_cast<intptr_t>(seed >> 8)};
      q.push(e.command, e.value);
      if (model.size() == CommandQueue::CAPACITY) model.pop_front();
      model.push_back(e);
    } else {
      const CommandEntry got = q.pop(false);
      if (model.empty()) {
        ASSERT_EQ(got.command, CMD_NONE) << "step " << step;
      } else {
        ASSERT_EQ(got.command, model.front().command) << "step " << step;
        ASSERT_EQ(got.value, model.front().value) << "step " << step;
        model.pop_front();
      }
    }
    ASSERT_EQ(q.size(), static_cast<int>(model.size()));
  }
}

TEST(BridgeQueue, BlockingPopTakesWhatAnotherThreadPushes) {
  CommandQueue q;
  CommandEntry got;
  std::thread player([&] {
    got = q.pop(true);
    // The ring keeps order across threads too.
    const CommandEntry second = q.pop(true);
    EXPECT_EQ(second.command, CMD_QUIT);
  });
  q.push(CMD_NEXT, 7);
  q.push(CMD_QUIT, 0);
  player.join();
  EXPECT_EQ(got.command, CMD_NEXT);
  EXPECT_EQ(got.value, 7);
  EXPECT_EQ(q.size(), 0);
}

}  // namespace
