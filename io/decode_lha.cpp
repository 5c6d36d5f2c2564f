// The LHA decoders: -lh1- and -lh2- (adaptive Huffman, 4K and 8K windows),
// -lh3- (static Huffman blocks, 8K window), -lh4- to -lh7-
// (static Huffman blocks with 4K to 64K windows), -lzs- and -lz5- (LArc's
// LZSS), and the stored methods.
//
// Bits are taken most significant first.  Past the end of the member's
// compressed bytes the decoder reads zero bits (a code at the very end may
// look ahead), but a code that really needs them ends the member: a short
// read, never a loop over nothing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/io_state.h"
#include "io/member_input.h"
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

// The adaptive Huffman trees of -lh1- and -lh2-: one tree of the literals
// and lengths, and (for -lh2-) one of the position codes that grows a leaf
// for every 64 bytes of output until it covers the window.  Nodes are
// numbered from the root (0 for the characters, DYN_ROOT_P for the
// positions) in order of falling frequency; a run of nodes of equal
// frequency forms a block whose lowest index is its leader.  A node that
// gains a count first trades places with its block's leader, which keeps
// the tree ordered exactly as LHA's encoder keeps it.
constexpr int DYN_N_CHAR = 256 + 60 - 3 + 1;  // the character alphabet of -lh1-
constexpr int DYN_TREESIZE_C = DYN_N_CHAR * 2;
constexpr int DYN_TREESIZE_P = 128 * 2;
constexpr int DYN_TREESIZE = DYN_TREESIZE_C + DYN_TREESIZE_P;
constexpr int DYN_ROOT_C = 0;
constexpr int DYN_ROOT_P = DYN_TREESIZE_C;

struct DynamicHuffman {
  int16_t child[DYN_TREESIZE] = {};
  int16_t parent[DYN_TREESIZE] = {};
  int16_t block[DYN_TREESIZE] = {};
  int16_t edge[DYN_TREESIZE] = {};
  int16_t stock[DYN_TREESIZE] = {};
  int16_t s_node[DYN_TREESIZE / 2] = {};
  uint16_t freq[DYN_TREESIZE] = {};
  uint16_t total_p = 0;
  int avail = 0;
  int n_max = 0;  // characters
  int most_p = 0;
  long nn = 0;            // position codes * 64: the window size
  int64_t nextcount = 0;  // output count that adds the next position leaf
  bool broken = false;    // a tree that cannot happen (damaged data)

  int new_block() {
    if (avail >= DYN_TREESIZE) {
      broken = true;
      return 0;
    }
    return stock[avail++];
  }

  void start_c(int characters) {
    n_max = characters;
    for (int i = 0; i < DYN_TREESIZE; ++i) {
      stock[i] = static_cast<int16_t>(i);
      block[i] = 0;
    }
    int j = n_max * 2 - 2;
    for (int i = 0; i < n_max; ++i, --j) {
      freq[j] = 1;
      child[j] = static_cast<int16_t>(~i);
      s_node[i] = static_cast<int16_t>(j);
      block[j] = 1;
    }
    avail = 2;
    edge[1] = static_cast<int16_t>(n_max - 1);
    int i = n_max * 2 - 2;
    while (j >= 0) {
      int f = freq[j] = static_cast<uint16_t>(freq[i] + freq[i - 1]);
      child[j] = static_cast<int16_t>(i);
      parent[i] = parent[i - 1] = static_cast<int16_t>(j);
      if (f == freq[j + 1])
        edge[block[j] = block[j + 1]] = static_cast<int16_t>(j);
      else
        edge[block[j] = static_cast<int16_t>(new_block())] = static_cast<int16_t>(j);
      i -= 2;
      j--;
    }
  }

  void start_p(int dicbit) {
    freq[DYN_ROOT_P] = 1;
    child[DYN_ROOT_P] = static_cast<int16_t>(~DYN_N_CHAR);
    s_node[DYN_N_CHAR] = DYN_ROOT_P;
    edge[block[DYN_ROOT_P] = static_cast<int16_t>(new_block())] = DYN_ROOT_P;
    most_p = DYN_ROOT_P;
    total_p = 0;
    nn = 1L << dicbit;
    nextcount = 64;
  }

