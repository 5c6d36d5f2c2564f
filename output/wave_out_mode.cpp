// The wave-out output mode: a fixed pool of 16384-byte buffers that it
// fills, prepares and queues on the device, and that the device's done
// messages return to a free list from the platform's callback thread.
// The audio queue decides when and how much to write; this mode blocks only
// while every buffer is in the device.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/output_format.h"
#include "base/player.h"
#include "output/device_mode.h"
#include "platform/wave_out.h"

namespace {

constexpr int32_t WAVE_BUFFER_BYTES = 16384;
constexpr int WAVE_MIN_BUFFERS = 8;

// The bookkeeping for one device buffer; the sample bytes themselves are held by the API under the
// same index. The prepared flag stays set after the device returns the buffer, until get_buffer or
// reset_pool unprepares it.
struct WaveBuffer {
  int index = 0;
  bool prepared = false;
  WaveBuffer* next = nullptr;
};

// Buffers circulate: get_buffer takes one off the free list, output_data fills and queues it, and
// the done message brings it back through put_buffer. The list changes under the lock because
// put_buffer runs on the callback thread as well as the writing one.
class WaveOutMode final : public PlayMode, public platform::WaveOutClient {
 public:
  WaveOutMode(Player& owner, std::unique_ptr<platform::WaveOutApi> api)
      : PlayMode(owner, "Windows audio driver", 'd', 33075, ENC_16BIT | ENC_SIGNED,
                 PMF_PCM_STREAM | PMF_TIMED_QUEUE | PMF_FRAGMENT_OPTION, 32, nullptr),
        api_(std::move(api)) {}
  // The device was given this object as its client, so it has to be closed before the members go
  // away.
  ~WaveOutMode() override { close_output(); }

  int open_output() override {
    if (open_) close_output();
    int n = extra_param[0];
    if (n < WAVE_MIN_BUFFERS) {
      player.message(MSG_WARNING, LEVEL_NORMAL, "Too small -B option: %d", n);
      // The raised count is stored back because REQ_GET_QUEUE_SIZE computes its answer from
      // extra_param[0].
      n = extra_param[0] = WAVE_MIN_BUFFERS;
    }
    if (!api_ || api_->num_devices() == 0) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "No audio devices present!");
      return -1;
    }
    // The device takes plain PCM: signed 16-bit or unsigned 8-bit.
    encoding &= ~(ENC_ULAW | ENC_ALAW | ENC_BYTESWAP);
    if (encoding & ENC_16BIT)
      encoding |= ENC_SIGNED;
    else
      encoding &= ~ENC_SIGNED;
    platform::WaveOutFormat format;
    format.rate = rate;
    format.channels = (encoding & ENC_MONO) ? 1 : 2;
    format.bits = (encoding & ENC_16BIT) ? 16 : 8;

    trace("Opening device...\n");
    const int rc = api_->open(format, this);
    if (rc != 0) {
      player.message(
          MSG_ERROR, LEVEL_NORMAL, "Can't open audio device: encoding=<%s>, rate=<%d>, ch=<%d>: %s",
          encoding_name(encoding), rate, format.channels, wave_out_error_text(rc).c_str());
      return -1;
    }
    trace("Device opened.\n");
    platform::WaveOutCaps caps;
    // The capabilities serve only the debug messages, so a failed query does not stop the opening.
    if (api_->device_caps(caps) == 0) {
      player.message(MSG_INFO, LEVEL_DEBUG, "Device ID: %d", caps.device_id);
      player.message(MSG_INFO, LEVEL_DEBUG, "Manufacture ID: %d", caps.manufacturer_id);
      player.message(MSG_INFO, LEVEL_DEBUG, "Product ID: %d", caps.product_id);
      player.message(MSG_INFO, LEVEL_DEBUG, "Driver version: %d", caps.driver_version);
      player.message(MSG_INFO, LEVEL_DEBUG, "Product name: %s", caps.product_name.c_str());
      player.message(MSG_INFO, LEVEL_DEBUG, "Formats supported: 0x%08X", caps.formats);
      player.message(MSG_INFO, LEVEL_DEBUG, "Max. channels: %d", caps.channels);
      player.message(MSG_INFO, LEVEL_DEBUG, "Supported features: 0x%08X", caps.features);
    }

    int frame_bytes = format.channels == 2 ? 8192 : 4096;
    if (format.bits == 16) frame_bytes *= 2;
    // The polling interval of the wait loops. 16-bit stereo at 33075 Hz gives 16384 * 1000 / 33075
    // = 495 ms. The fallback keeps an unset rate of 0 from dividing by zero.
    wait_ms_ = static_cast<unsigned>(int64_t{frame_bytes} * 1000 / output_rate_or_fallback(rate));

