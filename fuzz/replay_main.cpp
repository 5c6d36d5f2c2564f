// Runs a fuzz target over files and folders of inputs without libFuzzer, so
// that the seeds and every regression input are replayed by the test suite.
// Each input's name goes to standard error before it runs, so that a crash
// report in the test log says which input caused it.  Hidden files (the
// .gitkeep of an empty regression folder) are not inputs.  A folder that does
// not exist is skipped (an empty regression set is normal), but a run that
// finds no input at all fails: a target without seeds tests nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_hidden(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.string().c_str(), data.size());
  std::fflush(stderr);
  // An empty vector's data() may be null; libFuzzer always passes a valid pointer.
  static const uint8_t empty = 0;
  LLVMFuzzerTestOneInput(data.empty() ? &empty : data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  int unreadable = 0;
  auto run = [&](const std::filesystem::path& f) {
    if (run_file(f))
      ++count;
    else
      ++unreadable;
  };
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p, ec))
        if (e.is_regular_file() && !is_hidden(e.path())) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) run(f);
    } else if (std::filesystem::is_regular_file(p, ec)) {
      run(p);
    }
  }
  std::printf("%d inputs replayed\n", count);
  if (count == 0) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  return unreadable == 0 ? 0 : 1;
}
