// Archive access: classifying archive names, the directory cache, opening a
// member with its decoder, member-name patterns and the deflate compressor
// that keeps in-memory members small.
#include "io/archive.h"

#include <zlib.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/player.h"
#include "io/archive_readers.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/io_util.h"
#include "io/text.h"
#include "platform/platform.h"

using io_detail::starts_with_nocase;

const char* const LHA_METHOD_NAMES[12] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                          "-lzs-", "-lz5-", "-lz4-", "-lhd-", "-lh6-", "-lh7-"};

namespace {

// The name the archive is opened by: "mail:" and "mime:" only choose the
// kind.
std::string open_name(const std::string& archive) {
  // Both prefixes are five characters long, so "mail:inbox" is opened as "inbox". The prefixed
  // name remains the cache key, because archive_directory strips it only for the open.
  const char* s = archive.c_str();
  if (starts_with_nocase(s, "mail:") || starts_with_nocase(s, "mime:")) return archive.substr(5);
  return archive;
}

void report_cant_open(Player& player, const std::string& archive) {
  // The precision caps the name at 1000 bytes; with the 12 characters after it and the terminator
  // the text needs at most 1013, so it fits the buffer.
  char text[1100];
  std::snprintf(text, sizeof text, "%.1000s: Can't open", archive.c_str());
  report_archive_error(player, text);
}

// Kind 17: the member's decoded bytes, counted; no seek.
class ArchiveMemberUrl final : public URL {
 public:
  // The base class is initialised before `inner`, so `decoder` can still be dereferenced for its
  // player before it is moved from.
  explicit ArchiveMemberUrl(UrlPtr decoder)
      : URL(*decoder->player, URL_TYPE_ARCHIVE, URL_OP_TELL), inner(std::move(decoder)) {}
  UrlPtr inner;
  long position = 0;
  long read(void* buffer, long n) override {
    long r = url_read(inner.get(), buffer, n);
    // Only bytes actually delivered are counted; an end or error result leaves the position where
    // it was.
    if (r > 0) position += r;
    return r;
  }
  long tell() override { return position; }
};

// True for methods whose bytes are handed out as they stand. archive_member_open puts no decoder
// in front of them, the uuencoded-to-hqx range included.
bool is_stored(int method) {
  return method == ARCHIVEC_STORED || method == ARCHIVEC_LZHED_LH0 ||
         method == ARCHIVEC_LZHED_LZ4 ||
         (method >= ARCHIVEC_UUENCODED && method <= ARCHIVEC_HQXENCODED);
}

}  // namespace

// ---- classification and the cache ----

int archive_kind(const char* name) {
  // The result depends on the name alone up to the last '#', so "a.zip#b.mid" is classified as
  // "a.zip". The mail and mime prefixes are tested first and win over any ending.
  if (!name) return ARCHIVE_NONE;
  if (starts_with_nocase(name, "mail:") || starts_with_nocase(name, "mime:")) return ARCHIVE_MIME;
  const char* hash = std::strrchr(name, '#');
  size_t length = hash ? static_cast<size_t>(hash - name) : std::strlen(name);
  static const struct {
    const char* ending;
    int kind;
  } endings[] = {{".tar", ARCHIVE_TAR},  {".tar.gz", ARCHIVE_TGZ}, {".tgz", ARCHIVE_TGZ},
                 {".zip", ARCHIVE_ZIP},  {".lzh", ARCHIVE_LZH},    {".lha", ARCHIVE_LZH},
                 {".mime", ARCHIVE_MIME}};
  for (const auto& e : endings)
    if (ends_with_nocase(std::string_view(name, length), e.ending)) return e.kind;
  // The length test protects the index when nothing precedes the '#'.
  if (length > 0 && platform::is_path_separator(name[length - 1])) return ARCHIVE_DIR;
  std::string part(name, length);
  if (url_dir_name_test(part.c_str())) return ARCHIVE_DIR;
  return ARCHIVE_NONE;
}

const ArchiveDirectory* archive_cached(const Player& player, const char* archive_name) {
  // The comparison is exact, including case and any "mail:" prefix, so two spellings of one
  // archive get separate cache entries.
  for (const auto& dir : player.io.archive_cache)
    if (dir->archive_name == archive_name) return dir.get();
  return nullptr;
}

