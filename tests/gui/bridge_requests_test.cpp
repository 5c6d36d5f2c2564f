// The window side's user actions and the player side's request handler,
// read_command and message.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "tests/gui/bridge_fixture.h"

namespace {

// Checks both ends of the request path: user_action, called as the windows would, turns a click
// into queue entries, and read_command takes them off for the player. Playback commands come back
// from read_command for the play loop to act on, while list, dialog and settings requests are
// carried out by handle_request, whose result is 0 or a playback command. The effects are read
// from the fixture's recording list and host, and from the shared flags paused, playing,
// file_request_pending and apply_pending. Table tests reuse one fixture, so each row first puts
// back the state it depends on.
std::vector<CommandEntry> drain(CommandQueue& q) {
  std::vector<CommandEntry> out;
  while (q.size() > 0) out.push_back(q.pop(false));
  return out;
}

// pause_looks lists, in order, what the windows were told about the pause button: true when the
// action will pause, false when it will resume, and nothing when the pause state is not touched.
struct ActionCase {
  const char* name;
  GuiAction action;
  intptr_t argument;
  int paused, playing;
  std::vector<CommandEntry> pushed;
  std::vector<bool> pause_looks;
};

// Rate 8000, amplification 70.
TEST_F(BridgeTest, UserActionsPushTheirCommands) {
  // At rate 8000 a seek step is one second, 8000 samples, and second 12 on the time bar is sample
  // 96000. The volume bar runs from 200 downwards and sends a difference: position 100 means
  // amplification 200 - 100 = 100, which is 30 above the present 70. Play while paused and idle
  // needs two commands in this order, the pause lifted before the file is loaded.
  const std::vector<ActionCase> cases = {
      {"stop", GuiAction::Stop, 0, 0, 1, {{CMD_STOP, 0}}, {}},
      {"pause while running", GuiAction::Pause, 0, 0, 1, {{CMD_TOGGLE_PAUSE, 0}}, {true}},
      {"pause while paused", GuiAction::Pause, 0, 1, 1, {{CMD_TOGGLE_PAUSE, 0}}, {false}},
      {"play while playing", GuiAction::Play, 0, 0, 1, {}, {}},
      {"play while paused and playing", GuiAction::Play, 0, 1, 1, {{CMD_TOGGLE_PAUSE, 0}}, {false}},
      {"play while paused and idle",
       GuiAction::Play,
       0,
       1,
       0,
       {{CMD_TOGGLE_PAUSE, 0}, {CMD_LOAD_FILE, 0}},
       {false}},
      {"play while idle", GuiAction::Play, 0, 0, 0, {{CMD_LOAD_FILE, 0}}, {}},
      {"previous", GuiAction::Previous, 0, 0, 1, {{CMD_REALLY_PREVIOUS, 0}}, {}},
      {"next", GuiAction::Next, 0, 0, 1, {{CMD_NEXT, 0}}, {}},
      {"forward", GuiAction::Forward, 0, 0, 1, {{CMD_FORWARD, 8000}}, {}},
      {"back", GuiAction::Back, 0, 0, 1, {{CMD_BACK, 8000}}, {}},
      {"seek button released", GuiAction::SeekReleased, 0, 0, 1, {}, {}},
      {"time bar", GuiAction::TimeBarMoved, 12, 0, 1, {{CMD_JUMP, 12 * 8000}}, {}},
      {"volume bar", GuiAction::VolumeBarMoved, 100, 0, 1, {{CMD_CHANGE_VOLUME, 30}}, {}},
      {"drop", GuiAction::DropFiles, 77, 0, 0, {{CmdDropFiles, 77}}, {}},
      {"canvas", GuiAction::CanvasDoubleClick, 0, 0, 0, {{CmdCycleCanvas, 0}}, {}},
      {"preferences", GuiAction::ApplyPreferences, 0, 0, 0, {{CmdApplySettings, 0}}, {}},
      {"list shown", GuiAction::ListShown, 0, 0, 0, {{CmdRefreshList, 0}}, {}},
  };
  gui->repeat_period = std::chrono::hours(1);  // no repeats while the table runs
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are set by hand because no player runs here: the queued commands are never carried
    // out, so an action cannot change them for the next row.
    gui->paused = c.paused;
    gui->playing = c.playing;
    host.pause_looks.clear();
    EXPECT_EQ(gui->user_action(c.action, c.argument), 0);
    const std::vector<CommandEntry> got = drain(gui->queue());
    ASSERT_EQ(got.size(), c.pushed.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].command, c.pushed[i].command);
      EXPECT_EQ(got[i].value, c.pushed[i].value);
    }
    EXPECT_EQ(host.pause_looks, c.pause_looks);
    // The forward and back rows leave a seek button held. Releasing it ends the repeat before the
    // next row; for other rows this pushes nothing.
    gui->user_action(GuiAction::SeekReleased);
  }
}

