#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Platform, JoinPathAddsOneSeparator) {
  const std::string sep(1, platform::PATH_SEP);
  EXPECT_EQ(platform::join_path("a", "b"), "a" + sep + "b");
  EXPECT_EQ(platform::join_path("a" + sep, "b"), "a" + sep + "b");
  EXPECT_EQ(platform::join_path("", "b"), "b");
  EXPECT_EQ(platform::dir_of("x" + sep + "y" + sep + "z"), "x" + sep + "y" + sep);
  EXPECT_EQ(platform::dir_of("z"), "");
}

TEST(Platform, ProgramPathIsAFile) {
  std::string path = platform::program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(platform::file_exists(path.c_str()));
  EXPECT_FALSE(platform::is_directory(path.c_str()));
}
