// The start-up sequence: default configuration places, the final checks
// with their messages and statuses, the output-mode choice, and a whole run
// through pass_playing_list with the playback loop replaced by a recorder.
#include "app/entry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/dumb_interface.h"
#include "app/options.h"
#include "base/player.h"
#include "synth/synth_state.h"
#include "core_test_support.h"
#include "io/io_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "synth/synth_state.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// Runs the whole start-up in this process. The player finds its configuration places in a scratch
// folder, its environment in a table and a recorder in place of the playback loop, so the tests
// can check the status, the reports and the names that would have been played.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home and program folders exist but hold no configuration yet; each test writes just the
    // files it needs.
    env["HOME"] = dir.file("home");
    std::filesystem::create_directories(dir.file("home"));
    std::filesystem::create_directories(dir.file("bin"));
    isolate_player(p, dir, table);
    init_drivers(p);
    ctl = dynamic_cast<DumbInterface*>(p.ctl);
    ASSERT_NE(ctl, nullptr);
    out = scratch_stream();
    err = scratch_stream();
    ctl->standard_output = out;
    ctl->standard_error = err;
    p.core.playback = &playback;
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
  }
  int run(std::vector<std::string> words) {
    // The program name is given with a folder, so the tests also see that messages use its last
    // part only.
    words.insert(words.begin(), "/usr/local/bin/sondrel");
    std::vector<char*> argv;
    // The pointers refer to the strings in words, which must not change after this. The closing
    // null is not counted in the number passed to entry.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return entry(p, static_cast<int>(words.size()), argv.data());
  }
  std::string fatal_text() const {
    // Before the first home name comes a comma, before a later one ", or ". Two names therefore
    // read ", first, or second" after the fixed places.
    std::string home_files;
    for (const std::string& name : p.core.places.home_names)
      home_files += (home_files.empty() ? ", or " : ", ") + platform::join_path(dir.file("home"), name);
    return "sondrel: Can't read any configuration file." SONDREL_NEWLINE "Please check " +
           p.core.places.main_config + ", " + p.core.places.program_dir +
           p.core.places.program_dir_name + home_files + SONDREL_NEWLINE;
  }

  ScratchDir dir;
  // The table keeps a pointer to this map, so a test can change the environment in mid-run. Both
  // are declared before the player and are destroyed after it, as isolate_player requires of the
  // environment.
  std::map<std::string, std::string> env;
  TableEnvironment table{&env};
  ScriptedPlayback playback;
  Player p;
  DumbInterface* ctl = nullptr;
  FILE* out = nullptr;
  FILE* err = nullptr;
};

TEST_F(EntryTest, NoConfigurationAnywhereIsFatal) {
  EXPECT_EQ(run({"-id", "song.mid"}), 1);
  EXPECT_EQ(read_stream(err), fatal_text());
  // The whole report, though it spans two lines, is a single message.
  EXPECT_EQ(p.core.message_count, 1);
  EXPECT_EQ(p.core.program_name, "sondrel");
  EXPECT_TRUE(playback.played.empty());
}

TEST_F(EntryTest, HomeConfigurationAloneCounts) {
  dir.write("home/.sondrel.cfg", "dir .\n");
  // The status is not checked, since only the search for a configuration matters here.
  run({"-id", "song.mid"});
  EXPECT_TRUE(p.core.config_found);
  EXPECT_EQ(read_stream(err).find("Can't read any configuration"), std::string::npos);
}

