// The WRD tracers and the way commands reach them: the collector that turns
// a command's events into one apply call, the preload pass, the start step,
// the dumb tracer's lines and the terminal tracer's output.
#include "wrd/wrd_tracer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "midi/midi_state.h"
#include "midi/smf_reader.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/wrd/wrd_test_support.h"
#include "wrd/wrd_codes.h"
#include "wrd/wrd_collect.h"
#include "wrd/wrd_reader.h"
#include "wrd/wrd_state.h"

namespace {

// Stands for an omitted value in the cases below; the dumb tracer shows it as an asterisk.
constexpr int NONE = WRD_NO_VALUE;

struct Call {
  int code;
  std::vector<int> values;
  bool operator==(const Call& o) const { return code == o.code && values == o.values; }
  friend void PrintTo(const Call& c, std::ostream* os) {
    *os << "{" << c.code << ":";
    for (int v : c.values) *os << " " << v;
    *os << "}";
  }
};

// Keeps a copy of each apply call and each start argument, so a test can compare exactly what
// reached the tracer. start_result lets a test choose the answer that wrd_read_for_tracer gets.
class RecordingTracer final : public WrdTracer {
 public:
  RecordingTracer() : WrdTracer("recording tracer", 'r') {}
  int open(const char*) override {
    // The collector and the preload pass return early while opened is zero, so without this
    // nothing would be recorded.
    opened = 1;
    return 0;
  }
  void apply(int code, int count, const int* values) override {
    // The values are copied because wrd_collect passes the collector's own array, which the next
    // command overwrites.
    calls.push_back({code, std::vector<int>(values, values + count)});
  }
  void update() override {}
  int start(int script_read) override {
    starts.push_back(script_read);
    return start_result;
  }
  void end() override {}
  int close() override {
    opened = 0;
    return 0;
  }
  std::vector<Call> calls;
  std::vector<int> starts;
  int start_result = 0;
};

// Hands every WRD event of the list to the collector in order, as playback
// does.
void play_through(WrdFixture& f) {
  // Code -1 empties the collector, so values left by an earlier command cannot slip into the first
  // one played here.
  wrd_collect(f.player, -1, -1);
  for (const WrdEvent& e : f.events())
    if (e.type == ME_WRD) wrd_collect(f.player, e.code, e.value);
}

// A file the tracers write to, read back as text.
struct Capture {
  Capture() : out(std::fopen(dir.file("out.txt").c_str(), "w+b")) {}
  ~Capture() {
    if (out) std::fclose(out);
  }
  std::string text() {
    // Bytes still in the stdio buffer would be missing from the second stream that reads the file,
    // so they are flushed first.
    std::fflush(out);
    std::ifstream in(dir.file("out.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Must stay declared before out: members are built in declaration order, and out opens a file
  // inside this folder.
  TempDir dir{"sondrel-wrd-out-"};
  std::FILE* out;
};

TEST(WrdCollectTest, OneApplyPerCommandWithItsValuesInOrder) {
  WrdFixture f;
  RecordingTracer t;
  f.player.wrd.tracer = &t;
  t.open("");
  // Each line ends in a semicolon, so no time passes between the three commands. FADE also queues
  // twelve fade steps that the reader writes after the last line, hence the check for at least
  // three calls rather than exactly three.
  f.read("@STARTUP(0);\n@FADE(1,2,3);\n^PAL(1,$FFF);\n");
  play_through(f);
  ASSERT_GE(t.calls.size(), 3u);
  EXPECT_EQ(t.calls[0], (Call{WRD_STARTUP, {0}}));
  EXPECT_EQ(t.calls[1], (Call{WRD_FADE, {1, 2, 3}}));
  EXPECT_EQ(t.calls[2], (Call{WRD_EPAL, {1, 0xFFF}}));
}

TEST(WrdCollectTest, KeepsThirtyTwoValuesWithTheCommandsOwnLast) {
  WrdFixture f;
  RecordingTracer t;
  f.player.wrd.tracer = &t;
  t.open("");
  wrd_collect(f.player, -1, -1);
  // Forty arguments, of which 0 to 30 fill the first 31 slots and the rest are dropped. The 0 sent
  // with WRD_MIDI then takes slot 31, which gives 32 values.
  for (int i = 0; i < 40; i++) wrd_collect(f.player, WRD_ARG, i);
  wrd_collect(f.player, WRD_MIDI, 0);
  ASSERT_EQ(t.calls.size(), 1u);
  ASSERT_EQ(t.calls[0].values.size(), 32u);
  EXPECT_EQ(t.calls[0].values[30], 30);
  EXPECT_EQ(t.calls[0].values[31], 0);
  // -1 drops a half-gathered command; a closed tracer gets nothing.
  wrd_collect(f.player, WRD_ARG, 7);
  wrd_collect(f.player, -1, -1);
  wrd_collect(f.player, WRD_COLOR, 1);
  EXPECT_EQ(t.calls.back(), (Call{WRD_COLOR, {1}}));
  t.close();
  wrd_collect(f.player, WRD_COLOR, 2);
  // Still the MIDI and the first COLOR call; the one sent after close was not added.
  EXPECT_EQ(t.calls.size(), 2u);
}

class WrdLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.player.wrd.tracer = &t;
    // The script sits beside song.mid under the name that wrd_script_name derives from it. The MAG
    // and PATH lines lack the closing semicolon, so each of them also takes a line step.
    std::ofstream(dir.file("song.wrd"), std::ios::binary)
        << "@STARTUP(0);\n@MAG(a.mag,1,2,1,0)\n@PATH(pics)\n@PLOAD(b.pal);\n@COLOR(1);\n";
    name = dir.file("song.mid");
  }
  TempDir dir{"sondrel-wrd-hook-"};
  WrdFixture f;
  RecordingTracer t;
  // Declared after f because the reader keeps a reference to f.player.
  std::unique_ptr<WrdScriptReader> reader = make_wrd_script_reader(f.player);
  std::string name;
};

TEST_F(WrdLinkTest, ReadsForAnOpenTracerAndPreloadsPicturesAndPaths) {
  t.open("");
  EXPECT_TRUE(reader->read_script(name.c_str()));
  EXPECT_EQ(t.starts, (std::vector<int>{1}));
  // STARTUP and COLOR are gathered by the preload pass as well but not passed on, so three of the
  // five commands arrive.
  ASSERT_EQ(t.calls.size(), 3u);
  EXPECT_EQ(t.calls[0].code, WRD_MAG_PRELOAD);
  EXPECT_EQ(t.calls[0].values.size(), 5u);
  EXPECT_EQ(f.text(t.calls[0].values[0]), "a.mag");
  EXPECT_EQ(t.calls[1].code, WRD_PATH);
  EXPECT_EQ(t.calls[2].code, WRD_PLOAD_PRELOAD);
}

TEST_F(WrdLinkTest, RefusedOrUnreadScriptsLeaveNoCommands) {
  t.open("");
  // With -1 the script has already been read into the event list, so its events are retagged there
  // and the preload pass is not reached.
  t.start_result = -1;
  EXPECT_FALSE(reader->read_script(name.c_str()));
  for (const WrdEvent& e : f.events()) EXPECT_NE(e.type, ME_WRD);
  EXPECT_TRUE(t.calls.empty());

  WrdFixture g;  // a closed tracer: no script is read
  RecordingTracer closed;
  g.player.wrd.tracer = &closed;
  EXPECT_FALSE(make_wrd_script_reader(g.player)->read_script(name.c_str()));
  EXPECT_TRUE(g.events().empty());
  // Even a closed tracer gets its start step, with 0 for no script.
  EXPECT_EQ(closed.starts, (std::vector<int>{0}));
}

// ---- the dumb tracer ----

struct LineCase {
  int code;
  std::vector<int> values;
  const char* line;
};

class DumbLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DumbLineTest, ShowsTheCommand) {
  WrdFixture f;
  const int text = event_word(add_text_event(f.player, "pic.mag", 7, false));
  std::vector<int> values = GetParam().values;
  // The index of the stored text is known only at run time, so it replaces the placeholder 0 of
  // the MAG cases.
  if (GetParam().code == WRD_MAG) values[0] = text;
  Capture c;
  DumbWrdTracer t(f.player, c.out);
  t.open("");
  t.apply(GetParam().code, static_cast<int>(values.size()), values.data());
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_EQ(f.ui.messages[0].text, GetParam().line);
  EXPECT_EQ(f.ui.messages[0].kind, MSG_INFO);
  EXPECT_EQ(f.ui.messages[0].level, LEVEL_VERBOSE);
}

// The cases pin down the differences in number format: @PAL shows three hexadecimal digits for
// each value while ^PAL shows 0xFFF as 4095. FADESTEP is shown as a share of twelve, and INKEY and
// GINIT show no value.
INSTANTIATE_TEST_SUITE_P(
    Lines, DumbLineTest,
    ::testing::Values(
        LineCase{WRD_COLOR, {5}, "@COLOR(5)"}, LineCase{WRD_FADE, {1, 2, 3}, "@FADE(1,2,3)"},
        LineCase{WRD_GMOVE, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "@GMOVE(1,2,3,4,5,6,7,8,9)"},
        LineCase{WRD_TCLS, {1, 1, 80, 25, 0, 32}, "@TCLS(1,1,80,25,0,32)"},
        LineCase{WRD_MAG, {0, NONE, NONE, 1, 0}, "@MAG(pic.mag,*,*,1,0)"},
        LineCase{WRD_MAG, {0, 3, 4, 1, 2}, "@MAG(pic.mag,3,4,1,2)"},
        LineCase{WRD_PAL,
                 {2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFF},
                 "@PAL(002,000,001,002,003,004,005,006,007,008,009,00a,00b,00c,00d,00e,fff)"},
        LineCase{WRD_EVSRES, {NONE}, "^VSRES(*)"}, LineCase{WRD_EPAL, {1, 0xFFF}, "^PAL(1,4095)"},
        LineCase{WRD_EFONTP, {1, NONE, 3, 4}, "^FONTP(1,*,3,4)"},
        LineCase{WRD_FADESTEP, {3}, "@FADESTEP(3/12)"},
        LineCase{WRD_INKEY, {NONE}, "@INKEY - begin"}, LineCase{WRD_GINIT, {0}, "@GINIT()"}));

// Marks go to the output stream while a key wait is on, separately from the messages. Here the
// calls from INKEY to INKEY_END leave two marks, and the COLOR calls before and after that stretch
// leave none.
TEST(DumbWrdTracerTest, KeyWaitMarksLinesOnTheOutputWhateverTheVerbosity) {
  WrdFixture f;
  f.ui.verbosity = 0;
  Capture c;
  DumbWrdTracer t(f.player, c.out);
  t.open("");
  const int none = NONE, one = 1;
  t.apply(WRD_COLOR, 1, &one);
  t.apply(WRD_INKEY, 1, &none);
  t.apply(WRD_COLOR, 1, &one);
  t.apply(WRD_MAG_PRELOAD, 1, &one);  // preloads show nothing
  t.apply(WRD_INKEY_END, 1, &none);
  t.apply(WRD_COLOR, 1, &one);
  EXPECT_EQ(c.text(), "* * ");
  t.apply(WRD_INKEY, 1, &none);
  // This wait has no INKEY_END, so end itself has to clear it.
  t.end();
  EXPECT_FALSE(t.key_wait());
  EXPECT_EQ(f.ui.count("@COLOR(1)"), 3);
  EXPECT_EQ(f.ui.count("@INKEY - end"), 1);
}

// ---- the terminal tracer ----

struct TtyCase {
  int code;
  std::vector<int> values;
  std::string out;
};

class TtyOutputTest : public ::testing::TestWithParam<TtyCase> {};

TEST_P(TtyOutputTest, WritesTheEscapeSequence) {
  WrdFixture f;
  Capture c;
  TtyWrdTracer t(f.player, c.out);
  t.open("");
  const std::vector<int>& v = GetParam().values;
  t.apply(GetParam().code, static_cast<int>(v.size()), v.data());
  EXPECT_EQ(c.text(), GetParam().out);
}

// WRD_LOCATE carries column then row, while the terminal sequence wants row first: {10,5} becomes
// 5;10. Colour 17 is translated to 31, but 5 and 24 go out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Codes, TtyOutputTest,
    ::testing::Values(TtyCase{WRD_COLOR, {17}, "\033[31m"}, TtyCase{WRD_COLOR, {5}, "\033[5m"},
                      TtyCase{WRD_COLOR, {24}, "\033[24m"},
                      TtyCase{WRD_LOCATE, {10, 5}, "\033[5;10H"},
                      TtyCase{WRD_STARTUP, {0}, "\033[0m\033[H\033[J"},
                      TtyCase{WRD_LINE_END, {NONE}, "\n"}, TtyCase{WRD_EVSRES, {NONE}, ""},
                      TtyCase{WRD_SKIP_START, {NONE}, ""}, TtyCase{WRD_SKIP_END, {NONE}, ""},
                      TtyCase{WRD_MAG_PRELOAD, {1, 2, 3, 4, 5}, ""}));

