// The generic stream operations, the error texts and opening by name.
#include "io/url.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/player.h"
#include "io/io_util.h"
#include "platform/platform.h"

namespace {

constexpr long SKIP_PIECE = 512;

// The operations that read or move call this first, so that afterwards both codes tell about that
// call alone. get_byte leaves it out because url_gets runs it in a loop.
void reset_errors(URL* url) {
  url->player->io.url_errno = URLERR_NONE;
  platform::set_last_error(0);
}

// Bytes that may still be consumed before the limit; a large value when
// there is no limit.
long remaining(const URL* url) {
  if (url->read_limit == URL_NO_LIMIT) return 0x7fffffffL;
  // Widened to 64 bits so that the difference can go below zero: a count past the limit then gives
  // 0 and not a huge number.
  int64_t left = static_cast<int64_t>(url->read_limit) - static_cast<int64_t>(url->read_count);
  return left > 0 ? static_cast<long>(left) : 0;
}

bool at_limit(URL* url) {
  if (remaining(url) > 0) return false;
  url->at_eof = 1;
  return true;
}

// One byte through getc or a one-byte read, counted; no error reset.
int get_byte(URL* url) {
  if (at_limit(url)) return -1;
  int c;
  if (url->has(URL_OP_GETC)) {
    c = url->getc();
  } else {
    unsigned char b;
    c = url->read(&b, 1) == 1 ? b : -1;
  }
  if (c >= 0) url->read_count++;
  return c;
}

// Reads and drops up to n bytes in small pieces, within the limit.
void discard(URL* url, long n) {
  char piece[SKIP_PIECE];
  while (n > 0) {
    long want = std::min(n, std::min(SKIP_PIECE, remaining(url)));
    if (want <= 0) {
      url->at_eof = 1;
      return;
    }
    long r = url->read(piece, want);
    if (r <= 0) return;
    url->read_count += static_cast<uint32_t>(r);
    n -= r;
  }
}

}  // namespace

long url_read(URL* url, void* buffer, long n) {
  if (n <= 0) return 0;
  reset_errors(url);
  if (at_limit(url)) return 0;
  n = std::min(n, remaining(url));
  long r = url->read(buffer, n);
  if (r > 0) url->read_count += static_cast<uint32_t>(r);
  return r;
}

long url_read_full(URL* url, void* buffer, long n) {
  if (n <= 0) return 0;
  reset_errors(url);
  if (at_limit(url)) return 0;
  char* out = static_cast<char*>(buffer);
  long total = 0;
  while (total < n) {
    long want = std::min(n - total, remaining(url));
    if (want <= 0) {
      url->at_eof = 1;
      break;
    }
    long r = url->read(out + total, want);
    // An interrupted read is tried again. The old code must be cleared first, or a later failure
    // that sets none would look like EINTR once more and the loop could go on for ever.
    if (r < 0 && platform::last_error() == EINTR) {
      reset_errors(url);
      continue;
    }
    if (r <= 0) {
      // An error or the end after some bytes still returns those bytes; only when there are none
      // is the result of the read passed on.
      if (total == 0) return r;
      break;
    }
    url->read_count += static_cast<uint32_t>(r);
    total += r;
  }
  return total;
}

int url_getc(URL* url) {
  reset_errors(url);
  return get_byte(url);
}

