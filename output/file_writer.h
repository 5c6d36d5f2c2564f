// The common part of the audio file writers (RIFF WAVE, raw, Sun audio,
// AIFF): opening the file or standard output, writing the converted bytes,
// and patching the header's lengths every 128 KiB of data and at close.
// After the first block of a file or a song the bytes go out in one write
// per 128 KiB, just before each patch, and at the song's end and at close:
// the file holds what its header counts, and the system is called once for
// many blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/play_mode.h"
#include "platform/platform.h"

class FileWriter : public PlayMode {
 public:
  using PlayMode::PlayMode;
  ~FileWriter() override;

  int open_output() override;
  void close_output() override;
  int output_data(const uint8_t* bytes, int32_t count) override;
  int acntl(int request, void* argument) override;

  // Data bytes taken for the current file so far, written or waiting for
  // the next update point (never beyond data_limit(), so that a writer with
  // a header can always store it).  At a header patch all are written.
  uint32_t data_bytes() const { return static_cast<uint32_t>(data_bytes_); }

  // Lowers the most data the file may hold below the format's own limit;
  // tests reach the limit with a small file this way.
  void cap_data_bytes(uint64_t cap) { data_cap_ = cap; }

  static constexpr uint32_t HEADER_UPDATE_STEP = 0x20000;

 protected:
  // The encoding as this writer can store it (through apply_encoding).
  virtual void reconcile_encoding() = 0;
  // Writes the header at open: 0, or -1 after write_field failed.
  virtual int write_header() { return 0; }
  // Patches the lengths; the descriptor is at `first_length_offset()` and
  // must be returned to `position` by the caller's seek_back.  0 or -1.
  virtual int patch_header(int64_t position) { return 0; }
  // Offset of the first length field; negative when there is no header.
  virtual int64_t first_length_offset() const { return -1; }
  // The most data bytes the format's size fields can count.
  virtual uint64_t data_limit() const { return UINT64_MAX; }

  // For the writers' destructors: the last header update without messages,
  // then close (a writer abandoned without close_output keeps valid lengths).
  void close_quietly();

  bool to_stdout() const { return fd == 1 && output_name == "-"; }
  // The name used in messages: the file name ("-" for standard output).
  const char* file_name() const { return output_name.c_str(); }
  int channels() const { return (encoding & ENC_MONO) ? 1 : 2; }
  int sample_bytes() const { return (encoding & ENC_16BIT) ? 2 : 1; }

  // One header field at open: on failure reports "%s: write: %s", closes
  // the file and returns -1.
  int write_field(const void* bytes, size_t count);
  // Writes at an absolute offset: 0, or -1 with the system error set.
  int write_at(int64_t offset, const void* bytes, size_t count);
  int seek_back(int64_t position);
  // A failed header patch (Sun audio, AIFF): reports "%s: write: %s",
  // closes the file and returns -1.
  int fail_patch(int err);
  // A message through the player, dropped while closing from the destructor.
  void report(int kind, int level, const char* format, ...) SONDREL_PRINTF(4, 5);

 private:
  // Header update (WAVE, Sun audio, AIFF): the seekability check, then
  // patch_header.
  int update_header();
  void close_descriptor();

  // Takes the whole frames of `count` bytes that still fit; -1 (after the
  // message, once per file) when not all of them did.
  int take_to_limit(const uint8_t* bytes, int32_t count);
  // Writes the bytes taken since the last write: 0, or -1 after the error
  // message, the failed bytes no longer counted.
  int write_pending();
  void fail();

  std::vector<uint8_t> pending_;  // taken, not yet written
  bool write_through_ = true;     // the next data go out at once

  uint64_t data_bytes_ = 0;
  uint64_t next_update_ = HEADER_UPDATE_STEP;
  uint64_t data_cap_ = UINT64_MAX;
  bool cannot_update_ = false;
  bool quiet_ = false;
  bool limit_reached_ = false;
  // The file did not exist before this open: it is removed again at close
  // when the run failed and no data went into it.
  bool created_ = false;
};

// Little- and big-endian field encoders for headers.
inline void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}
inline void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}

// A number as an 80-bit IEEE 754 extended-precision value, big-endian (the
// sample rate field of AIFF): 0 gives ten zero bytes, a magnitude beyond the
// format gives exponent 0x7FFF.
void put_ieee_extended(uint8_t* p, double value);

std::unique_ptr<PlayMode> make_wave_writer(Player& player);
std::unique_ptr<PlayMode> make_raw_writer(Player& player);
std::unique_ptr<PlayMode> make_au_writer(Player& player);
std::unique_ptr<PlayMode> make_aiff_writer(Player& player);
