// The instrument manager: the loading pass with its fallbacks and
// messages, play-time lookup, freeing, the default instrument, channel
// names, SoundFont hooks and the finishing marker.
#include "instruments/instrument_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "instruments/patch_loader.h"
#include "instruments/soundfont.h"
#include "io/common.h"
#include "midi/instrument_marker.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "tests/support/load_doubles.h"
#include "tests/support/patch_writer.h"
#include "tests/support/recording_interface.h"
#include "tests/support/sf2_writer.h"

namespace {

namespace fs = std::filesystem;

// Members are built in the order written. The control double takes the player and the feeds
// reference binds to a member of that double, so neither may move above what it refers to.
struct ManagerTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  SampleFilterDouble filter;
  LoadControlDouble control{player};
  const int& feeds = control.feeds;
  fs::path dir;

  // The doubles are connected before a test body runs, and the interface is set first so that what
  // later steps report is captured. ASSERT_TRUE returns from SetUp on a failed write, and the body
  // is then not run.
  void SetUp() override {
    player.ctl = &capture;
    filter.connect(player);
    control.connect();
    // The test's own name is part of the directory, so two tests of this fixture running at once
    // do not delete each other's patches.
    dir = fs::temp_directory_path() /
          ("sondrel-manager-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    PatchSpec patch;
    PatchSampleSpec s;
    s.modes = SAMPLE_16BIT;
    // The values differ so that tests can tell a live, correctly converted instrument by one
    // point: index 0 is 100, index 3 is 400.
    s.data = bytes_of_16bit({100, 200, 300, 400});
    patch.samples.push_back(s);
    for (const char* name : {"piano.pat", "organ.pat", "kick.pat"})
      ASSERT_TRUE(write_patch_file((dir / name).string(), patch));
    // Puts the directory on the search path, which lets the tests use bare names such as
    // "piano.pat".
    add_to_pathlist(player, dir.string().c_str());
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Creates the bank if needed and fills one slot as a configuration line without options would. A
  // null name gives a slot that is defined but has no patch. The returned reference lets the
  // caller override single fields afterwards.
  ToneBankElement& define(bool drum, int bank, int slot, const char* name) {
    ToneBankElement& e = alloc_bank(player, drum, bank)->tone[slot];
    e.name = name ? name : "";
    e.comment = e.name;
    // -1 means "not given" and leaves the choice to the loader. It has to be written out because a
    // fresh element does not hold it everywhere: its amp, for one, starts at 0.
    e.note = e.pan = e.strip_loop = e.strip_envelope = e.strip_tail = -1;
    e.amp = -1;
    return e;
  }
  // Returns the pointer by reference so that a test can plant a marker as well as read the result.
  // The bank is not checked: it must be a standard one or have been made by define or alloc_bank.
  Instrument*& slot(bool drum, int bank, int n) {
    return find_bank(player, drum, bank)->tone[n].instrument;
  }
};

// Bank 5 exists but its slot has no name, so the pass hands the request to bank 0. The return
// value counts pending slots that got no instrument of their own: 1 here, although the program can
// still be played.
TEST_F(ManagerTest, MissingProgramInBank5FallsBackToBank0InTheSamePass) {
  define(false, 0, 10, "piano.pat");
  alloc_bank(player, false, 5);
  // progbase changes what is printed, not the index: slot 10 appears as program 11 in both
  // messages below.
  player.inst.progbase = 1;
  slot(false, 5, 10) = INSTRUMENT_PENDING;
  EXPECT_EQ(load_pending_instruments(player, nullptr), 1);
  EXPECT_TRUE(capture.contains("No instrument mapped to tone bank 5, program 11"));
  EXPECT_FALSE(capture.contains("will not be heard"));
  EXPECT_EQ(slot(false, 5, 10), nullptr);
  ASSERT_TRUE(is_instrument(slot(false, 0, 10)));  // loaded in the same pass
  EXPECT_TRUE(capture.contains("Tonebank 0 11: piano.pat"));

  // The slot in bank 5 is null after the pass, so the lookup goes to bank 0 and stores that
  // pointer in bank 5. Two slots then hold one instrument, which is why a slot cannot be its
  // owner.
  Instrument* ip = instrument_for_note(player, false, 5, 10);
  EXPECT_EQ(ip, slot(false, 0, 10));
  EXPECT_EQ(slot(false, 5, 10), ip);  // shared from now on
  EXPECT_EQ(feeds, 1);
}

// Bank 0 is the last fallback, so a failure there is final. Both forms of an unnamed slot are
// tried: tone 20 was never defined, and drum 35 was defined with an empty name.
TEST_F(ManagerTest, MissingProgramInBank0IsNotHeard) {
  slot(false, 0, 20) = INSTRUMENT_PENDING;
  define(true, 0, 35, nullptr);
  slot(true, 0, 35) = INSTRUMENT_PENDING;
  EXPECT_EQ(load_pending_instruments(player, nullptr), 2);
  EXPECT_TRUE(capture.contains(
      "No instrument mapped to tone bank 0, program 20 - this instrument will not be heard"));
  EXPECT_TRUE(capture.contains(
      "No instrument mapped to drum set 0, program 35 - this instrument will not be heard"));
  // The missing marker records the failure. Lookups have to turn it into null, as the next two do,
  // because it is not an instrument that can be read.
  EXPECT_EQ(slot(false, 0, 20), INSTRUMENT_MISSING);
  EXPECT_EQ(instrument_for_note(player, false, 0, 20), nullptr);
  EXPECT_EQ(instrument_for_note(player, false, 7, 20), nullptr);  // no bank 7: bank 0
  clear_markers(player);
  EXPECT_EQ(slot(false, 0, 20), nullptr);
  EXPECT_EQ(slot(true, 0, 35), nullptr);
}

// Unlike an unnamed slot, a named one whose file cannot be loaded goes back to null, not to the
// missing marker.
TEST_F(ManagerTest, NamedPatchThatFailsIsReported) {
  define(false, 0, 3, "nothing.pat");
  define(true, 2, 40, "nothing-drum.pat");
  slot(false, 0, 3) = INSTRUMENT_PENDING;
  slot(true, 2, 40) = INSTRUMENT_PENDING;
  // With progbase 1, program 3 prints as 4 and drum set 2 as 3, while tone bank 0 and drum note 40
  // keep their numbers. The letter is the note within the octave: 40 % 12 = 4, which is E.
  player.inst.progbase = 1;
  EXPECT_EQ(load_pending_instruments(player, nullptr), 2);
  EXPECT_TRUE(capture.contains("Couldn't load instrument nothing.pat (tone bank 0, program 4)"));
  EXPECT_TRUE(
      capture.contains("Couldn't load instrument nothing-drum.pat (drum set 3, program 40)"));
  EXPECT_TRUE(capture.contains("Drumset 3 40(E): nothing-drum.pat"));
  EXPECT_EQ(slot(false, 0, 3), nullptr);
}

TEST_F(ManagerTest, StoppingCommandEndsThePass) {
  define(false, 0, 0, "piano.pat");
  define(false, 0, 1, "organ.pat");
  slot(false, 0, 0) = INSTRUMENT_PENDING;
  slot(false, 0, 1) = INSTRUMENT_PENDING;
  // One answer is used up per step: CMD_NONE lets slot 0 load, then CMD_NEXT ends the pass with
  // slot 1 still pending.
  capture.commands = {CMD_NONE, CMD_NEXT};
  int command = 0;
  load_pending_instruments(player, &command);
  EXPECT_EQ(command, CMD_NEXT);
  EXPECT_TRUE(is_instrument(slot(false, 0, 0)));
  EXPECT_EQ(slot(false, 0, 1), INSTRUMENT_PENDING);

  // Slot 1 is still pending from the pass above. The stopped preparation has to clear it, or the
  // marker would carry over to the next file.
  capture.commands = {CMD_QUIT};
  EXPECT_EQ(prepare_instruments_for_file(player, false, true), CMD_QUIT);
  EXPECT_EQ(slot(false, 0, 1), nullptr);  // markers cleared

  // The second argument selects the tracker case: nothing is loaded for the slot, yet its marker
  // is cleared and no command is reported.
  slot(false, 0, 1) = INSTRUMENT_PENDING;
  EXPECT_EQ(prepare_instruments_for_file(player, true, true), CMD_NONE);  // tracker module
  EXPECT_EQ(slot(false, 0, 1), nullptr);
  slot(false, 0, 1) = INSTRUMENT_PENDING;
  // With loading at first use the markers must survive preparation, since the lookup below turns
  // the pending slot into a loaded instrument.
  player.settings.realtime_load = true;
  EXPECT_EQ(prepare_instruments_for_file(player, false, true), CMD_NONE);
  EXPECT_EQ(slot(false, 0, 1), INSTRUMENT_PENDING);  // -j: loaded at first use
  Instrument* ip = instrument_for_note(player, false, 0, 1);
  EXPECT_TRUE(is_instrument(ip));
  EXPECT_EQ(feeds, 1);
}

// The interface contract treats codes outside 0..30 as no command: an
// interface answering -1 or a window request code does not end the pass.
TEST_F(ManagerTest, CodesOutsideTheCommandRangeDoNotEndThePass) {
  define(false, 0, 0, "piano.pat");
  define(false, 0, 1, "organ.pat");
  slot(false, 0, 0) = INSTRUMENT_PENDING;
  slot(false, 0, 1) = INSTRUMENT_PENDING;
  capture.commands = {-1, 1005};
  // Starts as a stopping code so that the check for CMD_NONE proves the pass writes the result
  // even when nothing ended it.
  int command = CMD_QUIT;
  EXPECT_EQ(load_pending_instruments(player, &command), 0);
  EXPECT_EQ(command, CMD_NONE);
  EXPECT_TRUE(is_instrument(slot(false, 0, 0)));
  EXPECT_TRUE(is_instrument(slot(false, 0, 1)));
}

// The default instrument lives in the same patch cache as the slots' instruments, so unloading has
// to spare one entry: two entries become one, and the pointer stays the same.
TEST_F(ManagerTest, UnloadKeepsTheDefaultInstrument) {
  ASSERT_EQ(set_default_instrument(player, "organ.pat"), 0);
  Instrument* def = player.inst.default_instrument;
  ASSERT_TRUE(def);
  for (int ch = 0; ch < 32; ch++) EXPECT_EQ(player.settings.default_program[ch], -1);
  define(false, 0, 0, "piano.pat");
  slot(false, 0, 0) = INSTRUMENT_PENDING;
  load_pending_instruments(player, nullptr);
  EXPECT_EQ(patch_cache_size(player), 2);

  player.settings.unload_instruments = true;
  release_instruments_after_file(player);
  EXPECT_EQ(patch_cache_size(player), 1);
  EXPECT_EQ(player.inst.default_instrument, def);
  EXPECT_EQ(def->samples[0].data[3], 400);  // still alive
  EXPECT_EQ(slot(false, 0, 0), nullptr);

  // Reloading (after a rate change) loads the default again.
  free_instruments(player, true);
  // Here the pointer may change, so the test reads it again from the player instead of using def.
  EXPECT_EQ(patch_cache_size(player), 1);
  ASSERT_TRUE(player.inst.default_instrument);
  EXPECT_EQ(player.inst.default_instrument->samples[0].data[0], 100);

  // Without a default instrument every entry goes.
  player.inst.default_instrument = nullptr;
  // With the default pointer cleared first, nothing marks its cache entry as one to keep, and the
  // cache empties completely.
  free_instruments(player, false);
  EXPECT_EQ(patch_cache_size(player), 0);
}

// A null name means the stored default_patch_file. While that is unset the call succeeds and does
// nothing; once it is "piano" the same call loads piano.pat. A name that cannot be loaded returns
// -1 and leaves the default null.
TEST_F(ManagerTest, DefaultInstrumentFailureAndStoredName) {
  EXPECT_EQ(set_default_instrument(player, nullptr), 0);  // no name: nothing
  EXPECT_EQ(player.inst.default_instrument, nullptr);
  EXPECT_EQ(set_default_instrument(player, "missing.pat"), -1);
  EXPECT_EQ(player.inst.default_instrument, nullptr);
  player.settings.default_patch_file = "piano";
  EXPECT_EQ(set_default_instrument(player, nullptr), 0);
  EXPECT_NE(player.inst.default_instrument, nullptr);
  // Setting a new default twice keeps every cached instrument valid.
  ASSERT_EQ(set_default_instrument(player, "organ.pat"), 0);
  // "piano" was loaded before "organ.pat" replaced it. Reading a data point afterwards shows that
  // switching back gives an instrument whose samples are alive.
  ASSERT_EQ(set_default_instrument(player, "piano"), 0);
  EXPECT_EQ(player.inst.default_instrument->samples[0].data[1], 200);
}

// SoundFont generator numbers.
enum { G_INSTRUMENT = 41, G_SAMPLE = 53, G_MODES = 54 };

// A SoundFont of one looping 1000-point sample, one preset per program.
Sf2Spec presets_bank(std::initializer_list<int> programs) {
  Sf2Spec font;
  // Makes 1200 points of value 1000. The sample uses points 100 to 1100, which leaves 100 points
  // on either side, and its loop from 200 to 900 lies inside it.
  font.sample_data.assign(1200, 1000);
  Sf2Sample sample;
  sample.name = "S";
  sample.start = 100;
  sample.end = 1100;
  sample.loop_start = 200;
  sample.loop_end = 900;
  font.samples = {sample};
  // The sample generator comes last in its zone, as the SoundFont format requires; the instrument
  // generator below closes the preset zone in the same way.
  font.instruments = {{"Inst", {{{sf2_gen(G_MODES, 1), sf2_gen(G_SAMPLE, 0)}}}}};
  for (int program : programs) {
    Sf2Preset p;
    p.name = "Preset " + std::to_string(program);
    p.preset = static_cast<uint16_t>(program);
    // Every preset refers to instrument 0, so the fonts differ in which programs they offer and
    // not in sound.
    p.zones = {{{sf2_gen(G_INSTRUMENT, 0)}}};
    font.presets.push_back(p);
  }
  return font;
}

// The three fonts offer different programs, so the type of each loaded instrument tells which
// source answered: early.sf2 has 5, late.sf2 has 0, 1 and 5, and referenced.sf2 has 7.
TEST_F(ManagerTest, SoundFontsComeBeforeAndAfterPatchesByOrder) {
  // Order 0 is asked before the patch, order 1 only after a failed one; a
  // "%font" reference is the slot's only source.
  const std::string early = (dir / "early.sf2").string();
  const std::string late = (dir / "late.sf2").string();
  const std::string referenced = (dir / "referenced.sf2").string();
  ASSERT_TRUE(write_sf2_file(early, presets_bank({5})));
  ASSERT_TRUE(write_sf2_file(late, presets_bank({0, 1, 5})));
  ASSERT_TRUE(write_sf2_file(referenced, presets_bank({7})));
  add_soundfont(player, early.c_str(), 0, -1, -1, -1);
  add_soundfont(player, late.c_str(), 1, -1, -1, -1);
  define(false, 0, 0, "piano.pat");
  define(false, 0, 1, "nothing.pat");
  ToneBankElement& ref = define(false, 0, 2, referenced.c_str());
  ref.font_type = 1;
  ref.font_bank = 0;
  ref.font_preset = 7;
  // An amp of 50 is a percentage and becomes the sample volume 0.5 checked below.
  ref.amp = 50;
  define(false, 0, 3, "piano.pat");
  ToneBankElement& missing_ref = define(false, 0, 4, referenced.c_str());
  missing_ref.font_type = 1;
  missing_ref.font_preset = 0;  // not in that file, though late.sf2 has it
  define(false, 0, 5, "piano.pat");

  Instrument* patch = load_slot(player, false, 0, 0);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->type, INSTRUMENT_PATCH);  // late.sf2's preset 0 comes after
  // nothing.pat cannot be loaded, so the order 1 font gets its turn with preset 1.
  Instrument* after = load_slot(player, false, 0, 1);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->type, INSTRUMENT_SOUNDFONT);
  Instrument* referenced_ip = load_slot(player, false, 0, 2);
  ASSERT_TRUE(referenced_ip);
  EXPECT_EQ(referenced_ip->type, INSTRUMENT_SOUNDFONT);
  EXPECT_DOUBLE_EQ(referenced_ip->samples[0].volume, 0.5);
  EXPECT_EQ(load_slot(player, false, 0, 4), nullptr);
  Instrument* before = load_slot(player, false, 0, 5);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->type, INSTRUMENT_SOUNDFONT);  // early.sf2 before piano.pat
  EXPECT_EQ(load_slot(player, true, 0, 36), nullptr);
  // Programs 1, 2 and 5 came from fonts. The patch of program 0 belongs to the patch cache, and
  // the two failed loads add nothing.
  EXPECT_EQ(player.inst.soundfont_instruments.size(), 3u);
  free_instruments(player, false);
  EXPECT_TRUE(player.inst.soundfont_instruments.empty());
}

