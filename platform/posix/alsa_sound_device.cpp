// The ALSA sound device: blocking interleaved writes to a PCM opened with
// the format the output mode asks for (ALSA's plug layer converts where the
// hardware cannot take it).
#include <alsa/asoundlib.h>

#include <cerrno>

#include "platform/sound_device.h"

namespace platform {

namespace {

// Plays interleaved samples on an ALSA playback PCM behind the SoundDevice interface. open()
// settles format, channels and rate, then records the buffer size the device granted; write()
// blocks until its frames are queued, and queued_frames() tells how many are still unheard. The
// calls share pcm_, where null means closed, and test it before using the handle. When open,
// write, drain or discard fails, it returns -1 and leaves the reason in error_. Sample formats
// without a case of their own are played as signed 16-bit little-endian.
snd_pcm_format_t alsa_format(int sample_format) {
  switch (sample_format) {
    case SOUND_U8:
      return SND_PCM_FORMAT_U8;
    case SOUND_S8:
      return SND_PCM_FORMAT_S8;
    case SOUND_S16_BE:
      return SND_PCM_FORMAT_S16_BE;
    case SOUND_U16_LE:
      return SND_PCM_FORMAT_U16_LE;
    case SOUND_U16_BE:
      return SND_PCM_FORMAT_U16_BE;
    case SOUND_MU_LAW:
      return SND_PCM_FORMAT_MU_LAW;
    case SOUND_A_LAW:
      return SND_PCM_FORMAT_A_LAW;
    default:
      return SND_PCM_FORMAT_S16_LE;
  }
}

// alsa-lib prints its own diagnostics to standard error; the device
// reports its failures itself (with snd_strerror), so they are dropped.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class AlsaSoundDevice final : public SoundDevice {
 public:
  explicit AlsaSoundDevice(std::string name) : name_(name.empty() ? "default" : std::move(name)) {}
  ~AlsaSoundDevice() override { close(); }

  int open(const SoundFormat& format) override {
    close();
    // The handler applies to alsa-lib in the whole process, not to this device alone; it is set
    // before snd_pcm_open so that messages from the opening are caught too.
    snd_lib_error_set_handler(quiet_alsa_errors);
    int rc = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
      pcm_ = nullptr;
      return fail("Can't open ALSA device \"" + name_ + "\"", rc);
    }
    frame_bytes_ = sound_frame_bytes(format);
    snd_pcm_hw_params_t* hw = nullptr;
    // The parameter block lives on the stack and goes away on return, so none of the failure paths
    // has to free it.
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = static_cast<unsigned>(format.rate);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(format.fragment_frames);
    // With the defaults of SoundFormat this asks for 32 * 1024 = 32768 frames, about 743 ms at
    // 44100 Hz.
    snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(format.fragments);
    if ((rc = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
      return fail_close("Can't set ALSA access mode", rc);
    if ((rc = snd_pcm_hw_params_set_format(pcm_, hw, alsa_format(format.sample_format))) < 0)
      return fail_close("Can't set ALSA sample format", rc);
    if ((rc = snd_pcm_hw_params_set_channels(pcm_, hw, static_cast<unsigned>(format.channels))) < 0)
      return fail_close("Can't set ALSA channels", rc);
    if ((rc = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0)
      return fail_close("Can't set ALSA rate", rc);
    // set_rate_near overwrites rate with the closest one on offer. Nothing here resamples, so
    // 44100 Hz material on a device that settled on 48000 Hz would run about 9% fast; any
    // difference therefore refuses the device. There is no ALSA error code for this case, so the
    // text is built here rather than by fail().
    if (rate != static_cast<unsigned>(format.rate)) {
      error_ = "ALSA device \"" + name_ + "\" does not play at " + std::to_string(format.rate) +
               " Hz (nearest " + std::to_string(rate) + " Hz)";
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      return -1;
    }
    // Period and buffer sizes are wishes; the device answers with its own.
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if ((rc = snd_pcm_hw_params(pcm_, hw)) < 0)
      return fail_close("Can't configure ALSA device", rc);
    snd_pcm_uframes_t actual = 0;
    // Read only after snd_pcm_hw_params has committed the setup, since the granted size may differ
    // from the one asked for.
    snd_pcm_hw_params_get_buffer_size(hw, &actual);
    queue_frames_ = static_cast<int32_t>(actual);
    if ((rc = snd_pcm_prepare(pcm_)) < 0) return fail_close("Can't prepare ALSA device", rc);
    return 0;
  }

  int write(const uint8_t* bytes, int32_t count) override {
    if (!pcm_) return fail("ALSA device is not open", -EBADF);
    // Bytes become frames by integer division: 4096 bytes of 4-byte frames give 1024. A trailing
    // part of a frame would not be written, so callers pass whole frames.
    snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(count / frame_bytes_);
    while (frames > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, frames);
      if (n == -EAGAIN || n == -EINTR) continue;
      if (n < 0) {
        // An underrun (the queue ran dry) or a suspend: recover and go on.
        const int rc = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        // After a successful recovery bytes and frames have not moved, so the loop offers the same
        // frames again and none are skipped.
        if (rc < 0) return fail("ALSA write failed", rc);
        continue;
      }
      // snd_pcm_writei may take fewer frames than offered; the pointer moves on in bytes, the
      // counter in frames.
      bytes += static_cast<size_t>(n) * static_cast<size_t>(frame_bytes_);
      frames -= static_cast<snd_pcm_uframes_t>(n);
    }
    return 0;
  }

  int32_t queued_frames() override {
    if (!pcm_) return 0;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;  // stopped or underrun: empty
    // The delay can include latency beyond the buffer, so it is capped to keep the answer within
    // queue_frames().
    return delay > queue_frames_ ? queue_frames_ : static_cast<int32_t>(delay);
  }

  int32_t queue_frames() const override { return queue_frames_; }

  int drain() override {
    if (!pcm_) return 0;
    const int rc = snd_pcm_drain(pcm_);
    // Prepared whatever the drain returned, because a drained PCM takes no writes until then. An
    // -EPIPE from the drain is an underrun, meaning the queue had already run empty, and counts as
    // success.
    const int again = snd_pcm_prepare(pcm_);
    if (rc < 0 && rc != -EPIPE) return fail("ALSA drain failed", rc);
    return again < 0 ? fail("Can't prepare ALSA device", again) : 0;
  }

  int discard() override {
    if (!pcm_) return 0;
    snd_pcm_drop(pcm_);
    // Dropping stops the PCM as well as emptying it, so it must be prepared before the next write.
    const int rc = snd_pcm_prepare(pcm_);
    return rc < 0 ? fail("Can't prepare ALSA device", rc) : 0;
  }

  void close() override {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  bool is_open() const override { return pcm_ != nullptr; }
  const std::string& error() const override { return error_; }

 private:
  int fail(const std::string& what, int rc) {
    error_ = what + ": " + snd_strerror(rc);
    return -1;
  }
  int fail_close(const std::string& what, int rc) {
    // close() leaves error_ alone, so the reason outlives the handle.
    fail(what, rc);
    close();
    return -1;
  }

  std::string name_;
  snd_pcm_t* pcm_ = nullptr;
  int frame_bytes_ = 4;
  int32_t queue_frames_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<SoundDevice> make_alsa_sound_device(const std::string& name) {
  return std::make_unique<AlsaSoundDevice>(name);
}

}  // namespace platform
