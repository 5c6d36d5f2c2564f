// Speed of reading a song: read_midi_file (header, tracks, system exclusive,
// quarter-note steps and finishing) over a corpus song held in memory.  The
// default song is the four-minute linns_basket.mid; SONDREL_BENCH_SONG names
// another file.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/player.h"
#include "io/url.h"
#include "midi/smf_reader.h"

namespace {

class SilentInterface : public ControlInterface {
 public:
  SilentInterface() : ControlInterface("silent", 's', 0, 0, 0) {}
  int open(int, int) override { return 0; }
  void close() override {}
  int play_files(const std::vector<std::string>&) override { return 0; }
  int read_command(int*) override { return CMD_NONE; }
  int vmessage(int, int, const char*, va_list) override { return 0; }
  void notify(const NotifyEvent*) override {}
};

std::filesystem::path song_path() {
  if (const char* s = std::getenv("SONDREL_BENCH_SONG")) return s;
  // bench/ -> repository -> its parent, where shared/corpus lives.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
         "corpus" / "midi" / "linns_basket.mid";
}

void BM_read_midi_file(benchmark::State& state) {
  std::ifstream in(song_path(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    state.SkipWithError("song not found (set SONDREL_BENCH_SONG)");
    return;
  }
  Player player;
  SilentInterface ctl;
  player.ctl = &ctl;
  player.settings.output_rate = 44100;
  int64_t events = 0;
  int32_t samples = 0;
  for (auto _ : state) {
    UrlPtr url = url_mem_open(player, bytes);
    int32_t count = 0;
    std::vector<MidiEvent> ev = read_midi_file(player, url.get(), "bench.mid", &count, &samples);
    url.reset();
    events += count;
    benchmark::DoNotOptimize(ev.data());
  }
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  state.counters["song_seconds"] = samples / 44100.0;
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_read_midi_file)->Unit(benchmark::kMillisecond);

}  // namespace
