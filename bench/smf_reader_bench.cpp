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

// Discards every message without formatting it, so that reporting adds next to nothing to the
// measured time.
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

// The default path is built from __FILE__, fixed at compile time, so it holds only while the
// source tree stays where it was built; the environment variable takes precedence.
std::filesystem::path song_path() {
  if (const char* s = std::getenv("SONDREL_BENCH_SONG")) return s;
  // bench/ -> repository -> its parent, where shared/corpus lives.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
         "corpus" / "midi" / "linns_basket.mid";
}

void BM_read_midi_file(benchmark::State& state) {
  std::ifstream in(song_path(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // A file that cannot be opened gives no bytes, just as an empty one does, so this one test
  // catches both.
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
  // Opening and closing the memory stream are timed along with the read.
  for (auto _ : state) {
    UrlPtr url = url_mem_open(player, bytes);
    int32_t count = 0;
    std::vector<MidiEvent> ev = read_midi_file(player, url.get(), "bench.mid", &count, &samples);
    url.reset();
    events += count;
    benchmark::DoNotOptimize(ev.data());
  }
  // Every pass reads the same song, so the total divided by the passes is the event count of one
  // read.
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  // The divisor must match the output_rate set above: 441000 samples are 10 seconds.
  state.counters["song_seconds"] = samples / 44100.0;
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_read_midi_file)->Unit(benchmark::kMillisecond);

// A format-1 song of many one-event tracks, each at its own time: every
// track's merge starts again from the head of the event list.
void BM_read_many_tracks(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  // The track count is stored high byte first in 16 bits, so the argument must not exceed 65535:
  // 30000 becomes 117, 48.
  bytes.push_back(static_cast<uint8_t>(tracks >> 8));
  bytes.push_back(static_cast<uint8_t>(tracks));
  // The division, 0x01E0, is 480 ticks per quarter note.
  bytes.push_back(1);
  bytes.push_back(0xE0);
  for (int t = 0; t < tracks; t++) {
    const uint32_t delta = static_cast<uint32_t>(t % 1000);
    // The delta time always takes two bytes of seven bits each, enough for its maximum of 999
    // (0x87 0x67); a note-on and the end-of-track event follow.
    std::vector<uint8_t> body = {static_cast<uint8_t>(0x80 | delta >> 7),
                                 static_cast<uint8_t>(delta & 0x7F),
                                 static_cast<uint8_t>(0x90 | t % 16),
                                 static_cast<uint8_t>(t % 128),
                                 100,
                                 0,
                                 0xFF,
                                 0x2F,
                                 0};
    // Only the low length byte is filled in, which suffices for the 9-byte body.
    const uint8_t header[] = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(body.size())};
    bytes.insert(bytes.end(), header, header + 8);
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  Player player;
  SilentInterface ctl;
  player.ctl = &ctl;
  player.settings.output_rate = 44100;
  for (auto _ : state) {
    UrlPtr url = url_mem_open(player, bytes);
    int32_t count = 0, samples = 0;
    std::vector<MidiEvent> ev = read_midi_file(player, url.get(), "many.mid", &count, &samples);
    url.reset();
    benchmark::DoNotOptimize(ev.data());
  }
  // Items are tracks, so a rate that falls from 3000 to 30000 tracks shows a cost per track that
  // grows with their number.
  state.SetItemsProcessed(static_cast<int64_t>(tracks) * state.iterations());
}
BENCHMARK(BM_read_many_tracks)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
