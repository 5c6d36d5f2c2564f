// The directory kind: the names in a folder, one after another, in the
// order of song_name_less (the same on every system, whatever order the
// system lists them in).  Listings are kept per folder name and reused
// while the folder's time is unchanged.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/io_util.h"
#include "io/playlist_expand.h"
#include "io/url.h"
#include "platform/platform.h"

using io_detail::starts_with_nocase;

namespace {

// Gives the names in a folder as a stream. Opening strips the "dir:" prefix and trailing
// separators, checks that the path is a directory and takes its sorted names from the player's
// dir_cache, listing the folder again when its modification time differs or is -1. The stream gets
// its own copy of the names and walks it with index and offset, which read and gets share, so a
// name half given by one is continued by the other.
class DirUrl final : public URL {
 public:
  DirUrl(Player& p, std::vector<std::string> entries)
      : URL(p, URL_TYPE_DIR, URL_OP_GETS), names(std::move(entries)) {}
  std::vector<std::string> names;
  size_t index = 0;   // current name
  size_t offset = 0;  // bytes of it already given

  long read(void* buffer, long n) override {
    char* out = static_cast<char*>(buffer);
    long done = 0;
    // Names run together here with nothing between them; a caller that needs the boundaries must
    // use gets.
    while (done < n && index < names.size()) {
      const std::string& name = names[index];
      size_t take = std::min(name.size() - offset, static_cast<size_t>(n - done));
      std::memcpy(out + done, name.data() + offset, take);
      done += static_cast<long>(take);
      offset += take;
      if (offset >= name.size()) {
        ++index;
        offset = 0;
      }
    }
    return done;
  }
  // One name per call, without a line end; a long one in pieces.
  char* gets(char* buffer, int size) override {
    if (size <= 0) return nullptr;
    while (index < names.size() && names[index].empty()) ++index;
    if (index >= names.size()) return nullptr;
    const std::string& name = names[index];
    // With size 5 a name of 10 bytes comes out as pieces of 4, 4 and 2; index moves on only after
    // the last.
    size_t take = std::min(name.size() - offset, static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data() + offset, take);
    buffer[take] = '\0';
    offset += take;
    if (offset >= name.size()) {
      ++index;
      offset = 0;
    }
    return buffer;
  }
};

class DirModule final : public UrlModule {
 public:
  constexpr DirModule() : UrlModule(URL_TYPE_DIR) {}
  bool name_test(const char* name) const override { return url_dir_name_test(name); }
  UrlPtr open(Player& player, const char* name) const override {
    std::string path = starts_with_nocase(name, "dir:") ? name + 4 : name;
    if (path.empty()) path = ".";
    size_t end = path.size();
    while (end > 0 && platform::is_path_separator(path[end - 1])) --end;
    // A path made only of separators would trim to nothing, so it becomes a single separator;
    // "songs//" becomes "songs" and shares the listing kept under that name.
    path = end == 0 ? std::string(1, platform::PATH_SEP) : path.substr(0, end);
    if (!platform::is_directory(path.c_str())) {
      platform::set_last_error(ENOTDIR);
      player.io.url_errno = ENOTDIR;
      return nullptr;
    }
    int64_t mtime = platform::modification_time(path.c_str());
    auto& cache = player.io.dir_cache;
    auto it = cache.find(path);
    // A time of -1 never counts as a match, so such a folder is listed again on every open.
    if (it == cache.end() || it->second.mtime != mtime || mtime == -1) {
      std::vector<std::string> names;
      // The names go into a local list first, so a failed listing leaves an older cache entry as
      // it was.
      if (platform::list_directory(path.c_str(), names) != 0) {
        player.io.url_errno = platform::last_error();
        return nullptr;
      }
      std::sort(names.begin(), names.end(), song_name_less);
      IoState::DirListing& listing = cache[path];
      listing.mtime = mtime;
      listing.names = std::move(names);
      it = cache.find(path);
    }
    platform::set_last_error(0);
    return UrlPtr(new DirUrl(player, it->second.names));
  }
};

constexpr DirModule dir_module;

}  // namespace

bool url_dir_name_test(const char* name) {
  if (starts_with_nocase(name, "dir:")) return true;
  size_t n = std::strlen(name);
  return n > 0 && platform::is_path_separator(name[n - 1]);
}

const UrlModule* url_dir_module() { return &dir_module; }
