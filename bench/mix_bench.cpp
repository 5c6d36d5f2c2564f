// Speed of mixing: one render block (4096 frames) of n looping voices at
// different pitches and pans, with and without a running envelope (which
// splits each voice's block into control-rate stretches), with the AVX2
// loops and without them; and voices playing cached copies at their own
// pitch, mixed straight from the copy's data.  Items per second are
// voice-frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/player.h"
#include "instruments/instrument.h"
#include "platform/platform.h"
#include "synth/mix.h"
#include "synth/synth_state.h"
#include "synth/tables.h"

namespace {

constexpr int32_t BLOCK = 4096;

Sample make_loop_sample(uint8_t modes) {
  const int32_t length = 44100;
  auto data = std::make_unique<int16_t[]>(length + 1);
  uint32_t state = 0x9E3779B9u;
  for (int32_t i = 0; i < length; i++) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data[i] = static_cast<int16_t>(state >> 3);
  }
  data[length] = data[length - 1];
  Sample s;
  s.set_owned_data(std::move(data));
  s.data_length = length << FRACTION_BITS;
  s.loop_start = 2000 << FRACTION_BITS;
  s.loop_end = 40000 << FRACTION_BITS;
  s.sample_rate = 44100;
  s.root_freq = 261626;
  s.volume = 1.0;
  s.modes = modes;
  return s;
}

// n voices on `sample`: every one interpolating at its own step, or, for
// a cached copy, all at step 4096 with a cache entry.
void set_voices(SynthState& s, Sample& sample, int voices, bool envelope, CacheEntry* cached) {
  for (int i = 0; i < voices; i++) {
    Voice& v = s.voice[i];
    v = Voice{};
    v.status = VoiceOn;
    v.channel = static_cast<uint8_t>(i % 16);
    v.sample = &sample;
    v.step = cached ? 4096 : 3000 + 97 * i;  // every other voice interpolates
    v.cache_entry = cached;
    v.pos = (i * 1000) << FRACTION_BITS;
    v.pan_mode = i % 4 == 0 ? PanCentre : PanStereo;
    v.mix_left = 300 + i;
    v.mix_right = 400 + i;
    v.amp_left = 0.05;
    v.amp_right = 0.06;
    v.chorus_partner = static_cast<uint8_t>(i);
    if (envelope) {
      v.env_stage = 1;
      v.env_level = 1 << 29;
      v.env_target = (1 << 30) - 1;
      v.env_step = 1;  // rises so slowly that it never arrives
    }
  }
  s.voice_high_water = voices;
}

std::unique_ptr<Player> mix_player(bool avx2) {
  auto p = std::make_unique<Player>();
  set_output_format(*p, 44100, true, 44);
  p->synth.render.avx2 = avx2;
  // The mixing alone: the per-channel reverb is measured in effects_bench.
  p->settings.reverb_control = 0;
  return p;
}

void mix_voices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool envelope = state.range(1) != 0;
  const bool avx2 = state.range(2) != 0;
  if (avx2 && !platform::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  Sample sample = make_loop_sample(SAMPLE_LOOPING | (envelope ? SAMPLE_ENVELOPE : 0));
  auto p = mix_player(avx2);
  std::vector<int32_t> block(2 * BLOCK);
  set_voices(p->synth, sample, voices, envelope, nullptr);
  for (auto _ : state) {
    synthesize(*p, block.data(), BLOCK);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * BLOCK * voices);
}

BENCHMARK(mix_voices)
    ->ArgsProduct({{1, 32, 128}, {0, 1}, {0, 1}})
    ->ArgNames({"voices", "envelope", "avx2"});

// Voices on a cached copy at its own pitch (a 38000-sample loop, so most
// blocks are one piece of it): no resampling, the mixer reads the copy.
void mix_cached_voices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool envelope = state.range(1) != 0;
  Sample sample = make_loop_sample(SAMPLE_LOOPING | (envelope ? SAMPLE_ENVELOPE : 0));
  auto p = mix_player(platform::cpu_has_avx2());
  CacheEntry entry;
  std::vector<int32_t> block(2 * BLOCK);
  set_voices(p->synth, sample, voices, envelope, &entry);
  for (auto _ : state) {
    synthesize(*p, block.data(), BLOCK);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * BLOCK * voices);
}

BENCHMARK(mix_cached_voices)->ArgsProduct({{32, 128}, {0, 1}})->ArgNames({"voices", "envelope"});

}  // namespace
