// The request queue from the windows to the player: a ring of eight
// (command, value) pairs.  The window thread pushes; when the ring is full
// the oldest entry gives way.  The player thread pops, waiting for an entry
// or returning CMD_NONE at once.
//
// The guard is a std::mutex and the entry count a condition variable over
// the ring's own count (the counting object): the same behaviour as a pair
// of semaphores (one of count 1, one counting 0..8), and nothing outside the
// process needs to see them, so the portable form serves both builds.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct CommandEntry {
  int32_t command = 0;
  intptr_t value = 0;  // a number, a text address or a window-system handle
};

class CommandQueue {
 public:
  static constexpr int CAPACITY = 8;

  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Stores the pair; a full ring first drops its oldest entry.
  void push(int32_t command, intptr_t value);
  // The oldest pair.  When the ring is empty: with `blocking` waits for a
  // push, otherwise returns command CMD_NONE (0) with value 0.
  CommandEntry pop(bool blocking);
  // Entries waiting now.
  int size() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable entries_;
  std::array<CommandEntry, CAPACITY> ring_{};
  int count_ = 0;
  int write_index_ = 0;
  int read_index_ = 0;
};
