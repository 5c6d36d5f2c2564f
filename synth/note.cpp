// Notes: note-on (sample selection, layers, drums, special patches) and
// note-off, the release of a voice and its end.
#include <algorithm>
#include <cstdlib>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "synth/modulation.h"
#include "synth/resample_cache.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

// Turns note-on and note-off events into changes of voice slots. note_on picks the samples through
// select_samples, where start_layer claims a slot for each layer, and start_voice then fills in
// that slot from the sample and the channel. note_off finds the sounding voices by channel, note
// and serial, and either marks them sustained or hands them to finish_note for release. The
// serials live in the per-note counters overlap_head and overlap_tail, which both events must
// advance in step. An ended voice has to pass through free_voice, which also unlinks its chorus
// partner.
bool is_drum_channel(const Player& p, int ch) { return (p.midi.drum_channels >> ch) & 1; }

// False when no file information is present; otherwise file types 700 to 799 count as modules,
// which switches the overlap serials off.
bool playing_module(const Player& p) {
  const MidiFileInfo* info = p.midi.current_file_info;
  return info && info->file_type >= 700 && info->file_type <= 799;
}

bool overlap_serials_on(const Player& p) { return p.settings.overlap_voices && !playing_module(p); }

// The number a voice is stored and matched under, so note-on and note-off must both use it. Drum
// keys stay unshifted because the key selects the drum. Other keys wrap into 0 to 127: key 120
// shifted by 12 gives 132 & 127 = 4, and key 5 shifted by -12 gives 121.
int voice_note(const Player& p, int ch, int key) {
  if (is_drum_channel(p, ch)) return key;
  return (key + p.synth.channel[ch].key_shift + p.synth.global_key_offset) & 127;
}

void notify_note(Player& p, int v) {
  if (p.synth.prescanning) return;
  const Voice& vr = p.synth.voice[v];
  p.send_notify(NOTIFY_NOTE, vr.status, vr.channel, vr.note, vr.velocity, 1);
}

// A voice without a chorus partner points at itself. Both sides of a pair are reset to that state,
// otherwise the survivor would keep referring to a slot that may be reused for another note.
void free_voice(Player& p, int v) {
  Voice& vr = p.synth.voice[v];
  const int partner = vr.chorus_partner;
  if (partner != v) {
    p.synth.voice[partner].chorus_partner = static_cast<uint8_t>(partner);
    vr.chorus_partner = static_cast<uint8_t>(v);
  }
  vr.status = VoiceFree;
}

// Returns 1 for any kind of end, so callers know to stop using the slot. The voice is freed before
// it is announced, so the notification carries the free status.
int settle_voice_end(Player& p, int v, VoiceEnd end) {
  if (end == VoiceEnd::None) return 0;
  free_voice(p, v);
  if (end == VoiceEnd::Announced) notify_note(p, v);
  return 1;
}

// The slot is not freed here and its chorus link stays; VoiceDie only marks the voice as cut.
void kill_voice(Player& p, int v) {
  p.synth.voice[v].status = VoiceDie;
  notify_note(p, v);
}

void finish_note(Player& p, int v) {
  Voice& vr = p.synth.voice[v];
  if (vr.sample->modes & SAMPLE_ENVELOPE) {
    vr.status = VoiceOff;
    // Has to come before env_stage changes, since it acts on a voice still in its attack.
    leave_sf2_attack(vr);
    vr.env_stage = 3;
    // Both calls return 1 when the voice has ended, and by then it is already freed and announced
    // where needed. Going on would announce a voice that no longer exists.
    if (start_envelope_stage(p, v)) return;
    if (refresh_amplitude(p, v)) return;
    notify_note(p, v);
  } else if (p.synth.pcm_playback) {
    free_voice(p, v);
    notify_note(p, v);
  } else if (vr.status != VoiceOff) {
    // Without an envelope the voice plays to the end of its data, leaving
    // any loop.
    vr.status = VoiceOff;
    notify_note(p, v);
  }
}

