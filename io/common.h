// Small services the whole player uses: allocation that never fails for the
// caller, the search path and the named-input opener (open_file) with its
// gzip detection, the InputFile wrapper and its read helpers, the
// MemBlockPool arena, random numbers and the path-name comparison.
//
// State: everything these keep between calls (search path, current file
// name, the pool free list, the random generator, the fatal-end hooks) is in
// IoState (io/io_state.h), reached through the Player& every function here
// takes (or, for pools, the Player given at init).  A pool must be released
// before its Player is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "io/url.h"

struct Player;

// ---- allocation ----
// Every helper either succeeds or ends the program in order (fatal message,
// output discarded and closed, interface and tracer closed, exit status 10).
// Blocks are std::malloc blocks: free them with std::free.

inline constexpr size_t MAX_SAFE_MALLOC_SIZE = 0x400000;  // 4194304 bytes

void* safe_malloc(Player& player, size_t n);        // n above 4194304 is refused
void* safe_large_malloc(Player& player, size_t n);  // no upper limit
void* safe_realloc(Player& player, void* block, size_t n);
char* safe_strdup(Player& player, const char* text);  // null duplicates ""
// Ends the run with status 10 after the fatal message "Strange, I feel like
// allocating %d bytes. This must be a bug." when n is above 4194304: for
// callers whose containers grow by a count taken from outside data.
void safe_size_check(Player& player, size_t n);
// The orderly end: REQ_DISCARD and close of the output when it is open
// (player.out.play_mode with fd != -1), close of the interface (player.ctl
// when opened), close of the selected WRD tracer (player.wrd.tracer when
// open), then the process ends with `status`.
[[noreturn]] void safe_exit(Player& player, int status);
// The end of a run whose standard containers ran out of memory (the
// program catches std::bad_alloc at its top): the fatal message, then
// safe_exit with status 10, as for the program's own blocks.
[[noreturn]] void out_of_memory(Player& player);

// ---- search path ----

// Moves an entry equal to `name` (letter case and a trailing separator
// ignored) to the head, or puts a copy at the head.
void add_to_pathlist(Player& player, const char* name);
// Back to the start state: only the current directory ("./", ".\" on Windows).
void clean_up_pathlist(Player& player);

// ---- current file name ----
// The last full path open_file tried (at most 1023 characters; "" after a
// failed open).
const char* current_filename(const Player& player);

// ---- open_file ----

// Noise levels.
enum {
  OF_SILENT = 0,   // reports nothing
  OF_NORMAL = 1,   // "Trying to open %s", errors other than "no such file"
  OF_VERBOSE = 2,  // also the final "no such file" error
};

// An opened input: the stream and the name of a temporary file to delete on
// close (none is made here).  The destructor closes the stream, keeping the
// system error number.
class InputFile {
 public:
  explicit InputFile(UrlPtr stream, std::string temporary = {})
      : url(std::move(stream)), tmpname(std::move(temporary)) {}
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  UrlPtr url;
  std::string tmpname;  // empty: none
};
using InputFilePtr = std::unique_ptr<InputFile>;

// Opens `name` directly, then through the search path (unless it is
// absolute, "file:", "mime:" or starts with a drive letter).  With
// `decompress` a name ending in ".gz" is decompressed when it holds a gzip
// header.  `url_flags` (URL_OPEN_ALLOW_PIPE) applies to the name itself,
// never to the search-path joins.  Null on failure.
InputFilePtr open_file(Player& player, const char* name, int decompress, int noise_mode,
                       unsigned url_flags = 0);
// Same as resetting the pointer.
void close_file(InputFilePtr& file);

// The gzip header test: reads a gzip header (a MacBinary prefix allowed)
// from `url` and answers "deflate" when it is one, with `url` positioned at
// the compressed data; null otherwise (position undefined).
const char* gzip_header_test(URL* url);
// The data of a stream that may be gzip-compressed: after a gzip header the
// inflating stream over it, else the stream itself rewound.  `cached`: the
// stream cannot go back, so the header test reads through a cache stream.
UrlPtr url_gzip_body(UrlPtr url, bool cached);

void skip(InputFile* file, long n);
char* tf_gets(char* buffer, int size, InputFile* file);
int tf_getc(InputFile* file);
// Items of `size` bytes read (bytes read / size).
long tf_read(void* buffer, long size, long count, InputFile* file);
// Warning "Warning: Can't seek file position" on failure.
long tf_seek(InputFile* file, long offset, int whence);
// Warning "Warning: Can't get current file position" on failure, then
// the stream's read_count.
long tf_tell(InputFile* file);

// ---- MemBlockPool ----

inline constexpr size_t MIN_MBLOCK_SIZE = 8192;  // an ordinary block

// A block: header then data, one std::malloc block.
struct alignas(8) MemBlock {
  size_t capacity;
  size_t used;
  MemBlock* next;
  unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
};
static_assert(sizeof(MemBlock) % 8 == 0);

// An arena: allocation without per-object frees for data that dies
// together.  Released ordinary blocks go to the run's free list
// (IoState::free_blocks) for reuse by any pool.  Space is 8-byte aligned.
class MemBlockPool {
 public:
  MemBlockPool() = default;
  explicit MemBlockPool(Player& player) : player_(&player) {}
  ~MemBlockPool() { release(); }
  MemBlockPool(const MemBlockPool&) = delete;
  MemBlockPool& operator=(const MemBlockPool&) = delete;
  MemBlockPool(MemBlockPool&& other) noexcept;
  MemBlockPool& operator=(MemBlockPool&& other) noexcept;

  // Binds a default-made pool to its Player (releases what it holds).
  void init(Player& player);
  void* allocate(size_t n);
  char* strdup(const char* text);
  // Ordinary blocks to the free list, larger ones freed; empty again.
  void release();
  size_t allocated() const { return allocated_; }  // total capacity
  const MemBlock* first() const { return first_; }
  Player* player() const { return player_; }

 private:
  Player* player_ = nullptr;
  MemBlock* first_ = nullptr;
  size_t allocated_ = 0;
};

// Frees the run's free list; the number of blocks freed.
int free_global_mblock(Player& player);

// ---- random numbers and path names ----

// n >= 0: 0..n-1 (trunc(r * n / 32768), r 0..32767); n == -1 seeds from the
// time; any other negative n seeds with -n.  The generator is the run's own
// (IoState::rand_state), with the same sequence as the Windows runtime.
int int_rand(Player& player, int n);
// The runtime-style generator itself: 0..32767.
int io_rand(Player& player);

// Compares like strcmp, letters without regard to case; a separator
// followed by more text sorts above every character, a trailing separator
// is the end of the name.
int pathcmp(const char* a, const char* b);