TEST_F(EntryTest, HomeReports) {
  // The two v's raise the verbosity so that the reports about the home configuration are shown.
  ASSERT_EQ(select_interface(p, "dvv"), 0);
  // No home configuration: the last name tried with the system's reason.
  EXPECT_EQ(find_default_configs(p), 0);
  const std::string last = platform::join_path(dir.file("home"), ".sondrel.cfg");
  // Several names are tried, but only the last one is reported. The interface is not open, so the
  // text goes to standard error.
  EXPECT_EQ(read_stream(err), last + ": " + platform::error_text(ENOENT) + SONDREL_NEWLINE);
  EXPECT_FALSE(p.core.config_found);
  // No home at all.
  env.clear();
  // A fresh stream keeps the earlier report out of the next comparison, because read_stream always
  // starts at the beginning.
  std::fclose(err);
  err = scratch_stream();
  ctl->standard_error = err;
  EXPECT_EQ(find_default_configs(p), 0);
  EXPECT_EQ(read_stream(err), "Warning: HOME environment is not defined." SONDREL_NEWLINE);
  // "home" is the second choice; the first name found is read.
  env["home"] = dir.file("home");
  // Both files exist, and the one with the underscore is tried first. Its folder must therefore be
  // in the search path.
  dir.write("home/_sondrel.cfg", "dir " + dir.file("from-home") + "\n");
  dir.write("home/.sondrel.cfg", "dir " + dir.file("not-read") + "\n");
  std::fclose(err);
  err = scratch_stream();
  ctl->standard_error = err;
  EXPECT_EQ(find_default_configs(p), 0);
  const std::string reports = read_stream(err);
  EXPECT_EQ(reports.find("Warning"), std::string::npos) << reports;
  ASSERT_FALSE(p.io.search_path.empty());
  EXPECT_EQ(p.io.search_path[0], dir.file("from-home"));
  EXPECT_TRUE(p.core.config_found);
  // The main configuration path keeps naming the fixed place, even though the settings came from
  // the home folder.
  EXPECT_EQ(p.settings.main_config_path, p.core.places.main_config);
}

TEST_F(EntryTest, EachFixedPlaceCounts) {
  // The second place is the program folder, which isolate_player set to bin/ in the scratch
  // folder.
  for (const char* place : {"etc-sondrel.cfg", "bin/sondrel.cfg"}) {
    SCOPED_TRACE(place);
    TableEnvironment q_table(&env);
    // config_found stays set in a player once a file was read, so each place is tried with a new
    // one.
    Player q;
    isolate_player(q, dir, q_table);
    init_drivers(q);
    auto* d = dynamic_cast<DumbInterface*>(q.ctl);
    FILE* e = scratch_stream();
    d->standard_error = e;
    std::string cfg = dir.write(place, "dir .\n");
    std::string a0 = "sondrel", a1 = "-id";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    // The status is 1 because no song is named. The help hint in place of the fatal message shows
    // that the configuration check was passed.
    EXPECT_EQ(entry(q, 2, argv), 1);
    EXPECT_TRUE(q.core.config_found);
    EXPECT_EQ(read_stream(e), "Try sondrel -h for help" SONDREL_NEWLINE);
    std::fclose(e);
    // Removing the file leaves the next round with its own place only.
    std::filesystem::remove(cfg);
  }
}

TEST_F(EntryTest, OptionErrorWithConfigurationSuggestsHelp) {
  dir.write("etc-sondrel.cfg", "dir .\n");
  // 300 voices lie outside the range 1 to 256. The configuration file is there so that the option
  // error, not a missing configuration, decides the outcome.
  EXPECT_EQ(run({"-p", "300", "song.mid"}), 1);
  EXPECT_EQ(read_stream(err), "Polyphony must be between 1 and 256" SONDREL_NEWLINE "Try sondrel -h for help" SONDREL_NEWLINE);
}

TEST_F(EntryTest, ConfigurationTextCountsAsConfiguration) {
  // No file exists in any of the places, so the -x text alone satisfies the check. The run still
  // ends with 1 for want of a song.
  EXPECT_EQ(run({"-x", "dir .", "-id"}), 1);
  EXPECT_EQ(read_stream(err), "Try sondrel -h for help" SONDREL_NEWLINE);
}

TEST_F(EntryTest, ConfigurationTextWithNewlineIsTwoLines) {
  const std::string a = dir.file("first"), b = dir.file("second");
  // -x turns a backslash before other characters into that character, so a
  // Windows path keeps its separators only doubled.
  auto escaped = [](const std::string& s) {
    // Doubles each backslash and leaves other characters alone, so a\b becomes a\\b and the option
    // turns it back into a\b.
    std::string doubled;
    for (char c : s) {
      if (c == '\\') doubled += '\\';
      doubled += c;
    }
    return doubled;
  };
  // The argument holds a backslash and an n, not a line feed; it is the option that turns the pair
  // into a line end and so makes two dir lines.
  EXPECT_EQ(run({"-x", "dir " + escaped(a) + "\\ndir " + escaped(b), "-id"}), 1);
  EXPECT_EQ(read_stream(err), "Try sondrel -h for help" SONDREL_NEWLINE);
  const auto& path = p.io.search_path;
  ASSERT_GE(path.size(), 3u);
  // Each dir line puts its folder at the front, so the second one given is searched first.
  EXPECT_EQ(path[0], b);
  EXPECT_EQ(path[1], a);
}

