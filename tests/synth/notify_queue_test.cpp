// The notification queue against a scripted device whose played-frame count
// the test sets.
#include "synth/notify_queue.h"

#include <string>
#include <utility>
#include <vector>

#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/audio_client.h"
#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

// A device that reports `played` frames (negative: it cannot tell).
class ScriptedDevice : public PlayMode {
 public:
  // The tests vary only the flags: a mode without PMF_TIMED_QUEUE gets its notifications at once,
  // while one with it has them held until the position reported through acntl reaches them.
  ScriptedDevice(Player& owner, int32_t mode_flags)
      : PlayMode(owner, "scripted", 'x', 44100, ENC_SIGNED | ENC_16BIT, mode_flags, 0, "") {}
  int open_output() override { return 0; }
  void close_output() override {}
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int request, void* argument) override {
    // A refused request leaves the argument unwritten, so a caller has to look at the return value
    // before it reads a count.
    if (request != REQ_GET_SAMPLES || played < 0) return -1;
    *static_cast<int32_t*>(argument) = played;
    return 0;
  }
  int32_t played = -1;
};

// Records what it is told, with the text of program notifications and the
// queue's flushing flag at the time.
class TracingInterface : public RecordingInterface {
 public:
  // Holding needs a tracing interface and delivery an opened one, so both are switched on here and
  // single tests switch one off.
  explicit TracingInterface(Player& owner) : player(owner) {
    trace = 1;
    opened = 1;
  }
  void notify(const NotifyEvent* e) override {
    RecordingInterface::notify(e);
    // Sampled during the call because notify_queue_flush has cleared the flag again by the time it
    // returns.
    flushing.push_back(player.synth.notify_queue.flushing);
    // The text is copied during the call, while the pointer is still good. Other kinds push an
    // empty string, so that texts gains one element per notification and its indexes follow the
    // order of delivery.
    texts.push_back(e->kind == NOTIFY_PROGRAM && e->value3
                        ? std::string(reinterpret_cast<const char*>(e->value3))
                        : std::string());
  }
  Player& player;
  std::vector<int> flushing;
  std::vector<std::string> texts;

  // The kinds and first values delivered, NOTIFY_REFRESH left out.
  std::vector<std::pair<int, intptr_t>> delivered() const {
    std::vector<std::pair<int, intptr_t>> out;
    for (const NotifyEvent& e : notified)
      if (e.kind != NOTIFY_REFRESH) out.emplace_back(e.kind, e.value1);
    return out;
  }
  int refreshes() const {
    int n = 0;
    for (const NotifyEvent& e : notified) n += e.kind == NOTIFY_REFRESH;
    return n;
  }
};

using Delivered = std::vector<std::pair<int, intptr_t>>;

class NotifyQueueTest : public ::testing::Test {
 protected:
  // A position of 0 makes the device able to answer, so entries with a later time are held from
  // the start. Everything is wired to the player by address, and the fixture's members therefore
  // have to stay where they are for the whole test.
  void SetUp() override {
    device.played = 0;
    p.ctl = &ui;
    p.out.play_mode = &device;
    p.core.notify_scheduler = &scheduler;
    p.out.queue.client = &client;
    wrd_sink.connect(p);
  }
  // A notification made at output time t.
  void at(int32_t t, int kind, intptr_t value) {
    // The clock stays at t afterwards, so a command queued next without at() is stamped with the
    // same time.
    p.synth.sample_clock = t;
    p.send_notify(kind, value, 0, 0, 0, 1);
  }
  int queued() const {
    int n = 0;
    for (const NotifyNode* node = p.synth.notify_queue.head; node; node = node->next) n++;
    return n;
  }

  // Declared first because the members below bind to it in their constructors.
  Player p;
  NotifyQueueScheduler scheduler{p};
  SynthAudioClient client{p};
  TracingInterface ui{p};
  ScriptedDevice device{p, PMF_PCM_STREAM | PMF_TIMED_QUEUE};
  // A timed output that cannot report its position.
  ScriptedDevice blind{p, PMF_TIMED_QUEUE};
  WrdSinkDouble wrd_sink;
};

