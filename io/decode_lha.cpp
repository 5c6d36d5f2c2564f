// The LHA decoders: -lh4- to -lh7- (static Huffman blocks with 4K to 64K
// windows), -lzs- and -lz5- (LArc's LZSS), and the stored methods.  The
// dynamic-Huffman methods -lh1-, -lh2- and -lh3- are not decoded.
//
// Bits are taken most significant first.  Past the end of the member's
// compressed bytes the decoder reads zero bits (a code at the very end may
// look ahead), but a code that really needs them ends the member: a short
// read, never a loop over nothing.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/player.h"
#include "io/archive.h"
#include "platform/platform.h"

namespace {

constexpr int NC = 510;  // literals, and lengths 3..256
constexpr int CBIT = 9;
constexpr int NT = 19;
constexpr int TBIT = 5;
constexpr int MAX_CODE_BITS = 16;

// A canonical Huffman code from code lengths (codes assigned by length,
// then by symbol), as LHA's encoder makes them.
struct HuffmanCode {
  int single = -1;  // a code of one symbol and no bits
  int counts[MAX_CODE_BITS + 1] = {};
  std::vector<int> symbols;

  bool build(const uint8_t* lengths, int n) {
    single = -1;
    std::fill(std::begin(counts), std::end(counts), 0);
    symbols.clear();
    for (int i = 0; i < n; ++i) {
      if (lengths[i] > MAX_CODE_BITS) return false;
      counts[lengths[i]]++;
    }
    counts[0] = 0;
    long left = 1;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) {
      left = (left << 1) - counts[len];
      if (left < 0) return false;  // over-subscribed
    }
    for (int len = 1; len <= MAX_CODE_BITS; ++len)
      for (int i = 0; i < n; ++i)
        if (lengths[i] == len) symbols.push_back(i);
    return !symbols.empty();
  }
  void set_single(int symbol) {
    single = symbol;
    symbols.clear();
  }
};

class LhaUrl final : public URL {
 public:
  LhaUrl(URL* in, int method, long compsize, long origsize, bool close)
      : URL(*in->player, URL_TYPE_NONE, 0),
        inner_(in),
        close_inner_(close),
        method_(method),
        input_left_(compsize),
        output_left_(origsize) {
    int dicbit = 13;
    switch (method) {
      case ARCHIVEC_LZHED_HEAD + 4:
        dicbit = 12;
        np_ = 14;
        pbit_ = 4;
        break;  // -lh4-
      case ARCHIVEC_LZHED_HEAD + 5:
        dicbit = 13;
        np_ = 14;
        pbit_ = 4;
        break;  // -lh5-
      case ARCHIVEC_LZHED_HEAD + 10:
        dicbit = 15;
        np_ = 16;
        pbit_ = 5;
        break;  // -lh6-
      case ARCHIVEC_LZHED_HEAD + 11:
        dicbit = 16;
        np_ = 17;
        pbit_ = 5;
        break;  // -lh7-
      case ARCHIVEC_LZHED_HEAD + 6:
        dicbit = 11;
        break;  // -lzs-
      case ARCHIVEC_LZHED_HEAD + 7:
        dicbit = 12;
        break;  // -lz5-
      default:
        break;
    }
    window_.assign(size_t{1} << dicbit, ' ');
    mask_ = (1u << dicbit) - 1;
    if (method == ARCHIVEC_LZHED_HEAD + 7) {
      // LArc's dictionary starts filled with runs, ramps, zeros and blanks;
      // back references into it are valid from the first byte.
      for (int i = 0; i < 256; ++i) std::memset(&window_[static_cast<size_t>(i * 13 + 18)], i, 13);
      for (int i = 0; i < 256; ++i)
        window_[static_cast<size_t>(256 * 13 + 18 + i)] = static_cast<uint8_t>(i);
      for (int i = 0; i < 256; ++i)
        window_[static_cast<size_t>(256 * 13 + 256 + 18 + i)] = static_cast<uint8_t>(255 - i);
      std::memset(&window_[256 * 13 + 512 + 18], 0, 128);
    }
  }
  ~LhaUrl() override {
    if (close_inner_) url_close(inner_);
  }

