/*
 * Sets how many voice slots may sound, on request or by watching how full a real-time output queue
 * is. Both shrinking calls work down from the top of the slot table through one shared step that
 * empties a slot, then lower the high-water mark and notify. The automatic reduction compares the
 * queue fill with the values kept from an earlier block, updates its learning state, then either
 * steals voices and moves the limit or returns to the user's limit. Learning must come first,
 * because the later stages overwrite the previous values it compares with.
 */
#include "synth/polyphony.h"

#include <algorithm>

#include "base/player.h"
#include "instruments/instrument.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

int non_free_voices(const SynthState& s) {
  int n = 0;
  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status != VoiceFree) n++;
  return n;
}

// Moves the voice in slot `from` to slot `to` (free or just cut), keeping a
// chorus pair linked.
void move_voice(SynthState& s, int from, int to) {
  Voice& src = s.voice[from];
  const int partner = src.chorus_partner;
  s.voice[to] = src;
  // A voice without a partner names its own slot, so the copy must name `to`; left as it is, it
  // would be linked to the vacated slot.
  if (partner == from) {
    s.voice[to].chorus_partner = static_cast<uint8_t>(to);
  } else {
    s.voice[partner].chorus_partner = static_cast<uint8_t>(to);
  }
  src.status = VoiceFree;
  src.chorus_partner = static_cast<uint8_t>(from);
}

// The quietest voice below `limit` that may be cut for a shrink, or -1.
int quietest_cuttable(const Player& p, int limit, bool spare_drums) {
  const SynthState& s = p.synth;
  int chosen = -1;
  int32_t quietest = 0;
  for (int i = 0; i < limit && i < s.voice_high_water; i++) {
    const Voice& vr = s.voice[i];
    if (vr.status == VoiceFree || vr.status == VoiceOn || vr.status == VoiceDie) continue;
    if (spare_drums && is_protected_drum(p, i)) continue;
    const int32_t loudness = voice_loudness(vr);
    // On equal loudness the lower slot is kept.
    if (chosen < 0 || loudness < quietest) {
      chosen = i;
      quietest = loudness;
    }
  }
  return chosen;
}

// One step of a shrink; false when a gentle shrink has to stop.
bool shrink_one(Player& p, int free_limit, bool gentle) {
  SynthState& s = p.synth;
  s.voices--;
  const int outside = s.voices;
  // The limit is already lowered here, so `outside` is the slot given up: going from 32 to 31
  // voices, slot 31.
  if (outside >= s.voice_high_water || s.voice[outside].status == VoiceFree) return true;
  for (int i = 0; i < free_limit; i++) {
    if (s.voice[i].status == VoiceFree) {
      move_voice(s, outside, i);
      return true;
    }
  }
  const int cut = quietest_cuttable(p, s.voices, gentle);
  if (cut >= 0) {
    s.cut_notes++;
    free_voice(p, cut);
    notify_note(p, cut);
    move_voice(s, outside, cut);
    return true;
  }
  if (gentle) {
    s.voices++;  // nothing can give way: keep this slot
    return false;
  }
  s.lost_notes++;
  free_voice(p, outside);
  notify_note(p, outside);
  return true;
}

void finish_shrink(Player& p) {
  SynthState& s = p.synth;
  // The slots given up are empty by now, so loops bounded by the mark miss no voice.
  if (s.voice_high_water > s.voices) s.voice_high_water = s.voices;
  p.send_notify(NOTIFY_MAX_VOICES, s.voices, 0, 0, 0, 1);
}

}  // namespace

void grow_voices(Player& p, int n) {
  SynthState& s = p.synth;
  for (int i = 0; i < n && s.voices < MAX_VOICES; i++) {
    // Slots at or above the limit are never used, but a slot above the
    // high-water mark may hold an old record: make it plainly free.
    if (s.voices >= s.voice_high_water) {
      s.voice[s.voices].status = VoiceFree;
      s.voice[s.voices].chorus_partner = static_cast<uint8_t>(s.voices);
    }
    s.voices++;
  }
  p.send_notify(NOTIFY_MAX_VOICES, s.voices, 0, 0, 0, 1);
}

