// The compressed bytes of one archive member as its decoder reads them: from
// the stream beneath in 4 KiB pieces, never past the member's compressed
// size, as bytes or as a stream of bits least significant first (the PKZIP
// methods shrink, reduce and implode).  Not a public header.
#pragma once

#include <algorithm>
#include <cstdint>

#include "io/url.h"

class MemberInput {
 public:
  MemberInput(UrlPtr inner, long size) : inner_(std::move(inner)), left_(size) {}
  MemberInput(const MemberInput&) = delete;
  MemberInput& operator=(const MemberInput&) = delete;

  // The next byte, or -1 at the end of the member or of the stream.
  int next_byte() {
    if (pos_ == end_) {
      long want = std::min<long>(left_, sizeof buffer_);
      long r = want > 0 ? url_read(inner_.get(), buffer_, want) : 0;
      if (r <= 0) return -1;
      left_ -= r;
      pos_ = 0;
      end_ = r;
    }
    return buffer_[pos_++];
  }

  // The next n (<= 16) bits, the first of them lowest in `value`; false
  // when the data ran out.  Bytes are taken whole, so next_byte reads on
  // after the last byte a bit was taken from.
  bool bits(int n, uint32_t& value) {
    while (bit_count_ < n) {
      int b = next_byte();
      if (b < 0) return false;
      acc_ |= static_cast<uint32_t>(b) << bit_count_;
      bit_count_ += 8;
    }
    value = acc_ & ((1u << n) - 1);
    acc_ >>= n;
    bit_count_ -= n;
    return true;
  }

  // The member is damaged or cut short: the decoder stops, and the reader
  // of its stream finds EIO.
  void fail();
  bool failed() const { return failed_; }

 private:
  UrlPtr inner_;
  long left_;  // compressed bytes not yet read from the stream
  uint8_t buffer_[4096];
  long pos_ = 0, end_ = 0;
  uint32_t acc_ = 0;  // bits not yet taken, the next one lowest
  int bit_count_ = 0;
  bool failed_ = false;
};
