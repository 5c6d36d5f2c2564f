// The event lister's tables and report: first times, counts, the order of
// the lines and how each kind of instrument is named.  Which instrument a
// note plays is the playback's answer (tests/synth/playback_lister_test.cpp).
#include "instruments/event_lister.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "tests/support/recording_interface.h"

namespace {

using Kind = NoteInstrumentKind;

struct ListerTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  void SetUp() override {
    player.ctl = &capture;
    event_lister_start(player);
  }
  void note(Kind kind, int bank, int number, int32_t time) {
    event_lister_note(player, NoteInstrument{kind, bank, number}, time);
  }
};

TEST_F(ListerTest, ReportListsFirstTimesAndCountsInOrder) {
  const int rate = 44100;
  auto patch = std::make_unique<SpecialPatch>();
  patch->name = "square";
  player.inst.special_patch[3] = std::move(patch);
  player.settings.default_patch_file = "piano.pat";

  note(Kind::Tone, 8, 25, rate * 61 + rate / 2);  // 61.5 s rounds to 1:02
  note(Kind::Drum, 16, 38, rate * 7);
  note(Kind::Tone, 0, 0, rate * 2);
  note(Kind::Tone, 0, 0, 0);  // a later count keeps the first time seen
  note(Kind::Drum, 0, 36, rate * 5);
  note(Kind::Drum, 0, 36, rate * 6);
  note(Kind::SpecialPatch, 3, 3, rate);
  note(Kind::SpecialPatch, 0, 4, rate);  // a patch without a record: no name
  note(Kind::Default, 0, -1, rate * 9);
  note(Kind::Tone, 128, 0, 0);  // out of the tables: not counted
  note(Kind::SpecialPatch, 0, 0, 0);

  const std::vector<std::string> expected = {
      "==== song.mid ====",
      "Tonebank 0 0 (start at 0:02, 2 times note on)",
      "Tonebank 8 25 (start at 1:02, 1 times note on)",
      "Drumset 0 36 (start at 0:05, 2 times note on)",
      "Drumset 16 38 (start at 0:07, 1 times note on)",
      "Patch 3 square (start at 0:01, 1 times note on)",
      "Patch 4 (start at 0:01, 1 times note on)",
      "Special Program piano.pat (start at 0:09, 1 times note on)",
  };
  EXPECT_EQ(event_lister_report(player, "song.mid", rate), expected);

  // A new file starts from empty tables.
  event_lister_start(player);
  EXPECT_EQ(event_lister_report(player, "song.mid", rate).size(), 1u);
}

TEST_F(ListerTest, NoNotesGivesOnlyTheTitleAndPrintingShowsIt) {
  EXPECT_EQ(event_lister_report(player, "empty.mid", 44100),
            std::vector<std::string>{"==== empty.mid ===="});
  event_lister_print(player);
  ASSERT_EQ(capture.of_kind(MSG_TEXT).size(), 1u);
  EXPECT_EQ(capture.of_kind(MSG_TEXT)[0], "====  ====");
}

}  // namespace
