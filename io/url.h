// The stream layer.  Every input of the player (MIDI files, configuration
// files, patches, SoundFonts, play lists, archives) is read through a URL: a
// record with a kind number and its operations, opened from a name by the
// registered kinds (plain files, directories, command pipes) or made in code
// around another stream (memory buffers, caches, decompressors, decoders,
// archive members).  Readers use only the url_* operations below.
//
// How operations reach the run's state: every URL keeps the Player it was
// opened for (`URL::player`); the generic operations take the URL alone and
// write `url_errno` into `player->io.url_errno`.  Everything that creates a
// stream from nothing (url_open, url_mem_open) takes the Player&; wrapping
// kinds (cache, inflate, decoders) take the Player from the inner stream.
// A URL must be closed before its Player is destroyed.
//
// Errors: nothing is reported by this layer (except the close message for a
// null URL); failures return -1 or null with `url_errno` and the system
// error number (platform::last_error) set, and the caller reports them.
//
// Ownership: every open returns a UrlPtr, the only owner of a stream;
// resetting it closes the stream (keeping the system error number).  A
// wrapping stream reads an InnerUrl: a UrlPtr moved in is owned and closed
// with the wrapper, a plain URL* is borrowed and must outlive it.  Every
// other URL* in the program borrows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Player;

// Kind numbers.
enum {
  URL_TYPE_NONE = 0,
  URL_TYPE_FILE = 1,
  URL_TYPE_DIR = 2,
  URL_TYPE_PIPE = 7,
  URL_TYPE_MEM = 8,
  URL_TYPE_CACHE = 10,
  URL_TYPE_UUDECODE = 11,
  URL_TYPE_BASE64_DECODE = 12,
  URL_TYPE_HQX_DECODE = 13,
  URL_TYPE_QS_DECODE = 14,
  URL_TYPE_ARCHIVE = 17,
  URL_TYPE_INFLATE = 99,
};

// url_errno values; anything below URLERR_NONE is a system error number.
enum {
  URLERR_NONE = 10000,        // ""
  URLERR_NOURL = 10001,       // "Unknown URL": no kind accepts the name
  URLERR_OPERATION = 10002,   // "Operation not permitted"
  URLERR_CANTOPEN = 10003,    // "Can't open a URL"
  URLERR_IURLF = 10004,       // "Invalid URL form": a pipe name without a command
  URLERR_URLTOOLONG = 10005,  // "URL too long"
  URLERR_NOMAILADDR = 10006,  // "No mail address"
  URLERR_MAXNO = 10007,
};

// "No limit" for read_limit.
inline constexpr int32_t URL_NO_LIMIT = 0x7fffffff;

// The optional operations a kind has (URL::ops).  read and close (the
// destructor) are always there.
enum : unsigned {
  URL_OP_GETS = 1u << 0,
  URL_OP_GETC = 1u << 1,
  URL_OP_SEEK = 1u << 2,
  URL_OP_TELL = 1u << 3,
};

// Flags for opening by name.
enum : unsigned {
  // Lets the command-pipe kind accept the name.  Off by default: only a name
  // the user typed (a command-line argument, a file chosen in the window)
  // may start a command; configuration files, play lists, directory
  // entries and archives never pass it.  Without it a name of pipe form is
  // offered to the other kinds (so a file really named "x |" still opens).
  URL_OPEN_ALLOW_PIPE = 1u << 0,
};

// The common head of every stream; each kind derives from it and adds its
// own fields.  A new record has read_count 0, no limit and at_eof clear.
class URL {
 public:
  URL(Player& owner, int kind, unsigned operations) : player(&owner), type(kind), ops(operations) {}
  virtual ~URL() = default;  // the kind's close
  URL(const URL&) = delete;
  URL& operator=(const URL&) = delete;

  Player* const player;
  int type;
  unsigned ops;             // URL_OP_ bits: which optional operations exist
  uint32_t read_count = 0;  // bytes consumed since the last seek or limit reset
  int32_t read_limit = URL_NO_LIMIT;
  int at_eof = 0;  // a read found the limit reached

  bool has(unsigned op) const { return (ops & op) != 0; }

  // The kind's operations.  Readers call the url_* functions instead, which
  // keep read_count / read_limit and url_errno.
  // Bytes read (0 at end, -1 on error).
  virtual long read(void* buffer, long n) = 0;
  // With URL_OP_GETS: a line of at most size - 1 bytes (the line feed
  // kept), zero-terminated; null at end.
  virtual char* gets(char* buffer, int size) { return nullptr; }
  // With URL_OP_GETC: a byte 0..255, or -1 at end or error.
  virtual int getc() { return -1; }
  // With URL_OP_SEEK: the previous position, or -1.
  virtual long seek(long offset, int whence) { return -1; }
  // With URL_OP_TELL: the position, or -1.
  virtual long tell() { return -1; }
};

// Deletes the stream, keeping the system error number.
struct UrlCloser {
  void operator()(URL* url) const;
};
using UrlPtr = std::unique_ptr<URL, UrlCloser>;

