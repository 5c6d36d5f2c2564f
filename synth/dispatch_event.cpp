// The dispatch table: what each event type does to the channels and voices,
// and the notification that shows it.
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "synth/dispatch.h"
#include "synth/modulation.h"
#include "synth/notify_queue.h"
#include "synth/synth_state.h"
#include "synth/voices.h"
#include "wrd/wrd_state.h"

// Queued WRD and Sherry commands reach the wrd code through its sink.
void wrd_command(Player& p, int32_t code, int32_t value) { p.synth.wrd->collect(code, value); }

void sherry_command(Player& p, int32_t data_reference) { p.synth.wrd->sherry(data_reference); }

namespace {

// Refreshes the amplitude of the channel's voices whose status is in `mask`
// (ch < 0: every channel).
void refresh_voices(Player& p, int ch, uint8_t mask) {
  SynthState& s = p.synth;
  for (int i = 0; i < s.voice_high_water; i++) {
    const Voice& vr = s.voice[i];
    if ((vr.status & mask) && (ch < 0 || vr.channel == ch)) refresh_amplitude(p, i);
  }
}

// Pressure on the channel's sounding voices (key: one note, -1 all).
void apply_pressure(Player& p, int ch, int key, int value) {
  SynthState& s = p.synth;
  // Voices are matched by the note they play, so the key is first translated by voice_note; -1
  // skips the match and takes in the whole channel.
  const int note = key < 0 ? -1 : voice_note(p, ch, key);
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status != VoiceOn || vr.channel != ch || (note >= 0 && vr.note != note)) continue;
    // The pressure replaces the voice's velocity, so the earlier velocity is not kept.
    vr.velocity = static_cast<uint8_t>(value);
    refresh_amplitude(p, i);
  }
}

void set_portamento_time(Player& p, int ch) {
  SynthState& s = p.synth;
  const Channel& c = s.channel[ch];
  // Updates the channel's ratio and step first; the loop then copies them to voices that are
  // already sliding. A voice with ratio 0 has no slide and is left alone.
  compute_portamento(p, ch);
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status == VoiceFree || vr.channel != ch || vr.porta_ratio == 0) continue;
    vr.porta_ratio = c.porta_ratio;
    vr.porta_step = c.porta_step;
    compute_frequency(p, i);
  }
}

void reverb_event(Player& p, int ch, int value) {
  // With reverb switched off the event is dropped here, before anything is stored or shown.
  if (p.settings.reverb_control == 0) return;
  store_reverb_send(p, ch, value);
  p.send_notify(NOTIFY_REVERB, ch, reverb_level_of(p, ch), 0, 0, 1);
}

void chorus_event(Player& p, int ch, int value) {
  if (p.settings.chorus_control == 0) return;
  store_chorus_send(p, ch, value);
  // Shows the level in effect rather than the event's value: a drum channel shows 0, and a fixed
  // setting of -40 shows 40.
  p.send_notify(NOTIFY_CHORUS, ch, chorus_level_of(p, ch), 0, 0, 1);
}

void drum_part(Player& p, int ch, bool drum) {
  // If the user fixed the channel's drum state, nothing changes and nothing is announced.
  // Otherwise the current program is applied again so that bank and exclusive groups match the new
  // part.
  if (!set_drum_part(p, ch, drum)) return;
  // The event decides drum or melodic; an XG bank MSB does not undo it.
  program_change(p, ch, p.synth.channel[ch].program, false);
  p.send_notify(NOTIFY_DRUM_PART, ch, drum ? 1 : 0, 0, 0, 1);
  notify_program(p, ch);
}

}  // namespace

void store_reverb_send(Player& p, int ch, int value) {
  Channel& c = p.synth.channel[ch];
  const int setting = p.settings.reverb_control;
  // The sent value is kept for a setting of 0 or more, and the reverb grouping is marked for
  // renewal. A negative setting replaces it: with -30, a send of 100 stores level and group 30.
  if (setting >= 0) {
    c.reverb_level = static_cast<int8_t>(value);
    p.synth.reverb_grouping_dirty = true;
  } else {
    c.reverb_group = -setting;
    c.reverb_level = static_cast<int8_t>(-setting);
  }
}

void store_chorus_send(Player& p, int ch, int value) {
  const int setting = p.settings.chorus_control;
  // Settings 0 and 1 keep the sent value; a negative one replaces it, so -40 stores 40 whatever
  // was sent.
  p.synth.channel[ch].chorus_level =
      static_cast<int8_t>(setting == 1 || setting == 0 ? value : -setting);
}

