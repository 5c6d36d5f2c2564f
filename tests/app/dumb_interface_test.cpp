// The text interface: verbosity and trace rules, message counting, line
// ends, the stream it writes to, and what it prints for notifications.
#include "app/dumb_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "base/player.h"
#include "core_test_support.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

// Runs the text interface that init_drivers installs, with both of its output streams swapped for
// scratch files, so each test can compare the exact bytes written.
class DumbInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_drivers(p);
    // The cast fails the test early if the default interface is another class; the tests below
    // reach members that only DumbInterface offers.
    ctl = dynamic_cast<DumbInterface*>(p.ctl);
    ASSERT_NE(ctl, nullptr);
    out = scratch_stream();
    err = scratch_stream();
    ASSERT_TRUE(out && err);
    ctl->standard_output = out;
    ctl->standard_error = err;
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when a stream may still be null.
    if (out) std::fclose(out);
    if (err) std::fclose(err);
  }
  std::string out_text() { return read_stream(out); }
  std::string err_text() { return read_stream(err); }

  Player p;
  DumbInterface* ctl = nullptr;
  FILE* out = nullptr;
  FILE* err = nullptr;
};

TEST_F(DumbInterfaceTest, VerbosityDecidesWhatIsShown) {
  // Each q hides one more kind of report: "dq" loses the verbose info line, "dqq" also the Playing
  // line. The error and the fatal message appear in every case although their levels are higher
  // than that of the info line.
  struct Case {
    const char* selection;
    bool info1_shown;
    bool playing_shown;
  } cases[] = {{"d", true, true}, {"dq", false, true}, {"dqq", false, false}};
  for (auto& c : cases) {
    ASSERT_EQ(select_interface(p, c.selection), 0);
    ASSERT_EQ(ctl->open(0, 0), 0);
    p.message(MSG_INFO, LEVEL_VERBOSE, "info at one");
    p.message(MSG_ERROR, LEVEL_DEBUG_DETAIL, "error at four");
    p.message(MSG_FATAL, LEVEL_DEBUG, "fatal at three");
    p.send_notify(NOTIFY_LOADING, reinterpret_cast<intptr_t>("song.mid"));
    ctl->close();
    std::fflush(out);
    std::string text = out_text();
    std::string expect;
    if (c.info1_shown) expect += "info at one" SONDREL_NEWLINE;
    expect += "error at four" SONDREL_NEWLINE "fatal at three" SONDREL_NEWLINE;
    if (c.playing_shown) expect += "Playing song.mid" SONDREL_NEWLINE;
    EXPECT_EQ(text, expect) << c.selection;
    // read_stream returns everything from the start, so the next case needs an empty stream. The
    // interface must be given the new one, or it would go on writing to a closed file.
    std::fclose(out);
    out = scratch_stream();
    ctl->standard_output = out;
  }
  // While the interface is open and standard output is free, errors and fatal messages go there
  // too.
  EXPECT_EQ(err_text(), "");
}

TEST_F(DumbInterfaceTest, CountsWarningsErrorsAndFatalsThatAreShown) {
  ASSERT_EQ(select_interface(p, "d"), 0);
  p.message(MSG_INFO, LEVEL_NORMAL, "info");
  p.message(MSG_TEXT, LEVEL_NORMAL, "text");
  EXPECT_EQ(p.core.message_count, 0);
  p.message(MSG_WARNING, LEVEL_NORMAL, "warning");
  p.message(MSG_WARNING, LEVEL_MORE, "quiet warning");  // above verbosity: dropped, not counted
  p.message(MSG_ERROR, LEVEL_NORMAL, "error");
  // A fatal message is shown and counted even at a debug level, unlike the warning two lines up,
  // which its level suppresses.
  p.message(MSG_FATAL, LEVEL_DEBUG, "fatal");
  EXPECT_EQ(p.core.message_count, 3);
  // Closed: everything went to standard error.
  EXPECT_EQ(err_text(), "info" SONDREL_NEWLINE "text" SONDREL_NEWLINE "warning" SONDREL_NEWLINE "error" SONDREL_NEWLINE "fatal" SONDREL_NEWLINE);
  EXPECT_EQ(out_text(), "");
}

