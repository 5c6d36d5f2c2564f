// Speed of the output effects on one render block (4096 frames): the
// per-channel reverb (sends from several groups, then the render; and a
// block of dry mix alone, which skips the lines), the global and mono
// reverb forms, the left/right delay and noise shaping.
// Items per second are output frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/player.h"
#include "synth/effects.h"
#include "synth/reverb.h"
#include "synth/tables.h"

namespace {

constexpr int32_t FRAMES = 4096;

// A reproducible noise-like block at about -12 dB of full scale.
std::vector<int32_t> noise_block(int32_t samples) {
  std::vector<int32_t> b(static_cast<size_t>(samples));
  uint32_t state = 0x2545F491u;
  for (int32_t& v : b) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    v = static_cast<int32_t>(state) >> 6;
  }
  return b;
}

std::unique_ptr<Player> make_player() {
  auto p = std::make_unique<Player>();
  set_output_format(*p, 44100, true, 44);
  init_reverb(*p, 44100);
  return p;
}

// Reverb groups sending into the reverb (range(0) of them plus the main
// block), then the stereo render.
void reverb_per_channel(benchmark::State& state) {
  auto p = make_player();
  const int groups = static_cast<int>(state.range(0));
  const std::vector<int32_t> source = noise_block(2 * FRAMES);
  std::vector<int32_t> block = source;
  for (auto _ : state) {
    for (int g = 0; g < groups; g++) add_to_reverb(*p, source.data(), 2 * FRAMES, 40 + g);
    block = source;
    add_to_reverb(*p, block.data(), 2 * FRAMES, 54);
    render_reverb(*p, block.data(), 2 * FRAMES);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(reverb_per_channel)->Arg(0)->Arg(4)->Arg(16);

// Blocks of dry mix alone (send 0) with the lines at rest: the render skips
// the line work.
void reverb_silent(benchmark::State& state) {
  auto p = make_player();
  const std::vector<int32_t> source = noise_block(2 * FRAMES);
  std::vector<int32_t> block = source;
  for (auto _ : state) {
    block = source;
    add_to_reverb(*p, block.data(), 2 * FRAMES, 0);
    render_reverb(*p, block.data(), 2 * FRAMES);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(reverb_silent);

void reverb_mono(benchmark::State& state) {
  auto p = make_player();
  const std::vector<int32_t> source = noise_block(FRAMES);
  std::vector<int32_t> block = source;
  for (auto _ : state) {
    block = source;
    render_mono_reverb(*p, block.data(), FRAMES);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(reverb_mono);

// apply_block_effects with one setting: 0 global reverb, 1 delay (rotate),
// 2 noise shaping of order 4 (8-bit output needs a mode: none here, so the
// shaping is called directly).
void block_effects(benchmark::State& state) {
  auto p = make_player();
  const int which = static_cast<int>(state.range(0));
  p->settings.reverb_control = which == 0 ? -64 : 0;
  p->settings.effect_lr_mode = which == 1 ? 2 : -1;
  p->settings.noise_shaping = which == 2 ? 4 : 0;
  init_effects(*p);
  const std::vector<int32_t> source = noise_block(2 * FRAMES);
  std::vector<int32_t> block = source;
  for (auto _ : state) {
    block = source;
    if (which == 2)
      apply_noise_shaping(*p, block.data(), FRAMES, 2);
    else
      apply_block_effects(*p, block.data(), FRAMES);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(block_effects)->ArgName("global_reverb_delay_noise")->DenseRange(0, 2);

}  // namespace
