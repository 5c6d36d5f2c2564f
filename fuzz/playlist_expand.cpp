// Fuzz target: play-list expansion over a list written from the input.  The
// first byte picks the list's form (.m3u, .pls, .asx or an at-sign list);
// the rest is the list, with every separator, ':' and ".." taken out, so
// that its entries name only files of a private folder: the list itself,
// a second list, a folder with a song, a text file and a link to itself.
#include "io/playlist_expand.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.string().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The private folder, made once per process and removed at its end.
struct Folder {
  Folder() : path(platform::make_temp_dir("sondrel-fuzz-playlist")) {
    std::error_code ec;
    std::filesystem::create_directories(path / "songs", ec);
    write(path / "songs" / "a.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    write(path / "songs" / "notes.txt", "not a song");
    std::filesystem::create_directory_symlink(path / "songs", path / "songs" / "again", ec);
    write(path / "other.m3u", "#EXTM3U\nlist.m3u\nsongs\n");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

const std::filesystem::path& folder() {
  static const Folder dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const NAMES[] = {"list.m3u", "list.pls", "list.asx", "list.txt"};
  const char* name = NAMES[data[0] % 4];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (char& c : text)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at))
    text[at] = '_';
  const std::filesystem::path& dir = folder();
  write(dir / name, text);
  FuzzPlayer fuzz(false);  // names open
  std::string list = (dir / name).string();
  if (data[0] % 4 == 3) list = "@" + list;
  expand_names(fuzz.player, {list, (dir / "songs").string() + platform::PATH_SEP});
  return 0;
}
