// Channel-wide operations: sustain, all notes off, all sounds off, the
// controller and channel resets, drum parameters and the effective sends.
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "midi/sysex.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"

namespace {

void reset_overlap_serials(SynthState& s, int ch) {
  s.overlap_head[ch].fill(0);
  s.overlap_tail[ch].fill(0);
}

}  // namespace

// The flag follows the threshold of 64, but held voices are finished only at exactly 0: a value of
// 40 clears the flag and leaves voices already in VoiceSustained as they are.
void set_sustain(Player& p, int ch, int value) {
  SynthState& s = p.synth;
  s.channel[ch].sustain = value >= 64 ? 1 : 0;
  if (value != 0) return;
  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status == VoiceSustained && s.voice[i].channel == ch) finish_note(p, i);
}

void all_notes_off(Player& p, int ch) {
  SynthState& s = p.synth;
  p.message(MSG_INFO, LEVEL_DEBUG, "All notes off on channel %d", ch);
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status != VoiceOn || vr.channel != ch) continue;
    // With the pedal down a sounding voice is only moved to VoiceSustained; set_sustain finishes
    // it when a value of 0 arrives.
    if (s.channel[ch].sustain) {
      vr.status = VoiceSustained;
      release_timeout(p, i, ch, vr.note);
      notify_note(p, i);
    } else {
      finish_note(p, i);
    }
  }
  reset_overlap_serials(s, ch);
}

// Ignores the pedal and also kills voices already in VoiceOff, which all_notes_off leaves to run
// out.
void all_sounds_off(Player& p, int ch) {
  SynthState& s = p.synth;
  for (int i = 0; i < s.voice_high_water; i++) {
    const Voice& vr = s.voice[i];
    if (vr.channel == ch && (vr.status & (VoiceOn | VoiceSustained | VoiceOff))) kill_voice(p, i);
  }
  reset_overlap_serials(s, ch);
}

void reset_controllers(Player& p, int ch) {
  SynthState& s = p.synth;
  Channel& c = s.channel[ch];
  c.volume = p.midi.system_mode == MODE_XG ? 100 : 90;
  c.expression = 127;
  c.sustain = 0;
  c.pitch_bend = 8192;
  // Zero marks the cached factor as stale, so it is recomputed from the centred bend.
  c.pitch_factor = 0.0;
  c.mod_wheel = 0;
  c.porta_time_msb = 0;
  c.porta_time_lsb = 0;
  c.porta_ratio = 0;
  c.portamento = 0;
  c.porta_last_note = -1;
  // The records stay allocated and linked to their notes; their values go back to "none" and "the
  // sample's own rate".
  for (DrumParams* dp : c.drum_params) {
    if (!dp) continue;
    dp->pan = -1;
    dp->env_rate.fill(0);
  }
  c.nrpn_vib_rate = 0;
  c.nrpn_vib_delay = 0;
  c.nrpn_vib_depth = 0;
  c.env_rate_override.fill(0);
  // Voices carry their own portamento ratio, so clearing the channel's is not enough: each sliding
  // voice is cleared too and its frequency recomputed.
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status != VoiceFree && vr.channel == ch && vr.porta_ratio != 0) {
      vr.porta_ratio = 0;
      compute_frequency(p, i);
    }
  }
  // A positive setting lets each channel have its own level, starting from the -1 default. Zero or
  // a negative setting fixes the level for the channel: -30 gives level and group 30.
  const int reverb = p.settings.reverb_control;
  if (reverb > 0) {
    c.reverb_level = -1;
    s.reverb_grouping_dirty = true;
  } else {
    c.reverb_group = -reverb;
    c.reverb_level = static_cast<int8_t>(-reverb);
    s.reverb_grouping_dirty = false;
  }
  const int chorus = p.settings.chorus_control;
  // A setting of 1 starts the channel without chorus; a negative one fixes the level, so -40
  // stores 40.
  c.chorus_level = static_cast<int8_t>(chorus == 1 ? 0 : -chorus);
  c.mono = 0;
}

void reset_channel_params(Player& p, int ch) {
  Channel& c = p.synth.channel[ch];
  c.rpn_null_seen = 0;
  c.param_map.fill(0);
  // Address 0/0 of kind 0 is a valid RPN address, not "none" (255): a data entry straight after
  // the reset sets the bend sensitivity.
  c.param_lsb = 0;
  c.param_msb = 0;
  c.param_kind = 0;
  c.param_map[PARAM_BEND_SENSITIVITY] = 2;
  c.param_map[PARAM_FINE_TUNING] = 64;
  c.param_map[PARAM_COARSE_TUNING] = 64;
  c.pitch_factor = 0.0;
}

