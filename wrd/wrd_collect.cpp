/*
 * Gathers the single values of WRD events into whole commands and hands each command to the
 * selected tracer. Playback arrives through the sink one value at a time and uses the player's own
 * collector, while the preload pass walks the event list with a separate one. Reading a script
 * goes in a fixed order: read the file, tell the tracer's start step, then preload. Nothing is
 * applied unless the tracer is open.
 */
#include "wrd/wrd_collect.h"

#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "wrd/wrd_codes.h"
#include "wrd/wrd_reader.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// Adds one value; true when the command is complete.
bool gather(WrdCollector& c, int code, int value) {
  if (code == WRD_ARG) {
    // Stops one slot short of the end, so the closing value of the command still has room: after
    // 40 arguments it lands at index 31.
    if (c.count < WRD_COLLECT_VALUES - 1) c.values[c.count++] = value;
    return false;
  }
  c.values[c.count < WRD_COLLECT_VALUES ? c.count++ : WRD_COLLECT_VALUES - 1] = value;
  return true;
}

}  // namespace

void wrd_collect(Player& player, int code, int value) {
  WrdTracer* tracer = player.wrd.tracer;
  if (!tracer || !tracer->opened) return;
  WrdCollector& c = player.wrd.collector;
  if (code == -1) {
    c.count = 0;
    return;
  }
  if (!gather(c, code, value)) return;
  const int count = c.count;
  // Emptied before apply is called, so the next command starts fresh; the values stay in the array
  // for the call.
  c.count = 0;
  tracer->apply(code, count, c.values);
}

void wrd_preload(Player& player) {
  WrdTracer* tracer = player.wrd.tracer;
  if (!tracer || !tracer->opened) return;
  // A local collector keeps this pass from mixing with a command that playback has half gathered.
  WrdCollector c;
  for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next) {
    const MidiEvent& e = n->event;
    if (e.type != ME_WRD) continue;
    if (!gather(c, e.channel, event_word(e))) continue;
    const int count = c.count;
    c.count = 0;
    if (e.channel == WRD_MAG)
      tracer->apply(WRD_MAG_PRELOAD, count, c.values);
    else if (e.channel == WRD_PLOAD)
      tracer->apply(WRD_PLOAD_PRELOAD, count, c.values);
    else if (e.channel == WRD_PATH)
      tracer->apply(WRD_PATH, count, c.values);
  }
}

int wrd_read_for_tracer(Player& player, const char* midi_name) {
  WrdTracer* tracer = player.wrd.tracer;
  if (!tracer || !tracer->opened || tracer->letter == '-') {
    if (tracer) tracer->start(0);
    return 1;
  }
  const int read = read_wrd(player, midi_name);
  if (tracer->start(read) == -1) {
    // The tracer refused the script: its events keep their places in the list but lose their type,
    // so they no longer count as WRD events.
    for (MidiEventNode* n = player.midi.events.head(); n; n = n->next)
      if (n->event.type == ME_WRD) n->event.type = ME_NONE;
    return 1;
  }
  if (!read) return 1;
  wrd_preload(player);
  return 0;
}

namespace {

class TracerScriptReader final : public WrdScriptReader {
 public:
  explicit TracerScriptReader(Player& player) : player_(player) {}
  bool read_script(const char* midi_file_name) override {
    return wrd_read_for_tracer(player_, midi_file_name) == 0;
  }

 private:
  Player& player_;
};

class CollectorSink final : public WrdSink {
 public:
  explicit CollectorSink(Player& player) : player_(player) {}
  void collect(int code, int value) override { wrd_collect(player_, code, value); }
  // No reader of this program produces Sherry data and no tracer has a
  // Sherry step: the reference goes no further.
  void sherry(int32_t) override {}

 private:
  Player& player_;
};

}  // namespace

std::unique_ptr<WrdScriptReader> make_wrd_script_reader(Player& player) {
  return std::make_unique<TracerScriptReader>(player);
}

std::unique_ptr<WrdSink> make_wrd_sink(Player& player) {
  return std::make_unique<CollectorSink>(player);
}
