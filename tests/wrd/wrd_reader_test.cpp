// The WRD script reader: command syntax and the events each command writes,
// the time model (line steps, waits, rests, measures of changing length),
// the reader's state commands, compatibility emulation, finding the script
// beside the MIDI file and surviving damaged scripts.
#include "wrd/wrd_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "midi/midi_state.h"
#include "tests/support/temp_dir.h"
#include "tests/wrd/wrd_test_support.h"
#include "wrd/wrd_codes.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// Marks a parameter that was left empty or held no number: the third one of "@MIDI(90,3C,);" or
// the lone '$' in "^SCROLL($,-3);".
constexpr int NONE = WRD_NO_VALUE;
// A script starts with this line; the ';' keeps the time at 0.
const std::string START = "@STARTUP(0);\n";

// Builds the full list a script must give when it begins with START and never leaves tick 0. The
// event of START itself comes first, so {{A, 1}, {WRD_GSCREEN, 2}} becomes three events.
std::vector<WrdEvent> at0(std::vector<std::pair<int, int>> codes) {
  std::vector<WrdEvent> out{W(0, WRD_STARTUP, 0)};
  for (auto [code, value] : codes) out.push_back(W(0, code, value));
  return out;
}

// One script line and what it must write. An empty event list means the command leaves nothing
// behind, either because its parameters are refused or because it just changes the reader's state.
struct CommandCase {
  const char* line;
  std::vector<std::pair<int, int>> events;  // (code, value) at tick 0 after STARTUP
};

class WrdCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Compares the whole list, so an extra event, a wrong order or a moved tick fails as well. The
// lines end with ';', which keeps the expected ticks at 0.
TEST_P(WrdCommandTest, WritesItsValuesAsArgumentsThenTheCommand) {
  WrdFixture f;
  f.read(START + GetParam().line + "\n");
  EXPECT_EQ(f.events(), at0(GetParam().events)) << GetParam().line;
}

// Parameters ahead of the last one travel as argument events. The last one usually rides on the
// command event itself, but GCIRCLE, MIDI and MAG put theirs in arguments and end with the value
// 0.
constexpr int A = WRD_ARG;
// The less obvious cases: event values are 16 bits wide, so -1 comes back as 0xFFFF; LOCATE with
// ';' swaps its two values; SCROLL reads x9 as 9 and fills the rest with 80, 25, 0, 0 and 32; TCLS
// turns a final 0 into 32; MIDI and @PAL read hexadecimal, so A is 10. Too few parameters drop
// LOCATE, GCIRCLE, @PAL and ^FONTP, while ^VSGE fills its gaps with NONE.
INSTANTIATE_TEST_SUITE_P(
    Commands, WrdCommandTest,
    ::testing::Values(
        CommandCase{"@COLOR(5);", {{WRD_COLOR, 5}}}, CommandCase{"@color 7;", {{WRD_COLOR, 7}}},
        CommandCase{"@COLOR(-1);", {{WRD_COLOR, 0xFFFF}}},
        CommandCase{"@LOCATE(10,5);", {{A, 10}, {WRD_LOCATE, 5}}},
        CommandCase{"@LOCATE(10;5);", {{A, 5}, {WRD_LOCATE, 10}}}, CommandCase{"@LOCATE(10);", {}},
        CommandCase{"@GCIRCLE(1,2,3,4);", {}},
        CommandCase{"@GCIRCLE(1,2,3,4,5);",
                    {{A, 1}, {A, 2}, {A, 3}, {A, 4}, {A, 5}, {WRD_GCIRCLE, 0}}},
        CommandCase{"@GINIT();", {{WRD_GINIT, 0}}}, CommandCase{"@GSCREEN(1.2);", {}},
        CommandCase{"@GSCREEN(1,2);", {{A, 1}, {WRD_GSCREEN, 2}}},
        CommandCase{"@SCROLL(5,x9);",
                    {{A, 5}, {A, 9}, {A, 80}, {A, 25}, {A, 0}, {A, 0}, {WRD_SCROLL, 32}}},
        CommandCase{"@TCLS(,,,,,0);", {{A, 1}, {A, 1}, {A, 80}, {A, 25}, {A, 0}, {WRD_TCLS, 32}}},
        CommandCase{"@MIDI(90,3C,);", {{A, 0x90}, {A, 0x3C}, {A, NONE}, {WRD_MIDI, 0}}},
        CommandCase{"@MAG(,1,2);", {}},
        CommandCase{"@PAL(#2,0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,FFF);",
                    {{A, 2},
                     {A, 0},
                     {A, 1},
                     {A, 2},
                     {A, 3},
                     {A, 4},
                     {A, 5},
                     {A, 6},
                     {A, 7},
                     {A, 8},
                     {A, 9},
                     {A, 10},
                     {A, 11},
                     {A, 12},
                     {A, 13},
                     {A, 14},
                     {WRD_PAL, 0xFFF}}},
        CommandCase{"@PAL(1,2,3);", {}}, CommandCase{"@STARTUP(427);", {{WRD_STARTUP, 427}}},
        CommandCase{"@LOOP(3);@SCREEN(1);@OFFSET(4);", {}},
        CommandCase{"^PAL(1,$FFF);", {{A, 1}, {WRD_EPAL, 0xFFF}}},
        CommandCase{"^PAL(,);", {{A, NONE}, {WRD_EPAL, NONE}}},
        CommandCase{"^SCROLL($,-3);", {{A, NONE}, {WRD_ESCROLL, -3 & 0xFFFF}}},
        CommandCase{"^VSRES();", {{WRD_EVSRES, NONE}}}, CommandCase{"^FONTP(1,2,3);", {}},
        CommandCase{"^FONTP(1,2,3,4);", {{A, 1}, {A, 2}, {A, 3}, {WRD_EFONTP, 4}}},
        CommandCase{"^VSGE(7);", {{A, 7}, {A, NONE}, {A, NONE}, {WRD_EVSGE, NONE}}},
        CommandCase{"^COLOR(1);", {}},
        CommandCase{"@COLOR(1)   @GON(2);", {{WRD_COLOR, 1}, {WRD_GON, 2}}}));

