// The sub-window limit: ages, the windows hidden to make room and the
// place the shown window takes.
#include "gui/sub_window_ages.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> ages(const SubWindowAges& a) {
  std::vector<int> v;
  for (int w = 0; w < SUB_WINDOW_COUNT; w++) v.push_back(a.age(w));
  return v;
}

TEST(SubWindowAges, WithALimitOfOneTheListTakesTheConsolesPlace) {
  SubWindowAges a;
  EXPECT_TRUE(a.show(SUB_CONSOLE, 1).hidden.empty());
  const SubWindowAges::Shown s = a.show(SUB_LIST, 1);
  EXPECT_EQ(s.hidden, std::vector<int>{SUB_CONSOLE});
  EXPECT_EQ(s.place_of, SUB_CONSOLE);
  EXPECT_FALSE(a.visible(SUB_CONSOLE));
  EXPECT_EQ(a.age(SUB_LIST), 1);
}

TEST(SubWindowAges, TheOldestGoesFirstAndHidingMakesTheOlderOnesYounger) {
  SubWindowAges a;
  a.show(SUB_CONSOLE, 3);
  a.show(SUB_LIST, 3);
  a.show(SUB_DOCUMENT, 3);
  EXPECT_EQ(ages(a), (std::vector<int>{3, 2, 0, 1, 0, 0}));
  // A window shown again while visible changes nothing.
  EXPECT_TRUE(a.show(SUB_LIST, 3).hidden.empty());
  EXPECT_EQ(ages(a), (std::vector<int>{3, 2, 0, 1, 0, 0}));
  // A fourth pushes out the oldest, the console, and takes its place.
  SubWindowAges::Shown s = a.show(SUB_WRD, 3);
  EXPECT_EQ(s.hidden, std::vector<int>{SUB_CONSOLE});
  EXPECT_EQ(s.place_of, SUB_CONSOLE);
  EXPECT_EQ(ages(a), (std::vector<int>{0, 3, 0, 2, 1, 0}));
  // Hiding the document (age 2): the list (3) becomes 2, the wrd (1) stays.
  a.hide(SUB_DOCUMENT);
  EXPECT_EQ(ages(a), (std::vector<int>{0, 2, 0, 0, 1, 0}));
  a.hide(SUB_DOCUMENT);  // hidden already
  EXPECT_EQ(ages(a), (std::vector<int>{0, 2, 0, 0, 1, 0}));
  // The console comes back without pushing anything out.
  EXPECT_TRUE(a.show(SUB_CONSOLE, 3).hidden.empty());
  EXPECT_EQ(ages(a), (std::vector<int>{1, 3, 0, 0, 2, 0}));
}

TEST(SubWindowAges, ALoweredLimitHidesEveryWindowBeyondItOldestGivingThePlace) {
  SubWindowAges a;
  for (int w : {SUB_CONSOLE, SUB_LIST, SUB_DOCUMENT, SUB_WRD}) a.show(w, 10);
  // Limits are held to 1..10: 0 counts as 1.
  const SubWindowAges::Shown s = a.show(SUB_SPECTROGRAM, 0);
  EXPECT_EQ(s.hidden, (std::vector<int>{SUB_CONSOLE, SUB_LIST, SUB_DOCUMENT, SUB_WRD}));
  EXPECT_EQ(s.place_of, SUB_CONSOLE);
  EXPECT_EQ(ages(a), (std::vector<int>{0, 0, 0, 0, 0, 1}));
}

}  // namespace
