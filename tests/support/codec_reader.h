// Readers of the compressed files the FLAC and Ogg Vorbis modes write,
// through libFLAC and libvorbisfile, for exact checks in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct DecodedAudio {
  int channels = 0;
  int rate = 0;
  int bits = 0;              // FLAC: bits per sample; Ogg Vorbis: 16 (as decoded)
  int64_t stated_frames = -1;  // FLAC STREAMINFO / Ogg length; 0 when unknown
  std::vector<int32_t> samples;  // interleaved
  std::vector<std::string> comments;  // "NAME=value" in stream order
};

// Each returns "" on success or what is wrong.  Without the library in this
// build the answer says so.
std::string read_flac(const std::string& path, DecodedAudio& audio);
std::string read_ogg_vorbis(const std::string& path, DecodedAudio& audio);

}  // namespace test_support
