// Ogg Vorbis file writer (output mode v), through libvorbisenc: variable
// bit rate at quality 4 (about 128 kbit/s for 44.1 kHz stereo), at the
// output rate itself, the song's title in the Vorbis comment.  Vorbis
// rather than Opus: libvorbis is what SF3 banks need already, so the mode
// brings no library of its own to either build, and a file keeps the rate
// that was asked for (Opus always runs at 48 kHz).
#include "base/player.h"
#include "output/encoded_writer.h"

#ifdef SONDREL_HAVE_VORBIS

#include <vorbis/vorbisenc.h>

namespace {

constexpr float VORBIS_QUALITY = 0.4f;
// One stream per file: a fixed serial number keeps renders reproducible.
constexpr int OGG_SERIAL = 0x536F6E64;
// Frames handed to the analysis at once.
constexpr int32_t ANALYSIS_FRAMES = 1024;

class OggWriter final : public EncodedWriter {
 public:
  explicit OggWriter(Player& owner)
      : EncodedWriter(owner, "Ogg Vorbis file", 'v', 44100, ENC_16BIT | ENC_SIGNED,
                      PMF_PCM_STREAM, 0, "output.ogg") {}
  ~OggWriter() override {
    close_quietly();
    free_encoder();
  }

 protected:
  int start_encoder(const std::optional<std::string>& title) override {
    free_encoder();
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    live_ = true;
    if (vorbis_encode_init_vbr(&info_, channels(), rate, VORBIS_QUALITY) != 0) {
      report(MSG_ERROR, LEVEL_NORMAL, "%s: the Vorbis encoder cannot encode %d Hz %s", file_name(),
             static_cast<int>(rate), channels() == 1 ? "mono" : "stereo");
      free_encoder();
      return -1;
    }
    if (title) vorbis_comment_add_tag(&comment_, "TITLE", title->c_str());
    vorbis_analysis_init(&state_, &info_);
    vorbis_block_init(&state_, &block_);
    ogg_stream_init(&stream_, OGG_SERIAL);
    analysing_ = true;

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&state_, &comment_, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream_, &header);
    ogg_stream_packetin(&stream_, &header_comment);
    ogg_stream_packetin(&stream_, &header_code);
    // The audio starts on a page of its own.
    return write_pages(true);
  }

  int encode(const int32_t* samples, int32_t frames) override {
    const int ch = channels();
    const float scale = (encoding & ENC_16BIT) ? 1.0f / 32768.0f : 1.0f / 128.0f;
    for (int32_t done = 0; done < frames;) {
      const int32_t n = std::min(ANALYSIS_FRAMES, frames - done);
      float** buffer = vorbis_analysis_buffer(&state_, n);
      for (int c = 0; c < ch; c++)
        for (int32_t i = 0; i < n; i++)
          buffer[c][i] = static_cast<float>(samples[(done + i) * ch + c]) * scale;
      vorbis_analysis_wrote(&state_, n);
      if (drain() != 0) return -1;
      done += n;
    }
    return 0;
  }

  int finish_encoder() override {
    vorbis_analysis_wrote(&state_, 0);  // end of stream
    const int r = drain() == 0 && write_pages(true) == 0 ? 0 : -1;
    free_encoder();
    return r;
  }

 private:
  // Every block the analysis has ready, into packets and pages.
  int drain() {
    while (vorbis_analysis_blockout(&state_, &block_) == 1) {
      vorbis_analysis(&block_, nullptr);
      vorbis_bitrate_addblock(&block_);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&state_, &packet) == 1) {
        ogg_stream_packetin(&stream_, &packet);
        if (write_pages(false) != 0) return -1;
      }
    }
    return 0;
  }

  // The pages that are full, or with `flush` everything the stream holds.
  int write_pages(bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) {
      if (write_bytes(page.header, static_cast<size_t>(page.header_len)) != 0 ||
          write_bytes(page.body, static_cast<size_t>(page.body_len)) != 0)
        return -1;
    }
    return 0;
  }

  void free_encoder() {
    if (analysing_) {
      ogg_stream_clear(&stream_);
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&state_);
    }
    if (live_) {
      vorbis_comment_clear(&comment_);
      vorbis_info_clear(&info_);
    }
    analysing_ = live_ = false;
  }

  bool live_ = false;       // info_ and comment_ are initialised
  bool analysing_ = false;  // state_, block_ and stream_ are too
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state state_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
};

}  // namespace

std::unique_ptr<PlayMode> make_ogg_writer(Player& player) {
  return std::make_unique<OggWriter>(player);
}

#else

// Built without libvorbis (see cmake/SondrelCodecs.cmake).
std::unique_ptr<PlayMode> make_ogg_writer(Player&) { return nullptr; }

#endif
