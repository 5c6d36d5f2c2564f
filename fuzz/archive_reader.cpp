// Fuzz target: the archive directory readers (tar, gzip tar, zip, LHA,
// mail/MIME) over the input, and every member they find read through its
// decoder.  The input is read as each kind in turn, from memory, the way an
// archive arriving through a decompressor or pipe is read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/archive.h"
#include "io/url.h"

namespace {

// Decoded bytes read per member at most.
constexpr long MEMBER_BOUND = 4 << 20;

void drain(URL* url) {
  char buffer[4096];
  long total = 0;
  while (total < MEMBER_BOUND) {
    long r = url_read(url, buffer, sizeof buffer);
    if (r <= 0) break;
    total += r;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPlayer fp;
  Player& player = fp.player;
  for (int kind : {ARCHIVE_TAR, ARCHIVE_TGZ, ARCHIVE_ZIP, ARCHIVE_LZH, ARCHIVE_MIME}) {
    UrlPtr in = open_input(player, data, size);
    std::vector<ArchiveEntry> entries = archive_read_entries(player, in.get(), kind);
    in.reset();
    for (const ArchiveEntry& entry : entries) {
      UrlPtr member = archive_member_open(player, "unused", entry);
      if (!member) continue;
      drain(member.get());
    }
  }
  return 0;
}
