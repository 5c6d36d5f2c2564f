// open_file with the search path and gzip detection, and the InputFile
// read helpers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/player.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/io_util.h"
#include "io/text.h"
#include "io/url.h"
#include "platform/platform.h"

using io_detail::is_ascii_letter;
using io_detail::starts_with_nocase;

namespace {

constexpr size_t FILENAME_MAX_COPY = 1023;

void set_current(Player& player, const std::string& path) {
  player.io.current_filename.assign(path, 0, std::min(path.size(), FILENAME_MAX_COPY));
}

// Reads a zero-terminated text and drops it; false at the end of the data.
bool skip_text(URL* url) {
  for (;;) {
    int c = url_getc(url);
    if (c < 0) return false;
    if (c == 0) return true;
  }
}

bool skip_exactly(URL* url, long n) {
  char piece[256];
  while (n > 0) {
    long want = std::min<long>(n, sizeof piece);
    long r = url_read_full(url, piece, want);
    if (r != want) return false;
    n -= r;
  }
  return true;
}

// Opens one name: the stream, and for a ".gz" name with `decompress` the
// inflating stream after the gzip header.
InputFilePtr try_to_open(Player& player, const char* name, int decompress, unsigned flags) {
  // Archive members (archive#member) first; a name with a '#' that is no
  // member may still be a file of that name.
  UrlPtr url = std::strchr(name, '#') ? url_arc_open(player, name) : nullptr;
  if (!url) url = url_open(player, name, flags);
  if (!url) return nullptr;
  if (decompress && ends_with_nocase(name, ".gz")) {
    const bool cached = !url->has(URL_OP_SEEK) || url->type == URL_TYPE_PIPE;
    url = url_gzip_body(std::move(url), cached);
    platform::set_last_error(0);
  }
  return std::make_unique<InputFile>(std::move(url));
}

bool has_system_error(int err) { return err != 0 && err != ENOENT; }

}  // namespace

UrlPtr url_gzip_body(UrlPtr url, bool cached) {
  if (cached) url = url_cache_open(std::move(url));
  const char* method = gzip_header_test(url.get());
  if (cached) url_cache_disable(url.get());
  if (method) return url_inflate_open(std::move(url), -1);
  url_rewind(url.get());
  return url;
}

const char* gzip_header_test(URL* url) {
  int c = url_getc(url);
  if (c == 0) {  // a MacBinary wrapper of 128 bytes
    if (!skip_exactly(url, 127)) return nullptr;
    c = url_getc(url);
  }
  if (c != 0x1f || url_getc(url) != 0x8b) return nullptr;
  if (url_getc(url) != 8) return nullptr;  // deflate
  int flags = url_getc(url);
  if (flags < 0 || (flags & 0x20)) return nullptr;              // encrypted
  if (!skip_exactly(url, 6)) return nullptr;                    // time, extra flags, system
  if ((flags & 0x02) && !skip_exactly(url, 2)) return nullptr;  // part number
  if (flags & 0x04) {
    int lo = url_getc(url);
    int hi = url_getc(url);
    if (lo < 0 || hi < 0 || !skip_exactly(url, lo | (hi << 8))) return nullptr;
  }
  if ((flags & 0x08) && !skip_text(url)) return nullptr;  // name
  if ((flags & 0x10) && !skip_text(url)) return nullptr;  // comment
  return "deflate";
}

static InputFilePtr open_file_reporting(Player& player, const char* name, int decompress,
                                        int noise_mode, unsigned url_flags);

// Archives that cannot be opened are reported (through the archive error
// hook) when this open reports errors.
InputFilePtr open_file(Player& player, const char* name, int decompress, int noise_mode,
                       unsigned url_flags) {
  bool& reporting = player.io.archive_error_reporting;
  const bool saved = reporting;
  if (noise_mode >= OF_NORMAL) reporting = true;
  InputFilePtr file = open_file_reporting(player, name, decompress, noise_mode, url_flags);
  reporting = saved;
  return file;
}

