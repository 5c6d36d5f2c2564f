// The panel record after notifications: notes and levels, controllers,
// programs with the program base, resets, times and the refresh rules.
#include "gui/panel_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "synth/synth_state.h"
#include "synth/voice.h"
#include "tests/support/recording_interface.h"

namespace {

// Stands in for the window side of the panel. The three redraw hooks just count their calls, while
// keyboard and dragging are the answers a test gives the model when it asks about the view.
class RecordingView : public PanelView {
 public:
  void redraw_panel() override { panel++; }
  void reset_canvas() override { resets++; }
  void redraw_canvas() override { canvas++; }
  bool canvas_shows_keyboard() const override { return keyboard; }
  bool time_bar_dragged() const override { return dragging; }
  int panel = 0, resets = 0, canvas = 0;
  bool keyboard = false, dragging = false;
};

// Every test gets its own player, view and record. Notifications go through send(), and the checks
// then read panel, texts and the counters in view directly.
class PanelTest : public testing::Test {
 protected:
  // The voice setting and the panel_reset argument are both 48, so a later reset from the settings
  // brings back the same limit. The trace flag has to be on here because channel notifications are
  // ignored without it.
  void SetUp() override {
    p.ctl = &ui;
    ui.trace = 1;
    ui.opened = 1;
    p.settings.voices = 48;
    panel_reset(panel, 48);
  }
  // The player is declared before ui and so is destroyed after it. Clearing the pointer here keeps
  // the player from holding the address of a dead interface in between.
  void TearDown() override { p.ctl = nullptr; }
  // Builds the event and the context afresh on each call and handles them at once, so a change to
  // playing, the view flags or ui.trace counts from the next send on. Values left out are 0.
  void send(int kind, intptr_t v1 = 0, intptr_t v2 = 0, intptr_t v3 = 0, intptr_t v4 = 0) {
    NotifyEvent e{kind, v1, v2, v3, v4};
    PanelContext cx{p, ui, view, playing};
    panel_notify(panel, texts, cx, e);
  }
  // The index is not checked, so i must lie in 0..PANEL_CHANNELS-1.
  const PanelChannel& ch(int i) const { return panel.channel[static_cast<size_t>(i)]; }

