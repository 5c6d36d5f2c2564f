// The deflate kind: raw RFC 1951 data from another stream, decompressed by
// zlib (windowBits -15, no zlib or gzip wrapper).
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/player.h"
#include "io/io_state.h"
#include "io/url.h"
#include "platform/platform.h"

namespace {

constexpr long INFLATE_INPUT = 8192;

class InflateUrl final : public URL {
 public:
  InflateUrl(InnerUrl in, long compressed_size, long declared_size)
      : URL(*in->player, URL_TYPE_INFLATE, 0),
        inner(std::move(in)),
        left(compressed_size),
        output_left(declared_size) {
    std::memset(&z, 0, sizeof z);
    ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    finished = !ok;
  }
  ~InflateUrl() override {
    if (ok) inflateEnd(&z);
  }

  InnerUrl inner;
  long left;         // compressed bytes not yet taken from the inner stream; -1 unknown
  long output_left;  // bytes still to come of the declared size; -1 none declared
  bool ok;
  bool finished;
  bool input_ended = false;
  z_stream z;
  unsigned char input[INFLATE_INPUT];

  long read(void* buffer, long n) override {
    if (output_left < 0) return inflate_some(buffer, n);
    if (finished || n <= 0) return 0;
    if (output_left == 0) {
      // The declared size is reached: the data must end here.
      unsigned char probe;
      if (inflate_some(&probe, 1) > 0) damaged("go on after");
      finished = true;
      return 0;
    }
    const long r = inflate_some(buffer, std::min(n, output_left));
    if (r > 0) output_left -= r;
    if (r <= 0 || (finished && output_left > 0)) damaged("end before");
    return std::max(r, 0L);
  }

  void damaged(const char* how) {
    if (reported) return;
    reported = true;
    finished = true;
    platform::set_last_error(EIO);
    player->io.url_errno = EIO;
    player->message(MSG_WARNING, LEVEL_NORMAL,
                    "Damaged archive member: its data %s its declared size", how);
  }
  bool reported = false;

  long inflate_some(void* buffer, long n) {
    if (finished || n <= 0) return 0;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(std::min<long>(n, 0x40000000));
    uInt wanted = z.avail_out;
    while (z.avail_out == wanted) {  // until something came out, or the end
      if (z.avail_in == 0 && !input_ended) {
        long want = left < 0 ? INFLATE_INPUT : std::min(left, INFLATE_INPUT);
        long r = want > 0 ? url_read(inner.get(), input, want) : 0;
        if (r <= 0) {
          input_ended = true;
        } else {
          if (left > 0) left -= r;
          z.next_in = input;
          z.avail_in = static_cast<uInt>(r);
        }
      }
      uInt in_before = z.avail_in, out_before = z.avail_out;
      int rc = inflate(&z, input_ended ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        finished = true;
        break;
      }
      bool progress = z.avail_in != in_before || z.avail_out != out_before;
      if (rc == Z_OK && (progress || !input_ended)) continue;
      if (rc == Z_BUF_ERROR && !input_ended && z.avail_in == 0) continue;
      // Damaged data, or the input ended early: a short read.
      finished = true;
      if (rc != Z_BUF_ERROR) {
        platform::set_last_error(EIO);
        player->io.url_errno = EIO;
      }
      break;
    }
    return static_cast<long>(wanted - z.avail_out);
  }
};

}  // namespace

UrlPtr url_inflate_open(InnerUrl inner, long compressed_size, long declared_size) {
  if (!inner) return nullptr;
  return UrlPtr(new InflateUrl(std::move(inner), compressed_size, declared_size));
}
