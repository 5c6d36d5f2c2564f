// The memory kind: a stream over a buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/player.h"
#include "io/url.h"

namespace {

// Serves reads, lines, single bytes and seeks from bytes already in memory. The block is either
// the caller's, freed with the stream if so asked, or a vector moved into the stream; after
// construction both are used alike through data_ and length_. All reading shares pos_, which seek
// keeps between 0 and length_, so the remaining length cannot wrap.
class MemUrl final : public URL {
 public:
  MemUrl(Player& p, const char* data, size_t length, char* to_free)
      : URL(p, URL_TYPE_MEM, URL_OP_GETS | URL_OP_GETC | URL_OP_SEEK | URL_OP_TELL),
        data_(data),
        length_(length),
        to_free_(to_free) {}
  MemUrl(Player& p, std::vector<uint8_t> bytes)
      : URL(p, URL_TYPE_MEM, URL_OP_GETS | URL_OP_GETC | URL_OP_SEEK | URL_OP_TELL),
        kept_(std::move(bytes)) {
    // Set in the body because kept_ is declared last and so is filled after the other members.
    data_ = reinterpret_cast<const char*>(kept_.data());
    length_ = kept_.size();
  }
  ~MemUrl() override { std::free(to_free_); }

  long read(void* buffer, long n) override {
    size_t take = std::min(length_ - pos_, static_cast<size_t>(n));
    // data_ may be null for an empty stream, and memcpy must not get a null pointer even for 0
    // bytes.
    if (take) std::memcpy(buffer, data_ + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  char* gets(char* buffer, int size) override {
    if (size <= 0 || pos_ >= length_) return nullptr;
    size_t limit = std::min(length_ - pos_, static_cast<size_t>(size - 1));
    const char* start = data_ + pos_;
    const void* nl = std::memchr(start, '\n', limit);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : limit;
    std::memcpy(buffer, start, take);
    buffer[take] = '\0';
    pos_ += take;
    return buffer;
  }
  // The cast makes byte 0xFF come out as 255, distinct from the -1 that marks the end.
  int getc() override { return pos_ < length_ ? static_cast<unsigned char>(data_[pos_++]) : -1; }
  long seek(long offset, int whence) override {
    long previous = static_cast<long>(pos_);
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos_)
                   : whence == SEEK_END ? static_cast<int64_t>(length_)
                                        : 0;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > static_cast<int64_t>(length_)) target = static_cast<int64_t>(length_);
    pos_ = static_cast<size_t>(target);
    return previous;
  }
  long tell() override { return static_cast<long>(pos_); }

 private:
  const char* data_ = nullptr;
  size_t length_ = 0;
  size_t pos_ = 0;
  char* to_free_ = nullptr;
  std::vector<uint8_t> kept_;
};

}  // namespace

UrlPtr url_mem_open(Player& player, char* buffer, long length, bool free_buffer) {
  // A negative length or a null buffer gives an empty stream, not a failure; a buffer passed with
  // free_buffer is still freed on close.
  if (length < 0 || (!buffer && length > 0)) length = 0;
  return UrlPtr(
      new MemUrl(player, buffer, static_cast<size_t>(length), free_buffer ? buffer : nullptr));
}

UrlPtr url_mem_open(Player& player, std::vector<uint8_t> data) {
  return UrlPtr(new MemUrl(player, std::move(data)));
}