TEST_F(NotifyQueueTest, FileOutputAndNonTracingInterfacesGetEverythingAtOnce) {
  // Streams PCM but has no PMF_TIMED_QUEUE, which is what sets it apart from the held case.
  ScriptedDevice file{p, PMF_PCM_STREAM};
  const struct {
    const char* name;
    PlayMode* mode;
    int trace;
  } cases[] = {{"file output", &file, 1}, {"no trace", &device, 0}, {"no mode", nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.out.play_mode = c.mode;
    ui.trace = c.trace;
    ui.notified.clear();
    wrd_sink.values.clear();
    at(1000, NOTIFY_VOLUME, 3);
    queue_wrd_command(p, 4, 5);
    // A ready-made event takes the same immediate path as send_notify, although the clock still
    // stands at 1000.
    queue_notification(p, NotifyEvent{NOTIFY_BEAT, 9, 0, 0, 0});
    EXPECT_EQ(ui.delivered(), (Delivered{{NOTIFY_VOLUME, 3}, {NOTIFY_BEAT, 9}}));
    EXPECT_EQ(wrd_sink.values, (std::vector<std::pair<int, int>>{{4, 5}}));
    EXPECT_EQ(queued(), 0);
  }
}

TEST_F(NotifyQueueTest, AClosedInterfaceGetsNothing) {
  ui.opened = 0;
  // Without tracing the three calls take the immediate path, so this part checks the opened test
  // there; the second part checks it on the held path.
  ui.trace = 0;
  queue_wrd_command(p, 1, 2);
  queue_sherry_command(p, 3);
  at(5, NOTIFY_VOLUME, 1);
  EXPECT_TRUE(wrd_sink.values.empty());
  EXPECT_TRUE(ui.notified.empty());

  // Held entries of a closed interface are dropped when they come due.
  ui.trace = 1;
  at(5, NOTIFY_VOLUME, 1);
  device.played = 100;
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_TRUE(ui.notified.empty());
}

TEST_F(NotifyQueueTest, EntriesComeOutWhenTheDeviceReachesTheirTime) {
  at(100, NOTIFY_VOLUME, 1);
  at(200, NOTIFY_EXPRESSION, 2);
  // Stamped 200, the time left by the at() before it, and so due together with the expression
  // entry.
  queue_wrd_command(p, 6, 7);
  at(300, NOTIFY_PANNING, 3);
  EXPECT_TRUE(ui.notified.empty());
  EXPECT_EQ(queued(), 4);

  device.played = 99;
  // The result is 1 while entries remain and 0 once the queue is empty. At 99 the first entry, due
  // at 100, is one frame short.
  EXPECT_EQ(notify_queue_run(p), 1);
  EXPECT_TRUE(ui.notified.empty());
  EXPECT_TRUE(wrd_sink.values.empty());

  device.played = 200;
  EXPECT_EQ(notify_queue_run(p), 1);
  // The command made at 200 is due as well; one refresh follows the burst.
  EXPECT_EQ(ui.delivered(), (Delivered{{NOTIFY_VOLUME, 1}, {NOTIFY_EXPRESSION, 2}}));
  EXPECT_EQ(wrd_sink.values, (std::vector<std::pair<int, int>>{{6, 7}}));
  EXPECT_EQ(ui.refreshes(), 1);
  ASSERT_FALSE(ui.notified.empty());
  EXPECT_EQ(ui.notified.back().kind, NOTIFY_REFRESH);

  device.played = 1000;
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_EQ(ui.delivered().back(), std::make_pair(int{NOTIFY_PANNING}, intptr_t{3}));
  EXPECT_EQ(queued(), 0);
  // The tail must go with the last node, or the next append could be linked behind a node that has
  // already left the queue.
  EXPECT_EQ(p.synth.notify_queue.tail, nullptr);
}

TEST_F(NotifyQueueTest, OnlyDeliveredNotificationsAskForARefresh) {
  queue_wrd_command(p, 1, 2);
  device.played = 10;
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_EQ(ui.refreshes(), 0);
}

TEST_F(NotifyQueueTest, TheTimeOffsetMovesTheHeardPosition) {
  at(5000, NOTIFY_VOLUME, 1);
  // The offset is added to the played count: 999 + 4000 = 4999 is one short of 5000, and 1000 +
  // 4000 = 5000 is due, since an entry whose time equals the position is released.
  notify_queue_set_time_offset(p, 4000);
  device.played = 999;
  EXPECT_EQ(notify_queue_current_position(p), 4999);
  EXPECT_EQ(notify_queue_run(p), 1);
  device.played = 1000;
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_EQ(ui.delivered().size(), 1u);
}

TEST_F(NotifyQueueTest, AStalledDeviceStillDrainsOneSamplePerCall) {
  at(105, NOTIFY_VOLUME, 1);
  device.played = 100;
  // The first call sees a new position; each later one at the same position
  // lowers the head's time by one: 104, 103, 102, 101, 100.
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(notify_queue_run(p), 1) << i;
    EXPECT_TRUE(ui.notified.empty()) << i;
  }
  // The sixth call lowers the time to 100 but delivers nothing, so the lowering comes after that
  // call's own check; the seventh call finds 100 due at position 100.
  EXPECT_EQ(p.synth.notify_queue.head->due, 100);
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_EQ(ui.delivered(), (Delivered{{NOTIFY_VOLUME, 1}}));
}

