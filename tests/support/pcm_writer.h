// Small recordings for the -M playback tests: 16-bit PCM in a RIFF WAVE file
// (the plain 44-byte header) or an AIFF file (FORM, COMM, optional filler
// chunk, SSND), made field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

std::vector<uint8_t> pcm_wave_bytes(const std::vector<int16_t>& samples, uint32_t rate,
                                    uint16_t channels);
// `filler` bytes of an "APPL" chunk go between COMM and SSND (to push the
// sound chunk further into the file).
std::vector<uint8_t> pcm_aiff_bytes(const std::vector<int16_t>& samples, uint32_t rate,
                                    uint16_t channels, uint32_t filler = 0);

}  // namespace test_support
