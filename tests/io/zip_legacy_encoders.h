// Small encoders of the old PKZIP methods for the zip tests: shrink (LZW of
// 9..13-bit codes with partial clears) and reduce (a match stage with DLE
// escapes, then follower sets).  They write what the decoders read, so
// fixtures of any content can be made; nothing else in the tree makes them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace io_test {

// Bits least significant first.
class LsbBitWriter {
 public:
  void put(uint32_t value, int bits) {
    acc_ |= static_cast<uint64_t>(value & ((1u << bits) - 1)) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xff));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  std::string finish() {
    if (count_ > 0) out_.push_back(static_cast<char>(acc_ & 0xff));
    acc_ = 0;
    count_ = 0;
    return out_;
  }

 private:
  std::string out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// Shrink.  A partial clear is written when the table is full, and also
// after every `clear_every` codes (0: never) so that small fixtures have
// one; clears come right after a byte code, which no clear frees.
inline std::string shrink(const std::string& data, int clear_every = 0) {
  constexpr int CODES = 8192, FREE = -1;
  LsbBitWriter w;
  std::vector<int> prefix(CODES, FREE);
  std::map<std::pair<int, int>, int> table;  // (prefix, byte) -> code
  int bits = 9, next_free = 257, since_clear = 0;
  auto emit = [&](int code) {
    while (code >= (1 << bits)) {
      w.put(256, bits);
      w.put(1, bits);
      ++bits;
    }
    w.put(static_cast<uint32_t>(code), bits);
  };
  auto advance_free = [&] {
    while (next_free < CODES && prefix[static_cast<size_t>(next_free)] != FREE) ++next_free;
  };
  int previous = -1;
  size_t i = 0;
  while (i < data.size()) {
    const int first = static_cast<uint8_t>(data[i]);
    if (previous >= 0 && next_free < CODES) {
      prefix[static_cast<size_t>(next_free)] = previous;
      table[{previous, first}] = next_free;
      advance_free();
    }
    int code = first;
    size_t j = i + 1;
    for (; j < data.size(); ++j) {
      auto it = table.find({code, static_cast<uint8_t>(data[j])});
      if (it == table.end()) break;
      code = it->second;
    }
    emit(code);
    previous = code;
    i = j;
    ++since_clear;
    const bool want_clear = next_free >= CODES || (clear_every > 0 && since_clear >= clear_every);
    if (want_clear && code < 256 && i < data.size()) {
      w.put(256, bits);
      w.put(2, bits);
      std::vector<bool> is_prefix(CODES, false);
      for (int c = 257; c < CODES; ++c)
        if (prefix[static_cast<size_t>(c)] >= 257)
          is_prefix[static_cast<size_t>(prefix[static_cast<size_t>(c)])] = true;
      for (auto it = table.begin(); it != table.end();) {
        if (!is_prefix[static_cast<size_t>(it->second)]) {
          prefix[static_cast<size_t>(it->second)] = FREE;
          it = table.erase(it);
        } else {
          ++it;
        }
      }
      next_free = 257;
      advance_free();
      since_clear = 0;
    }
  }
  return w.finish();
}

// Reduce with compression factor 1..4.
inline std::string reduce(const std::string& data, int factor) {
  const int mask = 0x7F >> (factor - 1);
  const size_t max_distance = size_t{256} << factor;
  const size_t max_length = static_cast<size_t>(mask) + 255 + 3;
  // The match stage: literals (DLE doubled as DLE 0) and DLE V [more] low.
  std::vector<uint8_t> stage;
  for (size_t i = 0; i < data.size();) {
    size_t best = 0, best_distance = 0;
    for (size_t d = 1; d <= std::min(i, max_distance); ++d) {
      size_t n = 0;
      while (i + n < data.size() && n < max_length && data[i + n] == data[i + n - d]) ++n;
      if (n > best) {
        best = n;
        best_distance = d;
      }
    }
    const size_t high = (best_distance - 1) >> 8;
    const size_t length_bits = best >= 3 ? std::min<size_t>(best - 3, static_cast<size_t>(mask)) : 0;
    const int v = static_cast<int>(high << (8 - factor) | length_bits);
    if (best >= 3 && v != 0) {
      stage.push_back(144);
      stage.push_back(static_cast<uint8_t>(v));
      if (best - 3 >= static_cast<size_t>(mask))
        stage.push_back(static_cast<uint8_t>(best - 3 - static_cast<size_t>(mask)));
      stage.push_back(static_cast<uint8_t>((best_distance - 1) & 0xff));
      i += best;
    } else {
      const uint8_t b = static_cast<uint8_t>(data[i++]);
      stage.push_back(b);
      if (b == 144) stage.push_back(0);
    }
  }
  // Follower sets: the bytes seen at least twice after each byte, most
  // frequent first, at most 32.
  std::array<std::array<int, 256>, 256> seen{};
  int last = 0;
  for (uint8_t b : stage) {
    seen[static_cast<size_t>(last)][b]++;
    last = b;
  }
  std::array<std::vector<uint8_t>, 256> sets;
  for (int p = 0; p < 256; ++p) {
    std::vector<std::pair<int, int>> by_count;
    for (int b = 0; b < 256; ++b)
      if (seen[static_cast<size_t>(p)][static_cast<size_t>(b)] >= 2)
        by_count.push_back({-seen[static_cast<size_t>(p)][static_cast<size_t>(b)], b});
    std::sort(by_count.begin(), by_count.end());
    for (size_t k = 0; k < by_count.size() && k < 32; ++k)
      sets[static_cast<size_t>(p)].push_back(static_cast<uint8_t>(by_count[k].second));
  }
  LsbBitWriter w;
  for (int p = 255; p >= 0; --p) {
    w.put(static_cast<uint32_t>(sets[static_cast<size_t>(p)].size()), 6);
    for (uint8_t b : sets[static_cast<size_t>(p)]) w.put(b, 8);
  }
  last = 0;
  for (uint8_t b : stage) {
    const std::vector<uint8_t>& set = sets[static_cast<size_t>(last)];
    if (set.empty()) {
      w.put(b, 8);
    } else {
      auto at = std::find(set.begin(), set.end(), b);
      if (at == set.end()) {
        w.put(1, 1);
        w.put(b, 8);
      } else {
        int index_bits = 1;
        while ((size_t{1} << index_bits) < set.size()) ++index_bits;
        w.put(0, 1);
        w.put(static_cast<uint32_t>(at - set.begin()), index_bits);
      }
    }
    last = b;
  }
  return w.finish();
}

}  // namespace io_test
