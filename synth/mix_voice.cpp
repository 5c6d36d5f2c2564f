// One voice mixed into a destination: the die ramp of a cut voice, the
// start delay of a chorus copy, and the stretches between control updates.
// The inner loops are one multiply-add per output sample and side on
// integer gains with a 12-bit fraction.
#include <algorithm>

#include "synth/mix.h"
#include "synth/modulation.h"
#include "synth/resample.h"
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

void mix_mono(int32_t* __restrict dest, const int16_t* __restrict s, int32_t n, int32_t gain) {
  for (int32_t i = 0; i < n; i++) dest[i] = add_product(dest[i], gain, s[i]);
}

void mix_stereo(int32_t* __restrict dest, const int16_t* __restrict s, int32_t n, int32_t left,
                int32_t right) {
  for (int32_t i = 0; i < n; i++) {
    dest[2 * i] = add_product(dest[2 * i], left, s[i]);
    dest[2 * i + 1] = add_product(dest[2 * i + 1], right, s[i]);
  }
}

// One side of interleaved stereo (side 0 left, 1 right).
void mix_side(int32_t* __restrict dest, const int16_t* __restrict s, int32_t n, int32_t gain,
              int side) {
  int32_t* __restrict d = dest + side;
  for (int32_t i = 0; i < n; i++) d[2 * i] = add_product(d[2 * i], gain, s[i]);
}

// n frames with the voice's current gains, by output layout and pan mode.
void mix_frames(const RenderContext& ctx, const Voice& vr, int32_t* dest, const int16_t* s,
                int32_t n) {
  if (n <= 0) return;
  if (!ctx.stereo) {
    mix_mono(dest, s, n, vr.mix_left);
    return;
  }
  switch (vr.pan_mode) {
    case PanStereo:
      mix_stereo(dest, s, n, vr.mix_left, vr.mix_right);
      break;
    case PanLeft:
      mix_side(dest, s, n, vr.mix_left, 0);
      break;
    case PanRight:
      mix_side(dest, s, n, vr.mix_left, 1);
      break;
    default:
      mix_stereo(dest, s, n, vr.mix_left, vr.mix_left);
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
    mix_frames(ctx, vr, out, s, count);
    return r.end;
  }
  // Envelope or tremolo: the gains change once per control period.  A
  // SoundFont voice whose data ended within this request keeps its envelope
  // running to the end of what was made: its attack starts from silence, so
  // a short drum sample would not sound at the first gain.
  const bool run_on = vr.status == VoiceFree && r.end != VoiceEnd::None && vr.sample->sf2_levels;
  if (run_on) vr.status = status;
  int32_t done = 0;
  while (done < count) {
    if (vr.status == VoiceFree) {
      // The data ended within this request: what was made still sounds.
      mix_frames(ctx, vr, out + static_cast<ptrdiff_t>(done) * channels, s + done, count - done);
      return r.end;
    }
    if (vr.ctl_counter <= 0) {
      const VoiceEnd end = control_update(ctx, vr, vc);
      if (end != VoiceEnd::None) return run_on ? merge_end(r.end, end) : end;
      vr.ctl_counter = ctx.control_ratio;
    }
    const int32_t k = std::min(vr.ctl_counter, count - done);
    mix_frames(ctx, vr, out + static_cast<ptrdiff_t>(done) * channels, s + done, k);
    vr.ctl_counter -= k;
    done += k;
  }
  if (run_on) vr.status = VoiceFree;
  return r.end;
}
