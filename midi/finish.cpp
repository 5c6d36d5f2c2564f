// Event-list finishing: channel folding, drum channels, per-channel bank and
// program state, instrument marking, the tempo map and leading silence.
#include "midi/finish.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/output_format.h"
#include "base/player.h"
#include "instruments/instrument.h"
#include "midi/instrument_marker.h"
#include "midi/midi_state.h"
#include "midi/sysex.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

// Equals the number of bits in the drum, mask and quiet-channel words, so a channel below this
// limit is always a valid shift.
constexpr int CHANNELS = 32;
constexpr int32_t DEFAULT_TEMPO = 500000;  // microseconds per quarter note

struct ChannelState {
  int bank = 0;  // tone bank, or drum set on a drum channel
  int bank_lsb = 0;
  int bank_msb = 0;
  int map = MAP_NONE;
  int program = 0;  // -1: every program replaced (-P)
};

// Holds the state for one pass over the list: the drum bits, the bank and program of each channel,
// and the banks already warned about. run folds the channels first, then replays the events in
// order, so each note is marked with the state in force at that point.
class Finisher {
 public:
  Finisher(Player& player, int division)
      : p_(player),
        m_(player.midi),
        s_(player.settings),
        rate_(finishing_output_rate(player)),
        division_(std::max(division, 1)) {}

  std::vector<MidiEvent> run(int32_t* count, int32_t* total_samples);

 private:
  bool is_drum(int ch) const { return (drum_ >> ch) & 1u; }
  // A masked channel has its drum status fixed; drum-part events, XG voice selection and folding
  // leave it unchanged.
  bool masked(int ch) const { return (m_.drum_channel_mask >> ch) & 1u; }
  void set_drum(int ch, bool on) {
    if (on)
      drum_ |= uint32_t{1} << ch;
    else
      drum_ &= ~(uint32_t{1} << ch);
  }
  bool bank_defined(int bank, bool drum) const {
    if (bank < 0 || bank > 127) return false;
    // Without a marker there is nothing to ask, so every bank in 0..127 counts as defined.
    return m_.marker ? m_.marker->bank_defined(bank, drum) : true;
  }
  // The bank itself when it exists, else bank 0 (warning once per bank).
  int checked_bank(int bank, bool drum, bool warn);
  int fold_channels();
  void start_channels(bool warn, bool after_reset);
  void mark_note(int ch, int note);
  // False when the program change is dropped.
  bool program_change(int ch, int program);

  Player& p_;
  MidiState& m_;
  const Settings& s_;
  const int32_t rate_;
  const int division_;
  uint32_t drum_ = 0;
  std::array<ChannelState, CHANNELS> ch_{};
  std::vector<int> warned_tone_banks_, warned_drum_sets_;
};

// Bank 0 is returned without being tested itself, so callers get it even when it is undefined too.
int Finisher::checked_bank(int bank, bool drum, bool warn) {
  if (bank_defined(bank, drum)) return bank;
  std::vector<int>& warned = drum ? warned_drum_sets_ : warned_tone_banks_;
  if (warn && std::find(warned.begin(), warned.end(), bank) == warned.end()) {
    warned.push_back(bank);
    p_.message(MSG_WARNING, LEVEL_VERBOSE,
               drum ? "Drum set %d is undefined" : "Tone bank %d is undefined", bank);
  }
  return 0;
}