TEST_F(NotifyQueueTest, AnUnknownPositionOrANonTracingInterfaceReleasesEverything) {
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant);
    ui.trace = 1;
    ui.notified.clear();
    // Both times lie far beyond position 5, so only the release rule can bring them out.
    at(1000000, NOTIFY_VOLUME, 1);
    at(2000000, NOTIFY_VOLUME, 2);
    device.played = 5;
    if (variant == 0)
      p.out.play_mode = &blind;  // the device cannot tell
    else
      ui.trace = 0;  // the interface stopped tracing
    EXPECT_EQ(notify_queue_run(p), 0);
    EXPECT_EQ(ui.delivered(), (Delivered{{NOTIFY_VOLUME, 1}, {NOTIFY_VOLUME, 2}}));
    // The second variant needs the reporting device back, or its entries would be held against an
    // unknown position.
    p.out.play_mode = &device;
  }
}

TEST_F(NotifyQueueTest, WaitTimeTellsTheFramesUntilTheHeadIsDue) {
  // An empty queue answers -1, which stays distinct from 0, the answer for a head that is due now.
  EXPECT_EQ(notify_queue_wait_time(p), -1);
  at(500, NOTIFY_VOLUME, 1);
  device.played = 200;
  EXPECT_EQ(notify_queue_wait_time(p), 300);
  device.played = 800;
  // The head is 300 frames overdue and the wait is held at 0, not -300. An unknown position gives
  // 0 too, as nothing can be waited for.
  EXPECT_EQ(notify_queue_wait_time(p), 0);
  p.out.play_mode = &blind;
  EXPECT_EQ(notify_queue_wait_time(p), 0);
  EXPECT_EQ(notify_queue_current_position(p), -1);
  p.out.play_mode = &device;
  // The audio queue reaches it through its client.
  device.played = 450;
  EXPECT_EQ(client.notify_wait_time(), 50);
}