  long read(void* buffer, long n) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long done = 0;
    while (done < n && output_left_ > 0 && !failed_) {
      if (copy_left_ > 0) {
        uint8_t b = window_[copy_from_ & mask_];
        copy_from_++;
        copy_left_--;
        put(out[done++] = b);
        continue;
      }
      if (!step(out, done)) break;
    }
    return done;
  }

 private:
  URL* inner_;
  bool close_inner_;
  int method_;
  long input_left_;
  long output_left_;
  bool failed_ = false;

  // Bit reader: `acc` holds `bits` bits aligned at its top.
  uint64_t acc_ = 0;
  int bits_ = 0;
  int64_t real_bits_ = 0;  // bits that came from the input
  int64_t used_bits_ = 0;
  uint8_t input_[4096];
  long input_pos_ = 0, input_end_ = 0;

  std::vector<uint8_t> window_;
  uint32_t mask_;
  uint32_t wpos_ = 0;
  uint32_t copy_from_ = 0;
  long copy_left_ = 0;

  // Static Huffman state.
  int np_ = 14, pbit_ = 4;
  long blocksize_ = 0;
  uint8_t c_len_[NC] = {};
  uint8_t pt_len_[32] = {};
  HuffmanCode c_code_, pt_code_, p_code_;

  // LArc flags.
  int flags_ = 0, flag_count_ = 0;

  void put(uint8_t b) {
    window_[wpos_ & mask_] = b;
    wpos_++;
    output_left_--;
  }

  int next_byte() {
    if (input_pos_ == input_end_) {
      long want = std::min<long>(input_left_, sizeof input_);
      long r = want > 0 ? url_read(inner_, input_, want) : 0;
      if (r <= 0) return -1;
      input_left_ -= r;
      input_pos_ = 0;
      input_end_ = r;
    }
    return input_[input_pos_++];
  }
  void fill() {
    while (bits_ <= 56) {
      int b = next_byte();
      if (b >= 0)
        real_bits_ += 8;
      else
        b = 0;
      acc_ |= static_cast<uint64_t>(b) << (56 - bits_);
      bits_ += 8;
    }
  }
  uint32_t peek(int n) {
    if (bits_ < n) fill();
    return n == 0 ? 0 : static_cast<uint32_t>(acc_ >> (64 - n));
  }
  bool drop(int n) {
    if (bits_ < n) fill();
    acc_ = n >= 64 ? 0 : acc_ << n;
    bits_ -= n;
    used_bits_ += n;
    if (used_bits_ > real_bits_) failed_ = true;  // the data ran out
    return !failed_;
  }
  uint32_t getbits(int n) {
    uint32_t v = peek(n);
    drop(n);
    return v;
  }

  int decode(const HuffmanCode& code) {
    if (code.single >= 0) return code.single;
    uint32_t window = peek(MAX_CODE_BITS);
    int first = 0, index = 0, value = 0;
    for (int len = 1; len <= MAX_CODE_BITS; ++len) {
      value |= static_cast<int>((window >> (MAX_CODE_BITS - len)) & 1);
      int count = code.counts[len];
      if (value - first < count) {
        drop(len);
        return code.symbols[static_cast<size_t>(index + value - first)];
      }
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    failed_ = true;
    return -1;
  }

  bool read_pt_len(int nn, int nbit, int special) {
    int n = static_cast<int>(getbits(nbit));
    if (n == 0) {
      int c = static_cast<int>(getbits(nbit));
      if (c >= nn) return false;
      std::fill(pt_len_, pt_len_ + nn, 0);
      pt_code_.set_single(c);
      return !failed_;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
      int c = static_cast<int>(peek(3));
      if (c == 7) {
        uint32_t ahead = peek(20);
        for (uint32_t mask = 1u << 16; mask & ahead; mask >>= 1) c++;
        if (c > MAX_CODE_BITS) return false;
      }
      drop(c < 7 ? 3 : c - 3);
      pt_len_[i++] = static_cast<uint8_t>(c);
      if (i == special) {
        int zeros = static_cast<int>(getbits(2));
        while (zeros-- > 0 && i < nn) pt_len_[i++] = 0;
      }
    }
    while (i < nn) pt_len_[i++] = 0;
    return !failed_ && pt_code_.build(pt_len_, nn);
  }

  bool read_c_len() {
    int n = static_cast<int>(getbits(CBIT));
    if (n == 0) {
      int c = static_cast<int>(getbits(CBIT));
      if (c >= NC) return false;
      std::fill(c_len_, c_len_ + NC, 0);
      c_code_.set_single(c);
      return !failed_;
    }
    if (n > NC) return false;
    int i = 0;
    while (i < n) {
      int c = decode(pt_code_);
      if (c < 0) return false;
      if (c <= 2) {
        int zeros = c == 0   ? 1
                    : c == 1 ? static_cast<int>(getbits(4)) + 3
                             : static_cast<int>(getbits(CBIT)) + 20;
        if (i + zeros > NC) return false;
        while (zeros-- > 0) c_len_[i++] = 0;
      } else {
        c_len_[i++] = static_cast<uint8_t>(c - 2);
      }
    }
    while (i < NC) c_len_[i++] = 0;
    return !failed_ && c_code_.build(c_len_, NC);
  }

  bool start_block() {
    blocksize_ = static_cast<long>(getbits(16));
    if (blocksize_ == 0) blocksize_ = 0x10000;
    if (!read_pt_len(NT, TBIT, 3) || !read_c_len()) return false;
    if (!read_pt_len(np_, pbit_, -1)) return false;
    p_code_ = pt_code_;
    return true;
  }

  void start_copy(uint32_t from, long length) {
    copy_from_ = from;
    copy_left_ = length;
  }

  // One literal or one match; false when the member ends here.
  bool step(uint8_t* out, long& done) {
    if (method_ == ARCHIVEC_LZHED_HEAD + 6) {  // -lzs-
      if (getbits(1)) {
        uint8_t b = static_cast<uint8_t>(getbits(8));
        if (failed_) return false;
        put(out[done++] = b);
        return true;
      }
      uint32_t matchpos = getbits(11);
      long length = static_cast<long>(getbits(4)) + 2;
      if (failed_) return false;
      start_copy(matchpos + 17, length);
      return true;
    }
    if (method_ == ARCHIVEC_LZHED_HEAD + 7) {  // -lz5-
      if (flag_count_ == 0) {
        flags_ = static_cast<int>(getbits(8));
        flag_count_ = 8;
      }
      flag_count_--;
      int b = static_cast<int>(getbits(8));
      bool literal = flags_ & 1;
      flags_ >>= 1;
      if (literal) {
        if (failed_) return false;
        put(out[done++] = static_cast<uint8_t>(b));
        return true;
      }
      int b2 = static_cast<int>(getbits(8));
      if (failed_) return false;
      start_copy(static_cast<uint32_t>(b + ((b2 & 0xf0) << 4) + 18), (b2 & 0x0f) + 3);
      return true;
    }
    // -lh4- .. -lh7-
    if (blocksize_ == 0 && !start_block()) {
      fail();
      return false;
    }
    blocksize_--;
    int c = decode(c_code_);
    if (c < 0 || failed_) {
      fail();
      return false;
    }
    if (c < 256) {
      put(out[done++] = static_cast<uint8_t>(c));
      return true;
    }
    int p = decode(p_code_);
    if (p < 0) {
      fail();
      return false;
    }
    uint32_t distance = p == 0 ? 0 : (1u << (p - 1)) + getbits(p - 1);
    if (failed_) {
      fail();
      return false;
    }
    start_copy(wpos_ - distance - 1, c - 256 + 3);
    return true;
  }

  void fail() {
    failed_ = true;
    platform::set_last_error(EIO);
    player->io.url_errno = EIO;
  }
};

}  // namespace

URL* url_unlzh_open(URL* inner, int method, long compsize, long origsize, bool close_inner) {
  if (!inner) return nullptr;
  if (method == ARCHIVEC_LZHED_LH0 || method == ARCHIVEC_LZHED_LZ4) {
    url_set_readlimit(inner, std::min(compsize, origsize));
    return inner;  // stored: the caller owns it as it owns any stream
  }
  switch (method - ARCHIVEC_LZHED_HEAD) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
      return new LhaUrl(inner, method, compsize, origsize, close_inner);
    default:
      return nullptr;
  }
}
