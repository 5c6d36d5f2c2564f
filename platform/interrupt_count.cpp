// The count of console breaks and interrupt signals, the one piece of
// process-wide state that signal handlers may touch.
#include "platform/platform.h"

namespace platform {

std::atomic<int>& interrupt_count() {
  static std::atomic<int> count{0};
  static_assert(std::atomic<int>::is_always_lock_free);
  return count;
}

}  // namespace platform
