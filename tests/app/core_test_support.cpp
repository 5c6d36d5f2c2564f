/*
 * Gives the core tests throwaway output streams, a way to read them back, and a player cut off
 * from the machine's own configuration.
 */
#include "core_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#endif

FILE* scratch_stream() {
#ifdef _WIN32
  static std::atomic<int> counter{0};
  const std::string name =
      (std::filesystem::temp_directory_path() /
       ("sondrel-stream-" + std::to_string(_getpid()) + "-" + std::to_string(counter++)))
          .string();
  // "D": the runtime deletes the file when it is closed.
  FILE* f = std::fopen(name.c_str(), "w+bD");
#else
  FILE* f = std::tmpfile();
#endif
  EXPECT_NE(f, nullptr);
  return f;
}

std::string read_stream(FILE* f) {
  // Flushing first brings buffered writes into the file. Reading ends at the end of the file, so
  // later writes append and another call returns the whole text again.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

void isolate_player(Player& p, const ScratchDir& dir, TableEnvironment& env) {
  connect_player(p);
  p.core.places.main_config = dir.file("etc-sondrel.cfg");
  p.core.places.program_dir = dir.path() + "/bin/";
  p.core.pause_after_messages = false;
  p.core.environment = &env;
}
