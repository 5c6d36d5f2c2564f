/*
 * Finds, opens and decodes a recording whose samples replace the synthesised ones. pcm_open drops
 * the previous recording, builds candidate names from the option and the MIDI name, and has
 * try_open store the first that opens in the player's output state. Opening also moves the stream
 * past the header, so each later block read continues where the last one stopped; no other
 * playback position is kept. The stored kind decides the byte order of those reads.
 */
#include "output/pcm_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/player.h"
#include "io/url.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

// `name` ends in `suffix` (letters without regard to case) and is at least
// as long as the suffix plus one character.
bool has_suffix(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (name.size() < n + 1) return false;
  for (size_t i = 0; i < n; i++) {
    // tolower is undefined for negative values, so bytes above 127 must pass through unsigned char
    // first.
    const unsigned char a = static_cast<unsigned char>(name[name.size() - n + i]);
    const unsigned char b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// Tries one kind: the name, its messages, the open and the header.
bool try_open(Player& p, const std::string& name, int kind) {
  p.message(MSG_INFO, LEVEL_MORE, kind == PCM_WAVE ? "wav filename: %s" : "aiff filename: %s",
            name.c_str());
  InputFilePtr file = open_file(p, name.c_str(), 0, OF_SILENT);
  if (!file) {
    p.message(MSG_INFO, LEVEL_MORE, "open failed.");
    return false;
  }
  p.message(MSG_INFO, LEVEL_MORE, "open successed.");
  pcm_skip_header(p, file->url.get(), kind);
  PcmFile& pcm = p.out.pcm;
  pcm.file = std::move(file);
  pcm.name = name;
  pcm.kind = kind;
  return true;
}

}  // namespace

int pcm_open(Player& p, const char* midi_name) {
  // Closing first means every early return below leaves no recording from the previous song.
  pcm_close(p);
  const std::string& option = p.settings.pcm_file;
  if (option.empty() || option == "none") return PCM_NONE;
  const PlayMode* mode = p.out.play_mode;
  if (!mode || !(mode->flags & PMF_PCM_STREAM)) return PCM_NONE;

  const bool automatic = option == "auto";
  const std::string base = midi_name ? midi_name : "";
  // With "auto", "song.mid" tries "song.mid.wav" and then "song.mid.aiff". An explicit name is
  // tried only under the kind its suffix gives.
  if (automatic || has_suffix(option, ".wav")) {
    if (try_open(p, automatic ? base + ".wav" : option, PCM_WAVE)) return PCM_WAVE;
  }
  if (automatic || has_suffix(option, ".aiff")) {
    if (try_open(p, automatic ? base + ".aiff" : option, PCM_AIFF)) return PCM_AIFF;
  }
  return PCM_NONE;
}

void pcm_close(Player& p) {
  PcmFile& pcm = p.out.pcm;
  pcm.file.reset();
  pcm.name.clear();
  pcm.name.shrink_to_fit();
  pcm.kind = PCM_NONE;
}

void pcm_skip_header(Player& p, URL* url, int kind) {
  if (kind == PCM_WAVE) {
    url_skip(url, PCM_WAVE_HEADER_BYTES);
    return;
  }
  // The last four bytes read, oldest in the high byte.
  uint32_t last = 0;
  const uint32_t ssnd = 0x53534E44u;  // "SSND"
  // A tag in bytes 38 to 41 matches at i = 41; skipping 12 more bytes puts the samples at offset
  // 54.
  for (int i = 0; i < PCM_AIFF_SEARCH_BYTES; i++) {
    const int c = url_getc(url);
    if (c < 0) break;
    last = (last << 8) | static_cast<uint32_t>(c);
    if (i >= 3 && last == ssnd) break;
  }
  // The chunk's size, then its offset and block-size fields: the sound data
  // start 12 bytes after the tag.
  url_skip(url, PCM_AIFF_CHUNK_HEAD_BYTES);
  p.message(MSG_INFO, LEVEL_MORE, "aiff header read OK.");
}

int32_t pcm_read_frames(URL* url, int kind, int32_t* out, int32_t frames, int channels) {
  if (frames <= 0 || channels <= 0) return 0;
  const int64_t total = static_cast<int64_t>(frames) * channels;
  // Silence is written up front, so every early exit and short read leaves valid output.
  std::fill(out, out + total, 0);
  if (!url || (kind != PCM_WAVE && kind != PCM_AIFF)) return 0;

  uint8_t bytes[4096];
  int64_t done = 0;
  while (done < total) {
    const long want = static_cast<long>(std::min<int64_t>((total - done) * 2, sizeof bytes));
    const long got = url_read_full(url, bytes, want);
    if (got <= 0) break;
    // An odd last byte is half a sample and is dropped.
    const long samples = got / 2;
    int32_t* dest = out + done;
    if (kind == PCM_WAVE) {
      for (long i = 0; i < samples; i++) {
        const int16_t s = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // The product is at most 2^31 in size and fits: -32768 becomes -2^31, then -2^29. 16384
        // becomes 2^28.
        dest[i] = (static_cast<int32_t>(s) * 65536) / 4;
      }
    } else {
      for (long i = 0; i < samples; i++) {
        const int16_t s = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        dest[i] = (static_cast<int32_t>(s) * 65536) / 4;
      }
    }
    done += samples;
    if (got < want) break;  // the file ended: the rest stays silent
  }
  // This counts samples over all channels, so 100 full stereo frames give 200.
  return static_cast<int32_t>(done);
}

int32_t pcm_read_frames(Player& p, int32_t* out, int32_t frames, int channels) {
  const PcmFile& pcm = p.out.pcm;
  return pcm_read_frames(pcm.file ? pcm.file->url.get() : nullptr, pcm.kind, out, frames, channels);
}