// A text parameter is stored in the song's text table and the event carries its index, so the
// checks go through the table instead of comparing values.
TEST(WrdReaderTest, TextValuesAreStoredAsWrdTexts) {
  WrdFixture f;
  f.read(START + "@MAG(pic.mag,,,);\n@PATH(a\\b);\n@QQQ 12;\n");
  const std::vector<WrdEvent> e = f.events();
  // Stops the test here on a wrong count, because the indexes below would otherwise run past the
  // end of the vector.
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(f.text(e[1].value), "pic.mag");
  EXPECT_EQ(f.player.midi.texts.entry(e[1].value)[0], static_cast<char>(ME_WRD));
  // The empty parameters of @MAG differ: the two after the name stay NONE, while the last becomes
  // 1. The command event follows with 0.
  EXPECT_EQ(std::vector<WrdEvent>(e.begin() + 2, e.begin() + 6),
            (std::vector<WrdEvent>{W(0, A, NONE), W(0, A, NONE), W(0, A, 1), W(0, WRD_MAG, 0)}));
  EXPECT_EQ(e[6].code, WRD_PATH);
  EXPECT_EQ(f.text(e[6].value), "a\\b");
  // An unknown name after '@' is a remark with everything after the '@'.
  EXPECT_EQ(e[7].code, WRD_REM);
  EXPECT_EQ(f.text(e[7].value), "QQQ 12;");
}

// The line has no final ';', yet the end-of-track event is at tick 0: it is written before any
// line step. The fixture's events() lets ME_EOT through besides WRD events, which makes it visible
// here.
TEST(WrdReaderTest, StopWritesTheEndOfTheSong) {
  WrdFixture f;
  f.read(START + "@STOP\n");
  EXPECT_EQ(f.events(), (std::vector<WrdEvent>{W(0, WRD_STARTUP, 0), {0, ME_EOT, 0, 0}}));
}

