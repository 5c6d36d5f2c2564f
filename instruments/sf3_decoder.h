// SF3 banks: SoundFonts whose samples are Ogg Vorbis streams (version 3, or
// sample headers marked SF_SAMPLE_VORBIS).  In such a sample header start
// and end are byte offsets of the stream within the sample data, and the
// loop points count decoded points from the stream's first one.  Indexing
// turns the headers into decoded points, so that the builder resolves
// zones as it does for 16-bit data; building an instrument decodes the
// streams with libvorbisfile into the same 16-bit sample data.
#pragma once

#include <cstdint>

#include "instruments/sf2_parser.h"

struct Player;
struct SoundFontSample;
class URL;

// Whether this build decodes Ogg Vorbis samples.
bool sf3_supported();

// Whether a sample header holds Ogg Vorbis data: every sample of a version-3
// bank, and those marked SF_SAMPLE_VORBIS in any other; never a ROM sample.
bool sf3_sample_is_vorbis(const SoundFontInfo& info, const SFSampleHeader& sh);

// The SF3 step of indexing, after the sample correction: every Ogg Vorbis
// sample gets vorbis_offset and vorbis_size, start 0 and end its length in
// decoded points (from the last Ogg page; 0 when none is found, and the
// builder reports the damage).  0, or -1 after an error message when the
// bank cannot be played by this build (Ogg Vorbis samples without a
// decoder, or a version this program does not know).
int sf3_prepare_samples(Player& p, URL* url, const char* path, SoundFontInfo* info);

// Decodes the points first_point .. first_point + count of the record's Ogg
// Vorbis stream into data (zero where the stream has none).  Damaged data
// gives a warning naming the file and the sample, an all-zero sample and
// false.
bool sf3_decode_sample(Player& p, URL* url, const SoundFontSample& rec, const char* path,
                       int16_t* data, int64_t count);
