// Windows plays through wave-out (platform/wave_out.h), not ALSA.
#include "platform/sound_device.h"

namespace platform {

std::unique_ptr<SoundDevice> make_alsa_sound_device(const std::string&) { return nullptr; }

}  // namespace platform
