// The PKZIP "reduced" member decoder (zip methods 2..5, compression factor
// 1..4).  Two stages.  The first: 256 follower sets (for the bytes 255 down
// to 0: a 6-bit count of at most 32, then that many bytes), then for each
// byte, when the set of the previous byte is empty 8 bits, else one bit: 1
// and 8 bits of a byte, 0 and B(count) bits of an index into the set (B is
// the bits needed for count - 1, at least 1).  Bits go least significant
// first.  The second: byte 144 (DLE) escapes; DLE 0 is DLE itself, DLE V
// starts a match whose length is V's low 8 - factor bits plus 3 (with one
// more byte added when those bits are all set) and whose distance is V's
// high bits * 256 + the next byte + 1.  The member ends at its original
// size; distances before the first byte read zeros.  Damaged data end the
// member with EIO.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/player.h"
#include "io/archive.h"
#include "io/member_input.h"

namespace {

constexpr int DLE = 144;
constexpr int WINDOW = 1 << 13;  // more than the largest distance, 4096

int index_bits(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

class UnreduceUrl final : public URL {
 public:
  UnreduceUrl(UrlPtr in, int factor, long compsize, long origsize)
      : URL(*in->player, URL_TYPE_NONE, 0),
        input_(std::move(in), compsize),
        factor_(factor),
        output_left_(origsize) {}

  long read(void* buffer, long n) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long done = 0;
    if (!started_) {
      started_ = true;
      if (!read_sets()) input_.fail();
    }
    while (done < n && output_left_ > 0 && !input_.failed()) {
      if (copy_left_ > 0) {
        const long k = std::min({static_cast<long>(copy_left_), n - done, output_left_});
        for (long i = 0; i < k; ++i) {
          const uint8_t b = window_[copy_from_++ & (WINDOW - 1)];
          put(out, done, b);
        }
        copy_left_ -= static_cast<int>(k);
        continue;
      }
      int c = next_byte();
      if (c < 0) {
        input_.fail();
        break;
      }
      expand(static_cast<uint8_t>(c), out, done);
    }
    return done;
  }

 private:
  MemberInput input_;
  const int factor_;
  long output_left_;
  bool started_ = false;
  std::array<std::array<uint8_t, 32>, 256> sets_{};
  std::array<uint8_t, 256> counts_{};
  int last_ = 0;  // the previous byte of the first stage
  // The second stage.
  int state_ = 0;
  int value_ = 0;   // the byte after DLE
  int length_ = 0;  // the match length so far
  std::array<uint8_t, WINDOW> window_{};
  uint32_t wpos_ = 0;
  uint32_t copy_from_ = 0;
  int copy_left_ = 0;

  bool read_sets() {
    for (int i = 255; i >= 0; --i) {
      uint32_t count;
      if (!input_.bits(6, count) || count > 32) return false;
      counts_[static_cast<size_t>(i)] = static_cast<uint8_t>(count);
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t b;
        if (!input_.bits(8, b)) return false;
        sets_[static_cast<size_t>(i)][k] = static_cast<uint8_t>(b);
      }
    }
    return true;
  }

  // The next byte of the first stage, or -1.
  int next_byte() {
    const int count = counts_[static_cast<size_t>(last_)];
    uint32_t v;
    if (count == 0) {
      if (!input_.bits(8, v)) return -1;
    } else {
      uint32_t literal;
      if (!input_.bits(1, literal)) return -1;
      if (literal) {
        if (!input_.bits(8, v)) return -1;
      } else {
        uint32_t index;
        if (!input_.bits(index_bits(count), index) || index >= static_cast<uint32_t>(count))
          return -1;
        v = sets_[static_cast<size_t>(last_)][index];
      }
    }
    last_ = static_cast<int>(v);
    return last_;
  }

  void put(uint8_t* out, long& done, uint8_t b) {
    out[done++] = b;
    window_[wpos_++ & (WINDOW - 1)] = b;
    --output_left_;
  }

  void expand(uint8_t c, uint8_t* out, long& done) {
    const int mask = 0x7F >> (factor_ - 1);
    switch (state_) {
      case 0:
        if (c == DLE)
          state_ = 1;
        else
          put(out, done, c);
        break;
      case 1:
        if (c == 0) {
          put(out, done, DLE);
          state_ = 0;
        } else {
          value_ = c;
          length_ = c & mask;
          state_ = length_ == mask ? 2 : 3;
        }
        break;
      case 2:
        length_ += c;
        state_ = 3;
        break;
      default: {
        const uint32_t distance = static_cast<uint32_t>(((value_ >> (8 - factor_)) << 8) + c + 1);
        // Distances before the first byte read the zeros the window starts with.
        copy_from_ = wpos_ - distance;
        copy_left_ = length_ + 3;
        state_ = 0;
        break;
      }
    }
  }
};

}  // namespace

UrlPtr url_unreduce_open(UrlPtr inner, int factor, long compsize, long origsize) {
  if (!inner || factor < 1 || factor > 4) return nullptr;
  return UrlPtr(new UnreduceUrl(std::move(inner), factor, compsize, origsize));
}
