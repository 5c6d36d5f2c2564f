// Play-list expansion: stage 1 replaces play-list files by their entries,
// stage 2 folders by their songs and archives by their members.  Each name
// the user gave is expanded through both stages before the next, and the
// play lists and folders met on the way are kept by real path so that none
// is read twice for one name.
#include "io/playlist_expand.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/player.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/io_util.h"
#include "io/text.h"
#include "io/url.h"
#include "platform/platform.h"

using io_detail::ascii_ncasecmp;
using io_detail::starts_with_nocase;

namespace {

constexpr const char* MODULE_ENDINGS[] = {".xm",  ".s3m", ".mod", ".it",  ".669", ".amf",
                                          ".dsm", ".far", ".gdm", ".imf", ".med", ".mtm",
                                          ".stm", ".stx", ".ult", ".uni"};
constexpr const char* COMPRESSION_ENDINGS[] = {".gz", ".bz2", ".z", ".zip", ".lha", ".lzh", ".shn"};

bool is_playlist(const std::string& name) {
  if (!name.empty() && name[0] == '@') return true;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  for (const char* s : {".m3u", ".m3u8", ".pls", ".asx", ".M3U", ".M3U8", ".PLS", ".ASX"})
    if (suffix == s) return true;
  return false;
}

// How a play list's lines give names.
enum class ListKind {
  // Every line is a name but those beginning with '#' (#EXTM3U, #EXTINF):
  // .m3u, .asx and at-sign lists (a '#' would make the name an archive
  // member of its folder anyway).
  Lines,
  Pls,  // the values of "FileN=" lines, in the order of N
};

ListKind list_kind(const std::string& path) {
  return ends_with_nocase(path, ".pls") ? ListKind::Pls : ListKind::Lines;
}

// The value of a "FileN=value" line (any letter case, blanks around the key
// and before the value), with N in `number`; false for other lines.
bool pls_entry(const std::string& line, long* number, std::string* value) {
  const char* s = line.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (!starts_with_nocase(s, "file")) return false;
  s += 4;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  long n = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    if (n < 100000000) n = n * 10 + (*s - '0');
    ++s;
  }
  while (*s == ' ' || *s == '\t') ++s;
  if (*s != '=') return false;
  ++s;
  while (*s == ' ' || *s == '\t') ++s;
  *number = n;
  *value = s;
  return true;
}

// Names in a play list that are not taken from its folder: rooted paths,
// drive paths on Windows, "dir:" and URL forms ("scheme://"), standard input.
bool is_absolute_name(const std::string& s) {
  if (s.empty() || s == "-") return true;
  if (platform::is_path_separator(s[0])) return true;
  if (platform::WINDOWS && s.size() >= 2 && s[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(s[0])))
    return true;
  if (starts_with_nocase(s.c_str(), "dir:")) return true;
  size_t scheme = s.find("://");
  if (scheme != std::string::npos && scheme > 0) {
    bool letters = true;
    for (size_t i = 0; i < scheme; i++)
      if (!std::isalpha(static_cast<unsigned char>(s[i]))) letters = false;
    if (letters) return true;
  }
  return false;
}

std::string resolve(const std::string& entry, const std::string& folder) {
  if (!entry.empty() && entry[0] == '@') return "@" + resolve(entry.substr(1), folder);
  if (folder.empty() || is_absolute_name(entry)) return entry;
  return folder + entry;
}

// The identity of a play list or folder: its real path, or the name itself
// where there is none (an archive member, standard input).
std::string identity(const std::string& name) {
  std::string real = platform::real_path(name.c_str());
  return real.empty() ? name : real;
}

struct Expansion {
  Expansion(Player& p, std::vector<std::string>& result) : player(p), out(result) {}
  Player& player;
  std::vector<std::string>& out;
  std::vector<std::string> listed;  // stage 1 of the current name
  bool loop_reported = false;
  bool limit_reported = false;
  // Per name the user gave: what has been expanded, and the play lists
  // being read (a list met again among these is a loop).
  std::set<std::string> lists_done;
  std::vector<std::string> lists_open;
  std::set<std::string> folders_done;

