// The sound device behind the real-time output mode, and the clock the
// audio queue paces itself by.
//
// SoundDevice is the small interface the Linux output mode plays through:
// the ALSA backend (POSIX builds) and a paced simulated device that plays at
// the rate of a Clock.  With a ManualClock the simulated device is fully
// deterministic: time moves only when someone sleeps on that clock, so a
// blocking write "waits" by advancing the clock until the device has room.
//
// The Windows wave-out device has its own thin layer (platform/wave_out.h),
// because its driver logic (the buffer ring of the wave-out mode) sits above
// the WINMM calls rather than behind this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Time for the audio queue and the simulated device: a millisecond tick
// counter that wraps (compare differences) and a sleep in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t tick_ms() = 0;
  virtual int64_t now_us() = 0;
  virtual void sleep_us(int64_t us) = 0;
};

// The system's clock (tick_ms and sleep_ms of platform.h).  Stateless.
Clock& system_clock();

// A clock that moves only when slept on (tests).
class ManualClock final : public Clock {
 public:
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ / 1000); }
  int64_t now_us() override { return now_; }
  void sleep_us(int64_t us) override {
    if (us > 0) now_ += us;
    sleeps_ += 1;
    slept_ += us > 0 ? us : 0;
  }
  void advance_us(int64_t us) { now_ += us; }
  int64_t sleeps() const { return sleeps_; }
  int64_t slept_us() const { return slept_; }

 private:
  int64_t now_ = 0;
  int64_t sleeps_ = 0;
  int64_t slept_ = 0;
};

// Sample formats a device is opened with.
enum : int {
  SOUND_U8 = 1,
  SOUND_S8,
  SOUND_S16_LE,
  SOUND_S16_BE,
  SOUND_U16_LE,
  SOUND_U16_BE,
  SOUND_MU_LAW,
  SOUND_A_LAW,
};

struct SoundFormat {
  int rate = 44100;
  int channels = 2;
  int sample_format = SOUND_S16_LE;
  // The queue the device should keep: fragments of fragment_frames each.
  // Hints only; the device reports what it chose through queue_frames().
  int fragments = 32;
  int fragment_frames = 1024;
};

// Bytes of one frame of a format.
int sound_frame_bytes(const SoundFormat& format);

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // 0, or -1 with error() telling why.
  virtual int open(const SoundFormat& format) = 0;
  // Hands whole frames to the device, blocking while it is full: 0 or -1.
  virtual int write(const uint8_t* bytes, int32_t count) = 0;
  // Frames the device holds that have not been heard yet, or -1 when the
  // device cannot tell.
  virtual int32_t queued_frames() = 0;
  // The size of the device's queue in frames.
  virtual int32_t queue_frames() const = 0;
  // Plays out what it holds and returns when done; discard drops it at
  // once.  Both leave the device ready for more: 0 or -1.
  virtual int drain() = 0;
  virtual int discard() = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // The reason of the last failure.
  virtual const std::string& error() const = 0;
};

// A device that plays at the clock's pace: a queue of `queue_frames`
// frames drained at the rate it was opened with, starting with the first
// write.  It records what it was given.  `refuse_open` makes open fail
// (a machine without a device); `reports_position` false makes
// queued_frames answer -1.
class SimulatedSoundDevice final : public SoundDevice {
 public:
  SimulatedSoundDevice(Clock& clock, int32_t queue_frames)
      : clock_(clock), capacity_(queue_frames) {}

  int open(const SoundFormat& format) override;
  int write(const uint8_t* bytes, int32_t count) override;
  int32_t queued_frames() override;
  int32_t queue_frames() const override { return capacity_; }
  int drain() override;
  int discard() override;
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }
  const std::string& error() const override { return error_; }

  bool refuse_open = false;
  bool reports_position = true;
  bool fail_writes = false;

  // What the device was given and what it has played.
  std::vector<uint8_t> received;
  std::vector<int32_t> writes;  // byte count of every write
  int64_t played_frames();
  int drains = 0;
  int discards = 0;
  SoundFormat format;

 private:
  void advance();

  Clock& clock_;
  int32_t capacity_;
  bool open_ = false;
  int frame_bytes_ = 4;
  int64_t queued_ = 0;  // frames held
  int64_t played_ = 0;  // frames heard since open
  int64_t last_us_ = 0;
  int64_t carry_ = 0;  // microsecond-rate remainder of the last advance
  std::string error_;
};

// The ALSA device with this name ("default" when empty); null on systems
// without ALSA.
std::unique_ptr<SoundDevice> make_alsa_sound_device(const std::string& name);

}  // namespace platform
