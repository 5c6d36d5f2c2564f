// The command line the program runner makes for Windows: the program's own
// splitting gives back exactly the words it was made from, and words that
// those rules cannot carry are refused rather than split differently.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(ProgramRun, CommandLineSplitsBackIntoTheSameWords) {
  const std::vector<std::vector<std::string>> cases = {
      {"sondrel.exe"},
      {"C:\\Program Files\\Sondrel\\sondrel.exe", "-idvv", "song.mid"},
      {"sondrel.exe", "-c", "C:\\My Songs\\sondrel.cfg", "-o", "out put.wav"},
      {"sondrel.exe", "", "-x", "", "tail"},  // empty words keep their places
      {"sondrel.exe", "tab\tinside", " lead", "trail ", "  "},
      {"sondrel.exe", "C:\\folder\\", "\\\\server\\share", "a\\b c\\"},  // no escapes
      {"sondrel.exe", "-EFchorus=2,64", "@list.txt", "x|y", "%HOME%", "a&b", "-"},
  };
  for (const auto& words : cases) {
    std::string line;
    ASSERT_TRUE(test_support::quote_command_line(words, &line)) << words.back();
    EXPECT_EQ(platform::split_command_line(line.c_str()), words) << line;
  }
}

TEST(ProgramRun, WordsWithQuoteCharactersAreRefused) {
  // Either quote character ends a quoted word, and nothing escapes one.
  for (const char* word : {"it's", "say \"hi\"", "\"", "'", "a b'c"}) {
    std::string line;
    EXPECT_FALSE(test_support::quote_command_line({"sondrel.exe", word}, &line)) << word;
    // POSIX systems pass the words themselves; Windows would need this line.
    if (!platform::WINDOWS) continue;
    const test_support::ProcessResult r =
        test_support::run_program({test_support::sondrel_program_path(), word}, {});
    EXPECT_EQ(r.status, -1) << word;
    EXPECT_NE(r.failure, "") << word;
  }
}

}  // namespace
