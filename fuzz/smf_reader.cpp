// Fuzz target of the MIDI file reader: the input is read as a file (title
// scan, then the full read with finishing) through a memory stream.
#include "midi/smf_reader.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPlayer fuzz(false, 1);
  Player& player = fuzz.player;
  player.settings.output_rate = 44100;
  std::vector<uint8_t> bytes(data, data + size);

  UrlPtr scan = url_mem_open(player, bytes);
  if (scan.get()) {
    scan_midi_stream(player, scan.get(), "scan.mid");
  }
  // The last byte varies a few settings that change the reader's paths.
  if (size > 0) {
    uint8_t flags = data[size - 1];
    player.settings.trace_text_meta = flags & 1;
    if (flags & 2) player.settings.forced_manufacturer_id = 0x43;
    if (flags & 4) player.settings.default_program.fill(-1);
  }
  UrlPtr url = url_mem_open(player, std::move(bytes));
  if (url.get()) {
    int32_t count = 0, total = 0;
    std::vector<MidiEvent> events = read_midi_file(player, url.get(), "fuzz.mid", &count, &total);
    if (!events.empty() &&
        (events.back().type != ME_EOT || count != static_cast<int32_t>(events.size())))
      std::abort();
  }
  return 0;
}