// One flag covers all three dialogs. The window side sets it when the request is queued, and the
// player clears it once the request is handled.
TEST_F(BridgeTest, OneFileRequestAtATime) {
  // The written zero and the literal's own terminator make two zeros in a row, which is how a
  // dialog's list of names ends.
  char selection[] = "a.mid\0";
  const std::string saved = (dir / "saved.m3u").string();
  for (GuiAction a : {GuiAction::OpenFiles, GuiAction::LoadPlaylist, GuiAction::SavePlaylist}) {
    // Saving takes one plain path, while the other two take a list of names.
    const intptr_t text = a == GuiAction::SavePlaylist ? reinterpret_cast<intptr_t>(saved.c_str())
                                                       : reinterpret_cast<intptr_t>(selection);
    ASSERT_EQ(gui->user_action(a, text), 0);
    // No second dialog while the first request is in flight.
    EXPECT_EQ(gui->user_action(GuiAction::OpenFiles, text), -1);
    EXPECT_EQ(gui->file_request_pending.load(), 1);
    EXPECT_EQ(gui->queue().size(), 1);
    int value = 0;
    // The 0 says the request was dealt with inside read_command, leaving nothing for the play
    // loop. The flag is cleared on the way, so the next round's dialog request is accepted.
    EXPECT_EQ(gui->read_command(&value), 0);
    EXPECT_EQ(gui->file_request_pending.load(), 0);
  }
  EXPECT_EQ(list.count(), 2);  // "a.mid" and "@a.mid"
  EXPECT_TRUE(std::filesystem::exists(saved));
}

TEST_F(BridgeTest, ReadCommandPassesPlaybackCommandsAndCarriesOutRequests) {
  list.add({"a.mid", "b.mid", "c.mid"}, false, false, false);
  gui->queue().push(CMD_JUMP, 4000);
  gui->queue().push(CmdPlayEntry, 2);
  gui->queue().push(CMD_TOGGLE_PAUSE, 0);
  int value = -5;
  EXPECT_EQ(gui->read_command(&value), CMD_JUMP);
  EXPECT_EQ(value, 4000);
  // The entry number does not reach the caller: the request makes entry 2 current and comes back
  // as a plain load command with value 0.
  EXPECT_EQ(gui->read_command(&value), CMD_LOAD_FILE);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(list.cur, 2);
  // The toggle is both applied to the flag here and returned, so the caller can react to it as
  // well.
  EXPECT_EQ(gui->read_command(&value), CMD_TOGGLE_PAUSE);
  EXPECT_EQ(gui->paused.load(), 1);
  // Paused between files, a poll looks once and goes on.
  EXPECT_EQ(gui->read_command(&value), CMD_NONE);
  EXPECT_EQ(gui->paused.load(), 1);
  // Paused while a file plays, the player waits in read_command for the
  // next request.
  NotifyEvent loaded{NOTIFY_LOADED, 0, 0, 0, 0};
  // Being paused is not enough to make a poll wait, as the check above shows. The file must also
  // have been reported as loaded.
  gui->notify(&loaded);
  int got = 0;
  // The order of the thread's poll and the push below does not matter: a poll that comes first
  // waits, and one that comes later finds the entry queued. The join must come before got and
  // value are read.
  std::thread player([&] { got = gui->read_command(&value); });
  gui->queue().push(CMD_TOGGLE_PAUSE, 0);
  player.join();
  EXPECT_EQ(got, CMD_TOGGLE_PAUSE);
  EXPECT_EQ(gui->paused.load(), 0);
  // Not paused and nothing queued: none.
  EXPECT_EQ(gui->read_command(&value), CMD_NONE);
}

// The result is what the player must do next: 0 for nothing, otherwise a playback command. The
// last two fields describe the list after the request.
struct RequestCase {
  const char* name;
  int command;
  intptr_t value;
  int flags;
  int playing;
  int result;
  int current_after;
  int entries_after;
};

