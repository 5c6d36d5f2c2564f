// Fuzz target of the tracker-module conversion: the input is a module read
// through a memory stream (title scan, then the whole conversion through
// libmikmod's loaders and player into events and special patches).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "instruments/instruments_state.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/module_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPlayer fuzz;
  Player& player = fuzz.player;
  player.settings.output_rate = 44100;
  std::vector<uint8_t> bytes(data, data + size);

  if (UrlPtr scan = url_mem_open(player, bytes)) {
    module_title(player, scan.get(), "fuzz.mod");
  }
  if (UrlPtr url = url_mem_open(player, std::move(bytes))) {
    begin_event_list(player);
    int division = 0;
    if (convert_module(player, url.get(), "fuzz.mod", &division) == 0) {
      if (division != 24) std::abort();
      // Every special patch is playable: loops inside the data, the guard
      // element in place.
      for (const auto& sp : player.inst.special_patch) {
        if (!sp) continue;
        for (const Sample& s : sp->samples) {
          if (s.data_length <= 0 || s.loop_start < 0 || s.loop_start > s.loop_end ||
              s.loop_end > s.data_length || !s.data)
            std::abort();
          int32_t last = (s.data_length >> FRACTION_BITS) - 1;
          if (s.data[last + 1] != s.data[last]) std::abort();
        }
      }
    }
  }
  return 0;
}
