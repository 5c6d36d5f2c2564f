// The held seek buttons repeat until released; the closed windows end the
// process after the exit delay.
#include <future>

#include "tests/gui/bridge_fixture.h"

namespace {

TEST_F(BridgeTest, AHeldSeekButtonRepeatsUntilReleased) {
  struct Case {
    GuiAction action;
    int command;
  };
  for (const Case& c : {Case{GuiAction::Forward, CMD_FORWARD}, Case{GuiAction::Back, CMD_BACK}}) {
    SCOPED_TRACE(c.command);
    gui->repeat_period = std::chrono::milliseconds(1);
    gui->user_action(c.action);
    // The press, then repeats: each a step of one second of output.
    for (int i = 0; i < 4; i++) {
      const CommandEntry e = gui->queue().pop(true);
      EXPECT_EQ(e.command, c.command);
      EXPECT_EQ(e.value, 8000);
    }
    gui->user_action(GuiAction::SeekReleased);
    // Released, nothing more comes: what is queued now is all there is.
    while (gui->queue().size() > 0) EXPECT_EQ(gui->queue().pop(false).command, c.command);
    gui->queue().push(CMD_NONE + 99, 0);
    EXPECT_EQ(gui->queue().pop(false).command, 99);
    EXPECT_EQ(gui->queue().size(), 0);
  }
}

TEST_F(BridgeTest, ClosedWindowsEndTheProcessAfterTheExitDelay) {
  std::promise<void> ended;
  gui->exit_delay = std::chrono::milliseconds(1);
  gui->exit_process = [&] { ended.set_value(); };
  gui->windows_closed();
  ended.get_future().wait();
  EXPECT_EQ(gui->queue().pop(false).command, CMD_STOP);
  EXPECT_EQ(gui->queue().pop(false).command, CMD_QUIT);
}

TEST(GuiTimer, OneShotRunsOnceAndStopPreventsTheAction) {
  GuiTimer timer;
  std::promise<void> fired;
  int runs = 0;
  timer.start(std::chrono::milliseconds(0), false, [&] {
    runs++;
    fired.set_value();
  });
  fired.get_future().wait();
  timer.stop();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(timer.running());
  // Stopped long before it is due: it never runs.
  bool ran = false;
  timer.start(std::chrono::hours(1), false, [&] { ran = true; });
  EXPECT_TRUE(timer.running());
  timer.stop();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(timer.running());
}

}  // namespace
