// The audio queue.  File output is a pass-through: effects, conversion and
// one output_data call per block.  A real-time device gets a software queue
// of fixed-size buckets in front of its own queue: output starts once the
// fill-start amount has been added, full buckets go to the device while it
// has room, and a clock estimates what has been heard so that the
// notification queue can follow the sound.
#include "output/audio_queue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/output_format.h"
#include "base/player.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "platform/sound_device.h"

namespace {

constexpr int32_t DEFAULT_BUCKET_FRAMES = 4096;
constexpr double MAX_BUCKET_SECONDS = 0.2;
// Measuring a device that does not tell its queue size.
constexpr int ESTIMATE_ATTEMPTS = 4;
constexpr double ESTIMATE_MAX_SECONDS = 1.0;
constexpr int64_t ESTIMATE_MAX_BYTES = 0x80000;
// The end-of-file wait stops this long before the device should be empty.
constexpr double DRAIN_MARGIN_SECONDS = 0.1;

bool is_pcm(const PlayMode* mode) { return mode && (mode->flags & PMF_PCM_STREAM); }

bool is_realtime(const PlayMode* mode) {
  return mode &&
         (mode->flags & (PMF_PCM_STREAM | PMF_TIMED_QUEUE)) == (PMF_PCM_STREAM | PMF_TIMED_QUEUE);
}

int32_t mode_rate(const PlayMode* mode) { return output_rate_or_fallback(mode->rate); }

platform::Clock& clock_of(AudioQueue& q) { return q.clock ? *q.clock : platform::system_clock(); }

// Seconds since the queue first read the clock.
double clock_now(AudioQueue& q) {
  const uint32_t now = clock_of(q).tick_ms();
  if (!q.clock_started) {
    q.clock_started = true;
    q.clock_origin = now;
  }
  return static_cast<uint32_t>(now - q.clock_origin) / 1000.0;
}

// Sleeps for the playing time of `frames` frames.
void sleep_frames(Player& player, int64_t frames) {
  if (frames <= 0) return;
  AudioQueue& q = player.out.queue;
  clock_of(q).sleep_us(frames * 1000000 / mode_rate(player.out.play_mode));
}

void reset_effects(Player& player) { player.out.queue.client->effects_reset(); }

// 1 while notifications wait for their audio, else 0.
int notify_run(Player& player) { return player.out.queue.client->notify_run(); }

void notify_flush(Player& player) { player.out.queue.client->notify_flush(); }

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

void set_bucket_time(AudioQueue& q, int32_t rate) {
  q.bucket_time = static_cast<double>(q.bucket_size) / q.bytes_per_frame / rate;
}

// Hands bytes to the mode: the play counter grows by their frames, and a
// real-time mode never gets more than one bucket per call.
int write_to_device(Player& player, const uint8_t* bytes, int32_t count) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  // Nothing written was still playing: the clock for these frames starts
  // now, not when the played count was last asked for.
  if (q.play_counter == 0 && is_realtime(mode)) q.play_start_time = clock_now(q);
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
  // Both times are whole milliseconds of the tick counter: count in them
  // so that no rounding of the seconds loses a frame.
  const int64_t ms = std::llround((clock_now(q) - q.play_start_time) * 1000);
  return ms * mode_rate(player.out.play_mode) / 1000;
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

// Every queued bucket back on the free list.
void empty_queue(AudioQueue& q) {
  while (q.head) recycle_head(q);
}

// Copies as much of the bytes as fits into the tail bucket and further
// free buckets; returns the bytes taken.
int32_t copy_into_buckets(AudioQueue& q, const uint8_t* bytes, int32_t count) {
  int32_t taken = 0;
  while (taken < count) {
    if (!q.tail || q.tail->filled == q.bucket_size) {
      if (!q.free_list) break;
      AudioBucket* b = q.free_list;
      q.free_list = b->next;
      b->next = nullptr;
      b->filled = 0;
      if (q.tail)
        q.tail->next = b;
      else
        q.head = b;
      q.tail = b;
    }
    AudioBucket* t = q.tail;
    const int32_t n = std::min(count - taken, q.bucket_size - t->filled);
    std::memcpy(t->data + t->filled, bytes + taken, static_cast<size_t>(n));
    t->filled += n;
    taken += n;
  }
  return taken;
}

// Writes the head bucket, padded with silence to the full size (zero
// bytes, as the queue pads), and recycles it.
int write_head(Player& player) {
  AudioQueue& q = player.out.queue;
  AudioBucket* b = q.head;
  if (b->filled < q.bucket_size)
    std::memset(b->data + b->filled, 0, static_cast<size_t>(q.bucket_size - b->filled));
  const int rc = write_to_device(player, b->data, q.bucket_size);
  recycle_head(q);
  return rc;
}

// Waits for the device to play some of its queue, or for the next
// notification to fall due, whichever comes first.
void wait_a_while(Player& player) {
  const AudioQueue& q = player.out.queue;
  if (q.device_queue_size == 0) return;
  const int32_t fifth = audio_queue_device_queue_frames(player) / 5;
  const int32_t wait = player.out.queue.client->notify_wait_time();
  if (wait == 0) return;
  sleep_frames(player, wait == -1 ? fifth : std::min(wait, fifth));
}

// The commands that end the file or change what plays; others read while
// the device drains are dropped.
bool ends_file(int command) {
  switch (command) {
    case CMD_QUIT:
    case CMD_NEXT:
    case CMD_PREVIOUS:
    case CMD_REALLY_PREVIOUS:
    case CMD_RESTART:
    case CMD_LOAD_FILE:
    case CMD_STOP:
      return true;
    default:
      return false;
  }
}

// A pending user command that ends the file (a break counts as quitting),
// or CMD_NONE.
int pending_command(Player& player) {
  if (platform::interrupt_count().load() > 0) return CMD_QUIT;
  if (!player.ctl) return CMD_NONE;
  int value = 0;
  const int command = player.ctl->read_command(&value);
  if (ends_file(command)) return command;
  // A pause, seek or volume key waits for the playback loop.
  if (command != CMD_NONE) player.ctl->put_back_command(command, value);
  return CMD_NONE;
}

// Drops what the device and the queue hold after a command ended the wait.
int stop_for_command(Player& player, int command) {
  AudioQueue& q = player.out.queue;
  player.out.play_mode->acntl(REQ_DISCARD, nullptr);
  empty_queue(q);
  q.play_counter = 0;
  q.play_offset = 0;
  q.filling = q.start_count > 0;
  return command;
}

// Measures a device queue that the device does not tell, by timing writes
// of silence until one blocks.
void estimate_queue(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  const int32_t rate = mode_rate(mode);
  const int64_t bytes_per_second = int64_t{rate} * q.bytes_per_frame;
  for (int attempt = 1; attempt <= ESTIMATE_ATTEMPTS; attempt++) {
    // One bucket of silence in the device's encoding (mu-law and A-law
    // silence is not a zero byte).
    const int32_t frames = q.bucket_size / q.bytes_per_frame;
    std::vector<int32_t> silence(static_cast<size_t>(frames) * 2, 0);
    const int32_t bytes = convert_output(silence.data(), frames, mode->encoding);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(silence.data());
    const double bucket_seconds = static_cast<double>(bytes) / bytes_per_second;

    int64_t estimate = 0;
    const double t0 = clock_now(q);
    for (;;) {
      if (clock_now(q) - t0 > ESTIMATE_MAX_SECONDS) {
        player.message(MSG_WARNING, LEVEL_DEBUG, "Warning: Audio test is terminated");
        break;
      }
      const double before = clock_now(q);
      mode->output_data(data, bytes);
      const double dt = clock_now(q) - before;
      if (dt > bucket_seconds / 2 || dt > bucket_seconds || estimate > ESTIMATE_MAX_BYTES) break;
      estimate += static_cast<int64_t>(bytes_per_second * 0.9 * (bucket_seconds - dt));
      if (estimate > bytes_per_second * 2) {
        estimate = bytes_per_second * 2;
        break;
      }
    }
    mode->acntl(REQ_DISCARD, nullptr);

    if (estimate >= 2 * int64_t{q.bucket_size}) {
      q.device_queue_size = static_cast<int32_t>(estimate);
      return;
    }
    if (attempt == ESTIMATE_ATTEMPTS) {
      player.message(MSG_ERROR, LEVEL_VERBOSE, "Can't estimate audio queue length");
      q.bucket_size = q.bytes_per_frame * DEFAULT_BUCKET_FRAMES;
      q.device_queue_size = q.bytes_per_frame * 2 * DEFAULT_BUCKET_FRAMES;
      return;
    }
    player.message(MSG_WARNING, LEVEL_DEBUG, "Retry to estimate audio queue length (%d times)",
                   attempt);
    q.bucket_size /= 2;
    if (q.bucket_size < q.bytes_per_frame) q.bucket_size = q.bytes_per_frame;
  }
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
      estimate_queue(player);
    }
    set_bucket_time(q, rate);
    while (q.bucket_size > q.bytes_per_frame && q.bucket_time > MAX_BUCKET_SECONDS) {
      q.bucket_size /= 2;
      set_bucket_time(q, rate);
    }
    q.bucket_size -= q.bucket_size % q.bytes_per_frame;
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
  PlayMode* mode = player.out.play_mode;
  if (soft_seconds < 0) soft_seconds = q.soft_buffer_time;
  if (fill_start_seconds < 0) fill_start_seconds = q.fill_start_time;
  release_buckets(q);
  q.start_count = 0;
  if (is_realtime(mode) && q.bucket_time > 0 && q.bucket_size > 0) {
    const double count = std::trunc(soft_seconds / q.bucket_time);
    // Bounded by the bytes one int counts: a silly -q asks for no more.
    const double most = static_cast<double>(INT32_MAX / q.bucket_size);
    q.bucket_count = static_cast<int32_t>(std::clamp(count, 0.0, most));
    if (q.bucket_count > 0) {
      const double start = std::trunc(mode_rate(mode) * fill_start_seconds);
      q.start_count = static_cast<int32_t>(std::clamp(start, 0.0, static_cast<double>(INT32_MAX)));
      q.bucket_data.assign(static_cast<size_t>(q.bucket_count) * q.bucket_size, 0);
      q.buckets.assign(static_cast<size_t>(q.bucket_count), AudioBucket{});
      for (int32_t i = q.bucket_count; i-- > 0;) {
        AudioBucket& b = q.buckets[static_cast<size_t>(i)];
        b.data = q.bucket_data.data() + static_cast<size_t>(i) * q.bucket_size;
        b.next = q.free_list;
        q.free_list = &b;
      }
    }
  }
  q.filling = q.start_count > 0;
  q.play_counter = 0;
  q.play_offset = 0;
  q.soft_buffer_time = soft_seconds;
  q.fill_start_time = fill_start_seconds;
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
  q.client->block_effects(buffer, frames);
  const int32_t bytes = convert_output(buffer, frames, mode->encoding);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(buffer);
  if (q.bucket_count == 0) return write_to_device(player, data, bytes);

