// FLAC file writer (output mode F), through libFLAC: 16-bit or 8-bit, mono
// or stereo, the song's title in a Vorbis comment.  A file gets its
// STREAMINFO (length and MD5 signature) rewritten at the end; standard
// output keeps the length "unknown", which FLAC allows.
#include "base/player.h"
#include "output/encoded_writer.h"

#ifdef SONDREL_HAVE_FLAC

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

namespace {

// libFLAC's default trade of size against time (flac -5).
constexpr unsigned FLAC_COMPRESSION_LEVEL = 5;

// Connects the base class's encoder hooks to a libFLAC stream encoder. Samples go in through
// encode, and libFLAC hands finished bytes to the static callbacks, which reach this object
// through the client pointer and use the base class's file functions. The encoder and its title
// metadata are owned here and released together by free_encoder.
class FlacWriter final : public EncodedWriter {
 public:
  explicit FlacWriter(Player& owner)
      : EncodedWriter(owner, "FLAC file", 'F', 44100, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0,
                      "output.flac") {}
  ~FlacWriter() override {
    // The stream has to be finished here, while this class's finish_encoder can still be reached:
    // in a base class destructor the virtual call would no longer lead to it. free_encoder then
    // releases what a failed start may have left.
    close_quietly();
    free_encoder();
  }

 protected:
  int start_encoder(const std::optional<std::string>& title) override {
    // A start that failed earlier can leave an encoder or comment behind, so both are dropped
    // before new ones are made.
    free_encoder();
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) return fail("cannot make the encoder");
    // libFLAC accepts these settings only before the stream is initialised.
    FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(channels()));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, (encoding & ENC_16BIT) ? 16 : 8);
    FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<unsigned>(rate));
    FLAC__stream_encoder_set_compression_level(encoder_, FLAC_COMPRESSION_LEVEL);
    if (title) {
      comment_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      // The entry's text is allocated by libFLAC; passing false for the copy argument hands that
      // memory to comment_, which frees it later.
      if (!comment_ ||
          !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE",
                                                                          title->c_str()) ||
          !FLAC__metadata_object_vorbiscomment_append_comment(comment_, entry, false))
        return fail("cannot make the title comment");
      // The encoder keeps using this metadata block without owning it, so comment_ must outlive
      // the encoding.
      FLAC__stream_encoder_set_metadata(encoder_, &comment_, 1);
    }
    // Standard output cannot seek: no STREAMINFO rewrite.
    const bool seekable = position() >= 0;
    // The seek and tell callbacks are given or left out together, as libFLAC rejects a seek
    // callback without a tell callback. A FIFO opened by name also has no position and is treated
    // like standard output. Initialising already writes the stream's first bytes through
    // write_callback.
    const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        encoder_, write_callback, seekable ? seek_callback : nullptr,
        seekable ? tell_callback : nullptr, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
      return fail(FLAC__StreamEncoderInitStatusString[status]);
    return 0;
  }

  // The count is in frames, not single values: 1024 stereo frames are 2048 entries in samples.
  int encode(const int32_t* samples, int32_t frames) override {
    if (FLAC__stream_encoder_process_interleaved(encoder_, samples, static_cast<unsigned>(frames)))
      return 0;
    return fail(encoder_state());
  }

  int finish_encoder() override {
    // Encodes the samples still buffered and, when seeking is possible, goes back to rewrite
    // STREAMINFO, so the file must still be open.
    const bool ok = FLAC__stream_encoder_finish(encoder_);
    // The state has to be read before free_encoder deletes the encoder; the text itself is a
    // static libFLAC string and stays valid for the message.
    const char* state = encoder_state();
    free_encoder();
    return ok ? 0 : fail(state);
  }

 private:
  static FLAC__StreamEncoderWriteStatus write_callback(const FLAC__StreamEncoder*,
                                                       const FLAC__byte buffer[], size_t bytes,
                                                       uint32_t, uint32_t, void* client) {
    // A fatal status makes libFLAC stop, so the failure comes back through encode, finish_encoder
    // or the initialisation.
    return static_cast<FlacWriter*>(client)->write_bytes(buffer, bytes) == 0
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  static FLAC__StreamEncoderSeekStatus seek_callback(const FLAC__StreamEncoder*,
                                                     FLAC__uint64 offset, void* client) {
    return static_cast<FlacWriter*>(client)->seek_to(static_cast<int64_t>(offset)) == 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamEncoderTellStatus tell_callback(const FLAC__StreamEncoder*,
                                                     FLAC__uint64* offset, void* client) {
    const int64_t at = static_cast<FlacWriter*>(client)->position();
    // A negative position must be caught before the cast to unsigned, which would turn -1 into a
    // huge offset.
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  const char* encoder_state() const {
    return FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)];
  }

  // A failed write was reported already; the encoder's state only follows.
  int fail(const char* reason) {
    if (!failed()) report(MSG_ERROR, LEVEL_NORMAL, "%s: FLAC encoder: %s", file_name(), reason);
    return -1;
  }

  // The encoder goes first because it refers to comment_. Nulling both pointers makes repeated
  // calls harmless, as when the destructor follows finish_encoder.
  void free_encoder() {
    if (encoder_) FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    if (comment_) FLAC__metadata_object_delete(comment_);
    comment_ = nullptr;
  }

  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* comment_ = nullptr;
};

}  // namespace

std::unique_ptr<PlayMode> make_flac_writer(Player& player) {
  return std::make_unique<FlacWriter>(player);
}

#else

// Built without libFLAC (see cmake/SondrelCodecs.cmake).
std::unique_ptr<PlayMode> make_flac_writer(Player&) { return nullptr; }

#endif