TEST_F(DumbInterfaceTest, MusicOnStandardOutputSendsTextToStandardError) {
  // The second argument of open decides the stream: 1 means standard output carries music, so text
  // moves to standard error. Closing and opening again with 0 brings the text back, which shows
  // that the choice is made anew at each open.
  ASSERT_EQ(ctl->open(0, 1), 0);
  EXPECT_EQ(ctl->opened, 1);
  p.message(MSG_INFO, LEVEL_NORMAL, "to stderr %d", 1);
  ctl->close();
  EXPECT_EQ(ctl->opened, 0);
  ASSERT_EQ(ctl->open(0, 0), 0);
  p.message(MSG_INFO, LEVEL_NORMAL, "to stdout %d", 2);
  ctl->close();
  EXPECT_EQ(err_text(), "to stderr 1" SONDREL_NEWLINE);
  EXPECT_EQ(out_text(), "to stdout 2" SONDREL_NEWLINE);
}

TEST_F(DumbInterfaceTest, TraceShowsPlayingTimeAndClock) {
  ASSERT_EQ(select_interface(p, "dt"), 0);
  PlayMode* wave = find_play_mode(p, 'w');
  ASSERT_NE(wave, nullptr);
  p.out.play_mode = wave;
  // The playing time arrives as a sample count and is divided by the rate of the current play
  // mode, so the mode and its rate must be set before the notification is sent.
  wave->rate = 44100;
  ASSERT_EQ(ctl->open(0, 0), 0);
  // 44100 * 125 + 100 samples are 125 full seconds, printed as 2 min 05 s; the 100 left over are
  // dropped.
  p.send_notify(NOTIFY_PLAY_START, 44100 * 125 + 100);
  p.send_notify(NOTIFY_TIME, 0, 3);
  p.send_notify(NOTIFY_TIME, 0, 4);  // same second: not printed again
  // The first value is the time in seconds: 61 prints as 1:01 and 600 as 10:00. Each print begins
  // with a carriage return, so the clock overwrites itself on one line.
  p.send_notify(NOTIFY_TIME, 61, 4);
  p.send_notify(NOTIFY_TIME, 600, 4);
  ctl->close();
  // Closing ends the line the counter left open.
  EXPECT_EQ(out_text(), "Total playing time:   2 min 05 s" SONDREL_NEWLINE
                        "\r  0:00\r  1:01\r 10:00" SONDREL_NEWLINE);
}

TEST_F(DumbInterfaceTest, WithoutTraceNoTimes) {
  // The selection lacks the t, so both notifications are ignored although the interface is open.
  ASSERT_EQ(select_interface(p, "d"), 0);
  ASSERT_EQ(ctl->open(0, 0), 0);
  p.send_notify(NOTIFY_PLAY_START, 44100);
  p.send_notify(NOTIFY_TIME, 5, 1);
  ctl->close();
  EXPECT_EQ(out_text(), "");
}

TEST_F(DumbInterfaceTest, TextNotificationsFollowTheirKind) {
  // The type of the text decides the treatment. Chorus and insert texts return to the start of the
  // line. In karaoke lyrics a leading slash or backslash becomes a line feed, @L and @T get a
  // label, and other @ texts end their line. A plain lyric keeps its slash, and a marker is
  // printed as it stands.
  struct Case {
    uint8_t type;
    const char* text;
    const char* printed;
  } cases[] = {
      {ME_CHORUS_TEXT, "chorus", "\rchorus"},
      {ME_INSERT_TEXT, "insert", "\rinsert"},
      {ME_KARAOKE_LYRIC, "/next line", "\nnext line"},
      {ME_KARAOKE_LYRIC, "\\para", "\npara"},
      {ME_KARAOKE_LYRIC, "@LENGL", "\nLanguage: ENGL\n"},
      {ME_KARAOKE_LYRIC, "@TMy Song", "Title: My Song\n"},
      {ME_KARAOKE_LYRIC, "@Iinfo", "@Iinfo\n"},
      {ME_KARAOKE_LYRIC, "word", "word"},
      {ME_LYRIC, "/lyric", "/lyric"},
      {ME_MARKER, "marker", "marker"},
  };
  p.midi.texts.clear();
  std::vector<int> ids;
  // The notification carries only the number that add returns, so the texts have to be in the
  // player's table before they can be shown.
  for (auto& c : cases) ids.push_back(p.midi.texts.add(c.type, c.text, std::strlen(c.text)));
  ASSERT_EQ(ctl->open(0, 0), 0);
  std::string expect;
  for (size_t i = 0; i < ids.size(); i++) {
    ASSERT_GT(ids[i], 0);
    p.send_notify(NOTIFY_TEXT, ids[i]);
    expect += cases[i].printed;
  }
  p.send_notify(NOTIFY_TEXT, 9999);  // no such entry: nothing
  // A message starts on a line of its own, and closing ends the last one.
  p.message(MSG_INFO, LEVEL_NORMAL, "after");
  p.send_notify(NOTIFY_TEXT, ids[0]);
  ctl->close();
  // The marker text left its line open, so the message is preceded by a line end. The chorus text
  // then follows a finished line and gets only its own carriage return.
  expect += SONDREL_NEWLINE "after" SONDREL_NEWLINE "\rchorus" SONDREL_NEWLINE;
  EXPECT_EQ(out_text(), expect);
}