// Lines count from 1 and START is the first. COLOR is known after '@' but not after '^', and
// unlike an unknown '@' name these leave no remark event, so just STARTUP remains.
TEST(WrdReaderTest, UnknownCaretCommandsAreReportedWithTheirLine) {
  WrdFixture f;
  f.read(START + "^COLOR(1);\n^QQ;\n");
  EXPECT_EQ(f.ui.count("WRD: Unknown WRD command at line 2 (Ignored)"), 1);
  EXPECT_EQ(f.ui.count("WRD: Unknown WRD command at line 3 (Ignored)"), 1);
  EXPECT_EQ(f.events().size(), 1u);
}

// ---- time ----

struct TimingCase {
  // Also becomes part of the test's name, so two cases must still differ once their punctuation
  // and spaces have turned into '_'.
  const char* name;
  std::string script;  // after START; the probe @COLOR(99) marks the tick
  int32_t tick;
};

class WrdTimingTest : public ::testing::TestWithParam<TimingCase> {};

// The tick of the probe command @COLOR(99); -1 when it was not written.
int32_t probe_tick(const WrdFixture& f) {
  // The first match wins, so a case's own script must not use color 99 itself.
  for (const WrdEvent& e : f.events())
    if (e.type == ME_WRD && e.code == WRD_COLOR && e.value == 99) return e.time;
  return -1;
}

// The probe writes at the reader's current time, so its tick shows where the script before it has
// left the clock.
TEST_P(WrdTimingTest, ProbeLandsOnTheTick) {
  WrdFixture f;  // 480 divisions, 4/4: a measure is 1920 ticks
  f.read(START + GetParam().script + "@COLOR(99);\n");
  EXPECT_EQ(probe_tick(f), GetParam().tick) << GetParam().name;
}

// WAIT counts measures from 1 and a step is 480 / 48 = 10 ticks, so @WAIT(3,96) gives 2 x 1920 +
// 960. REST counts from the current time. OFFSET(2) turns WAIT(1,0) into measure 3, at 3840.
// WMODE(1) makes a line step of (1 + 1) x 480 / 24 = 40 ticks.
INSTANTIATE_TEST_SUITE_P(
    Times, WrdTimingTest,
    ::testing::Values(
        TimingCase{"wait for measure 3 step 96", "@WAIT(3,96);\n", 2 * 1920 + 960},
        TimingCase{"a command line advances a line step", "@COLOR(1)\n", 1920},
        TimingCase{"an empty line advances a line step", "\n\n", 2 * 1920},
        TimingCase{"a text line advances a line step", "hello\n", 1920},
        TimingCase{"a text line ending with ';' does not", "abc;\n", 0},
        TimingCase{"rest two measures and step 48", "@REST(2,48);\n", 2 * 1920 + 480},
        TimingCase{"a step is clamped to the measure", "@REST(0,5000);\n", 1920},
        TimingCase{"offset shifts the wait", "@OFFSET(2);\n@WAIT(1,0);\n", 2 * 1920},
        TimingCase{"a wait moves back at level 0", "@WAIT(3,0);\n@WAIT(2,0);\n", 1920},
        TimingCase{"wmode sets the line step", "@WMODE(1);\n@COLOR(1)\n", 40},
        TimingCase{"wmode 0 restores the measure", "@WMODE(1);\n@WMODE(0);\n\n", 1920},
        TimingCase{"out of range wmode uses the measure", "@WMODE(300,0);\n\n", 1920}),
    [](const auto& test) {
      // GoogleTest accepts only ASCII letters, digits and '_' in the name of a parameterized test,
      // so the spaces and quotes of the case names are replaced.
      std::string n = test.param.name;
      std::replace_if(
          n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
          '_');
      return n;
    });

// WAIT has to add up measures of different length: measure 3 starts at 1920 + 1440 = 3360, and the
// rest of one measure then adds 1440, giving 4800.
TEST(WrdReaderTest, TimeSignatureChangesTheMeasureFromItsMeasureOn) {
  WrdFixture f;
  f.time_signature(1920, 3, 4);  // the second measure is 1440 ticks
  f.read(START + "@WAIT(3,0);\n@COLOR(1);\n@REST(1,0);\n@COLOR(2);\n");
  const std::vector<WrdEvent> e = f.events();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1], W(1920 + 1440, WRD_COLOR, 1));
  EXPECT_EQ(e[2], W(1920 + 2 * 1440, WRD_COLOR, 2));
}