TEST(TtyWrdTracerTest, TclsFillsRowsAndRestoresTheColour) {
  WrdFixture f;
  Capture c;
  TtyWrdTracer t(f.player, c.out);
  t.open("");
  const int colour = 18;  // becomes 34
  t.apply(WRD_COLOR, 1, &colour);
  // Columns 1 to 80 and rows 1 to 25, colour 0, filled with character 32, the blank.
  const int v[] = {1, 1, 80, 25, 0, 32};
  t.apply(WRD_TCLS, 6, v);
  // ESC 7 saves the cursor and ESC 8 restores it, so the fill leaves the text position alone.
  // Colour 0 becomes 30 for the fill, and the earlier 34 is sent again afterwards.
  std::string expected = "\033[34m\0337\033[30m";
  for (int y = 1; y <= 25; y++)
    expected += "\033[" + std::to_string(y) + ";1H" + std::string(79, ' ');
  expected += "\0338\033[34m";
  EXPECT_EQ(c.text(), expected);
  // Background colours, a reversed range and an over-wide row.
  Capture d;
  TtyWrdTracer u(f.player, d.out);
  // Colour 9 becomes the background code 41. The columns run from 5000 back to 1, so the row is
  // positioned but gets no characters. No colour was set on this tracer, so it finishes with a
  // plain reset.
  const int w[] = {5000, 2, 1, 2, 9, 'x'};
  u.apply(WRD_TCLS, 6, w);
  EXPECT_EQ(d.text(), "\0337\033[41m\033[2;5000H\0338\033[0m");
  // The width of 3000 is cut to 1023 characters in the row.
  const int wide[] = {1, 1, 3000, 1, 0, 'x'};
  u.apply(WRD_TCLS, 6, wide);
  EXPECT_NE(d.text().find("\033[1;1H" + std::string(1023, 'x') + "\0338"), std::string::npos);
}

