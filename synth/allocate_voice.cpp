// Voice slots: allocation for a new note and stealing when none is free.
#include "base/player.h"
#include "instruments/instrument.h"
#include "midi/event.h"
#include "synth/modulation.h"
#include "synth/synth_state.h"
#include "synth/voices.h"

namespace {

// A slot the current note-on has already started a layer in.
bool is_fresh(const SynthState& s, int v) {
  for (int i = 0; i < s.fresh_count; i++)
    if (s.fresh_slots[i] == v) return true;
  return false;
}

}  // namespace

// A voice without a sample is never protected. Stealing spares protected drums in passes 1, 2 and
// 5, though other passes can still take them.
bool is_protected_drum(const Player& p, int v) {
  const Voice& vr = p.synth.voice[v];
  return is_drum_channel(p, vr.channel) && vr.sample && vr.sample->sample_rate == 0;
}

// Drops only the free slots at the top. With a mark of 5, slots 3 and 4 free and slot 2 busy, it
// becomes 3; a free slot lower down stays inside.
void trim_voice_high_water(Player& p) {
  SynthState& s = p.synth;
  while (s.voice_high_water > 0 && s.voice[s.voice_high_water - 1].status == VoiceFree)
    s.voice_high_water--;
}

int allocate_voice(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  const int ch = e.channel & 31;
  const Channel& c = s.channel[ch];
  const int note = voice_note(p, ch, e.a);
  // With overlap serials on, a held voice of the same note keeps sounding and only sustained or
  // released ones are cut.
  const uint8_t kill_mask =
      overlap_serials_on(p) ? static_cast<uint8_t>(VoiceSustained | VoiceOff)
                            : static_cast<uint8_t>(VoiceOn | VoiceSustained | VoiceOff | VoiceDie);
  // The first group holding the note decides; later groups are not looked at.
  const AlternateAssign* group = nullptr;
  for (const AlternateAssign* a = c.alt_groups; a; a = a->next.get())
    if (a->has_note(note)) {
      group = a;
      break;
    }

  int free_slot = -1;
  for (int i = 0; i < s.voice_high_water; i++) {
    Voice& vr = s.voice[i];
    if (vr.status == VoiceFree) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    // Fresh slots are skipped so that the layers of one note-on do not cut each other.
    if (vr.channel != ch || is_fresh(s, i) || vr.status == VoiceDie) continue;
    const bool same_note = vr.note == note;
    // A mono channel cuts whatever the note. With alternate groups, the same note is cut even when
    // the mask would spare it, and so are members of the chosen group.
    if (((vr.status & kill_mask) && same_note) || c.mono ||
        (c.alt_groups && (same_note || (group && group->has_note(vr.note)))))
      kill_voice(p, i);
  }
  if (free_slot >= 0) return free_slot;
  // With a mark of 7 and room for more, this returns slot 7 and raises the mark to 8.
  if (s.voice_high_water < s.voices) return s.voice_high_water++;
  return steal_voice(p);
}

// Each pass tries another kind of victim and the first to find one ends the search. The quietest
// candidate wins, the lowest slot on a tie.
int steal_voice(Player& p) {
  SynthState& s = p.synth;
  int chosen = -1;
  for (int pass = 1; pass <= 6 && chosen < 0; pass++) {
    // Counted on reaching pass 5, so a call adds to either lost_notes or cut_notes, not both.
    if (pass == 5) s.lost_notes++;
    int32_t quietest = 0;
    for (int i = 0; i < s.voice_high_water; i++) {
      const Voice& vr = s.voice[i];
      if (vr.status == VoiceFree || is_fresh(s, i)) continue;
      bool candidate = false;
      switch (pass) {
        case 1:
          candidate = vr.status == VoiceOff && !is_protected_drum(p, i);
          break;
        case 2:
          candidate = vr.status == VoiceDie || (vr.status == VoiceOff && !is_protected_drum(p, i));
          break;
        case 3:
          candidate = (vr.status & VoiceSustained) != 0;
          break;
        case 4:
          candidate = vr.chorus_partner < i;
          break;
        case 5:
          candidate = !is_protected_drum(p, i);
          break;
        default:
          candidate = true;
          break;
      }
      if (!candidate) continue;
      const int32_t loudness = voice_loudness(vr);
      if (chosen < 0 || loudness < quietest) {
        chosen = i;
        quietest = loudness;
      }
    }
    if (chosen < 0) continue;
    if (pass <= 4) s.cut_notes++;
    if (pass == 4) {
      // The second voice of a chorus pair goes; its partner sounds alone at
      // the note's full velocity and the channel's panning.
      const int partner = s.voice[chosen].chorus_partner;
      Voice& base = s.voice[partner];
      // Doubling stops at 255: 50 becomes 100, 130 becomes 255.
      base.velocity = static_cast<uint8_t>(base.velocity * 2 > 255 ? 255 : base.velocity * 2);
      const int8_t pan = s.channel[base.channel].pan;
      base.pan = pan != -1 ? pan : base.sample->panning;
      refresh_amplitude(p, partner);
    }
  }
  // Reached when fresh slots leave no candidate; slot 0 is then taken regardless.
  if (chosen < 0) chosen = 0;
  free_voice(p, chosen);
  notify_note(p, chosen);
  return chosen;
}