// Tick 5000 lies in the third measure, from 3840 to 5760, and @END goes on to the end of that
// measure. The note-off behind song_end() is not among the compared events.
TEST(WrdReaderTest, EndWalksMeasuresPastTheLastEventOfTheSong) {
  WrdFixture f;
  f.song_end(5000);
  f.read(START + "@END;\n@COLOR(1);\n");
  EXPECT_EQ(f.events().back(), W(3 * 1920, WRD_COLOR, 1));
}

// The last parameter sets the duration: (11 + 1) x 480 / 24 = 240 ticks, split into twelve steps
// of 20. Each step is an argument with its number followed by FADESTEP with the total, and the
// twelfth falls on tick 240.
TEST(WrdReaderTest, FadeSchedulesTwelveStepsOverItsTime) {
  WrdFixture f;
  f.read(START + "@FADE(1,2,11);\n");
  std::vector<WrdEvent> expected{W(0, WRD_STARTUP, 0), W(0, A, 1), W(0, A, 2), W(0, WRD_FADE, 11)};
  for (int j = 1; j <= 12; j++) {  // T = 12 x 480 / 24 = 240
    expected.push_back(W(20 * j, A, j));
    expected.push_back(W(20 * j, WRD_FADESTEP, 12));
  }
  EXPECT_EQ(f.events(), expected);
}

// INKEY counts measures from 0: INKEY(2) ends at 3840, where WAIT(2,0) would go to 1920.
TEST(WrdReaderTest, InkeyEndsItsWaitAtTheMeasureGiven) {
  WrdFixture f;
  f.read(START + "@INKEY(2)\n@INKEY(0);\n");
  // The second INKEY comes a line step later, in measure 1: too late.
  EXPECT_EQ(f.events(), (std::vector<WrdEvent>{W(0, WRD_STARTUP, 0), W(0, WRD_INKEY, NONE),
                                               W(2 * 1920, WRD_INKEY_END, NONE)}));
}

// The missing STARTUP event is supplied with value 0 before the first text. "hello" ends its line
// at tick 0 and the line step follows, so "world" appears at 1920; its ';' suppresses the line
// end.
TEST(WrdReaderTest, MissingStartupIsReportedOnceAndTheTextStillShows) {
  WrdFixture f;
  f.read("hello\nworld;\n");
  EXPECT_EQ(f.ui.count("WRD: No @STARTUP"), 1);
  EXPECT_EQ(f.ui.messages.at(0).level, LEVEL_VERBOSE);
  EXPECT_EQ(f.events(), (std::vector<WrdEvent>{W(0, WRD_STARTUP, 0), W(0, WRD_TEXT, 1),
                                               W(0, WRD_LINE_END, NONE), W(1920, WRD_TEXT, 2)}));
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"hello", "world"}));
}

TEST(WrdReaderTest, WmodeOutOfRangeIsReported) {
  WrdFixture f;
  f.read(START + "@WMODE(300,0);\n");
  EXPECT_EQ(f.ui.count("WRD: Out of value range: @WMODE(300,0) at line 2"), 1);
}

TEST(WrdReaderTest, CharacterModeShowsOneCharacterPerStep) {
  WrdFixture f;
  // Line step 40: WMODE(1) gives (1 + 1) x 480 / 24.
  f.read(START + "@WMODE(1,1);\nab\\|c|d\\|e|_\x83\x41;\nxy\n");
  // Line ends are collected too: 360 is the one after "xy", a step behind the 'y' at 320.
  std::vector<int32_t> times;
  for (const WrdEvent& e : f.events())
    if (e.code == WRD_TEXT || e.code == WRD_LINE_END) times.push_back(e.time);
  // An escaped '|' outside a group is a plain character, whereas inside |...| the backslash stays
  // in the text and the group takes one step, at 160. The '_' uses up tick 200 without an event,
  // and the two bytes of the Shift JIS character at 240 stay together.
  EXPECT_EQ(f.texts(),
            (std::vector<std::string>{"a", "b", "|", "c", "d\\|e", "\x83\x41", "x", "y"}));
  // '_' only steps; the final ';' ends the line without a line end.
  EXPECT_EQ(times, (std::vector<int32_t>{0, 40, 80, 120, 160, 240, 280, 320, 360}));
}

