// The common part of the compressed file writers.
#include "output/encoded_writer.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "platform/platform.h"

namespace {

// Decoded blocks of output bytes are widened to 32-bit samples here and handed to a derived
// class's encoder, whose bytes return through write_bytes to the file. open_output resets the
// state, the first output_data starts the encoder with the song's title, and close_output finishes
// it. Two flags steer this: started_ says there is an encoder to finish, and failed_ stops further
// data until the next open. The title helpers choose a song text and make it UTF-8.
bool has_text(const std::string* s) {
  return s && std::any_of(s->begin(), s->end(), [](char c) { return c != ' '; });
}

// Checks each lead byte and its continuation bytes. A sequence cut off by the end of the string
// fails: a final 0xC3 needs one more byte, but only one byte remains in total, and 1 <= 1 returns
// false.
bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || s.size() - i <= static_cast<size_t>(more)) return false;
    for (int k = 1; k <= more; k++)
      if ((static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) >> 6) != 2) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

}  // namespace

// Tries the texts in order and takes the first that holds more than spaces; null pointers are
// skipped by has_text.
std::optional<std::string> song_title_utf8(const Player& player) {
  const MidiFileInfo* info = player.midi.current_file_info;
  if (!info || (info->format != 0 && info->format != 1)) return std::nullopt;
  for (const std::string* s :
       {info->sequence_name.get(), info->karaoke_title.get(), info->first_text.get()}) {
    if (!has_text(s)) continue;
    if (valid_utf8(*s)) return *s;
    std::string utf8;
    for (char ch : *s) {
      const auto c = static_cast<uint8_t>(ch);
      if (c < 0x80) {
        utf8 += ch;
      } else {
        // A Latin-1 byte becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
        // 0xA9.
        utf8 += static_cast<char>(0xC0 | c >> 6);
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return utf8;
  }
  return std::nullopt;
}

// Byte swapping is cleared because output_data assembles 16-bit samples low byte first.
void EncodedWriter::reconcile_encoding() {
  if (encoding & (ENC_ULAW | ENC_ALAW))
    encoding = apply_encoding(player, encoding, ENC_SIGNED, ENC_ULAW | ENC_ALAW);
  else
    encoding = apply_encoding(player, encoding, ENC_SIGNED, ENC_BYTESWAP);
}

int EncodedWriter::open_output() {
  // The previous stream must be finished before the flags are reset, since close_output relies on
  // them.
  if (fd != -1) close_output();
  started_ = false;
  failed_ = false;
  return FileWriter::open_output();
}

void EncodedWriter::close_output() {
  if (fd == -1) return;
  // No audio arrived, so the encoder is started now just to give the file a complete empty stream.
  if (!failed_ && !started_ && start_encoder(song_title_utf8(player)) == 0) started_ = true;
  // This runs even after a failed write, so that the encoder is released, and before the base
  // class closes the descriptor it writes to.
  if (started_) finish_encoder();
  started_ = false;
  FileWriter::close_output();
}

int EncodedWriter::output_data(const uint8_t* bytes, int32_t count) {
  if (count < 0 || fd == -1 || failed_) return -1;
  if (!started_) {
    if (start_encoder(song_title_utf8(player)) != 0) {
      failed_ = true;
      return -1;
    }
    started_ = true;
  }
  const bool wide = (encoding & ENC_16BIT) != 0;
  const int32_t values = wide ? count / 2 : count;
  const int32_t frames = values / channels();
  if (samples_.size() < static_cast<size_t>(values)) samples_.resize(static_cast<size_t>(values));
  // The 16-bit cast restores the sign: bytes 0x00 0x80 combine to 0x8000, which becomes -32768.
  for (int32_t i = 0; i < values; i++)
    samples_[static_cast<size_t>(i)] =
        wide ? static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8))
             : static_cast<int8_t>(bytes[i]);
  if (frames > 0 && encode(samples_.data(), frames) != 0) {
    failed_ = true;
    return -1;
  }
  return failed_ ? -1 : 0;
}

int EncodedWriter::write_bytes(const void* bytes, size_t count) {
  if (failed_) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // Capping a chunk at 1 GiB keeps the cast to unsigned from losing bits.
    const size_t chunk = std::min(count, size_t{1} << 30);
    const auto written = ::write(fd, p, static_cast<unsigned>(chunk));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;  // no progress and no error: a full device
      const int err = platform::last_error();
      report(MSG_ERROR, LEVEL_NORMAL, "%s: %s", file_name(), platform::error_text(err).c_str());
      // Later calls return at once, so one write error gives one message.
      failed_ = true;
      return -1;
    }
    p += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

int64_t EncodedWriter::position() const {
  if (to_stdout() || fd == -1) return -1;
  return ::lseek(fd, 0, SEEK_CUR);
}

int EncodedWriter::seek_to(int64_t offset) {
  if (to_stdout() || fd == -1) return -1;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}