  Player p;
  RecordingInterface ui;
  RecordingView view;
  PanelState panel;
  PanelTexts texts;
  bool playing = true;
};

TEST_F(PanelTest, NotesSetKeysAndTheLoudestNoteGivesTheLevel) {
  // Volume and expression come before the note because the level is worked out from both of them
  // and the velocity when the note starts.
  send(NOTIFY_VOLUME, 3, 100);
  send(NOTIFY_EXPRESSION, 3, 127);
  send(NOTIFY_NOTE, VoiceOn, 3, 60, 100);
  EXPECT_TRUE(ch(3).key(60));
  // The products are taken before the shift: 100 * 12700 is 1270000, and shifting by 14 divides by
  // 16384, giving 77.5, cut to 77.
  EXPECT_EQ(ch(3).level, 100 * (100 * 127) >> 14);  // 77
  EXPECT_EQ(ch(3).note_state, PANEL_NOTE_SOUNDING);
  // A softer second note keeps the first one's level and note.
  send(NOTIFY_NOTE, VoiceOn, 3, 64, 80);
  EXPECT_TRUE(ch(3).key(64));
  EXPECT_EQ(ch(3).level, 77);
  EXPECT_EQ(ch(3).velocity, 100);
  EXPECT_EQ(ch(3).last_note, 60);
  // Releasing the second note leaves the channel sounding ...
  send(NOTIFY_NOTE, VoiceOff, 3, 64, 0);
  EXPECT_FALSE(ch(3).key(64));
  EXPECT_EQ(ch(3).note_state, PANEL_NOTE_SOUNDING);
  // ... releasing the first marks it released.
  send(NOTIFY_NOTE, VoiceFree, 3, 60, 0);
  // Note 60 is the one kept in last_note, so its end changes the state of the channel, while the
  // end of note 64 above cleared a key and no more.
  EXPECT_FALSE(ch(3).key(60));
  EXPECT_EQ(ch(3).note_state, PANEL_NOTE_RELEASED);
  EXPECT_EQ(ch(3).velocity, 0);
  // The level stays until the next note.
  EXPECT_EQ(ch(3).level, 77);
  // Note numbers are held to 0..127: the key bits never spill.
  send(NOTIFY_NOTE, VoiceOn, 4, 300, 10);
  // Note 300 was held to 127, the highest of the key bits.
  EXPECT_TRUE(ch(4).key(127));
  // Note -5 is held to 0, so this touches key 0 and must leave the bit of key 127 alone.
  send(NOTIFY_NOTE, VoiceSustained, 4, -5, 0);
  EXPECT_TRUE(ch(4).key(127));
  send(NOTIFY_NOTE, VoiceDie, 4, 127, 0);
  EXPECT_FALSE(ch(4).key(127));
  // Nothing in this test clears the flag, so it still shows that the record was touched.
  EXPECT_EQ(panel.changed, 1);
}

// Each row is sent against one snapshot taken at the start, so a change that slips through also
// fails the rows after it.
TEST_F(PanelTest, ChannelNotificationsOutsideTheChannelsOrWithoutTraceChangeNothing) {
  const PanelState before = panel;
  // Compares the channels field by field and stops at the first difference. A new field of
  // PanelChannel needs its own term here to be covered.
  auto same = [&] {
    for (int i = 0; i < PANEL_CHANNELS; i++) {
      const PanelChannel& a = before.channel[static_cast<size_t>(i)];
      const PanelChannel& b = ch(i);
      if (a.keys != b.keys || a.level != b.level || a.program != b.program ||
          a.volume != b.volume || a.panning != b.panning || a.pitch_bend != b.pitch_bend ||
          a.sustain != b.sustain || a.note_state != b.note_state ||
          a.changed_bits != b.changed_bits)
        return false;
    }
    return true;
  };
  struct Case {
    int kind;
    intptr_t v1, v2, v3, v4;
    int trace;
  };
  // Each row has a single reason to be ignored: either the channel is out of range with trace on,
  // or the channel is 0 with trace off. Note rows carry the channel in the second value, the other
  // channel rows in the first.
  const std::vector<Case> cases = {
      {NOTIFY_NOTE, VoiceOn, 32, 60, 100, 1}, {NOTIFY_NOTE, VoiceOn, -1, 60, 100, 1},
      {NOTIFY_NOTE, VoiceOn, 0, 60, 100, 0},  {NOTIFY_PROGRAM, 32, 5, 0, 0, 1},
      {NOTIFY_PROGRAM, 0, 5, 0, 0, 0},        {NOTIFY_VOLUME, 40, 5, 0, 0, 1},
      {NOTIFY_PANNING, 0, 5, 0, 0, 0},        {NOTIFY_SUSTAIN, -3, 1, 0, 0, 1},
      {NOTIFY_PITCH_BEND, 0, 100, 0, 0, 0},   {NOTIFY_MOD_WHEEL, 0, 9, 0, 0, 0},
      {NOTIFY_EXPRESSION, 1000, 5, 0, 0, 1},  {NOTIFY_RESET, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value1 " << c.v1);
    // Set for each row, since the previous row may have left trace off.
    ui.trace = c.trace;
    send(c.kind, c.v1, c.v2, c.v3, c.v4);
    EXPECT_TRUE(same());
  }
}

TEST_F(PanelTest, ControllerValuesAndTheirChangedBits) {
  // The pointer to member lets one loop check a different field per row. bits is the whole
  // expected value of changed_bits, so 0 means that the controller raises no bit.
  struct Case {
    int kind;
    intptr_t value;
    int PanelChannel::*field;
    int expected;
    int bits;
  };
  // The modulation wheel has no field of its own here. It is shown through pitch_bend: 5 gives the
  // modulation mark and 0 gives the centre value 8192.
  const std::vector<Case> cases = {
      {NOTIFY_VOLUME, 90, &PanelChannel::volume, 90, 0},
      {NOTIFY_EXPRESSION, 70, &PanelChannel::expression, 70, 0},
      {NOTIFY_PANNING, 20, &PanelChannel::panning, 20, PANEL_CHANGED_PANNING},
      {NOTIFY_SUSTAIN, 1, &PanelChannel::sustain, 1, PANEL_CHANGED_SUSTAIN},
      {NOTIFY_PITCH_BEND, 12000, &PanelChannel::pitch_bend, 12000, 0},
      {NOTIFY_MOD_WHEEL, 5, &PanelChannel::pitch_bend, PANEL_BEND_MODULATION, 0},
      {NOTIFY_MOD_WHEEL, 0, &PanelChannel::pitch_bend, 8192, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
    // Without the reset, the panning bit of one row would still be set when the sustain row is
    // checked.
    panel_reset(panel, 48);
    send(c.kind, 7, c.value);
    EXPECT_EQ(ch(7).*c.field, c.expected);
    EXPECT_EQ(ch(7).changed_bits, c.bits);
    // The neighbouring channel must still hold the value of a freshly built PanelChannel.
    EXPECT_EQ(ch(6).*c.field, PanelChannel{}.*c.field);
  }
}

TEST_F(PanelTest, ProgramsShowTheProgramBaseExceptForModules) {
  p.inst.progbase = 1;
  MidiFileInfo info;
  p.midi.current_file_info = &info;
  struct Case {
    int file_type;
    int shown;
  };
  // With a program base of 1, program 10 is shown as 11. The rows fix the edges of the module
  // range: 700 and 799 show the bare 10, and 800 is shifted again.
  for (const Case& c : std::vector<Case>{{FILE_TYPE_SMF, 11},
                                         {FILE_TYPE_RCP, 11},
                                         {700, 10},
                                         {FILE_TYPE_MOD, 10},
                                         {799, 10},
                                         {800, 11}}) {
    SCOPED_TRACE(c.file_type);
    info.file_type = c.file_type;
    panel_reset(panel, 48);
    send(NOTIFY_PROGRAM, 2, 10);
    EXPECT_EQ(ch(2).program, c.shown);
    EXPECT_EQ(ch(2).changed_bits, PANEL_CHANGED_PROGRAM);
  }
  // info is a local of this test while the player lives on in the fixture, so the pointer must go
  // before info does.
  p.midi.current_file_info = nullptr;
}

TEST_F(PanelTest, LoadingResetsTheRecordAndNamesTheFile) {
  // These four notifications dirty the keys, the panning, the time and the voice limit, so that
  // the values found after loading can come from nothing but the reset.
  send(NOTIFY_NOTE, VoiceOn, 1, 60, 100);
  send(NOTIFY_PANNING, 1, 30);
  send(NOTIFY_TIME, 75, 9);
  send(NOTIFY_MAX_VOICES, 12);
  EXPECT_EQ(panel.max_voices, 12);
  // Cleared so that the 1 checked below is set by the loading notification itself.
  panel.changed = 0;
  char name[] = "song.mid";
  // Text travels in an event as a pointer cast to intptr_t, so name has to stay alive during the
  // call.
  send(NOTIFY_LOADING, reinterpret_cast<intptr_t>(name));
  EXPECT_EQ(texts.file, "song.mid");
  EXPECT_EQ(texts.title, "No title.");
  // The limit of 12 is dropped for the voice setting of the player, 48.
  EXPECT_EQ(panel.max_voices, 48);
  EXPECT_EQ(panel.voices, 0);
  EXPECT_EQ(panel.current_centiseconds, 0);
  EXPECT_EQ(panel.changed, 1);
  for (int i = 0; i < PANEL_CHANNELS; i++) {
    EXPECT_EQ(ch(i).note_state, PANEL_NOTE_SILENT);
    EXPECT_EQ(ch(i).panning, PANEL_PANNING_UNSET);
    EXPECT_EQ(ch(i).pitch_bend, PANEL_BEND_MODULATION);
    // Two 64-bit words hold one bit for each of the 128 notes. The extra parentheses keep the
    // comma of the template arguments from splitting the macro's arguments.
    EXPECT_EQ(ch(i).keys, (std::array<uint64_t, 2>{}));
  }
  EXPECT_EQ(view.resets, 1);
  EXPECT_GE(view.panel, 1);
}

TEST_F(PanelTest, TimesAreSplitAndTheTimeBarFollowsUnlessDragged) {
  p.out.play_mode = nullptr;
  // 3725 seconds are 3600 + 2 * 60 + 5, so 1:02:05, and 372500 hundredths. The second value is the
  // number of sounding voices.
  send(NOTIFY_TIME, 3725, 17);
  EXPECT_EQ(panel.current_centiseconds, 372500);
  EXPECT_EQ(panel.current_hours, 1);
  EXPECT_EQ(panel.current_minutes, 2);
  EXPECT_EQ(panel.current_seconds, 5);
  EXPECT_EQ(panel.voices, 17);
  EXPECT_EQ(texts.time_bar_position, 3725);
  // While the user drags the bar, the record takes the new time but the bar position stays at
  // 3725.
  view.dragging = true;
  send(NOTIFY_TIME, 10, 1);
  EXPECT_EQ(panel.current_seconds, 10);
  EXPECT_EQ(texts.time_bar_position, 3725);
  // While the notification queue flushes, times are ignored.
  p.synth.notify_queue.flushing = 1;
  send(NOTIFY_TIME, 20, 1);
  EXPECT_EQ(panel.current_seconds, 10);
  p.synth.notify_queue.flushing = 0;
}

TEST_F(PanelTest, PlayStartSetsTheTotalAndEndDisablesTheBar) {
  send(NOTIFY_PLAY_START, 0);  // no play mode: samples are taken as seconds
  struct Case {
    intptr_t seconds;
    int h, m, s;
  };
  // 10861 seconds split into 3:01:01. For 150 hours and 5 seconds the hours are held to 99 while
  // minutes and seconds stay 0 and 5. The range of the time bar is not held and keeps the full
  // 540005 seconds.
  for (const Case& c :
       std::vector<Case>{{59, 0, 0, 59}, {3 * 3600 + 61, 3, 1, 1}, {150 * 3600 + 5, 99, 0, 5}}) {
    SCOPED_TRACE(c.seconds);
    // Moves the time off zero first, so that the 0 found below shows that starting to play resets
    // it.
    send(NOTIFY_TIME, 30, 0);
    send(NOTIFY_PLAY_START, c.seconds);
    EXPECT_EQ(panel.total_hours, c.h);
    EXPECT_EQ(panel.total_minutes, c.m);
    EXPECT_EQ(panel.total_seconds, c.s);
    EXPECT_EQ(panel.current_centiseconds, 0);
    EXPECT_EQ(texts.time_bar_enabled, 1);
    EXPECT_EQ(texts.time_bar_range, c.seconds);
  }
  const int redraws = view.panel;
  send(NOTIFY_PLAY_END);
  EXPECT_EQ(texts.time_bar_enabled, 0);
  EXPECT_GT(view.panel, redraws);  // the disabled bar is drawn
}

TEST_F(PanelTest, ResetCopiesTheSynthesizerChannels) {
  p.inst.progbase = 1;
  Channel& c = p.synth.channel[5];
  c.program = 20;
  c.volume = 99;
  c.expression = 88;
  c.pan = 10;
  c.sustain = 1;
  c.pitch_bend = 9000;
  // A centred bend with the wheel up has a value of its own, apart from a plain centre, and a pan
  // of -1 is shown as unset.
  Channel& m = p.synth.channel[6];
  m.pitch_bend = 8192;
  m.mod_wheel = 3;
  m.pan = -1;
  p.settings.drum_channels = 1u << 9;  // channel 10 drums
  p.synth.channel[9].bank = 4;
  p.synth.channel[9].program = 60;
  // Gives the reset a key to clear.
  send(NOTIFY_NOTE, VoiceOn, 5, 60, 100);
  send(NOTIFY_RESET);
  // The program base applies here too: 20 is shown as 21.
  EXPECT_EQ(ch(5).program, 21);
  EXPECT_EQ(ch(5).volume, 99);
  EXPECT_EQ(ch(5).expression, 88);
  EXPECT_EQ(ch(5).panning, 10);
  EXPECT_EQ(ch(5).sustain, 1);
  EXPECT_EQ(ch(5).pitch_bend, 9000);
  EXPECT_FALSE(ch(5).key(60));
  EXPECT_EQ(ch(6).pitch_bend, PANEL_BEND_CENTRED_MODULATED);
  EXPECT_EQ(ch(6).panning, PANEL_PANNING_UNSET);
  for (int i = 0; i < PANEL_CHANNELS; i++) {
    // A reset leaves channels released, where loading a file leaves them silent.
    EXPECT_EQ(ch(i).note_state, PANEL_NOTE_RELEASED);
    EXPECT_EQ(ch(i).velocity, 0);
  }
  EXPECT_GE(view.canvas, 1);
}

TEST_F(PanelTest, PauseMovesTheTimeOnlyWhilePlaying) {
  // With playing false the 42 seconds are ignored and the time stays 0.
  playing = false;
  send(NOTIFY_PAUSE, 1, 42);
  EXPECT_EQ(panel.current_centiseconds, 0);
  playing = true;
  send(NOTIFY_NOTE, VoiceOn, 2, 60, 100);
  send(NOTIFY_PAUSE, 1, 42);  // paused: the channels stay
  EXPECT_EQ(panel.current_seconds, 42);
  EXPECT_EQ(texts.time_bar_position, 42);
  EXPECT_EQ(ch(2).note_state, PANEL_NOTE_SOUNDING);
  send(NOTIFY_PAUSE, 0, 43);  // resumed: the channels start over
  EXPECT_EQ(panel.current_seconds, 43);
  // Resuming leaves the channel in the same released state as a reset notification.
  EXPECT_EQ(ch(2).note_state, PANEL_NOTE_RELEASED);
}

TEST_F(PanelTest, TextsBecomeMessagesAndRefreshRedrawsTheKeyboard) {
  p.midi.texts.clear();
  const char lyric[] = "hello";
  const int index = p.midi.texts.add(ME_LYRIC, lyric, std::strlen(lyric));
  // The event carries this index and not the text, so the rest of the test makes sense only with a
  // valid one.
  ASSERT_GT(index, 0);
  send(NOTIFY_TEXT, index);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, MSG_TEXT);
  EXPECT_EQ(ui.messages[0].level, LEVEL_VERBOSE);
  EXPECT_EQ(ui.messages[0].text, "hello");
  send(NOTIFY_TEXT, 100000);  // no such text
  EXPECT_EQ(ui.messages.size(), 1u);

  // A refresh redraws the canvas just when the view says that it shows the keyboard. The count
  // stays 0 until the flag is set.
  send(NOTIFY_REFRESH);
  EXPECT_EQ(view.canvas, 0);
  view.keyboard = true;
  send(NOTIFY_REFRESH);
  EXPECT_EQ(view.canvas, 1);
}

}  // namespace