TEST_F(BridgeTest, RequestHandlerResults) {
  // Entry 1 is the unplayable one, so asking for it lands on 2 unless no-continue holds it at 1.
  // With four entries, 4 is already past the end and is ignored, as is -1. Refining drops only the
  // unplayable entry, leaving three.
  const std::vector<RequestCase> cases = {
      {"play entry", CmdPlayEntry, 2, 0, 0, CMD_LOAD_FILE, 2, 4},
      {"play entry skips unplayable", CmdPlayEntry, 1, 0, 0, CMD_LOAD_FILE, 2, 4},
      {"play entry keeps unplayable with no-continue", CmdPlayEntry, 1, FlagNoContinue, 0,
       CMD_LOAD_FILE, 1, 4},
      {"play entry past the end", CmdPlayEntry, 4, 0, 0, 0, 0, 4},
      {"play entry below 0", CmdPlayEntry, -1, 0, 0, 0, 0, 4},
      {"clear", CmdClearList, 0, 0, 0, CMD_STOP, 0, 0},
      {"refine takes the current entry", CmdRefine, 0, 0, 1, 0, 0, 3},
      {"remove another entry while playing", CmdRemoveEntry, 0, 0, 1, 0, 0, 3},
      {"remove past the end", CmdRemoveEntry, 5, 0, 1, 0, 0, 4},
      {"apply settings while playing", CmdApplySettings, 0, 0, 1, CMD_STOP, 0, 4},
      {"apply settings while idle", CmdApplySettings, 0, 0, 0, 0, 0, 4},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilling the list also returns the current entry to 0. Rows that expect it unchanged need
    // this, as an earlier row may have left it at 2.
    list.clear();
    list.add({"a.mid", "b-unplayable.mid", "c.mid", "d.mid"}, false, false, false);
    // Removal works from the selected row: value 0 here takes entry 2, not the playing entry 0, so
    // playback goes on.
    list.sel = 2;
    gui->flags = c.flags;
    gui->playing = c.playing;
    gui->apply_pending = 0;
    host.log.clear();
    EXPECT_EQ(gui->handle_request(c.command, c.value), c.result);
    EXPECT_EQ(list.cur, c.current_after);
    EXPECT_EQ(list.count(), c.entries_after);
    // While a file plays, the settings are only marked as pending and the file is stopped; nothing
    // is applied yet. When idle they are applied at once and no mark is left.
    if (c.command == CmdApplySettings) {
      EXPECT_EQ(gui->apply_pending.load(), c.playing);
      EXPECT_EQ(host.log,
                c.playing ? std::vector<std::string>{} : std::vector<std::string>{"apply"});
    }
  }
  // Duplicates: stop only when the current entry goes.
  list.clear();
  // With a, b, a and the first current, the third entry goes and playback is untouched. Adding b
  // gives a, b, b; with the last one current, the duplicate removed is the playing entry, hence
  // the stop.
  list.add({"a.mid", "b.mid", "a.mid"}, false, false, false);
  list.cur = 0;
  EXPECT_EQ(gui->handle_request(CmdUniq, 0), 0);
  EXPECT_EQ(list.count(), 2);
  list.add({"b.mid"}, false, false, false);
  list.cur = 2;
  EXPECT_EQ(gui->handle_request(CmdUniq, 0), CMD_STOP);
}

// The panel shows what an apply step put into force at once (the rate and
// amplification fields), both when idle and after a stopped file.
TEST_F(BridgeTest, AppliedSettingsReachThePanel) {
  // The hook changes the settings directly and sends no notification, so the panel is right only
  // if the interface reads them again after applying.
  host.on_apply = [this] {
    p.out.play_mode->rate = 22050;
    p.settings.amplification = 120;
  };
  const int redraws = host.panel_redraws;
  EXPECT_EQ(gui->handle_request(CmdApplySettings, 0), 0);
  EXPECT_EQ(gui->output_rate(), 22050);
  EXPECT_EQ(gui->amplification(), 120);
  EXPECT_GT(host.panel_redraws, redraws);

  // Now the request goes through the queue and the player's loop. The quit behind it ends the run
  // only after the settings have been applied.
  host.on_apply = [this] { p.out.play_mode->rate = 11025; };
  gui->queue().push(CmdApplySettings, 0);
  gui->queue().push(CMD_QUIT, 0);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(gui->output_rate(), 11025);
}