// The name is chosen in steps, and each case is stopped by a different one: an excluded channel,
// the default instrument, a special patch, then the bank's comment with bank 0 as fallback.
TEST_F(ManagerTest, ChannelInstrumentNames) {
  define(false, 0, 4, "piano.pat").comment = "E.Piano";
  // define copies the name into the comment, so the comment has to be emptied afterwards for the
  // fallback to bank 0 to be reached.
  define(false, 8, 4, "organ.pat").comment = "";
  define(false, 9, 4, "organ.pat").comment = "Bank 9 piano";
  // Sends bank 3, program 4 to bank 9, program 4. Bank 3 itself is not created, so the last case
  // can succeed through the map alone.
  player.inst.instrument_map.set(MAP_SC55_TONE, 3, 4, 9, 4);
  player.inst.special_patch[5] = std::make_unique<SpecialPatch>();
  player.inst.special_patch[5]->name = "lead";
  struct Case {
    ChannelInstrumentQuery q;
    const char* name;
  };
  const Case cases[] = {
      {{true, 4, 0, MAP_NONE, false, 0}, ""},
      {{false, -1, 0, MAP_NONE, false, 0}, "Special Program"},
      {{false, 4, 0, MAP_NONE, true, 5}, "lead"},
      {{false, 4, 0, MAP_NONE, true, 0}, "MOD"},
      {{false, 4, 0, MAP_NONE, false, 0}, "E.Piano"},
      {{false, 4, 8, MAP_NONE, false, 0}, "E.Piano"},   // no comment: bank 0's
      {{false, 4, 50, MAP_NONE, false, 0}, "E.Piano"},  // no bank 50: bank 0
      {{false, 4, 3, MAP_SC55_TONE, false, 0}, "Bank 9 piano"},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_instrument_name(player, c.q), c.name);
}

