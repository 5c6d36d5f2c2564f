// A thin layer over the Windows multimedia wave-out functions, so that the
// wave-out output mode (its ring of buffers, the done-callback counting and
// the waits) is portable code that tests drive through a fake layer.
//
// Buffers are numbered 0..count-1; the layer owns their memory (one data
// block and one wave header each) and stores the number in the header's
// user field, so that the done message names the buffer it returns.
// Result codes are those of WINMM: 0 no error, 1..12 the MMSYSERR codes,
// 32.. the WAVERR codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The messages the device sends (WOM_OPEN, WOM_CLOSE, WOM_DONE).
enum : uint32_t {
  WAVE_OUT_MSG_OPEN = 0x3BB,
  WAVE_OUT_MSG_CLOSE = 0x3BC,
  WAVE_OUT_MSG_DONE = 0x3BD,
};

struct WaveOutFormat {
  int rate = 44100;
  int channels = 2;
  int bits = 16;  // 16 signed or 8 unsigned
};

// What waveOutGetID and waveOutGetDevCapsA tell about the opened device.
struct WaveOutCaps {
  int device_id = 0;
  int manufacturer_id = 0;
  int product_id = 0;
  int driver_version = 0;
  std::string product_name;
  uint32_t formats = 0;
  int channels = 0;
  uint32_t features = 0;
};

// Receives the device's messages, on the platform's callback thread.
// `buffer` is the number of the returned buffer for a done message, else -1.
class WaveOutClient {
 public:
  virtual ~WaveOutClient() = default;
  virtual void wave_out_message(uint32_t message, int buffer) = 0;
};

class WaveOutApi {
 public:
  virtual ~WaveOutApi() = default;
  virtual int num_devices() = 0;
  // waveOutOpen on the wave mapper with a callback function: a result code.
  virtual int open(const WaveOutFormat& format, WaveOutClient* client) = 0;
  // 0, or a result code.
  virtual int device_caps(WaveOutCaps& caps) = 0;
  // Zero-filled buffers of `bytes` each: 0, or -1 when out of memory.
  virtual int allocate_buffers(int count, int32_t bytes) = 0;
  virtual uint8_t* buffer_data(int buffer) = 0;
  virtual void free_buffers() = 0;
  // Sets the header's length, data and user field, then prepares it.
  virtual int prepare(int buffer, int32_t length) = 0;
  virtual int unprepare(int buffer) = 0;
  virtual int write(int buffer) = 0;
  // Returns every queued buffer through the done message.
  virtual int reset() = 0;
  virtual int close() = 0;
  virtual void sleep_ms(unsigned ms) = 0;
  // One line for the debugger (OutputDebugStringA).
  virtual void trace(const char* line) = 0;
};

// The WINMM layer; null where there is no wave-out (POSIX systems).
std::unique_ptr<WaveOutApi> make_wave_out_api();

}  // namespace platform
