// The portable parts of the sound-device layer: the system clock, frame
// sizes and the simulated device.
#include "platform/sound_device.h"

#include "platform/platform.h"

namespace platform {

namespace {

class SystemClock final : public Clock {
 public:
  uint32_t tick_ms() override { return platform::tick_ms(); }
  int64_t now_us() override { return static_cast<int64_t>(platform::now_seconds() * 1e6); }
  void sleep_us(int64_t us) override {
    if (us <= 0) return;
    // Millisecond sleeps, rounded up so that a wait never returns early.
    platform::sleep_ms(static_cast<unsigned>((us + 999) / 1000));
  }
};

constexpr int64_t US_PER_SECOND = 1000000;

}  // namespace

Clock& system_clock() {
  static SystemClock clock;  // no state of its own
  return clock;
}

int sound_frame_bytes(const SoundFormat& format) {
  const int channels = format.channels > 0 ? format.channels : 1;
  switch (format.sample_format) {
    case SOUND_S16_LE:
    case SOUND_S16_BE:
    case SOUND_U16_LE:
    case SOUND_U16_BE:
      return 2 * channels;
    default:
      return channels;
  }
}

int SimulatedSoundDevice::open(const SoundFormat& f) {
  if (refuse_open || capacity_ <= 0 || f.rate <= 0) {
    error_ = "no simulated sound device";
    return -1;
  }
  format = f;
  frame_bytes_ = sound_frame_bytes(f);
  queued_ = played_ = carry_ = 0;
  last_us_ = clock_.now_us();
  open_ = true;
  return 0;
}

// Moves the play position on by the time that passed since the last look.
void SimulatedSoundDevice::advance() {
  const int64_t now = clock_.now_us();
  if (queued_ == 0) {
    last_us_ = now;
    carry_ = 0;
    return;
  }
  const int64_t total = (now - last_us_) * format.rate + carry_;
  last_us_ = now;
  int64_t frames = total / US_PER_SECOND;
  carry_ = total % US_PER_SECOND;
  if (frames > queued_) frames = queued_;
  queued_ -= frames;
  played_ += frames;
  if (queued_ == 0) carry_ = 0;
}

int SimulatedSoundDevice::write(const uint8_t* bytes, int32_t count) {
  if (!open_ || fail_writes) {
    error_ = open_ ? "simulated write failure" : "device is not open";
    return -1;
  }
  writes.push_back(count);
  received.insert(received.end(), bytes, bytes + count);
  int64_t remaining = count / frame_bytes_;
  while (remaining > 0) {
    advance();
    const int64_t room = capacity_ - queued_;
    if (room <= 0) {
      // Wait until the frames still to go (at most a full queue) fit.
      const int64_t need = (remaining < capacity_ ? remaining : capacity_);
      clock_.sleep_us((need * US_PER_SECOND + format.rate - 1) / format.rate);
      continue;
    }
    const int64_t take = remaining < room ? remaining : room;
    queued_ += take;
    remaining -= take;
  }
  return 0;
}

int32_t SimulatedSoundDevice::queued_frames() {
  if (!reports_position) return -1;
  advance();
  return static_cast<int32_t>(queued_);
}

int64_t SimulatedSoundDevice::played_frames() {
  advance();
  return played_;
}

int SimulatedSoundDevice::drain() {
  drains++;
  advance();
  if (queued_ > 0) {
    clock_.sleep_us((queued_ * US_PER_SECOND + format.rate - 1) / format.rate);
    advance();
  }
  played_ += queued_;
  queued_ = 0;
  return 0;
}

int SimulatedSoundDevice::discard() {
  discards++;
  advance();
  queued_ = 0;
  return 0;
}

}  // namespace platform