// Ports 2 and up move into free channels; returns the highest channel used.
int Finisher::fold_channels() {
  // Works in two passes: the first notes which channels the song uses, the second picks a target
  // for each high channel when it is first met and applies it to all its events.
  std::array<bool, CHANNELS> used{};
  bool high = false;
  int highest = -1;
  for (const MidiEventNode* n = m_.events.head(); n; n = n->next) {
    if (!is_channel_event(n->event.type)) continue;
    int c = n->event.channel;
    // Every channel that is already taken counts, port 1 included, so a
    // moved channel never lands on one the song plays itself.
    if (c < CHANNELS) used[c] = true;
    if (c > 15) high = true;
    highest = std::max(highest, c);
  }
  // With nothing above channel 15 no event is changed. The result is -1 when the list has no
  // channel events.
  if (!high) return highest;

  // Sized for every value of the 8-bit channel field; -1 means not met yet.
  std::array<int16_t, 256> map;
  map.fill(-1);
  int max_channel = -1;
  for (MidiEventNode* n = m_.events.head(); n; n = n->next) {
    if (!is_channel_event(n->event.type)) continue;
    int c = n->event.channel;
    if (map[c] < 0) {
      int target = -1;
      // Tries the same channel number on each lower port within the 32. Channel 35 tries 3, then
      // 19; channel 20 tries only 4; channels 0..15 try nothing and stay.
      for (int j = c % 16; j < c && j < CHANNELS; j += 16) {
        if (!used[j]) {
          target = j;
          break;
        }
      }
      if (target >= 0) {
        p_.message(MSG_INFO, LEVEL_VERBOSE, "channel %d => %d", c, target);
      } else if (c >= CHANNELS) {
        // No free place: channel 35 shares channel 3 and the two parts are mixed. Channels 16..31
        // keep their own number instead.
        target = c % CHANNELS;
        p_.message(MSG_WARNING, LEVEL_VERBOSE, "channel %d => %d (mixed)", c, target);
      } else {
        target = c;
      }
      // Reserves the target, so the next high channel cannot take it as free.
      used[target] = true;
      map[c] = static_cast<int16_t>(target);
      max_channel = std::max(max_channel, target);
    }
    n->event.channel = static_cast<uint8_t>(map[c]);
  }

  // A port-1 channel that moved passes its drum status on.
  for (int c = 16; c < CHANNELS; c++) {
    int j = map[c];
    // Skips channels that are absent or did not move, and targets whose status is fixed. If drum
    // channel 26 moved to 10, channel 10 becomes a drum channel.
    if (j < 0 || j == c || masked(j)) continue;
    set_drum(j, is_drum(c));
  }
  return max_channel;
}

void Finisher::start_channels(bool warn, bool after_reset) {
  const bool xg = m_.system_mode == MODE_XG;
  for (int c = 0; c < CHANNELS; c++) {
    ChannelState& st = ch_[c];
    st.bank_lsb = 0;
    // In XG mode a bank MSB of 127 selects the drum kit, so a program change on these two channels
    // picks drums even when the song sends no bank select.
    st.bank_msb = (xg && (c == 9 || c == 25)) ? 127 : 0;
    st.program = s_.default_program[static_cast<size_t>(c)];
    if (is_drum(c)) {
      st.bank = 0;
    } else {
      // A forced tone bank wins over the default one, and either falls back to bank 0 if
      // undefined.
      int bank = s_.forced_tone_bank >= 0 ? s_.forced_tone_bank : s_.default_tone_bank;
      st.bank = checked_bank(bank, false, warn);
    }
    if (xg)
      st.map = (is_drum(c) || (after_reset && (c == 9 || c == 25))) ? MAP_XG_DRUM : MAP_XG_NORMAL;
    else
      st.map = MAP_NONE;
  }
}

void Finisher::mark_note(int c, int note) {
  ChannelState& st = ch_[c];
  InstrumentMarker* marker = m_.marker;
  if (is_drum(c)) {
    // The mapping works on copies, so the channel keeps the bank and program the song chose. The
    // bank is checked after mapping, since the mapped bank is the one to be marked.
    int set = st.bank, key = note;
    if (marker) marker->map_instrument(st.map, true, &set, &key);
    set = checked_bank(set, true, true);
    if (marker && key >= 0 && key <= 127) marker->mark(set, key, true);
  } else if (st.program != -1) {
    // On a melodic channel the program decides what is marked and the note plays no part. A
    // program of -1 skips this, as the song's own instrument is not used there.
    int bank = st.bank, program = st.program;
    if (marker) marker->map_instrument(st.map, false, &bank, &program);
    bank = checked_bank(bank, false, true);
    if (marker && program >= 0 && program <= 127) marker->mark(bank, program, false);
  }
}