// Runs the directory reader for `kind` over a Collector that fills `entries`. The caller keeps
// ownership of `url`. A null stream or a kind without a reader gives an empty list, which callers
// can't tell from an archive with no members.
std::vector<ArchiveEntry> archive_read_entries(Player& player, URL* url, int kind) {
  std::vector<ArchiveEntry> entries;
  if (!url) return entries;
  if (kind == ARCHIVE_TGZ) {
    // Checking the gzip header reads from the stream, so one that cannot seek is read through a
    // cache. A pipe goes the same way whatever operations it reports.
    bool cached = !url->has(URL_OP_SEEK) || url->type == URL_TYPE_PIPE;
    // The cache (when one is needed) borrows `url`; the body owns the cache.
    UrlPtr cache = cached ? url_cache_open(url) : nullptr;
    URL* in = cached ? cache.get() : url;
    const char* method = gzip_header_test(in);
    if (cached) url_cache_disable(in);
    if (method) {
      UrlPtr body = cached ? url_inflate_open(std::move(cache), -1) : url_inflate_open(in, -1);
      archive_detail::Collector c(player, body.get(), entries);
      archive_detail::read_tar(c);
    }
    return entries;
  }
  archive_detail::Collector c(player, url, entries);
  switch (kind) {
    case ARCHIVE_TAR:
      archive_detail::read_tar(c);
      break;
    case ARCHIVE_ZIP:
      archive_detail::read_zip(c);
      break;
    case ARCHIVE_LZH:
      archive_detail::read_lha(c);
      break;
    case ARCHIVE_MIME:
      archive_detail::read_mime(c);
      break;
    default:
      break;
  }
  return entries;
}

// Returns the cached directory, or opens the archive, reads all its entries once and caches them.
// A failed open is not cached, so the next request tries again; an archive that yielded no entries
// is cached like any other.
const ArchiveDirectory* archive_directory(Player& player, const char* archive_name) {
  if (const ArchiveDirectory* dir = archive_cached(player, archive_name)) return dir;
  int kind = archive_kind(archive_name);
  if (kind == ARCHIVE_NONE || kind == ARCHIVE_DIR) {
    platform::set_last_error(ENOENT);
    return nullptr;
  }
  std::string name = open_name(archive_name);
  UrlPtr url = url_open(player, name.c_str());
  if (!url) {
    report_cant_open(player, archive_name);
    return nullptr;
  }
  auto dir = std::make_unique<ArchiveDirectory>();
  dir->archive_name = archive_name;
  dir->kind = kind;
  dir->entries = archive_read_entries(player, url.get(), kind);
  url.reset();
  // The cache holds pointers to directories, so inserting at the front moves only those pointers.
  // Directories returned earlier stay valid until free_archive_files empties the cache.
  player.io.archive_cache.insert(player.io.archive_cache.begin(), std::move(dir));
  platform::set_last_error(0);
  return player.io.archive_cache.front().get();
}

// Every directory pointer obtained from archive_cached or archive_directory dangles after this
// call.
void free_archive_files(Player& player) { player.io.archive_cache.clear(); }

void report_archive_error(Player& player, const char* text) {
  // The text goes through "%s" because it can contain a file name, whose percent signs must not be
  // read as formats.
  if (player.io.archive_error_reporting) player.message(MSG_WARNING, LEVEL_NORMAL, "%s", text);
}

// ---- members ----

