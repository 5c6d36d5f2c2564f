// RIFF WAVE file writer (output mode w).
#include <cstring>

#include "base/player.h"
#include "output/file_writer.h"
#include "platform/platform.h"

namespace {

constexpr size_t WAVE_HEADER_SIZE = 44;

// Fixed words of the header; bytes 20..35 are filled in from the encoding.
constexpr uint8_t WAVE_HEADER_TEMPLATE[WAVE_HEADER_SIZE] = {
    'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V',  'E',  'f',  'm', 't',
    ' ', 16,  0,   0,   0,    1,    0,    2,    0,   0,   0,    0,    0,    0,   0,
    0,   0,   4,   0,   16,   0,    'd',  'a',  't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};

// Writes a header with placeholder lengths first and fills in the real ones through patch_header,
// since the data size is unknown at the start.
class WaveWriter final : public FileWriter {
 public:
  explicit WaveWriter(Player& owner)
      : FileWriter(owner, "RIFF WAVE file", 'w', 32000, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0,
                   "output.wav") {}
  ~WaveWriter() override { close_quietly(); }

 protected:
  // RIFF WAVE stores 16-bit samples as signed little-endian, so byte swapping is turned off.
  // Mu-law and A-law pass unchanged.
  void reconcile_encoding() override {
    if (encoding & ENC_16BIT)
      encoding = apply_encoding(player, encoding, ENC_SIGNED, ENC_BYTESWAP);
    else if (!(encoding & (ENC_ULAW | ENC_ALAW)))
      encoding = apply_encoding(player, encoding, 0, ENC_SIGNED);  // 8-bit WAVE is unsigned
  }

  int write_header() override {
    uint8_t header[WAVE_HEADER_SIZE];
    std::memcpy(header, WAVE_HEADER_TEMPLATE, WAVE_HEADER_SIZE);
    // The WAVE format tags: 6 is A-law, 7 is mu-law and 1 is plain PCM.
    const uint32_t tag = (encoding & ENC_ALAW) ? 6 : (encoding & ENC_ULAW) ? 7 : 1;
    const uint32_t ch = static_cast<uint32_t>(channels());
    const uint32_t width = static_cast<uint32_t>(sample_bytes());
    put_le16(header + 20, tag);
    put_le16(header + 22, ch);
    put_le32(header + 24, static_cast<uint32_t>(rate));
    // Bytes per second: 32000 Hz in 16-bit stereo gives 32000 * 2 * 2 = 128000.
    put_le32(header + 28, static_cast<uint32_t>(rate) * ch * width);
    put_le16(header + 32, ch * width);
    put_le16(header + 34, width * 8);
    return write_field(header, WAVE_HEADER_SIZE);
  }

  int64_t first_length_offset() const override { return 4; }
  // The RIFF length counts the data and 36 bytes of the header.
  uint64_t data_limit() const override { return 0xFFFFFFFFu - 36; }

  int patch_header(int64_t position) override {
    uint8_t word[4];
    // With 1000 data bytes, offset 4 receives 1036 and offset 40 receives 1000.
    put_le32(word, data_bytes() + 36);
    if (write_at(4, word, 4) != 0) {
      // The position is restored on failure too, so the caller finds the file where it left it.
      seek_back(position);
      return -1;
    }
    put_le32(word, data_bytes());
    write_at(40, word, 4);
    seek_back(position);
    report(MSG_INFO, LEVEL_DEBUG, "%s: Update RIFF WAVE header (size=%d)", file_name(),
           static_cast<int>(data_bytes()));
    return 0;
  }
};

}  // namespace

std::unique_ptr<PlayMode> make_wave_writer(Player& player) {
  return std::make_unique<WaveWriter>(player);
}
