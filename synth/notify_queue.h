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
#include "base/core_state.h"

struct Player;

// Called at every notify_queue_run while it is attached (the window
// interface's panel refresh).
class NotifyRunListener {
 public:
  virtual ~NotifyRunListener() = default;
  virtual void notify_queue_ran() = 0;
};

// Entry kinds: what carrying the entry out does.
enum : int {
  NOTIFY_NODE_WRD = 1,     // a WRD command to the WRD tracer (argument1 code, argument2 value)
  NOTIFY_NODE_SHERRY = 2,  // a Sherry command (argument1 the data reference)
  NOTIFY_NODE_EVENT = 4,   // a notification to the interface
};

struct NotifyNode {
  int32_t due = 0;  // output sample time
  int kind = 0;     // NOTIFY_NODE_
  int32_t argument1 = 0, argument2 = 0;
  NotifyEvent event;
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
  NotifyRunListener* run_listener = nullptr;
  // Set while a flush delivers everything.
  int flushing = 0;
};

// Queue a WRD command, a Sherry command, or the delivery of a notification.
// The entry is held when the interface traces and the output is a real-time
// device (PMF_TIMED_QUEUE); otherwise it is carried out at once when the
// interface is open.
void queue_wrd_command(Player& p, int32_t code, int32_t value);
void queue_sherry_command(Player& p, int32_t data_reference);
void queue_notification(Player& p, const NotifyEvent& event);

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
// Attaches the listener of every run (null detaches).
void notify_queue_set_run_listener(Player& p, NotifyRunListener* listener);
// Empties the queue and clears all its state.
void notify_queue_reset(Player& p);

// Hands a notification to the selected interface (what a queued
// notification does when it is carried out).
void deliver_notification(Player& p, const NotifyEvent& event);

// Player::send_notify's scheduler (CoreState::notify_scheduler): holds a
// follow notification in the queue while the interface traces a real-time
// output.
class NotifyQueueScheduler final : public NotifyScheduler {
 public:
  explicit NotifyQueueScheduler(Player& player) : player_(player) {}
  bool hold(const NotifyEvent& event) override;

 private:
  Player& player_;
};
