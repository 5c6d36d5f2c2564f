#include "tests/support/program_run.h"

#ifndef _WIN32
#include <sys/wait.h>

#include <cstdio>

namespace test_support {
namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int run_sondrel(const std::vector<std::string>& args, std::string* output,
                const std::string& folder) {
  std::string command;
  if (!folder.empty()) command = "cd " + quoted(folder) + " && HOME=" + quoted(folder) + " ";
  command += quoted(SONDREL_PROGRAM);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
#endif
