// Ogg Vorbis streams for SF3 fixtures, encoded with libvorbisenc: an SF3
// bank keeps each sample as a stream of its own in the "smpl" chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/sf2_writer.h"

// One mono stream of `samples` at `rate`, at Vorbis quality `quality`
// (-0.1..1.0).  Empty when the encoder refuses the rate.
std::vector<uint8_t> encode_ogg_vorbis(const std::vector<int16_t>& samples, int rate,
                                       float quality = 0.6f);

// The bank as SF3: sample i of `bank.samples` becomes the stream of
// `data[i]`, its start and end the stream's byte offsets in the "smpl"
// chunk (its loop points stay as given, counted from the first decoded
// point), its type marked as Ogg Vorbis.  The version becomes 3.
Sf2Spec make_sf3(Sf2Spec bank, const std::vector<std::vector<int16_t>>& data);
