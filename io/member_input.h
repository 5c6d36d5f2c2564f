// The compressed bytes of one archive member as its decoder reads them: from
// the stream beneath in 4 KiB pieces, never past the member's compressed
// size.  Not a public header.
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

 private:
  UrlPtr inner_;
  long left_;  // compressed bytes not yet read from the stream
  uint8_t buffer_[4096];
  long pos_ = 0, end_ = 0;
};
