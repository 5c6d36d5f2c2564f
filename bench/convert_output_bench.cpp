// Speed of convert_output: one playback block (4096 stereo frames of 32-bit
// samples, full scale +-2^28) into each output encoding.  The block is copied
// back from a source before every conversion (the conversion works in place);
// the "copy_only" case measures that copy alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "output/play_mode.h"

namespace {

constexpr int32_t FRAMES = 4096;

// A reproducible mix of quiet and loud samples, some beyond full scale so
// that the clamping paths run too.
std::vector<int32_t> make_block() {
  std::vector<int32_t> block(FRAMES * 2);
  uint32_t state = 0x2545F491u;
  for (auto& s : block) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Uniform over +-2^29: about half the samples clip.
    s = static_cast<int32_t>(state % (1u << 30)) - (1 << 29);
  }
  return block;
}

void BM_convert(benchmark::State& state, int32_t encoding) {
  const std::vector<int32_t> source = make_block();
  std::vector<int32_t> buffer(source.size());
  const int32_t frames = (encoding & ENC_MONO) ? FRAMES * 2 : FRAMES;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), source.data(), source.size() * sizeof(int32_t));
    bytes += convert_output(buffer.data(), frames, encoding);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  state.counters["out_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}

void BM_copy_only(benchmark::State& state) {
  const std::vector<int32_t> source = make_block();
  std::vector<int32_t> buffer(source.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), source.data(), source.size() * sizeof(int32_t));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

}  // namespace

BENCHMARK(BM_copy_only);
BENCHMARK_CAPTURE(BM_convert, s16, ENC_16BIT | ENC_SIGNED);
BENCHMARK_CAPTURE(BM_convert, u16, ENC_16BIT);
BENCHMARK_CAPTURE(BM_convert, s16_swapped, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP);
BENCHMARK_CAPTURE(BM_convert, s16_mono, ENC_16BIT | ENC_SIGNED | ENC_MONO);
BENCHMARK_CAPTURE(BM_convert, u8, 0);
BENCHMARK_CAPTURE(BM_convert, s8, ENC_SIGNED);
BENCHMARK_CAPTURE(BM_convert, ulaw, ENC_ULAW);
BENCHMARK_CAPTURE(BM_convert, alaw, ENC_ALAW);