// Gives a sustained voice a deadline on the sample clock, if its bank element has a loop_timeout.
// With a timeout of 2, a rate of 44100 and a tempo ratio of 1.0, it falls 88200 samples after the
// current clock. Without a timeout the deadline keeps the -1 from start_voice.
void release_timeout(Player& p, int v, int ch, int key) {
  SynthState& s = p.synth;
  const Channel& c = s.channel[ch];
  if (c.special_patch_no != 0) return;
  const ToneBankElement* element = nullptr;
  if (is_drum_channel(p, ch)) {
    const ToneBank* bank = p.inst.drumset[c.bank & 127].get();
    if (!bank) bank = p.inst.drumset[0].get();
    element = &bank->tone[key & 127];
  } else {
    if (c.program < 0) return;
    const ToneBank* bank = p.inst.tonebank[c.bank & 127].get();
    if (!bank) bank = p.inst.tonebank[0].get();
    element = &bank->tone[c.program & 127];
  }
  if (element->loop_timeout > 0)
    s.voice[v].hold_deadline =
        static_cast<int32_t>(element->loop_timeout * s.render.rate * s.tempo_ratio) +
        s.sample_clock;
}

// A deadline of -1 means none, hence the test for a positive value. Only sustained voices time
// out, and only once the clock has passed the deadline, not when it equals it.
void check_hold_deadline(Player& p, int v) {
  const Voice& vr = p.synth.voice[v];
  if (vr.status == VoiceSustained && vr.hold_deadline > 0 &&
      vr.hold_deadline < p.synth.sample_clock)
    finish_note(p, v);
}

void note_off(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  const int ch = e.channel & 31;
  const int note = voice_note(p, ch, e.a);
  int serial = 0;
  if (overlap_serials_on(p)) {
    // Head counts note-ons and tail counts note-offs for this note, so equal counters mean that no
    // note-on is left to close.
    uint8_t& tail = s.overlap_tail[ch][note];
    if (s.overlap_head[ch][note] == tail) {
      p.message(MSG_WARNING, LEVEL_DEBUG_DETAIL, "channel=%d, note=%d: Voice is already OFF", ch,
                note);
      return;
    }
    // Note-offs close note-ons oldest first: after two note-ons with serials 0 and 1, the first
    // note-off releases only the voices of serial 0. With serials disabled every voice carries 0,
    // and one note-off releases all that match.
    serial = tail++;
  }
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    // Voices already sustained or released are passed over, so a repeated note-off does not
    // restart their release.
    if (vr.status != VoiceOn || vr.channel != ch || vr.note != note || vr.overlap_id != serial)
      continue;
    // With the pedal down the voice keeps sounding, and check_hold_deadline can still finish it
    // later.
    if (s.channel[ch].sustain) {
      vr.status = VoiceSustained;
      release_timeout(p, i, ch, e.a);
      notify_note(p, i);
    } else {
      finish_note(p, i);
    }
  }
}

