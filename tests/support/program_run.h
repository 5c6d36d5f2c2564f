// Runs the built sondrel program from a test (POSIX builds: the Windows
// builds run the same logic through in-process tests).
#pragma once

#ifndef _WIN32
#include <string>
#include <vector>

namespace test_support {

// Runs SONDREL_PROGRAM with `args` through the shell, standard input from
// /dev/null, standard output and error together appended to `output`.  With
// a folder, the program runs there with HOME set to it.  The exit status, or
// -1 when it did not exit normally.
int run_sondrel(const std::vector<std::string>& args, std::string* output,
                const std::string& folder = "");

}  // namespace test_support
#endif
