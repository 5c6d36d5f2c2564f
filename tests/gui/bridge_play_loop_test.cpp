// The player's main loop under the window interface, over small playlists
// of generated songs: which entries play in which order for each output
// kind and flag set, requests given while a file plays, failures, and the
// end of the windows.
#include <filesystem>
#include <thread>

#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/tables.h"
#include "tests/gui/bridge_fixture.h"
#include "tests/support/audio_file_reader.h"

namespace {

struct LoopCase {
  const char* name;
  char letter;  // 'd' the audio device, otherwise a file-writing mode
  int flags;
  std::vector<std::string> songs;  // "" a generated song, "missing" a file that is not there
  int selection;
  std::map<int, std::vector<CommandEntry>> on_start, on_end;
  std::vector<int> played;  // the song numbers, in order
  std::vector<std::string> boxes;
  std::vector<std::string> applied;
};

const int AUTO = FlagAutoStart;

TEST_F(BridgeTest, PlayLoopOrder) {
  const std::vector<LoopCase> cases = {
      {"a file output converts one entry per request",
       'w',
       GUI_DEFAULT_FLAGS,
       {"", "", ""},
       0,
       {},
       {{1, {{CmdPlayEntry, 2}}}, {2, {{CMD_NEXT, 0}}}, {3, {{CMD_QUIT, 0}}}},
       {0, 2, 0},
       {},
       {}},
      {"the device goes on through the list, past unplayable entries",
       'd',
       AUTO | FlagAutoExit,
       {"", "unplayable", ""},
       0,
       {},
       {},
       {0, 2},
       {},
       {}},
      {"the device with no-continue stays on the entry",
       'd',
       AUTO | FlagAutoExit | FlagNoContinue,
       {"", "", ""},
       0,
       {},
       {{1, {{CMD_QUIT, 0}}}},
       {0},
       {},
       {}},
      {"the device loops the list",
       'd',
       AUTO | FlagLoop,
       {"", "", ""},
       0,
       {},
       {{4, {{CMD_QUIT, 0}}}},
       {0, 1, 2, 0, 1},
       {},
       {}},
      {"next and previous between files",
       'w',
       AUTO,
       {"", "", ""},
       0,
       {},
       {{1, {{CMD_NEXT, 0}}}, {2, {{CMD_REALLY_PREVIOUS, 0}}}, {3, {{CMD_QUIT, 0}}}},
       {0, 1, 0},
       {},
       {}},
      {"removing the playing entry plays the one that takes its place",
       'w',
       AUTO,
       {"", "", ""},
       0,
       {{1, {{CmdRemoveEntry, 0}}}},
       {{2, {{CMD_QUIT, 0}}}},
       {0, 1},
       {},
       {}},
      {"removing another entry leaves playback alone",
       'w',
       AUTO,
       {"", "", ""},
       2,
       {{1, {{CmdRemoveEntry, 0}}}},
       {{1, {{CMD_QUIT, 0}}}},
       {0},
       {},
       {}},
      {"preferences applied while playing stop the file first",
       'w',
       AUTO,
       {"", ""},
       0,
       {{1, {{CmdApplySettings, 0}}}},
       {{1, {{CMD_QUIT, 0}}}},
       {0},
       {},
       {"apply"}},
      {"a dropped file starts with drag-start",
       'w',
       AUTO | FlagDragStart,
       {"", ""},
       0,
       {},
       {{1, {{CmdDropFiles, 9}}}, {2, {{CMD_QUIT, 0}}}},
       {0, 0},
       {},
       {}},
      {"every entry failing in a row is told once",
       'd',
       AUTO | FlagAutoExit,
       {"missing", "missing"},
       0,
       {},
       {},
       {0, 1},
       {"No MIDI file to play|Sondrel Warning"},
       {}},
  };
  const std::vector<std::string> made = songs(3);
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    list.clear();
    host.selected.clear();
    host.played.clear();
    host.boxes.clear();
    host.log.clear();
    host.ends = 0;
    host.on_start = c.on_start;
    host.on_end = c.on_end;
    host.drops[9] = {made[0]};
    mode.letter = c.letter;
    mode.open_output();
    gui->flags = c.flags;
    list.sel = c.selection;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.songs.size(); i++) {
      if (c.songs[i].empty()) names.push_back(made[i]);
      if (c.songs[i] == "unplayable") names.push_back((dir / "unplayable.mid").string());
      if (c.songs[i] == "missing")
        names.push_back((dir / ("missing" + std::to_string(i))).string());
    }
    EXPECT_EQ(run(names), 0);
    std::vector<int> played;
    for (const std::string& path : host.played) {
      const auto at = std::find(made.begin(), made.end(), path);
      played.push_back(at == made.end() ? static_cast<int>(played.size())
                                        : static_cast<int>(at - made.begin()));
    }
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(host.boxes, c.boxes);
    std::vector<std::string> applied;
    for (const std::string& l : host.log)
      if (l.rfind("apply", 0) == 0) applied.push_back(l);
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(gui->playing.load(), 0);
    EXPECT_EQ(gui->queue().size(), 0);
  }
}

