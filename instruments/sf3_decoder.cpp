// SF3 banks: locating and decoding the Ogg Vorbis streams of their samples.
#include "instruments/sf3_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/player.h"
#include "instruments/soundfont.h"
#include "io/url.h"

#ifdef SONDREL_HAVE_VORBIS
#include <vorbis/vorbisfile.h>
#endif

namespace {

// The largest length a sample may claim: what a 20.12 position can address
// (the builder cuts longer samples with its own message), so that neither
// decoding nor the sample data grows without bound on damaged data.
constexpr int64_t MAX_DECODED_POINTS = INT32_MAX >> FRACTION_BITS;

// Bytes of an Ogg page header before its segment table.
constexpr int OGG_PAGE_HEADER = 27;
// An Ogg page is at most this long (header, 255 segments of 255 bytes).
constexpr int64_t OGG_MAX_PAGE = OGG_PAGE_HEADER + 255 + 255 * 255;

bool read_at(URL* url, int64_t offset, uint8_t* bytes, int64_t count) {
  if (count <= 0) return true;
  if (url_seek(url, static_cast<long>(offset), SEEK_SET) == -1) return false;
  return url_read_full(url, bytes, static_cast<long>(count)) == count;
}

// The granule position of the last complete Ogg page within `tail` (the
// last bytes of the stream), -1 when there is none.  For Vorbis it is the
// stream's length in decoded points.
int64_t last_granule(const std::vector<uint8_t>& tail) {
  const int64_t n = static_cast<int64_t>(tail.size());
  for (int64_t at = n - OGG_PAGE_HEADER; at >= 0; at--) {
    const uint8_t* b = tail.data() + at;
    if (std::memcmp(b, "OggS", 4) != 0 || b[4] != 0) continue;
    const int segments = b[26];
    if (at + OGG_PAGE_HEADER + segments > n) continue;
    int64_t body = 0;
    for (int i = 0; i < segments; i++) body += b[OGG_PAGE_HEADER + i];
    if (at + OGG_PAGE_HEADER + segments + body > n) continue;  // not a whole page
    uint64_t granule = 0;
    for (int i = 7; i >= 0; i--) granule = granule << 8 | b[6 + i];
    // -1: no packet ends on this page; an earlier one has the position.
    if (granule == ~uint64_t{0}) continue;
    return granule > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(granule);
  }
  return -1;
}

// The length in decoded points of the Ogg stream of `size` bytes at
// `offset`, from its last page; -1 when no page is found.
int64_t stream_length(URL* url, int64_t offset, int64_t size) {
  std::vector<uint8_t> tail;
  // The last page of a sample's stream is small; a whole page at most.
  for (int64_t want : {int64_t{8192}, OGG_MAX_PAGE}) {
    const int64_t n = std::min(want, size);
    tail.resize(static_cast<size_t>(n));
    if (!read_at(url, offset + size - n, tail.data(), n)) return -1;
    const int64_t g = last_granule(tail);
    if (g >= 0 || n == size) return g;
  }
  return -1;
}

#ifdef SONDREL_HAVE_VORBIS

// The Ogg stream as vorbisfile reads it: from memory.
struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

size_t memory_read(void* to, size_t size, size_t count, void* source) {
  MemoryStream& m = *static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  const size_t items = std::min(count, (m.size - m.at) / size);
  std::memcpy(to, m.data + m.at, items * size);
  m.at += items * size;
  return items;
}

int memory_seek(void* source, ogg_int64_t offset, int whence) {
  MemoryStream& m = *static_cast<MemoryStream*>(source);
  const ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m.at)
                                                : static_cast<ogg_int64_t>(m.size);
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(m.size)) return -1;
  m.at = static_cast<size_t>(to);
  return 0;
}

long memory_tell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

const char* vorbis_error_text(int code) {
  switch (code) {
    case OV_ENOTVORBIS:
      return "not Vorbis data";
    case OV_EBADHEADER:
      return "bad Vorbis header";
    case OV_EVERSION:
      return "unknown Vorbis version";
    case OV_EREAD:
      return "read error";
    case OV_HOLE:
      return "pages missing or corrupt";
    case OV_EBADLINK:
      return "corrupt stream link";
    default:
      return "undecodable data";
  }
}

