// The audio queue between the renderer and the selected PlayMode.
//
// Every rendered block passes through it: output effects, conversion to the
// mode's encoding, then the mode's output_data.  For files it is a thin
// pass-through.  A real-time device (PMF_PCM_STREAM | PMF_TIMED_QUEUE) also
// gets a software queue of fixed-size buckets in front of its own queue and
// a clock-based estimate of what has been heard; the fields for that are
// here, and the operations below take the real-time branches where noted.
// The queue reads time and sleeps through `clock` (the system clock when
// null), so that tests drive it with a manual clock and a simulated device.
#pragma once

#include <cstdint>
#include <vector>

struct Player;
namespace platform {
class Clock;
}

// The audio queue's client, the synthesizer (synth/audio_client.h): the
// output effects every block passes through before conversion, and the
// notification queue that times the displays to what the device has played.
class AudioQueueClient {
 public:
  virtual ~AudioQueueClient() = default;
  // Output effects on one block of the 32-bit mix (interleaved frames).
  virtual void block_effects(int32_t* buffer, int32_t frames) = 0;
  // Clears the effects' state (at setup and flush).
  virtual void effects_reset() = 0;
  // Carries out the notifications that are due: 1 while entries remain,
  // else 0.
  virtual int notify_run() = 0;
  // Carries out every notification now.
  virtual void notify_flush() = 0;
  // The frames until the next notification is due: 0 due or unknown, -1
  // none queued.
  virtual int32_t notify_wait_time() = 0;
};

// One bucket of the software queue: a slice of AudioQueue::bucket_data.
struct AudioBucket {
  uint8_t* data = nullptr;
  int32_t filled = 0;  // bytes
  AudioBucket* next = nullptr;
};

struct AudioQueue {
  int32_t bytes_per_frame = 4;
  int32_t device_queue_size = 0;  // bytes the device holds (0: not real-time)
  int32_t bucket_size = 0;        // bytes per bucket, largest single device write
  double bucket_time = 0;         // seconds of one bucket
  int32_t bucket_count = 0;

  std::vector<AudioBucket> buckets;
  std::vector<uint8_t> bucket_data;  // bucket_size * bucket_count bytes
  AudioBucket* free_list = nullptr;
  AudioBucket* head = nullptr;
  AudioBucket* tail = nullptr;

  int32_t start_count = 0;  // frames to add before output starts (0: none)
  bool filling = false;
  int32_t add_count = 0;  // frames added since the last flush

  // Clock estimate of played frames: play_offset frames were heard before
  // play_start_time; play_counter frames have been written since.
  int64_t play_counter = 0;
  int64_t play_offset = 0;
  double play_start_time = 0;

  double soft_buffer_time = 0;  // last set_soft_queue values
  double fill_start_time = 0;

  // Millisecond tick at the first use of the clock (clock reads seconds since).
  bool clock_started = false;
  uint32_t clock_origin = 0;
  platform::Clock* clock = nullptr;  // null: the system clock
  // Set by the start-up wiring (app/wiring.cpp); a queue is not used
  // without one.
  AudioQueueClient* client = nullptr;
};

// After the mode is opened and whenever its rate or encoding changes.
void audio_queue_setup(Player& player);
// Soft buffer seconds and fill-start seconds; negative values keep the
// previous ones.  Only real-time modes have a software queue.
void audio_queue_set_soft_queue(Player& player, double soft_seconds, double fill_start_seconds);
// Adds a block of `frames` frames (converted in place): 0, or -1 when the
// mode failed.  A count of 0 only feeds the device.
int audio_queue_add(Player& player, int32_t* buffer, int32_t frames);
// End of a file (discard = false) or a stop (discard = true): 0, -1, or the
// code of a user command that ended the wait.
int audio_queue_flush(Player& player, bool discard);
// Pushes the software queue out without waiting for the device.
int audio_queue_soft_flush(Player& player);
// Frames heard so far, or -1 when that cannot be known (file output).
int32_t audio_queue_played_frames(Player& player);
// Frames queued in the device; frames in the software queue; the device
// queue in frames (0 for non-real-time modes).
int32_t audio_queue_device_filled(Player& player);
int32_t audio_queue_soft_filled(Player& player);
int32_t audio_queue_device_queue_frames(Player& player);
// Writes as many full buckets as the device takes without blocking.
int audio_queue_fill_nonblocking(Player& player);