TEST(TtyWrdTracerTest, ShowsAShortScriptInStepWithItsEvents) {
  WrdFixture f;
  Capture c;
  TtyWrdTracer t(f.player, c.out);
  f.player.wrd.tracer = &t;
  t.open("");
  // Hello ends its line and so yields a newline, while the semicolon after Bye suppresses it. GON
  // has no terminal output and shows up only as a message. The resets and the newline after Bye
  // come from end and close.
  f.read("@STARTUP(1);\n@COLOR(17);@LOCATE(3,2);\nHello\n@ESC(K);@GON(1);\nBye;\n");
  play_through(f);
  t.end();
  t.close();
  EXPECT_EQ(c.text(), "\033[0m\033[H\033[J\033[31m\033[2;3HHello\n\033[KBye\033[0m\n\033[0m");
  EXPECT_EQ(f.ui.count("@STARTUP(1)"), 1);
  EXPECT_EQ(f.ui.count("@GON(1)"), 1);
  EXPECT_EQ(f.ui.messages.back().level, LEVEL_DEBUG);
}

TEST(WrdTracerListTest, TracersInListingOrderWithTheDefaultLast) {
  WrdFixture f;
  const auto list = make_wrd_tracers(f.player);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->letter, 't');
  EXPECT_STREQ(list[0]->display_name, "TTY WRD tracer");
  EXPECT_EQ(list[1]->letter, 'd');
  EXPECT_STREQ(list[1]->display_name, "dumb WRD tracer");
  EXPECT_EQ(list[2]->letter, '-');
  EXPECT_STREQ(list[2]->display_name, "No WRD trace");
  // The entry with the letter '-' reports success yet stays unopened, which is why the collector
  // passes nothing to it.
  EXPECT_EQ(list[2]->open(""), 0);
  EXPECT_EQ(list[2]->opened, 0);
}

}  // namespace

