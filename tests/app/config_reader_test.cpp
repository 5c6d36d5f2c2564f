// The configuration reader: every statement's effect and messages, the
// comment rule, long lines, nesting and the error limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/common.h"
#include "io/io_state.h"
#include "tests/support/recording_interface.h"

namespace {

namespace fs = std::filesystem;

// Reads configurations into a real player and records the messages. Each test gets a new fixture,
// but several reads within one test add to the same player and the same message list.
struct ConfigTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  void SetUp() override { player.ctl = &capture; }

  // The last argument 1 says that the string is the configuration itself; the file tests below
  // pass 0 and a file name. Messages then name the source as "(configuration)".
  int text(const std::string& config) { return load_config(player, config.c_str(), 1); }
  // Errors and warnings, in order.
  std::vector<std::string> problems() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages)
      if (m.kind == MSG_ERROR || m.kind == MSG_WARNING) out.push_back(m.text);
    return out;
  }
  // The bank must already exist: find_bank gives null for one that was never defined, and the
  // result is dereferenced unchecked. The reference is to the player's own element, so a later
  // read can change what it shows.
  ToneBankElement& tone(int bank, int n) { return find_bank(player, false, bank)->tone[n]; }
  // As tone(), with true choosing the drum sets instead of the tone banks.
  ToneBankElement& drum(int set, int n) { return find_bank(player, true, set)->tone[n]; }
};

