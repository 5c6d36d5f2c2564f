// The built program: the event lister (-Ol) names the instrument a render
// of the same song plays.  Each instrument of the test configuration is a
// sine of its own pitch, so the render tells which one sounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render_fixture.h"
#include "tests/support/smf_writer.h"

namespace {

// The period of each instrument's sine (points of 44100 Hz data whose root
// is 441 Hz, so that 100 plays 440 Hz at note 69), an octave apart.
const std::map<std::string, int> PERIOD_OF = {
    {"Tonebank 0 0", 200},
    {"Tonebank 0 5", 100},
    {"Tonebank 3 5", 25},
    {"Drumset 0 60", 50},
};

// The pitch in Hz of the first tenth of a second of sound on the left side:
// rising zero crossings, placed between samples, counted over the time
// between the first and the last.
double measured_pitch(const Render& r) {
  size_t start = 0;
  while (start < r.samples.size() && std::abs(r.samples[start]) < 500) start += 2;
  const size_t end = std::min(r.samples.size(), start + 2 * static_cast<size_t>(r.rate / 10));
  std::vector<double> crossings;
  for (size_t i = start + 2; i < end; i += 2) {
    const double a = r.samples[i - 2], b = r.samples[i];
    if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i / 2) - 1 + -a / (b - a));
  }
  if (crossings.size() < 3) return 0;
  return (crossings.size() - 1) * r.rate / (crossings.back() - crossings.front());
}

// The instrument lines of a listing, without their times.
std::vector<std::string> listed_instruments(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tail = line.find(" (start at ");
    if (tail != std::string::npos) names.push_back(line.substr(0, tail));
  }
  return names;
}

// A song: `setup` on channel `channel` (0-based), then one note held half
// a second.
template <typename Setup>
std::vector<uint8_t> song(int channel, int note, Setup setup) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  setup(t);
  t.note_on(0, channel, note, 100).note_off(480, channel, note).end(0);
  f.tracks.push_back(t);
  return f.bytes();
}

class EventListProgramTest : public RenderTest {
 protected:
  EventListProgramTest() : RenderTest("sondrel-event-list-") {}
  void SetUp() override {
    RenderTest::SetUp();
    std::string config = "dir " + dir.string() + "\n";
    std::string bank;
    for (const auto& [name, period] : PERIOD_OF) {
      const std::string file = std::to_string(period) + ".pat";
      ASSERT_TRUE(write_patch_file(path(file), sine_patch(period, 8800)));
      std::istringstream words(name);
      std::string kind;
      int number = 0, slot = 0;
      words >> kind >> number >> slot;
      const std::string header =
          (kind == "Drumset" ? "drumset " : "bank ") + std::to_string(number);
      config += header + "\n " + std::to_string(slot) + " " + file + "\n";
    }
    write(path("test.cfg"), config);
  }
};

TEST_F(EventListProgramTest, ListerNamesTheInstrumentTheRenderPlays) {
  const auto none = [](smf::Track&) {};
  struct Case {
    std::string label;
    std::vector<uint8_t> song;
    std::vector<std::string> options;
    std::string listed;  // the one instrument line
    int key;
  } cases[] = {
      {"GS rhythm part on channel 2",
       song(1, 60,
            [](smf::Track& t) {
              t.sysex(0, smf::gs({0x40, 0x00, 0x7F, 0x00}));  // GS reset
              t.sysex(0, smf::gs({0x40, 0x12, 0x15, 0x01}));  // part 2: use for rhythm part
            }),
       {},
       "Drumset 0 60",
       60},
      {"-D 2", song(1, 60, none), {"-D", "2"}, "Drumset 0 60", 60},
      {"-I 5", song(0, 69, none), {"-I", "5"}, "Tonebank 0 5", 69},
      {"undefined bank 7",
       song(0, 69, [](smf::Track& t) { t.control(0, 0, 0, 7).program(0, 0, 5); }),
       {},
       "Tonebank 0 5",
       69},
      {"defined bank 3",
       song(0, 69, [](smf::Track& t) { t.control(0, 0, 0, 3).program(0, 0, 5); }),
       {},
       "Tonebank 3 5",
       69},
      {"XG drum kit under -EMxg",
       song(0, 60, [](smf::Track& t) { t.control(0, 0, 0, 127).program(0, 0, 0); }),
       {"-EMxg"},
       "Drumset 0 60",
       60},
      {"bank 127 without a mode",
       song(0, 60, [](smf::Track& t) { t.control(0, 0, 0, 127).program(0, 0, 0); }),
       {},
       "Tonebank 0 0",
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = write_song("song.mid", c.song);
    std::vector<std::string> args = {"-c", path("test.cfg"), "-id", "-Ol"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file);
    const ProcessResult list = run(args, {.input = "", .env = nullptr, .merge_error = true});
    ASSERT_EQ(list.status, 0) << list.out;
    const std::vector<std::string> listed = listed_instruments(list.out);
    EXPECT_EQ(listed, std::vector<std::string>{c.listed}) << list.out;
    if (listed.size() != 1 || !PERIOD_OF.count(listed[0])) continue;

    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-EFreverb=0", "-EFchorus=0"});
    const Render r = render("test.cfg", options, file);
    ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_EQ(r.header_error, "");
    // What the render plays is the instrument the listing names.
    const double expected =
        440.0 * std::pow(2.0, (c.key - 69) / 12.0) * 100.0 / PERIOD_OF.at(listed[0]);
    EXPECT_NEAR(measured_pitch(r), expected, expected * 0.02);
  }
}

}  // namespace