namespace {

// A real-time output as far as the MIDI reader can tell.
class TimedMode final : public PlayMode {
 public:
  explicit TimedMode(Player& p)
      : PlayMode(p, "timed", 'T', 44100, 0, PMF_TIMED_QUEUE, 0, nullptr) {}
  int open_output() override { return 0; }
  void close_output() override {}
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int, void*) override { return 0; }
};

TEST_F(WrdLinkTest, MidiFileReadOnATimedOutputCarriesTheScriptIntoTheSong) {
  smf::File file;
  file.format = 0;
  smf::Track track;
  // A tempo of 500000 microseconds per quarter note and a last event at tick 3840, two measures of
  // 1920 ticks.
  track.tempo(0, 500000).note_on(0, 0, 60, 100).note_off(3840, 0, 60).end();
  file.tracks.push_back(track);
  TimedMode mode(f.player);
  f.player.out.play_mode = &mode;
  // read_midi_file is given no script itself; it can reach one only through this pointer in the
  // player.
  f.player.midi.wrd_reader = reader.get();
  f.player.settings.output_rate = 44100;
  f.player.settings.wrd_tracer = 'r';
  t.open("");
  UrlPtr url = url_mem_open(f.player, file.bytes());
  ASSERT_NE(url.get(), nullptr);
  int32_t count = 0, samples = 0;
  const std::vector<MidiEvent> song =
      read_midi_file(f.player, url.get(), name.c_str(), &count, &samples);
  url.reset();
  EXPECT_TRUE(f.player.midi.wrd_in_use);
  ASSERT_FALSE(t.calls.empty());
  // The preload pass ran during the read, before any playback, so its MAG call is the first one
  // recorded.
  EXPECT_EQ(t.calls[0].code, WRD_MAG_PRELOAD);
  // The MAG and PATH lines each advance a measure: 1920 ticks, two seconds.
  std::vector<std::pair<int32_t, int>> wrd;
  for (const MidiEvent& e : song)
    if (e.type == ME_WRD && e.channel != WRD_ARG) wrd.emplace_back(e.time, e.channel);
  ASSERT_GE(wrd.size(), 3u);
  EXPECT_EQ(wrd[0], std::make_pair(int32_t{0}, static_cast<int>(WRD_STARTUP)));
  EXPECT_EQ(wrd[1], std::make_pair(int32_t{0}, static_cast<int>(WRD_MAG)));
  EXPECT_EQ(wrd[2], std::make_pair(int32_t{2 * 44100}, static_cast<int>(WRD_PATH)));
}

}  // namespace
