// POSIX systems play through ALSA (platform/sound_device.h), not wave-out.
#include "platform/wave_out.h"

namespace platform {

std::unique_ptr<WaveOutApi> make_wave_out_api() { return nullptr; }

}  // namespace platform
