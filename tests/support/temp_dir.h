// A scratch folder for files a test writes, made under the system's
// temporary folder with a name of its own and removed with everything in it
// at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

struct TempDir {
  // `prefix` starts the folder's name ("sondrel-patch-", ...).
  explicit TempDir(const std::string& prefix) : path(platform::make_temp_dir(prefix.c_str())) {
    // The platform makes the name unique across test programs running side
    // by side (one program runs each test under CTest).
    EXPECT_FALSE(path.empty()) << "cannot make a scratch folder " << prefix;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }

  std::filesystem::path path;
};
