// The PKZIP "imploded" member decoder (zip method 6).  The variant chooses
// the dictionary and the trees: bit 0 clear is an 8K dictionary (7 low
// distance bits) and set a 4K one (6 bits); bit 1 clear means three
// Shannon-Fano trees (literals, lengths, distances; matches of 3 or more)
// and set two (literal bytes stored as 8 bits; matches of 2 or more).
//
// Each tree is stored as bytes before the bit stream: a count, then that
// many + 1 bytes of (values with this length - 1) << 4 | (length - 1).
// Codes go least significant bit first and with every bit inverted, which
// makes them the canonical codes of those lengths.  The member has no end
// code: it ends at its original size.  A corrupt table is reported and
// ends the member; so does data that runs out.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/member_input.h"

namespace {

constexpr int EXPLODE_MAX_BITS = 16;

struct ShannonFanoCode {
  int counts[EXPLODE_MAX_BITS + 1] = {};
  std::vector<int> symbols;

  // False when the lengths over-subscribe the code space.
  bool build(const uint8_t* lengths, int n) {
    std::fill(std::begin(counts), std::end(counts), 0);
    symbols.clear();
    for (int i = 0; i < n; ++i) counts[lengths[i]]++;
    long left = 1;
    for (int len = 1; len <= EXPLODE_MAX_BITS; ++len) {
      left = (left << 1) - counts[len];
      if (left < 0) return false;
    }
    for (int len = 1; len <= EXPLODE_MAX_BITS; ++len)
      for (int i = 0; i < n; ++i)
        if (lengths[i] == len) symbols.push_back(i);
    return true;
  }
};

class ExplodeUrl final : public URL {
 public:
  ExplodeUrl(UrlPtr in, int variant, long compsize, long origsize)
      : URL(*in->player, URL_TYPE_NONE, 0),
        input_(std::move(in), compsize),
        large_window_((variant & 1) == 0),
        literal_tree_((variant & 2) == 0),
        output_left_(origsize),
        window_(large_window_ ? 8192 : 4096, 0) {}
  long read(void* buffer, long n) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long done = 0;
    if (!started_) {
      started_ = true;
      if (!read_trees()) {
        player->message(MSG_ERROR, LEVEL_NORMAL, "Decode: Bad table (5)\n");
        input_.fail();
      }
    }
    while (done < n && output_left_ > 0 && !input_.failed()) {
      if (copy_left_ > 0) {
        long k = std::min(copy_left_, n - done);
        k = std::min(k, output_left_);
        for (long i = 0; i < k; ++i) put(out[done++] = window_[copy_from_++ & mask()]);
        copy_left_ -= k;
        continue;
      }
      if (!step(out, done)) input_.fail();
    }
    return done;
  }

 private:
  MemberInput input_;
  bool large_window_;
  bool literal_tree_;
  long output_left_;
  bool started_ = false;

  std::vector<uint8_t> window_;
  uint32_t wpos_ = 0;
  uint32_t copy_from_ = 0;
  long copy_left_ = 0;

  ShannonFanoCode literals_, lengths_, distances_;

  uint32_t mask() const { return static_cast<uint32_t>(window_.size() - 1); }

  void put(uint8_t b) {
    window_[wpos_++ & mask()] = b;
    output_left_--;
  }

  int next_byte() { return input_.next_byte(); }

  // One tree of `n` values from its stored byte form.
  bool read_tree(ShannonFanoCode& code, int n) {
    int count = next_byte();
    if (count < 0) return false;
    uint8_t lengths[256];
    int k = 0;
    for (int i = 0; i <= count; ++i) {
      int b = next_byte();
      if (b < 0) return false;
      int length = (b & 0x0f) + 1;
      int values = (b >> 4) + 1;
      if (k + values > n) return false;
      while (values-- > 0) lengths[k++] = static_cast<uint8_t>(length);
    }
    return k == n && code.build(lengths, n);
  }

  bool read_trees() {
    if (literal_tree_ && !read_tree(literals_, 256)) return false;
    return read_tree(lengths_, 64) && read_tree(distances_, 64);
  }

  // A symbol of `code`: inverted bits, most significant first; -1 when the
  // bits match no code or run out.
  int decode(const ShannonFanoCode& code) {
    int first = 0, index = 0, value = 0;
    for (int len = 1; len <= EXPLODE_MAX_BITS; ++len) {
      uint32_t bit;
      if (!input_.bits(1, bit)) return -1;
      value |= static_cast<int>(bit ^ 1);
      int count = code.counts[len];
      if (value - first < count) return code.symbols[static_cast<size_t>(index + value - first)];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return -1;
  }

  bool step(uint8_t* out, long& done) {
    uint32_t flag;
    if (!input_.bits(1, flag)) return false;
    if (flag) {
      int literal;
      if (literal_tree_) {
        literal = decode(literals_);
      } else {
        uint32_t raw;
        literal = input_.bits(8, raw) ? static_cast<int>(raw) : -1;
      }
      if (literal < 0) return false;
      put(out[done++] = static_cast<uint8_t>(literal));
      return true;
    }
    uint32_t low;
    if (!input_.bits(large_window_ ? 7 : 6, low)) return false;
    int high = decode(distances_);
    if (high < 0) return false;
    uint32_t distance = (static_cast<uint32_t>(high) << (large_window_ ? 7 : 6)) | low;
    int length = decode(lengths_);
    if (length < 0) return false;
    if (length == 63) {
      uint32_t more;
      if (!input_.bits(8, more)) return false;
      length += static_cast<int>(more);
    }
    length += literal_tree_ ? 3 : 2;
    // Distances before the first byte read the zeros the window starts with.
    copy_from_ = wpos_ - distance - 1;
    copy_left_ = length;
    return true;
  }
};

}  // namespace

UrlPtr url_explode_open(UrlPtr inner, int variant, long compsize, long origsize) {
  if (!inner || variant < 0 || variant > 3) return nullptr;
  return UrlPtr(new ExplodeUrl(std::move(inner), variant, compsize, origsize));
}