bool Finisher::program_change(int c, int program) {
  ChannelState& st = ch_[c];
  int bank;
  // Bank select events only store their values; they take effect here, at the next program change.
  // In GS mode the LSB picks the map and the MSB the bank, in XG mode the MSB picks the kind of
  // voice and the LSB the bank, and otherwise the MSB is the bank.
  if (m_.system_mode == MODE_GS) {
    switch (st.bank_lsb) {
      case 0:
        break;
      case 1:
        p_.message(MSG_INFO, LEVEL_DEBUG, "(GS ch=%d SC-55 MAP)", c);
        st.map = is_drum(c) ? MAP_SC55_DRUM : MAP_SC55_TONE;
        break;
      case 2:
        p_.message(MSG_INFO, LEVEL_DEBUG, "(GS ch=%d SC-88 MAP)", c);
        st.map = is_drum(c) ? MAP_SC88_DRUM : MAP_SC88_TONE;
        break;
      case 3:
        p_.message(MSG_INFO, LEVEL_DEBUG, "(GS ch=%d SC-88Pro MAP)", c);
        st.map = is_drum(c) ? MAP_SC88PRO_DRUM : MAP_SC88PRO_TONE;
        break;
      default:
        p_.message(MSG_INFO, LEVEL_DEBUG, "(GS: ch=%d Strange bank LSB %d)", c, st.bank_lsb);
        break;
    }
    bank = st.bank_msb;
  } else if (m_.system_mode == MODE_XG) {
    auto choose = [&](const char* text, bool drum, int map) {
      p_.message(MSG_INFO, LEVEL_DEBUG, text, c);
      // Must come before the is_drum test below: after MSB 127 on an unmasked channel, the program
      // in this same call is already taken as a drum set.
      if (!masked(c)) set_drum(c, drum);
      st.map = map;
    };
    switch (st.bank_msb) {
      case 0:
        choose("(XG ch=%d Normal voice)", false, MAP_XG_NORMAL);
        break;
      case 64:
        choose("(XG ch=%d SFX voice)", false, MAP_XG_SFX64);
        break;
      case 126:
        choose("(XG ch=%d SFX kit)", true, MAP_XG_SFX126);
        break;
      case 127:
        choose("(XG ch=%d Drum kit)", true, MAP_XG_DRUM);
        break;
      default:
        p_.message(MSG_INFO, LEVEL_DEBUG, "(XG: ch=%d Strange bank MSB %d)", c, st.bank_msb);
        break;
    }
    bank = st.bank_lsb;
  } else {
    bank = st.bank_msb;
  }
  if (is_drum(c)) {
    // On a drum channel the program number selects the drum set: program 8 means set 8, whatever
    // bank was chosen.
    st.bank = program;
  } else {
    st.bank = s_.forced_tone_bank >= 0 ? s_.forced_tone_bank : bank;
    // The channel's program is fixed, so the event is dropped and st.program stays as it is. The
    // bank has already been updated by then.
    if (s_.default_program[static_cast<size_t>(c)] == -1) return false;
  }
  st.program = program;
  return true;
}

