// The program's text and its exit status as a user meets them: line ends,
// options in any place, the pointer to -h, the configuration search, and
// the failures that end a run with status 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/io/archive_test_support.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

using namespace test_support;

namespace {

namespace fs = std::filesystem;

// The name that starts the program's own option errors and recurs in their pointer to -h, so the
// expected texts in the table below are built from it.
const std::string PROGRAM = platform::WINDOWS ? "sondrel.exe" : "sondrel";

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed when the statement ends, before a test
  // starts the program. Binary mode keeps Windows from writing each 0x0A byte of a song as CR LF.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A song of one note with a lyric that does not end its line.
std::vector<uint8_t> lyric_song() {
  smf::File f;
  f.format = 0;
  smf::Track t;
  // Text type 5 is the lyric meta event.
  t.text(0, 5, "'Bye 'Bye").note_on(0, 0, 60, 100).note_off(960, 0, 60).end();
  f.tracks.push_back(t);
  return f.bytes();
}

// One run of the program and what is expected of it. The two functions default to nullptr, so a
// row can stop after not_shown; a row that needs only check must give nullptr for prepare.
struct Case {
  const char* name;
  // "@" is replaced by the scratch folder followed by a separator.
  std::vector<std::string> args;
  int status;
  // "@" is replaced here and in not_shown too, so "Playing @song.mid" matches the full path that
  // the program was given.
  std::vector<std::string> shown;      // parts of the text that must appear
  std::vector<std::string> not_shown;  // parts that must not
  // Runs after the common files are written and before the program starts, to add files that only
  // this case needs.
  std::function<void(const TempDir&)> prepare = nullptr;
  std::function<void(const TempDir&, const std::string&)> check = nullptr;
};

// Returns an empty string for a readable WAV file and otherwise the reason, so that comparing the
// result with "" prints the reason when a test fails.
std::string wav_fault(const std::string& path) {
  if (!fs::exists(path)) return "no file " + path;
  WavHeader h;
  return parse_wav(read_file_bytes(path), h);
}

// Each case gets its own scratch folder, so a file left by one run can't satisfy or spoil the
// checks of another.
TEST(ProgramMessages, TextAndExitStatus) {
  const Case cases[] = {
      {"unknown option names itself",
       {"-c", "@empty.cfg", "-v", "@song.mid"},
       1,
       {PROGRAM + ": unknown option -v; try " + PROGRAM + " -h" SONDREL_NEWLINE},
       {"Try ", "Invalid argument"}},
      {"missing option argument",
       {"-c", "@empty.cfg", "@song.mid", "-o"},
       1,
       {PROGRAM + ": option -o needs an argument; try " + PROGRAM + " -h" SONDREL_NEWLINE},
       {}},
      {"options after the file names",
       {"-c", "@empty.cfg", "@song.mid", "-Ow", "-o", "@after.wav"},
       0,
       {"Playing "},
       {},
       nullptr,
       [](const TempDir& d, const std::string& out) {
         EXPECT_EQ(wav_fault(d.file("after.wav")), "") << out;
       }},
      {"a lone -- ends the options",
       {"-c", "@empty.cfg", "-Ow", "-o", "@dash.wav", "--", "-Or"},
       1,
       {"-Or: "},
       {"unknown option"},
       nullptr,
       [](const TempDir& d, const std::string&) { EXPECT_FALSE(fs::exists(d.file("dash.wav"))); }},
      {"a configuration in the home folder alone is enough",
       {"-Ow", "-o", "@home.wav", "@song.mid"},
       0,
       {"Playing "},
       {"Can't read any configuration"},
       [](const TempDir& d) { std::ofstream(d.file(".sondrel.cfg")) << "# nothing\n"; }},
      {"the lyric line is ended before the next message",
       {"-c", "@empty.cfg", "-Ow", "-o", "@lyric.wav", "-idv", "@lyric.mid"},
       0,
       {"'Bye 'Bye" SONDREL_NEWLINE},
       {"'Bye 'ByeLast", "'Bye 'ByePlaying"}},
      {"a missing song fails the run and leaves no file",
       {"-c", "@empty.cfg", "-Ow", "-o", "@missing.wav", "@missing.mid"},
       1,
       {"missing.mid"},
       {},
       nullptr,
       [](const TempDir& d, const std::string&) { EXPECT_FALSE(fs::exists(d.file("missing.wav"))); }},
      {"the list goes on after a missing song, and the run fails",
       {"-c", "@empty.cfg", "-Ow", "-o", "@kept.wav", "@missing.mid", "@song.mid"},
       1,
       {"Playing @song.mid"},
       {},
       nullptr,
       [](const TempDir& d, const std::string&) { EXPECT_EQ(wav_fault(d.file("kept.wav")), ""); }},
      {"an archive pattern that matches nothing is reported",
       {"-c", "@empty.cfg", "-Ow", "-o", "@none.wav", "@songs.tar#nothere.mid"},
       1,
       {"songs.tar: no member matches nothere.mid"},
       {},
       [](const TempDir& d) {
         // The archive is readable and holds a.mid, so the pattern, not a damaged or empty
         // archive, is what makes this run fail.
         const std::vector<uint8_t> song = lyric_song();
         std::ofstream(d.file("songs.tar"), std::ios::binary)
             << io_test::tar_member("a.mid", std::string(song.begin(), song.end())) << io_test::tar_end();
       },
       [](const TempDir& d, const std::string&) { EXPECT_FALSE(fs::exists(d.file("none.wav"))); }},
      {"an output that cannot be opened fails the run",
       {"-c", "@empty.cfg", "-Ow", "-o", "@no-such-folder" + std::string(1, platform::PATH_SEP) + "x.wav",
        "@song.mid"},
       1,
       {"x.wav: "},
       {}},
      {"an output that is one of the songs is refused before it is truncated",
       {"-c", "@empty.cfg", "-Ow", "-o", "@song.mid", "@song.mid"},
       1,
       {"the output file is the song"},
       {"Playing "},
       nullptr,
       [](const TempDir& d, const std::string&) {
         // lyric_song() builds the same bytes on every call, so equality shows that the song on
         // disk was not altered.
         EXPECT_EQ(read_file_bytes(d.file("song.mid")), lyric_song());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("sondrel-messages");
    const std::string at = dir.path.string() + platform::PATH_SEP;
    std::ofstream(dir.file("empty.cfg")) << "# no instruments\n";
    write_bytes(dir.file("song.mid"), lyric_song());
    write_bytes(dir.file("lyric.mid"), lyric_song());
    if (c.prepare) c.prepare(dir);
    auto place = [&](std::string s) {
      // The search resumes behind the inserted path, because a scratch path that itself holds "@"
      // would otherwise be expanded without end. With "/tmp/x/" as the folder, "@song.mid" becomes
      // "/tmp/x/song.mid" and the search goes on at index 7.
      for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + at.size()))
        s.replace(i, 1, at);
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(place(a));
    // The case without -c depends on this folder argument: its only configuration is the
    // .sondrel.cfg that prepare puts there.
    const ProcessResult r = run_sondrel(args, dir.path.string());
    // A failed ASSERT leaves the whole test, so later cases are not run; the EXPECT checks below
    // report and go on.
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& s : c.shown) EXPECT_NE(r.out.find(place(s)), std::string::npos) << r.out;
    for (const std::string& s : c.not_shown)
      EXPECT_EQ(r.out.find(place(s)), std::string::npos) << r.out;
    // Lines end the platform's way only.
    if (!platform::WINDOWS) {
      EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    }
    if (c.check) c.check(dir, r.out);
  }
}

// A "command |" typed on the command line is read as a command pipe.
TEST(ProgramMessages, TypedCommandPipePlays) {
  if (platform::WINDOWS) GTEST_SKIP() << "the test command is a POSIX one";
  TempDir dir("sondrel-messages");
  std::ofstream(dir.file("empty.cfg")) << "# no instruments\n";
  write_bytes(dir.file("song.mid"), lyric_song());
  // The command names song.mid without a path, so it finds the song only when it runs in the
  // scratch folder.
  const ProcessResult r = run_sondrel(
      {"-c", dir.file("empty.cfg"), "-Ow", "-o", dir.file("piped.wav"), "cat song.mid |"},
      dir.path.string());
  EXPECT_EQ(r.status, 0) << r.out;
  // The song is written as format 0, so this text shows that its header came through the pipe.
  EXPECT_NE(r.out.find("Format: 0"), std::string::npos) << r.out;
  EXPECT_EQ(wav_fault(dir.file("piped.wav")), "") << r.out;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONDREL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang reports the sanitizer through __has_feature, GCC through this macro. Should both hold, the
// repeated definition is identical and therefore allowed.
#define SONDREL_TEST_ASAN 1
#endif

// Memory that runs out in a standard container (here the 1.5 GB resample
// cache under a 200 MB address-space limit) ends the run in order: the
// message, the output closed with a valid header, status 10.
TEST(ProgramMessages, OutOfMemoryEndsInOrder) {
#ifdef SONDREL_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  if (platform::WINDOWS || !fs::exists("/bin/sh")) GTEST_SKIP() << "the limit is set by a POSIX shell";
  TempDir dir("sondrel-messages");
  std::ofstream(dir.file("empty.cfg")) << "# no instruments\n";
  write_bytes(dir.file("song.mid"), lyric_song());
  // The shell counts ulimit -v in units of 1024 bytes, so 200000 is about 205 MB, far below the
  // 1500M cache. The && keeps the program from running without the limit if ulimit fails, and exec
  // puts the program in the shell's place, so the status read is its own.
  const std::string command = "ulimit -v 200000 && exec \"" + sondrel_program_path() +
                              "\" -c empty.cfg -S 1500M -Ow -o out.wav song.mid 2>&1";
  RunOptions options;
  // The command uses bare file names, so it must run in the scratch folder.
  options.folder = dir.path.string();
  options.merge_error = true;
  const ProcessResult r = run_program({"/bin/sh", "-c", command}, home_env(dir.path.string()), options);
  ASSERT_EQ(r.failure, "");
  // Status 10 sets this end apart from the ordinary failures above, which give 1.
  EXPECT_EQ(r.status, 10) << r.out;
  EXPECT_NE(r.out.find("Sorry. Couldn't allocate memory."), std::string::npos) << r.out;
  WavHeader h;
  // The sizes in h mean something only after a successful parse, hence ASSERT.
  ASSERT_EQ(parse_wav(read_file_bytes(dir.file("out.wav")), h), "");
  // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make 36 when no samples follow.
  EXPECT_EQ(h.riff_size, 36u);
  EXPECT_EQ(h.data_size, 0u);
}

}  // namespace
