// Readers of FLAC and Ogg Vorbis files for tests.
#include "tests/support/codec_reader.h"

#ifdef SONDREL_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#endif
#ifdef SONDREL_HAVE_VORBIS
#include <vorbis/vorbisfile.h>
#endif

namespace test_support {

#ifdef SONDREL_HAVE_FLAC
namespace {

// libFLAC hands over one array per channel; the loops interleave them, so a stereo block of two
// frames is appended as L0 R0 L1 R1.
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
  auto& audio = *static_cast<DecodedAudio*>(client);
  for (unsigned i = 0; i < frame->header.blocksize; i++)
    for (unsigned c = 0; c < frame->header.channels; c++) audio.samples.push_back(buffer[c][i]);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// STREAMINFO arrives by default, but the comment block only because read_flac asks for it. Entries
// are copied by their stated length, not up to a zero byte.
void flac_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
  auto& audio = *static_cast<DecodedAudio*>(client);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    audio.channels = static_cast<int>(m->data.stream_info.channels);
    audio.rate = static_cast<int>(m->data.stream_info.sample_rate);
    audio.bits = static_cast<int>(m->data.stream_info.bits_per_sample);
    audio.stated_frames = static_cast<int64_t>(m->data.stream_info.total_samples);
  } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    const auto& vc = m->data.vorbis_comment;
    for (uint32_t i = 0; i < vc.num_comments; i++)
      audio.comments.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                                  vc.comments[i].length);
  }
}

// The client pointer leads only to the DecodedAudio, so errors are parked among its comments under
// a prefix that read_flac searches for afterwards.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
  auto& failure = static_cast<DecodedAudio*>(client)->comments;
  failure.push_back(std::string("decoder error: ") + FLAC__StreamDecoderErrorStatusString[status]);
}

}  // namespace
#endif

std::string read_flac(const std::string& path, DecodedAudio& audio) {
  // The callbacks append, so a reused object would otherwise keep the samples and comments of an
  // earlier file.
  audio = {};
#ifndef SONDREL_HAVE_FLAC
  (void)path;
  return "no libFLAC in this build";
#else
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  if (!d) return "no decoder";
  // Both settings must come before the init call, since libFLAC refuses them on an initialized
  // decoder.
  FLAC__stream_decoder_set_md5_checking(d, true);
  FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  std::string failure;
  if (FLAC__stream_decoder_init_file(d, path.c_str(), flac_write, flac_metadata, flac_error,
                                     &audio) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    failure = "cannot open " + path;
  else if (!FLAC__stream_decoder_process_until_end_of_stream(d))
    failure = FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(d)];
  // finish checks the MD5 signature of the decoded samples.
  else if (!FLAC__stream_decoder_finish(d))
    failure = "MD5 signature does not match";
  FLAC__stream_decoder_delete(d);
  // Decoding can go on after a reported error and still reach the end, so the parked errors are
  // checked even when every step succeeded. The last one found replaces any earlier failure text.
  for (const std::string& c : audio.comments)
    if (c.rfind("decoder error: ", 0) == 0) failure = c;
  return failure;
#endif
}

std::string read_ogg_vorbis(const std::string& path, DecodedAudio& audio) {
  audio = {};
#ifndef SONDREL_HAVE_VORBIS
  (void)path;
  return "no libvorbisfile in this build";
#else
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return "cannot open " + path + " as Ogg Vorbis";
  const vorbis_info* vi = ov_info(&vf, -1);
  audio.channels = vi->channels;
  audio.rate = static_cast<int>(vi->rate);
  // Matches the word size of 2 bytes requested from ov_read below.
  audio.bits = 16;
  audio.stated_frames = ov_pcm_total(&vf, -1);
  const vorbis_comment* vc = ov_comment(&vf, -1);
  for (int i = 0; vc && i < vc->comments; i++)
    audio.comments.emplace_back(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
  std::string failure;
  char pcm[8192];
  for (;;) {
    int section = 0;
    // The arguments after the size ask for little-endian, 2-byte, signed samples. The result is a
    // byte count, often less than the buffer, with 0 at the end of the stream and a negative value
    // for an error.
    const long got = ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section);
    if (got == 0) break;
    // Samples decoded before the damage stay in audio.
    if (got < 0) {
      failure = "damaged stream";
      break;
    }
    // Each byte goes through uint8_t so that a negative low byte cannot spread its sign over the
    // high one. Bytes FE FF make 0xFFFE, which the int16_t cast turns into -2.
    for (long i = 0; i + 1 < got; i += 2)
      audio.samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) |
                                                   static_cast<uint8_t>(pcm[i + 1]) << 8));
  }
  // Also closes the file that ov_fopen opened; both ways out of the loop come through here.
  ov_clear(&vf);
  return failure;
#endif
}

}  // namespace test_support
