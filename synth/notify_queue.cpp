// The notification queue: a first-in first-out list of timed entries taken
// from a pool of nodes that a flush releases as a whole.
#include "synth/notify_queue.h"

#include <climits>

#include "base/player.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/dispatch.h"
#include "synth/synth_state.h"
#include "synth/wrd_sink.h"

namespace {

// The WRD tracer's markers around a burst of commands carried out at once.
constexpr int WRD_BURST_START = '=';
constexpr int WRD_BURST_END = '>';
constexpr int WRD_NO_VALUE = 0x7FFF;

bool interface_open(const Player& p) { return p.ctl && p.ctl->opened; }
bool interface_traces(const Player& p) { return p.ctl && p.ctl->trace; }

// The output time an entry made now is due at: the sample clock for a
// real-time device, -1 (not held) for anything else.
int32_t due_time(const Player& p) {
  const PlayMode* mode = p.out.play_mode;
  if (mode && (mode->flags & PMF_TIMED_QUEUE)) return p.synth.sample_clock;
  return -1;
}

// True when an entry due at `due` is to be held.
bool holds(const Player& p, int32_t due) { return interface_traces(p) && due >= 0; }

NotifyNode* take_node(NotifyQueue& q) {
  if (!q.free_list) {
    q.pool.push_back(std::make_unique<NotifyNode[]>(NotifyQueue::NODES_PER_CHUNK));
    NotifyNode* chunk = q.pool.back().get();
    for (int i = 0; i < NotifyQueue::NODES_PER_CHUNK; i++) {
      chunk[i].next = q.free_list;
      q.free_list = &chunk[i];
    }
  }
  NotifyNode* node = q.free_list;
  q.free_list = node->next;
  node->next = nullptr;
  node->text.clear();
  return node;
}

void append(NotifyQueue& q, NotifyNode* node) {
  if (q.tail)
    q.tail->next = node;
  else
    q.head = node;
  q.tail = node;
}

// Unlinks the first node (the queue must not be empty).
NotifyNode* pop_head(NotifyQueue& q) {
  NotifyNode* node = q.head;
  q.head = node->next;
  if (!q.head) q.tail = nullptr;
  node->next = nullptr;
  return node;
}

void recycle(NotifyQueue& q, NotifyNode* node) {
  node->next = q.free_list;
  q.free_list = node;
}

// Carries out one entry (nothing for a closed interface).
void carry_out(Player& p, NotifyNode& node) {
  if (!interface_open(p)) return;
  switch (node.kind) {
    case NOTIFY_NODE_WRD:
      wrd_command(p, node.argument1, node.argument2);
      break;
    case NOTIFY_NODE_SHERRY:
      sherry_command(p, node.argument1);
      break;
    case NOTIFY_NODE_EVENT:
      // A text carried by the notification points at the node's own copy.
      if (!node.text.empty()) node.event.value3 = reinterpret_cast<intptr_t>(node.text.c_str());
      deliver_notification(p, node.event);
      break;
    default:
      break;
  }
}

// A node of the kind, due now, when the queue is to hold it; otherwise null
// after `run_now` has carried the entry out at once (for an open interface).
template <typename RunNow>
NotifyNode* hold_or_run(Player& p, int kind, RunNow run_now) {
  const int32_t due = due_time(p);
  if (!holds(p, due)) {
    if (interface_open(p)) run_now();
    return nullptr;
  }
  NotifyNode* node = take_node(p.synth.notify_queue);
  node->due = due;
  node->kind = kind;
  return node;
}

void wrd_marker(Player& p, int code) {
  p.synth.wrd->collect(code, WRD_NO_VALUE);
}

}  // namespace

bool NotifyQueueScheduler::hold(const NotifyEvent& event) {
  if (!holds(player_, due_time(player_))) return false;
  queue_notification(player_, event);
  return true;
}

void deliver_notification(Player& p, const NotifyEvent& event) {
  if (interface_open(p)) p.ctl->notify(&event);
}

