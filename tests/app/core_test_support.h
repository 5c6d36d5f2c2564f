// Helpers of the core tests: the recording interface (tests/support), a player
// whose fixed configuration places point into a scratch folder, and the
// runner for child processes (tests/support/program_run.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/wiring.h"
#include "base/playback_driver.h"
#include "base/player.h"
#include "platform/platform.h"
#include "tests/support/program_run.h"
#include "tests/support/recording_interface.h"

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() : path_(platform::make_temp_dir("sondrel-core-")) { EXPECT_FALSE(path_.empty()); }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return path_; }
  std::string file(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  std::string write(const std::string& name, const std::string& content) const {
    std::string f = file(name);
    FILE* out = std::fopen(f.c_str(), "wb");
    EXPECT_NE(out, nullptr) << f;
    if (out) {
      std::fwrite(content.data(), 1, content.size(), out);
      std::fclose(out);
    }
    return f;
  }

 private:
  std::string path_;
};

// Whole contents of a stdio stream from its start.
std::string read_stream(FILE* f);

// A scratch stream for an interface's output, removed when it is closed.
// std::tmpfile on Windows makes its names from a per-process counter in the
// drive's root, so test programs running side by side collide and get null.
FILE* scratch_stream();

// An environment read from a table (null: nothing is set).
class TableEnvironment final : public Environment {
 public:
  explicit TableEnvironment(const std::map<std::string, std::string>* table) : table_(table) {}
  const char* get(const char* name) override {
    if (!table_) return nullptr;
    auto it = table_->find(name);
    return it == table_->end() ? nullptr : it->second.c_str();
  }

 private:
  const std::map<std::string, std::string>* table_;
};

// A playback driver that plays nothing: it records the names, answers each
// with the next of `replies` (CMD_NEXT when they run out) and counts the
// waits for the output.
class ScriptedPlayback final : public PlaybackDriver {
 public:
  PlayResult play_file(const char* name) override {
    played.push_back(name);
    if (replies.empty()) return PlayResult::stopped(CMD_NEXT);
    const int reply = replies.front();
    replies.erase(replies.begin());
    return reply == CMD_TUNE_END ? PlayResult::ended() : PlayResult::stopped(reply);
  }
  void wait_output_done() override { waits++; }
  void apply_queue_size() override {}
  int apply_option(int, const char*) override { return 0; }

  std::vector<std::string> played;
  std::vector<int> replies;
  int waits = 0;
};

// A connected player (connect_player) whose fixed places are all in `dir`
// (nothing there yet), whose environment is `env` (which must outlive the
// player), and that does not pause after messages.
void isolate_player(Player& p, const ScratchDir& dir, TableEnvironment& env);

// The built program is run through the portable runner of the test support.
using test_support::ProcessResult;
using test_support::run_program;