  // Halves the counts of the nodes start..end-1 and rebuilds that tree.
  void reconst(int start, int end) {
    int i, j, k, l, b = 0;
    for (i = j = start; i < end; i++) {
      if ((k = child[i]) < 0) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        child[j] = static_cast<int16_t>(k);
        j++;
      }
      if (edge[b = block[i]] == i) {
        if (avail <= 0) {
          broken = true;
          return;
        }
        stock[--avail] = static_cast<int16_t>(b);
      }
    }
    j--;
    i = end - 1;
    l = end - 2;
    while (i >= start) {
      while (i >= l) {
        freq[i] = freq[j];
        child[i] = child[j];
        i--, j--;
      }
      unsigned f = static_cast<unsigned>(freq[l]) + freq[l + 1];
      for (k = start; k < end && f < freq[k]; k++) {
      }
      while (j >= k) {
        freq[i] = freq[j];
        child[i] = child[j];
        i--, j--;
      }
      freq[i] = static_cast<uint16_t>(f);
      child[i] = static_cast<int16_t>(l + 1);
      i--;
      l -= 2;
    }
    unsigned f = 0;
    for (i = start; i < end; i++) {
      if ((j = child[i]) < 0)
        s_node[~j] = static_cast<int16_t>(i);
      else
        parent[j] = parent[j - 1] = static_cast<int16_t>(i);
      unsigned g = freq[i];
      if (g == f) {
        block[i] = static_cast<int16_t>(b);
      } else {
        b = block[i] = static_cast<int16_t>(new_block());
        edge[b] = static_cast<int16_t>(i);
        f = g;
      }
    }
  }

  // Counts node p once more; returns its parent.
  int swap_inc(int p) {
    int b = block[p];
    int q = edge[b];
    if (q != p) {  // trade places with the leader
      int r = child[p], s = child[q];
      child[p] = static_cast<int16_t>(s);
      child[q] = static_cast<int16_t>(r);
      if (r >= 0)
        parent[r] = parent[r - 1] = static_cast<int16_t>(q);
      else
        s_node[~r] = static_cast<int16_t>(q);
      if (s >= 0)
        parent[s] = parent[s - 1] = static_cast<int16_t>(p);
      else
        s_node[~s] = static_cast<int16_t>(p);
      p = q;
      adjust(p, b);
    } else if (b == block[p + 1]) {
      adjust(p, b);
    } else if (++freq[p] == freq[p - 1]) {
      if (avail <= 0) {
        broken = true;
        return 0;
      }
      stock[--avail] = static_cast<int16_t>(b);  // the block empties
      block[p] = block[p - 1];
    }
    return parent[p];
  }
  void adjust(int p, int b) {
    edge[b]++;
    if (++freq[p] == freq[p - 1]) {
      block[p] = block[p - 1];
    } else {
      block[p] = static_cast<int16_t>(new_block());
      edge[block[p]] = static_cast<int16_t>(p);
    }
  }

  void update_c(int c) {
    if (freq[DYN_ROOT_C] == 0x8000) reconst(0, n_max * 2 - 1);
    freq[DYN_ROOT_C]++;
    int q = s_node[c];
    do {
      q = swap_inc(q);
    } while (q != DYN_ROOT_C && !broken);
  }

  void update_p(int p) {
    if (total_p == 0x8000) {
      reconst(DYN_ROOT_P, most_p + 1);
      total_p = freq[DYN_ROOT_P];
      freq[DYN_ROOT_P] = 0xffff;
    }
    int q = s_node[p + DYN_N_CHAR];
    while (q != DYN_ROOT_P && !broken) q = swap_inc(q);
    // While the tree is one leaf, that leaf counts its uses too: the
    // first split hands the count on to the leaf of position code 0.
    if (most_p == DYN_ROOT_P) freq[DYN_ROOT_P]++;
    total_p++;
  }

  // Splits the last position leaf to add the leaf of position code p.
  void make_new_node(int p) {
    int r = most_p + 1;
    int q = r + 1;
    if (q >= DYN_TREESIZE) {
      broken = true;
      return;
    }
    s_node[~(child[r] = child[most_p])] = static_cast<int16_t>(r);
    child[q] = static_cast<int16_t>(~(p + DYN_N_CHAR));
    child[most_p] = static_cast<int16_t>(q);
    freq[r] = freq[most_p];
    freq[q] = 0;
    block[r] = block[most_p];
    if (most_p == DYN_ROOT_P) {
      freq[DYN_ROOT_P] = 0xffff;
      edge[block[DYN_ROOT_P]]++;
    }
    parent[r] = parent[q] = static_cast<int16_t>(most_p);
    block[q] = static_cast<int16_t>(new_block());
    edge[block[q]] = static_cast<int16_t>(q);
    s_node[p + DYN_N_CHAR] = static_cast<int16_t>(q);
    most_p = q;
    update_p(p);
  }
};

