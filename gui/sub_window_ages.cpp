/*
 * Ranks the visible sub-windows by recency as gapless ages from 1, which show() and hide()
 * renumber.
 */
#include "gui/sub_window_ages.h"

#include <algorithm>

namespace {
bool valid(int window) { return window >= 0 && window < SUB_WINDOW_COUNT; }
}  // namespace

SubWindowAges::Shown SubWindowAges::show(int window, int limit) {
  Shown result;
  if (!valid(window) || age_[static_cast<size_t>(window)] > 0) return result;
  limit = std::clamp(limit, 1, 10);
  int oldest = 0;
  for (int w = 0; w < SUB_WINDOW_COUNT; w++) {
    int& a = age_[static_cast<size_t>(w)];
    if (w == window || a == 0) continue;
    // With limit 3, ages 3, 2, 1 become 4, 3, 2 and the 4 is hidden; a lowered limit can hide
    // several.
    if (++a <= limit) continue;
    if (a > oldest) {
      oldest = a;
      result.place_of = w;
    }
    result.hidden.push_back(w);
    a = 0;
  }
  age_[static_cast<size_t>(window)] = 1;
  return result;
}

void SubWindowAges::hide(int window) {
  if (!valid(window)) return;
  const int gone = age_[static_cast<size_t>(window)];
  if (gone == 0) return;
  age_[static_cast<size_t>(window)] = 0;
  // Closes the gap: without age 2, 3 becomes 2; hidden windows stay 0.
  for (int& a : age_)
    if (a >= gone) a--;
}

int SubWindowAges::age(int window) const {
  return valid(window) ? age_[static_cast<size_t>(window)] : 0;
}
