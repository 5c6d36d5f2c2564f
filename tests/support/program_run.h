// Runs a program (normally the built sondrel program) from a test, on every
// system: fork and exec with pipes read through poll on POSIX systems,
// CreateProcessA with pipes read by threads on Windows.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Result of a child process.
struct ProcessResult {
  int status = -1;      // exit status, or -1 when it did not exit normally
  std::string out;      // standard output (and standard error, when merged)
  std::string err;      // standard error
  std::string failure;  // why the program could not be run, "" when it ran
};

struct RunOptions {
  // What the child reads from its standard input; it then sees the end of
  // the stream (an empty input gives it one at once).  Written while the
  // output is read, so that neither side can fill a pipe and stop.
  std::string input;
  // The child's working folder; "" keeps the test's own.
  std::string folder;
  // Standard error into the same pipe as standard output (`out`), as the
  // shell's "2>&1" does.
  bool merge_error = false;
};

// Runs `args` (args[0] is the program's path) with the environment `env`
// ("NAME=value" entries).  On POSIX systems the child gets exactly `env`.
// On Windows it also gets the test's own SystemRoot, PATH, TEMP and TMP
// entries unless `env` names them (names compared without regard to case):
// the system's libraries need SystemRoot to load, and the runtime makes its
// temporary files in TEMP or TMP.  The built program started there without
// an -i option gets "-id": the window interface, its default on Windows,
// stays open after its list, and a test reads the text interface's messages.
// The command line is quoted so that the program's own splitting gives back
// the same words: a word with a blank (or an empty word) goes in double
// quotes.  Those rules have no way to put a quote character into a word, so
// an argument with one is refused (`failure` says so) rather than split.
ProcessResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const RunOptions& options = {});

// The Windows command line for `args` under the rules above; false when an
// argument holds a quote character.  Portable, so that it is tested on every
// system.
bool quote_command_line(const std::vector<std::string>& args, std::string* line);

// The built program's full path as the system names it (on Windows a
// drive path with '\' separators, as the program finds itself).
std::string sondrel_program_path();

// The test's own value of the environment variable `name`, or "".
std::string test_env(const char* name);

// An environment for the program with only a home folder: "HOME=home",
// and on POSIX systems a plain "PATH=/usr/bin:/bin" (Windows adds its own
// entries, see run_program).
std::vector<std::string> home_env(const std::string& home);

// Runs the built program with `args` in `folder` (a scratch folder of the
// test) with home_env(folder), standard error merged into standard output,
// and an empty standard input.
ProcessResult run_sondrel(const std::vector<std::string>& args, const std::string& folder);

}  // namespace test_support
