// Speed of the resampler: one render block (4096 output samples) of one
// voice in each form -- plain, forward loop, ping-pong, their vibrato
// variants, the cached-copy path and a sample already at the output rate;
// the interpolating forms with the AVX2 loop and without it.
// The voice is set back before every block so that each iteration does the
// same walk.  Items per second are output samples per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "platform/platform.h"
#include "synth/resample.h"
#include "synth/synth_state.h"
#include "synth/tables.h"

namespace {

constexpr int32_t BLOCK = 4096;

// A 2-second sample of a reproducible noise-like waveform.
Sample make_bench_sample(int32_t rate, uint8_t modes) {
  const int32_t length = 88200;
  auto data = std::make_unique<int16_t[]>(length + 1);
  uint32_t state = 0x2545F491u;
  for (int32_t i = 0; i < length; i++) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data[i] = static_cast<int16_t>(state);
  }
  data[length] = data[length - 1];
  Sample s;
  s.set_owned_data(std::move(data));
  s.data_length = length << FRACTION_BITS;
  s.loop_start = 1000 << FRACTION_BITS;
  s.loop_end = 3000 << FRACTION_BITS;  // a short loop: many turns per block
  s.sample_rate = rate;
  s.root_freq = 261626;
  s.volume = 1.0;
  s.modes = modes;
  return s;
}

enum Kind { PLAIN, FORWARD, PINGPONG, CACHED, RATE0 };

void resample_form(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const bool vibrato = state.range(1) != 0;
  const bool avx2 = state.range(2) != 0;
  if (avx2 && !platform::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  uint8_t modes = 0;
  if (kind == FORWARD) modes = SAMPLE_LOOPING;
  if (kind == PINGPONG) modes = SAMPLE_LOOPING | SAMPLE_PINGPONG;
  Sample sample = make_bench_sample(kind == RATE0 ? 0 : 44100, modes);
  auto p = std::make_unique<Player>();
  set_output_format(*p, 44100, true, 44);
  p->synth.render.avx2 = avx2;
  CacheEntry entry;
  Voice& v = p->synth.voice[0];
  for (auto _ : state) {
    v = Voice{};
    v.status = VoiceOn;
    v.sample = &sample;
    v.base_freq = v.freq = 277183;  // a semitone above the root
    v.step = kind == CACHED ? 4096 : 4340;
    v.cache_entry = kind == CACHED ? &entry : nullptr;
    if (vibrato) {
      v.vib_ratio = v.vib_ratio_base = 100;
      v.vib_depth = 40;
    }
    p->synth.voice_high_water = 1;
    const Resampled out = resample_voice(p->synth.render, v, p->synth.channel[0], BLOCK);
    benchmark::DoNotOptimize(out.samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * BLOCK);
}

BENCHMARK(resample_form)
    ->ArgNames({"form", "vibrato", "avx2"})
    ->ArgsProduct({{PLAIN, FORWARD, PINGPONG}, {0, 1}, {0, 1}})
    ->Args({CACHED, 0, 0})
    ->Args({RATE0, 0, 0});

}  // namespace