SpecialPatch* special_patch_of(Player& p, int number) {
  // Number 0 means no special patch, and a number past the table gives null. A slot within range
  // can be empty too, so callers must test the result.
  if (number <= 0 || number >= static_cast<int>(p.inst.special_patch.size())) return nullptr;
  return p.inst.special_patch[number].get();
}

void dispatch_event(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  // Wraps the number into the 32 channel records (33 becomes 1), so the reference below stays in
  // range. The WRD and Sherry cases use the raw e.channel instead, as part of their data.
  const int ch = e.channel & (MAX_CHANNELS - 1);
  Channel& c = s.channel[ch];
  switch (e.type) {
    case ME_NOTEOFF:
      note_off(p, e);
      break;
    case ME_NOTEON:
      note_on(p, e);
      break;
    case ME_KEYPRESSURE:
      apply_pressure(p, ch, e.a, e.b);
      break;
    case ME_CHANNEL_PRESSURE:
      if (p.settings.channel_pressure) apply_pressure(p, ch, -1, e.a);
      break;
    case ME_PROGRAM:
      program_change(p, ch, e.a);
      notify_program(p, ch);
      break;
    case ME_PITCHWHEEL:
      // Joins two 7-bit halves, low one first: a = 0 and b = 64 give 8192, the centre.
      c.pitch_bend = e.a + 128 * e.b;
      // The cached factor must be dropped before the frequencies are recomputed, or the old bend
      // would still apply.
      c.pitch_factor = 0.0;
      compute_channel_frequencies(p, ch);
      p.send_notify(NOTIFY_PITCH_BEND, ch, c.pitch_bend, 0, 0, 1);
      break;
    case ME_TONE_BANK_MSB:
      // Bank bytes are only stored here; program_change uses them when the next program change
      // arrives.
      c.bank_msb = static_cast<int8_t>(e.a);
      break;
    case ME_TONE_BANK_LSB:
      c.bank_lsb = static_cast<int8_t>(e.a);
      break;
    case ME_MODULATION_WHEEL:
      // Stored as a quarter of the controller value, so 127 becomes 31.
      c.mod_wheel = static_cast<int8_t>(e.a / 4);
      for (int i = 0; i < s.voice_high_water; i++) {
        Voice& vr = s.voice[i];
        if (vr.status == VoiceFree || vr.channel != ch) continue;
        // Voices hold their own copy of the wheel value, so each one is updated, its vibrato delay
        // cleared, and its frequency recomputed.
        vr.mod_wheel = c.mod_wheel;
        vr.vib_delay = 0;
        compute_frequency(p, i);
      }
      p.send_notify(NOTIFY_MOD_WHEEL, ch, c.mod_wheel, 0, 0, 1);
      break;
    case ME_MAINVOLUME:
      c.volume = static_cast<int8_t>(e.a);
      // The mask leaves out VoiceOff, so voices already released are not refreshed for the new
      // volume.
      refresh_voices(p, ch, VoiceOn | VoiceSustained);
      p.send_notify(NOTIFY_VOLUME, ch, c.volume, 0, 0, 1);
      break;
    case ME_EXPRESSION:
      c.expression = static_cast<int8_t>(e.a);
      refresh_voices(p, ch, VoiceOn | VoiceSustained);
      p.send_notify(NOTIFY_EXPRESSION, ch, c.expression, 0, 0, 1);
      break;
    case ME_PAN:
      c.pan = static_cast<int8_t>(e.a);
      // An explicit pan ends random panning. Voices already sounding move only with fast panning
      // on.
      c.pan_random = 0;
      if (p.settings.fast_panning) adjust_panning(p, ch);
      p.send_notify(NOTIFY_PANNING, ch, c.pan, 0, 0, 1);
      break;
    case ME_SUSTAIN:
      set_sustain(p, ch, e.a);
      p.send_notify(NOTIFY_SUSTAIN, ch, e.a >= 64 ? 1 : 0, 0, 0, 1);
      break;
    case ME_PORTAMENTO_TIME_MSB:
      c.porta_time_msb = e.a;
      set_portamento_time(p, ch);
      break;
    case ME_PORTAMENTO_TIME_LSB:
      c.porta_time_lsb = e.a;
      set_portamento_time(p, ch);
      break;
    case ME_PORTAMENTO:
      c.portamento = e.a >= 64 ? 1 : 0;
      // Off: the channel and its voices lose portamento (compute_portamento
      // with portamento off clears it all).
      if (!c.portamento) compute_portamento(p, ch);
      break;
    case ME_DATA_ENTRY_MSB:
    case ME_DATA_ENTRY_LSB:
    case ME_RPN_INC:
    case ME_RPN_DEC:
    case ME_NRPN_LSB:
    case ME_NRPN_MSB:
    case ME_RPN_LSB:
    case ME_RPN_MSB:
      // The true lets the change reach sounding voices as well as the channel record.
      param_event(p, ch, e, true);
      break;
    case ME_REVERB_EFFECT:
      reverb_event(p, ch, e.a);
      break;
    case ME_CHORUS_EFFECT:
      chorus_event(p, ch, e.a);
      break;
    case ME_ALL_SOUNDS_OFF:
      all_sounds_off(p, ch);
      break;
    case ME_RESET_CONTROLLERS:
      reset_controllers(p, ch);
      // A controller reset also ends an RPN null: data entries count again
      // once an address is given.
      c.rpn_null_seen = 0;
      announce_channel(p, ch);
      break;
    case ME_ALL_NOTES_OFF:
      all_notes_off(p, ch);
      break;
    case ME_MONO:
      c.mono = 1;
      all_notes_off(p, ch);
      break;
    case ME_POLY:
      c.mono = 0;
      all_notes_off(p, ch);
      break;
    case ME_RANDOM_PAN:
      c.pan = static_cast<int8_t>(synth_random(p, 128));
      // While this flag is set, drum_note_pan leaves sounding voices where they are; the next
      // ME_PAN clears it.
      c.pan_random = 1;
      break;
    case ME_SET_PATCH:
      c.special_patch_no = e.a;
      // The offset lives in the patch, not the channel, so selecting the patch clears it for every
      // channel that uses the same number.
      if (SpecialPatch* sp = special_patch_of(p, e.a)) sp->sample_offset = 0;
      notify_program(p, ch);
      break;
    case ME_DRUMPART:
      drum_part(p, ch, e.a != 0);
      break;
    case ME_KEYSHIFT:
      // The shift arrives with 64 added: 64 means none and 67 means +3 semitones. Only a real
      // change silences the channel, and it does so before the new shift is stored.
      if (e.a - 64 != c.key_shift) {
        all_sounds_off(p, ch);
        c.key_shift = static_cast<int8_t>(e.a - 64);
      }
      break;
    case ME_TEMPO:
      s.current_tempo = event_tempo(e);
      p.send_notify(NOTIFY_TEMPO, s.current_tempo, 0, 0, 0, 1);
      break;
    case ME_CHORUS_TEXT:
    case ME_LYRIC:
    case ME_MARKER:
    case ME_INSERT_TEXT:
    case ME_TEXT:
    case ME_KARAOKE_LYRIC:
      p.send_notify(NOTIFY_TEXT, event_word(e), 0, 0, 0, 1);
      break;
    case ME_GSLCD:
      p.send_notify(NOTIFY_GSLCD, event_word(e), 0, 0, 0, 1);
      break;
    case ME_MASTER_VOLUME:
      // Order matters: the word feeds the gain, and the gain must be current before voices are
      // refreshed. Channel -1 reaches the voices of all channels.
      s.master_volume_word = event_word(e);
      compute_master_gain(p);
      refresh_voices(p, -1, VoiceOn | VoiceSustained);
      break;
    case ME_RESET:
      // Passing true kills the sounding voices and announces every channel's reset state.
      reset_system_mode(p, e.a, true);
      break;
    case ME_NOTE_STEP:
      p.send_notify(NOTIFY_BEAT, event_word(e), 0, 0, 0, 1);
      if (p.midi.wrd_in_use && p.wrd.tracer) p.wrd.tracer->update();
      break;
    case ME_PATCH_OFFS:
      // Applies to the patch the channel has selected; without one the event has no effect.
      if (SpecialPatch* sp = special_patch_of(p, c.special_patch_no))
        sp->sample_offset = event_word(e);
      break;
    case ME_WRD:
      queue_wrd_command(p, e.channel, event_word(e));
      break;
    case ME_SHERRY:
      // Packs three event fields into one reference, channel lowest: channel 1, a 2 and b 3 give 1
      // + 512 + 196608 = 197121.
      queue_sherry_command(p, e.channel + 256 * e.a + 65536 * e.b);
      break;
    default:  // ME_EOT (the playback loop's) and the types without an action
      break;
  }
}
