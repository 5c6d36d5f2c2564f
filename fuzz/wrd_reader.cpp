// Fuzz target of the WRD script reader: the first four bytes choose the
// song's divisions, the compatibility level and a time signature at the
// second measure; the rest is the script.  The events it writes then go
// through the collector to the dumb tracer, which builds every line.
#include "wrd/wrd_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "wrd/wrd_collect.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FuzzPlayer fuzz;
  Player& player = fuzz.player;
  begin_event_list(player);
  MidiFileInfo info;
  constexpr int DIVISIONS[4] = {1, 48, 480, 32767};
  info.divisions = DIVISIONS[data[0] & 3];
  player.midi.current_file_info = &info;
  player.wrd.reader_options.compatibility = data[1] % 10;
  MidiEvent sig;
  sig.type = ME_TIMESIG;
  sig.a = data[2];
  sig.b = static_cast<uint8_t>(1u << (data[3] & 7));
  add_event(player, 4 * info.divisions, sig);
  MidiEvent end;
  end.type = ME_NOTEOFF;
  add_event(player, 16 * info.divisions, end);

  UrlPtr url = url_mem_open(player, std::vector<uint8_t>(data + 4, data + size));
  if (!url) return 0;
  read_wrd_stream(player, url.get());
  url.reset();

  int32_t previous = 0;
  for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next) {
    if (n->event.time < previous || n->event.time < 0) std::abort();  // the list stays sorted
    previous = n->event.time;
  }

  std::FILE* out = std::tmpfile();
  if (!out) return 0;
  {
    DumbWrdTracer tracer(player, out);
    player.wrd.tracer = &tracer;
    tracer.open("");
    wrd_collect(player, -1, -1);
    for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
      if (n->event.type == ME_WRD) wrd_collect(player, n->event.channel, event_word(n->event));
    tracer.close();
    player.wrd.tracer = nullptr;
  }
  std::fclose(out);
  return 0;
}