TEST_F(EntryTest, SearchDirectoryOptionGoesToTheFront) {
  dir.write("etc-sondrel.cfg", "dir .\n");
  const std::string a = dir.file("first");
  EXPECT_EQ(run({"-L", a, "-id"}), 1);
  ASSERT_FALSE(p.io.search_path.empty());
  // The folder from -L stands before the one that the configuration file adds with its dir line.
  EXPECT_EQ(p.io.search_path[0], a);
  EXPECT_TRUE(p.settings.search_dir_added);
}

TEST_F(EntryTest, OutputIdFromTheEnvironment) {
  // Only the first letter of the variable counts, so "wq" selects w. An -O option overrides it,
  // and an unknown or empty value leaves the mode d.
  struct Case {
    const char* id;
    std::vector<std::string> words;
    char letter;
  } cases[] = {
      {"w", {"-id"}, 'w'}, {"wq", {"-id"}, 'w'}, {"w", {"-Or", "-id"}, 'r'},
      {"q", {"-id"}, 'd'}, {"", {"-id"}, 'd'},
  };
  dir.write("etc-sondrel.cfg", "dir .\n");
  for (auto& c : cases) {
    // Works on a copy, so the variable set for one case reaches neither the fixture's environment
    // nor the next case.
    std::map<std::string, std::string> e = env;
    e["SONDREL_OUTPUT_ID"] = c.id;
    TableEnvironment q_table(&e);
    Player q;
    isolate_player(q, dir, q_table);
    init_drivers(q);
    auto* d = dynamic_cast<DumbInterface*>(q.ctl);
    FILE* errf = scratch_stream();
    d->standard_error = errf;
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "sondrel");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // No song is named, so the run stops with 1, but by then the output mode has been chosen.
    EXPECT_EQ(entry(q, static_cast<int>(words.size()), argv.data()), 1);
    ASSERT_NE(q.out.play_mode, nullptr);
    EXPECT_EQ(q.out.play_mode->letter, c.letter) << c.id;
    // An unknown letter is passed over without a word.
    EXPECT_EQ(read_stream(errf), "Try sondrel -h for help" SONDREL_NEWLINE) << c.id;
    std::fclose(errf);
  }
}

TEST_F(EntryTest, WholeRunToAWaveFile) {
  dir.write("etc-sondrel.cfg", "dir .\n");
  std::filesystem::create_directories(dir.file("songs"));
  // These four bytes are enough, because the scripted playback records the name without opening
  // the file.
  dir.write("songs/two.mid", "MThd");  // a folder plays only its songs
  const std::string wav = dir.file("out.wav");
  EXPECT_EQ(run({"-id", "-Ow", "-B", "4", "-o", wav, "one.mid", dir.file("songs")}), 0);
  // The WAVE mode does not use -B, so the option earns a report but the run still succeeds.
  EXPECT_EQ(read_stream(err), "RIFF WAVE file: -B option is ignored" SONDREL_NEWLINE);
  // The folder argument got its separator so the expansion lists it.
  EXPECT_EQ(playback.played, (std::vector<std::string>{
                                 "one.mid", dir.file("songs") + platform::PATH_SEP + "two.mid"}));
  PlayMode* mode = p.out.play_mode;
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->letter, 'w');
  EXPECT_EQ(mode->output_name, wav);
  // No rate was asked for, so this is the default.
  EXPECT_EQ(mode->rate, 32000);
  EXPECT_EQ(mode->extra_param[1], 16384);  // 4 bytes x 4096 frames, 0.128 s
  EXPECT_EQ(p.synth.render.control_ratio, 32);  // the synthesizer renders at the mode's rate
  EXPECT_EQ(ctl->opened, 0);
  // The file exists although nothing was rendered: opening the output mode creates it.
  EXPECT_TRUE(std::filesystem::exists(wav));
}

