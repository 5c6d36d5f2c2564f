// Helpers of the core tests: an interface that records messages, a player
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
#include "base/control.h"
#include "base/player.h"
#include "platform/platform.h"
#include "tests/support/program_run.h"

struct RecordedMessage {
  int kind;
  int level;
  std::string text;
};

// Records every message (no verbosity filter) and every notification.
class RecordingInterface final : public ControlInterface {
 public:
  RecordingInterface() : ControlInterface("recording interface", '%', 1, 0, 0) {}
  int open(int, int) override {
    opened = 1;
    return 0;
  }
  void close() override { opened = 0; }
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int* value) override {
    *value = 0;
    return CMD_NONE;
  }
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, format, args);
    messages.push_back({kind, level, buf});
    return 0;
  }
  void notify(const NotifyEvent* event) override { notified.push_back(*event); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& m : messages) out.push_back(m.text);
    return out;
  }

  std::vector<RecordedMessage> messages;
  std::vector<NotifyEvent> notified;
};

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

// A player whose fixed places are all in `dir` (nothing there yet), whose
// environment is `env`, and that does not pause after messages.
void isolate_player(Player& p, const ScratchDir& dir, std::map<std::string, std::string>* env);

// The built program is run through the portable runner of the test support.
using test_support::ProcessResult;
using test_support::run_program;