// Each line alone: the messages it gives and the result.
TEST_F(ConfigTest, StatementMessages) {
  struct Case {
    const char* config;
    std::vector<std::string> messages;  // without the "(configuration): line N: " prefix
  };
  // The expected message must belong to the last line of its config, because the line number is
  // worked out from the length of the text. Lines before it just set the scene, such as "bank 0"
  // to make a bank current. An empty list means that the text is accepted silently.
  const Case cases[] = {
      {"bank", {"No bank number given"}},
      {"bank 200", {"Tone bank must be between 0 and 127"}},
      {"bank 0 5", {"syntax error"}},
      {"bank 0 x p.pat", {"syntax error"}},
      {"bank 0 128 p.pat", {"Program must be between 0 and 127"}},
      {"drumset", {"No drum set number given"}},
      {"drumset 128", {"Drum set must be between 0 and 127"}},
      {"drumset 0 200 k.pat", {"Drum number must be between 0 and 127"}},
      {"5 piano.pat", {"Must specify tone bank or drum set before assignment"}},
      {"bank 0\n128 piano.pat", {"Program must be between 0 and 127"}},
      {"drumset 0\n128 k.pat", {"Drum number must be between 0 and 127"}},
      {"default", {"Must specify exactly one patch name"}},
      {"default a b", {"Must specify exactly one patch name"}},
      {"source", {"No file name given"}},
      {"dir", {"No directory given"}},
      {"progbase", {"syntax error"}},
      {"progbase x", {"syntax error"}},
      {"map sc55 8 0 0", {"syntax error"}},
      {"map sc99 8 0 0 0", {"Invalid map name: sc99"}},
      {"map sc55 128 0 0 0", {"Invalid parameter"}},
      {"soundfont", {"No soundfont file given"}},
      {"soundfont a.sf2 order", {"bad patch option order"}},
      {"soundfont a.sf2 order=x", {"order must be a digit"}},
      {"soundfont a.sf2 cutoff=x", {"cutoff must be a digit"}},
      {"soundfont a.sf2 reso=-1", {"reso must be a digit"}},
      {"font", {"no font command"}},
      {"font exclude", {"No bank/preset/key is given"}},
      {"font exclude 0", {"No soundfont is given"}},
      {"font order 1", {"No order/bank is given"}},
      {"font order 1 0", {"No soundfont is given"}},
      {"altassign 1", {"Must specify tone bank or drum set before altassign"}},
      {"drumset 0\naltassign", {"No alternate assignment"}},
      {"bank 0\naltassign 1", {"Warning: Not a drumset altassign (ignored)"}},
      {"undef", {"No undef number given"}},
      {"undef 200", {"extension undef must be between 0 and 127"}},
      {"undef 5", {"Must specify tone bank or drum set before assignment"}},
      {"copybank", {"No copybank number given"}},
      {"copybank 128", {"extension copybank must be between 0 and 127"}},
      {"copybank 1", {"Must specify tone bank or drum set before assignment"}},
      {"copydrumset", {"No copydrumset number given"}},
      {"copydrumset -1", {"extension copydrumset must be between 0 and 127"}},
      {"copydrumset 1", {"Must specify tone bank or drum set before assignment"}},
      {"comm 1", {"syntax error"}},
      {"comm 200 x", {"extension comm must be between 0 and 127"}},
      {"comm 1 x", {"Must specify tone bank or drum set before assignment"}},
      {"timeout 1", {"syntax error"}},
      {"timeout 1 2", {"Must specify tone bank or drum set before assignment"}},
      {"bank 0\ntimeout 200 3", {"extension timeout must be between 0 and 127"}},
      {"mailaddr", {"No mail address given"}},
      {"mailaddr nobody", {"Warning: Mail address nobody is not valid"}},
      {"HTTPproxy", {"No proxy name given"}},
      {"FTPproxy", {"No proxy name given"}},
      {"opt", {"Syntax error"}},
      {"opt a b c", {"Syntax error"}},
      {"opt ?", {"Invalid command line option"}},
      {"opt -:", {"Invalid command line option"}},
      {"bank 0\n0 p.pat amp=900", {"amplification must be between 0 and 800"}},
      {"bank 0\n0 p.pat amp=x", {"amplification must be between 0 and 800"}},
      {"bank 0\n0 p.pat note=200", {"note must be between 0 and 127"}},
      {"bank 0\n0 p.pat pan=up", {"panning must be left, right, center, or between -100 and 100"}},
      {"bank 0\n0 p.pat pan=101", {"panning must be left, right, center, or between -100 and 100"}},
      {"bank 0\n0 p.pat keep=tail", {"keep must be env or loop"}},
      {"bank 0\n0 p.pat strip=x", {"strip must be env, loop, or tail"}},
      {"bank 0\n0 p.pat bogus=1", {"bad patch option bogus"}},
      {"bank 0\n0 p.pat foo", {"bad patch option foo"}},
      {"bank 0\n0 %font a.sf2 0", {"Syntax error"}},
      {"drumset 0\n36 %font a.sf2 128 0", {"Syntax error"}},
      {"nonsense words", {"syntax error"}},
      {"#extension nonsense words", {}},
      {"HTTPproxy proxy:8080\nFTPproxy proxy\nmailaddr me@example.org", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // A fresh player and recorder for each case, so that no bank, map or message carries over from
    // the one before; the fixture's own pair is not used.
    Player p;
    RecordingInterface cap;
    p.ctl = &cap;
    const int result = load_config(p, c.config, 1);
    std::vector<std::string> got;
    for (const auto& m : cap.messages)
      if (m.kind == MSG_ERROR || m.kind == MSG_WARNING) got.push_back(m.text);
    const int lines =
        static_cast<int>(std::count(c.config, c.config + std::strlen(c.config), '\n')) + 1;
    std::vector<std::string> want;
    for (const std::string& m : c.messages)
      want.push_back("(configuration): line " + std::to_string(lines) + ": " + m);
    // Compares the full list in order, so an additional message fails as surely as a missing one.
    EXPECT_EQ(got, want);
    // Warnings do not count as errors.
    bool errors = false;
    for (const auto& m : cap.messages) errors |= m.kind == MSG_ERROR;
    // The result is checked against the kinds of message recorded, so the table needs no column
    // for it: a case with nothing but warnings must still return CONFIG_OK.
    EXPECT_EQ(result, errors ? CONFIG_ERRORS : CONFIG_OK);
  }
}

// Checks how option words become stored numbers. The numeric options read -1 when not given, and
// the strip fields have three states: -1 unset, 0 keep, 1 strip.
TEST_F(ConfigTest, PatchLinesAndOptions) {
  ASSERT_EQ(text("bank 0\n"
                 "0 acpiano.pat amp=120 pan=left\n"
                 "1 p1.pat pan=-100 note=61 keep=env strip=loop\n"
                 "2 p2.pat pan=100 strip=env keep=loop strip=tail comm=Bright,Piano\n"
                 "3 p3.pat pan=0\n"
                 "4 p4.pat pan=center\n"
                 "5 p5.pat pan=right\n"),
            CONFIG_OK);
  const ToneBankElement& a = tone(0, 0);
  EXPECT_EQ(a.name, "acpiano.pat");
  // Without a comm= option the comment is the patch name.
  EXPECT_EQ(a.comment, "acpiano.pat");
  EXPECT_EQ(a.amp, 120);
  EXPECT_EQ(a.pan, 0);
  EXPECT_EQ(a.note, -1);
  EXPECT_EQ(a.strip_loop, -1);
  EXPECT_EQ(a.strip_envelope, -1);
  EXPECT_EQ(a.strip_tail, -1);
  EXPECT_EQ(a.font_type, 0);
  // pan=-100 is the same as pan=left: (-100 + 100) * 100 / 157 = 0.
  EXPECT_EQ(tone(0, 1).pan, 0);
  EXPECT_EQ(tone(0, 1).note, 61);
  // keep= and strip= write the same fields with opposite values, so keep=env gives 0 here and
  // strip=loop gives 1 below.
  EXPECT_EQ(tone(0, 1).strip_envelope, 0);
  EXPECT_EQ(tone(0, 1).strip_loop, 1);
  EXPECT_EQ(tone(0, 2).pan, 127);  // (100 + 100) * 100 / 157
  EXPECT_EQ(tone(0, 2).strip_envelope, 1);
  EXPECT_EQ(tone(0, 2).strip_loop, 0);
  EXPECT_EQ(tone(0, 2).strip_tail, 1);
  // The comma stands for a space, since a real space would end the word.
  EXPECT_EQ(tone(0, 2).comment, "Bright Piano");
  // The number 0 goes through the formula, 100 * 100 / 157 = 63 after truncation, while the word
  // "center" below gives 64. The two are not interchangeable.
  EXPECT_EQ(tone(0, 3).pan, 63);
  EXPECT_EQ(tone(0, 4).pan, 64);
  EXPECT_EQ(tone(0, 5).pan, 127);

  // A later definition replaces the name and options; the comment stays.
  ASSERT_EQ(text("bank 0\n2 other.pat\n"), CONFIG_OK);
  EXPECT_EQ(tone(0, 2).name, "other.pat");
  EXPECT_EQ(tone(0, 2).comment, "Bright Piano");
  EXPECT_EQ(tone(0, 2).strip_tail, -1);
  // The recorder keeps the messages of both reads, so this covers the second one too.
  EXPECT_TRUE(problems().empty());
}

// With progbase 1, tone programs and drum set numbers are written from 1 and stored from 0. Tone
// bank numbers and drum notes are stored as written: "bank 2 5" fills bank 2, program 4, and
// "drumset 11 36" fills set 10, note 36.
TEST_F(ConfigTest, ProgbaseShiftsProgramsAndDrumSets) {
  ASSERT_EQ(text("progbase 1\n"
                 "bank 0\n"
                 "1 piano.pat\n"
                 "128 last.pat\n"
                 "bank 2 5 five.pat\n"
                 "drumset 1\n"
                 "35 kick.pat note=60\n"
                 "drumset 11 36 snare.pat\n"),
            CONFIG_OK);
  EXPECT_EQ(tone(0, 0).name, "piano.pat");
  EXPECT_EQ(tone(0, 127).name, "last.pat");
  EXPECT_EQ(tone(2, 4).name, "five.pat");
  EXPECT_EQ(drum(0, 35).name, "kick.pat");  // drum notes have no progbase
  EXPECT_EQ(drum(0, 35).note, 60);
  EXPECT_EQ(drum(10, 36).name, "snare.pat");
  // The value stays in the player after the read. The next text has no progbase line of its own
  // and is still read with 1, which is why its program 0 and drum set 0 are refused.
  EXPECT_EQ(player.inst.progbase, 1);
  EXPECT_EQ(text("bank 0\n0 zero.pat\ndrumset 0\n"), CONFIG_ERRORS);
  EXPECT_EQ(problems(), (std::vector<std::string>{
                            "(configuration): line 2: Program must be between 1 and 128",
                            "(configuration): line 3: Drum set must be between 1 and 128"}));
}

// A hash starts a comment at the beginning of a line, after a blank or tab, or when a blank
// follows it. Inside a word, with neither, it is an ordinary character.
TEST_F(ConfigTest, CommentsAgainstHashInNames) {
  ASSERT_EQ(text("# a whole-line comment\n"
                 "bank 0\n"
                 "0 piano.pat # a comment\n"
                 "1 piano#2.pat\n"
                 "2 organ.pat\t#tab before\n"
                 "3 harp.pat# after\n"
                 "4 x.pat comm=a#b\n"),
            CONFIG_OK);
  EXPECT_EQ(tone(0, 0).name, "piano.pat");
  // No blank on either side of the hash, so it belongs to the name.
  EXPECT_EQ(tone(0, 1).name, "piano#2.pat");
  // The tab before the hash is enough, although a letter follows it.
  EXPECT_EQ(tone(0, 2).name, "organ.pat");
  EXPECT_EQ(tone(0, 3).name, "harp.pat");  // "# " ends the line even after a word
  EXPECT_EQ(tone(0, 4).comment, "a#b");
}

// Lines starting with "#extension" are statements, not comments, and the same statement also works
// without the prefix, as "comm 4" shows. An unknown one is skipped without a message.
TEST_F(ConfigTest, ExtensionLines) {
  ASSERT_EQ(text("bank 0\n"
                 "#extension comm 3 Grand,Piano\n"
                 "#extension timeout 3 20\n"
                 "#extension unknown stuff\n"
                 "comm 4 Upright\n"),
            CONFIG_OK);
  // No patch line ever named program 3; comm and timeout set their fields on an element that has
  // no patch.
  EXPECT_EQ(tone(0, 3).comment, "Grand Piano");
  EXPECT_EQ(tone(0, 3).loop_timeout, 20);
  EXPECT_EQ(tone(0, 4).comment, "Upright");
  EXPECT_TRUE(problems().empty());
}

// The four numbers are the bank and program to match, then the bank and program to use instead.
// The first map line comes before progbase and so is stored as written.
TEST_F(ConfigTest, MapStatements) {
  ASSERT_EQ(text("map sc55 8 0 0 0\n"
                 "progbase 1\n"
                 "map sc88 1 2 3 4\n"
                 "map xgdrum 2 36 3 37\n"),
            CONFIG_OK);
  // lookup takes the pair to match and overwrites it with the mapped one, so both variables are
  // set anew before each call.
  int bank = 8, program = 0;
  EXPECT_EQ(player.inst.instrument_map.lookup(MAP_SC55_TONE, &bank, &program),
            InstrumentMap::EXACT);
  EXPECT_EQ(bank, 0);
  EXPECT_EQ(program, 0);
  // "1 2 3 4" is stored as bank 1, program 1 to bank 3, program 3: the programs drop from 2 and 4,
  // the banks stay.
  bank = 1, program = 1;  // tone map: programs lose progbase
  EXPECT_EQ(player.inst.instrument_map.lookup(MAP_SC88_TONE, &bank, &program),
            InstrumentMap::EXACT);
  EXPECT_EQ(bank, 3);
  EXPECT_EQ(program, 3);
  // "2 36 3 37" is stored as bank 1, note 36 to bank 2, note 37: here the banks drop and the notes
  // stay.
  bank = 1, program = 36;  // drum map: banks lose progbase
  EXPECT_EQ(player.inst.instrument_map.lookup(MAP_XG_DRUM, &bank, &program), InstrumentMap::EXACT);
  EXPECT_EQ(bank, 2);
  EXPECT_EQ(program, 37);
}

// Each altassign line makes a group of its own and puts it at the front of the drum set's list, so
// the last line read is found first.
TEST_F(ConfigTest, AltassignGroupsRangesAndClear) {
  ASSERT_EQ(text("drumset 0\n"
                 "altassign 42 44 46\n"
                 "altassign 60- -10 50-48\n"),
            CONFIG_OK);
  const ToneBank* set = find_bank(player, true, 0);
  ASSERT_TRUE(set->alt);
  // A plain pointer into a list the drum set owns; it must not be used after the "altassign clear"
  // further down.
  const AlternateAssign* newest = set->alt.get();
  // An open end reaches the limit: "60-" runs to 127 and "-10" starts at 0. The reversed "50-48"
  // covers the same notes as 48-50.
  for (int n = 60; n <= 127; n++) EXPECT_TRUE(newest->has_note(n)) << n;
  for (int n = 0; n <= 10; n++) EXPECT_TRUE(newest->has_note(n)) << n;
  for (int n = 48; n <= 50; n++) EXPECT_TRUE(newest->has_note(n)) << n;
  // 11 and 59 lie just outside two of the ranges, and 42 belongs to the other group.
  EXPECT_FALSE(newest->has_note(11));
  EXPECT_FALSE(newest->has_note(59));
  EXPECT_FALSE(newest->has_note(42));
  ASSERT_TRUE(newest->next);
  const AlternateAssign* first = newest->next.get();
  // Notes are bits in 32-bit words: 42 = 32 + 10 is bit 10 of word 1, and likewise 44 is bit 12
  // and 46 is bit 14.
  EXPECT_EQ(first->notes[1], (1u << 10) | (1u << 12) | (1u << 14));  // 42, 44, 46
  EXPECT_FALSE(first->next);

  // Alone, "clear" empties the list. Followed by notes, as in the next text, it empties the list
  // and then adds one group, so the group of note 1 is gone and no second group follows.
  ASSERT_EQ(text("drumset 0\naltassign clear\n"), CONFIG_OK);
  EXPECT_FALSE(find_bank(player, true, 0)->alt);
  ASSERT_EQ(text("drumset 0\naltassign 1\naltassign clear 35 36\n"), CONFIG_OK);
  ASSERT_TRUE(find_bank(player, true, 0)->alt);
  EXPECT_FALSE(find_bank(player, true, 0)->alt->next);
  EXPECT_TRUE(find_bank(player, true, 0)->alt->has_note(36));
}

// A %font line gives the file, bank and preset, then optionally a note, then options. Later a list
// of soundfont statements is read, in which the font statements apply to the soundfont named last.
TEST_F(ConfigTest, FontReferencesAndSoundFontList) {
  ASSERT_EQ(text("bank 0\n"
                 "0 %font a.sf2 0 5 amp=50\n"
                 "1 %font a.sf2 0 6 40 pan=left\n"
                 "drumset 0\n"
                 "36 %font b.sf2 128 0 36\n"),
            CONFIG_OK);
  EXPECT_EQ(tone(0, 0).font_type, 1);
  EXPECT_EQ(tone(0, 0).name, "a.sf2");
  EXPECT_EQ(tone(0, 0).font_bank, 0);
  EXPECT_EQ(tone(0, 0).font_preset, 5);
  // Two numbers after the file leave the note unset; the third number on the next program's line,
  // 40, is its note.
  EXPECT_EQ(tone(0, 0).note, -1);
  EXPECT_EQ(tone(0, 0).amp, 50);
  EXPECT_EQ(tone(0, 1).note, 40);
  EXPECT_EQ(tone(0, 1).pan, 0);
  EXPECT_EQ(drum(0, 36).font_bank, 128);
  EXPECT_EQ(drum(0, 36).note, 36);

  ASSERT_EQ(text("soundfont a.sf2 order=1 amp=50\n"
                 "progbase 1\n"
                 "font exclude 0 6\n"
                 "font order 2 0 1 60\n"
                 "soundfont b.sf2\n"
                 "soundfont a.sf2 cutoff=1\n"
                 "soundfont c.sf2 reso=2\n"
                 "soundfont c.sf2 remove\n"),
            CONFIG_OK);
  const auto& list = player.inst.soundfonts;
  // Four soundfont lines leave two entries: naming a.sf2 again updates its entry, and c.sf2 is
  // added and then removed.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].font.file_name, "a.sf2");
  // order=1 and amp=50 come from the first a.sf2 line and survive the second, which gives just
  // cutoff=1.
  EXPECT_EQ(list[0].font.order, 1);
  EXPECT_EQ(list[0].font.amp, 50);
  EXPECT_EQ(list[0].font.cutoff, 1);
  EXPECT_EQ(list[0].font.reso, -1);
  ASSERT_EQ(list[0].exclusions.size(), 1u);
  EXPECT_EQ(list[0].exclusions[0].bank, 0);
  EXPECT_EQ(list[0].exclusions[0].preset, 5);  // progbase removed
  EXPECT_EQ(list[0].exclusions[0].key, -1);
  ASSERT_EQ(list[0].orders.size(), 1u);
  // "order 2 0 1 60" is order 2, bank 0, preset 1 and key 60, and the preset is stored as 0
  // because of progbase.
  EXPECT_EQ(list[0].orders[0].order, 2);
  EXPECT_EQ(list[0].orders[0].preset, 0);
  EXPECT_EQ(list[0].orders[0].key, 60);
  EXPECT_EQ(list[1].font.file_name, "b.sf2");
  EXPECT_EQ(player.inst.current_soundfont, -1);  // the current one was removed
}

// Copying acts on the current bank or drum set, and entries are changed in the order of the lines:
// bank 2 first receives a.pat from bank 1, then undef 0 takes it away again.
TEST_F(ConfigTest, CopyUndefDirDefaultAndOpt) {
  ASSERT_EQ(text("bank 1\n"
                 "0 a.pat amp=30\n"
                 "1 b.pat\n"
                 "bank 2\n"
                 "1 old.pat\n"
                 "5 keep.pat\n"
                 "copybank 1\n"
                 "undef 0\n"
                 "drumset 3\n"
                 "copybank 1\n"
                 "copydrumset 9\n"  // no drum set 9: nothing
                 "dir first second\n"
                 "default piano.pat\n"
                 "opt -s22050\n"
                 "opt A 90\n"
                 "opt f\n"),
            CONFIG_OK);
  EXPECT_FALSE(tone(2, 0).has_name());
  EXPECT_TRUE(tone(2, 0).comment.empty());
  // The copy replaces old.pat, while program 5 below keeps its patch because bank 1 has nothing
  // there.
  EXPECT_EQ(tone(2, 1).name, "b.pat");
  EXPECT_EQ(tone(2, 1).comment, "b.pat");
  EXPECT_EQ(tone(2, 5).name, "keep.pat");
  // copybank also works with a drum set current: tone bank 1 is copied into drum set 3, options
  // included.
  EXPECT_EQ(drum(3, 0).name, "a.pat");
  EXPECT_EQ(drum(3, 0).amp, 30);
  ASSERT_GE(player.io.search_path.size(), 3u);
  // Directories are put at the front, so the one named last is searched first. Just the start of
  // the string is compared, so anything after the name does not matter here.
  EXPECT_EQ(player.io.search_path[0].rfind("second", 0), 0u);
  EXPECT_EQ(player.io.search_path[1].rfind("first", 0), 0u);
  EXPECT_EQ(player.settings.default_patch_file, "piano.pat");
  // An option may be written with a dash and its value attached, or as a bare letter followed by
  // its value, as "A 90" and the later "s 44100" show.
  EXPECT_EQ(player.settings.output_rate, 22050);
  EXPECT_EQ(player.settings.amplification, 90);
  EXPECT_TRUE(player.settings.fast_decay);

  ASSERT_EQ(text("opt s 44100\n"), CONFIG_OK);
  EXPECT_EQ(player.settings.output_rate, 44100);
  EXPECT_EQ(text("opt A 900\n"), CONFIG_ERRORS);
  EXPECT_TRUE(capture.contains("(configuration): line 1: Invalid command line option"));
}

// Both texts return CONFIG_ERRORS, so the bank line at the end tells the cases apart: bank 3
// exists because reading went on past nine errors, bank 4 does not because the tenth ended it.
TEST_F(ConfigTest, TenErrorsGiveUpNineDoNot) {
  std::string nine, ten;
  for (int i = 0; i < 9; i++) nine += "bogus\n";
  // Must come before the bank line is added to `nine`, or the longer text would define bank 3 as
  // well.
  ten = nine + "bogus\n";
  nine += "bank 3\n";
  ten += "bank 4\n";
  EXPECT_EQ(text(nine), CONFIG_ERRORS);
  EXPECT_NE(find_bank(player, false, 3), nullptr);
  EXPECT_FALSE(capture.contains("Too many errors"));
  EXPECT_EQ(text(ten), CONFIG_ERRORS);
  EXPECT_EQ(find_bank(player, false, 4), nullptr);
  EXPECT_TRUE(capture.contains("Too many errors... Give up read (configuration)"));
}

TEST_F(ConfigTest, LongLinesContinueAsTheNextLine) {
  const std::string word(1100, 'x');
  EXPECT_EQ(text("bank 0\n0 " + word + "\n"), CONFIG_ERRORS);
  EXPECT_EQ(tone(0, 0).name.size(), 1021u);  // 1023 characters per line
  EXPECT_EQ(problems(), std::vector<std::string>{"(configuration): line 3: syntax error"});
}

TEST_F(ConfigTest, LinesHaveAtMost131Words) {
  std::string line = "bank 0\n0 p.pat";
  // "0" and "p.pat" are two words, and 129 options bring the line to 131. It stays under 1023
  // characters, so the word limit is what is tested here.
  for (int i = 0; i < 129; i++) line += " amp=10";
  line += " bad";  // word 132: not read
  EXPECT_EQ(text(line), CONFIG_OK);
  // Had "bad" been read, it would have been reported as a bad patch option and the result would
  // not be CONFIG_OK.
  EXPECT_EQ(tone(0, 0).amp, 10);
}

// Adds a temporary directory on the player's search path, so that the tests can name their files
// without a folder.
struct ConfigFileTest : ConfigTest {
  fs::path dir;
  void SetUp() override {
    // The base version connects the recorder; without it no message would reach `capture`.
    ConfigTest::SetUp();
    // The test's name is part of the path, so different tests do not share files.
    dir = fs::temp_directory_path() /
          ("sondrel-config-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    add_to_pathlist(player, dir.string().c_str());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form reports a failure instead of throwing out of TearDown.
    fs::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(dir / name) << content;
  }
};

TEST_F(ConfigFileTest, SelfSourcingFileStopsAtTheNestingLimit) {
  // "bank 9" stands after the source line, so it would be defined if any level went on reading
  // after the loop was found.
  write("self.cfg", "source self.cfg\nbank 9\n");
  EXPECT_EQ(load_config(player, "self.cfg", 0), CONFIG_SOURCE_LOOP);
  // One message in all, not one more for each level that returns.
  EXPECT_EQ(capture.count_containing("Probable source loop in configuration files"), 1);
  EXPECT_EQ(find_bank(player, false, 9), nullptr);  // the result ends every level at once
  // The depth must be back at 0 after a failure too, as it is kept in the player from one read to
  // the next.
  EXPECT_EQ(player.inst.config_depth, 0);

  // A chain: level k defines bank k and sources level k + 1; 51 levels
  // (0..50) are read, the 52nd is refused.
  for (int k = 0; k <= 60; k++)
    write("level" + std::to_string(k) + ".cfg",
          "bank " + std::to_string(k) + "\nsource level" + std::to_string(k + 1) + ".cfg\n");
  Player p;
  RecordingInterface cap;
  p.ctl = &cap;
  // SetUp gave the directory to the fixture's player; this second one needs it as well.
  add_to_pathlist(p, dir.string().c_str());
  EXPECT_EQ(load_config(p, "level0.cfg", 0), CONFIG_SOURCE_LOOP);
  EXPECT_NE(find_bank(p, false, 50), nullptr);
  EXPECT_EQ(find_bank(p, false, 51), nullptr);
}

TEST_F(ConfigFileTest, AFileSourcedManyTimesIsReadOnce) {
  // A chain of 31 files, each sourcing the next twice (on one line and on
  // another): read once each, not 2^30 times.  The last one has a bad line,
  // reported once.
  for (int k = 0; k < 30; k++) {
    const std::string next = "chain" + std::to_string(k + 1) + ".cfg";
    write("chain" + std::to_string(k) + ".cfg",
          "source " + next + " " + next + "\nsource " + next + "\n");
  }
  write("chain30.cfg", "bank 30\nnonsense\n");
  EXPECT_EQ(load_config(player, "chain0.cfg", 0), CONFIG_ERRORS);
  // Bank 30 is defined in the last file, so the read went through the whole chain.
  EXPECT_NE(find_bank(player, false, 30), nullptr);
  EXPECT_EQ(capture.count_containing("syntax error"), 1);
  EXPECT_EQ(player.inst.config_depth, 0);
  // A later outermost read reads it again.
  EXPECT_EQ(load_config(player, "chain30.cfg", 0), CONFIG_ERRORS);
  // The recorder still holds the first message, so 2 means that the second read added one.
  EXPECT_EQ(capture.count_containing("syntax error"), 2);
  // A file that sources one still being read is a loop at once.
  write("ping.cfg", "source pong.cfg\n");
  write("pong.cfg", "bank 7\nsource ping.cfg\nbank 8\n");
  EXPECT_EQ(load_config(player, "ping.cfg", 0), CONFIG_SOURCE_LOOP);
  EXPECT_EQ(capture.count_containing("Probable source loop in configuration files"), 1);
  EXPECT_EQ(find_bank(player, false, 8), nullptr);
}

TEST_F(ConfigFileTest, OptionCThatSourcesItselfAlsoStops) {
  // "opt c" reads a configuration file as source does, so it must pass the loop result on too.
  // Were that lost, the second line would start the read again and add another message.
  write("opt.cfg", "opt c opt.cfg\nopt c opt.cfg\n");
  EXPECT_EQ(load_config(player, "opt.cfg", 0), CONFIG_SOURCE_LOOP);
  EXPECT_EQ(capture.count_containing("Probable source loop in configuration files"), 1);
}

TEST_F(ConfigFileTest, SourcedFilesKeepTheirOwnCurrentBankAndCountFailures) {
  write("inner.cfg", "0 inner.pat\n");
  write("main.cfg",
        "bank 0\n"
        "source inner.cfg missing.cfg\n"
        "1 outer.pat\n");
  EXPECT_EQ(load_config(player, "main.cfg", 0), CONFIG_ERRORS);
  EXPECT_FALSE(tone(0, 0).has_name());  // no current bank inside inner.cfg
  EXPECT_EQ(tone(0, 1).name, "outer.pat");
  EXPECT_TRUE(
      capture.contains("inner.cfg: line 1: Must specify tone bank or drum set before "
                       "assignment"));
  // An outermost file that can't be found gives the same result as one with bad lines.
  EXPECT_EQ(load_config(player, "nowhere.cfg", 0), CONFIG_ERRORS);
}

// A name ending in "|" must be treated as a file name. If the command were run, touch would create
// the marker file.
TEST_F(ConfigFileTest, NamesOfPipeFormAreNeverCommands) {
  const fs::path marker = dir / "ran";
  const std::string command = "touch " + marker.string() + " |";
  write("pipe.cfg", "source " + command + "\n");
  // In a source line the command is split at its blanks into several names; the call after it
  // passes the whole string as one name.
  EXPECT_EQ(load_config(player, "pipe.cfg", 0), CONFIG_ERRORS);
  EXPECT_EQ(load_config(player, command.c_str(), 0), CONFIG_ERRORS);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ConfigFileTest, FreepatsConfigurationReadsClean) {
  // Reads a full real configuration and is skipped where the corpus folder is absent, so a pass
  // elsewhere depends on that data.
  const std::string folder = std::string(SONDREL_CORPUS_DIR) + "/freepats";
  if (!fs::exists(folder + "/freepats.cfg")) GTEST_SKIP() << "no freepats corpus at " << folder;
  add_to_pathlist(player, folder.c_str());
  EXPECT_EQ(load_config(player, "freepats.cfg", 0), CONFIG_OK);
  EXPECT_TRUE(problems().empty());
  EXPECT_EQ(tone(0, 0).name, "Tone_000/000_Acoustic_Grand_Piano.pat");
  EXPECT_TRUE(drum(0, 36).has_name());
}

}  // namespace