TEST_F(EntryTest, SortedAndShuffledLists) {
  dir.write("etc-sondrel.cfg", "dir .\n");
  const std::string wav = dir.file("out.wav");
  // The s after the interface letter sorts the list, whatever the order of the arguments.
  EXPECT_EQ(run({"-ids", "-Ow", "-o", wav, "b.mid", "A.mid", "c.mid"}), 0);
  EXPECT_EQ(playback.played, (std::vector<std::string>{"A.mid", "b.mid", "c.mid"}));

  TableEnvironment q_table(&env);
  ScriptedPlayback q_playback;
  Player q;
  isolate_player(q, dir, q_table);
  init_drivers(q);
  q.core.playback = &q_playback;
  // A list of one song has a single order, so shuffling can be tested here with an exact result.
  // The argument count of 6 leaves out the closing null.
  std::string a0 = "sondrel", a1 = "-idr", a2 = "-Ow", a3 = "-o", a4 = wav, a5 = "only.mid";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  EXPECT_EQ(entry(q, 6, argv), 0);
  EXPECT_EQ(q_playback.played, (std::vector<std::string>{"only.mid"}));
}

TEST_F(EntryTest, ShuffledListsDifferFromRunToRun) {
  // Without SONDREL_RANDOM_SEED the seed comes from a clock finer than a
  // second and the process id: runs at once (the same second and process)
  // still shuffle differently.  Three runs of eight names all alike would
  // happen by chance once in 40320^2.
  dir.write("etc-sondrel.cfg", "dir .\n");
  const std::string wav = dir.file("out.wav");
  std::vector<std::vector<std::string>> orders;
  for (int run_index = 0; run_index < 3; run_index++) {
    // The table holds only HOME, so no seed is set and each run has to make its own.
    TableEnvironment q_table(&env);
    ScriptedPlayback q_playback;
    Player q;
    isolate_player(q, dir, q_table);
    init_drivers(q);
    q.core.playback = &q_playback;
    std::vector<std::string> words = {"sondrel", "-idr", "-Ow", "-o", wav};
    for (char c = 'a'; c <= 'h'; c++) words.push_back(std::string(1, c) + ".mid");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(entry(q, static_cast<int>(words.size()), argv.data()), 0);
    ASSERT_EQ(q_playback.played.size(), 8u);
    orders.push_back(q_playback.played);
    // The pause moves the clock on between runs, so that their seeds can differ while the process
    // id stays the same.
    platform::sleep_ms(2);
  }
  // Fails only if all three orders are alike; two equal ones may happen by chance and are
  // accepted.
  EXPECT_FALSE(orders[0] == orders[1] && orders[1] == orders[2]);
}

// An interface whose open fails, to test how the start-up reports that. The other methods exist
// because the base class asks for them and do next to nothing.
class RefusingInterface final : public ControlInterface {
 public:
  RefusingInterface() : ControlInterface("refusing interface", 'z', 1, 0, 0) {}
  int open(int, int) override { return -1; }
  void close() override { closed++; }
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return CMD_NONE; }
  int vmessage(int, int, const char*, va_list) override { return 0; }
  void notify(const NotifyEvent*) override {}
  int closed = 0;
};

// A tracer that refuses with 1, where the refusing interface returns -1: both values must be taken
// as failure.
class RefusingTracer final : public WrdTracer {
 public:
  RefusingTracer() : WrdTracer("refusing tracer", 'z') {}
  int open(const char*) override { return 1; }
  void apply(int, int, const int*) override {}
  void update() override {}
  void end() override {}
  int close() override { return 0; }
};

TEST_F(EntryTest, DriversThatCannotOpen) {
  const std::vector<std::string> list = {"song.mid"};
  RefusingInterface refusing;
  p.ctl = &refusing;
  ::testing::internal::CaptureStderr();
  // An interface that cannot open gives status 3, a tracer that cannot open gives 1. Both reports
  // go to the process's own standard error, which is why they are captured there and not read from
  // the fixture's stream.
  EXPECT_EQ(pass_playing_list(p, list), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Couldn't open refusing interface (`z')" SONDREL_NEWLINE);

  // With the working interface back in place the run gets as far as the tracer, and must then
  // close the interface it has already opened.
  p.ctl = ctl;
  RefusingTracer tracer;
  p.wrd.tracer = &tracer;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pass_playing_list(p, list), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Couldn't open WRD Tracer: refusing tracer (`z')" SONDREL_NEWLINE);
  EXPECT_EQ(ctl->opened, 0);  // the interface was closed again
  EXPECT_TRUE(playback.played.empty());
}