// ---- compatibility emulation ----

struct CompatCase {
  const char* name;
  std::string script;
  // The compatibility level handed to the reader; the same script appears at neighboring levels to
  // pin down where the behavior changes.
  int level;
  int32_t tick;  // of the probe
  // Whether the reader must report an emulation. A case that expects none guards against a message
  // where the level changes nothing.
  bool message;
};

class WrdCompatibilityTest : public ::testing::TestWithParam<CompatCase> {};

TEST_P(WrdCompatibilityTest, Probe) {
  const CompatCase& c = GetParam();
  WrdFixture f;
  f.read(START + c.script + "@COLOR(99);\n", c.level);
  EXPECT_EQ(probe_tick(f), c.tick) << c.name;
  int messages = 0;
  // rfind with position 0 is a prefix test, and the bool adds 1 per match. The line number after
  // the prefix is left open.
  for (const RecordedMessage& m : f.ui.messages)
    messages +=
        m.text.rfind("WRD: Try to emulate bug of MIMPI at line ", 0) == 0 && m.level == LEVEL_MORE;
  // Just the presence counts, as a script may trigger the report on more than one line.
  EXPECT_EQ(messages > 0, c.message) << c.name;
}

// In pairs: going back from measure 3 to 2 reaches 1920 at level 0 but is held at 3840 from level
// 1 on. A WMODE line without ';' steps by its new length at level 0, (3 + 1) x 20 = 80, and by the
// old 40 at level 1. The lone group takes a step of its own plus the line's at level 0, 80 in
// total, and 40 at level 2. At level 0 the colon's remark swallows the ';', so the line steps.
INSTANTIATE_TEST_SUITE_P(
    Levels, WrdCompatibilityTest,
    ::testing::Values(
        CompatCase{"level 0 goes back", "@WAIT(3,0);\n@GON(1);\n@WAIT(2,0);\n", 0, 1920, false},
        CompatCase{"level 1 never writes earlier", "@WAIT(3,0);\n@GON(1);\n@WAIT(2,0);\n", 1, 3840,
                   true},
        CompatCase{"level 2 stays in the measure", "@WAIT(3,0);\n@WAIT(2,0);\n", 2, 3840, true},
        CompatCase{"level 0 wait line steps", "@WAIT(2,0)\n", 0, 2 * 1920, false},
        CompatCase{"level 1 wait line does not step", "@WAIT(2,0)\n", 1, 1920, true},
        CompatCase{"level 2 suppresses after a rest", "@REST(1,0)\n@COLOR(2)\n", 2, 1920, true},
        CompatCase{"level 1 steps after a rest", "@REST(1,0)\n", 1, 2 * 1920, false},
        CompatCase{"level 9 rests four for five", "@WMODE(1);\n@REST(5,0);\n", 9, 4 * 1920, true},
        CompatCase{"level 8 rests five", "@WMODE(1);\n@REST(5,0);\n", 8, 5 * 1920, false},
        CompatCase{"level 1 wmode line keeps the old step", "@WMODE(1);\n@WMODE(3)\n", 1, 40, true},
        CompatCase{"level 0 wmode line takes the new step", "@WMODE(1);\n@WMODE(3)\n", 0, 80,
                   false},
        CompatCase{"level 2 lone group has no own step", "@STARTUP(427);\n@WMODE(1,1);\n|ab|\n", 2,
                   40, true},
        CompatCase{"level 0 lone group steps", "@STARTUP(427);\n@WMODE(1,1);\n|ab|\n", 0, 80,
                   false},
        CompatCase{"level 0 colon remark steps", "@COLOR(1):@GON(1);\n", 0, 1920, false},
        CompatCase{"level 1 colon is skipped", "@COLOR(1):@GON(1);\n", 1, 0, true}));