TEST_F(BridgeTest, FileDialogSelectionsBecomeNames) {
  const std::filesystem::path folder = dir / "sub";
  // The folder must really exist, since a name is given a trailing separator only when it is found
  // to be a directory.
  std::filesystem::create_directories(folder);
  const std::string d = dir.string();
  const std::string sep(1, platform::PATH_SEP);
  // A folder with two names, one of them a directory.
  const std::string multi = d + '\0' + "x.mid" + '\0' + "sub" + '\0' + '\0';
  gui->file_request_pending = 1;
  EXPECT_EQ(gui->handle_request(CmdAddFiles, reinterpret_cast<intptr_t>(multi.data())), 0);
  EXPECT_EQ(gui->file_request_pending.load(), 0);
  // A single selection has no separate folder part: the full path comes first and the list ends
  // right after it.
  const std::string single = d + sep + "y.mid" + '\0' + '\0';
  gui->handle_request(CmdAddFiles, reinterpret_cast<intptr_t>(single.data()));
  gui->handle_request(CmdLoadPlaylist, reinterpret_cast<intptr_t>(multi.data()));
  gui->handle_request(CmdLoadPlaylist, reinterpret_cast<intptr_t>(single.data()));
  ASSERT_EQ(list.calls.size(), 4u);
  // The folder is joined to each name, and the directory keeps a closing separator. The playlist
  // calls below put "@" in front instead and add no separator, even for the directory.
  EXPECT_EQ(list.calls[0].names,
            (std::vector<std::string>{d + sep + "x.mid", d + sep + "sub" + sep}));
  EXPECT_EQ(list.calls[1].names, (std::vector<std::string>{d + sep + "y.mid"}));
  EXPECT_EQ(list.calls[2].names,
            (std::vector<std::string>{"@" + d + sep + "x.mid", "@" + d + sep + "sub"}));
  EXPECT_EQ(list.calls[3].names, (std::vector<std::string>{"@" + d + sep + "y.mid"}));
  for (const auto& call : list.calls) EXPECT_TRUE(call.expand);
  EXPECT_GT(host.panel_redraws, 0);
}

TEST_F(BridgeTest, DroppedFilesAreAddedAndStartWithDragStart) {
  std::filesystem::create_directories(dir / "folder");
  const std::string folder = (dir / "folder").string();
  const std::string sep(1, platform::PATH_SEP);
  // This is recorded as the first add call, so the drop is found at index 1.
  list.add({"old.mid"}, false, false, false);
  host.drops[5] = {"new1.mid", folder, "new2-unplayable.mid"};
  gui->flags = FlagDragStart | FlagAutoRefine;
  // The old entry sits at 0, so the first dropped one becomes current at 1. Refining then removes
  // the unplayable file: 1 + 3 - 1 = 3 entries.
  EXPECT_EQ(gui->handle_request(CmdDropFiles, 5), CMD_LOAD_FILE);
  EXPECT_EQ(host.released, std::vector<intptr_t>{5});
  ASSERT_EQ(list.calls.size(), 2u);
  EXPECT_EQ(list.calls[1].names,
            (std::vector<std::string>{"new1.mid", folder + sep, "new2-unplayable.mid"}));
  EXPECT_TRUE(list.calls[1].refine);
  EXPECT_FALSE(list.calls[1].unique);
  EXPECT_EQ(list.cur, 1);  // the first dropped entry
  EXPECT_EQ(list.count(), 3);

  // Without drag-start the file is still added, but the current entry stays and nothing is
  // started.
  gui->flags = 0;
  host.drops[6] = {"new3.mid"};
  EXPECT_EQ(gui->handle_request(CmdDropFiles, 6), 0);
  EXPECT_EQ(list.cur, 1);
  // Nothing dropped: nothing to start.
  gui->flags = FlagDragStart;
  EXPECT_EQ(gui->handle_request(CmdDropFiles, 7), 0);
}

