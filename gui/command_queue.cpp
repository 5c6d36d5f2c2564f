/*
 * A mutex-guarded ring hands entries from one thread to another; count_ tells full from empty,
 * since the two indexes are equal in both cases.
 */
#include "gui/command_queue.h"

void CommandQueue::push(int32_t command, intptr_t value) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == CAPACITY) {
      // In a full ring the oldest entry sits in the slot written next, so it must go first.
      count_--;
      read_index_ = (read_index_ + 1) % CAPACITY;
    }
    ring_[static_cast<size_t>(write_index_)] = {command, value};
    write_index_ = (write_index_ + 1) % CAPACITY;
    count_++;
  }
  entries_.notify_one();
}

CommandEntry CommandQueue::pop(bool blocking) {
  std::unique_lock<std::mutex> hold(lock_);
  if (count_ == 0) {
    if (!blocking) return {};
    entries_.wait(hold, [this] { return count_ > 0; });
  }
  const CommandEntry entry = ring_[static_cast<size_t>(read_index_)];
  read_index_ = (read_index_ + 1) % CAPACITY;
  count_--;
  return entry;
}

int CommandQueue::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}