    if (api_->allocate_buffers(n, WAVE_BUFFER_BYTES) != 0) {
      player.message(MSG_ERROR, LEVEL_NORMAL, "Can't allocate audio buffers");
      // open_ is still false here, so close_output would do nothing; the device must be closed
      // directly.
      api_->close();
      return -1;
    }
    // The free list stores addresses of these elements, so the vector must keep its size while the
    // device is open.
    buffers_.assign(static_cast<size_t>(n), WaveBuffer{});
    for (int i = 0; i < n; i++) buffers_[i].index = i;
    reset_pool();
    open_ = true;
    // No real descriptor exists; 0 merely marks the mode as open.
    fd = 0;
    return 0;
  }

  void close_output() override {
    if (!open_) return;
    // The order matters: the device must return every buffer before the headers are unprepared,
    // and the memory is freed only after the device is closed.
    wait_all_returned();
    reset_pool();
    trace("Closing device...\n");
    api_->close();
    trace("Device closed.\n");
    api_->free_buffers();
    buffers_.clear();
    open_ = false;
    fd = -1;
  }

  int output_data(const uint8_t* bytes, int32_t count) override {
    if (!open_) return -1;
    // Each pass queues at most one buffer: 40000 bytes go out as 16384, 16384 and 7232. A failure
    // returns -1 although earlier pieces may already be queued.
    while (count > 0) {
      tracef("%2d: Getting buffer...\n", in_use_.load());
      WaveBuffer* b = get_buffer();
      if (!b) {
        tracef("%2d: Waiting %dms...\n", in_use_.load(), static_cast<int>(wait_ms_));
        // The lock is not held while sleeping, so the callback can return a buffer in the
        // meantime.
        api_->sleep_ms(wait_ms_);
        tracef("%2d: Wait finished.\n", in_use_.load());
        continue;
      }
      tracef("%2d: Got buffer.\n", in_use_.load());
      const int32_t piece = count < WAVE_BUFFER_BYTES ? count : WAVE_BUFFER_BYTES;
      std::copy(bytes, bytes + piece, api_->buffer_data(b->index));
      tracef("%2d: Preparing buffer %d...\n", in_use_.load(), b->index);
      int rc = api_->prepare(b->index, piece);
      if (rc != 0) {
        player.message(MSG_ERROR, LEVEL_NORMAL, "waveOutPrepareHeader(): %s",
                       wave_out_error_text(rc).c_str());
        // The buffer goes back on the list unmarked, so nobody unprepares a header that was never
        // prepared.
        put_buffer(b);
        return -1;
      }
      // The flag is set before the write because the done message may arrive from the other thread
      // as soon as the buffer is queued. If the write fails, the flag stays and the next
      // get_buffer unprepares the header.
      b->prepared = true;
      tracef("%2d: Buffer %d prepared.\n", in_use_.load(), b->index);
      tracef("%2d: Queueing buffer %d...\n", in_use_.load(), b->index);
      rc = api_->write(b->index);
      if (rc != 0) {
        player.message(MSG_ERROR, LEVEL_NORMAL, "waveOutWrite(): %s",
                       wave_out_error_text(rc).c_str());
        put_buffer(b);
        return -1;
      }
      tracef("%2d: Buffer %d queued.\n", in_use_.load(), b->index);
      bytes += piece;
      count -= piece;
    }
    return 0;
  }

  int acntl(int request, void* argument) override {
    switch (request) {
      case REQ_DISCARD:
        if (open_) {
          trace("Resetting audio device.\n");
          // The reset makes the device give up its queued buffers, each with a done message; the
          // wait below lets those arrive before the pool is rebuilt.
          api_->reset();
          trace("Audio device reset.\n");
          wait_all_returned();
          reset_pool();
        }
        return 0;
      case REQ_FLUSH:
        if (open_) {
          // Without a reset the queued audio plays to its end, so this blocks until the last
          // buffer returns.
          wait_all_returned();
          reset_pool();
        }
        return 0;
      case REQ_GET_QUEUE_SIZE: {
        // 32 fragments give 131072 bytes for 8-bit mono and 524288 for 16-bit stereo, which is 32
        // full buffers.
        int32_t size = extra_param[0] * 4096;
        if (!(encoding & ENC_MONO)) size *= 2;
        if (encoding & ENC_16BIT) size *= 2;
        *static_cast<int32_t*>(argument) = size;
        return 0;
      }
      default:
        return -1;
    }
  }

  // The platform's callback (its own thread).
  void wave_out_message(uint32_t message, int buffer) override {
    player.message(MSG_INFO, LEVEL_DEBUG, "Msg: 0x%08X, Num. buffers in use: %d", message,
                   in_use_.load());
    switch (message) {
      case platform::WAVE_OUT_MSG_DONE:
        // An index outside the pool is ignored, as it would put a stray address on the free list.
        if (buffer >= 0 && buffer < static_cast<int>(buffers_.size())) {
          tracef("%2d: Putting buffer...\n", in_use_.load());
          put_buffer(&buffers_[static_cast<size_t>(buffer)]);
          tracef("%2d: Buffer put.\n", in_use_.load());
        }
        break;
      case platform::WAVE_OUT_MSG_OPEN:
        trace("Device opened (callback).\n");
        break;
      case platform::WAVE_OUT_MSG_CLOSE:
        trace("Device closed (callback).\n");
        break;
      default:
        tracef("%2d: Unknown play back event 0x%08X.\n", in_use_.load(), message);
        break;
    }
  }

 private:
  // The choice is made anew on each call, so device_lock must not be swapped while the pool is in
  // use.
  std::mutex& lock() { return player.core.device_lock ? *player.core.device_lock : own_lock_; }

  // Takes the head of the free list (null when every buffer is queued).
  WaveBuffer* get_buffer() {
    WaveBuffer* b;
    {
      std::lock_guard<std::mutex> guard(lock());
      b = free_list_;
      if (!b) return nullptr;
      free_list_ = b->next;
      b->next = nullptr;
      in_use_++;
    }
    // Once off the list the buffer belongs to this caller alone, so no lock is needed.
    // Unprepairing is left until here so that the callback only relinks the buffer.
    if (b->prepared) {
      api_->unprepare(b->index);
      b->prepared = false;
    }
    return b;
  }

  // Puts the buffer at the head, so the one returned last is reused first. The count drops after
  // the linking and under the same lock, so a reset_pool that follows a count of 0 waits for this
  // to finish.
  void put_buffer(WaveBuffer* b) {
    std::lock_guard<std::mutex> guard(lock());
    b->next = free_list_;
    free_list_ = b;
    in_use_--;
  }

  // Relies on the callback to lower the count. The caller must not hold the pool lock, or
  // put_buffer could never run.
  void wait_all_returned() {
    tracef("%2d: Waiting for all buffers to be dequeued...\n", in_use_.load());
    while (in_use_.load() > 0) api_->sleep_ms(wait_ms_);
    tracef("%2d: All buffers dequeued.\n", in_use_.load());
  }

  // Every buffer on the free list in index order.  Headers still prepared
  // from their last trip are unprepared here, so that none is freed or
  // reused while the device still counts it as prepared.
  void reset_pool() {
    trace("Resetting buffer pool...\n");
    std::lock_guard<std::mutex> guard(lock());
    free_list_ = nullptr;
    // Pushing from the last index down leaves buffer 0 at the head.
    for (size_t i = buffers_.size(); i-- > 0;) {
      WaveBuffer& b = buffers_[i];
      if (b.prepared) api_->unprepare(b.index);
      b.prepared = false;
      b.next = free_list_;
      free_list_ = &b;
    }
    in_use_ = 0;
    trace("Buffer pool reset.\n");
  }

  void trace(const char* line) { api_->trace(line); }
  template <typename... Args>
  void tracef(const char* format, Args... args) {
    // snprintf cuts longer lines to 127 characters.
    char line[128];
    std::snprintf(line, sizeof line, format, args...);
    api_->trace(line);
  }

  std::unique_ptr<platform::WaveOutApi> api_;
  std::vector<WaveBuffer> buffers_;
  WaveBuffer* free_list_ = nullptr;
  // Atomic because the wait loop and the trace lines read it without the lock.
  std::atomic<int> in_use_{0};
  unsigned wait_ms_ = 0;
  bool open_ = false;
  std::mutex own_lock_;  // when the driver made no device lock (tests)
};

}  // namespace