// Every finished file stays whole in a real WAVE file: the output is opened
// for a file and closed when the player is idle again.
TEST_F(BridgeTest, FilesRenderedToAWaveFile) {
  const std::vector<std::string> made = songs(2);
  play_mode_list(p);
  PlayMode* wave = find_play_mode(p, 'w');
  ASSERT_NE(wave, nullptr);
  const std::string out = (dir / "out.wav").string();
  wave->output_name = out;
  wave->rate = 8000;
  p.out.play_mode = wave;
  set_output_format(p);
  // Not open at the start and no auto-start: the first request opens it.
  gui->flags = FlagLoop;
  gui->queue().push(CmdPlayEntry, 1);
  host.on_end = {{1, {{CMD_QUIT, 0}}}};
  EXPECT_EQ(run(made), 0);
  EXPECT_EQ(host.selected, std::vector<int>{1});
  EXPECT_EQ(wave->fd, -1);
  test_support::WavHeader h;
  std::vector<uint8_t> data;
  ASSERT_EQ(test_support::parse_wav(test_support::read_file_bytes(out), h, &data), "");
  EXPECT_EQ(h.rate, 8000u);
  EXPECT_EQ(h.data_size, data.size());
  // Song 1 has two quarter-second notes, then the ring-out and tail.
  const size_t frames = data.size() / h.block_align;
  EXPECT_GE(frames, 8000u * 3 / 2);
  int peak = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    peak = std::max(peak,
                    std::abs(static_cast<int>(static_cast<int16_t>(data[i] | data[i + 1] << 8))));
  EXPECT_GT(peak, 100);
  // The panel followed the file.
  const PanelTexts texts = gui->panel_texts();
  EXPECT_EQ(texts.file, made[1]);
}

class FailingMode : public CountingMode {
 public:
  using CountingMode::CountingMode;
  int open_output() override { return -1; }
};

TEST_F(BridgeTest, AnOutputThatCannotOpenPlaysNothing) {
  const std::vector<std::string> made = songs(1);
  FailingMode failing(p);
  failing.output_name = "nowhere.raw";
  p.out.play_mode = &failing;
  gui->queue().push(CMD_LOAD_FILE, 0);
  gui->queue().push(CMD_QUIT, 0);
  EXPECT_EQ(run(made), 0);
  EXPECT_TRUE(host.selected.empty());
  EXPECT_EQ(host.boxes,
            std::vector<std::string>{"Couldn't open counting (`c') nowhere.raw|Sondrel Error"});
  EXPECT_EQ(host.ends, 1);
  EXPECT_EQ(gui->playing.load(), 0);
  // The panel shows the list though nothing plays.
  EXPECT_GE(host.panel_redraws, 1);
}

// Play while paused and idle: the pause is lifted and the current entry
// starts; on the device the list then goes on.
TEST_F(BridgeTest, PlayWhilePausedAndIdleStartsTheCurrentEntry) {
  const std::vector<std::string> made = songs(2);
  mode.letter = 'd';
  gui->flags = FlagAutoExit;
  gui->paused = 1;
  gui->user_action(GuiAction::Play);
  EXPECT_EQ(run(made), 0);
  EXPECT_EQ(gui->paused.load(), 0);
  EXPECT_EQ(host.selected, (std::vector<int>{0, 1}));
}

// A pause given as a file starts is taken by a poll while the file loads;
// the later polls of the loading go on without waiting, so the file reaches
// its paused play, where a jump moves the place it will resume from.
TEST_F(BridgeTest, APauseWhileAFileLoadsLetsTheLoadingFinish) {
  const std::string name = note_song("long.mid", 1.0, 4.0);
  mode.open_output();
  gui->flags = 0;
  host.on_start = {{1, {{CMD_TOGGLE_PAUSE, 0}}}};
  gui->queue().push(CMD_LOAD_FILE, 0);
  std::thread player([&] { EXPECT_EQ(run({name}), 0); });
  auto within_5s = [](auto done) {
    for (int i = 0; i < 500 && !done(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  EXPECT_TRUE(within_5s([&] { return gui->panel_texts().time_bar_enabled == 1; }));
  EXPECT_EQ(gui->paused.load(), 1);
  gui->queue().push(CMD_JUMP, 3 * 8000);
  EXPECT_TRUE(within_5s([&] { return gui->panel().current_seconds == 3; }));
  gui->queue().push(CMD_QUIT, 0);
  player.join();
  EXPECT_EQ(gui->playing.load(), 0);
}

TEST_F(BridgeTest, ClosedWindowsSendStopThenQuit) {
  // Windows being rebuilt (restarting) do not end the player.
  gui->restarting = 1;
  gui->windows_closed();
  EXPECT_EQ(gui->queue().size(), 0);
  gui->restarting = 0;
  gui->windows_closed();
  EXPECT_EQ(gui->queue().pop(false).command, CMD_STOP);
  EXPECT_EQ(gui->queue().pop(false).command, CMD_QUIT);
  EXPECT_EQ(gui->queue().size(), 0);
}

// The windows close while the player runs (a file may be playing): the
// player leaves.
TEST_F(BridgeTest, ClosingTheWindowsEndsThePlayer) {
  const std::vector<std::string> made = songs(1);
  gui->flags = GUI_DEFAULT_FLAGS;
  std::thread player([&] { EXPECT_EQ(run(made), 0); });
  gui->windows_closed();
  player.join();
  EXPECT_EQ(gui->playing.load(), 0);
  EXPECT_EQ(gui->queue().size(), 0);
  EXPECT_LE(host.selected.size(), 1u);
}

}  // namespace