TEST_F(DumbInterfaceTest, OtherNotificationsAndClosedInterfaceShowNothing) {
  // Verbosity is raised and tracing switched on, so the silence below cannot come from a quiet
  // setting.
  ASSERT_EQ(select_interface(p, "dvvvvt"), 0);
  // Closed: nothing is delivered, not even the loading report.
  p.send_notify(NOTIFY_LOADING, reinterpret_cast<intptr_t>("a.mid"));
  ASSERT_EQ(ctl->open(0, 0), 0);
  for (int kind :
       {21, 26, 99, int{NOTIFY_NOTE}, int{NOTIFY_PROGRAM}, int{NOTIFY_PAUSE}, int{NOTIFY_TEMPO}})
    p.send_notify(kind, 1, 2, 3, 4);
  ctl->close();
  EXPECT_EQ(out_text(), "");
  EXPECT_EQ(err_text(), "");
}

// The notification queue takes events that follow the audio only when the
// interface traces; the others arrive at once.
struct HoldingScheduler final : NotifyScheduler {
  // Returning true claims the event: send_notify then does not deliver it, and since this
  // scheduler only counts, the event never reaches the interface.
  bool hold(const NotifyEvent&) override {
    held++;
    return true;
  }
  int held = 0;
};

TEST(SendNotify, FollowingEventsGoToTheQueueOnlyWhenTracing) {
  Player p;
  RecordingInterface rec;
  HoldingScheduler scheduler;
  p.ctl = &rec;
  // The interface has to count as open, because a closed one is sent no notifications.
  rec.opened = 1;
  p.core.notify_scheduler = &scheduler;
  p.send_notify(NOTIFY_TIME, 1, 0, 0, 0, 1);  // no trace: at once
  rec.trace = 1;
  p.send_notify(NOTIFY_TIME, 2, 0, 0, 0, 1);  // queued
  p.send_notify(NOTIFY_TIME, 3, 0, 0, 0, 0);  // not following: at once
  // Only the events with values 1 and 3 were delivered; the one with value 2 stayed with the
  // scheduler.
  ASSERT_EQ(rec.notified.size(), 2u);
  EXPECT_EQ(rec.notified[0].value1, 1);
  EXPECT_EQ(rec.notified[1].value1, 3);
  EXPECT_EQ(scheduler.held, 1);
}

// play_files walks the list with the commands the playback loop returns.
TEST_F(DumbInterfaceTest, PlayFilesFollowsTheCommands) {
  // In the third case going back from "a" stays on "a", the next command leads to "b", going back
  // returns to "a", and the default replies then finish with "b" and "c". CMD_RESTART moves on to
  // the next song here. The output is waited for once when the end of the list is reached, and not
  // on quitting; in the looping case that is the single pass from "c" back to "a".
  struct Case {
    const char* selection;
    std::vector<int> replies;
    std::vector<std::string> played;
    int waits;
  } cases[] = {
      {"d", {}, {"a", "b", "c"}, 1},
      {"d", {CMD_NEXT, CMD_QUIT}, {"a", "b"}, 0},
      {"d",
       {CMD_REALLY_PREVIOUS, CMD_NEXT, CMD_REALLY_PREVIOUS},
       {"a", "a", "b", "a", "b", "c"},
       1},
      {"d", {CMD_TUNE_END, CMD_RESTART, CMD_TUNE_END}, {"a", "b", "c"}, 1},
      {"dl", {CMD_NEXT, CMD_NEXT, CMD_NEXT, CMD_NEXT, CMD_QUIT}, {"a", "b", "c", "a", "b"}, 1},
  };
  ScriptedPlayback playback;
  p.core.playback = &playback;
  for (auto& c : cases) {
    // The selection is applied again for each case because its letters set the flags that
    // play_files obeys, such as the l that makes the list start over.
    ASSERT_EQ(select_interface(p, c.selection), 0);
    playback.played.clear();
    playback.replies = c.replies;
    playback.waits = 0;
    EXPECT_EQ(ctl->play_files({"a", "b", "c"}), 0);
    EXPECT_EQ(playback.played, c.played) << c.selection;
    EXPECT_EQ(playback.waits, c.waits) << c.selection;
  }
  int value = 5;
  EXPECT_EQ(ctl->read_command(&value), CMD_NONE);
}

}  // namespace
