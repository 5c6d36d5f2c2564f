// The timers of the window interface: the 100 ms repeat of a held Forward
// or Back button and the one-shot exit timer after the windows close.  A
// thread that waits on a condition variable until the period has passed or
// the timer is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class GuiTimer {
 public:
  GuiTimer() = default;
  GuiTimer(const GuiTimer&) = delete;
  GuiTimer& operator=(const GuiTimer&) = delete;
  ~GuiTimer() { stop(); }

  // Calls `action` on the timer's thread after `period`, and again every
  // `period` when `repeat` is set, until stopped.  A running timer is
  // stopped first.  The action must not start or stop its own timer.
  void start(std::chrono::milliseconds period, bool repeat, std::function<void()> action);
  // Stops the timer and waits for its thread; no action runs after it.
  void stop();
  bool running() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  bool running_ = false;
};