// Decodes the stream's points first .. first + count into data.  Null, or
// the reason it failed.
const char* decode(const std::vector<uint8_t>& blob, int64_t first, int16_t* data, int64_t count) {
  MemoryStream stream{blob.data(), blob.size()};
  const ov_callbacks callbacks = {memory_read, memory_seek, nullptr, memory_tell};
  OggVorbis_File vf;
  const int opened = ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks);
  if (opened < 0) return vorbis_error_text(opened);

  const char* failure = nullptr;
  const int64_t stop = first + count;
  int64_t at = 0;  // decoded points so far
  char pcm[8192];
  while (at < stop) {
    int section = 0;
    const long got = ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      failure = vorbis_error_text(static_cast<int>(got));
      break;
    }
    const vorbis_info* vi = ov_info(&vf, section);
    const int channels = vi && vi->channels > 0 ? vi->channels : 1;
    const long frames = got / (2 * channels);
    // A stereo stream gives its first channel, as a mono sample would.
    for (long f = 0; f < frames && at < stop; f++, at++) {
      if (at < first) continue;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(pcm) + f * 2 * channels;
      data[at - first] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
    }
  }
  ov_clear(&vf);
  return failure;
}

#endif

}  // namespace

bool sf3_supported() {
#ifdef SONDREL_HAVE_VORBIS
  return true;
#else
  return false;
#endif
}

bool sf3_sample_is_vorbis(const SoundFontInfo& info, const SFSampleHeader& sh) {
  if (sh.sample_type & SF_SAMPLE_ROM) return false;
  return info.version == 3 || (sh.sample_type & SF_SAMPLE_VORBIS) != 0;
}

int sf3_prepare_samples(Player& p, URL* url, const char* path, SoundFontInfo* info) {
  if (info->version > 3) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "%s: SoundFont version %d.%d is not supported", path,
              info->version, info->minor);
    return -1;
  }
  int count = 0;
  for (const SFSampleHeader& sh : info->samples)
    if (sf3_sample_is_vorbis(*info, sh)) count++;
  if (count == 0) return 0;
  if (!sf3_supported()) {
    p.message(MSG_ERROR, LEVEL_NORMAL,
              "%s: SF3 bank (Ogg Vorbis samples), which this build of Sondrel cannot decode",
              path);
    return -1;
  }
  p.message(MSG_INFO, LEVEL_DEBUG, "%s: %d Ogg Vorbis samples", path, count);

  const int64_t chunk = info->sample_data_size;
  for (SFSampleHeader& sh : info->samples) {
    if (!sf3_sample_is_vorbis(*info, sh)) continue;
    // Byte offsets within the sample data, the end exclusive; a stream
    // cannot reach past the data.
    const int64_t begin = std::clamp<int64_t>(static_cast<uint32_t>(sh.start), 0, chunk);
    const int64_t end = std::clamp<int64_t>(static_cast<uint32_t>(sh.end), begin, chunk);
    sh.vorbis_offset = int64_t{info->sample_data_position} + begin;
    sh.vorbis_size = static_cast<uint32_t>(end - begin);
    const int64_t length = end > begin ? stream_length(url, sh.vorbis_offset, end - begin) : -1;
    sh.start = 0;
    // Without a page the data is damaged: the sample keeps the length of its
    // loop, and decoding it when it is built reports the damage.
    sh.end = static_cast<int32_t>(
        std::clamp<int64_t>(length >= 0 ? length : sh.loop_end, length >= 0 ? 0 : 1,
                            MAX_DECODED_POINTS));
    // The loop points count from the stream's first point already.
  }
  return 0;
}

bool sf3_decode_sample(Player& p, URL* url, const SoundFontSample& rec, const char* path,
                       int16_t* data, int64_t count) {
  std::fill(data, data + count, int16_t{0});
  if (count <= 0) return true;
  const char* failure = "no Ogg data";
#ifdef SONDREL_HAVE_VORBIS
  if (rec.vorbis_size > 0) {
    std::vector<uint8_t> blob(rec.vorbis_size);
    if (!read_at(url, rec.file_offset, blob.data(), static_cast<int64_t>(blob.size())))
      failure = "the file ends inside it";
    else
      failure = decode(blob, rec.first_point, data, count);
  }
#else
  failure = "no Ogg Vorbis decoder in this build";
#endif
  if (!failure) return true;
  std::fill(data, data + count, int16_t{0});
  char name[21] = {};
  std::memcpy(name, rec.sample_name, sizeof rec.sample_name);
  p.message(MSG_WARNING, LEVEL_NORMAL, "%s: sample %s: damaged Ogg Vorbis data (%s), played silent",
            path, name, failure);
  return false;
}
