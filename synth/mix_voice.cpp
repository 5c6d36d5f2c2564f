// One voice mixed into a destination: the die ramp of a cut voice, the
// start delay of a chorus copy, and the stretches between control updates.
// The inner loops are one multiply-add per output sample and side on
// integer gains with a 12-bit fraction.
#include <algorithm>

#include "synth/mix.h"
#include "synth/modulation.h"
#include "synth/resample.h"
#include "synth/simd_kernels.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

static_assert(MIX_MAX_FRAMES == SynthState::RESAMPLE_BUFFER_SIZE);

namespace {

// The most frames a cut voice still sounds.
constexpr int32_t DIE_RAMP_FRAMES = 20;

// dest += gain x sample, wrapping like the hardware (no undefined overflow
// when many loud voices pile up; the output conversion clips the result).
inline int32_t add_product(int32_t dest, int32_t gain, int32_t sample) {
  return static_cast<int32_t>(static_cast<uint32_t>(dest) + static_cast<uint32_t>(gain * sample));
}

// The gains a stretch is mixed with.
struct Gains {
  int32_t left, right;
  int pan_mode;
  bool operator==(const Gains&) const = default;
};

Gains gains_of(const Voice& vr) { return {vr.mix_left, vr.mix_right, vr.pan_mode}; }

// n frames with the given gains, by output layout and pan mode.  One side
// of a stereo output is the stereo loop with a gain of 0 on the other.
void mix_frames(const RenderContext& ctx, const Gains& g, int32_t* dest, const int16_t* s,
                int32_t n) {
  if (n <= 0) return;
  if (!ctx.stereo) {
    mix_mono_run(ctx.avx2, dest, s, n, g.left);
    return;
  }
  switch (g.pan_mode) {
    case PanStereo:
      mix_stereo_run(ctx.avx2, dest, s, n, g.left, g.right);
      break;
    case PanLeft:
      mix_stereo_run(ctx.avx2, dest, s, n, g.left, 0);
      break;
    case PanRight:
      mix_stereo_run(ctx.avx2, dest, s, n, 0, g.left);
      break;
    default:
      mix_stereo_run(ctx.avx2, dest, s, n, g.left, g.left);
      break;
  }
}

// A cut voice: at most 20 more frames, every gain lowered linearly toward 0
// before each sample is added; then the slot is freed without a
// notification (kill_voice already announced the cut), unless its data ran
// out on the way.
VoiceEnd mix_dying(const RenderContext& ctx, Voice& vr, Channel& ch, int32_t* dest, int32_t n) {
  n = std::min(n, DIE_RAMP_FRAMES);
  const Resampled r = resample_voice(ctx, vr, ch, n);
  const int16_t* s = r.samples.data();
  const auto count = static_cast<int32_t>(r.samples.size());
  const int32_t left_step = std::max(vr.mix_left / n, 1);
  int32_t left = vr.mix_left;
  if (!ctx.stereo || vr.pan_mode != PanStereo) {
    // One gain: to one side, both sides or the mono output.
    const bool stereo = ctx.stereo;
    const int stride = stereo ? 2 : 1;
    const bool to_left = !stereo || vr.pan_mode != PanRight;
    const bool to_right = stereo && vr.pan_mode != PanLeft;
    for (int32_t i = 0; i < count; i++) {
      left -= left_step;
      if (left < 0) break;
      if (to_left) dest[stride * i] = add_product(dest[stride * i], left, s[i]);
      if (to_right) dest[stride * i + 1] = add_product(dest[stride * i + 1], left, s[i]);
    }
  } else {
    const int32_t right_step = vr.mix_right / n;
    int32_t right = vr.mix_right;
    for (int32_t i = 0; i < count; i++) {
      left = std::max(left - left_step, 0);
      right = std::max(right - right_step, 0);
      dest[2 * i] = add_product(dest[2 * i], left, s[i]);
      dest[2 * i + 1] = add_product(dest[2 * i + 1], right, s[i]);
    }
  }
  vr.status = VoiceFree;
  return merge_end(r.end, VoiceEnd::Silent);
}

}  // namespace

VoiceEnd mix_voice(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc,
                   std::span<int32_t> dest) {
  const int channels = ctx.channels;
  auto n = static_cast<int32_t>(dest.size() / static_cast<size_t>(channels));
  if (n <= 0 || vr.status == VoiceFree) return VoiceEnd::None;
  n = std::min(n, MIX_MAX_FRAMES);
  int32_t* out = dest.data();
  if (vr.status == VoiceDie) return mix_dying(ctx, vr, vc.channel, out, n);
  if (vr.start_delay > 0) {
    if (n < vr.start_delay) {
      vr.start_delay -= n;
      return VoiceEnd::None;
    }
    out += static_cast<ptrdiff_t>(vr.start_delay) * channels;
    n -= vr.start_delay;
    vr.start_delay = 0;
  }

  const uint8_t status = vr.status;
  const Resampled r = resample_voice(ctx, vr, vc.channel, n);
  const int16_t* s = r.samples.data();
  const auto count = static_cast<int32_t>(r.samples.size());

  if (vr.env_step == 0 && vr.trem_phase_step == 0) {
    mix_frames(ctx, gains_of(vr), out, s, count);
    return r.end;
  }
  // Envelope or tremolo: the gains may change once per control period.
  // Frames are mixed when they do (and at the end), so that periods with
  // the same gains go in one stretch.  A SoundFont voice whose data ended
  // within this request keeps its envelope running to the end of what was
  // made: its attack starts from silence, so a short drum sample would not
  // sound at the first gain.
  const bool run_on = vr.status == VoiceFree && r.end != VoiceEnd::None && vr.sample->sf2_levels;
  if (run_on) vr.status = status;
  int32_t done = 0;  // frames mixed
  int32_t at = 0;    // frames accounted for; done..at wait for their gains to change
  auto mix_pending = [&](const Gains& g) {
    mix_frames(ctx, g, out + static_cast<ptrdiff_t>(done) * channels, s + done, at - done);
    done = at;
  };
  while (at < count) {
    if (vr.status == VoiceFree) {
      // The data ended within this request: what was made still sounds.
      at = count;
      break;
    }
    if (vr.ctl_counter <= 0) {
      const Gains before = gains_of(vr);
      const VoiceEnd end = control_update(ctx, vr, vc);
      if (end != VoiceEnd::None) {
        mix_pending(before);
        return run_on ? merge_end(r.end, end) : end;
      }
      vr.ctl_counter = ctx.control_ratio;
      if (!(gains_of(vr) == before)) mix_pending(before);
    }
    const int32_t k = std::min(vr.ctl_counter, count - at);
    vr.ctl_counter -= k;
    at += k;
  }
  mix_pending(gains_of(vr));
  if (run_on) vr.status = VoiceFree;
  return r.end;
}