UrlPtr archive_member_open(Player& player, const char* archive_name, const ArchiveEntry& entry) {
  // Methods are sorted into decoder families first, so that an unsupported one is refused before
  // anything is opened. LZ4 is left out here because is_stored already covers it.
  bool lha = entry.method > ARCHIVEC_LZHED_HEAD && entry.method <= ARCHIVEC_LZHED_TAIL &&
             entry.method != ARCHIVEC_LZHED_LZ4;
  bool imploded = entry.method >= ARCHIVEC_IMPLODED && entry.method <= ARCHIVEC_IMPLODED_END;
  bool shrunk = entry.method == ARCHIVEC_SHRUNK;
  bool reduced = entry.method >= ARCHIVEC_REDUCED1 && entry.method <= ARCHIVEC_REDUCED4;
  if (!is_stored(entry.method) && entry.method != ARCHIVEC_DEFLATED && !lha && !imploded &&
      !shrunk && !reduced) {
    platform::set_last_error(ENOENT);
    player.io.url_errno = ENOENT;
    return nullptr;
  }
  UrlPtr in;
  // A negative start marks a member whose bytes the directory reader kept in memory. Otherwise the
  // archive is opened afresh and positioned at the member, so each open member has its own stream.
  if (entry.start < 0) {
    in = url_mem_open(player, entry.data);
  } else {
    in = url_open(player, open_name(archive_name).c_str());
    if (!in) return nullptr;
    if (url_seek(in.get(), entry.start, SEEK_SET) == -1) return nullptr;
  }
  UrlPtr decoder;
  if (is_stored(entry.method)) {
    // A member read straight from the archive must be cut off at its size, or reading would run on
    // into whatever follows it. In-memory data holds nothing but the member, so it needs no limit.
    if (entry.start >= 0) url_set_readlimit(in.get(), entry.origsize);
    decoder = std::move(in);
  } else if (entry.method == ARCHIVEC_DEFLATED) {
    decoder = url_inflate_open(std::move(in), entry.compsize, entry.origsize);
  } else {
    // The explode decoder gets the method's offset from ARCHIVEC_IMPLODED, starting at 0, while
    // the reduce decoder gets a number starting at 1: ARCHIVEC_REDUCED1 gives 1 and
    // ARCHIVEC_REDUCED4 gives 4.
    if (imploded)
      decoder = url_explode_open(std::move(in), entry.method - ARCHIVEC_IMPLODED, entry.compsize,
                                 entry.origsize);
    else if (shrunk)
      decoder = url_unshrink_open(std::move(in), entry.compsize, entry.origsize);
    else if (reduced)
      decoder = url_unreduce_open(std::move(in), entry.method - ARCHIVEC_REDUCED1 + 1,
                                  entry.compsize, entry.origsize);
    else
      decoder = url_unlzh_open(std::move(in), entry.method, entry.compsize, entry.origsize);
    if (!decoder) {
      platform::set_last_error(ENOENT);
      player.io.url_errno = ENOENT;
      return nullptr;
    }
  }
  return UrlPtr(new ArchiveMemberUrl(std::move(decoder)));
}

// Opens "archive#member": splits the name at its last '#', gets the directory from the cache or by
// reading the archive, and opens the first entry whose name matches without regard to case. The
// archive part may itself contain '#', the member part cannot.
UrlPtr url_arc_open(Player& player, const char* name) {
  const char* hash = name ? std::strrchr(name, '#') : nullptr;
  if (!hash) {
    platform::set_last_error(ENOENT);
    return nullptr;
  }
  std::string archive(name, static_cast<size_t>(hash - name));
  std::string member(hash + 1);
  const ArchiveDirectory* dir = archive_directory(player, archive.c_str());
  if (dir) {
    for (const ArchiveEntry& entry : dir->entries)
      if (equal_nocase(entry.name, member))
        return archive_member_open(player, archive.c_str(), entry);
  }
  platform::set_last_error(ENOENT);
  player.io.url_errno = ENOENT;
  return nullptr;
}

// Appends "archive#member" for each match and leaves what `out` already holds. False means only
// that the directory could not be had; no match at all still returns true.
bool archive_expand(Player& player, const char* archive_name, const char* pattern,
                    std::vector<std::string>& out) {
  const ArchiveDirectory* dir = archive_directory(player, archive_name);
  if (!dir) return false;
  // A lone star takes every entry without parsing the pattern for each one. For other patterns
  // only a result of 1 counts, so a malformed pattern (-1) selects nothing.
  bool all = std::strcmp(pattern, "*") == 0;
  for (const ArchiveEntry& entry : dir->entries)
    if (all || arc_wildcard_match(entry.name.c_str(), pattern) == 1)
      out.push_back(std::string(archive_name) + "#" + entry.name);
  return true;
}

// ---- patterns ----