  bool room(size_t used) {
    if (used < PLAYLIST_MAX_NAMES) return true;
    if (!limit_reported)
      player.message(MSG_ERROR, LEVEL_NORMAL, "Too many names to play: only the first %zu are kept",
                     PLAYLIST_MAX_NAMES);
    limit_reported = true;
    return false;
  }
  void clip() {
    if (out.size() <= PLAYLIST_MAX_NAMES) return;
    out.resize(PLAYLIST_MAX_NAMES);
    room(out.size());
  }

  void report_loop() {
    if (!loop_reported) player.message(MSG_ERROR, LEVEL_NORMAL, "Probable loop in playlist files");
    loop_reported = true;
  }

  void expand(const std::string& name) {
    listed.clear();
    lists_done.clear();
    folders_done.clear();
    playlists(name, 0);
    for (const std::string& n : listed) {
      if (!room(out.size())) break;
      archives(n, 0, false);
    }
  }

  // The names of one play list, whole lines whatever their length; line
  // ends are LF, CR LF or a lone CR.
  std::vector<std::string> read_entries(URL* url, ListKind kind, const std::string& list_name) {
    std::vector<std::string> entries;
    std::vector<std::pair<long, std::string>> numbered;  // .pls
    std::string line;
    int number = 0;
    bool first = true;
    int c = 0;
    while (c >= 0) {
      line.clear();
      bool too_long = false;
      while ((c = url_getc(url)) >= 0 && c != '\n' && c != '\r') {
        if (line.size() < PLAYLIST_MAX_LINE)
          line.push_back(static_cast<char>(c));
        else
          too_long = true;
      }
      number++;
      if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 mark
      first = false;
      if (line.empty()) continue;
      if (too_long) {
        player.message(MSG_WARNING, LEVEL_NORMAL, "%s: line %d is too long for a name; skipped",
                       list_name.c_str(), number);
        continue;
      }
      if (kind == ListKind::Lines && line[0] == '#') continue;
      if (kind == ListKind::Pls) {
        long n = 0;
        std::string value;
        if (pls_entry(line, &n, &value) && !value.empty()) numbered.emplace_back(n, value);
        continue;
      }
      entries.push_back(line);
      if (!room(out.size() + listed.size() + entries.size())) break;
    }
    if (kind == ListKind::Pls) {
      std::stable_sort(numbered.begin(), numbered.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& e : numbered) entries.push_back(std::move(e.second));
    }
    return entries;
  }

  void playlists(const std::string& name, int depth) {
    if (depth >= PLAYLIST_MAX_DEPTH) {
      report_loop();
      return;
    }
    if (!is_playlist(name)) {
      if (room(out.size() + listed.size())) listed.push_back(name);
      return;
    }
    const std::string path = name[0] == '@' ? name.substr(1) : name;
    InputFilePtr file = open_file(player, path.c_str(), 1, OF_NORMAL);
    if (!file) return;
    std::string opened = current_filename(player);
    if (opened.empty()) opened = path;
    const std::string key = identity(opened);
    if (std::find(lists_open.begin(), lists_open.end(), key) != lists_open.end()) {
      report_loop();
      return;
    }
    if (!lists_done.insert(key).second) return;  // expanded already for this name
    const std::vector<std::string> entries = read_entries(file->url.get(), list_kind(path), opened);
    file.reset();
    const std::string folder = platform::dir_of(opened);
    lists_open.push_back(key);
    for (const std::string& entry : entries) {
      // Command pipes open only from names the user typed.
      if (url_pipe_name_test(entry.c_str())) continue;
      playlists(resolve(entry, folder), depth + 1);
      if (limit_reported) break;
    }
    lists_open.pop_back();
  }

