// The mail decoders: uuencode (kind 11), base64 (12), BinHex 4.0 (13) and
// quoted-printable (14), each a stream over the encoded text.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/io_state.h"
#include "io/io_util.h"
#include "io/text.h"
#include "platform/platform.h"

namespace {

using io_detail::base64_value;

// Turns mail-encoded text back into bytes, pulling from a source stream only when a reader asks
// for more than is already decoded. The shared read loop hands out the waiting bytes, then calls
// the format's own refill step, which appends to the same buffer. Three of the formats work piece
// by piece, so a partly decoded state can live between calls. BinHex instead decodes its whole
// input during construction, because its header must be checked before any data is released, and
// its refill step has nothing left to do. The open functions at the end wrap a source and pass a
// null one through.
constexpr int LINE_MAX_BYTES = 8192;

// Decoded bytes wait in `pending` until read; refill() decodes more and
// returns false at the end of the data.
class DecoderUrl : public URL {
 public:
  // The base is initialized before the member, so `in` is still valid when its player is read and
  // is moved from only afterwards.
  DecoderUrl(UrlPtr in, int kind) : URL(*in->player, kind, 0), inner(std::move(in)) {}
  // Returns fewer than n bytes only when the data has ended, and 0 on calls after that. A refill
  // that succeeds without adding bytes just sends the loop round again.
  long read(void* buffer, long n) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long done = 0;
    while (done < n) {
      if (pos < pending.size()) {
        size_t take = std::min(pending.size() - pos, static_cast<size_t>(n - done));
        std::memcpy(out + done, pending.data() + pos, take);
        pos += take;
        done += static_cast<long>(take);
        continue;
      }
      pending.clear();
      pos = 0;
      // `ended` is tested first, so a decoder that sets it while still delivering its last bytes
      // is not asked to refill again.
      if (ended || !refill()) {
        ended = true;
        break;
      }
    }
    return done;
  }

 protected:
  virtual bool refill() = 0;
  // One line without its line end; false at the end of the input.
  bool next_line(std::string& line) {
    char buffer[LINE_MAX_BYTES];
    if (!url_gets(inner.get(), buffer, sizeof buffer)) return false;
    line.assign(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }

  UrlPtr inner;
  std::string pending;
  size_t pos = 0;
  bool ended = false;
};

class UudecodeUrl final : public DecoderUrl {
 public:
  UudecodeUrl(UrlPtr in) : DecoderUrl(std::move(in), URL_TYPE_UUDECODE) {}

 private:
  // Stays set across refills, so the search for the "begin " line happens once and text before it
  // is skipped.
  bool begun = false;
  bool refill() override {
    std::string line;
    while (!begun) {
      if (!next_line(line)) return false;
      begun = line.compare(0, 6, "begin ") == 0;
    }
    if (!next_line(line) || line == "end") return false;
    if (line.empty()) return true;
    // The first character holds the line's byte count: 'M' is 0x4D, giving 45. The mask makes both
    // a space and a backquote mean 0, which ends the data.
    int n = (line[0] - 0x20) & 0x3f;
    if (n == 0) return false;
    // Positions past the end of the line count as zero bits, so a line that lost its trailing
    // blanks still yields its full byte count.
    auto value = [&](size_t i) { return i < line.size() ? (line[i] - 0x20) & 0x3f : 0; };
    for (size_t i = 1; n > 0; i += 4) {
      int v[4] = {value(i), value(i + 1), value(i + 2), value(i + 3)};
      uint8_t bytes[3] = {static_cast<uint8_t>(v[0] << 2 | v[1] >> 4),
                          static_cast<uint8_t>(v[1] << 4 | v[2] >> 2),
                          static_cast<uint8_t>(v[2] << 6 | v[3])};
      // n also stops the last group early: with n = 4 the second group of four characters gives
      // only one byte.
      for (int k = 0; k < 3 && n > 0; ++k, --n) pending += static_cast<char>(bytes[k]);
    }
    return true;
  }
};

class Base64Url final : public DecoderUrl {
 public:
  Base64Url(UrlPtr in) : DecoderUrl(std::move(in), URL_TYPE_BASE64_DECODE) {}

