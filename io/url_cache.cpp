// The cache kind: makes a stream seekable backwards by keeping every byte
// read from it (in pool blocks) while caching is on.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/player.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/url.h"
#include "platform/platform.h"

namespace {

// Puts a stream that can seek backwards over one that may not. Reads past the kept bytes go to the
// inner stream and are copied into fixed-size chunks, while reads behind that point are replayed
// from the chunks. Turning caching off only clears a flag; the first read that finds the kept
// bytes used up then frees them and switches to reading the inner stream directly, after which
// seeking backwards fails.
constexpr size_t CACHE_CHUNK = MIN_MBLOCK_SIZE;  // one ordinary pool block each

class CacheUrl final : public URL {
 public:
  // Moving an InnerUrl leaves its plain pointer in place, so in->player is still readable for pool
  // after inner has taken the ownership.
  explicit CacheUrl(InnerUrl in)
      : URL(*in->player, URL_TYPE_CACHE, URL_OP_SEEK | URL_OP_TELL),
        inner(std::move(in)),
        pool(*in->player) {}
  ~CacheUrl() override { pool.release(); }

  InnerUrl inner;
  bool caching = true;
  bool direct = false;  // the buffer is gone: reading the inner stream itself
  long pos = 0;         // read position from where caching began
  long cached = 0;      // bytes kept
  MemBlockPool pool;
  std::vector<unsigned char*> chunks;

  void append(const char* bytes, long n) {
    while (n > 0) {
      size_t in_chunk = static_cast<size_t>(cached) % CACHE_CHUNK;
      // A new chunk is needed only when cached sits on a boundary that no chunk covers yet; full
      // chunks stay where they are, so growing the cache copies nothing.
      if (in_chunk == 0 && static_cast<size_t>(cached) / CACHE_CHUNK == chunks.size())
        chunks.push_back(static_cast<unsigned char*>(pool.allocate(CACHE_CHUNK)));
      size_t take = std::min(CACHE_CHUNK - in_chunk, static_cast<size_t>(n));
      std::memcpy(chunks[static_cast<size_t>(cached) / CACHE_CHUNK] + in_chunk, bytes, take);
      cached += static_cast<long>(take);
      bytes += take;
      n -= static_cast<long>(take);
    }
  }

  void replay(char* out, long n) {
    while (n > 0) {
      size_t in_chunk = static_cast<size_t>(pos) % CACHE_CHUNK;
      size_t take = std::min(CACHE_CHUNK - in_chunk, static_cast<size_t>(n));
      std::memcpy(out, chunks[static_cast<size_t>(pos) / CACHE_CHUNK] + in_chunk, take);
      pos += static_cast<long>(take);
      out += take;
      n -= static_cast<long>(take);
    }
  }

  void drop_buffer() {
    chunks.clear();
    pool.release();
  }

  long read(void* buffer, long n) override {
    // May return fewer than n bytes: with cached 100 and pos 90, a request for 50 gives 10, and
    // the next call goes to the inner stream.
    if (!direct && pos < cached) {
      long take = std::min(n, cached - pos);
      replay(static_cast<char*>(buffer), take);
      return take;
    }
    if (!direct && !caching) {
      drop_buffer();
      direct = true;
    }
    long r = url_read(inner.get(), buffer, n);
    if (r > 0) {
      if (!direct) append(static_cast<const char*>(buffer), r);
      pos += r;
    }
    return r;
  }

  long seek(long offset, int whence) override {
    long previous = pos;
    char scratch[1024];
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = pos;
    } else if (whence == SEEK_END) {
      while (read(scratch, sizeof scratch) > 0) {
      }
      base = pos;
    }
    int64_t target = base + offset;
    if (target < 0 || target > 0x7fffffff) {
      platform::set_last_error(EINVAL);
      player->io.url_errno = EINVAL;
      return -1;
    }
    if (!direct && target <= cached) {
      pos = static_cast<long>(target);
      return previous;
    }
    if (direct && target < pos) {
      platform::set_last_error(EPERM);
      player->io.url_errno = EPERM;
      return -1;
    }
    // Start from the end of the kept bytes, since reads from there on extend the cache. If the
    // inner stream ends early, pos stays short of target and the previous position is still
    // returned.
    if (!direct) pos = cached;
    while (pos < target) {
      long want = static_cast<long>(std::min<int64_t>(target - pos, sizeof scratch));
      if (read(scratch, want) <= 0) break;
    }
    return previous;
  }

  long tell() override { return pos; }

  // Caching starts again from the current position; bytes kept but not yet
  // replayed stay available.
  void restart() {
    // With cached 100 and pos 60, the 40 unread bytes are copied out before their chunks are
    // freed, then become bytes 0 to 39 of the new cache.
    std::vector<char> tail;
    if (!direct && pos < cached) {
      tail.resize(static_cast<size_t>(cached - pos));
      replay(tail.data(), cached - pos);
    }
    drop_buffer();
    pos = 0;
    cached = 0;
    direct = false;
    caching = true;
    if (!tail.empty()) append(tail.data(), static_cast<long>(tail.size()));
  }
};

}  // namespace

UrlPtr url_cache_open(InnerUrl inner) {
  if (!inner) return nullptr;
  if (inner.owned() && inner->type == URL_TYPE_CACHE) {
    // Already a cache: the same stream, caching anew.
    static_cast<CacheUrl*>(inner.get())->restart();
    return inner.take();
  }
  return UrlPtr(new CacheUrl(std::move(inner)));
}

void url_cache_disable(URL* url) {
  if (url && url->type == URL_TYPE_CACHE) static_cast<CacheUrl*>(url)->caching = false;
}