namespace {

// Starts one voice of a note-on on `sample` at frequency `freq`.
int start_layer(Player& p, const MidiEvent& e, const Sample* sample, int32_t freq, int key) {
  SynthState& s = p.synth;
  const int v = allocate_voice(p, e);
  Voice& vr = s.voice[v];
  vr.sample = sample;
  vr.base_freq = freq;
  vr.status = VoiceOn;
  vr.channel = e.channel & 31;
  vr.cache_entry = nullptr;
  // A cached copy is resampled for one fixed pitch, so a channel with portamento does not use it.
  // The prescan and real-time loading bypass the cache as well.
  if (!s.prescanning && !p.settings.realtime_load && p.settings.cache_size >= 1 &&
      !s.channel[vr.channel].portamento) {
    CacheEntry* entry = cache_fetch(p, sample, key);
    if (entry && entry->resampled) {
      vr.cache_entry = entry;
      // The voice plays the resampled data from here on, so later code must read sample properties
      // through vr.sample and not from the instrument's original.
      vr.sample = entry->resampled;
    }
  }
  if (s.fresh_count < SynthState::MAX_LAYERS) s.fresh_slots[s.fresh_count++] = v;
  return v;
}

// Picks the samples of an instrument for a key and velocity: the only one;
// every one whose velocity and frequency ranges cover the note (layers); or
// the one whose root frequency is nearest.
int choose_samples(Player& p, const MidiEvent& e, const std::vector<Sample>& samples, int key,
                   int* slots, int max_slots) {
  if (samples.empty() || max_slots < 1) return 0;
  const int32_t f = p.inst.note_freq_table[key & 127];
  // A lone sample is played whatever its velocity and frequency ranges say.
  if (samples.size() == 1) {
    slots[0] = start_layer(p, e, &samples[0], f, key);
    return 1;
  }
  int count = 0;
  const int vel = e.b;
  for (const Sample& sm : samples) {
    // Layers beyond the caller's array are dropped.
    if (count >= max_slots) break;
    if (sm.low_vel <= vel && vel <= sm.high_vel && sm.low_freq <= f && f <= sm.high_freq)
      slots[count++] = start_layer(p, e, &sm, f, key);
  }
  if (count > 0) return count;
  const Sample* nearest = &samples[0];
  // The difference is taken in 64 bits so that it cannot overflow. For f = 440000 and roots 400000
  // and 500000 the distances are 40000 and 60000, so the first wins; on a tie the earlier sample
  // stays.
  int64_t best = std::llabs(static_cast<int64_t>(samples[0].root_freq) - f);
  for (const Sample& sm : samples) {
    const int64_t d = std::llabs(static_cast<int64_t>(sm.root_freq) - f);
    if (d < best) {
      best = d;
      nearest = &sm;
    }
  }
  slots[0] = start_layer(p, e, nearest, f, key);
  return 1;
}

}  // namespace

// A special patch takes precedence over the drum and program settings. The meaning of the returned
// number depends on the kind: patch number, drum key or program. resolve_slot receives bank and
// number by pointer, so the pair returned may differ from the channel's own.
NoteInstrument note_instrument(Player& p, int ch, int key) {
  const Channel& c = p.synth.channel[ch];
  if (c.special_patch_no != 0) return {NoteInstrumentKind::SpecialPatch, 0, c.special_patch_no};
  if (is_drum_channel(p, ch)) {
    int bank = c.bank & 127, note = key & 127;
    resolve_slot(p, true, c.map_id, &bank, &note);
    return {NoteInstrumentKind::Drum, bank, note};
  }
  if (c.program < 0) return {NoteInstrumentKind::Default, 0, -1};
  int bank = c.bank & 127, program = c.program & 127;
  resolve_slot(p, false, c.map_id, &bank, &program);
  return {NoteInstrumentKind::Tone, bank, program};
}

int select_samples(Player& p, const MidiEvent& e, int* slots, int max_slots) {
  SynthState& s = p.synth;
  s.fresh_count = 0;
  const NoteInstrument what = note_instrument(p, e.channel & 31, e.a);
  Instrument* inst = nullptr;
  switch (what.kind) {
    case NoteInstrumentKind::SpecialPatch: {
      const SpecialPatch* sp = p.inst.special_patch[what.number].get();
      if (!sp) {
        p.message(MSG_WARNING, LEVEL_VERBOSE, "Strange: Special patch %d is not installed",
                  what.number);
        return 0;
      }
      // Clamping keeps the key a valid table index: 120 with an offset of 12 becomes 127.
      const int key = std::clamp(e.a + s.global_key_offset, 0, 127);
      return choose_samples(p, e, sp->samples, key, slots, max_slots);
    }
    case NoteInstrumentKind::Drum: {
      inst = instrument_for_note(p, true, what.bank, what.number);
      if (!is_instrument(inst)) return 0;
      if (inst->type == INSTRUMENT_PATCH && inst->samples.size() != 1)
        p.message(MSG_WARNING, LEVEL_VERBOSE, "Strange: percussion instrument with %d samples!",
                  static_cast<int>(inst->samples.size()));
      if (inst->samples.empty() || max_slots < 1) return 0;
      const Sample* sm = &inst->samples[0];
      // A nonzero fixed_note replaces the played key. The global key offset is left out for drums,
      // in line with voice_note.
      const int key = sm->fixed_note ? (sm->fixed_note & 127) : (e.a & 127);
      // A SoundFont drum sounds every zone of its key and velocity, as a
      // melodic preset does: the two sides of a stereo drum, velocity layers.
      if (inst->type == INSTRUMENT_SOUNDFONT)
        return choose_samples(p, e, inst->samples, key, slots, max_slots);
      slots[0] = start_layer(p, e, sm, p.inst.note_freq_table[key], key);
      return 1;
    }
    case NoteInstrumentKind::Default:
      inst = p.inst.default_instrument;
      break;
    case NoteInstrumentKind::Tone:
      inst = instrument_for_note(p, false, what.bank, what.number);
      break;
  }
  if (!is_instrument(inst) || inst->samples.empty()) return 0;
  int key = inst->samples[0].fixed_note ? inst->samples[0].fixed_note : e.a;
  key = std::clamp(key + s.global_key_offset, 0, 127);
  return choose_samples(p, e, inst->samples, key, slots, max_slots);
}

