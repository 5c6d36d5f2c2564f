// The event lister: counts, first times, bank changes and the report.
#include "instruments/event_lister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/play_mode.h"
#include "tests/support/recording_interface.h"

namespace {

MidiEvent event(int32_t time, int type, int channel, int a, int b = 0) {
  MidiEvent e;
  e.time = time;
  e.type = static_cast<uint8_t>(type);
  e.channel = static_cast<uint8_t>(channel);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  return e;
}

struct ListerTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  void SetUp() override {
    player.ctl = &capture;
    player.midi.drum_channels = 1u << 9;
    ASSERT_EQ(event_lister_request(player, REQ_PLAY_START, nullptr), 0);
  }
  int send(MidiEvent e) { return event_lister_request(player, REQ_MIDI_EVENT, &e); }
};

TEST_F(ListerTest, ReportListsFirstTimesAndCounts) {
  const int rate = 44100;
  send(event(0, ME_NOTEON, 0, 60, 100));
  send(event(rate * 2, ME_NOTEON, 0, 62, 100));
  send(event(rate * 3, ME_NOTEON, 0, 64, 0));  // velocity 0: not a note-on
  send(event(rate * 61 + rate / 2, ME_TONE_BANK_MSB, 1, 8));
  send(event(rate * 61 + rate / 2, ME_PROGRAM, 1, 25));
  send(event(rate * 61 + rate / 2, ME_NOTEON, 1, 60, 90));  // 61.5 s rounds to 62
  send(event(rate * 5, ME_NOTEON, 9, 36, 90));
  send(event(rate * 6, ME_NOTEON, 9, 36, 90));
  send(event(rate * 6, ME_PROGRAM, 9, 16));  // drum set 16
  send(event(rate * 7, ME_NOTEON, 9, 38, 90));
  EXPECT_EQ(send(event(rate * 8, ME_EOT, 0, 0)), CMD_TUNE_END);
  EXPECT_EQ(send(event(0, ME_PITCHWHEEL, 0, 0, 64)), 0);

  const std::vector<std::string> expected = {
      "==== song.mid ====",
      "Tonebank 0 0 (start at 0:00, 2 times note on)",
      "Tonebank 8 25 (start at 1:02, 1 times note on)",
      "Drumset 0 36 (start at 0:05, 2 times note on)",
      "Drumset 16 38 (start at 0:07, 1 times note on)",
  };
  EXPECT_EQ(event_lister_report(player, "song.mid", rate), expected);
}

TEST_F(ListerTest, NoNotesGivesOnlyTheTitleAndPlayEndPrintsIt) {
  EXPECT_EQ(event_lister_report(player, "empty.mid", 44100),
            std::vector<std::string>{"==== empty.mid ===="});
  EXPECT_EQ(event_lister_request(player, REQ_PLAY_END, nullptr), 0);
  ASSERT_EQ(capture.of_kind(MSG_TEXT).size(), 1u);
  EXPECT_EQ(capture.of_kind(MSG_TEXT)[0], "====  ====");
  EXPECT_EQ(event_lister_request(player, REQ_DISCARD, nullptr), 0);
  EXPECT_EQ(event_lister_request(player, REQ_FLUSH, nullptr), -1);
}

TEST_F(ListerTest, XgBankSelectsDrumKitsAndResetClearsChannels) {
  send(event(0, ME_RESET, 0, MODE_XG));
  EXPECT_EQ(player.midi.system_mode, MODE_XG);
  send(event(0, ME_TONE_BANK_MSB, 2, 127));
  send(event(0, ME_PROGRAM, 2, 24));  // channel 2 becomes a drum kit, set 24
  send(event(0, ME_NOTEON, 2, 40, 1));
  send(event(0, ME_TONE_BANK_MSB, 3, 0));
  send(event(0, ME_TONE_BANK_LSB, 3, 12));
  send(event(0, ME_PROGRAM, 3, 5));  // XG normal voice: bank from the LSB
  send(event(0, ME_NOTEON, 3, 40, 1));
  const std::vector<std::string> expected = {
      "==== x ====",
      "Tonebank 12 5 (start at 0:00, 1 times note on)",
      "Drumset 24 40 (start at 0:00, 1 times note on)",
  };
  EXPECT_EQ(event_lister_report(player, "x", 44100), expected);

  // A new file starts from empty tables and the default system mode.
  ASSERT_EQ(event_lister_request(player, REQ_PLAY_START, nullptr), 0);
  EXPECT_EQ(player.midi.system_mode, MODE_DEFAULT);
  EXPECT_EQ(event_lister_report(player, "x", 44100).size(), 1u);
}

}  // namespace
