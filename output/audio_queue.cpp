// The audio queue.  File output is a pass-through: effects, conversion and
// one output_data call per block.  The real-time parts (the software queue
// of buckets and the waits that keep a device fed) are built on the same
// fields; until the sound-device driver exists no mode reaches them with a
// software queue, and a real-time mode is fed directly in bucket-sized
// writes.
#include "output/audio_queue.h"

#include <cmath>

#include "core/player.h"
#include "output/play_mode.h"
#include "platform/platform.h"

namespace {

constexpr int32_t DEFAULT_BUCKET_FRAMES = 4096;
constexpr double MAX_BUCKET_SECONDS = 0.2;

bool is_pcm(const PlayMode* mode) { return mode && (mode->flags & PMF_PCM_STREAM); }

bool is_realtime(const PlayMode* mode) {
  return mode &&
         (mode->flags & (PMF_PCM_STREAM | PMF_TIMED_QUEUE)) == (PMF_PCM_STREAM | PMF_TIMED_QUEUE);
}

int32_t mode_rate(const PlayMode* mode) { return mode->rate > 0 ? mode->rate : 32000; }

// Seconds since the queue first read the clock.
double clock_now(AudioQueue& q) {
  const uint32_t now = platform::tick_ms();
  if (!q.clock_started) {
    q.clock_started = true;
    q.clock_origin = now;
  }
  return static_cast<uint32_t>(now - q.clock_origin) / 1000.0;
}

void reset_effects(Player& player) {
  if (player.out.effects_reset) player.out.effects_reset(player);
}

void release_buckets(AudioQueue& q) {
  q.buckets.clear();
  q.bucket_data.clear();
  q.bucket_count = 0;
  q.free_list = q.head = q.tail = nullptr;
}

void reset_counters(AudioQueue& q) {
  q.play_counter = 0;
  q.play_offset = 0;
  q.add_count = 0;
}

// Hands bytes to the mode: the play counter grows by their frames, and a
// real-time mode never gets more than one bucket per call.
int write_to_device(Player& player, const uint8_t* bytes, int32_t count) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  q.play_counter += count / q.bytes_per_frame;
  if (!is_realtime(mode) || q.bucket_size <= 0) return mode->output_data(bytes, count);
  while (count > 0) {
    const int32_t piece = count < q.bucket_size ? count : q.bucket_size;
    if (mode->output_data(bytes, piece) == -1) return -1;
    bytes += piece;
    count -= piece;
  }
  return 0;
}

// Frames played by the clock since play_start_time, as a count of the rate.
int64_t elapsed_frames(Player& player) {
  AudioQueue& q = player.out.queue;
  const double elapsed = (clock_now(q) - q.play_start_time) * mode_rate(player.out.play_mode);
  return static_cast<int64_t>(elapsed);
}

bool head_full(const AudioQueue& q) { return q.head && q.head->filled == q.bucket_size; }

// Takes the head bucket off the queue and puts it on the free list.
void recycle_head(AudioQueue& q) {
  AudioBucket* b = q.head;
  q.head = b->next;
  if (!q.head) q.tail = nullptr;
  b->filled = 0;
  b->next = q.free_list;
  q.free_list = b;
}

}  // namespace

void audio_queue_setup(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return;
  q.bytes_per_frame = bytes_per_frame(mode->encoding);
  if (!is_realtime(mode)) {
    q.device_queue_size = 0;
    release_buckets(q);
  } else {
    const int32_t rate = mode_rate(mode);
    int32_t answer = 0;
    q.bucket_size = (mode->acntl(REQ_GET_FRAGMENT_SIZE, &answer) != -1 && answer > 0)
                        ? answer
                        : q.bytes_per_frame * DEFAULT_BUCKET_FRAMES;
    answer = 0;
    if (mode->acntl(REQ_GET_QUEUE_SIZE, &answer) != -1) {
      const int64_t limit = int64_t{rate} * q.bytes_per_frame * 2;  // two seconds
      q.device_queue_size = static_cast<int32_t>(answer > limit ? limit : answer);
      while (q.bucket_size > q.bytes_per_frame && q.device_queue_size < 2 * q.bucket_size)
        q.bucket_size /= 2;
    } else {
      // Measuring an unknown device queue comes with the sound-device
      // driver; until then take the sizes that measuring falls back to.
      q.bucket_size = q.bytes_per_frame * DEFAULT_BUCKET_FRAMES;
      q.device_queue_size = q.bytes_per_frame * 2 * DEFAULT_BUCKET_FRAMES;
    }
    q.bucket_time = static_cast<double>(q.bucket_size) / q.bytes_per_frame / rate;
    while (q.bucket_size > q.bytes_per_frame && q.bucket_time > MAX_BUCKET_SECONDS) {
      q.bucket_size /= 2;
      q.bucket_time = static_cast<double>(q.bucket_size) / q.bytes_per_frame / rate;
    }
    q.device_queue_size -= q.device_queue_size % q.bytes_per_frame;
    player.message(MSG_INFO, LEVEL_DEBUG, "Audio device queue size: %d bytes", q.device_queue_size);
    player.message(MSG_INFO, LEVEL_DEBUG, "Write bucket size: %d bytes (%d msec)", q.bucket_size,
                   static_cast<int>(std::lround(q.bucket_time * 1000)));
  }
  reset_effects(player);
  q.add_count = 0;
}

