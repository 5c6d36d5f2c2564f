/*
 * Runs the platform layer against the real system: files, folders, child commands, signals,
 * threads and the clock. Tests that need files build them in a TempDir, which deletes its folder
 * when the test ends, so streams and mappings should be closed by then. Where systems differ, the
 * expected value is picked through platform::WINDOWS, and _WIN32 guards only code that needs the
 * Windows headers. Error numbers are read straight after the failing call, before another call can
 * change them. The interrupt count and the signal handler belong to the whole process, so the test
 * that uses them puts them back.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder for one test, removed afterwards.
class TempDir {
 public:
  // Test name and tick count keep the folders of different tests apart, even when several test
  // processes run at once. Anything left under the same name is removed first, so the folder
  // starts empty.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("sondrel_platform_") + info->test_suite_name() + "_" +
                       info->name() + "_" + std::to_string(platform::tick_ms());
    // Names of parameterized tests contain slashes, which would otherwise turn the name into
    // nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  // Binary mode writes line ends and control characters as given. The stream closes when the
  // function returns, so the caller finds the whole content on disk.
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = (path_ / name).string();
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
  }

 private:
  fs::path path_;
};

}  // namespace

// A separator is added only after a non-empty folder that does not already end in one. dir_of
// keeps the final separator, so its result can be put straight in front of a file name, and a bare
// name gives an empty string.
TEST(Platform, JoinPathAddsOneSeparator) {
  const std::string sep(1, platform::PATH_SEP);
  EXPECT_EQ(platform::join_path("a", "b"), "a" + sep + "b");
  EXPECT_EQ(platform::join_path("a" + sep, "b"), "a" + sep + "b");
  EXPECT_EQ(platform::join_path("", "b"), "b");
  EXPECT_EQ(platform::dir_of("x" + sep + "y" + sep + "z"), "x" + sep + "y" + sep);
  EXPECT_EQ(platform::dir_of("z"), "");
}

TEST(Platform, ForwardSlashSeparatesEverywhereBackslashOnlyOnWindows) {
  EXPECT_EQ(platform::dir_of("a/b/c"), "a/b/");
  EXPECT_EQ(platform::join_path("a/", "b"), "a/b");
  EXPECT_EQ(platform::dir_of("a\\b"), platform::WINDOWS ? "a\\" : "");
  // Outside Windows the backslash is part of the folder's name, so a slash still has to follow it.
  EXPECT_EQ(platform::join_path("a\\", "b"), platform::WINDOWS ? "a\\b" : "a\\/b");
  // Mixed separators: the last of either kind ends the folder.
  EXPECT_EQ(platform::dir_of("c:\\songs/x\\y.mid"),
            platform::WINDOWS ? "c:\\songs/x\\" : "c:\\songs/");
}

TEST(Platform, ProgramPathIsAFile) {
  std::string path = platform::program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(platform::file_exists(path.c_str()));
  EXPECT_FALSE(platform::is_directory(path.c_str()));
  if (platform::WINDOWS) {
    EXPECT_NE(path.find('\\'), std::string::npos) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".exe") << path;
  }
}

TEST(Platform, CommandLineArgumentsStartWithTheProgram) {
  // argv has the type char**, so the words must be writable arrays and not literals. The null at
  // the end matches what main receives.
  char prog[] = "prog";
  char one[] = "one two";
  char* argv[] = {prog, one, nullptr};
  std::vector<std::string> args = platform::command_line_arguments(2, argv);
  ASSERT_FALSE(args.empty());
  if (platform::WINDOWS) {
    // Made from the process's own command line, not from argv.
    EXPECT_EQ(args[0], platform::program_path());
  } else {
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "one two"}));
  }
}

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

TEST(Platform, SplitCommandLine) {
  // Two rules explain the odd rows: either quote character ends a quoted word, and a quote drops
  // the unquoted text before it. In "it's" the apostrophe closes the word "it"; the s is then
  // dropped by the last quote, which opens a word that the line's end closes empty. That gives p,
  // it and an empty word.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  ", {"prog"}},
      {"prog a b\tc", {"prog", "a", "b", "c"}},
      {"prog   a    b   ", {"prog", "a", "b"}},
      // The program's own name: quoted when it has blanks, apostrophes kept.
      {"\"C:\\Program Files\\sondrel.exe\" -h", {"C:\\Program Files\\sondrel.exe", "-h"}},
      {"C:\\Bob's\\sondrel.exe x", {"C:\\Bob's\\sondrel.exe", "x"}},
      // Quoted words keep their blanks; either quote character ends them.
      {"p \"a b\" 'c d'", {"p", "a b", "c d"}},
      {"p \"it's\"", {"p", "it", ""}},
      {"p 'say \"hi\"'", {"p", "say ", ""}},
      // Text before a quote in the same word is dropped.
      {"p -o\"out file.wav\"", {"p", "out file.wav"}},
      {"p abc'def'", {"p", "def"}},
      // A closing quote ends the word even without a blank after it.
      {"p \"a\"b", {"p", "a", "b"}},
      {"p \"a\"\"b\"", {"p", "a", "b"}},
      // Empty quoted words are words; an unclosed quote runs to the end.
      {"p \"\" x", {"p", "", "x"}},
      {"p ''", {"p", ""}},
      {"p \"open to the end ", {"p", "open to the end "}},
      {"p x\"", {"p", ""}},
      // Backslashes are ordinary characters.
      {"p C:\\songs\\ \\\"q", {"p", "C:\\songs\\", "q"}},
  };
  for (const SplitCase& c : cases)
    EXPECT_EQ(platform::split_command_line(c.line), c.words) << "line: [" << c.line << "]";
  // A null line gives an empty list, just as an empty one does.
  EXPECT_TRUE(platform::split_command_line(nullptr).empty());
}

TEST(Platform, SplitCommandLineLongLine) {
  // No fixed buffer: a long line with many words comes back whole.
  std::string line = "p";
  std::string big(5000, 'x');
  // The words differ only in the number at their end, 0 to 99, and the line grows to about 500 KB.
  for (int i = 0; i < 100; ++i) line += " \"" + big + std::to_string(i) + "\"";
  std::vector<std::string> words = platform::split_command_line(line.c_str());
  // The program name and 100 quoted words; the last one carries the number 99.
  ASSERT_EQ(words.size(), 101u);
  EXPECT_EQ(words[100], big + "99");
}

TEST(Platform, FileFacts) {
  TempDir dir;
  std::string f = dir.file("facts.txt", "abc");
  EXPECT_TRUE(platform::file_exists(f.c_str()));
  EXPECT_FALSE(platform::is_directory(f.c_str()));
  EXPECT_TRUE(platform::is_directory(dir.path().c_str()));
  // A folder must be recognized with and without a separator at its end.
  std::string with_sep = dir.path() + platform::PATH_SEP;
  EXPECT_TRUE(platform::is_directory(with_sep.c_str()));
  std::string missing = platform::join_path(dir.path(), "missing");
  EXPECT_FALSE(platform::file_exists(missing.c_str()));
  EXPECT_FALSE(platform::is_directory(missing.c_str()));
  // -1 is the answer for a file that is not there, so callers have to test for it before using the
  // value as a time.
  EXPECT_EQ(platform::modification_time(missing.c_str()), -1);
  EXPECT_FALSE(platform::file_exists(""));

  // The modification time is in seconds since 1970, like the clock.
  int64_t t = platform::modification_time(f.c_str());
  double now = platform::now_seconds();
  EXPECT_GT(t, 0);
  // One day of tolerance is ample for a file just written, yet a wrong unit or a wrong starting
  // year misses it by far.
  EXPECT_LT(std::abs(static_cast<double>(t) - now), 86400.0) << t << " vs " << now;
}

TEST(Platform, SetModificationTimeOfFilesAndFolders) {
  TempDir dir;
  std::string f = dir.file("t.txt", "x");
  const int64_t when = 1000000000;  // 2001-09-09
  // Folders go through the same steps as files, since both must accept a new time.
  for (const std::string& path : {f, dir.path()}) {
    ASSERT_EQ(platform::set_modification_time(path.c_str(), when), 0)
        << path << ": " << platform::error_text(platform::last_error());
    EXPECT_EQ(platform::modification_time(path.c_str()), when) << path;
    // A second, different value shows that the call changes the time again and that the first
    // match was no accident.
    ASSERT_EQ(platform::set_modification_time(path.c_str(), when + 5), 0);
    EXPECT_EQ(platform::modification_time(path.c_str()), when + 5) << path;
  }
  std::string missing = platform::join_path(dir.path(), "missing");
  EXPECT_EQ(platform::set_modification_time(missing.c_str(), when), -1);
  EXPECT_EQ(platform::last_error(), ENOENT);
}

TEST(Platform, MakeTempDirGivesFreshFolders) {
  std::string a = platform::make_temp_dir("sondrel-platform-");
  std::string b = platform::make_temp_dir("sondrel-platform-");
  ASSERT_FALSE(a.empty()) << platform::error_text(platform::last_error());
  ASSERT_FALSE(b.empty());
  // The prefix is the same both times, so the difference must come from the part that the function
  // adds.
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::is_directory(a.c_str()));
  EXPECT_TRUE(platform::is_directory(b.c_str()));
  // filename() is empty for a path ending in a separator, so this also requires the returned path
  // to have none.
  EXPECT_NE(fs::path(a).filename().string().find("sondrel-platform-"), std::string::npos) << a;
  std::vector<std::string> names;
  ASSERT_EQ(platform::list_directory(a.c_str(), names), 0);
  EXPECT_EQ(names.size(), 2u);  // "." and ".." only
  fs::remove_all(a);
  fs::remove_all(b);
}

// Many threads at once each get a scratch file of their own that reads back
// what was written to it, byte for byte (CR LF untouched).
TEST(Platform, ScratchFilesFromManyThreadsAreEachTheirOwn) {
  constexpr int THREADS = 16;
  // Each thread writes only to its own element and the vector is never resized, so no lock is
  // needed.
  std::vector<std::string> back(THREADS);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the threads run. The rest is
  // captured by reference and stays alive until the joins below.
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      std::FILE* f = platform::scratch_file();
      if (!f) {
        // Failures are only counted here; the test checks the count on its own thread after the
        // joins.
        failed++;
        return;
      }
      const std::string text = "song " + std::to_string(t) + "\r\n";
      for (int i = 0; i < 200; i++) std::fputs(text.c_str(), f);
      // C requires a repositioning call between writing to a stream and reading from it.
      std::rewind(f);
      char buf[256];
      // Each file holds 1600 or 1800 bytes, so it takes several reads to bring it back through the
      // 256-byte buffer.
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) back[t].append(buf, n);
      std::fclose(f);
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(failed.load(), 0);
  for (int t = 0; t < THREADS; t++) {
    std::string want;
    for (int i = 0; i < 200; i++) want += "song " + std::to_string(t) + "\r\n";
    EXPECT_EQ(back[t], want) << "thread " << t;
  }
}

TEST(Platform, MappedFileHoldsTheWholeFile) {
  TempDir dir;
  std::string content;
  // Adding i >> 8 keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
  // (1792 + 1) mod 256 = 1. A block mapped from the wrong offset would therefore show.
  for (int i = 0; i < 70000; ++i) content += static_cast<char>(i * 7 + (i >> 8));
  content[10] = '\0';
  content[11] = '\r';
  content[12] = '\n';
  content[13] = '\x1a';  // ends a text-mode read on Windows
  std::string f = dir.file("data.bin", content);

  platform::MappedFile m;
  // Starts as the opposite of what is expected, so the check fails unless open() sets it.
  bool mappable = false;
  ASSERT_EQ(m.open(f.c_str(), &mappable), 0) << platform::error_text(platform::last_error());
  EXPECT_TRUE(mappable);
  ASSERT_EQ(m.size(), content.size());
  EXPECT_EQ(std::memcmp(m.data(), content.data(), content.size()), 0);

  // Reopening on the same record releases the first mapping.
  std::string g = dir.file("small.txt", "hi");
  // The flag is optional: a null pointer is accepted when the caller does not need the answer.
  ASSERT_EQ(m.open(g.c_str(), nullptr), 0);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(std::memcmp(m.data(), "hi", 2), 0);
  m.close();
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.size(), 0u);

  // The file is closed again: it can be removed.
  std::error_code ec;
  // Windows refuses to delete a file that is still mapped, so this also shows that the second
  // open() let go of the first file.
  EXPECT_TRUE(fs::remove(f, ec)) << ec.message();
}

TEST(Platform, MappedFileAllowsOtherReaders) {
  TempDir dir;
  std::string f = dir.file("shared.txt", "shared");
  platform::MappedFile a, b;
  ASSERT_EQ(a.open(f.c_str(), nullptr), 0);
  ASSERT_EQ(b.open(f.c_str(), nullptr), 0) << platform::error_text(platform::last_error());
  FILE* s = platform::open_binary(f.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char buf[8] = {};
  // Six of the eight zeroed bytes are filled, so the text is still terminated when it is made into
  // a string below.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, s), 6u);
  std::fclose(s);
  EXPECT_EQ(std::string(buf), "shared");
}

TEST(Platform, MappedFileFailures) {
  TempDir dir;
  platform::MappedFile m;

  // Missing: an opening failure, not a mapping one.
  bool mappable = false;
  std::string missing = platform::join_path(dir.path(), "missing.mid");
  EXPECT_EQ(m.open(missing.c_str(), &mappable), -1);
  // The flag turns false only for a file that is there but cannot be mapped. True together with -1
  // means that a buffered read is not worth trying either.
  EXPECT_TRUE(mappable);
  EXPECT_EQ(platform::last_error(), ENOENT);
  EXPECT_EQ(m.data(), nullptr);

  // Empty: exists but cannot be mapped, so the caller reads it buffered.
  std::string empty = dir.file("empty.mid", "");
  // Set to true by hand, so that false afterwards must come from open().
  mappable = true;
  EXPECT_EQ(m.open(empty.c_str(), &mappable), -1);
  EXPECT_FALSE(mappable);
  FILE* s = platform::open_binary(empty.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::fgetc(s), EOF);
  std::fclose(s);

  // A folder is no file to read.
  mappable = false;
  // A folder fails like a missing file, with the flag left true and an error number set.
  EXPECT_EQ(m.open(dir.path().c_str(), &mappable), -1);
  EXPECT_TRUE(mappable);
  EXPECT_NE(platform::last_error(), 0);

  mappable = false;
  EXPECT_EQ(m.open("", &mappable), -1);
  EXPECT_TRUE(mappable);
}

TEST(Platform, BinaryStreamKeepsLineEnds) {
  TempDir dir;
  // The literal is split because "\x1ac" would be read as one longer hex escape. The length 6
  // counts a, CR, LF, b, 0x1a and c.
  std::string f = dir.file("crlf.txt", std::string("a\r\nb\x1a"
                                                   "c",
                                                   6));
  // A text stream on Windows would turn CR LF into LF and stop at 0x1a, giving 3 characters
  // instead of 6.
  FILE* s = platform::open_binary(f.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char buf[16];
  size_t n = std::fread(buf, 1, sizeof buf, s);
  std::fclose(s);
  EXPECT_EQ(std::string(buf, n), std::string("a\r\nb\x1a"
                                             "c",
                                             6));
}

TEST(Platform, ListDirectory) {
  TempDir dir;
  dir.file("one.mid", "1");
  dir.file("Two Words.cfg", "2");
  fs::create_directory(fs::path(dir.path()) / "sub");

  std::vector<std::string> names;
  ASSERT_EQ(platform::list_directory(dir.path().c_str(), names), 0);
  // The system lists entries in no fixed order. Sorting by byte value puts the dots first and
  // capitals before small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Two Words.cfg", "one.mid", "sub"}));

  // A trailing separator names the same folder; names are appended.
  std::string with_sep = dir.path() + platform::PATH_SEP;
  ASSERT_EQ(platform::list_directory(with_sep.c_str(), names), 0);
  // The vector still holds the first five names, and the second listing adds the same five.
  EXPECT_EQ(names.size(), 10u);

  std::vector<std::string> none;
  std::string missing = platform::join_path(dir.path(), "missing");
  EXPECT_EQ(platform::list_directory(missing.c_str(), none), -1);
  EXPECT_EQ(platform::last_error(), ENOENT);
  std::string file = platform::join_path(dir.path(), "one.mid");
  // A file is refused with an error number of its own, so callers can tell it from a missing path.
  // Neither failure adds a name.
  EXPECT_EQ(platform::list_directory(file.c_str(), none), -1);
  EXPECT_EQ(platform::last_error(), ENOTDIR);
  EXPECT_TRUE(none.empty());
}

TEST(Platform, PipeReadsCommandOutputAsText) {
  FILE* p = platform::open_pipe("echo sondrel pipe");
  ASSERT_NE(p, nullptr);
  std::string out;
  // An int, so that EOF stays distinct from every byte value.
  int c;
  while ((c = std::fgetc(p)) != EOF) out += static_cast<char>(c);
  // The output has been read to its end by now, so closing does not cut the command off, and 0 is
  // its exit code.
  EXPECT_EQ(platform::close_pipe(p), 0);
  // Text mode: the Windows shell's "\r\n" arrives as "\n".
  EXPECT_EQ(out, "sondrel pipe\n");
}

TEST(Platform, PipeReportsExitCode) {
  FILE* p = platform::open_pipe("exit 3");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::fgetc(p), EOF);
  // The exit code itself comes back, not the raw wait status of POSIX systems, where 3 would
  // appear as 3 * 256 = 768.
  EXPECT_EQ(platform::close_pipe(p), 3);
}

TEST(Platform, ErrorNumbersAndTexts) {
  platform::set_last_error(ENOENT);
  EXPECT_EQ(platform::last_error(), ENOENT);
  EXPECT_FALSE(platform::error_text(ENOENT).empty());
  // Two different errors must have two different texts; the wording is left open because it
  // depends on the system.
  EXPECT_NE(platform::error_text(ENOENT), platform::error_text(EACCES));
}

namespace {
// Runs as a signal handler, so it does no more than compare and add to the shared count.
void count_interrupt(int sig) {
  if (sig == platform::interrupt_signal()) platform::interrupt_count()++;
}
}  // namespace

TEST(Platform, InterruptSignalReachesHandler) {
  const std::vector<int>& sigs = platform::termination_signals();
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs.front(), SIGINT);
  EXPECT_EQ(platform::interrupt_signal(), SIGINT);

  // The count is shared by the whole process, so the checks compare with its value at the start
  // instead of with zero.
  int before = platform::interrupt_count().load();
  ASSERT_EQ(platform::install_signal_handler(SIGINT, count_interrupt), 0);
  // raise() returns only after the handler has run, so the count can be checked at once.
  std::raise(SIGINT);
  EXPECT_EQ(platform::interrupt_count().load(), before + 1);
  // Installed again (the Windows runtime resets a handler when it runs it).
  ASSERT_EQ(platform::install_signal_handler(SIGINT, count_interrupt), 0);
  std::raise(SIGINT);
  EXPECT_EQ(platform::interrupt_count().load(), before + 2);
  // Puts back the default action, so that an interrupt ends the test program again, and then the
  // old count.
  std::signal(SIGINT, SIG_DFL);
  platform::interrupt_count() = before;
}

TEST(Platform, ClockMovesForward) {
  uint32_t t0 = platform::tick_ms();
  // 30 ms is longer than the usual step of the Windows tick count, about 16 ms, so the two
  // readings must differ.
  platform::sleep_ms(30);
  // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x0000000E it gives 30.
  uint32_t t1 = platform::tick_ms();
  // Differences, not values: the Windows tick count wraps.
  EXPECT_GT(static_cast<uint32_t>(t1 - t0), 0u);
  EXPECT_GT(platform::now_seconds(), 1.5e9);  // after 2017
}

TEST(Platform, RaiseThreadPriority) {
#ifdef _WIN32
  // Both start values would fail the checks below, so they pass only if the thread has stored its
  // own.
  int result = -1, priority = 0;
  // A thread of its own takes the change, so the priority of the test thread stays as it was. The
  // results are read only after the join.
  std::thread t([&] {
    result = platform::raise_thread_priority();
    priority = GetThreadPriority(GetCurrentThread());
  });
  t.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(priority, THREAD_PRIORITY_ABOVE_NORMAL);
#else
  GTEST_SKIP() << "on POSIX systems raising a thread's priority needs privileges the "
                  "tests may not have; only the Windows thread priority is checked";
#endif
}

namespace {
// Declared separately because GCC does not accept such an attribute on a function definition. The
// numbers are the positions of the format and of the first argument after it.
std::string format_text(const char* fmt, ...) SONDREL_PRINTF(1, 2);
std::string format_text(const char* fmt, ...) {
  // Longer results are cut to 127 characters and still terminated; the texts used here are far
  // shorter.
  char buf[128];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}
}  // namespace

TEST(Platform, FormattingMatchesAcrossSystems) {
  // The Windows builds must print numbers exactly as the Linux build does.
  EXPECT_EQ(format_text("%zu %lld %llu", static_cast<size_t>(42), -5LL, 1ULL << 40),
            "42 -5 1099511627776");
  // Covers the exponent, which older Windows runtimes print with three digits, and the sign kept
  // on a negative value that rounds to zero: -0.04 becomes -0.0, padded to five characters.
  EXPECT_EQ(format_text("%e|%g|%.3f|%5.1f", 12345.678, 1e-5, 2.0 / 3.0, -0.04),
            "1.234568e+04|1e-05|0.667| -0.0");
  // C99 snprintf: the full length even when cut (the old Windows runtime
  // gave -1).
  std::vector<char> small(4);
  const std::string text = format_text("%s", "abcdef");
  // The return value counts the six characters of the full text, while the four bytes hold only
  // three of them and the terminator.
  EXPECT_EQ(std::snprintf(small.data(), small.size(), "%s", text.c_str()), 6);
  EXPECT_STREQ(small.data(), "abc");
}
