// A control interface for tests that keeps every message it is given.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/control.h"

class CaptureInterface : public ControlInterface {
 public:
  struct Message {
    int kind;
    int level;
    std::string text;
  };

  CaptureInterface() : ControlInterface("capture interface", 'C', LEVEL_DEBUG_DETAIL, 0, 0) {}

  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  // An empty queue returns CMD_NONE and leaves *value unwritten, so a caller has to look at the
  // code first. With {CMD_NONE, CMD_NEXT} the third call is the first to find the queue empty.
  int read_command(int* value) override {
    if (commands.empty()) return CMD_NONE;
    int c = commands.front();
    commands.erase(commands.begin());
    *value = 0;
    return c;
  }
  // Level does not filter here: detail messages are stored like errors, so a test can check
  // either. Text past 2047 characters is cut by vsnprintf, and a search for the cut part would
  // find nothing.
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    messages.push_back({kind, level, text});
    return 0;
  }
  void notify(const NotifyEvent*) override {}

  // Messages of one kind, in order.
  std::vector<std::string> of_kind(int kind) const {
    std::vector<std::string> out;
    for (const Message& m : messages)
      if (m.kind == kind) out.push_back(m.text);
    return out;
  }
  bool contains(const std::string& text) const {
    for (const Message& m : messages)
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Counts messages, not occurrences: a message that holds the text twice adds one.
  int count_containing(const std::string& text) const {
    int n = 0;
    for (const Message& m : messages)
      if (m.text.find(text) != std::string::npos) n++;
    return n;
  }

  std::vector<Message> messages;
  std::vector<int> commands;  // returned by read_command in order
};