TEST_F(EntryTest, NothingToPlayReturnsAtOnce) {
  // An empty list counts as success, and the interface is not left open.
  EXPECT_EQ(pass_playing_list(p, {}), 0);
  EXPECT_EQ(ctl->opened, 0);
}

// Sizes are in bytes, so the time they cover depends on the frame. At 8000 Hz in 16-bit mono, 2048
// bytes are 1024 frames or 0.128 s; twice as much would last 0.256 s, over a fifth of a second. At
// 44100 Hz in 16-bit stereo, 16384 bytes last only 0.093 s, and at 65000 Hz the size stays the
// same.
TEST(BucketSize, HalvesToOneSecondThenToAFifth) {
  struct Case {
    int32_t encoding, rate, size;
  } cases[] = {
      {ENC_16BIT | ENC_SIGNED, 44100, 16384},
      {ENC_ULAW | ENC_MONO, 8000, 1024},
      {ENC_MONO, 8000, 1024},
      {ENC_16BIT | ENC_MONO, 8000, 2048},
      {0, 4000, 1024},
      {ENC_16BIT | ENC_SIGNED, 4000, 2048},
      {ENC_16BIT | ENC_SIGNED, 65000, 16384},
  };
  for (auto& c : cases)
    EXPECT_EQ(audio_bucket_size(c.encoding, c.rate), c.size) << c.encoding << " " << c.rate;
}

// -h ends the run with status 0 once the help is printed, wherever it
// stands: among the options, in a configuration file ("opt -h") or in a -x
// text; nothing after it is read or played, and the test process goes on.
TEST_F(EntryTest, HelpEndsTheRunWithSuccess) {
  // What follows -h is chosen to fail if it were read: -A 900 is refused and "bank x" is a bad
  // line. The last case puts the refused option first, so the error wins, the status is 1 and no
  // help is printed.
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> words;
    int status;
    bool help;
  } cases[] = {
      {"option", "dir .\n", {"-idv", "-h", "-A", "900", "song.mid"}, 0, true},
      {"config_file", "opt -h\nbank x\n", {"-id", "-A", "900", "song.mid"}, 0, true},
      {"nested_config",
       "opt -c " + dir.file("inner.cfg") + "\nbank x\n",
       {"-id", "song.mid"},
       0,
       true},
      {"config_text", "dir .\n", {"-id", "-x", "opt -h\nbank x", "song.mid"}, 0, true},
      {"after_an_error", "dir .\n", {"-id", "-A", "900", "-h", "song.mid"}, 1, false},
  };
  // The nested case reaches this file through "opt -c", so the request for help has to pass up
  // through two configuration files.
  dir.write("inner.cfg", "opt -h\n");
  for (auto& c : cases) {
    // Overwrites the main configuration of the case before.
    dir.write("etc-sondrel.cfg", c.config);
    TableEnvironment q_table(&env);
    Player q;
    isolate_player(q, dir, q_table);
    init_drivers(q);
    auto* d = dynamic_cast<DumbInterface*>(q.ctl);
    ASSERT_NE(d, nullptr);
    FILE* errf = scratch_stream();
    d->standard_error = errf;
    ScriptedPlayback q_playback;
    q.core.playback = &q_playback;
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "sondrel");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    // The help goes to the process's standard output and not to the interface's stream, hence the
    // capture around this call. Error reports arrive in errf.
    const int status = entry(q, static_cast<int>(words.size()), argv.data());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string reports = read_stream(errf);
    std::fclose(errf);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(printed.find("Usage:" SONDREL_NEWLINE) != std::string::npos, c.help) << c.name << printed;
    // Help must come without any report, and the failing case must explain itself.
    if (c.help)
      EXPECT_EQ(reports, "") << c.name;
    else
      EXPECT_NE(reports, "") << c.name;
    EXPECT_TRUE(q_playback.played.empty()) << c.name;
  }
}

}  // namespace