void shrink_voices(Player& p, int n) {
  SynthState& s = p.synth;
  // The argument is taken before the step lowers the limit, so it equals the new limit and every
  // slot still in use may receive the voice.
  for (int i = 0; i < n && s.voices > 0; i++) shrink_one(p, s.voices - 1, false);
  finish_shrink(p);
}

void shrink_voices_gently(Player& p, int n) {
  SynthState& s = p.synth;
  // Going from 10 voices to 7, only free slots 0..6 are targets; a voice moved into slot 7 or 8
  // would have to move again in a later step.
  const int final_limit = std::max(0, s.voices - n);
  for (int i = 0; i < n && s.voices > 0; i++)
    if (!shrink_one(p, final_limit, true)) break;
  finish_shrink(p);
}

void restore_voices(Player& p, bool reset) {
  SynthState& s = p.synth;
  PolyphonyState& ps = s.playback.polyphony;
  // The remembering call changes no slots; only later calls move the limit.
  if (ps.user_voices < 0 || reset) {
    ps.user_voices = s.voices;
    return;
  }
  if (s.voices < ps.user_voices)
    grow_voices(p, ps.user_voices - s.voices);
  else if (s.voices > ps.user_voices)
    shrink_voices(p, s.voices - ps.user_voices);
}

void reset_polyphony_learning(Player& p) {
  PolyphonyState& ps = p.synth.playback.polyphony;
  ps.ok_total = 32;
  ps.ok_count = 1;
  ps.ok_sample = 0;
  ps.min_bad_nv = 256;
  ps.max_good_nv = 1;
  ps.previous_rate_percent = -1;
  ps.previous_filled = 0;
}

// With 100 ms at 44100 Hz, th is 4411 frames and lim stays 75. A negative setting gives th 8820 at
// that rate, but a queue of 8192 frames is short enough to switch to th 1 and lim 75 - 50 / 5 =
// 65.
void reduce_polyphony_limits(int rate, int queue, int threshold_ms, int* th, int* lim) {
  *lim = 75;
  if (threshold_ms >= 0) {
    *th = static_cast<int>(int64_t{rate} * threshold_ms / 1000 + 1);
  } else {
    *th = rate / 5;
    if (queue > 0 && queue / 5 < rate / 5) {
      *th = 1;
      *lim = 75 - (409600 / queue) / 5;
    }
  }
}

