// Encoding names, frame sizes and the reconciliation of encoding flags.
#include <cstring>

#include "base/player.h"
#include "output/play_mode.h"

// Encodings are sets of flag bits, and this code names them, sizes their frames and brings changed
// sets back to a consistent form. apply_encoding compares the names before and after a change to
// decide whether to notify the user. In the naming, 16-bit is tested before the companded flags
// and so wins over them.
const char* encoding_name(int32_t encoding) {
  const bool is_signed = (encoding & ENC_SIGNED) != 0;
  if (encoding & ENC_MONO) {
    // Mono 16-bit is named without regard to the byte order.
    if (encoding & ENC_16BIT) return is_signed ? "16bit (mono)" : "unsigned 16bit (mono)";
    if (encoding & ENC_ULAW) return "U-law (mono)";
    if (encoding & ENC_ALAW) return "A-law (mono)";
    return is_signed ? "8bit (mono)" : "unsigned 8bit (mono)";
  }
  if (encoding & ENC_16BIT) {
    if (encoding & ENC_BYTESWAP) return is_signed ? "16bit (swap)" : "unsigned 16bit (swap)";
    return is_signed ? "16bit" : "unsigned 16bit";
  }
  if (encoding & ENC_ULAW) return "U-law";
  if (encoding & ENC_ALAW) return "A-law";
  return is_signed ? "8bit" : "unsigned 8bit";
}

// A frame is one sample for each channel: 16-bit stereo gives 2 * 2 = 4 bytes, 8-bit mono gives 1.
int bytes_per_frame(int32_t encoding) {
  const int channels = (encoding & ENC_MONO) ? 1 : 2;
  return (encoding & ENC_16BIT) ? 2 * channels : channels;
}

int32_t apply_encoding(Player& player, int32_t encoding, int32_t set, int32_t clear) {
  // A flag in both set and clear ends up cleared.
  int32_t result = (encoding | set) & ~clear;
  if (result & (ENC_ULAW | ENC_ALAW)) result &= ~(ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP);
  // Byte order has no meaning for one-byte samples.
  if (!(result & ENC_16BIT)) result &= ~ENC_BYTESWAP;
  const char* old_name = encoding_name(encoding);
  const char* new_name = encoding_name(result);
  // A change that leaves the name alone, such as byte swapping in mono 16-bit, passes without a
  // notice.
  if (std::strcmp(old_name, new_name) != 0)
    player.message(MSG_WARNING, LEVEL_MORE, "Notice: Audio encoding is changed `%s' to `%s'",
                   old_name, new_name);
  return result;
}
