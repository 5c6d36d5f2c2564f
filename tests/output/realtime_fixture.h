// A real-time output over the simulated sound device, paced by a manual
// clock that the queue and the device share: nothing sleeps for real, and
// every wait shows as time moved on the clock.
#pragma once

#include <memory>
#include <vector>

#include "output/audio_queue.h"
#include "output/device_mode.h"
#include "output/output_state.h"
#include "platform/sound_device.h"
#include "tests/output/output_fixture.h"

// Forwards to a simulated-device mode but refuses the requests it is told
// to, so that the queue takes its measuring and estimating paths.
class RefusingMode : public PlayMode {
 public:
  RefusingMode(Player& owner, PlayMode& inner)
      : PlayMode(owner, "refusing", 'd', inner.rate, inner.encoding, inner.flags, 32, nullptr),
        inner_(inner) {}
  int open_output() override {
    inner_.rate = rate;
    inner_.encoding = encoding;
    return inner_.open_output();
  }
  void close_output() override { inner_.close_output(); }
  int output_data(const uint8_t* bytes, int32_t count) override {
    return inner_.output_data(bytes, count);
  }
  int acntl(int request, void* argument) override {
    requests.push_back(request);
    for (int r : refused)
      if (r == request) return -1;
    return inner_.acntl(request, argument);
  }
  int count(int request) const {
    int n = 0;
    for (int r : requests) n += r == request;
    return n;
  }
  std::vector<int> refused;
  std::vector<int> requests;

 private:
  PlayMode& inner_;
};

class RealtimeFixture : public OutputFixture {
 protected:
  // A device mode over a simulated device holding `queue_frames` frames.
  PlayMode& use_device(int32_t rate, int32_t queue_frames,
                       int32_t encoding = ENC_16BIT | ENC_SIGNED) {
    auto dev = std::make_unique<platform::SimulatedSoundDevice>(clock, queue_frames);
    device = dev.get();
    device_mode = make_sound_device_mode(player, "simulated audio driver", std::move(dev));
    device_mode->rate = rate;
    device_mode->encoding = encoding;
    player.out.play_mode = device_mode.get();
    player.out.queue.clock = &clock;
    return *device_mode;
  }

  // Opens the mode and sizes the queue with a soft queue of `soft` seconds
  // and output starting after `fill` seconds.
  void start(PlayMode& m, double soft, double fill) {
    player.out.play_mode = &m;
    ASSERT_EQ(m.open_output(), 0);
    audio_queue_setup(player);
    audio_queue_set_soft_queue(player, soft, fill);
  }

  // A block of `frames` stereo frames whose 16-bit values count up from
  // `first` (so that order and losses show in what the device got).
  static std::vector<int32_t> ramp(int32_t frames, int32_t first) {
    std::vector<int32_t> b(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < b.size(); i++)
      b[i] = static_cast<int32_t>(static_cast<int16_t>(first + static_cast<int32_t>(i))) * 8192;
    return b;
  }
  // The 16-bit samples the device received.
  std::vector<int16_t> received() const {
    std::vector<int16_t> s(device->received.size() / 2);
    std::memcpy(s.data(), device->received.data(), s.size() * 2);
    return s;
  }

  platform::ManualClock clock;
  platform::SimulatedSoundDevice* device = nullptr;
  std::unique_ptr<PlayMode> device_mode;
};