static InputFilePtr open_file_reporting(Player& player, const char* name, int decompress,
                                        int noise_mode, unsigned url_flags) {
  if (!name || !*name) {
    if (noise_mode >= OF_NORMAL)
      player.message(MSG_ERROR, LEVEL_NORMAL, "Attempted to open nameless file.");
    return nullptr;
  }
  // The current file name keeps at most 1023 characters, but the whole name
  // is opened: a cut name could open some other file.
  set_current(player, name);
  if (noise_mode >= OF_NORMAL) player.message(MSG_INFO, LEVEL_DEBUG, "Trying to open %s", name);
  platform::set_last_error(0);
  if (InputFilePtr file = try_to_open(player, name, decompress, url_flags)) return file;
  int err = platform::last_error();
  if (has_system_error(err)) {
    if (noise_mode >= OF_NORMAL)
      player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", player.io.current_filename.c_str(),
                     platform::error_text(err).c_str());
    return nullptr;
  }

  bool absolute = platform::is_path_separator(name[0]) || starts_with_nocase(name, "file:") ||
                  starts_with_nocase(name, "mime:") ||
                  (platform::WINDOWS && is_ascii_letter(name[0]) && name[1] == ':');
  if (!absolute) {
    // A copy: an entry added while this runs must not move the list under us.
    const std::vector<std::string> dirs = player.io.search_path;
    for (const std::string& dir : dirs) {
      std::string path = dir;
      bool joined = dir.empty() || platform::is_path_separator(dir.back()) || dir.back() == '#' ||
                    name[0] == '#';
      if (!joined) path += platform::PATH_SEP;
      path += name;
      set_current(player, path);
      if (noise_mode >= OF_NORMAL)
        player.message(MSG_INFO, LEVEL_DEBUG, "Trying to open %s", path.c_str());
      platform::set_last_error(0);
      if (InputFilePtr file = try_to_open(player, path.c_str(), decompress, 0)) return file;
      err = platform::last_error();
      if (has_system_error(err)) {
        if (noise_mode >= OF_NORMAL)
          player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", player.io.current_filename.c_str(),
                         platform::error_text(err).c_str());
        return nullptr;
      }
    }
  }

  player.io.current_filename.clear();
  if (noise_mode >= OF_VERBOSE) {
    err = platform::last_error();
    player.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", name,
                   err ? platform::error_text(err).c_str() : "Can't open file");
  }
  return nullptr;
}

void close_file(InputFilePtr& file) { file.reset(); }

// ---- InputFile ----

InputFile::~InputFile() {
  int saved = platform::last_error();
  url.reset();
  if (!tmpname.empty()) std::remove(tmpname.c_str());
  platform::set_last_error(saved);
}

void skip(InputFile* file, long n) { url_skip(file->url.get(), n); }

char* tf_gets(char* buffer, int size, InputFile* file) {
  return url_gets(file->url.get(), buffer, size);
}

int tf_getc(InputFile* file) { return url_getc(file->url.get()); }

long tf_read(void* buffer, long size, long count, InputFile* file) {
  if (size <= 0 || count <= 0) return 0;
  if (count > 0x7fffffffL / size) count = 0x7fffffffL / size;
  long r = url_read_full(file->url.get(), buffer, size * count);
  return r <= 0 ? 0 : r / size;
}

long tf_seek(InputFile* file, long offset, int whence) {
  long r = url_seek(file->url.get(), offset, whence);
  if (r == -1)
    file->url->player->message(MSG_WARNING, LEVEL_NORMAL, "Warning: Can't seek file position");
  return r;
}

long tf_tell(InputFile* file) {
  long r = url_tell(file->url.get());
  if (r == -1) {
    file->url->player->message(MSG_WARNING, LEVEL_NORMAL,
                               "Warning: Can't get current file position");
    return static_cast<long>(file->url->read_count);
  }
  return r;
}
