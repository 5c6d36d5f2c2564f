// The WINMM wave-out layer: one global memory block for each buffer's data
// and one for its wave header, locked for the buffers' life; the callback
// function hands the device's messages to the client.
#include "platform/wave_out.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <vector>

namespace platform {

namespace {

// A movable global memory handle and the address it is locked at. Both are null when empty; a
// handle with a null pointer means that the lock failed.
struct Block {
  HGLOBAL memory = nullptr;
  void* pointer = nullptr;
};

// A failed allocation and a failed lock both leave `pointer` null, so callers need to test only
// that field.
Block global_block(SIZE_T bytes) {
  Block b;
  b.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (b.memory) b.pointer = GlobalLock(b.memory);
  return b;
}

// Unlocks before freeing, then empties the block, so that a second call on it does nothing.
void free_block(Block& b) {
  if (b.memory) {
    GlobalUnlock(b.memory);
    GlobalFree(b.memory);
  }
  b = Block{};
}

class WinmmWaveOut final : public WaveOutApi {
 public:
  ~WinmmWaveOut() override {
    if (device_) close();
    free_buffers();
  }

  int num_devices() override { return static_cast<int>(waveOutGetNumDevs()); }

  int open(const WaveOutFormat& f, WaveOutClient* client) override {
    // Stored before waveOutOpen because the open message can reach the callback before that call
    // returns. The pointer is not owned: the client must outlive the open device.
    client_ = client;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(f.channels);
    wf.nSamplesPerSec = static_cast<DWORD>(f.rate);
    // 16 bits take two bytes, other depths one. At 44100 Hz in 16-bit stereo a block is 2 * 2 = 4
    // bytes and a second 176400.
    const int sample_bytes = f.bits == 16 ? 2 : 1;
    wf.nAvgBytesPerSec = static_cast<DWORD>(f.rate * f.channels * sample_bytes);
    wf.nBlockAlign = static_cast<WORD>(f.channels * sample_bytes);
    wf.wBitsPerSample = static_cast<WORD>(f.bits);
    wf.cbSize = 14;
    // `this` travels as the instance value and comes back in each callback, which finds the object
    // through it.
    const MMRESULT rc =
        waveOutOpen(&device_, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(&callback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    // A null handle tells the destructor that there is nothing to close.
    if (rc != MMSYSERR_NOERROR) device_ = nullptr;
    return static_cast<int>(rc);
  }

  int device_caps(WaveOutCaps& caps) override {
    UINT id = 0;
    MMRESULT rc = waveOutGetID(device_, &id);
    if (rc != MMSYSERR_NOERROR) return static_cast<int>(rc);
    WAVEOUTCAPSA c{};
    rc = waveOutGetDevCapsA(id, &c, sizeof c);
    if (rc != MMSYSERR_NOERROR) return static_cast<int>(rc);
    caps.device_id = static_cast<int>(id);
    caps.manufacturer_id = c.wMid;
    caps.product_id = c.wPid;
    caps.driver_version = static_cast<int>(c.vDriverVersion);
    caps.product_name = c.szPname;
    caps.formats = c.dwFormats;
    caps.channels = c.wChannels;
    caps.features = c.dwSupport;
    return 0;
  }

  int allocate_buffers(int count, int32_t bytes) override {
    free_buffers();
    data_.resize(static_cast<size_t>(count));
    headers_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
      data_[i] = global_block(static_cast<SIZE_T>(bytes));
      headers_[i] = global_block(sizeof(WAVEHDR));
      // All or nothing: one failed block releases those already made, so no partly filled ring
      // remains.
      if (!data_[i].pointer || !headers_[i].pointer) {
        free_buffers();
        return -1;
      }
    }
    return 0;
  }

  uint8_t* buffer_data(int buffer) override { return static_cast<uint8_t*>(data_[buffer].pointer); }

  void free_buffers() override {
    for (auto& b : data_) free_block(b);
    for (auto& b : headers_) free_block(b);
    data_.clear();
    headers_.clear();
  }

  // `length` may be shorter than the allocated block but must not exceed it, as nothing here
  // checks. The number put in dwUser is what the callback later reports.
  int prepare(int buffer, int32_t length) override {
    WAVEHDR* h = header(buffer);
    h->lpData = static_cast<LPSTR>(data_[buffer].pointer);
    h->dwBufferLength = static_cast<DWORD>(length);
    h->dwUser = static_cast<DWORD_PTR>(buffer);
    // waveOutPrepareHeader expects the flags cleared, and a reused header still carries those of
    // its last use.
    h->dwFlags = 0;
    return static_cast<int>(waveOutPrepareHeader(device_, h, sizeof(WAVEHDR)));
  }

  int unprepare(int buffer) override {
    return static_cast<int>(waveOutUnprepareHeader(device_, header(buffer), sizeof(WAVEHDR)));
  }

  // Only queues the buffer, which must be prepared. The device reads its data until the done
  // message, so it must stay untouched till then.
  int write(int buffer) override {
    return static_cast<int>(waveOutWrite(device_, header(buffer), sizeof(WAVEHDR)));
  }

  int reset() override { return static_cast<int>(waveOutReset(device_)); }

  int close() override {
    const MMRESULT rc = waveOutClose(device_);
    device_ = nullptr;
    return static_cast<int>(rc);
  }

  void sleep_ms(unsigned ms) override { Sleep(ms); }
  void trace(const char* line) override { OutputDebugStringA(line); }

 private:
  // No range check: `buffer` must be below the count last passed to allocate_buffers.
  WAVEHDR* header(int buffer) { return static_cast<WAVEHDR*>(headers_[buffer].pointer); }

  // The client runs inside this callback, so it must not call wave-out functions from there, which
  // can deadlock.
  static void CALLBACK callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR parameter1,
                                DWORD_PTR) {
    auto* self = reinterpret_cast<WinmmWaveOut*>(instance);
    if (!self || !self->client_) return;
    int buffer = -1;
    // Only a done message carries a header; open and close keep -1. A header prepared as buffer 3
    // is reported as 3.
    if (message == WOM_DONE && parameter1)
      buffer = static_cast<int>(reinterpret_cast<WAVEHDR*>(parameter1)->dwUser);
    self->client_->wave_out_message(message, buffer);
  }

  HWAVEOUT device_ = nullptr;
  WaveOutClient* client_ = nullptr;
  std::vector<Block> data_;
  std::vector<Block> headers_;
};

}  // namespace

std::unique_ptr<WaveOutApi> make_wave_out_api() { return std::make_unique<WinmmWaveOut>(); }

}  // namespace platform
