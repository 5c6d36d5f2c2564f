// Play-list expansion: stage 1 replaces play-list files by their lines,
// stage 2 folders by their entries and archives by their members.
#include "io/playlist_expand.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/io_util.h"
#include "io/url.h"
#include "platform/platform.h"

using io_detail::ascii_ncasecmp;
using io_detail::starts_with_nocase;

namespace {

constexpr int PLAYLIST_LINE = 256;  // lines are read in pieces of 255

bool is_playlist(const std::string& name) {
  if (!name.empty() && name[0] == '@') return true;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  for (const char* s : {".m3u", ".pls", ".asx", ".M3U", ".PLS", ".ASX"})
    if (suffix == s) return true;
  return false;
}

struct Expansion {
  Player& player;
  bool loop_reported = false;

  void playlists(const std::string& name, int depth, std::vector<std::string>& out) {
    if (depth >= PLAYLIST_MAX_DEPTH) {
      if (!loop_reported)
        player.message(MSG_ERROR, LEVEL_NORMAL, "Probable loop in playlist files");
      loop_reported = true;
      return;
    }
    if (!is_playlist(name)) {
      out.push_back(name);
      return;
    }
    const std::string path = name[0] == '@' ? name.substr(1) : name;
    InputFilePtr file = open_file(player, path.c_str(), 1, OF_NORMAL);
    if (!file) return;
    char line[PLAYLIST_LINE];
    while (url_gets(file->url.get(), line, sizeof line)) {
      if (line[0] == '\r' || line[0] == '\n' || line[0] == '\0') continue;
      line[std::strcspn(line, "\r\n")] = '\0';
      // Command pipes open only from names the user typed.
      if (url_pipe_name_test(line)) continue;
      playlists(line, depth + 1, out);
    }
  }

  void archives(const std::string& name, int depth, std::vector<std::string>& out) {
    size_t hash = name.rfind('#');
    std::string archive = hash == std::string::npos ? name : name.substr(0, hash);
    std::string pattern = hash == std::string::npos ? "*" : name.substr(hash + 1);
    // The members of an archive that match the pattern; a pattern the user
    // gave that matches nothing is a song that could not be read.
    auto members = [&]() {
      const size_t before = out.size();
      if (!archive_expand(player, archive.c_str(), pattern.c_str(), out)) {
        player.core.failures++;
      } else if (hash != std::string::npos && out.size() == before) {
        player.message(MSG_ERROR, LEVEL_NORMAL, "%s: no member matches %s", archive.c_str(),
                       pattern.c_str());
        player.core.failures++;
      }
    };
    if (archive_cached(player, archive.c_str())) {
      members();
      return;
    }
    int kind = archive_kind(archive.c_str());
    if (kind == ARCHIVE_NONE) {
      out.push_back(name);
      return;
    }
    if (kind != ARCHIVE_DIR) {
      members();
      return;
    }
    if (depth >= PLAYLIST_MAX_DEPTH) return;  // folders linked into themselves
    UrlPtr dir = url_open(player, archive.c_str());
    if (!dir) {
      const std::string text = archive + ": Can't open";
      report_archive_error(player, text.c_str());
      return;
    }
    std::string base = starts_with_nocase(archive.c_str(), "dir:") ? archive.substr(4) : archive;
    if (!base.empty() && !platform::is_path_separator(base.back())) base += platform::PATH_SEP;
    std::vector<std::string> entries;
    char entry[4096];
    while (url_gets(dir.get(), entry, sizeof entry)) entries.push_back(entry);
    dir.reset();
    for (const std::string& e : entries) {
      if (e == "." || e == "..") continue;
      std::string path = base + e;
      // A folder inside the folder is expanded as one: its name gets the
      // trailing separator that marks folders.
      if (platform::is_directory(path.c_str())) path += platform::PATH_SEP;
      archives(path, depth + 1, out);
    }
  }
};

}  // namespace

std::vector<std::string> expand_names(Player& player, const std::vector<std::string>& names) {
  bool& reporting = player.io.archive_error_reporting;
  const bool saved = reporting;
  reporting = true;
  Expansion expansion{player};
  std::vector<std::string> listed;
  for (const std::string& name : names) expansion.playlists(name, 0, listed);
  std::vector<std::string> out;
  for (const std::string& name : listed) expansion.archives(name, 0, out);
  reporting = saved;
  return out;
}

bool has_suffix(const char* name, const char* extension, bool allow_compression) {
  size_t n = std::strlen(name), e = std::strlen(extension);
  if (n > e && ascii_ncasecmp(name + n - e, extension, e) == 0) return true;
  if (!allow_compression) return false;
  for (const char* suffix : {".gz", ".bz2", ".Z", ".zip", ".lha", ".lzh", ".shn"}) {
    size_t s = std::strlen(suffix);
    if (n > e + s && ascii_ncasecmp(name + n - s, suffix, s) == 0 &&
        ascii_ncasecmp(name + n - s - e, extension, e) == 0)
      return true;
  }
  return false;
}