// Marking turns a null slot into a pending one and leaves other values alone. Otherwise a program
// already found missing would be tried again.
TEST_F(ManagerTest, MarkerMarksOnlyUnsetSlotsOfExistingBanks) {
  player.inst.marker = make_instrument_marker(player);
  // The player's unique_ptr keeps ownership; m is valid as long as that marker is not replaced.
  InstrumentMarker* m = player.inst.marker.get();
  EXPECT_TRUE(m->bank_defined(0, false));
  EXPECT_FALSE(m->bank_defined(3, true));
  alloc_bank(player, true, 3);
  EXPECT_TRUE(m->bank_defined(3, true));
  m->mark(0, 5, false);
  EXPECT_EQ(slot(false, 0, 5), INSTRUMENT_PENDING);
  slot(false, 0, 6) = INSTRUMENT_MISSING;
  m->mark(0, 6, false);
  EXPECT_EQ(slot(false, 0, 6), INSTRUMENT_MISSING);
  m->mark(9, 6, false);  // no bank 9: nothing
  // Program 200 lies outside the 128 slots of a bank, so the call has to return without writing.
  m->mark(0, 200, false);
  player.inst.instrument_map.set(MAP_XG_DRUM, 0, 36, 3, 37);
  int bank = 0, note = 36;
  // The map rewrites both numbers in place: bank 0, note 36 becomes bank 3, note 37.
  m->map_instrument(MAP_XG_DRUM, true, &bank, &note);
  EXPECT_EQ(bank, 3);
  EXPECT_EQ(note, 37);
}

// -1 counts as stopping in this function, although the loading pass above ignores a -1 from the
// interface. The two rules differ, so one cannot stand in for the other.
TEST(StoppingCommands, TheSetThatEndsAFile) {
  for (int c : std::initializer_list<int>{CMD_QUIT, CMD_NEXT, CMD_REALLY_PREVIOUS, CMD_LOAD_FILE,
                                          CMD_TUNE_END, CMD_STOP, -1})
    EXPECT_TRUE(is_stopping_command(c)) << c;
  for (int c : std::initializer_list<int>{CMD_NONE, CMD_PREVIOUS, CMD_FORWARD, CMD_TOGGLE_PAUSE,
                                          CMD_RELOAD})
    EXPECT_FALSE(is_stopping_command(c)) << c;
  // The name depends on the note modulo 12: 36 gives 0, 61 gives 1 and 71 gives 11. The octave is
  // not part of it.
  EXPECT_STREQ(note_name(36), "C");
  EXPECT_STREQ(note_name(61), "C#");
  EXPECT_STREQ(note_name(71), "B");
}

}  // namespace