// Expects vr.sample, base_freq and cache_entry to be set by start_layer. `remaining` is the number
// of layers still to start; only at 0 is the channel's last note updated, because an earlier
// update would leave the following layers with no distance to glide.
void start_voice(Player& p, const MidiEvent& e, int v, int serial, int remaining) {
  SynthState& s = p.synth;
  const int ch = e.channel & 31;
  Channel& c = s.channel[ch];
  Voice& vr = s.voice[v];
  const Sample& sm = *vr.sample;

  vr.status = VoiceOn;
  vr.channel = static_cast<uint8_t>(ch);
  vr.note = static_cast<uint8_t>(voice_note(p, ch, e.a));
  vr.velocity = e.b;
  vr.note_velocity = e.b;
  vr.chorus_partner = static_cast<uint8_t>(v);
  vr.overlap_id = serial;

  vr.pos = 0;
  if (c.special_patch_no != 0) {
    const SpecialPatch* sp = p.inst.special_patch[c.special_patch_no].get();
    if (sp && sp->sample_offset != 0) {
      // Positions are fixed point, so the offset is shifted before it is compared with the loop
      // and data ends, in 64 bits to avoid overflow.
      const int64_t pos = static_cast<int64_t>(sp->sample_offset) << FRACTION_BITS;
      if (sm.modes & SAMPLE_LOOPING) {
        vr.pos = pos > sm.loop_end ? sm.loop_start : static_cast<int32_t>(pos);
      } else if (pos > sm.data_length) {
        // Nothing is left to play, so the slot is given back without a notification; note_on
        // recognises this by the free status.
        free_voice(p, v);
        return;
      } else {
        vr.pos = static_cast<int32_t>(pos);
      }
    }
  }

  // compute_frequency keeps the sign of the old step, so a slot last used by a voice moving
  // backwards would otherwise start this one backwards.
  vr.step = 0;
  vr.mod_wheel = c.mod_wheel;
  vr.start_delay = 0;
  vr.trem_phase = 0;
  vr.trem_phase_step = sm.tremolo_phase_step;
  vr.trem_sweep_step = sm.tremolo_sweep_step;
  vr.trem_sweep_pos = 0;
  vr.trem_gain = 1.0;
  vr.vib_sweep_pos = 0;
  vr.vib_sweep_step = sm.vibrato_sweep_step;

  if (p.settings.nrpn_vibrato && c.nrpn_vib_rate != 0 && c.nrpn_vib_depth > 0) {
    vr.vib_ratio = c.nrpn_vib_rate;
    vr.vib_depth = c.nrpn_vib_depth;
    vr.vib_delay = c.nrpn_vib_delay;
  } else {
    vr.vib_ratio = sm.vibrato_control_ratio;
    vr.vib_depth = sm.vibrato_depth;
    vr.vib_delay = 0;
  }
  vr.vib_ratio_base = sm.vibrato_control_ratio;
  vr.vib_phase = 0;
  vr.vib_counter = 0;
  // update_vibrato takes a nonzero entry as already computed, so leftovers would play the previous
  // voice's pitches.
  vr.vib_steps.fill(0);

  // Panning is taken from the drum's own setting, then the channel's, then the sample's; -1 means
  // not set.
  const DrumParams* dp = is_drum_channel(p, ch) ? c.drum_params[e.a & 127] : nullptr;
  if (dp && dp->pan != -1)
    vr.pan = dp->pan;
  else if (c.pan != -1)
    vr.pan = c.pan;
  else
    vr.pan = sm.panning;

  vr.porta_ratio = 0;
  vr.porta_counter = 0;
  vr.porta_step = 0;
  vr.porta_offset = 0;
  if (c.portamento && c.porta_ratio == 0) compute_portamento(p, ch);
  if (c.porta_ratio != 0) {
    // With no earlier note there is nothing to glide from. Clearing the channel's ratio makes the
    // next start compute it again while portamento is on.
    if (c.porta_last_note == -1) {
      c.porta_last_note = vr.note * 256;
      c.porta_ratio = 0;
    } else {
      vr.porta_ratio = c.porta_ratio;
      vr.porta_step = c.porta_step;
      // Distance back to the previous note in 1/256 semitone. From note 60 to 64 it is 15360 -
      // 16384 = -1024, which compute_frequency multiplies by 32 to get -32768, or four semitones
      // below the target.
      vr.porta_offset = c.porta_last_note - vr.note * 256;
      if (vr.porta_offset == 0) vr.porta_ratio = 0;
    }
  }
  // The last voice of a note-on is the channel's last note, with or without
  // portamento, so that a glide switched on later starts from it.
  if (remaining == 0) c.porta_last_note = vr.note * 256;

  // Needs the modulation wheel, vibrato and portamento fields set above, and may still change the
  // vibrato delay or drop the cache entry.
  compute_frequency(p, v);
  compute_amplitude(p, v);
  vr.ctl_counter = 0;
  if (sm.modes & SAMPLE_ENVELOPE) {
    vr.env_level = 0;
    vr.env_stage = 0;
    // The voice ended in its first stage and is already freed.
    if (start_envelope_stage(p, v)) return;
  } else {
    vr.env_step = 0;
  }
  apply_envelope(p, v);
  vr.hold_deadline = -1;
  notify_note(p, v);
}

