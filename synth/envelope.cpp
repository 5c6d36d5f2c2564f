// The six-stage volume envelope and tremolo, run once per control period.
#include <cstdint>

#include "base/player.h"
#include "instruments/instrument.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"

namespace {

// The rate of envelope stage `stage`: a drum note's own rate, else the
// channel's override, else the sample's.
int32_t stage_rate(const VoiceChannel& vc, const Voice& vr, int stage) {
  const Channel& ch = vc.channel;
  int32_t rate = 0;
  if (vc.drum) {
    const DrumParams* dp = ch.drum_params[vr.note & 127];
    if (dp) rate = dp->env_rate[stage];
  } else {
    rate = ch.env_rate_override[stage];
  }
  // A rate of 0 means "not set" in both the drum and the channel tables, so neither can ask for a
  // rate of zero.
  return rate != 0 ? rate : vr.sample->envelope_rate[stage];
}

}  // namespace

// Sets the target and step for the next stage that has to move the level, looping past those that
// need no time. VoiceEnd::None means the voice goes on; otherwise the slot has already been marked
// free.
VoiceEnd start_envelope_stage(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc) {
  const Sample& smp = *vr.sample;
  for (;;) {
    if (vr.env_stage > 5 || (vr.env_stage > 2 && vr.env_level <= 0)) {
      const bool dying = vr.status == VoiceDie;
      vr.status = VoiceFree;
      return dying ? VoiceEnd::Silent : VoiceEnd::Announced;
    }
    if (vr.env_stage == 3 && (smp.modes & SAMPLE_ENVELOPE) &&
        (vr.status & (VoiceOn | VoiceSustained))) {
      // The sustain point.
      const int m = ctx.min_sustain_time;
      if (m <= 0) {
        // With a step of 0, control_update leaves the level alone and does not come back here by
        // itself.
        vr.env_step = 0;
        return VoiceEnd::None;
      }
      if (vr.status == VoiceOn || !(smp.modes & SAMPLE_LOOPING)) {
        // Hold, looking again every control period.
        vr.env_step = 1;
        vr.env_target = vr.env_level;
        return VoiceEnd::None;
      }
      if (m != 1) {
        // A pedal-held looping note fades from full level in m milliseconds,
        // unless the sample's own release is slower.
        vr.env_target = 0;
        // The step is per control period. With a ratio of 44 at 44100 Hz and m = 1000 it is about
        // -1071307, reaching zero from full level after roughly 1002 periods.
        const int64_t fade = static_cast<int64_t>(ctx.control_ratio * (-1073741823.0 * 1000.0) /
                                                  (static_cast<double>(ctx.rate) * m));
        const int64_t own = -static_cast<int64_t>(smp.envelope_rate[3]);
        // Both values are normally negative, so the larger is the slower fade. A step of 0 would
        // hold the note for good, hence the minimum of -1.
        int64_t step = fade > own ? fade : own;
        if (step == 0) step = -1;
        vr.env_step = static_cast<int32_t>(step);
        return VoiceEnd::None;
      }
    }
    // From here env_stage names the following stage while the level still moves through the old
    // one.
    const int old = vr.env_stage++;
    const int32_t target = smp.envelope_offset[old];
    // Stages already at their target are skipped, as are stages after the third that would raise
    // the level again.
    if (vr.env_level == target || (old > 2 && vr.env_level < target)) continue;
    const int32_t rate = stage_rate(vc, vr, old);
    vr.env_target = target;
    vr.env_step = target < vr.env_level ? -rate : rate;
    return VoiceEnd::None;
  }
}

VoiceEnd control_update(const RenderContext& ctx, Voice& vr, const VoiceChannel& vc) {
  if (vr.env_step != 0) {
    const int64_t level = static_cast<int64_t>(vr.env_level) + vr.env_step;
    // A rising level must exceed its target while a falling one need only reach it; the hold
    // above, with step 1, relies on the strict comparison.
    const bool passed = vr.env_step > 0 ? level > vr.env_target : level <= vr.env_target;
    if (passed) {
      vr.env_level = vr.env_target;
      const VoiceEnd end = start_envelope_stage(ctx, vr, vc);
      if (end != VoiceEnd::None) return end;
    } else {
      vr.env_level = static_cast<int32_t>(level);
    }
  }
  if (vr.trem_phase_step != 0) {
    int32_t depth = vr.sample->tremolo_depth * 128;
    // The sweep scales the depth by position / 65536, so 16384 gives a quarter; once it is
    // complete, its step becomes 0 and the full depth applies.
    if (vr.trem_sweep_step != 0) {
      vr.trem_sweep_pos += vr.trem_sweep_step;
      if (vr.trem_sweep_pos >= 65536)
        vr.trem_sweep_step = 0;
      else
        depth = static_cast<int32_t>((static_cast<int64_t>(depth) * vr.trem_sweep_pos) >> 16);
    }
    // Only (trem_phase >> 5) modulo 1024 is used; keeping the phase within
    // 15 bits lets it run for ever without overflowing.
    vr.trem_phase = (vr.trem_phase + vr.trem_phase_step) & 0x7FFF;
    // The gain only dips below 1: a tremolo_depth of 100 gives depth 12800, and a sine of 1 then
    // yields about 0.80.
    vr.trem_gain =
        1.0 - (synth_sine(synth_tables(), vr.trem_phase >> 5) + 1.0) * depth * (1.0 / 131072.0);
  }
  return apply_envelope(ctx, vr);
}

namespace {

VoiceChannel voice_channel(Player& p, const Voice& vr) {
  return {p.synth.channel[vr.channel], is_drum_channel(p, vr.channel)};
}

}  // namespace

// Works on a voice slot by number and passes the outcome to settle_voice_end, which the overload
// above leaves to its caller.
int start_envelope_stage(Player& p, int v) {
  Voice& vr = p.synth.voice[v];
  return settle_voice_end(p, v, start_envelope_stage(p.synth.render, vr, voice_channel(p, vr)));
}

int control_update(Player& p, int v) {
  Voice& vr = p.synth.voice[v];
  return settle_voice_end(p, v, control_update(p.synth.render, vr, voice_channel(p, vr)));
}