namespace {

// One unit of a parsed pattern. Each kind but STAR consumes exactly one byte of the name; `c` is
// used by LITERAL, `set` and `negated` by SET.
struct PatternItem {
  enum Kind { LITERAL, ANY, SET, STAR } kind = LITERAL;
  int c = 0;
  std::bitset<256> set;
  bool negated = false;
};

// One possibly escaped character at p; -1 for a bad "\x" escape.
int escaped_char(const unsigned char*& p) {
  // A backslash at the very end of the pattern has nothing to escape and stands for itself.
  if (*p != '\\' || !p[1]) return *p++;
  ++p;
  if (*p == 'x') {
    // The second digit is looked at only when the first is valid, which keeps the read from
    // passing the terminator. For "\x41" the digits 4 and 1 give 4 * 16 + 1 = 65, and p moves over
    // the 'x' and both digits.
    int hi = hex_digit(p[1]);
    int lo = hi < 0 ? -1 : hex_digit(p[2]);
    if (lo < 0) return -1;
    p += 3;
    return hi * 16 + lo;
  }
  return *p++;
}

// Turns the pattern into items, so that escapes and sets are decoded once and not at each
// backtracking step. False means a bad "\x" escape; `items` may then be partly filled and must not
// be used.
bool parse_pattern(const char* pattern, std::vector<PatternItem>& items) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  while (*p) {
    PatternItem item;
    // A run of stars matches the same names as one star, so it becomes a single item.
    if (*p == '*') {
      while (*p == '*') ++p;
      item.kind = PatternItem::STAR;
    } else if (*p == '?') {
      ++p;
      item.kind = PatternItem::ANY;
    } else if (*p == '[' && std::strchr(reinterpret_cast<const char*>(p) + 1, ']')) {
      const unsigned char* q = p + 1;
      item.kind = PatternItem::SET;
      if (*q == '!') {
        item.negated = true;
        ++q;
      }
      // A ']' directly after "[" or "[!" is a member of the set and does not close it: "[]a]"
      // matches ']' or 'a'.
      bool first = true;
      while (*q && (first || *q != ']')) {
        first = false;
        int lo = escaped_char(q);
        if (lo < 0) return false;
        int hi = lo;
        // A '-' just before the closing bracket is an ordinary member, so "[a-]" holds 'a' and
        // '-'. With a reversed range such as "[z-a]" the loop below adds nothing.
        if (*q == '-' && q[1] && q[1] != ']') {
          ++q;
          hi = escaped_char(q);
          if (hi < 0) return false;
        }
        for (int c = lo; c <= hi; ++c) item.set.set(static_cast<size_t>(c));
      }
      // This happens with "[]": its only ']' was taken as a member, so the scan hits the end.
      // Parsing resumes after the '[', and the pattern matches the text "[]".
      if (*q != ']') {  // no closing bracket after all: a literal '['
        item = PatternItem();
        item.c = '[';
        ++p;
      } else {
        p = q + 1;
      }
    } else {
      item.c = escaped_char(p);
      if (item.c < 0) return false;
    }
    items.push_back(item);
  }
  return true;
}

bool item_matches(const PatternItem& item, unsigned char c) {
  switch (item.kind) {
    case PatternItem::ANY:
      return true;
    case PatternItem::LITERAL:
      return ascii_lower(item.c) == ascii_lower(c);
    case PatternItem::SET: {
      int lower = ascii_lower(c);
      int upper = (lower >= 'a' && lower <= 'z') ? lower - 'a' + 'A' : lower;
      // Testing both cases makes "[A-Z]" accept 'g'. Negation is applied to the combined result,
      // so "[!a]" rejects 'A' as well as 'a'.
      bool in = item.set.test(c) || item.set.test(static_cast<size_t>(lower)) ||
                item.set.test(static_cast<size_t>(upper));
      return in != item.negated;
    }
    case PatternItem::STAR:
      return false;
  }
  return false;
}

}  // namespace