  q.filling = q.start_count >= q.add_count;
  if (!q.filling && head_full(q) && audio_queue_fill_nonblocking(player) == -1) return -1;

  int32_t done = 0;
  if (player.ctl && player.ctl->trace) {
    // A tracing interface: keep the notifications flowing while waiting for
    // room, rather than blocking in the device.
    for (;;) {
      notify_run(player);
      done += copy_into_buckets(q, data + done, bytes - done);
      if (done >= bytes) break;
      wait_a_while(player);
      notify_run(player);
      if (audio_queue_fill_nonblocking(player) == -1) return -1;
      q.filling = false;
    }
  } else {
    for (;;) {
      done += copy_into_buckets(q, data + done, bytes - done);
      if (done >= bytes) break;
      // No free bucket left: the oldest goes to the device, which blocks
      // until it has room.  Nothing is dropped.
      if (write_head(player) == -1) return -1;
      q.filling = false;
    }
  }
  return 0;
}

int audio_queue_flush(Player& player, bool discard) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return 0;
  q.add_count = 0;
  reset_effects(player);
  if (discard) {
    notify_flush(player);
    if (mode->acntl(REQ_DISCARD, nullptr) != -1) {
      empty_queue(q);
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

  // Everything queued goes to the device; the user may stop meanwhile.
  if (const int stopped = audio_queue_soft_flush(player); stopped != 0) return stopped;

  // Wait for the device to play out, delivering notifications as they fall
  // due.
  const int32_t rate = mode_rate(mode);
  const double end_time =
      clock_now(q) + static_cast<double>(audio_queue_device_filled(player)) / rate;
  for (int round = 0;; round++) {
    if (round > 0 && audio_queue_device_filled(player) < 1) break;
    const int command = pending_command(player);
    if (command != CMD_NONE) return stop_for_command(player, command);
    const bool pending = notify_run(player) != 0;
    const double now = clock_now(q);
    if (now >= end_time - DRAIN_MARGIN_SECONDS) break;
    if (!pending)
      clock_of(q).sleep_us(static_cast<int64_t>((end_time - now) * 1e6));
    else
      wait_a_while(player);
  }

  notify_flush(player);
  mode->acntl(REQ_FLUSH, nullptr);
  reset_counters(q);
  // The next file fills the queue again before output starts; until its
  // first block arrives the empty device must not read as a starving one.
  q.filling = q.start_count > 0;
  return 0;
}

int audio_queue_soft_flush(Player& player) {
  AudioQueue& q = player.out.queue;
  PlayMode* mode = player.out.play_mode;
  if (!mode) return 0;
  while (q.head) {
    if (write_head(player) == -1) return -1;
    notify_run(player);
    const int command = pending_command(player);
    if (command != CMD_NONE) return stop_for_command(player, command);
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
    if (write_head(player) == -1) return -1;
  }
  return 0;
}
