// The sound-device entry of the mode table (letter d): the wave-out mode on
// Windows, and elsewhere a mode over the small sound-device interface of
// the platform layer (ALSA, or the simulated device of the tests).
#include "output/device_mode.h"

#include "base/output_format.h"
#include "base/player.h"
#include "platform/platform.h"
#include "platform/sound_device.h"
#include "platform/wave_out.h"

namespace {

// The device's sample format for an encoding.
int sample_format(int32_t encoding) {
  // The companded encodings are tested first, so the sign and byte-swap flags have no effect on
  // them; byte swap counts only for 16-bit samples.
  if (encoding & ENC_ULAW) return platform::SOUND_MU_LAW;
  if (encoding & ENC_ALAW) return platform::SOUND_A_LAW;
  if (encoding & ENC_16BIT) {
    // convert_output asserts a little-endian machine, so swapped samples are big-endian.
    const bool swap = (encoding & ENC_BYTESWAP) != 0;
    if (encoding & ENC_SIGNED) return swap ? platform::SOUND_S16_BE : platform::SOUND_S16_LE;
    return swap ? platform::SOUND_U16_BE : platform::SOUND_U16_LE;
  }
  return (encoding & ENC_SIGNED) ? platform::SOUND_S8 : platform::SOUND_U8;
}

// A device's queue is asked for in fragments of this many frames (-B gives
// their number).
constexpr int DEVICE_FRAGMENT_FRAMES = 1024;
// Fewer fragments requested, or none, gives 2 * 1024 = 2048 frames. If the device grants that at 4
// bytes a frame, audio_queue_setup sees 8192 bytes and halves its 16384-byte default bucket to
// 4096, so that two fit.
constexpr int DEVICE_MIN_FRAGMENTS = 2;

class SoundDeviceMode final : public PlayMode {
 public:
  // A device passed in is kept for every open; with null, each open makes a new ALSA device.
  SoundDeviceMode(Player& owner, const char* name, std::unique_ptr<platform::SoundDevice> device)
      : PlayMode(owner, name, 'd', 33075, ENC_16BIT | ENC_SIGNED,
                 PMF_PCM_STREAM | PMF_TIMED_QUEUE | PMF_FRAGMENT_OPTION, 32, nullptr),
        device_(std::move(device)),
        fixed_device_(device_ != nullptr) {}
  ~SoundDeviceMode() override { close_output(); }

  int open_output() override {
    // Reopening must first close the device still in use, because the next line may replace it.
    close_output();
    if (!fixed_device_) device_ = platform::make_alsa_sound_device(output_name);
    const int channels = (encoding & ENC_MONO) ? 1 : 2;
    if (!device_) {
      report_open_failure(channels, "no sound device in this build");
      return -1;
    }
    platform::SoundFormat format;
    // The queue's clock estimate takes its rate from the same fallback function, so both count
    // frames at one rate.
    format.rate = output_rate_or_fallback(rate);
    format.channels = channels;
    format.sample_format = sample_format(encoding);
    format.fragments =
        extra_param[0] >= DEVICE_MIN_FRAGMENTS ? extra_param[0] : DEVICE_MIN_FRAGMENTS;
    format.fragment_frames = DEVICE_FRAGMENT_FRAMES;
    if (device_->open(format) != 0) {
      report_open_failure(channels, device_->error().c_str());
      return -1;
    }
    frame_bytes_ = bytes_per_frame(encoding);
    written_ = 0;
    // No real descriptor stands behind this: 0 marks the mode open and close_output puts back -1.
    fd = 0;
    player.message(MSG_INFO, LEVEL_DEBUG, "%s: queue of %d frames", display_name,
                   device_->queue_frames());
    return 0;
  }

  void close_output() override {
    // Runs before every open and again on destruction, so an absent or already closed device must
    // be accepted.
    if (device_ && device_->is_open()) device_->close();
    fd = -1;
  }

  int output_data(const uint8_t* bytes, int32_t count) override {
    if (!device_ || !device_->is_open()) return -1;
    if (device_->write(bytes, count) != 0) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", display_name, device_->error().c_str());
      return -1;
    }
    // Counted only after a successful write: 4096 bytes of 16-bit stereo add 1024 frames.
    written_ += count / frame_bytes_;
    return 0;
  }

  int acntl(int request, void* argument) override {
    // On a closed device, discard and flush still succeed, while the queries return -1.
    const bool open = device_ && device_->is_open();
    auto* value = static_cast<int32_t*>(argument);
    switch (request) {
      case REQ_DISCARD:
        if (open) device_->discard();
        written_ = 0;
        return 0;
      case REQ_FLUSH:
        // A failed drain is only warned about; the count restarts and the caller gets 0.
        if (open && device_->drain() != 0)
          player.message(MSG_WARNING, LEVEL_VERBOSE, "%s: %s", display_name,
                         device_->error().c_str());
        written_ = 0;
        return 0;
      case REQ_GET_QUEUE_SIZE:
        if (!open) return -1;
        *value = device_->queue_frames() * frame_bytes_;
        return 0;
      case REQ_GET_FILLED: {
        if (!open) return -1;
        const int32_t queued = device_->queued_frames();
        // Answering -1 makes audio_queue_device_filled fall back on its clock estimate.
        if (queued < 0) return -1;
        *value = queued;
        return 0;
      }
      case REQ_GET_SAMPLES: {
        // Frames heard since the last flush or discard.
        if (!open) return -1;
        const int32_t queued = device_->queued_frames();
        if (queued < 0) return -1;
        // With 5000 frames written and 2048 still queued, 2952 have been heard; a queue reported
        // longer than the count gives 0.
        const int64_t played = written_ - queued;
        *value = static_cast<int32_t>(played > 0 ? played : 0);
        return 0;
      }
      default:
        // Fragment size and fillable room end here, so the queue uses its default bucket and works
        // out room as queue size minus filled frames.
        return -1;
    }
  }

 private:
  void report_open_failure(int channels, const char* why) {
    player.message(MSG_ERROR, LEVEL_NORMAL,
                   "Can't open audio device: encoding=<%s>, rate=<%d>, ch=<%d>: %s",
                   encoding_name(encoding), rate, channels, why);
  }

  std::unique_ptr<platform::SoundDevice> device_;
  // Must stay declared after device_: members initialise in declaration order, and this one tests
  // device_ once it has been moved in.
  bool fixed_device_;
  int frame_bytes_ = 4;
  int64_t written_ = 0;  // frames since the last flush or discard
};

}  // namespace

std::unique_ptr<PlayMode> make_sound_device_mode(Player& player, const char* display_name,
                                                 std::unique_ptr<platform::SoundDevice> device) {
  return std::make_unique<SoundDeviceMode>(player, display_name, std::move(device));
}

std::unique_ptr<PlayMode> make_device_mode(Player& player) {
  // This is no template, so both branches must compile on every platform.
  if constexpr (platform::WINDOWS)
    return make_wave_out_mode(player, platform::make_wave_out_api());
  else
    return make_sound_device_mode(player, "ALSA audio driver", nullptr);
}
