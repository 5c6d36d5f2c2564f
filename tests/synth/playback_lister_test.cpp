// The event lister mode follows a song with the playback's channel state:
// each note-on is listed under the instrument note-on would play for it.
// The program tests (tests/app/event_list_program_test.cpp) render the same
// songs and hear that instrument.
#include "synth/playback_lister.h"

#include <memory>
#include <string>
#include <vector>

#include "instruments/event_lister.h"
#include "midi/midi_state.h"
#include "output/device_mode.h"
#include "playback_fixture.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

class PlaybackListerTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    lister_mode = make_event_list_mode(p);
    p.out.play_mode = lister_mode.get();
  }
  void TearDown() override {
    p.out.play_mode = &mode;
    PlaybackTest::TearDown();
  }
  // The report lines of one file played in the lister mode (without the
  // "==== file ====" line).
  std::vector<std::string> listed(const std::string& file) {
    ScriptedInterface& script = new_script();
    EXPECT_EQ(play_file(p, file.c_str()).status, PlayStatus::Ended);
    std::vector<std::string> lines;
    for (const auto& m : script.messages)
      if (m.kind == MSG_TEXT && m.text.rfind("==== ", 0) != 0) lines.push_back(m.text);
    return lines;
  }

  std::unique_ptr<PlayMode> lister_mode;
};

const std::vector<uint8_t> XG_ON = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

TEST_F(PlaybackListerTest, BankSelectsSystemModesAndMapsAsThePlaybackTakesThem) {
  alloc_bank(p, true, 24);
  alloc_bank(p, false, 12);
  // In XG, bank MSB 127 makes a drum kit (drum set = program) and MSB 0 a
  // normal voice whose bank is the LSB; bank 126 and drum set 30 are not
  // defined, so their notes play from bank 0.
  const std::string xg = song("xg.mid", [&](smf::Track& t) {
    t.sysex(0, XG_ON);
    t.control(0, 2, 0, 127).program(0, 2, 24).note_on(0, 2, 40, 100);
    t.control(0, 3, 0, 0).control(0, 3, 32, 12).program(0, 3, 5).note_on(0, 3, 40, 100);
    t.control(0, 4, 0, 127).program(0, 4, 30).note_on(0, 4, 41, 100);
    t.control(0, 5, 0, 0).control(0, 5, 32, 126).program(0, 5, 7).note_on(0, 5, 40, 100);
    t.end(480);
  });
  // -EMgs: the song's XG system-on leaves it in GS mode, where the bank is
  // the MSB (127 undefined: bank 0) and the LSB chooses a map.  (First: a
  // song's drum parts stay with the drum-channel set the next song starts
  // from.)
  p.settings.forced_manufacturer_id = 0x41;
  const std::vector<std::string> gs = listed(xg);
  p.settings.forced_manufacturer_id = -1;
  EXPECT_EQ(gs, (std::vector<std::string>{
                    "Tonebank 0 5 (start at 0:00, 1 times note on)",
                    "Tonebank 0 7 (start at 0:00, 1 times note on)",
                    "Tonebank 0 24 (start at 0:00, 1 times note on)",
                    "Tonebank 0 30 (start at 0:00, 1 times note on)",
                }));
  EXPECT_EQ(listed(xg), (std::vector<std::string>{
                            "Tonebank 0 7 (start at 0:00, 1 times note on)",
                            "Tonebank 12 5 (start at 0:00, 1 times note on)",
                            "Drumset 0 41 (start at 0:00, 1 times note on)",
                            "Drumset 24 40 (start at 0:00, 1 times note on)",
                        }));

  p.inst.instrument_map.set(MAP_SC55_TONE, 12, 5, 12, 9);
  const std::string mapped = song("map.mid", [&](smf::Track& t) {
    t.sysex(0, smf::gs({0x40, 0x00, 0x7F, 0x00}));  // GS reset
    t.control(0, 1, 0, 12).control(0, 1, 32, 1).program(0, 1, 5).note_on(0, 1, 60, 100);
    t.end(480);
  });
  EXPECT_EQ(listed(mapped),
            std::vector<std::string>{"Tonebank 12 9 (start at 0:00, 1 times note on)"});
}

TEST_F(PlaybackListerTest, ModulePatchesAndTheDefaultInstrumentAreListedByName) {
  auto patch = std::make_unique<SpecialPatch>();
  patch->name = "bass";
  p.inst.special_patch[2] = std::move(patch);
  p.settings.default_patch_file = "default.pat";
  p.settings.default_program[1] = -1;  // channel 1 plays the default instrument
  reset_channels(p, false);
  auto send = [&](int type, int channel, int a, int b = 0) {
    MidiEvent e;
    e.type = static_cast<uint8_t>(type);
    e.channel = static_cast<uint8_t>(channel);
    e.a = static_cast<uint8_t>(a);
    e.b = static_cast<uint8_t>(b);
    return playback_lister_request(p, REQ_MIDI_EVENT, &e);
  };
  ASSERT_EQ(playback_lister_request(p, REQ_PLAY_START, nullptr), 0);
  send(ME_SET_PATCH, 0, 2);
  send(ME_NOTEON, 0, 60, 100);
  send(ME_NOTEON, 0, 62, 0);  // velocity 0 is no note-on
  send(ME_NOTEON, 1, 60, 100);
  EXPECT_EQ(send(ME_EOT, 0, 0), CMD_TUNE_END);
  EXPECT_EQ(event_lister_report(p, "m", 44100),
            (std::vector<std::string>{
                "==== m ====",
                "Patch 2 bass (start at 0:00, 1 times note on)",
                "Special Program default.pat (start at 0:00, 1 times note on)",
            }));
  EXPECT_EQ(playback_lister_request(p, REQ_DISCARD, nullptr), 0);
  EXPECT_EQ(playback_lister_request(p, REQ_FLUSH, nullptr), -1);
}

}  // namespace
