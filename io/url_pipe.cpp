// The command-pipe kind: "command |" runs the command and reads its output.
// It is tried only when the open passes URL_OPEN_ALLOW_PIPE (see url.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/player.h"
#include "io/io_state.h"
#include "io/url.h"
#include "platform/platform.h"

namespace {

// Number of name bytes that open looks at, without the terminator. A '|' at index 510 is still
// found; one at index 511 is not.
constexpr size_t PIPE_COMMAND_MAX = 511;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class PipeUrl final : public URL {
 public:
  PipeUrl(Player& p, FILE* f) : URL(p, URL_TYPE_PIPE, URL_OP_GETS | URL_OP_GETC), pipe(f) {}
  // The object owns the stream handed to its constructor, so no other code may close it.
  ~PipeUrl() override { platform::close_pipe(pipe); }
  FILE* pipe;

  long read(void* buffer, long n) override {
    size_t r = std::fread(buffer, 1, static_cast<size_t>(n), pipe);
    // fread gives 0 both at the end of the output and on failure, and only ferror tells them
    // apart. Clearing the flag afterwards keeps a later plain end from being reported as the same
    // error again.
    if (r == 0 && std::ferror(pipe)) {
      player->io.url_errno = platform::last_error();
      std::clearerr(pipe);
      return -1;
    }
    return static_cast<long>(r);
  }
  char* gets(char* buffer, int size) override { return std::fgets(buffer, size, pipe); }
  int getc() override { return std::fgetc(pipe); }
};

class PipeModule final : public UrlModule {
 public:
  constexpr PipeModule() : UrlModule(URL_TYPE_PIPE) {}
  bool name_test(const char* name) const override { return url_pipe_name_test(name); }
  UrlPtr open(Player& player, const char* name) const override {
    size_t length = 0;
    while (name[length] && length < PIPE_COMMAND_MAX) ++length;
    std::string command(name, length);
    // Cutting at the last bar keeps inner pipes: "a | b |" runs "a | b".
    size_t bar = command.rfind('|');
    if (bar == std::string::npos) {
      // The '|' lay beyond the copied part: never run a cut-off command.
      platform::set_last_error(ENAMETOOLONG);
      player.io.url_errno = URLERR_URLTOOLONG;
      return nullptr;
    }
    command.resize(bar);
    while (!command.empty() && is_blank(command.back())) command.pop_back();
    // An empty or one-character command is refused, so "|" and "w |" both end here.
    if (command.size() <= 1) {
      platform::set_last_error(ENOENT);
      player.io.url_errno = URLERR_IURLF;
      return nullptr;
    }
    // Flushes every output stream before the child starts, so text still buffered here does not
    // come out after the command's own output.
    std::fflush(nullptr);
    FILE* f = platform::open_pipe(command.c_str());
    if (!f) {
      player.io.url_errno = platform::last_error();
      return nullptr;
    }
    platform::set_last_error(0);
    return UrlPtr(new PipeUrl(player, f));
  }
};

constexpr PipeModule pipe_module;

}  // namespace

// Accepts a name when only blanks follow its last bar: "ls | " passes, "a|b" does not. The name
// must not be null.
bool url_pipe_name_test(const char* name) {
  const char* bar = std::strrchr(name, '|');
  if (!bar) return false;
  for (const char* p = bar + 1; *p; ++p)
    if (!is_blank(*p)) return false;
  return true;
}

const UrlModule* url_pipe_module() { return &pipe_module; }
