// Ogg Vorbis streams for SF3 fixtures.
#include "tests/support/vorbis_writer.h"

#include <algorithm>

#ifdef SONDREL_HAVE_VORBIS
#include <vorbis/vorbisenc.h>
#endif

// Encodes 16-bit mono samples into a complete Ogg Vorbis stream in memory and builds SF3 banks out
// of such streams. Samples enter the analysis state as floats, come out as blocks, become packets
// in the bitrate manager and are packed into Ogg pages that are appended to one byte vector.
// make_sf3 runs this once per sample and records where the stream lands in the bank's sample
// bytes. Without libvorbis the stream is empty, so a sample's start equals its end.
std::vector<uint8_t> encode_ogg_vorbis(const std::vector<int16_t>& samples, int rate,
                                       float quality) {
  std::vector<uint8_t> out;
#ifndef SONDREL_HAVE_VORBIS
  // A build without libvorbis: no streams (its SF3 tests skip).
  (void)samples, (void)rate, (void)quality;
  return out;
#else
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 1, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state state;
  vorbis_block block;
  vorbis_analysis_init(&state, &info);
  vorbis_block_init(&state, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  // Flushing forces out a page that is only partly filled; otherwise packets wait until libogg has
  // enough for a page.
  auto put_pages = [&](bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&state, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  // Vorbis wants the audio to begin on a fresh page, so the headers are flushed before the first
  // audio packet.
  put_pages(true);

  auto drain = [&] {
    while (vorbis_analysis_blockout(&state, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&state, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        put_pages(false);
      }
    }
  };
  for (size_t done = 0; done < samples.size();) {
    const size_t n = std::min<size_t>(1024, samples.size() - done);
    float** buffer = vorbis_analysis_buffer(&state, static_cast<int>(n));
    for (size_t i = 0; i < n; i++) buffer[0][i] = samples[done + i] / 32768.0f;
    vorbis_analysis_wrote(&state, static_cast<int>(n));
    drain();
    done += n;
  }
  // A count of zero marks the end of the input, which releases the last blocks and flags the final
  // packet.
  vorbis_analysis_wrote(&state, 0);
  drain();
  put_pages(true);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&state);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
#endif
}

Sf2Spec make_sf3(Sf2Spec bank, const std::vector<std::vector<int16_t>>& data) {
  bank.version = 3;
  bank.sample_data.clear();
  bank.sample_bytes.clear();
  for (size_t i = 0; i < bank.samples.size() && i < data.size(); i++) {
    Sf2Sample& s = bank.samples[i];
    const std::vector<uint8_t> stream = encode_ogg_vorbis(data[i], static_cast<int>(s.rate));
    // Streams of 500 and 300 bytes give the second sample a start of 500 and an end of 800.
    s.start = static_cast<uint32_t>(bank.sample_bytes.size());
    bank.sample_bytes.insert(bank.sample_bytes.end(), stream.begin(), stream.end());
    s.end = static_cast<uint32_t>(bank.sample_bytes.size());
    s.type |= 0x10;
  }
  return bank;
}
