/*
 * Runs one callback on a worker thread after a delay, once or repeatedly. The flags are shared
 * under lock_: stop sets one, wakes the worker and joins it, and start calls stop first.
 */
#include "gui/gui_timer.h"

#include <utility>

void GuiTimer::start(std::chrono::milliseconds period, bool repeat, std::function<void()> action) {
  stop();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
    running_ = true;
  }
  thread_ = std::thread([this, period, repeat, work = std::move(action)] {
    std::unique_lock<std::mutex> hold(lock_);
    auto due = std::chrono::steady_clock::now() + period;
    for (;;) {
      if (wake_.wait_until(hold, due, [this] { return stopping_; })) break;
      hold.unlock();
      work();
      hold.lock();
      if (!repeat || stopping_) break;
      // Counting from the old deadline keeps the time spent in work from adding up as drift.
      due += period;
    }
    running_ = false;
  });
}

void GuiTimer::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool GuiTimer::running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}