// The stream beneath a wrapping kind: owned (a UrlPtr moved in) or
// borrowed (a URL* the caller keeps open until the wrapper is closed).
class InnerUrl {
 public:
  InnerUrl(UrlPtr owned) : url_(owned.get()), owned_(std::move(owned)) {}
  InnerUrl(URL* borrowed) : url_(borrowed) {}
  URL* get() const { return url_; }
  URL* operator->() const { return url_; }
  explicit operator bool() const { return url_ != nullptr; }
  bool owned() const { return owned_ != nullptr; }
  // Gives up the stream: the owning pointer when owned, else null.
  UrlPtr take() {
    url_ = nullptr;
    return std::move(owned_);
  }

 private:
  URL* url_;
  UrlPtr owned_;
};

// ---- generic operations (each sets url_errno to URLERR_NONE and clears the
// system error number first) ----

// 0 for n <= 0; at the limit sets at_eof and returns 0; otherwise one read
// of at most min(n, limit - count) bytes.
long url_read(URL* url, void* buffer, long n);
// Reads until n bytes are in, the limit, end or error (an interrupted call is
// retried).  The bytes read, or the first call's result when nothing was read.
long url_read_full(URL* url, void* buffer, long n);
// A byte 0..255, or -1 at the limit, end or error.
int url_getc(URL* url);
// A line of at most size - 1 bytes including its line feed, zero-terminated;
// null at the limit or when nothing was read.  Size 1 gives "".
char* url_gets(URL* url, char* buffer, int size);
// whence 0/1/2 (SEEK_SET/SEEK_CUR/SEEK_END).  The previous position, or -1.
// A stream without seek skips forward by reading; backwards fails with
// system error EPERM.  read_count is 0 afterwards.
long url_seek(URL* url, long offset, int whence);
// The position, or read_count for a kind without tell.
long url_tell(URL* url);
// Skips n bytes (at most up to the limit).
void url_skip(URL* url, long n);
// Back to position 0 when seekable; read_count = 0.
void url_rewind(URL* url);
// read_limit = n (negative: no limit), read_count = 0, at_eof cleared.
void url_set_readlimit(URL* url, long n);
// n > 0: up to n bytes; n < 0: everything.  Empty when nothing was read.
// The buffer grows with the data actually read, so a large n taken from a
// damaged header costs nothing until the bytes are really there.
std::vector<uint8_t> url_dump(URL* url, long n);

// The text of a url_errno value ("" for URLERR_NONE; the system's error
// text for values below URLERR_NONE).
std::string url_strerror(int code);

// ---- opening by name ----

// A registered kind.  Instances are constant (one static object per kind);
// the per-run part (registration order, whether init ran) lives in IoState.
class UrlModule {
 public:
  constexpr explicit UrlModule(int kind) : type(kind) {}
  const int type;
  virtual bool name_test(const char* name) const = 0;
  // Runs once per run before the first open; negative makes opens fail.
  virtual int init(Player& player) const { return 0; }
  virtual UrlPtr open(Player& player, const char* name) const = 0;
};

// Puts a module at the head of the list (it is tried first).
void url_add_module(Player& player, const UrlModule* module);
// Registers file, directory, pipe in that order (so the pipe test runs
// first).  url_open does this by itself when nothing is registered yet.
void url_add_default_modules(Player& player);

// Tries the modules in list order; the first that accepts the name opens it.
// None: url_errno URLERR_NOURL, system error ENOENT, null.
UrlPtr url_open(Player& player, const char* name, unsigned flags = 0);

// The name tests of the registered kinds (also used by the play-list
// expansion and the archive classifier).
bool url_file_name_test(const char* name);
bool url_dir_name_test(const char* name);   // "dir:..." or ends in a separator
bool url_pipe_name_test(const char* name);  // last '|' followed only by blanks

// ---- kinds made in code ----

// Memory (kind 8) over `buffer` of `length` bytes.  With free_buffer the
// stream owns the buffer, which must come from std::malloc/safe_malloc.
UrlPtr url_mem_open(Player& player, char* buffer, long length, bool free_buffer);
// Memory over bytes the stream keeps.
UrlPtr url_mem_open(Player& player, std::vector<uint8_t> data);

// Cache (kind 10): makes `inner` seekable backwards by keeping what was
// read.  Over an owned cache stream it restarts the caching of that stream
// and gives it back.  Null for a null inner stream.
UrlPtr url_cache_open(InnerUrl inner);
// Stops caching: what is cached is still replayed, then the buffer is
// freed and the inner stream read directly.  No-op for other kinds.
void url_cache_disable(URL* url);

// Deflate decompressor (kind 99): raw RFC 1951 data from `inner`, of
// `compressed_size` bytes (-1: unknown, read to the end of the data).  With
// a `declared_size` (an archive member's) at most that many bytes come out,
// and data that end before it or go on after it are reported as damaged.
UrlPtr url_inflate_open(InnerUrl inner, long compressed_size, long declared_size = -1);
