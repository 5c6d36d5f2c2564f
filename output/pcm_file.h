// Playing a recorded audio file in place of the synthesis (-M).
//
// After a MIDI file's events are read, pcm_open looks for the recording that
// goes with it: the -M name itself (when it ends in ".wav" or ".aiff"), or
// with "auto" the MIDI file's name followed by ".wav", then ".aiff".  While
// one is open the playback loop takes every rendered block from it with
// pcm_read_frames instead of mixing voices; the song's events still drive
// the displays.  The data are taken as raw signed 16-bit samples at the
// output's rate and channel count (little-endian after a 44-byte RIFF WAVE
// header, big-endian after the AIFF "SSND" chunk head), whatever the file's
// own header says.
#pragma once

#include <cstdint>
#include <string>

#include "io/common.h"

struct Player;
class URL;

// What the open recording is.
enum {
  PCM_NONE = 0,  // none: the song is synthesised
  PCM_WAVE = 1,  // RIFF WAVE: little-endian samples
  PCM_AIFF = 2,  // AIFF: big-endian samples
};

// The recording of the current MIDI file (OutputState::pcm).
struct PcmFile {
  InputFilePtr file;
  std::string name;  // the name it was opened by
  int kind = PCM_NONE;
};

// The samples of a 44-byte RIFF WAVE header are skipped; the AIFF search for
// "SSND" gives up after this many bytes.
inline constexpr long PCM_WAVE_HEADER_BYTES = 44;
inline constexpr int PCM_AIFF_SEARCH_BYTES = 100;
// What follows the "SSND" tag before the samples: chunk size, offset and
// block size.
inline constexpr long PCM_AIFF_CHUNK_HEAD_BYTES = 12;

// Opens the recording for the MIDI file `midi_name` as -M asks (nothing when
// -M is off or the output mode takes no PCM) and stores it in
// OutputState::pcm.  The kind opened (PCM_NONE when none).
int pcm_open(Player& player, const char* midi_name);
// Closes the recording and forgets its name; safe when none is open.
void pcm_close(Player& player);

// Positions `url` at the first sample of a file of `kind`: skips the WAVE
// header, or reads up to the AIFF "SSND" chunk and past its offset and
// block-size fields (after its size).  A damaged or short header leaves the stream wherever
// the search ended; the data then simply run short.
void pcm_skip_header(Player& player, URL* url, int kind);

// Fills `frames` frames of `channels` 32-bit mix samples from `url` (the
// sample s of the file becomes s x 2^14).  What the file does not hold any
// more stays silent.  The number of whole samples read.
int32_t pcm_read_frames(URL* url, int kind, int32_t* out, int32_t frames, int channels);
// The same from the open recording of the player (silence when none).
int32_t pcm_read_frames(Player& player, int32_t* out, int32_t frames, int channels);