 private:
  // The unfinished group and its character count are kept between refills, since a block of input
  // can end in the middle of four characters.
  uint32_t group = 0;
  int count = 0;
  bool refill() override {
    char buffer[4096];
    long r = url_read(inner.get(), buffer, sizeof buffer);
    if (r <= 0) return false;
    for (long i = 0; i < r; ++i) {
      if (buffer[i] == '=') {  // padding: what is in the group is the rest
        // Two characters hold 12 bits, so the shift is 4 and one byte comes out; three hold 18, so
        // shifts of 10 and then 2 give two bytes. A single character is too short for a byte and
        // adds nothing.
        if (count >= 2) pending += static_cast<char>(group >> (count * 6 - 8));
        if (count == 3) pending += static_cast<char>(group >> 2);
        ended = true;
        return true;
      }
      int v = base64_value(static_cast<unsigned char>(buffer[i]));
      // Line ends and other characters outside the alphabet are skipped without disturbing the
      // group.
      if (v < 0) continue;
      group = (group << 6) | static_cast<uint32_t>(v);
      if (++count == 4) {
        pending += static_cast<char>(group >> 16);
        pending += static_cast<char>(group >> 8);
        pending += static_cast<char>(group);
        group = 0;
        count = 0;
      }
    }
    return true;
  }
};

class QuotedPrintableUrl final : public DecoderUrl {
 public:
  QuotedPrintableUrl(UrlPtr in) : DecoderUrl(std::move(in), URL_TYPE_QS_DECODE) {}

 private:
  bool refill() override {
    char buffer[LINE_MAX_BYTES];
    if (!url_gets(inner.get(), buffer, sizeof buffer)) return false;
    std::string line(buffer);
    bool line_end = false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line_end = true;
      line.pop_back();
    }
    // Blanks are dropped only when a line end was seen; otherwise the text may continue in the
    // next piece and they are data. Doing this before the '=' test lets a soft break be recognized
    // even with blanks after it.
    if (line_end)  // trailing blanks are transport padding
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    bool soft = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '=') {
        if (i + 1 == line.size()) {
          soft = true;
          break;
        }
        // "=3D" gives 3 * 16 + 13 = 61, an equals sign. If either digit is missing or invalid, the
        // '=' is kept as ordinary text.
        int hi = i + 2 < line.size() ? hex_digit(static_cast<unsigned char>(line[i + 1])) : -1;
        int lo = hi >= 0 ? hex_digit(static_cast<unsigned char>(line[i + 2])) : -1;
        if (lo >= 0) {
          pending += static_cast<char>(hi * 16 + lo);
          i += 2;
          continue;
        }
      }
      pending += line[i];
    }
    // Any line end comes out as a single '\n', and a soft break joins the two lines.
    if (line_end && !soft) pending += '\n';
    return true;
  }
};

// ---- BinHex 4.0 ----