void reset_channels(Player& p, bool playing) {
  SynthState& s = p.synth;
  // The drum channels come from the current file if there is one, otherwise from the settings.
  // They are restored before the loop below, which asks is_drum_channel about each channel.
  const MidiFileInfo* info = p.midi.current_file_info;
  if (info) {
    p.midi.drum_channels = info->drum_channels;
    p.midi.drum_channel_mask = info->drum_channel_mask;
  } else {
    p.midi.drum_channels = p.settings.drum_channels;
    p.midi.drum_channel_mask = p.settings.drum_channel_mask;
  }
  const bool xg = p.midi.system_mode == MODE_XG;
  for (int ch = 0; ch < MAX_CHANNELS; ch++) {
    Channel& c = s.channel[ch];
    reset_controllers(p, ch);
    c.program = static_cast<int8_t>(p.settings.default_program[ch]);
    c.pan = -1;
    c.pan_random = 0;
    if (is_drum_channel(p, ch)) {
      c.bank = 0;
      c.alt_groups = p.inst.drumset[0] ? p.inst.drumset[0]->alt.get() : nullptr;
    } else {
      // A forced bank of 0 or more wins over the default bank; a negative value means nothing is
      // forced.
      const int forced = p.settings.forced_tone_bank;
      c.bank = static_cast<int8_t>(forced >= 0 ? forced : p.settings.default_tone_bank);
      c.alt_groups = nullptr;
    }
    c.bank_lsb = 0;
    // Channels 9 and 25 are the tenth channel of each 16-channel port; in XG mode they start with
    // the drum bank MSB, 127.
    c.bank_msb = static_cast<int8_t>(xg && (ch == 9 || ch == 25) ? 127 : 0);
    reset_channel_params(p, ch);
    c.special_patch_no = 0;
    c.key_shift = 0;
    // The map a program change would choose for the reset bank bytes: XG's
    // normal or drum map, no map otherwise.
    c.map_id = xg ? (is_drum_channel(p, ch) ? MAP_XG_DRUM : MAP_XG_NORMAL) : MAP_NONE;
    c.last_rendered = 0;
  }
  // During playback, active voices go through kill_voice and the new channel state is announced.
  // Otherwise the whole voice table is simply marked free, with no per-voice or per-channel
  // notifications.
  if (playing) {
    for (int i = 0; i < s.voice_high_water; i++)
      if (s.voice[i].status & (VoiceOn | VoiceSustained | VoiceOff)) kill_voice(p, i);
    for (int ch = 0; ch < MAX_CHANNELS; ch++) announce_channel(p, ch);
  } else {
    for (int i = 0; i < MAX_VOICES; i++) {
      s.voice[i].status = VoiceFree;
      // A voice that is its own partner is unpaired; adjust_panning relies on this.
      s.voice[i].chorus_partner = static_cast<uint8_t>(i);
    }
    // Voice scans stop at the high-water mark, so it may drop to 0 only because every slot has
    // just been freed.
    s.voice_high_water = 0;
  }
  for (int ch = 0; ch < MAX_CHANNELS; ch++) reset_overlap_serials(s, ch);
  // compute_master_gain follows the write so that the gain reflects the restored volume word.
  s.master_volume_word = 65535;
  compute_master_gain(p);
  p.send_notify(NOTIFY_MASTER_VOLUME, p.settings.amplification, 0, 0, 0, 1);
}

DrumParams* channel_drum_params(Player& p, int ch, int note) {
  SynthState& s = p.synth;
  // A reference to the channel's slot, so that assigning dp below also links the new record to the
  // note. The store owns each record through a unique_ptr, which keeps its address stable as the
  // store grows.
  DrumParams*& dp = s.channel[ch].drum_params[note & 127];
  if (!dp) {
    s.drum_params_store.push_back(std::make_unique<DrumParams>());
    dp = s.drum_params_store.back().get();
  }
  return dp;
}

void clear_drum_params(Player& p) {
  SynthState& s = p.synth;
  // The channels' pointers are cleared along with the store that owns the records; otherwise they
  // would dangle.
  for (Channel& c : s.channel) c.drum_params.fill(nullptr);
  s.drum_params_store.clear();
}

// The level in effect: a setting of 0 or below overrides the channel (-30 gives 30), otherwise the
// channel's own level counts, with -1 read as 54.
int reverb_level_of(const Player& p, int ch) {
  const int setting = p.settings.reverb_control;
  if (setting <= 0) return -setting;
  const int level = p.synth.channel[ch].reverb_level;
  return level == -1 ? 54 : level;
}

// Drum channels report 0 whatever is stored. Elsewhere only a setting of 1 uses the channel's own
// level; -40 gives 40.
int chorus_level_of(const Player& p, int ch) {
  if (is_drum_channel(p, ch)) return 0;
  const int setting = p.settings.chorus_control;
  return setting == 1 ? p.synth.channel[ch].chorus_level : -setting;
}

void announce_channel(Player& p, int ch) {
  SynthState& s = p.synth;
  const Channel& c = s.channel[ch];
  p.send_notify(NOTIFY_VOLUME, ch, c.volume, 0, 0, 1);
  p.send_notify(NOTIFY_EXPRESSION, ch, c.expression, 0, 0, 1);
  p.send_notify(NOTIFY_SUSTAIN, ch, c.sustain, 0, 0, 1);
  p.send_notify(NOTIFY_MOD_WHEEL, ch, c.mod_wheel, 0, 0, 1);
  p.send_notify(NOTIFY_PITCH_BEND, ch, c.pitch_bend, 0, 0, 1);
  notify_program(p, ch);
  p.send_notify(NOTIFY_CHORUS, ch, chorus_level_of(p, ch), 0, 0, 1);
  p.send_notify(NOTIFY_REVERB, ch, reverb_level_of(p, ch), 0, 0, 1);
}

// The mode is selected first because both later steps read p.midi.system_mode: the envelope gain
// table, then the channel defaults such as volume 100 in XG and 90 otherwise.
void reset_system_mode(Player& p, int request, bool playing) {
  select_system_mode(p, request);
  select_env_gain_table(p, p.midi.system_mode);
  reset_channels(p, playing);
}