// Returns 1 when the whole name matches, 0 when it does not and -1 for a malformed pattern. Letter
// case is ignored.
int arc_wildcard_match(const char* name, const char* pattern) {
  std::vector<PatternItem> items;
  if (!parse_pattern(pattern, items)) return -1;
  // Greedy with backtracking to the last star only: linear in practice and
  // never exponential, whatever the pattern.
  size_t n = std::strlen(name), m = items.size();
  size_t s = 0, p = 0, star_p = SIZE_MAX, star_s = 0;
  while (s < n) {
    if (p < m && items[p].kind == PatternItem::STAR) {
      // The star first matches nothing; its place and the current name position are kept for
      // widening it later.
      star_p = p++;
      star_s = s;
    } else if (p < m && item_matches(items[p], static_cast<unsigned char>(name[s]))) {
      ++p;
      ++s;
    } else if (star_p != SIZE_MAX) {
      // On a mismatch the last star takes one more byte and matching restarts behind it. With
      // "*ab" and "aab", 'a' matches at 0 but 'b' fails at 1; the star then swallows the first
      // 'a', and "ab" matches from 1.
      p = star_p + 1;
      s = ++star_s;
    } else {
      return 0;
    }
  }
  while (p < m && items[p].kind == PatternItem::STAR) ++p;
  // Trailing stars may match nothing, but any other item left over means the name was too short.
  return p == m ? 1 : 0;
}

// ---- compressor ----

std::vector<uint8_t> arc_compress(const void* data, size_t length, int level) {
  // Produces raw deflate data, without zlib header or checksum, as the negative window bits ask.
  // An empty vector signals a level outside 1 to 9 or a zlib failure, since even empty input
  // compresses to a few bytes.
  std::vector<uint8_t> out;
  if (level < 1 || level > 9) return out;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  out.resize(1024);
  const Bytef* in = static_cast<const Bytef*>(data);
  size_t left = length;
  size_t filled = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && left > 0) {
      // zlib counts its input in a uInt, which can be narrower than size_t, so large data is fed
      // in pieces of at most 1 GiB.
      uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = take;
      in += take;
      left -= take;
    }
    // Doubling a full buffer (1024, 2048, 4096 and so on) guarantees that deflate has output room
    // on each call.
    if (filled == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + filled;
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - filled, 1u << 30));
    uInt before = z.avail_out;
    // `left` excludes what was already handed to zlib, so Z_FINISH goes with the last piece. It is
    // then repeated until Z_STREAM_END, because the output may need several buffer sizes.
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    filled += before - z.avail_out;
    // Z_BUF_ERROR only means that no progress was possible in this call; the stream stays usable
    // and the loop goes on.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      filled = 0;
      break;
    }
  }
  deflateEnd(&z);
  out.resize(filled);
  return out;
}

// ---- the directory readers' stream ----