constexpr char HQX_ALPHABET[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr size_t HQX_MAX = 64u << 20;

// Bitwise CRC with polynomial 0x1021, highest bit first; passing an earlier result as `crc`
// continues it over further data.
uint16_t crc_xmodem(const uint8_t* data, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

class HqxUrl final : public DecoderUrl {
 public:
  // The name is filled in before the constructor returns, and the pointer is not kept.
  HqxUrl(UrlPtr in, std::string* name_out) : DecoderUrl(std::move(in), URL_TYPE_HQX_DECODE) {
    decode_all(name_out);
  }

 private:
  bool refill() override { return false; }

  void decode_all(std::string* name_out) {
    // The 6-bit text between the ':' that starts a line and the next ':'.
    std::string line;
    bool found = false;
    while (!found && next_line(line)) found = !line.empty() && line[0] == ':';
    if (!found) return;
    int8_t values[256];
    std::memset(values, -1, sizeof values);
    for (int i = 0; HQX_ALPHABET[i]; ++i)
      values[static_cast<uint8_t>(HQX_ALPHABET[i])] = static_cast<int8_t>(i);
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    // Skips the opening ':' on the first line only; left in, it would be taken for the closing
    // one.
    size_t start = 1;
    bool done = false;
    while (!done) {
      for (size_t i = start; i < line.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(line[i]);
        if (c == ':') {
          done = true;
          break;
        }
        if (values[c] < 0) continue;
        // Old bits shift out of the top of `acc` harmlessly, as only the newest `bits` ones are
        // still needed.
        acc = (acc << 6) | static_cast<uint32_t>(values[c]);
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          packed.push_back(static_cast<uint8_t>(acc >> bits));
        }
      }
      // Giving up here leaves `pending` empty, so the stream reads as having no data.
      if (packed.size() > HQX_MAX) return;
      start = 0;
      if (!done && !next_line(line)) break;
    }
    // The run-length scheme: 0x90 n repeats the byte before n - 1 more times
    // (n = 0 is a literal 0x90).
    std::vector<uint8_t> data;
    int last = -1;
    for (size_t i = 0; i < packed.size(); ++i) {
      // For example, 41 90 04 (hex) becomes four bytes of 41. A 0x90 with nothing after it is
      // taken as an ordinary byte.
      if (packed[i] == 0x90 && i + 1 < packed.size()) {
        int n = packed[++i];
        if (n == 0) {
          data.push_back(0x90);
          // An escaped 0x90 can itself be repeated by a run that follows.
          last = 0x90;
        } else if (last >= 0) {
          if (data.size() + static_cast<size_t>(n) > HQX_MAX) return;
          data.insert(data.end(), static_cast<size_t>(n - 1), static_cast<uint8_t>(last));
        }
      } else {
        data.push_back(packed[i]);
        last = packed[i];
      }
    }
    // Header: name length, name, version, type, creator, flags, data and
    // resource lengths, CRC; then the data fork and its CRC.
    if (data.empty()) return;
    size_t name_length = data[0];
    // The sum is the name length plus 20: a 5-byte name gives a 25-byte header, its CRC at offsets
    // 25 and 26, and data from 27.
    size_t header = 1 + name_length + 1 + 4 + 4 + 2 + 4 + 4;
    if (data.size() < header + 2) return;
    uint16_t crc = crc_xmodem(data.data(), header);
    // The name and data are published only after this match; on a mismatch both stay untouched and
    // the error is set for the platform and the player.
    if (crc != (data[header] << 8 | data[header + 1])) {
      platform::set_last_error(EIO);
      player->io.url_errno = EIO;
      return;
    }
    const uint8_t* p = data.data() + 1 + name_length + 1 + 4 + 4 + 2;
    size_t data_length = static_cast<size_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    size_t first = header + 2;
    // A stated length beyond what was decoded is cut to the bytes present.
    data_length = std::min(data_length, data.size() - first);
    if (name_out) name_out->assign(reinterpret_cast<const char*>(data.data() + 1), name_length);
    pending.assign(reinterpret_cast<const char*>(data.data() + first), data_length);
  }
};

}  // namespace

UrlPtr url_uudecode_open(UrlPtr inner) {
  return inner ? UrlPtr(new UudecodeUrl(std::move(inner))) : nullptr;
}
UrlPtr url_b64decode_open(UrlPtr inner) {
  return inner ? UrlPtr(new Base64Url(std::move(inner))) : nullptr;
}
UrlPtr url_qsdecode_open(UrlPtr inner) {
  return inner ? UrlPtr(new QuotedPrintableUrl(std::move(inner))) : nullptr;
}
// `name` may be null when the caller does not want the stored file name.
UrlPtr url_hqxdecode_open(UrlPtr inner, std::string* name) {
  return inner ? UrlPtr(new HqxUrl(std::move(inner), name)) : nullptr;
}