TEST_F(NotifyQueueTest, FlushDeliversEverythingInsideWrdBurstMarkers) {
  at(100, NOTIFY_VOLUME, 1);
  queue_wrd_command(p, 5, 77);
  at(200, NOTIFY_EXPRESSION, 2);
  // Nothing is due at position 0, so whatever arrives comes from the flush and not from the clock.
  device.played = 0;
  notify_queue_flush(p);
  EXPECT_EQ(ui.delivered(), (Delivered{{NOTIFY_VOLUME, 1}, {NOTIFY_EXPRESSION, 2}}));
  // The '=' marker comes before the first held command and '>' after the last. Both reach only the
  // WRD sink, as the interface's list above shows.
  EXPECT_EQ(wrd_sink.values, (std::vector<std::pair<int, int>>{{'=', 0x7FFF}, {5, 77}, {'>', 0x7FFF}}));
  EXPECT_EQ(ui.flushing, (std::vector<int>{1, 1, 1}));  // the refresh too
  EXPECT_EQ(ui.notified.back().kind, NOTIFY_REFRESH);
  EXPECT_EQ(p.synth.notify_queue.flushing, 0);
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(p.synth.notify_queue.pool.empty());

  // The queue works on after its pool was released.
  at(10, NOTIFY_PANNING, 9);
  device.played = 10;
  EXPECT_EQ(notify_queue_run(p), 0);
  EXPECT_EQ(ui.delivered().back(), std::make_pair(int{NOTIFY_PANNING}, intptr_t{9}));
}

TEST_F(NotifyQueueTest, TheRunListenerHearsEveryRun) {
  struct Counter : NotifyRunListener {
    void notify_queue_ran() override { runs++; }
    int runs = 0;
  } counter;
  notify_queue_set_run_listener(p, &counter);
  // A run that finds the queue empty still calls the listener, which makes this the first of the
  // three counted runs.
  notify_queue_run(p);
  at(100, NOTIFY_VOLUME, 1);
  device.played = 0;
  notify_queue_run(p);
  client.notify_run();  // the audio queue's way in
  EXPECT_EQ(counter.runs, 3);
  // The reset also drops the listener, so the run after it is not counted. The position stays -1
  // although the device reports 0: a run on an empty queue records none.
  notify_queue_reset(p);
  notify_queue_run(p);
  EXPECT_EQ(counter.runs, 3);
  EXPECT_EQ(p.synth.notify_queue.last_position, -1);
}

TEST_F(NotifyQueueTest, AHeldProgramNotificationKeepsItsInstrumentName) {
  std::string name = "Acoustic Grand";
  p.synth.sample_clock = 50;
  p.send_notify(NOTIFY_PROGRAM, 0, 1, reinterpret_cast<intptr_t>(name.c_str()), 0, 1);
  // 200 characters do not fit the old storage, so the pointer passed above is stale by now and
  // only a copy taken when the notification was queued can still give the name.
  name.assign(200, 'x');  // the channel's name string is replaced (and moves)
  device.played = 60;
  notify_queue_run(p);
  // One text for the program change and an empty one for the refresh that follows it.
  ASSERT_EQ(ui.texts.size(), 2u);
  EXPECT_EQ(ui.texts[0], "Acoustic Grand");
}

TEST_F(NotifyQueueTest, ManyEntriesRecycleTheirNodes) {
  for (int round = 0; round < 3; round++) {
    ui.notified.clear();
    for (int i = 0; i < 1000; i++) at(1 + i, NOTIFY_NOTE, i);
    // Beyond the last time, 1000, and different in every round, so each round drains in a single
    // run and never meets the stalled-device rule.
    device.played = 2000 * (round + 1);
    notify_queue_set_time_offset(p, 0);
    EXPECT_EQ(notify_queue_run(p), 0);
    const Delivered got = ui.delivered();
    ASSERT_EQ(got.size(), 1000u);
    // First and last values in place show that entries leave in the order they were queued.
    EXPECT_EQ(got.front().second, 0);
    EXPECT_EQ(got.back().second, 999);
  }
  // 1000 entries never needed more than four chunks of nodes.
  EXPECT_LE(p.synth.notify_queue.pool.size(), 4u);
}

}  // namespace
