// AIFF file writer (output mode a).
#include "base/player.h"
#include "output/file_writer.h"
#include "platform/platform.h"

namespace {

constexpr size_t AIFF_HEADER_SIZE = 54;

class AiffWriter final : public FileWriter {
 public:
  explicit AiffWriter(Player& owner)
      : FileWriter(owner, "AIFF file", 'a', 44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP,
                   PMF_PCM_STREAM, 0, "output.aiff") {}
  ~AiffWriter() override { close_quietly(); }

 protected:
  // AIFF holds only signed linear samples, 16-bit ones big-endian; mu-law
  // and A-law fall back to 8-bit linear.
  void reconcile_encoding() override {
    if (encoding & ENC_16BIT)
      encoding = apply_encoding(player, encoding, ENC_SIGNED | ENC_BYTESWAP, 0);
    else
      encoding = apply_encoding(player, encoding, ENC_SIGNED, ENC_ULAW | ENC_ALAW);
  }

  uint32_t frames() const {
    return data_bytes() / static_cast<uint32_t>(channels()) / static_cast<uint32_t>(sample_bytes());
  }

  int write_header() override {
    uint8_t header[AIFF_HEADER_SIZE] = {};
    put_be32(header, 0x464F524D);  // "FORM"
    put_be32(header + 4, 0xFFFFFFFF);
    put_be32(header + 8, 0x41494646);   // "AIFF"
    put_be32(header + 12, 0x434F4D4D);  // "COMM"
    put_be32(header + 16, 18);
    put_be16(header + 20, static_cast<uint32_t>(channels()));
    put_be32(header + 22, 0xFFFFFFFF);
    put_be16(header + 26, static_cast<uint32_t>(sample_bytes()) * 8);
    put_ieee_extended(header + 28, rate);
    put_be32(header + 38, 0x53534E44);  // "SSND"
    put_be32(header + 42, 0xFFFFFFFF);
    // Offset 0 and block size 0 stay zero.
    return write_field(header, AIFF_HEADER_SIZE);
  }

  int64_t first_length_offset() const override { return 4; }
  // The FORM length counts the data and 46 bytes of the header.
  uint64_t data_limit() const override { return 0xFFFFFFFFu - 46; }

  int patch_header(int64_t position) override {
    uint8_t word[4];
    put_be32(word, data_bytes() + 46);
    if (write_at(4, word, 4) != 0) return fail_patch(platform::last_error());
    put_be32(word, frames());
    if (write_at(22, word, 4) != 0) return fail_patch(platform::last_error());
    put_be32(word, data_bytes() + 8);
    if (write_at(42, word, 4) != 0) return fail_patch(platform::last_error());
    seek_back(position);
    report(MSG_INFO, LEVEL_DEBUG, "%s: Update AIFF header", file_name());
    return 0;
  }
};

}  // namespace

std::unique_ptr<PlayMode> make_aiff_writer(Player& player) {
  return std::make_unique<AiffWriter>(player);
}
