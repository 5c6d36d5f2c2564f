// A control interface that records every message it is given, for tests of
// the output unit's reports.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/control.h"

struct CapturedMessage {
  int kind;
  int level;
  std::string text;
};

class CaptureInterface : public ControlInterface {
 public:
  CaptureInterface() : ControlInterface("capture", 'c', 4, 0, 0) {}

  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return 0; }
  void notify(const NotifyEvent*) override {}
  int vmessage(int kind, int level, const char* format, va_list args) override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    messages.push_back({kind, level, text});
    return 0;
  }

  // Messages of this kind whose text contains `part`.
  int count(int kind, const std::string& part) const {
    int n = 0;
    for (const auto& m : messages)
      if (m.kind == kind && m.text.find(part) != std::string::npos) ++n;
    return n;
  }

  std::vector<CapturedMessage> messages;
};