char* url_gets(URL* url, char* buffer, int size) {
  reset_errors(url);
  if (size <= 0) return nullptr;
  if (at_limit(url)) return nullptr;
  if (size == 1) {
    buffer[0] = '\0';
    return buffer;
  }
  if (url->has(URL_OP_GETS)) {
    long left = remaining(url);
    // Shrinking `size` keeps gets within the limit, with one place more for the zero byte: 10
    // bytes left and a buffer of 256 give 11.
    if (left < static_cast<long>(size) - 1) size = static_cast<int>(left) + 1;
    char* p = url->gets(buffer, size);
    if (p) url->read_count += static_cast<uint32_t>(std::strlen(p));
    return p;
  }
  int stored = 0;
  while (stored < size - 1) {
    int c = get_byte(url);
    if (c < 0) break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[stored] = '\0';
  return stored > 0 ? buffer : nullptr;
}

long url_seek(URL* url, long offset, int whence) {
  reset_errors(url);
  if (url->has(URL_OP_SEEK)) {
    // The read limit counts from the new place, so the count starts again, even when the seek
    // fails.
    url->read_count = 0;
    long r = url->seek(offset, whence);
    if (r >= 0) {
      url->at_eof = 0;
    } else if (url->player->io.url_errno == URLERR_NONE) {
      url->player->io.url_errno = platform::last_error() ? platform::last_error() : EPERM;
    }
    return r;
  }
  long position = url->has(URL_OP_TELL) ? url->tell() : static_cast<long>(url->read_count);
  // Without a seek operation the stream can only go forward, by reading. From position 100,
  // SEEK_SET to 150 gives forward = 50; SEEK_SET to 50 and any SEEK_END leave -1 and fail with
  // EPERM.
  long forward = -1;
  if (whence == SEEK_CUR && offset >= 0) forward = offset;
  if (whence == SEEK_SET && position >= 0 && offset >= position) forward = offset - position;
  if (forward < 0) {
    platform::set_last_error(EPERM);
    url->player->io.url_errno = EPERM;
    url->read_count = 0;
    return -1;
  }
  // The limit is lifted while bytes are dropped, or discard would stop at it short of the target.
  // It is put back afterwards and counts afresh from there.
  int32_t saved_limit = url->read_limit;
  url->read_limit = URL_NO_LIMIT;
  discard(url, forward);
  url->read_limit = saved_limit;
  url->read_count = 0;
  url->at_eof = 0;
  return position;
}

long url_tell(URL* url) {
  reset_errors(url);
  if (url->has(URL_OP_TELL)) return url->tell();
  return static_cast<long>(url->read_count);
}

void url_skip(URL* url, long n) {
  reset_errors(url);
  if (n <= 0) return;
  if (url->has(URL_OP_SEEK)) {
    // A skip uses up the limit like a read: with a limit of 100 and 90 bytes read, skipping 50
    // moves 10. If the seek fails, the bytes are read and dropped instead.
    long step = std::min(n, remaining(url));
    uint32_t saved = url->read_count;
    if (step > 0 && url->seek(step, SEEK_CUR) != -1) {
      url->read_count = saved + static_cast<uint32_t>(step);
      return;
    }
    if (step <= 0) {
      url->at_eof = 1;
      return;
    }
    reset_errors(url);
  }
  discard(url, n);
}

void url_rewind(URL* url) {
  reset_errors(url);
  if (url->has(URL_OP_SEEK)) url->seek(0, SEEK_SET);
  url->read_count = 0;
  url->at_eof = 0;
}

void url_set_readlimit(URL* url, long n) {
  if (n < 0 || n >= URL_NO_LIMIT)
    url->read_limit = URL_NO_LIMIT;
  else
    url->read_limit = static_cast<int32_t>(n);
  url->read_count = 0;
  url->at_eof = 0;
}

std::vector<uint8_t> url_dump(URL* url, long n) {
  std::vector<uint8_t> data;
  if (n == 0) return data;
  // n > 0 is a bound, not a size to reserve: it may come from a damaged
  // header.  Grow with what really arrives.
  size_t bound = n > 0 ? static_cast<size_t>(n) : SIZE_MAX;
  // The buffer doubles only after it was filled: n = 3000 gives sizes 1024, 2048 and 3000. A
  // negative n reads to the end or the limit. On an error the bytes read so far are returned.
  size_t capacity = std::min<size_t>(1024, bound);
  size_t filled = 0;
  for (;;) {
    data.resize(capacity);
    long want = static_cast<long>(std::min<size_t>(capacity - filled, 0x40000000));
    long r = url_read_full(url, data.data() + filled, want);
    if (r <= 0) break;
    filled += static_cast<size_t>(r);
    if (filled < capacity || filled >= bound) break;  // the end, the limit or n reached
    capacity = std::min(capacity * 2, bound);
  }
  data.resize(filled);
  return data;
}

void UrlCloser::operator()(URL* url) const {
  // Destroying the stream may change the last error, and the caller may still want to report the
  // one from before.
  int saved = platform::last_error();
  delete url;
  platform::set_last_error(saved);
}

std::string url_strerror(int code) {
  static const char* const texts[] = {
      "",
      "Unknown URL",
      "Operation not permitted",
      "Can't open a URL",
      "Invalid URL form",
      "URL too long",
      "No mail address",
  };
  // Codes below URLERR_NONE are system error numbers. The others index `texts`, so its order must
  // follow the URLERR codes.
  if (code < URLERR_NONE) return platform::error_text(code);
  if (code < URLERR_MAXNO) return texts[code - URLERR_NONE];
  return "";
}

// ---- registration and opening by name ----

void url_add_module(Player& player, const UrlModule* module) {
  auto& list = player.io.url_modules;
  int initialised = 0;
  // A module added again moves to the front but keeps its state, so its init does not run a second
  // time.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->module == module) {
      initialised = it->initialised;
      list.erase(it);
      break;
    }
  }
  list.insert(list.begin(), IoState::ModuleEntry{module, initialised});
}

const UrlModule* url_file_module();
const UrlModule* url_dir_module();
const UrlModule* url_pipe_module();

void url_add_default_modules(Player& player) {
  player.io.url_modules_registered = true;
  // Each call puts its module in front, so names are tested against the pipe module first, then
  // the directory module, and the file module last.
  url_add_module(player, url_file_module());
  url_add_module(player, url_dir_module());
  url_add_module(player, url_pipe_module());
}

UrlPtr url_open(Player& player, const char* name, unsigned flags) {
  IoState& io = player.io;
  io.url_errno = URLERR_NONE;
  platform::set_last_error(0);
  if (!io.url_modules_registered) url_add_default_modules(player);
  if (name) {
    for (auto& entry : io.url_modules) {
      const UrlModule* module = entry.module;
      // Without the flag the pipe module is passed over, and the name goes on to the modules after
      // it.
      if (module->type == URL_TYPE_PIPE && !(flags & URL_OPEN_ALLOW_PIPE)) continue;
      if (!module->name_test(name)) continue;
      // 0 means not tried, 1 ready, -1 failed. A failure is remembered, and later names for this
      // module fail with URLERR_CANTOPEN. The first module that accepts the name settles the
      // result; none after it is tried.
      if (entry.initialised == 0) entry.initialised = module->init(player) < 0 ? -1 : 1;
      if (entry.initialised < 0) {
        io.url_errno = URLERR_CANTOPEN;
        return nullptr;
      }
      return module->open(player, name);
    }
  }
  io.url_errno = URLERR_NOURL;
  platform::set_last_error(ENOENT);
  return nullptr;
}
