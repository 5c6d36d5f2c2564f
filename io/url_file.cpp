// The file kind: a plain file mapped whole into memory, or read through a
// buffered stream when it cannot be mapped; "-" is standard input.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/player.h"
#include "io/io_util.h"
#include "io/url.h"
#include "platform/platform.h"

using io_detail::is_ascii_letter;
using io_detail::starts_with_nocase;

namespace {

// Opens plain files by name and reads them from mapped memory or through a C stream. The module's
// open tries to map the file and turns to the buffered stream when the map reports that the file
// cannot be mapped; any other mapping failure ends the open with its error number. Standard input
// skips the mapping and has no seek or tell, so the generic layer moves forward in it by reading.
// The name test is broad and relies on the other kinds being tried earlier.
class MappedFileUrl final : public URL {
 public:
  explicit MappedFileUrl(Player& p)
      : URL(p, URL_TYPE_FILE, URL_OP_GETS | URL_OP_GETC | URL_OP_SEEK | URL_OP_TELL) {}
  platform::MappedFile map;
  size_t pos = 0;

  long read(void* buffer, long n) override {
    size_t left = map.size() - pos;
    // n must not be negative, since the cast would turn it into a huge count; url_read answers n
    // <= 0 itself. pos never passes map.size(), so left cannot wrap.
    size_t take = std::min(left, static_cast<size_t>(n));
    if (take) std::memcpy(buffer, map.data() + pos, take);
    pos += take;
    return static_cast<long>(take);
  }
  char* gets(char* buffer, int size) override {
    if (size <= 0 || pos >= map.size()) return nullptr;
    size_t limit = std::min(map.size() - pos, static_cast<size_t>(size - 1));
    const uint8_t* start = map.data() + pos;
    const void* nl = std::memchr(start, '\n', limit);
    // With size 5 and "ab", a line feed and "cd" ahead, limit is 4 and the line feed at index 2
    // gives take 3. Without a line feed take is at most size - 1, which leaves room for the zero.
    size_t take = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - start) + 1 : limit;
    std::memcpy(buffer, start, take);
    buffer[take] = '\0';
    pos += take;
    return buffer;
  }
  int getc() override { return pos < map.size() ? map.data()[pos++] : -1; }
  long seek(long offset, int whence) override {
    long previous = static_cast<long>(pos);
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos)
                   : whence == SEEK_END ? static_cast<int64_t>(map.size())
                                        : 0;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > static_cast<int64_t>(map.size())) target = static_cast<int64_t>(map.size());
    pos = static_cast<size_t>(target);
    return previous;
  }
  long tell() override { return static_cast<long>(pos); }
};

class StreamFileUrl final : public URL {
 public:
  StreamFileUrl(Player& p, FILE* f, bool is_stdin)
      : URL(p, URL_TYPE_FILE,
            is_stdin ? (URL_OP_GETS | URL_OP_GETC)
                     : (URL_OP_GETS | URL_OP_GETC | URL_OP_SEEK | URL_OP_TELL)),
        file(f),
        owned(!is_stdin) {}
  ~StreamFileUrl() override {
    if (owned) std::fclose(file);
  }
  FILE* file;
  bool owned;

  long read(void* buffer, long n) override {
    size_t r = std::fread(buffer, 1, static_cast<size_t>(n), file);
    // A result of 0 means either end or error, and only ferror tells them apart; clearing the flag
    // keeps this error from being reported again at a later end.
    if (r == 0 && std::ferror(file)) {
      player->io.url_errno = platform::last_error();
      std::clearerr(file);
      return -1;
    }
    return static_cast<long>(r);
  }
  char* gets(char* buffer, int size) override { return std::fgets(buffer, size, file); }
  int getc() override { return std::fgetc(file); }
  long seek(long offset, int whence) override {
    long previous = std::ftell(file);
    if (previous < 0 || std::fseek(file, offset, whence) != 0) {
      player->io.url_errno = platform::last_error();
      return -1;
    }
    return previous;
  }
  long tell() override { return std::ftell(file); }
};

class FileModule final : public UrlModule {
 public:
  constexpr FileModule() : UrlModule(URL_TYPE_FILE) {}
  bool name_test(const char* name) const override { return url_file_name_test(name); }
  UrlPtr open(Player& player, const char* name) const override {
    // Tested before the prefix is removed, so "file:-" opens a file named "-" and not standard
    // input.
    if (std::strcmp(name, "-") == 0) {
      platform::set_binary_mode(stdin);
      return UrlPtr(new StreamFileUrl(player, stdin, true));
    }
    if (starts_with_nocase(name, "file:")) name += 5;
    if (*name == '\0') {
      platform::set_last_error(ENOENT);
      player.io.url_errno = ENOENT;
      return nullptr;
    }
    auto url = std::make_unique<MappedFileUrl>(player);
    bool mappable = true;
    if (url->map.open(name, &mappable) == 0) return UrlPtr(url.release());
    // Saved now because destroying the stream may change the system error number.
    int err = platform::last_error();
    url.reset();
    if (mappable) {
      platform::set_last_error(err);
      player.io.url_errno = err;
      return nullptr;
    }
    FILE* f = platform::open_binary(name, "rb");
    if (!f) {
      player.io.url_errno = platform::last_error();
      return nullptr;
    }
    platform::set_last_error(0);
    return UrlPtr(new StreamFileUrl(player, f, false));
  }
};

constexpr FileModule file_module;

}  // namespace

bool url_file_name_test(const char* name) {
  if (platform::is_path_separator(name[0])) return true;
  if (starts_with_nocase(name, "file:")) return true;
  // A drive letter must be accepted before the scheme check, which would reject "c:/x" for its
  // ":/".
  if (is_ascii_letter(name[0]) && name[1] == ':') return true;
  // Reject the form scheme ":" "/" (a ':' directly followed by '/', with no
  // '/' before it), which names some other kind of location.
  const char* colon = std::strchr(name, ':');
  if (colon && colon[1] == '/') {
    const char* slash = std::strchr(name, '/');
    // "abc:/x" has its colon at 3 and its first slash at 4, so it is rejected; "a/b:/c" has a
    // slash at 1, before the colon at 3, and passes.
    if (slash > colon) return false;
  }
  return true;
}

const UrlModule* url_file_module() { return &file_module; }