std::vector<MidiEvent> Finisher::run(int32_t* count, int32_t* total_samples) {
  EventList& list = m_.events;
  MidiFileInfo* info = m_.current_file_info;
  if (count) *count = 0;
  if (total_samples) *total_samples = 0;
  // A list never reset or already released gives an empty result with both counts 0.
  if (!list.head()) return {};

  if (info) {
    // The file's own drum settings replace the current ones before folding, which reads the mask.
    m_.drum_channels = info->drum_channels;
    m_.drum_channel_mask = info->drum_channel_mask;
  }
  drum_ = m_.drum_channels;
  const int max_channel = fold_channels();
  // The set playback starts from: the file's, with moved port-1 drums.
  m_.drum_channels = drum_;
  if (info) {
    info->drum_channels = drum_;  // playback resets its channels from the record
    info->max_channel = max_channel;
  }

  // The mode has to be selected before start_channels, which reads it to choose banks and maps.
  select_system_mode(p_, MODE_DEFAULT);
  start_channels(true, false);

  int64_t spt = samples_per_tick(DEFAULT_TEMPO, rate_, division_);
  p_.message(MSG_INFO, LEVEL_DEBUG, "Samples per delta-t: %d (correction %d)",
             static_cast<int>(spt >> 16), static_cast<int>(spt & 0xFFFF));

  std::vector<MidiEvent> out;
  // One more than the node count, for the ME_EOT added at the end.
  out.reserve(static_cast<size_t>(list.count()) + 1);
  // The total and the fraction are 64-bit: a long silence times the
  // fraction of samples per tick overflows 32 bits long before the total.
  int64_t total = 0;
  int64_t fraction = 0;
  int32_t prev_tick = 0;
  int silence = 2;  // 2 nothing sounded yet, 1 this event is the first, 0 sounding
  const bool tracing = p_.ctl && p_.ctl->trace;

  for (const MidiEventNode* n = list.head(); n; n = n->next) {
    MidiEvent e = n->event;
    if (is_channel_event(e.type)) {
      if (e.channel >= CHANNELS) e.channel = static_cast<uint8_t>(e.channel % CHANNELS);
      // Skipped before the switch, so a quiet channel neither marks instruments nor ends the
      // leading silence.
      if ((s_.quiet_channels >> e.channel) & 1u) continue;
    }
    // A real channel only for channel events; for others it is a data byte, such as the low tempo
    // bits, and must not index ch_.
    const int c = e.channel;
    bool keep = true;
    switch (e.type) {
      case ME_NONE:
        keep = false;
        break;
      case ME_NOTEON:
        if (silence == 2) silence = 1;
        mark_note(c, e.a);
        break;
      case ME_PROGRAM:
        keep = program_change(c, e.a);
        break;
      case ME_TONE_BANK_MSB:
        ch_[c].bank_msb = e.a;
        break;
      case ME_TONE_BANK_LSB:
        ch_[c].bank_lsb = e.a;
        break;
      case ME_DRUMPART:
        if (!masked(c)) set_drum(c, e.a != 0);
        break;
      case ME_CHORUS_TEXT:
      case ME_LYRIC:
      case ME_MARKER:
      case ME_INSERT_TEXT:
      case ME_TEXT:
      case ME_KARAOKE_LYRIC:
        // Index 0 means no text was stored, so there is nothing to show. Other texts end the
        // leading silence only when the interface traces playback.
        if (event_word(e) == 0)
          keep = false;
        else if (tracing && silence == 2)
          silence = 1;
        break;
      case ME_RESET: {
        select_system_mode(p_, e.a);
        // Adding half the rate rounds to the nearest second.
        int seconds = static_cast<int>((total + rate_ / 2) / rate_);
        p_.message(MSG_INFO, LEVEL_MORE, "MIDI reset at %d sec", seconds);
        start_channels(false, true);
        break;
      }
      case ME_NOTE_STEP:
        if (silence == 2) keep = false;
        break;
      case ME_WRD:
        if (m_.wrd_in_use && silence == 2) silence = 1;
        break;
      case ME_SHERRY:
        if (silence == 2) silence = 1;
        break;
      default:
        break;
    }
    // prev_tick is left alone for dropped events, so the next kept event covers their time as
    // well.
    if (!keep) continue;

    // Time advances only once something has sounded. If the first note is at tick 960 and the next
    // at 1440, the first gets sample 0; at 45.9375 samples per tick the second gets 480 x 45 =
    // 21600 whole samples plus 450 carried from the fraction, 22050 in all.
    if (e.time != prev_tick && silence == 0) {
      const int64_t dt = static_cast<int64_t>(e.time) - prev_tick;
      total += dt * (spt >> 16);
      fraction += dt * (spt & 0xFFFF);
      total += fraction >> 16;
      fraction &= 0xFFFF;
      // Event times are 32-bit, so a longer song is given up as a whole: the nodes are freed and
      // both counts stay 0.
      if (total > std::numeric_limits<int32_t>::max()) {
        p_.message(MSG_ERROR, LEVEL_NORMAL, "Overflow the sample counter");
        list.release();
        return {};
      }
    } else if (silence == 1) {
      silence = 0;
    }
    // Also updated during the leading silence, which is how that gap is left out of the total.
    prev_tick = e.time;

    // Handled after the time has advanced, so ticks up to this event use the old tempo and later
    // ones the new. Tempo changes within the leading silence count too.
    if (e.type == ME_TEMPO) {
      spt = samples_per_tick(event_tempo(e), rate_, division_);
      p_.message(MSG_INFO, LEVEL_DEBUG, "Samples per delta-t: %d (correction %d)",
                 static_cast<int>(spt >> 16), static_cast<int>(spt & 0xFFFF));
    }
    e.time = static_cast<int32_t>(total);
    out.push_back(e);
  }

  MidiEvent eot;
  eot.type = ME_EOT;
  eot.time = static_cast<int32_t>(total);
  out.push_back(eot);
  // The output holds copies, so the nodes can go. The list must be reset before it is filled
  // again.
  list.release();
  if (count) *count = static_cast<int32_t>(out.size());
  if (total_samples) *total_samples = static_cast<int32_t>(total);
  return out;
}

}  // namespace

int32_t finishing_output_rate(const Player& player) {
  const PlayMode* mode = player.out.play_mode;
  // The rate of the active play mode comes first; the setting is used only when no mode gives a
  // positive rate.
  if (mode && mode->rate > 0) return mode->rate;
  return output_rate_or_fallback(player.settings.output_rate);
}

int64_t samples_per_tick(int32_t tempo, int32_t rate, int32_t division) {
  if (division <= 0) division = 1;
  // Fixed point with 16 fraction bits: tempo 500000, rate 44100 and division 480 give 45.9375,
  // that is 45 whole samples and a fraction of 61440. The cast comes first because 500000 x 44100
  // already exceeds 32 bits.
  return static_cast<int64_t>(tempo) * rate * 65536 / (int64_t{1000000} * division);
}

std::vector<MidiEvent> finish_event_list(Player& player, int division, int32_t* count,
                                         int32_t* total_samples) {
  // A new object for each call, so no channel state or warning list carries over from the previous
  // song.
  Finisher finisher(player, division);
  return finisher.run(count, total_samples);
}