void note_on(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  const int ch = e.channel & 31;
  Channel& c = s.channel[ch];
  const int note = voice_note(p, ch, e.a);
  int serial = 0;
  // The serial is taken even if no sample is found below, so that the matching note-off still has
  // a note-on to close.
  if (overlap_serials_on(p)) serial = s.overlap_head[ch][note]++;

  int slots[SynthState::MAX_LAYERS];
  const int count = select_samples(p, e, slots, SynthState::MAX_LAYERS);
  s.fresh_count = 0;
  for (int i = 0; i < count; i++) {
    const int v = slots[i];
    DrumParams* dp = is_drum_channel(p, ch) ? c.drum_params[e.a & 127] : nullptr;
    if (dp && dp->pan_random) {
      // Stored before start_voice, which reads the panning from there. The draw is repeated for
      // each layer, so layers of one note can land at different positions.
      dp->pan = synth_random(p, 128);
    } else if (c.pan_random) {
      c.pan = static_cast<int8_t>(synth_random(p, 128));
      p.send_notify(NOTIFY_PANNING, ch, c.pan, 0, 0, 1);
    }
    // Three layers are started with 2, 1 and 0 remaining.
    start_voice(p, e, v, serial, count - 1 - i);
    if (s.voice[v].status == VoiceFree) continue;
    // Surround chorus adds its voice even at a chorus level of 0.
    if ((c.chorus_level != 0 || p.settings.surround_chorus) &&
        s.voice[v].sample->sample_rate != 0) {
      if (p.settings.surround_chorus)
        add_surround_voice(p, v, c.chorus_level);
      else
        add_chorus_voice(p, v, c.chorus_level);
    }
  }
}