TEST(WrdReaderTest, ColonIsARemarkAtLevelZeroAndSkippedAbove) {
  for (int level : {0, 1}) {
    WrdFixture f;
    f.read(START + "@COLOR(1):@GON(2);\n", level);
    const std::vector<WrdEvent> e = f.events();
    ASSERT_EQ(e.size(), 3u) << level;
    EXPECT_EQ(e[2].code, level == 0 ? WRD_REM : WRD_GON) << level;
  }
}

// The counterpart of the level 0 case in WrdCommandTest, where the same line writes nothing.
TEST(WrdReaderTest, GscreenTakesDotsAsCommasFromLevelOne) {
  WrdFixture f;
  f.read(START + "@GSCREEN(1.2);\n", 1);
  EXPECT_EQ(f.events(), at0({{A, 1}, {WRD_GSCREEN, 2}}));
}

// ---- damaged scripts ----

TEST(WrdReaderTest, DamagedScriptsEndCleanly) {
  // The length is given because a string built from the bare literal would end at the zero byte.
  const std::string nul("a\0b\n", 4);
  const std::vector<std::string> scripts = {
      std::string(300, 'A') + "\n",
      "@WAIT(2147483647,2147483647)\n@REST(2147483647,-2147483647)\n@INKEY(2147483647)\n",
      "@FADE(1,1,2147483647)\n@END\n@WAIT(-5,-5)\n@REST(-3,-3)\n",
      "@(((((\n^\n@\n^^^^\n@PAL(" + std::string(400, ',') + ")\n",
      "@MIDI(" + std::string(200, '1') + "," + std::string(100, 'F') + ")\n",
      "\x81\x40@COLOR(1)\x81\x40;\n@\x81\x40\n\xff\xfe\r\n" + nul,
      "@WMODE(1,1)\n|unterminated \\\n\\\n\x83\n",
  };
  for (const std::string& s : scripts) {
    // A 1/64 measure is 4/64 of a quarter, here less than one tick, so the reader must get through
    // measures that may round down to nothing. The huge waits and rests also test the time
    // arithmetic for overflow.
    WrdFixture f(1);  // one tick per quarter and a 1/64 signature
    f.time_signature(0, 1, 64);
    f.read(s);
    // What the events say is left open. The test asks that the reader returns and that the ticks
    // stay in range, neither negative nor beyond the upper bound.
    for (const WrdEvent& e : f.events()) {
      EXPECT_GE(e.time, 0);
      EXPECT_LE(e.time, 0x3FFFFFFF);
    }
  }
}

// A line is cut after 254 characters and its remainder is read as a further line: 300 gives 254
// and 46. The byte 0x1A ends the script, so COLOR(2) is never read.
TEST(WrdReaderTest, LongLinesAreCutAndTheEndMarkStopsTheScript) {
  WrdFixture f;
  f.read(START + std::string(300, 'A') + "\n@COLOR(1);\n\x1A@COLOR(2);\n");
  const std::vector<std::string> t = f.texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], std::string(254, 'A'));
  EXPECT_EQ(t[1], std::string(300 - 254, 'A'));
  EXPECT_EQ(f.events().back().code, WRD_COLOR);
  EXPECT_EQ(f.events().back().value, 1);
}

TEST(WrdReaderTest, FullEventListStopsTheReader) {
  WrdFixture f;
  // Leaves room for three events: STARTUP, COLOR(1) and COLOR(2) fit, and COLOR(3) overflows. The
  // note-offs used as filling do not show up in events().
  for (int32_t i = 0; f.player.midi.events.count() < MAX_MIDI_EVENTS - 3; i++) f.song_end(i);
  f.read(START + "@COLOR(1);\n@COLOR(2);\n@COLOR(3);\n@COLOR(4);\n");
  EXPECT_TRUE(f.player.midi.events.overflow);
  EXPECT_EQ(f.events().size(), 3u);
  EXPECT_EQ(f.ui.count("Maxmum number of events is exceeded"), 1);
}

// ---- finding the script ----