TEST_F(BridgeTest, SavePlaylistWritesEveryEntryAndReportsFailure) {
  list.add({"one.mid", "two.mid", "three.mid"}, false, false, false);
  const std::string path = (dir / "list.m3u").string();
  gui->file_request_pending = 1;
  gui->handle_request(CmdSavePlaylist, reinterpret_cast<intptr_t>(path.c_str()));
  std::ifstream in(path);  // text mode, as it was written
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one.mid\ntwo.mid\nthree.mid\n");
  EXPECT_EQ(gui->file_request_pending.load(), 0);

  // The parent folder does not exist, so the file cannot be created.
  const std::string bad = (dir / "missing" / "list.m3u").string();
  gui->file_request_pending = 1;
  gui->handle_request(CmdSavePlaylist, reinterpret_cast<intptr_t>(bad.c_str()));
  // The flag must be cleared on failure too, or every later file dialog would be refused.
  EXPECT_EQ(gui->file_request_pending.load(), 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  // Only the path and colon are compared exactly, because the reason after them depends on the
  // system.
  EXPECT_EQ(host.boxes[0].rfind(bad + ": ", 0), 0u) << host.boxes[0];
  EXPECT_NE(host.boxes[0].find("|Sondrel Error"), std::string::npos);
  ASSERT_FALSE(host.console.empty());
  // The host records a box as text, "|" and title. The part before the bar must match the console
  // line, which adds a newline.
  EXPECT_EQ(host.console.back(), host.boxes[0].substr(0, host.boxes[0].find('|')) + "\n");
}

TEST_F(BridgeTest, OtherRequestsReachTheWindows) {
  list.add({"a.mid", "b.mid"}, false, false, false);
  // Opening the interface has already logged an entry, which would spoil the exact comparison
  // below.
  host.log.clear();
  gui->handle_request(CmdCycleCanvas, 0);
  gui->handle_request(CmdRefreshList, 0);
  gui->handle_request(CmdShowDocs, 1);
  gui->handle_request(CmdMoveEntry, -1);
  gui->handle_request(CmdMoveEntry, 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"cycle canvas", "rebuild list", "show documents"}));
  // Moves go to the list with their signed step and leave no entry in the window log.
  EXPECT_EQ(list.moves, (std::vector<int>{-1, 1}));
}

struct MessageCase {
  int kind, level, verbosity;
  bool shown, boxed;
};

TEST_F(BridgeTest, MessagesFollowTheVerbosityRuleAndFatalOnesGetABox) {
  // Information, warnings and plain text appear when their level is no higher than the verbosity:
  // level 1 passes at 1, level 2 does not. Errors and fatal messages appear even at level 4 with
  // verbosity -1.
  const std::vector<MessageCase> cases = {
      {MSG_INFO, 1, 1, true, false},     {MSG_INFO, 2, 1, false, false},
      {MSG_WARNING, 1, 0, false, false}, {MSG_TEXT, 1, 1, true, false},
      {MSG_TEXT, 2, 1, false, false},    {MSG_ERROR, 4, -1, true, false},
      {MSG_FATAL, 4, -1, true, true},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " level " << c.level);
    host.console.clear();
    host.boxes.clear();
    gui->verbosity = c.verbosity;
    EXPECT_EQ(gui->message(c.kind, c.level, "value %d", 42), 0);
    EXPECT_EQ(host.console,
              c.shown ? std::vector<std::string>{"value 42\n"} : std::vector<std::string>{});
    EXPECT_EQ(host.boxes, c.boxed ? std::vector<std::string>{"value 42|Sondrel Error"}
                                  : std::vector<std::string>{});
  }
  // A long text is cut to 511 characters.
  host.console.clear();
  const std::string long_text(2000, 'x');
  gui->message(MSG_ERROR, 0, "%s", long_text.c_str());
  ASSERT_EQ(host.console.size(), 1u);
  // The newline is added after the cut, so the console line holds 512 characters.
  EXPECT_EQ(host.console[0], std::string(511, 'x') + "\n");
}

TEST_F(BridgeTest, TheRecordOfTheWindowInterface) {
  EXPECT_STREQ(gui->display_name, "Win32 GUI interface");
  EXPECT_EQ(gui->letter, 'w');
  EXPECT_EQ(gui->verbosity, 1);
  EXPECT_EQ(gui->trace, 1);
  EXPECT_EQ(gui->flags, 0x29);
  EXPECT_EQ(gui->opened, 1);
  // open and close happen once each.
  gui->open(0, 0);
  gui->close();
  // A second close must not log another "stop", just as opening an already open interface must not
  // log another "start".
  gui->close();
  EXPECT_EQ(gui->opened, 0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"start", "stop"}));
  gui->open(0, 0);
}

}  // namespace
