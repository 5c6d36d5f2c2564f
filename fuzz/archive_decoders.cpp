// Fuzz target: the member decoders on their own.  The first byte chooses
// the decoder (0-5 -lh4-, -lh5-, -lh6-, -lh7-, -lzs-, -lz5-; 6-9 uuencode,
// base64, quoted-printable, BinHex; 10-12 -lh1-, -lh2-, -lh3-; 13-16 PKZIP
// implode variants 0-3; 17 PKZIP shrink; 18-21 PKZIP reduce factors 1-4),
// the next two give the original size of the LHA, implode, shrink and
// reduce members in 64-byte units; the rest is the encoded data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/archive.h"
#include "io/url.h"

namespace {

constexpr long OUTPUT_BOUND = 4 << 20;

void drain(URL* url) {
  char buffer[1000];  // reads stop inside codes and matches
  long total = 0;
  while (total < OUTPUT_BOUND) {
    long r = url_read(url, buffer, sizeof buffer);
    if (r <= 0) break;
    total += r;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  FuzzPlayer fp;
  Player& player = fp.player;
  static const int lha_methods[] = {ARCHIVEC_LZHED_HEAD + 4,  ARCHIVEC_LZHED_HEAD + 5,
                                    ARCHIVEC_LZHED_HEAD + 10, ARCHIVEC_LZHED_HEAD + 11,
                                    ARCHIVEC_LZHED_HEAD + 6,  ARCHIVEC_LZHED_HEAD + 7};
  const int choice = data[0] % 22;
  // Codes of no bits (a one-symbol table) make output from no input; the
  // original size bounds it, kept small here so that runs stay quick.
  const long origsize =
      std::min((static_cast<long>(data[1]) | static_cast<long>(data[2]) << 8) * 64 + 1, 256L << 10);
  UrlPtr in = open_input(player, data + 3, size - 3);
  UrlPtr url;
  if (choice < 6) {
    url = url_unlzh_open(std::move(in), lha_methods[choice], static_cast<long>(size - 3), origsize);
  } else if (choice >= 10 && choice <= 12) {
    url = url_unlzh_open(std::move(in), ARCHIVEC_LZHED_HEAD + choice - 9,
                         static_cast<long>(size - 3), origsize);
  } else if (choice >= 13 && choice <= 16) {
    url = url_explode_open(std::move(in), choice - 13, static_cast<long>(size - 3), origsize);
  } else if (choice == 17) {
    url = url_unshrink_open(std::move(in), static_cast<long>(size - 3), origsize);
  } else if (choice >= 18) {
    url = url_unreduce_open(std::move(in), choice - 17, static_cast<long>(size - 3), origsize);
  } else {
    switch (choice) {
      case 6:
        url = url_uudecode_open(std::move(in));
        break;
      case 7:
        url = url_b64decode_open(std::move(in));
        break;
      case 8:
        url = url_qsdecode_open(std::move(in));
        break;
      default:
        url = url_hqxdecode_open(std::move(in));
        break;
    }
  }
  drain(url.get());
  return 0;
}
