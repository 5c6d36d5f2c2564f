// Allocation helpers and the orderly fatal end, the search path, the current
// file name, random numbers and the path-name comparison.
#include "io/common.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/player.h"
#include "io/io_state.h"
#include "io/io_util.h"
#include "io/text.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "wrd/wrd_state.h"

namespace {

// The fatal message with a byte count; the count is given exactly even
// above the range of an int.
void fatal_size(Player& player, const char* int_format, const char* wide_format, size_t n) {
  if (player.io.fatal_stage) return;  // already ending: no second message
  if (n <= static_cast<size_t>(INT_MAX))
    player.message(MSG_FATAL, LEVEL_NORMAL, int_format, static_cast<int>(n));
  else
    player.message(MSG_FATAL, LEVEL_NORMAL, wide_format, n);
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
[[noreturn]] void strange_size(Player& player, size_t n) {
  fatal_size(player, "Strange, I feel like allocating %d bytes. This must be a bug.",
             "Strange, I feel like allocating %zu bytes. This must be a bug.", n);
  safe_exit(player, 10);
}

[[noreturn]] void malloc_failed(Player& player, size_t n) {
  fatal_size(player, "Sorry. Couldn't malloc %d bytes.", "Sorry. Couldn't malloc %zu bytes.", n);
  safe_exit(player, 10);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// ---- allocation ----

void out_of_memory(Player& player) {
  // The size the library asked for is not known here.
  if (!player.io.fatal_stage) player.message(MSG_FATAL, LEVEL_NORMAL, "Sorry. Couldn't allocate memory.");
  safe_exit(player, 10);
}

void safe_size_check(Player& player, size_t n) {
  if (n > MAX_SAFE_MALLOC_SIZE) strange_size(player, n);
}

void* safe_malloc(Player& player, size_t n) {
  if (n > MAX_SAFE_MALLOC_SIZE) strange_size(player, n);
  void* p = std::malloc(n);
  if (p) return p;
  if (n == 0) {
    p = std::malloc(1);
    if (p) return p;
  }
  malloc_failed(player, n);
}

void* safe_large_malloc(Player& player, size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p) return p;
  malloc_failed(player, n);
}

void* safe_realloc(Player& player, void* block, size_t n) {
  if (n > MAX_SAFE_MALLOC_SIZE) strange_size(player, n);
  // realloc(block, 0) may free the block and answer null: ask for one byte.
  void* p = std::realloc(block, n ? n : 1);
  if (p) return p;
  if (!player.io.fatal_stage) {
    if (n <= static_cast<size_t>(INT_MAX))
      player.message(MSG_FATAL, LEVEL_NORMAL, "Sorry. Couldn't realloc %d bytes.",
                     static_cast<int>(n));
    else
      player.message(MSG_FATAL, LEVEL_NORMAL, "Sorry. Couldn't realloc %zu bytes.", n);
  }
  safe_exit(player, 10);
}

char* safe_strdup(Player& player, const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) {
    std::memcpy(p, text, n);
    return p;
  }
  if (!player.io.fatal_stage)
    player.message(MSG_FATAL, LEVEL_NORMAL, "Sorry. Couldn't alloc memory.");
  safe_exit(player, 10);
}

void safe_exit(Player& player, int status) {
  IoState& io = player.io;
  // Each step runs once, even when a failure inside one of them comes back
  // here.
  if (io.fatal_stage < 1) {
    io.fatal_stage = 1;
    PlayMode* mode = player.out.play_mode;
    if (mode && mode->fd != -1) {
      int32_t unused = 0;
      mode->acntl(REQ_DISCARD, &unused);
      mode->close_output();
    }
  }
  if (io.fatal_stage < 2) {
    io.fatal_stage = 2;
    if (player.ctl && player.ctl->opened) player.ctl->close();
  }
  if (io.fatal_stage < 3) {
    io.fatal_stage = 3;
    if (player.wrd.tracer && player.wrd.tracer->opened) player.wrd.tracer->close();
  }
  std::exit(status);
}

// ---- search path ----

namespace {

// Length without one trailing separator.
size_t stem_length(const std::string& s) {
  size_t n = s.size();
  if (n > 1 && platform::is_path_separator(s[n - 1])) --n;
  return n;
}

bool same_directory(const std::string& a, const std::string& b) {
  size_t na = stem_length(a), nb = stem_length(b);
  if (na != nb) return false;
  return io_detail::ascii_ncasecmp(a.c_str(), b.c_str(), na) == 0;
}

}  // namespace

void add_to_pathlist(Player& player, const char* name) {
  if (!name) return;
  auto& list = player.io.search_path;
  std::string entry(name);
  for (size_t i = 0; i < list.size(); ++i) {
    if (same_directory(list[i], entry)) {
      std::string found = std::move(list[i]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      list.insert(list.begin(), std::move(found));
      return;
    }
  }
  list.insert(list.begin(), std::move(entry));
}

void clean_up_pathlist(Player& player) {
  player.io.search_path.assign(1, std::string(".") + platform::PATH_SEP);
}

const char* current_filename(const Player& player) { return player.io.current_filename.c_str(); }

// ---- random numbers ----

int io_rand(Player& player) {
  uint32_t& s = player.io.rand_state;
  s = s * 214013u + 2531011u;
  return static_cast<int>((s >> 16) & 0x7fff);
}

int int_rand(Player& player, int n) {
  if (n >= 0) return static_cast<int>(static_cast<int64_t>(io_rand(player)) * n / 32768);
  if (n == -1)
    player.io.rand_state = static_cast<uint32_t>(static_cast<int64_t>(platform::now_seconds()));
  else
    player.io.rand_state = 0u - static_cast<uint32_t>(n);
  return 0;
}

// ---- path names ----

int pathcmp(const char* a, const char* b) {
  const unsigned char* p1 = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* p2 = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p1, ++p2) {
    int c1 = ascii_lower(*p1);
    int c2 = ascii_lower(*p2);
    // A separator with more text after it sorts above every character; a
    // trailing one is the end of the name.
    if (platform::is_path_separator(static_cast<char>(*p1))) c1 = p1[1] ? 0x100 : 0;
    if (platform::is_path_separator(static_cast<char>(*p2))) c2 = p2[1] ? 0x100 : 0;
    if (c1 != c2) return c1 - c2;
    if (c1 == 0) return 0;
  }
}