  // Whether a file found in a folder is something the player reads: a
  // module by its name, else a Standard MIDI File or a Recomposer song by
  // its first bytes (after compression, and a MacBinary header, are taken
  // off).  A file that cannot be opened counts as a song, so that the
  // player says why it cannot be read.
  bool is_song(const std::string& path) {
    if (is_module_file_name(path.c_str())) return true;
    InputFilePtr file = open_file(player, path.c_str(), 1, OF_SILENT);
    if (!file) return true;
    URL* url = file->url.get();
    char magic[4];
    long got = url_read_full(url, magic, 4);
    if (got == 4 && magic[0] == 0) {
      url_skip(url, 124);
      got = url_read_full(url, magic, 4);
    }
    if (got != 4) return false;
    for (const char* m : {"MThd", "RCM-", "COME"})
      if (std::memcmp(magic, m, 4) == 0) return true;
    return false;
  }

  void archives(const std::string& name, int depth, bool in_folder) {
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
      clip();
      return;
    }
    int kind = archive_kind(archive.c_str());
    if (kind == ARCHIVE_NONE) {
      if (in_folder && !is_song(name)) {
        player.message(MSG_WARNING, LEVEL_NORMAL, "%s: not a song, skipped", name.c_str());
        return;
      }
      if (room(out.size())) out.push_back(name);
      return;
    }
    if (kind != ARCHIVE_DIR) {
      members();
      clip();
      return;
    }
    if (depth >= PLAYLIST_MAX_DEPTH) return;
    std::string base = starts_with_nocase(archive.c_str(), "dir:") ? archive.substr(4) : archive;
    // A folder linked into itself (or reached twice) is expanded once.
    if (!folders_done.insert(identity(base.empty() ? "." : base)).second) return;
    UrlPtr dir = url_open(player, archive.c_str());
    if (!dir) {
      const std::string text = archive + ": Can't open";
      report_archive_error(player, text.c_str());
      return;
    }
    if (!base.empty() && !platform::is_path_separator(base.back())) base += platform::PATH_SEP;
    std::vector<std::string> entries;
    char entry[4096];
    while (url_gets(dir.get(), entry, sizeof entry)) entries.push_back(entry);
    dir.reset();
    for (const std::string& e : entries) {
      if (e == "." || e == "..") continue;
      if (limit_reported) return;
      std::string path = base + e;
      // A folder inside the folder is expanded as one: its name gets the
      // trailing separator that marks folders.
      if (platform::is_directory(path.c_str())) path += platform::PATH_SEP;
      archives(path, depth + 1, true);
    }
  }
};

int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> expand_names(Player& player, const std::vector<std::string>& names) {
  bool& reporting = player.io.archive_error_reporting;
  const bool saved = reporting;
  reporting = true;
  std::vector<std::string> out;
  Expansion expansion{player, out};
  for (const std::string& name : names) {
    if (expansion.limit_reported) break;
    expansion.expand(name);
  }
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

bool is_module_file_name(const char* name) {
  if (!name) return false;
  std::string_view s = name;
  for (int pass = 0; pass < 2; pass++) {
    for (const char* ending : MODULE_ENDINGS)
      if (ends_with_nocase(s, ending)) return true;
    if (pass == 1) break;
    bool stripped = false;
    for (const char* ending : COMPRESSION_ENDINGS) {
      if (ends_with_nocase(s, ending)) {
        s.remove_suffix(std::strlen(ending));
        stripped = true;
        break;
      }
    }
    if (!stripped) break;
  }
  return false;
}

bool song_name_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      // Runs of digits by value: leading zeros off, then the longer run is
      // the larger number, then digit by digit.
      size_t i0 = i, j0 = j;
      while (i0 < a.size() && a[i0] == '0') ++i0;
      while (j0 < b.size() && b[j0] == '0') ++j0;
      size_t ie = i0, je = j0;
      while (ie < a.size() && is_digit(a[ie])) ++ie;
      while (je < b.size() && is_digit(b[je])) ++je;
      if (ie - i0 != je - j0) return ie - i0 < je - j0;
      int c = a.compare(i0, ie - i0, b, j0, je - j0);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i >= a.size();
  return a < b;
}