namespace archive_detail {

Collector::Collector(Player& p, URL* stream, std::vector<ArchiveEntry>& entries)
    : player(p), url(stream), out(entries) {
  // With a seekable plain file, members are recorded as positions and read later from the archive.
  // For any other stream their bytes must be kept in memory, as it may not be possible to go back
  // to them.
  offsets = stream->type == URL_TYPE_FILE && stream->has(URL_OP_SEEK);
}

// Serves pushed-back bytes first, then the stream. The result is below n only when the stream ends
// or fails, and `pos` advances by exactly what was delivered.
long Collector::read(void* buffer, long n) {
  if (n <= 0) return 0;
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  long done = 0;
  if (pending_pos_ < pending_.size()) {
    size_t take = std::min(pending_.size() - pending_pos_, static_cast<size_t>(n));
    std::memcpy(dst, pending_.data() + pending_pos_, take);
    pending_pos_ += take;
    done = static_cast<long>(take);
  }
  if (done < n) {
    long r = url_read_full(url, dst + done, n - done);
    if (r > 0) done += r;
  }
  pos += done;
  return done;
}

int Collector::getc() {
  uint8_t b;
  return read(&b, 1) == 1 ? b : -1;
}

// Puts bytes in front of those still unread: pushing A B while C is pending makes the next reads
// give A B C. Moving `pos` back keeps it the position of the next byte to be read.
void Collector::push_back(const uint8_t* data, size_t n) {
  std::vector<uint8_t> rest(pending_.begin() + static_cast<long>(pending_pos_), pending_.end());
  pending_.assign(data, data + n);
  pending_.insert(pending_.end(), rest.begin(), rest.end());
  pending_pos_ = 0;
  pos -= static_cast<int64_t>(n);
}

bool Collector::skip(long n) {
  if (n <= 0) return n == 0;
  // Pushed-back bytes must be used up first. Only then does `pos` agree with the stream's own
  // position, which the seek below relies on.
  size_t buffered = pending_.size() - pending_pos_;
  if (buffered > 0) {
    size_t take = std::min(buffered, static_cast<size_t>(n));
    pending_pos_ += take;
    pos += static_cast<int64_t>(take);
    n -= static_cast<long>(take);
    if (n == 0) return true;
  }
  if (offsets) {
    // Offsets are longs (32 bits on Windows): an archive past them ends.
    if (pos + n > 0x7fffffff || url_seek(url, static_cast<long>(pos + n), SEEK_SET) == -1)
      return false;
    pos += n;
    return true;
  }
  // Without seeking, skipping means reading and discarding, and a short read means the archive
  // ended early.
  uint8_t piece[4096];
  while (n > 0) {
    long want = std::min<long>(n, sizeof piece);
    long r = read(piece, want);
    if (r != want) return false;
    n -= r;
  }
  return true;
}

// Records the next n bytes as the member's data and moves past them. `compress_stored` is for
// plain data, which keep_bytes then deflates; otherwise the bytes are kept as read, under the
// method the entry already has.
bool Collector::take_data(ArchiveEntry& entry, long n, bool compress_stored) {
  if (n < 0) return false;
  if (offsets) {
    if (pos > 0x7fffffff) return false;
    entry.start = static_cast<long>(pos);
    return skip(n);
  }
  // The size is checked before any byte is read, so a refused member leaves the stream at the
  // start of its data.
  if (n > MEMBER_MAX || memory_ + static_cast<size_t>(n) > TOTAL_MAX) {
    player.message(MSG_WARNING, LEVEL_VERBOSE, "%s: archive member too large to keep",
                   entry.name.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  // The reservation is capped at 64 KiB because n is only a claimed size; memory beyond that grows
  // with the bytes that really arrive.
  bytes.reserve(static_cast<size_t>(std::min<long>(n, 1 << 16)));
  uint8_t piece[8192];
  long left = n;
  while (left > 0) {
    long want = std::min<long>(left, sizeof piece);
    long r = read(piece, want);
    if (r > 0) bytes.insert(bytes.end(), piece, piece + r);
    if (r != want) break;
    left -= r;
  }
  bool complete = static_cast<long>(bytes.size()) == n;
  // keep_bytes stands first so that a truncated member is still stored with what was read, while
  // the false result tells the caller that data was missing.
  if (compress_stored) return keep_bytes(entry, std::move(bytes)) && complete;
  memory_ += bytes.size();
  entry.data = std::move(bytes);
  return complete;
}

// For data the caller has already read and that lay at `start`. When offsets are usable the copy
// is dropped and only the position is kept; method and sizes are left as they are.
bool Collector::keep_raw(ArchiveEntry& entry, std::vector<uint8_t> bytes, int64_t start) {
  if (offsets) {
    if (start > 0x7fffffff) return false;
    entry.start = static_cast<long>(start);
    return true;
  }
  if (memory_ + bytes.size() > TOTAL_MAX) {
    player.message(MSG_WARNING, LEVEL_VERBOSE, "%s: archive member too large to keep",
                   entry.name.c_str());
    return false;
  }
  memory_ += bytes.size();
  entry.data = std::move(bytes);
  return true;
}

// Keeps bytes in memory even when offsets are usable, and rewrites method, sizes and start to
// describe them. The start of -1 makes archive_member_open read `data` and not the archive.
bool Collector::keep_bytes(ArchiveEntry& entry, std::vector<uint8_t> bytes) {
  // The limit is tested with the uncompressed size, although only the compressed size is added to
  // the total below.
  if (memory_ + bytes.size() > TOTAL_MAX) return false;
  entry.origsize = static_cast<long>(bytes.size());
  entry.start = -1;
  // An empty member is marked stored, so opening it involves no decoder.
  if (bytes.empty()) {
    entry.method = ARCHIVEC_STORED;
    entry.compsize = 0;
    entry.data.clear();
    return true;
  }
  entry.data = arc_compress(bytes.data(), bytes.size(), 6);
  entry.method = ARCHIVEC_DEFLATED;
  entry.compsize = static_cast<long>(entry.data.size());
  memory_ += entry.data.size();
  return true;
}

}  // namespace archive_detail
