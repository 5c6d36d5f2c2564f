// The panel as the window interface keeps it: notifications reach the
// record the windows read, window calls are made after the record is
// released, and the real playlist drives the play loop.
#include "gui/playlist.h"
#include "gui/playlist_bridge.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/notify_queue.h"
#include "synth/synth_state.h"
#include "synth/voice.h"
#include "tests/gui/bridge_fixture.h"

namespace {

// A window side that reads the panel whenever it is told to redraw, as a
// synchronous paint on the window thread would.
class PaintingHost : public RecordingHost {
 public:
  using RecordingHost::RecordingHost;
  void redraw_panel() override {
    RecordingHost::redraw_panel();
    if (gui) painted_voices.push_back(gui->panel().voices);
  }
  void reset_canvas() override {
    if (gui) painted_voices.push_back(gui->panel().max_voices);
  }
  std::vector<int> painted_voices;
};

class PanelInterfaceTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    gui->close();
    gui = make_gui_interface(p, list, painter);
    gui->exit_process = [] {};
    painter.gui = gui.get();
    p.ctl = gui.get();
    gui->open(0, 0);
  }
  void send(int kind, intptr_t v1 = 0, intptr_t v2 = 0, intptr_t v3 = 0, intptr_t v4 = 0) {
    NotifyEvent e{kind, v1, v2, v3, v4};
    gui->notify(&e);
  }
  PaintingHost painter{list};
};

TEST_F(PanelInterfaceTest, NotificationsReachTheRecordTheWindowsPaintFrom) {
  // Before any file the panel says so (the windows draw it when the list
  // is in, whether a file plays or not).
  EXPECT_EQ(gui->panel_texts().title, "No title.");
  EXPECT_EQ(gui->panel_texts().file, "No file.");
  p.settings.voices = 40;
  char name[] = "x.mid";
  send(NOTIFY_LOADING, reinterpret_cast<intptr_t>(name));
  send(NOTIFY_TIME, 3, 11);
  send(NOTIFY_NOTE, VoiceOn, 9, 36, 90);
  // Each paint saw the record as it was after the notification.
  EXPECT_EQ(painter.painted_voices, (std::vector<int>{40, 0, 11}));
  const PanelState panel = gui->panel();
  EXPECT_EQ(panel.current_seconds, 3);
  EXPECT_TRUE(panel.channel[9].key(36));
  EXPECT_EQ(gui->panel_texts().file, "x.mid");
  // Closed, the record is gone; notifications change nothing.
  gui->close();
  send(NOTIFY_TIME, 5, 1);
  EXPECT_EQ(gui->panel().current_seconds, 0);
  gui->open(0, 0);
}

TEST_F(PanelInterfaceTest, TheVolumeBarStartsFromTheAmplificationShown) {
  send(NOTIFY_MASTER_VOLUME, 120);
  gui->user_action(GuiAction::VolumeBarMoved, 50);
  const CommandEntry e = gui->queue().pop(false);
  EXPECT_EQ(e.command, CMD_CHANGE_VOLUME);
  EXPECT_EQ(e.value, (200 - 120) - 50);
}

TEST_F(PanelInterfaceTest, VolumeChangesBetweenFilesStayWithinRange) {
  p.settings.amplification = 70;
  gui->queue().push(CMD_CHANGE_VOLUME, -100);
  gui->queue().push(CMD_CHANGE_VOLUME, 30);
  gui->queue().push(CMD_CHANGE_VOLUME, 2000);
  gui->queue().push(CMD_QUIT, 0);
  gui->flags = 0;
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(p.settings.amplification, 800);
  EXPECT_EQ(painter.panel_redraws, 1 + 3);  // the list at the start, then each change
}

TEST_F(PanelInterfaceTest, WhileOpenThePanelListensToTheNotificationQueue) {
  EXPECT_EQ(p.synth.notify_queue.run_listener, gui.get());
  gui->close();
  EXPECT_EQ(p.synth.notify_queue.run_listener, nullptr);
  gui->open(0, 0);
}

// An output that tells how far it has played.
class HeardMode : public CountingMode {
 public:
  using CountingMode::CountingMode;
  int acntl(int request, void* argument) override {
    if (request != REQ_GET_SAMPLES) return CountingMode::acntl(request, argument);
    *static_cast<int32_t*>(argument) = heard;
    return 0;
  }
  int32_t heard = 0;
};

// The map follows the music at most every 0.05 s of playback (400 frames
// at 8000 Hz), and only while the canvas shows it.
TEST_F(PanelInterfaceTest, TheMapIsRedrawnEveryTwentiethOfASecondOfPlayback) {
  HeardMode heard(p);
  p.out.play_mode = &heard;
  struct Step {
    bool map;
    int32_t position;
    int redraws;  // map redraws so far
  };
  const std::vector<Step> steps = {
      {false, 0, 0},    {true, 0, 1},    {true, 399, 1}, {true, 400, 2},
      {true, 799, 2},   {true, 800, 3},  {true, 100, 4},  // a seek back
      {false, 5000, 4}, {true, 5000, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.position);
    painter.map_mode = s.map;
    heard.heard = s.position;
    // Through the notification queue's run.
    notify_queue_run(p);
    EXPECT_EQ(painter.map_refreshes, s.redraws);
  }
  p.out.play_mode = &mode;
}

// The real playlist behind the bridge: the device goes through the list,
// each entry shown in the list window as it plays.
TEST_F(PanelInterfaceTest, TheRealPlaylistDrivesThePlayLoop) {
  const std::vector<std::string> made = songs(2);
  Playlist real(p);
  PlaylistBridge bridge(real);
  RecordingHost watcher(bridge);
  auto real_gui = make_gui_interface(p, bridge, watcher);
  p.ctl = real_gui.get();
  real_gui->open(0, 0);
  mode.letter = 'd';
  real_gui->flags = FlagAutoStart | FlagAutoExit;
  EXPECT_EQ(real_gui->play_files(made), 0);
  EXPECT_EQ(watcher.selected, (std::vector<int>{0, 1}));
  EXPECT_EQ(watcher.played, (std::vector<std::string>{made[0], made[1]}));
  EXPECT_EQ(real.count(), 2);
  EXPECT_EQ(real.current(), 1);
  real_gui->close();
  p.ctl = gui.get();
}

}  // namespace
