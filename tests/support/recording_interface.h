// A control interface for tests that records every message it is given.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/control.h"

struct RecordedMessage {
  int kind;
  int level;
  std::string text;
};

class RecordingInterface : public ControlInterface {
 public:
  RecordingInterface() : ControlInterface("recording", 'r', 4, 0, 0) {}
  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return CMD_NONE; }
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char buffer[10000];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    messages.push_back({kind, level, buffer});
    return 0;
  }
  void notify(const NotifyEvent*) override {}
  // How many messages have exactly this text.
  int count(const std::string& text) const {
    int n = 0;
    for (const RecordedMessage& m : messages) n += m.text == text;
    return n;
  }

  std::vector<RecordedMessage> messages;
};
