// Sun audio file writer (output mode u).
#include <cerrno>
#include <string>
#include <vector>

#include "base/player.h"
#include "output/file_writer.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t AU_ENCODING_ULAW = 1;
constexpr uint32_t AU_ENCODING_LINEAR_8 = 2;
constexpr uint32_t AU_ENCODING_LINEAR_16 = 3;
constexpr uint32_t AU_ENCODING_ALAW = 27;

// Supplies the format-specific parts of a FileWriter: encoding limits, header layout and the one
// length field filled in afterwards.
class AuWriter final : public FileWriter {
 public:
  explicit AuWriter(Player& owner)
      : FileWriter(owner, "Sun audio file", 'u', 8000, ENC_ULAW | ENC_MONO, PMF_PCM_STREAM, 0,
                   "output.au") {}
  // Closing happens here because virtual calls made from the base destructor would no longer reach
  // this class's overrides.
  ~AuWriter() override { close_quietly(); }

 protected:
  // Sun audio linear data is signed, 16-bit big-endian.  8-bit linear is
  // stored signed as well: that is what encoding 2 means to every reader.
  void reconcile_encoding() override {
    // Mu-law and A-law match neither branch and keep their encoding, as the format has codes for
    // both.
    if (encoding & ENC_16BIT)
      encoding = apply_encoding(player, encoding, ENC_SIGNED | ENC_BYTESWAP, 0);
    else if (!(encoding & (ENC_ULAW | ENC_ALAW)))
      encoding = apply_encoding(player, encoding, ENC_SIGNED, 0);
  }

  int write_header() override {
    const std::string annotation = to_stdout() ? "(stdout)" : output_name;
    // 24 fixed bytes are followed by the annotation without terminator or padding. The size is
    // stored at offset 4 to tell readers where samples start: a 9-character name gives 33.
    std::vector<uint8_t> header(24 + annotation.size());
    const uint32_t code = (encoding & ENC_ULAW)    ? AU_ENCODING_ULAW
                          : (encoding & ENC_ALAW)  ? AU_ENCODING_ALAW
                          : (encoding & ENC_16BIT) ? AU_ENCODING_LINEAR_16
                                                   : AU_ENCODING_LINEAR_8;
    put_be32(header.data(), 0x2E736E64);  // ".snd"
    put_be32(header.data() + 4, static_cast<uint32_t>(header.size()));
    // The data length is not known yet. This marker keeps the header valid if it is never patched.
    put_be32(header.data() + 8, 0xFFFFFFFF);
    put_be32(header.data() + 12, code);
    put_be32(header.data() + 16, static_cast<uint32_t>(rate));
    put_be32(header.data() + 20, static_cast<uint32_t>(channels()));
    for (size_t i = 0; i < annotation.size(); ++i)
      header[24 + i] = static_cast<uint8_t>(annotation[i]);
    return write_field(header.data(), header.size());
  }

  // Must match the offset patch_header writes to.
  int64_t first_length_offset() const override { return 8; }
  // 0xFFFFFFFF is the "unknown size" value.
  uint64_t data_limit() const override { return 0xFFFFFFFEu; }

  // Replaces the length marker with the real byte count, then returns to `position` so that later
  // samples continue where they left off.
  int patch_header(int64_t position) override {
    uint8_t word[4];
    put_be32(word, data_bytes());
    if (write_at(8, word, 4) != 0) return fail_patch(platform::last_error());
    seek_back(position);
    report(MSG_INFO, LEVEL_DEBUG, "%s: Update au header (size=%d)", file_name(),
           static_cast<int>(data_bytes()));
    return 0;
  }
};

}  // namespace

std::unique_ptr<PlayMode> make_au_writer(Player& player) {
  return std::make_unique<AuWriter>(player);
}