void audio_queue_set_soft_queue(Player& player, double soft_seconds, double fill_start_seconds) {
  AudioQueue& q = player.out.queue;
  if (soft_seconds < 0) soft_seconds = q.soft_buffer_time;
  if (fill_start_seconds < 0) fill_start_seconds = q.fill_start_time;
  q.soft_buffer_time = soft_seconds;
  q.fill_start_time = fill_start_seconds;
  // The software queue itself belongs to the sound-device driver's
  // arrival; until then no mode gets buckets and blocks go straight out.
  release_buckets(q);
  q.start_count = 0;
  q.filling = false;
  q.play_counter = 0;
  q.play_offset = 0;
}

int audio_queue_add(Player& player, int32_t* buffer, int32_t frames) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!is_pcm(mode)) return 0;
  if (frames <= 0) {
    if (q.filling || !head_full(q) || !is_realtime(mode)) return 0;
    return audio_queue_fill_nonblocking(player);
  }
  q.add_count += frames;
  if (player.out.block_effects) player.out.block_effects(player, buffer, frames);
  const int32_t bytes = convert_output(buffer, frames, mode->encoding);
  // No buckets (file output, or a device without a software queue, which is
  // every device until its driver arrives): straight to the mode.  The
  // bucket filling of a real-time device's software queue goes here.
  return write_to_device(player, reinterpret_cast<uint8_t*>(buffer), bytes);
}

int audio_queue_flush(Player& player, bool discard) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return 0;
  q.add_count = 0;
  reset_effects(player);
  if (discard) {
    if (player.out.notify_flush) player.out.notify_flush(player);
    if (mode->acntl(REQ_DISCARD, nullptr) != -1) {
      while (q.head) recycle_head(q);
      reset_counters(q);
      q.filling = q.start_count > 0;
      return 0;
    }
    player.message(MSG_ERROR, LEVEL_NORMAL, "ERROR: Can't discard audio buffer");
  }
  if (!is_realtime(mode)) {
    mode->acntl(REQ_FLUSH, nullptr);
    reset_counters(q);
    return 0;
  }
  // A real-time mode without a software queue: everything went straight to
  // the device, which plays it out on REQ_FLUSH.
  mode->acntl(REQ_OUTPUT_FINISH, nullptr);
  if (player.out.notify_flush) player.out.notify_flush(player);
  mode->acntl(REQ_FLUSH, nullptr);
  reset_counters(q);
  return 0;
}

int audio_queue_soft_flush(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return 0;
  while (q.head) {
    if (q.head->filled < q.bucket_size)
      for (int32_t i = q.head->filled; i < q.bucket_size; ++i) q.head->data[i] = 0;
    if (write_to_device(player, q.head->data, q.bucket_size) == -1) return -1;
    recycle_head(q);
  }
  mode->acntl(REQ_OUTPUT_FINISH, nullptr);
  return 0;
}

int32_t audio_queue_played_frames(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return -1;
  int32_t answer = 0;
  if (mode->acntl(REQ_GET_SAMPLES, &answer) != -1) {
    q.play_offset = answer;
    q.play_counter = 0;
    q.play_start_time = clock_now(q);
    return answer;
  }
  if (!is_realtime(mode)) return -1;
  if (q.play_counter == 0) {
    q.play_start_time = clock_now(q);
    return static_cast<int32_t>(q.play_offset);
  }
  const int64_t elapsed = elapsed_frames(player);
  if (elapsed >= q.play_counter) {
    q.play_offset += q.play_counter;
    q.play_counter = 0;
    q.play_start_time = clock_now(q);
    return static_cast<int32_t>(q.play_offset);
  }
  return static_cast<int32_t>(q.play_offset + elapsed);
}

int32_t audio_queue_device_filled(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!is_realtime(mode)) return 0;
  int32_t answer = 0;
  if (mode->acntl(REQ_GET_FILLED, &answer) != -1) return answer;
  if (q.play_counter == 0) return 0;
  const int64_t elapsed = elapsed_frames(player);
  return elapsed >= q.play_counter ? 0 : static_cast<int32_t>(q.play_counter - elapsed);
}

int32_t audio_queue_soft_filled(Player& player) {
  const AudioQueue& q = player.out.queue;
  int64_t bytes = 0;
  for (const AudioBucket* b = q.head; b; b = b->next) bytes += b->filled;
  return static_cast<int32_t>(bytes / q.bytes_per_frame);
}

int32_t audio_queue_device_queue_frames(Player& player) {
  const AudioQueue& q = player.out.queue;
  return q.device_queue_size / q.bytes_per_frame;
}

int audio_queue_fill_nonblocking(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!head_full(q) || !is_realtime(mode)) return 0;
  int32_t room = 0;
  if (mode->acntl(REQ_GET_FILLABLE, &room) == -1)
    room = audio_queue_device_queue_frames(player) - audio_queue_device_filled(player);
  int64_t buckets = int64_t{room} * q.bytes_per_frame / q.bucket_size;
  while (buckets-- > 0 && head_full(q)) {
    if (write_to_device(player, q.head->data, q.bucket_size) == -1) return -1;
    recycle_head(q);
  }
  return 0;
}
