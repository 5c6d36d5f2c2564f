// The PKZIP "shrunk" member decoder (zip method 1): LZW over codes of 9 to
// 13 bits, least significant bit first.  Codes 0..255 are the bytes; 256
// is an escape followed by a subcode: 1 widens the codes by one bit, 2
// frees every code that is no other code's prefix (a partial clear).  New
// codes take the lowest free numbers from 257 up; after a partial clear
// the numbering starts again from 257.  A code not yet defined is the one
// about to be (the previous string and its own first byte).  The member has
// no end code: it ends at its original size.  Damaged codes end the member
// with EIO.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/member_input.h"

namespace {

constexpr int ESCAPE = 256;
constexpr int FIRST_FREE = 257;
constexpr int MAX_BITS = 13;
constexpr int CODES = 1 << MAX_BITS;
constexpr int FREE = -1;   // no prefix: a free code
constexpr int NONE = -2;   // no prefix: a byte

class UnshrinkUrl final : public URL {
 public:
  UnshrinkUrl(UrlPtr in, long compsize, long origsize)
      : URL(*in->player, URL_TYPE_NONE, 0),
        input_(std::move(in), compsize),
        output_left_(origsize),
        prefix_(CODES, FREE),
        suffix_(CODES, 0),
        string_(CODES) {
    for (int i = 0; i < 256; ++i) {
      prefix_[static_cast<size_t>(i)] = NONE;
      suffix_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
  }

  long read(void* buffer, long n) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long done = 0;
    while (done < n && output_left_ > 0 && !input_.failed()) {
      if (string_pos_ < string_end_) {
        long k = std::min({static_cast<long>(string_end_ - string_pos_), n - done, output_left_});
        std::copy_n(string_.begin() + string_pos_, k, out + done);
        string_pos_ += static_cast<int>(k);
        done += k;
        output_left_ -= k;
        continue;
      }
      if (!next_string()) input_.fail();
    }
    return done;
  }

 private:
  MemberInput input_;
  long output_left_;
  int code_bits_ = 9;
  int previous_ = -1;  // the last code read; -1 before the first
  int next_free_ = FIRST_FREE;
  std::vector<int> prefix_;
  std::vector<uint8_t> suffix_;
  std::vector<uint8_t> string_;  // the current string, from string_pos_ to string_end_
  int string_pos_ = 0, string_end_ = 0;

  // Writes the string of `code` to the end of string_; its length, or -1
  // for a chain that does not end at a byte.
  int spell(int code, int end) {
    int at = end;
    for (int steps = 0; steps < CODES; ++steps) {
      if (at == 0) return -1;
      string_[static_cast<size_t>(--at)] = suffix_[static_cast<size_t>(code)];
      const int up = prefix_[static_cast<size_t>(code)];
      if (up == NONE) return end - at;
      if (up < 0) return -1;
      code = up;
    }
    return -1;
  }

  void partial_clear() {
    std::vector<bool> is_prefix(CODES, false);
    for (int c = FIRST_FREE; c < CODES; ++c) {
      const int up = prefix_[static_cast<size_t>(c)];
      if (up >= FIRST_FREE) is_prefix[static_cast<size_t>(up)] = true;
    }
    for (int c = FIRST_FREE; c < CODES; ++c)
      if (!is_prefix[static_cast<size_t>(c)]) prefix_[static_cast<size_t>(c)] = FREE;
    next_free_ = FIRST_FREE;
    while (next_free_ < CODES && prefix_[static_cast<size_t>(next_free_)] != FREE) ++next_free_;
  }

  // Decodes the next code into string_; false at damage or the end of data.
  bool next_string() {
    uint32_t code;
    for (;;) {
      if (!input_.bits(code_bits_, code)) return false;
      if (code != ESCAPE) break;
      uint32_t sub;
      if (!input_.bits(code_bits_, sub)) return false;
      if (sub == 1) {
        if (++code_bits_ > MAX_BITS) return false;
      } else if (sub == 2) {
        partial_clear();
      } else {
        return false;
      }
    }
    const int c = static_cast<int>(code);
    if (previous_ < 0) {
      if (c > 255) return false;
      string_[0] = static_cast<uint8_t>(c);
      string_pos_ = 0;
      string_end_ = 1;
      previous_ = c;
      return true;
    }
    int length;
    const int end = CODES;
    if (prefix_[static_cast<size_t>(c)] == FREE) {
      // The code about to be made: the previous string and its first byte.
      if (c != next_free_) return false;
      length = spell(previous_, end - 1);
      if (length < 0) return false;
      string_[static_cast<size_t>(end - 1)] = string_[static_cast<size_t>(end - 1 - length)];
      ++length;
    } else {
      length = spell(c, end);
      if (length < 0) return false;
    }
    string_pos_ = end - length;
    string_end_ = end;
    if (next_free_ < CODES) {
      prefix_[static_cast<size_t>(next_free_)] = previous_;
      suffix_[static_cast<size_t>(next_free_)] = string_[static_cast<size_t>(string_pos_)];
      while (next_free_ < CODES && prefix_[static_cast<size_t>(next_free_)] != FREE) ++next_free_;
    }
    previous_ = c;
    return true;
  }

};

}  // namespace

UrlPtr url_unshrink_open(UrlPtr inner, long compsize, long origsize) {
  if (!inner) return nullptr;
  return UrlPtr(new UnshrinkUrl(std::move(inner), compsize, origsize));
}
