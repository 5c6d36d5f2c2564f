// The sound-device entry of the mode table (letter d): ALSA on Linux, the
// wave-out device on Windows.  Real-time output is not part of this build
// yet, so opening it fails with a message that says so.
#include "output/device_mode.h"

#include "core/player.h"
#include "platform/platform.h"

namespace {

class DeviceMode final : public PlayMode {
 public:
  explicit DeviceMode(Player& owner)
      : PlayMode(owner, platform::WINDOWS ? "Windows audio driver" : "ALSA audio driver", 'd',
                 33075, ENC_16BIT | ENC_SIGNED,
                 PMF_PCM_STREAM | PMF_TIMED_QUEUE | PMF_FRAGMENT_OPTION, 32, nullptr) {}

  int open_output() override {
    player.message(MSG_ERROR, LEVEL_NORMAL,
                   "%s: real-time audio output is not available in this build; "
                   "use a file output mode (-Ow, -Or, -Ou, -Oa)",
                   display_name);
    return -1;
  }
  void close_output() override { fd = -1; }
  int output_data(const uint8_t*, int32_t) override { return -1; }
  int acntl(int request, void*) override { return request == REQ_DISCARD ? 0 : -1; }
};

}  // namespace

std::unique_ptr<PlayMode> make_device_mode(Player& player) {
  return std::make_unique<DeviceMode>(player);
}