void reduce_polyphony(Player& p) {
  SynthState& s = p.synth;
  PolyphonyState& ps = s.playback.polyphony;
  const PlayMode* mode = p.out.play_mode;
  if (p.settings.reduce_voice_threshold == 0 || !mode || !(mode->flags & PMF_TIMED_QUEUE)) return;
  if (p.out.queue.filling) return;
  const int32_t queue = audio_queue_device_queue_frames(p);
  if (queue <= 0) return;
  const int32_t filled = audio_queue_device_filled(p);
  const int rate = s.render.rate;
  const int rate_percent = static_cast<int>(int64_t{filled} * 100 / queue);
  const int nv = non_free_voices(s);
  const bool auto_reduce = p.settings.auto_reduce_polyphony != 0;

  // 1. Threshold and limit.
  int th;
  int lim;
  reduce_polyphony_limits(rate, queue, p.settings.reduce_voice_threshold, &th, &lim);

  // 2. Learning.
  if (auto_reduce && rate_percent < 85) {
    // -1 means this block teaches nothing. Otherwise `add` is a voice count that joins the average
    // ok_total / ok_count.
    int add = -1;
    const int prev = ps.previous_rate_percent;
    if ((rate_percent == prev && nv > ps.min_bad_nv) || (rate_percent >= prev && rate_percent < 20))
      add = nv;
    else if (nv == s.voices && rate_percent > prev && filled > ps.previous_filled)
      add = nv + 1;
    else if (rate_percent < 75 && rate_percent < prev && filled < ps.previous_filled)
      add = ps.min_bad_nv;
    if (add >= 0) {
      ps.ok_total += add;
      ps.ok_count++;
      // Halving both keeps the average but lets old entries fade, at most once per second of
      // output. From the start values, adding 20 gives 52 / 2, stored as 26 / 1.
      if (s.sample_clock >= ps.ok_sample && ps.ok_count > 1) {
        ps.ok_total /= 2;
        ps.ok_count /= 2;
        ps.ok_sample = s.sample_clock + rate;
      }
    }
  }

  // 3. Trouble.
  if (rate_percent < lim || filled < th) {
    // The queue is low but refilling, so no voice is taken; the new fill is what the next block
    // has to beat.
    if (filled > ps.previous_filled) {
      ps.previous_filled = filled;
      ps.previous_rate_percent = rate_percent;
      return;
    }
    // Here and in the healthy stage the two bounds are adjusted together, so min_bad_nv never
    // falls below max_good_nv.
    if (rate_percent > 20 && nv < ps.min_bad_nv) {
      ps.min_bad_nv = nv;
      if (ps.max_good_nv > nv) ps.max_good_nv = nv;
    }
    // k starts as the number of voices already ending that still need resampling and have no
    // cached copy.
    int k = 0;
    for (int i = 0; i < s.voice_high_water; i++) {
      const Voice& vr = s.voice[i];
      if (vr.status == VoiceFree || vr.cache_entry) continue;
      if (vr.status == VoiceDie ||
          (vr.status == VoiceOff && vr.sample && vr.sample->sample_rate != 0))
        k++;
    }
    // Nearly empty queue: take more than the ending voices. With nv 30 and k 10, x = 30 - 30 / 2.5
    // = 18. If all are ending, one is left; with no voices k becomes -1 and nothing is stolen.
    if (filled < th && rate_percent < 10) {
      if (nv > k) {
        const int x = static_cast<int>(nv - nv / (static_cast<double>(nv) / (nv - k) + 1));
        if (k < x && x < nv) k = x;
      } else {
        k = nv - 1;
      }
    } else {
      // Steals no further than down to min_bad_nv; a zero or negative result steals nothing.
      k = std::min(k, nv - ps.min_bad_nv);
    }
    for (int i = 0; i < k; i++) steal_voice(p);
    if (auto_reduce && ps.ok_count > 0) {
      const int ok = ps.ok_total / ps.ok_count;
      // The limit heads for the larger of `left` and `ok`. With 32 slots, left 12 and ok 26, six
      // slots are given up, or fewer if the gentle shrink stops.
      const int left = nv - std::max(k, 0);
      if (s.voices > left && left > ok)
        shrink_voices_gently(p, s.voices - left);
      else if (s.voices > ok && ok >= left)
        shrink_voices_gently(p, s.voices - ok);
      else if (s.voices < ok)
        grow_voices(p, ok - s.voices);
    }
    trim_voice_high_water(p);
    ps.previous_filled = filled;
    ps.previous_rate_percent = rate_percent;
    return;
  }

  // 4. Healthy.
  if (filled > ps.previous_filled) {
    if (rate_percent > 85 && nv > ps.max_good_nv) {
      ps.max_good_nv = nv;
      if (ps.min_bad_nv < nv) ps.min_bad_nv = nv;
    }
    if (auto_reduce) {
      // Makes the average equal max_good_nv, replacing what was learned in trouble.
      ps.ok_total = ps.max_good_nv * ps.ok_count;
      if (ps.ok_count > 1) {
        ps.ok_total /= 2;
        ps.ok_count /= 2;
      }
      restore_voices(p, false);
    }
  }
  // Stores the threshold, not the fill, so the next block counts as rising whenever it holds more
  // than th frames.
  ps.previous_filled = th;
  ps.previous_rate_percent = rate_percent;
}