// The fixed position-code lengths of -lh1- (0) and of -lh3- blocks that
// carry no position tree (1): the first entry is the shortest length, the
// others the codes from which each next length starts.
const int LHA_FIXED_POSITIONS[2][10] = {{3, 0x01, 0x04, 0x0c, 0x18, 0x30, 0},
                                        {2, 0x01, 0x01, 0x03, 0x06, 0x0D, 0x1F, 0x4E, 0}};

void lha_ready_made(int table, uint8_t* lengths, int np) {
  const int* t = LHA_FIXED_POSITIONS[table];
  int j = *t++;
  for (int i = 0; i < np; ++i) {
    while (*t == i) {
      j++;
      t++;
    }
    lengths[i] = static_cast<uint8_t>(j);
  }
}

constexpr int LH3_N1 = 286;  // -lh3- characters; the last one takes 8 more bits
constexpr int LH3_NP = 128;

class LhaUrl final : public URL {
 public:
  LhaUrl(UrlPtr in, int method, long compsize, long origsize)
      : URL(*in->player, URL_TYPE_NONE, 0),
        input_(std::move(in), compsize),
        method_(method),
        output_left_(origsize) {
    int dicbit = 13;
    switch (method) {
      case ARCHIVEC_LZHED_HEAD + 1:  // -lh1-
        dicbit = 12;
        dyn_ = std::make_unique<DynamicHuffman>();
        dyn_->start_c(DYN_N_CHAR);
        lha_ready_made(0, pt_len_, 64);
        dyn_->broken = !p_code_.build(pt_len_, 64);
        break;
      case ARCHIVEC_LZHED_HEAD + 2:  // -lh2-
        dicbit = 13;
        dyn_ = std::make_unique<DynamicHuffman>();
        dyn_->start_c(286);
        dyn_->start_p(dicbit);
        break;
      case ARCHIVEC_LZHED_HEAD + 3:  // -lh3-
        dicbit = 13;
        break;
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
  MemberInput input_;
  int method_;
  long output_left_;
  bool failed_ = false;

  // Bit reader: `acc` holds `bits` bits aligned at its top.
  uint64_t acc_ = 0;
  int bits_ = 0;
  int64_t real_bits_ = 0;  // bits that came from the input
  int64_t used_bits_ = 0;

  std::vector<uint8_t> window_;
  uint32_t mask_;
  uint32_t wpos_ = 0;
  uint32_t copy_from_ = 0;
  long copy_left_ = 0;

  // Static Huffman state.
  int np_ = 14, pbit_ = 4;
  long blocksize_ = 0;
  uint8_t c_len_[NC] = {};
  uint8_t pt_len_[LH3_NP] = {};
  HuffmanCode c_code_, pt_code_, p_code_;

  // LArc flags.
  int flags_ = 0, flag_count_ = 0;

  // Adaptive Huffman state (-lh1-, -lh2-).
  std::unique_ptr<DynamicHuffman> dyn_;
  int64_t count_ = 0;  // bytes produced

  void put(uint8_t b) {
    window_[wpos_ & mask_] = b;
    wpos_++;
    count_++;
    output_left_--;
  }

  int next_byte() { return input_.next_byte(); }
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

  // A leaf of the adaptive tree under `root`, one bit per level.
  int walk(int root) {
    int c = dyn_->child[root];
    while (c > 0 && !failed_) c = dyn_->child[c - static_cast<int>(getbits(1))];
    return failed_ ? -1 : ~c;
  }
  int decode_c_dyn() {
    int c = walk(DYN_ROOT_C);
    if (c < 0 || c >= dyn_->n_max) return -1;
    dyn_->update_c(c);
    if (method_ == ARCHIVEC_LZHED_HEAD + 2 && c == dyn_->n_max - 1)
      c += static_cast<int>(getbits(8));
    return dyn_->broken || failed_ ? -1 : c;
  }
  int decode_p_dyn() {
    DynamicHuffman& d = *dyn_;
    while (count_ > d.nextcount && !d.broken) {
      d.make_new_node(static_cast<int>(d.nextcount / 64));
      if ((d.nextcount += 64) >= d.nn) d.nextcount = INT64_MAX;
    }
    int c = walk(DYN_ROOT_P) - DYN_N_CHAR;
    if (c < 0 || c >= LH3_NP) return -1;
    d.update_p(c);
    return d.broken ? -1 : c;
  }

  // -lh3- block head: the character code, then a position code or the fixed one.
  bool start_block_lh3() {
    blocksize_ = static_cast<long>(getbits(16));
    if (blocksize_ == 0) blocksize_ = 0x10000;
    int i = 0;
    c_code_.single = -1;
    while (i < LH3_N1) {
      c_len_[i] = getbits(1) ? static_cast<uint8_t>(getbits(4) + 1) : 0;
      if (++i == 3 && c_len_[0] == 1 && c_len_[1] == 1 && c_len_[2] == 1) {
        int c = static_cast<int>(getbits(CBIT));
        if (c >= LH3_N1) return false;
        c_code_.set_single(c);
        break;
      }
    }
    if (failed_ || (c_code_.single < 0 && !c_code_.build(c_len_, LH3_N1))) return false;
    p_code_.single = -1;
    if (getbits(1)) {
      i = 0;
      while (i < LH3_NP) {
        pt_len_[i] = static_cast<uint8_t>(getbits(4));
        if (++i == 3 && pt_len_[0] == 1 && pt_len_[1] == 1 && pt_len_[2] == 1) {
          p_code_.set_single(static_cast<int>(getbits(7)));
          break;
        }
      }
    } else {
      lha_ready_made(1, pt_len_, LH3_NP);
    }
    return !failed_ && (p_code_.single >= 0 || p_code_.build(pt_len_, LH3_NP));
  }

  // -lh1-, -lh2-, -lh3-: one literal or one match.
  bool step_lh123(uint8_t* out, long& done) {
    int c;
    if (dyn_) {
      c = decode_c_dyn();
    } else {
      if (blocksize_ == 0 && !start_block_lh3()) return false;
      blocksize_--;
      c = decode(c_code_);
      if (c == LH3_N1 - 1) c += static_cast<int>(getbits(8));
    }
    if (c < 0 || failed_) return false;
    if (c < 256) {
      put(out[done++] = static_cast<uint8_t>(c));
      return true;
    }
    int p = method_ == ARCHIVEC_LZHED_HEAD + 2 ? decode_p_dyn() : decode(p_code_);
    if (p < 0) return false;
    uint32_t position = (static_cast<uint32_t>(p) << 6) + getbits(6);
    if (failed_) return false;
    start_copy(wpos_ - position - 1, c - 256 + 3);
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
    if (method_ <= ARCHIVEC_LZHED_HEAD + 3) {
      if (step_lh123(out, done)) return true;
      fail();
      return false;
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

UrlPtr url_unlzh_open(UrlPtr inner, int method, long compsize, long origsize) {
  if (!inner) return nullptr;
  if (method == ARCHIVEC_LZHED_LH0 || method == ARCHIVEC_LZHED_LZ4) {
    url_set_readlimit(inner.get(), std::min(compsize, origsize));
    return inner;  // stored: the stream itself, limited
  }
  switch (method - ARCHIVEC_LZHED_HEAD) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
      return UrlPtr(new LhaUrl(std::move(inner), method, compsize, origsize));
    default:
      return nullptr;
  }
}
