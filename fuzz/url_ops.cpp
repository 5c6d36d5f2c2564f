// Fuzz target: the generic stream operations in any order over memory,
// cache and read-only streams.  The first byte picks the stream, the next
// 64 bytes are the operations, the rest is the stream's data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/player.h"
#include "io/common.h"
#include "io/url.h"

namespace {

// A stream with nothing but read, delivering odd-sized pieces.
class PieceUrl : public URL {
 public:
  PieceUrl(Player& p, std::vector<uint8_t> bytes, long piece)
      : URL(p, URL_TYPE_PIPE, 0), data_(std::move(bytes)), piece_(piece) {}
  long read(void* buffer, long n) override {
    long left = static_cast<long>(data_.size() - pos_);
    // Each call gives at most piece_ bytes, so a caller wanting more must loop: with piece_ 4 and
    // 9 bytes left, reads of 10 return 4, 4, 1 and then 0 at the end.
    long take = n < piece_ ? n : piece_;
    if (take > left) take = left;
    if (take > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(take));
    pos_ += static_cast<size_t>(take);
    return take;
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  long piece_;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Operations take their bytes first: an input of 101 bytes gives 64 of operations and 36 of
  // content, while one of 65 or fewer leaves the content empty.
  const size_t ops_length = size - 1 < 64 ? size - 1 : 64;
  const uint8_t* ops = data + 1;
  std::vector<uint8_t> content(data + 1 + ops_length, data + size);
  Player player;
  UrlPtr url;
  switch (data[0] % 4) {
    case 0:
      url = url_mem_open(player, content);
      break;
    case 1:
      url = url_cache_open(url_mem_open(player, content));
      break;
    case 2:
      // The rest of the first byte sets the piece size, from 1 to 64: 14 picks this case (14 % 4
      // is 2) and pieces of 4 bytes.
      url.reset(new PieceUrl(player, content, 1 + data[0] / 4));
      break;
    default:
      url = url_cache_open(UrlPtr(new PieceUrl(player, content, 1 + data[0] / 4)));
      break;
  }
  // Must hold the largest request below, 255 * 2 = 510 bytes in the full read.
  char buffer[600];
  // An operation is a pair of bytes, code and argument, so at most 32 run and an odd last byte is
  // ignored.
  for (size_t i = 0; i + 1 < ops_length; i += 2) {
    const int arg = ops[i + 1];
    switch (ops[i] % 12) {
      case 0: {
        long r = url_read(url.get(), buffer, arg);
        check(r <= arg);
        break;
      }
      case 1: {
        long r = url_read_full(url.get(), buffer, arg * 2);
        check(r <= arg * 2);
        break;
      }
      case 2: {
        int c = url_getc(url.get());
        check(c >= -1 && c <= 255);
        break;
      }
      case 3: {
        int n = arg % 40;
        if (char* p = url_gets(url.get(), buffer, n))
          check(static_cast<int>(std::strlen(p)) < (n ? n : 1));
        break;
      }
      case 4:
        // Offsets run from -300 to 1485, so seeks also aim before the start and past the end of
        // short content.
        url_seek(url.get(), arg * 7 - 300, arg % 3);
        break;
      case 5:
        url_tell(url.get());
        break;
      case 6:
        url_skip(url.get(), arg * 3);
        break;
      case 7:
        url_rewind(url.get());
        break;
      case 8:
        url_set_readlimit(url.get(), arg == 255 ? -1 : arg);
        break;
      case 9: {
        std::vector<uint8_t> d = url_dump(url.get(), arg == 0 ? -1 : arg);
        // With arg 0 the dump is asked for with -1 and its size goes unchecked.
        check(arg == 0 || d.size() <= static_cast<size_t>(arg));
        break;
      }
      case 10:
        url_cache_disable(url.get());
        break;
      default:
        if (url->type == URL_TYPE_CACHE && (arg & 1)) url = url_cache_open(std::move(url));
        break;
    }
  }
  return 0;
}
