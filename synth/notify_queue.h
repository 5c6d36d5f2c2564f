// The notification queue: notifications and WRD commands held back until
// the audio they belong to is being heard.  Each entry carries the output
// sample time at which it was made; the audio queue calls
// notify_queue_run whenever it has handed data to the device, and the
// entries whose time the device has reached are carried out.  With a file
// output, or an interface that does not trace, everything is carried out
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/control.h"

struct Player;

// The operations a queue entry calls.
using NotifyCall1 = void (*)(Player& player, int32_t argument);
using NotifyCall2 = void (*)(Player& player, int32_t argument1, int32_t argument2);
using NotifyDeliver = void (*)(Player& player, const NotifyEvent& event);
// Called at every notify_queue_run (the window interface's panel refresh).
using NotifyLoopHook = void (*)(Player& player);

// Entry kinds.
enum : int {
  NOTIFY_NODE_CALL1 = 1,
  NOTIFY_NODE_CALL2 = 2,
  NOTIFY_NODE_EVENT = 4,
};

struct NotifyNode {
  int32_t due = 0;  // output sample time
  int kind = 0;     // NOTIFY_NODE_
  int32_t argument1 = 0, argument2 = 0;
  NotifyEvent event;
  NotifyCall1 call1 = nullptr;
  NotifyCall2 call2 = nullptr;
  NotifyDeliver deliver = nullptr;
  std::string text;  // copy of a program notification's instrument name
  NotifyNode* next = nullptr;
};

struct NotifyQueue {
  NotifyQueue() = default;
  NotifyQueue(const NotifyQueue&) = delete;
  NotifyQueue& operator=(const NotifyQueue&) = delete;

  static constexpr int NODES_PER_CHUNK = 256;

  NotifyNode* head = nullptr;
  NotifyNode* tail = nullptr;
  NotifyNode* free_list = nullptr;
  // The node pool: chunks of NODES_PER_CHUNK, released by a flush.
  std::vector<std::unique_ptr<NotifyNode[]>> pool;
  // Added to the audio queue's played-frame count to give the output time.
  int32_t time_offset = 0;
  // The position seen by the previous run (-1 none).
  int32_t last_position = -1;
  NotifyLoopHook loop_hook = nullptr;
  // Set while a flush delivers everything.
  int flushing = 0;
};

// Queue a call with one or two arguments, or the delivery of a notification.
// A null action does nothing.  The entry is held when the interface traces
// and the output is a real-time device (PMF_TIMED_QUEUE); otherwise the
// action runs at once when the interface is open.
void queue_call(Player& p, NotifyCall1 action, int32_t argument);
void queue_call2(Player& p, NotifyCall2 action, int32_t argument1, int32_t argument2);
void queue_notification(Player& p, NotifyDeliver action, const NotifyEvent& event);

// Carries out the entries that are due; 1 while entries remain, else 0.
int notify_queue_run(Player& p);
// Carries out every entry now and releases the node pool.
void notify_queue_flush(Player& p);
// The output time being heard, or -1 when the audio queue cannot tell.
int32_t notify_queue_current_position(Player& p);
// -1 with nothing queued, 0 when the position is unknown, else the frames
// until the first entry is due (never negative).
int32_t notify_queue_wait_time(Player& p);
void notify_queue_set_time_offset(Player& p, int32_t offset);
void notify_queue_set_loop_hook(Player& p, NotifyLoopHook hook);
// Empties the queue and clears all its state.
void notify_queue_reset(Player& p);

// Hands a notification to the selected interface (the action of queued
// notifications).
void deliver_notification(Player& p, const NotifyEvent& event);

// Wires the queue into the player: Player::send_notify with the follow flag
// queues through it, and the audio queue runs, flushes and asks it for its
// wait time.
void install_notify_queue(Player& p);
