// What the archive directory readers share (not a public header): the
// reader over the archive stream that keeps the position, and the readers
// of each kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/archive_entry.h"
#include "io/bytes.h"
#include "io/url.h"

struct Player;

namespace archive_detail {

// In-memory member data is bounded: a member above MEMBER_MAX bytes, or
// more than TOTAL_MAX bytes for one archive, ends the directory.
inline constexpr long MEMBER_MAX = 64L << 20;
inline constexpr size_t TOTAL_MAX = size_t{256} << 20;

class Collector {
 public:
  Collector(Player& p, URL* stream, std::vector<ArchiveEntry>& entries);

  Player& player;
  URL* url;
  std::vector<ArchiveEntry>& out;
  bool offsets;     // a plain seekable file: members keep their data offset
  int64_t pos = 0;  // position of the next byte in the archive

  // Bytes read into `buffer` (less at the end).
  long read(void* buffer, long n);
  int getc();
  bool skip(long n);
  // Reads back bytes already taken from the stream first (used by the LHA
  // scan for the first header).
  void push_back(const uint8_t* data, size_t n);
  // The member's data: its offset, or its bytes in memory (compressed with
  // deflate at level 6 when `compress_stored`).  False: the directory ends.
  bool take_data(ArchiveEntry& entry, long n, bool compress_stored);
  // The member's data already read from `start`: its offset, or the bytes
  // in memory.  False past the memory bound.
  bool keep_raw(ArchiveEntry& entry, std::vector<uint8_t> bytes, int64_t start);
  // Keeps decoded bytes in memory, compressed (method deflate; an empty
  // member stays stored with no data).  False past the memory bound.
  bool keep_bytes(ArchiveEntry& entry, std::vector<uint8_t> bytes);

 private:
  std::vector<uint8_t> pending_;
  size_t pending_pos_ = 0;
  size_t memory_ = 0;
};

void read_tar(Collector& c);
void read_zip(Collector& c);
void read_lha(Collector& c);
void read_mime(Collector& c);

}  // namespace archive_detail
