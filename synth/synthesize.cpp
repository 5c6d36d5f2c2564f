// One stretch of synthesized audio: every active voice mixed into the block
// (or into its channel's reverb slice), pedal-held voices past their hold
// deadline released, and the reverb sends rendered into the block.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/player.h"
#include "synth/mix.h"
#include "synth/reverb.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

// The reverb level of the main block (voices of ungrouped channels).
constexpr int MAIN_BLOCK_REVERB_LEVEL = 54;
// A channel silent this many seconds gives up its reverb slice.
constexpr int REVERB_IDLE_SECONDS = 4;

bool per_channel_reverb(const Player& p) {
  return p.settings.reverb_control == 1 && p.synth.render.stereo;
}

// Where each channel's voices go this call: the block, or a slice of the
// reverb work area shared by a reverb group.  `owner` tells which channels
// head a slice (sent to the reverb with their level afterwards).
struct Destinations {
  std::array<int32_t*, MAX_CHANNELS> dest{};
  std::array<int32_t*, MAX_CHANNELS> owner{};  // non-null: the head's own slice
};

void choose_destinations(Player& p, int32_t* block, int32_t n, Destinations& d) {
  SynthState& s = p.synth;
  if (s.reverb_grouping_dirty) {
    compute_reverb_groups(p);
    s.reverb_grouping_dirty = false;
  }
  if (!s.reverb_work)
    s.reverb_work = std::make_unique_for_overwrite<int32_t[]>(SynthState::REVERB_WORK_SIZE);
  const int32_t slice_size = 2 * n;
  const int32_t slices = SynthState::REVERB_WORK_SIZE / slice_size;
  int32_t used = 0;
  const int64_t idle = static_cast<int64_t>(REVERB_IDLE_SECONDS) * s.render.rate;
  for (int ch = 0; ch < MAX_CHANNELS; ch++) {
    const Channel& c = s.channel[ch];
    d.dest[ch] = block;
    const int head = c.reverb_group;
    if (head < 0 || head >= MAX_CHANNELS) continue;
    if (static_cast<int64_t>(s.sample_clock) - c.last_rendered >= idle) continue;
    // A sounding member gives its group's head a slice (the head itself may
    // have been silent for a while).
    if (!d.owner[head]) {
      if (used >= slices) continue;  // no room left: mixed dry into the block
      d.owner[head] = s.reverb_work.get() + static_cast<ptrdiff_t>(used++) * slice_size;
      std::memset(d.owner[head], 0, sizeof(int32_t) * slice_size);
    }
    d.dest[ch] = d.owner[head];
  }
}

void synthesize_piece(Player& p, int32_t* block, int32_t n) {
  SynthState& s = p.synth;
  const RenderContext& ctx = s.render;
  const size_t samples = static_cast<size_t>(n) * ctx.channels;
  std::memset(block, 0, sizeof(int32_t) * samples);

  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status != VoiceFree)
      s.channel[s.voice[i].channel].last_rendered = s.sample_clock + n;

  const bool reverb = per_channel_reverb(p);
  Destinations d;
  if (reverb) choose_destinations(p, block, n, d);

  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status == VoiceFree) continue;
    const VoiceChannel vc{s.channel[vr.channel], is_drum_channel(p, vr.channel)};
    int32_t* dest = reverb ? d.dest[vr.channel] : block;
    settle_voice_end(p, i, mix_voice(ctx, vr, vc, {dest, samples}));
    check_hold_deadline(p, i);
  }
  trim_voice_high_water(p);

  if (reverb) {
    // The group slices in channel order, then the block, in one pass.
    std::array<ReverbSend, MAX_CHANNELS + 1> sends;
    size_t count = 0;
    for (int ch = 0; ch < MAX_CHANNELS; ch++)
      if (d.owner[ch]) sends[count++] = {d.owner[ch], reverb_level_of(p, ch)};
    sends[count++] = {block, MAIN_BLOCK_REVERB_LEVEL};
    add_to_reverb(p, std::span<const ReverbSend>(sends.data(), count), 2 * n);
    render_reverb(p, block, 2 * n);
  }
  s.sample_clock += n;
}

}  // namespace

void synthesize(Player& p, int32_t* block, int32_t n) {
  const int channels = p.synth.render.channels;
  while (n > 0) {
    const int32_t piece = std::min(n, MIX_MAX_FRAMES);
    synthesize_piece(p, block, piece);
    block += static_cast<ptrdiff_t>(piece) * channels;
    n -= piece;
  }
}
