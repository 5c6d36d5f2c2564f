// Conversion of rendered 32-bit samples (full scale +-2^28) into the bytes
// of an output encoding, in place, and the G.711 companding tables.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/player.h"
#include "output/output_state.h"
#include "output/play_mode.h"

static_assert(std::endian::native == std::endian::little,
              "16-bit output assumes a little-endian machine");

namespace {

constexpr int G711_TABLE_SIZE = 16384;

// The signed 16-bit sample that table index i stands for.
constexpr int32_t table_sample(int32_t i) {
  const int32_t s = 4 * i;
  return s >= 32768 ? s - 65536 : s;
}

// Standard 16-bit linear to mu-law (bias 132, clip 32635, code inverted).
constexpr uint8_t linear_to_ulaw(int32_t s) {
  const int32_t sign = s < 0 ? 0x80 : 0;
  int32_t m = s < 0 ? -s : s;
  if (m > 32635) m = 32635;
  m += 132;
  int32_t exponent = 7;
  for (int32_t bit = 0x4000; exponent > 0 && !(m & bit); bit >>= 1) --exponent;
  const int32_t mantissa = (m >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// 16-bit linear to A-law; the magnitude of a negative sample is -s.
constexpr uint8_t linear_to_alaw(int32_t s) {
  constexpr int32_t segment_end[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  const int32_t mask = s >= 0 ? 0xD5 : 0x55;
  const int32_t magnitude = (s >= 0 ? s : -s) >> 3;
  int32_t k = 0;
  while (k < 8 && magnitude > segment_end[k]) ++k;
  if (k == 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int32_t code = (k << 4) | ((magnitude >> (k < 2 ? 1 : k)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

template <uint8_t (*Encode)(int32_t)>
constexpr std::array<uint8_t, G711_TABLE_SIZE> make_table() {
  std::array<uint8_t, G711_TABLE_SIZE> table{};
  for (int32_t i = 0; i < G711_TABLE_SIZE; ++i) table[i] = Encode(table_sample(i));
  return table;
}

constexpr std::array<uint8_t, G711_TABLE_SIZE> ULAW_TABLE = make_table<linear_to_ulaw>();
constexpr std::array<uint8_t, G711_TABLE_SIZE> ALAW_TABLE = make_table<linear_to_alaw>();

static_assert(ULAW_TABLE[0] == 0xFF && ALAW_TABLE[0] == 0xD5);

inline int32_t to_16bit(int32_t x) { return std::clamp(x >> 13, -32768, 32767); }
inline int32_t to_8bit(int32_t x) { return std::clamp(x >> 21, -128, 127); }

// The output of a sample never lies beyond the input still to be read (it
// is at most as wide), so each chunk is converted into a local buffer and
// copied over the part of the input already consumed.  The inner loops then
// have no aliasing between input and output and vectorise.
constexpr int32_t CHUNK = 512;

template <class Out, class Convert>
int32_t convert_chunks(int32_t* buffer, int32_t samples, Convert convert) {
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
  Out local[CHUNK];
  for (int32_t base = 0; base < samples; base += CHUNK) {
    const int32_t n = std::min(CHUNK, samples - base);
    const int32_t* in = buffer + base;
    for (int32_t i = 0; i < n; ++i) local[i] = convert(in[i]);
    std::memcpy(out + static_cast<size_t>(base) * sizeof(Out), local, n * sizeof(Out));
  }
  return samples * static_cast<int32_t>(sizeof(Out));
}

inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

}  // namespace

const uint8_t* ulaw_table() { return ULAW_TABLE.data(); }
const uint8_t* alaw_table() { return ALAW_TABLE.data(); }

int32_t convert_output(int32_t* buffer, int32_t frames, int32_t encoding) {
  if (frames <= 0) return 0;
  const int32_t samples = (encoding & ENC_MONO) ? frames : frames * 2;
  if (encoding & ENC_16BIT) {
    if (encoding & ENC_BYTESWAP) {
      if (encoding & ENC_SIGNED)
        return convert_chunks<uint16_t>(
            buffer, samples, [](int32_t x) { return swap16(static_cast<uint16_t>(to_16bit(x))); });
      return convert_chunks<uint16_t>(buffer, samples, [](int32_t x) {
        return swap16(static_cast<uint16_t>(to_16bit(x) ^ 0x8000));
      });
    }
    if (encoding & ENC_SIGNED)
      return convert_chunks<uint16_t>(buffer, samples,
                                      [](int32_t x) { return static_cast<uint16_t>(to_16bit(x)); });
    return convert_chunks<uint16_t>(
        buffer, samples, [](int32_t x) { return static_cast<uint16_t>(to_16bit(x) ^ 0x8000); });
  }
  if (encoding & ENC_ULAW) {
    const uint8_t* table = ULAW_TABLE.data();
    return convert_chunks<uint8_t>(buffer, samples, [table](int32_t x) {
      return table[static_cast<uint16_t>(to_16bit(x)) >> 2];
    });
  }
  if (encoding & ENC_ALAW) {
    const uint8_t* table = ALAW_TABLE.data();
    return convert_chunks<uint8_t>(buffer, samples, [table](int32_t x) {
      return table[static_cast<uint16_t>(to_16bit(x)) >> 2];
    });
  }
  if (encoding & ENC_SIGNED)
    return convert_chunks<uint8_t>(buffer, samples,
                                   [](int32_t x) { return static_cast<uint8_t>(to_8bit(x)); });
  return convert_chunks<uint8_t>(buffer, samples,
                                 [](int32_t x) { return static_cast<uint8_t>(to_8bit(x) ^ 0x80); });
}

int32_t convert_output(Player& player, int32_t* buffer, int32_t frames) {
  const PlayMode* mode = player.out.play_mode;
  return mode ? convert_output(buffer, frames, mode->encoding) : 0;
}