void queue_sherry_command(Player& p, int32_t data_reference) {
  NotifyNode* node =
      hold_or_run(p, NOTIFY_NODE_SHERRY, [&] { sherry_command(p, data_reference); });
  if (!node) return;
  node->argument1 = data_reference;
  append(p.synth.notify_queue, node);
}

void queue_wrd_command(Player& p, int32_t code, int32_t value) {
  NotifyNode* node = hold_or_run(p, NOTIFY_NODE_WRD, [&] { wrd_command(p, code, value); });
  if (!node) return;
  node->argument1 = code;
  node->argument2 = value;
  append(p.synth.notify_queue, node);
}

void queue_notification(Player& p, const NotifyEvent& event) {
  NotifyNode* node = hold_or_run(p, NOTIFY_NODE_EVENT, [&] { deliver_notification(p, event); });
  if (!node) return;
  node->event = event;
  // The instrument name of a program notification lives in a string the
  // next program change on the channel replaces: the node keeps a copy.
  if (event.kind == NOTIFY_PROGRAM && event.value3 != 0) {
    node->text = reinterpret_cast<const char*>(event.value3);
    if (node->text.empty()) node->text.push_back('\0');  // keep "" distinct from none
  }
  append(p.synth.notify_queue, node);
}

int notify_queue_run(Player& p) {
  NotifyQueue& q = p.synth.notify_queue;
  if (q.run_listener) q.run_listener->notify_queue_ran();
  if (!q.head) {
    q.tail = nullptr;
    return 0;
  }
  int32_t position = notify_queue_current_position(p);
  if (position == -1 || !interface_traces(p)) position = INT32_MAX;
  bool delivered = false;
  while (q.head && q.head->due <= position && position > 0) {
    NotifyNode* node = pop_head(q);
    carry_out(p, *node);
    if (node->kind == NOTIFY_NODE_EVENT) delivered = true;
    recycle(q, node);
  }
  if (delivered) p.send_notify(NOTIFY_REFRESH);
  if (q.head) {
    // A stalled position still lets the queue drain, one sample per call.
    if (!delivered && position == q.last_position) q.head->due--;
    q.last_position = position;
    return 1;
  }
  q.tail = nullptr;
  return 0;
}

void notify_queue_flush(Player& p) {
  NotifyQueue& q = p.synth.notify_queue;
  q.flushing = 1;
  wrd_marker(p, WRD_BURST_START);
  while (q.head) {
    NotifyNode* node = pop_head(q);
    carry_out(p, *node);
    recycle(q, node);
  }
  wrd_marker(p, WRD_BURST_END);
  q.head = q.tail = q.free_list = nullptr;
  q.pool.clear();
  p.send_notify(NOTIFY_REFRESH);
  q.flushing = 0;
}

int32_t notify_queue_current_position(Player& p) {
  const int32_t played = audio_queue_played_frames(p);
  if (played == -1) return -1;
  return played + p.synth.notify_queue.time_offset;
}

int32_t notify_queue_wait_time(Player& p) {
  const NotifyQueue& q = p.synth.notify_queue;
  if (!q.head) return -1;
  const int32_t position = notify_queue_current_position(p);
  if (position == -1) return 0;
  // run carries nothing out before the first frame has been heard, so an
  // entry due at 0 is a frame away while the position is still 0; a 0
  // here would have the audio queue poll without ever waiting.
  const int64_t earliest = q.head->due > 0 ? q.head->due : 1;
  const int64_t wait = earliest - position;
  return wait > 0 ? static_cast<int32_t>(wait) : 0;
}

void notify_queue_set_time_offset(Player& p, int32_t offset) {
  p.synth.notify_queue.time_offset = offset;
}

void notify_queue_set_run_listener(Player& p, NotifyRunListener* listener) {
  p.synth.notify_queue.run_listener = listener;
}

void notify_queue_reset(Player& p) {
  NotifyQueue& q = p.synth.notify_queue;
  q.head = q.tail = q.free_list = nullptr;
  q.pool.clear();
  q.time_offset = 0;
  q.last_position = -1;
  q.run_listener = nullptr;
  q.flushing = 0;
}
