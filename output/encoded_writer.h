// The common part of the compressed file writers (FLAC, Ogg Vorbis): a
// FileWriter whose bytes come from an encoder instead of the converted
// samples.  The encoder starts with the first block of audio, when the song
// and so its title are known (the title goes into the stream's Vorbis
// comment); closing finishes the stream, an empty one when no audio came.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/file_writer.h"

class EncodedWriter : public FileWriter {
 public:
  using FileWriter::FileWriter;

  int open_output() override;
  void close_output() override;
  // Takes bytes in the mode's encoding (16-bit signed little-endian or
  // 8-bit signed, as reconcile_encoding makes it).
  int output_data(const uint8_t* bytes, int32_t count) override;

 protected:
  // The stream's start, with the title when the song has one: 0, or -1
  // after the reason was reported.
  virtual int start_encoder(const std::optional<std::string>& title) = 0;
  // Interleaved samples of the encoding's width (-32768..32767 or
  // -128..127): 0, or -1 after the reason was reported.
  virtual int encode(const int32_t* samples, int32_t frames) = 0;
  // Writes out the rest of the stream and frees the encoder: 0 or -1.
  virtual int finish_encoder() = 0;

  // FLAC and Vorbis take signed linear samples: companded encodings fall
  // back to 8-bit linear, as in AIFF files.
  void reconcile_encoding() override;

  // Encoder output to the file: 0, or -1 after reporting the error (once).
  int write_bytes(const void* bytes, size_t count);
  // The file position (-1 for standard output, which cannot seek), and a
  // seek to an absolute one (0 or -1).
  int64_t position() const;
  int seek_to(int64_t offset);

  bool failed() const { return failed_; }

 private:
  bool started_ = false;
  bool failed_ = false;
  std::vector<int32_t> samples_;
};

// The song's title as the play list shows it (sequence name, karaoke title
// or first text; none for a song without one), as UTF-8 for a Vorbis
// comment: bytes that are not UTF-8 already are taken as Latin-1.
std::optional<std::string> song_title_utf8(const Player& player);

// The modes; null when this build has no such encoder (the mode is then
// not in the table, and -O reports it is not compiled in).
std::unique_ptr<PlayMode> make_flac_writer(Player& player);
std::unique_ptr<PlayMode> make_ogg_writer(Player& player);