// Codes 0 to 12 and 32 to 35 have fixed texts: 33 gives "still something playing". Others keep
// their number, wave errors counted from 32, so 40 reads "Unknown wave error 8".
std::string wave_out_error_text(int code) {
  static constexpr const char* SYSTEM_ERRORS[] = {
      "no error",
      "unspecified error",
      "device ID out of range",
      "driver failed enable",
      "device already allocated",
      "device handle is invalid",
      "no device driver present",
      "memory allocation error",
      "function isn't supported",
      "error value out of range",
      "invalid flag passed",
      "invalid parameter passed",
      "handle being used",
  };
  static constexpr const char* WAVE_ERRORS[] = {
      "unsupported wave format",
      "still something playing",
      "header not prepared",
      "device is synchronous",
  };
  char text[64];
  if (code >= 0 && code <= 12) return SYSTEM_ERRORS[code];
  if (code >= 32 && code <= 35) return WAVE_ERRORS[code - 32];
  if (code < 32)
    std::snprintf(text, sizeof text, "Unknown multimedia error %d", code);
  else
    std::snprintf(text, sizeof text, "Unknown wave error %d", code - 32);
  return text;
}

// The mode takes ownership of the API object; the device is not touched until open_output.
std::unique_ptr<PlayMode> make_wave_out_mode(Player& player,
                                             std::unique_ptr<platform::WaveOutApi> api) {
  return std::make_unique<WaveOutMode>(player, std::move(api));
}
