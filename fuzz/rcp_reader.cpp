// Fuzz target of the Recomposer reader: the input is read as a song file
// (title scan, then the full read with finishing) through a memory stream.
// The last byte picks the name ending (which tells RCP from R36 and G18
// from G36) and whether comments become text events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/url.h"
#include "midi/smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPlayer fuzz(false, 1);
  Player& player = fuzz.player;
  player.settings.output_rate = 22050;
  static constexpr const char* NAMES[] = {"fuzz.rcp", "fuzz.r36", "fuzz.g18", "fuzz.g36"};
  const uint8_t flags = size > 0 ? data[size - 1] : 0;
  const char* name = NAMES[flags & 3];
  player.settings.trace_text_meta = (flags >> 2) & 1;
  std::vector<uint8_t> bytes(data, data + size);

  UrlPtr scan = url_mem_open(player, bytes);
  if (scan.get()) {
    scan_midi_stream(player, scan.get(), name);
  }
  UrlPtr url = url_mem_open(player, std::move(bytes));
  if (url.get()) {
    int32_t count = 0, total = 0;
    std::vector<MidiEvent> events = read_midi_file(player, url.get(), name, &count, &total);
    if (!events.empty() &&
        (events.back().type != ME_EOT || count != static_cast<int32_t>(events.size())))
      std::abort();
  }
  return 0;
}