TEST(WrdReaderTest, ScriptNameFollowsTheExtensionCase) {
  // An extension without lower-case letters or with mixed case gives WRD, a lower-case or empty
  // one gives wrd. A dot in a folder name is no extension, and without one the result is empty.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"song.mid", "song.wrd"},
      {"SONG.MID", "SONG.WRD"},
      {"a/b.c/song.Mid", "a/b.c/song.WRD"},
      {"a.dir/song", ""},
      {"song", ""},
      {"x.zip#in.mid", "x.zip#in.wrd"},
      {"song.", "song.wrd"},
  };
  for (const auto& [midi, wrd] : cases) EXPECT_EQ(wrd_script_name(midi), wrd) << midi;
}

// Both ',' and ';' separate options, and the case of the letter matters: f is the fallback, F the
// forced script. The repeated /pics is kept once.
TEST(WrdReaderTest, OptionsAndSearchPath) {
  WrdFixture f;
  f.player.settings.wrd_reader_options = {"d=2,f=fallback.wrd;p=/pics", "p=/pics;p=/more,F=x.wrd"};
  parse_wrd_reader_options(f.player);
  const WrdReaderOptions& o = f.player.wrd.reader_options;
  EXPECT_EQ(o.compatibility, 2);
  EXPECT_EQ(o.fallback_file, "fallback.wrd");
  EXPECT_EQ(o.forced_file, "x.wrd");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"/pics", "/more"}));
  // For a song in an archive, the archive's root and then the song's folder inside it are added
  // behind the paths from the options.
  build_wrd_search_path(f.player, "/songs/a.zip#dir/song.mid");
  EXPECT_EQ(f.player.wrd.search_path,
            (std::vector<std::string>{"/pics", "/more", "/songs/a.zip#", "/songs/a.zip#dir/"}));
}

class WrdFileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // read_wrd() opens it. Binary mode keeps the line ends as written.
    std::ofstream(dir.file(name), std::ios::binary) << text;
  }
  TempDir dir{"sondrel-wrd-"};
  WrdFixture f;
};

TEST_F(WrdFileTest, ScriptBesideTheMidiFileIsRead) {
  write("song.WRD", START + "@COLOR(3);\n");
  EXPECT_EQ(read_wrd(f.player, dir.file("song.MID").c_str()), 1);
  EXPECT_EQ(f.events(), at0({{WRD_COLOR, 3}}));
}

// Neither the forced nor the fallback file exists, and their names are dropped after the failed
// attempt. The last call uses a name without extension, for which no script name can be formed.
TEST_F(WrdFileTest, MissingScriptWritesNothingAndClearsTheFileOptions) {
  f.player.settings.wrd_reader_options = {"F=" + dir.file("none.wrd") + ",f=" + dir.file("no.wrd")};
  EXPECT_EQ(read_wrd(f.player, dir.file("song.mid").c_str()), 0);
  EXPECT_TRUE(f.events().empty());
  EXPECT_TRUE(f.player.wrd.reader_options.forced_file.empty());
  EXPECT_TRUE(f.player.wrd.reader_options.fallback_file.empty());
  EXPECT_EQ(read_wrd(f.player, dir.file("noext").c_str()), 0);
}

TEST_F(WrdFileTest, FallbackAndForcedScripts) {
  write("fb.wrd", START + "@COLOR(1);\n");
  write("forced.wrd", START + "@COLOR(2);\n");
  f.player.settings.wrd_reader_options = {"f=" + dir.file("fb.wrd")};
  // song.wrd must not exist yet, or the script beside the song would be found and the fallback not
  // needed.
  EXPECT_EQ(read_wrd(f.player, dir.file("song.mid").c_str()), 1);
  EXPECT_EQ(f.events(), at0({{WRD_COLOR, 1}}));

  // A second player, because the event list of the first still holds the fallback's events. With
  // song.wrd now present, COLOR 2 instead of 3 proves that the forced script wins.
  WrdFixture g;
  g.player.settings.wrd_reader_options = {"F=" + dir.file("forced.wrd")};
  write("song.wrd", START + "@COLOR(3);\n");
  EXPECT_EQ(read_wrd(g.player, dir.file("song.mid").c_str()), 1);
  EXPECT_EQ(g.events(), at0({{WRD_COLOR, 2}}));
}

}  // namespace
