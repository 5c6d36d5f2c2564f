// The control interface of the tests: it keeps every message it is given
// (whole, whatever its length, with no verbosity filter of its own) and every
// notification, and hands out the commands a test queues.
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
  // The verbosity is what the code under test reads from its interface to
  // decide whether to say more; the default lets it say everything.
  explicit RecordingInterface(int initial_verbosity = LEVEL_DEBUG_DETAIL)
      : ControlInterface("recording interface", 'r', initial_verbosity, 0, 0) {}

  int open(int, int) override {
    opened = 1;
    return 0;
  }
  void close() override { opened = 0; }
  int play_files(const std::vector<std::string>&) override { return 0; }
  // The queued commands in order, then CMD_NONE.
  int read_command(int* value) override {
    *value = 0;
    if (commands.empty()) return CMD_NONE;
    int c = commands.front();
    commands.erase(commands.begin());
    return c;
  }
  int vmessage(int kind, int level, const char* format, va_list args) override {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    messages.push_back({kind, level, std::move(text)});
    return 0;
  }
  void notify(const NotifyEvent* event) override { notified.push_back(*event); }

  // How many messages have exactly this text.
  int count(const std::string& text) const {
    int n = 0;
    for (const RecordedMessage& m : messages) n += m.text == text;
    return n;
  }
  // How many messages (of one kind) contain `part`.
  int count_containing(const std::string& part) const {
    int n = 0;
    for (const RecordedMessage& m : messages) n += m.text.find(part) != std::string::npos;
    return n;
  }
  int count_containing(int kind, const std::string& part) const {
    int n = 0;
    for (const RecordedMessage& m : messages)
      n += m.kind == kind && m.text.find(part) != std::string::npos;
    return n;
  }
  bool contains(const std::string& part) const { return count_containing(part) > 0; }

  // The texts of all messages, of one kind, or starting with `prefix`, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const RecordedMessage& m : messages) out.push_back(m.text);
    return out;
  }
  std::vector<std::string> of_kind(int kind) const {
    std::vector<std::string> out;
    for (const RecordedMessage& m : messages)
      if (m.kind == kind) out.push_back(m.text);
    return out;
  }
  std::vector<std::string> texts_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const RecordedMessage& m : messages)
      if (m.text.compare(0, prefix.size(), prefix) == 0) out.push_back(m.text);
    return out;
  }

  // How many note notifications carry this voice status.
  int count_notes(int status) const {
    int n = 0;
    for (const NotifyEvent& e : notified) n += e.kind == NOTIFY_NOTE && e.value1 == status;
    return n;
  }

  std::vector<RecordedMessage> messages;
  std::vector<NotifyEvent> notified;
  std::vector<int> commands;  // handed out by read_command, first first
};
