#include "midi/module_voices.h"

#include <algorithm>

#include "base/player.h"
#include "midi/event.h"

namespace {

// Seven octaves of periods, descending; entry i + 1 is note i + 60.
constexpr std::array<int, 85> PERIOD_TABLE = {
    -1,  1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856, 808, 762, 720,
    678, 640,  604,  570,  538,  508,  480,  453,  428,  404,  381,  360, 339, 320, 302, 285, 269,
    254, 240,  226,  214,  202,  190,  180,  170,  160,  151,  143,  135, 127, 120, 113, 107, 101,
    95,  90,   85,   80,   75,   71,   67,   63,   60,   56,   53,   50,  47,  45,  42,  40,  37,
    35,  33,   31,   30,   28,   27,   25,   24,   22,   21,   20,   19,  18,  17,  16,  15,  14};

}  // namespace

int module_period_note(int period, int* fraction) {
  *fraction = 0;
  if (period < MODULE_PERIOD_MIN || period > MODULE_PERIOD_LIMIT) return -1;
  // Below note 60 (a sample played slower than at 1712: a low C5 speed) the
  // table's first octave serves, its periods doubled once an octave down.
  int shift = 0;
  while (period > (MODULE_PERIOD_MAX << shift)) shift++;
  auto entry = [shift](int i) { return PERIOD_TABLE[static_cast<size_t>(i)] << shift; };
  // The index i with table[i + 1] < period <= table[i] (entry 84 for 14).
  int lo = 1, hi = 84;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (entry(mid) >= period)
      lo = mid;
    else
      hi = mid - 1;
  }
  int i = lo;
  int note = i + 59 - 12 * shift;
  if (note > 127 || note < 0) return -1;
  if (period != entry(i)) *fraction = (entry(i) - period) * 256 / (entry(i) - entry(i + 1));
  return note;
}

int module_bend_value(int fraction) { return std::clamp(8192 + fraction * 8 / 15, 1, 16383); }

namespace {

// The widest bend the wheel reaches each way, in 1/256 semitone (just under
// the 60 semitones of its range).
constexpr int MAX_BEND = (16383 - 8192) * 15 / 8;

}  // namespace

void ModuleVoices::add(int channel, uint8_t type, int a, int b) {
  MidiEvent e;
  e.time = time_;
  e.type = type;
  e.channel = static_cast<uint8_t>(channel);
  e.a = static_cast<uint8_t>(a);
  e.b = static_cast<uint8_t>(b);
  add_event(player_, time_, e);
}

void ModuleVoices::bend(int channel, int fraction) {
  int value = module_bend_value(fraction);
  add(channel, ME_PITCHWHEEL, value & 0x7F, (value >> 7) & 0x7F);
}

void ModuleVoices::init(int bpm) {
  rewind_event_list(player_, 0, 1);
  time_ = 0;
  patch_offset_.fill(0);
  for (int n = 0; n < MODULE_CHANNELS; n++) {
    Channel& c = channels_[n];
    c = Channel{};
    c.pan = (n & 1) ? 127 : 0;
    add(n, ME_PAN, c.pan);
    add(n, ME_SET_PATCH, 1);
    add(n, ME_MAINVOLUME, 127);
    add(n, ME_RPN_LSB, 0);
    add(n, ME_RPN_MSB, 0);
    add(n, ME_DATA_ENTRY_MSB, 60);
    add(n, ME_DRUMPART, 0);
  }
  time_ = 1;
  set_bpm(bpm);
}

void ModuleVoices::set_bpm(int bpm) {
  if (bpm <= 0) return;
  int tempo = 60000000 / bpm;
  MidiEvent e;
  e.time = time_;
  e.type = ME_TEMPO;
  e.channel = static_cast<uint8_t>(tempo & 0xFF);
  e.b = static_cast<uint8_t>((tempo >> 8) & 0xFF);
  e.a = static_cast<uint8_t>((tempo >> 16) & 0xFF);
  add_event(player_, time_, e);
}

void ModuleVoices::end() {
  time_ += 100;
  for (int n = 0; n < MODULE_CHANNELS; n++) add(n, ME_ALL_NOTES_OFF, 0);
}

void ModuleVoices::voice_volume(int channel, int volume) {
  if (channel < 0 || channel >= MODULE_CHANNELS) return;
  Channel& c = channels_[channel];
  if (volume == c.volume) return;
  c.volume = volume;
  add(channel, ME_EXPRESSION, volume < 255 ? std::max(volume, 0) / 2 : 127);
}

void ModuleVoices::voice_panning(int channel, int panning) {
  if (channel < 0 || channel >= MODULE_CHANNELS) return;
  if (panning == MODULE_PAN_SURROUND) panning = 128;
  panning = std::clamp(panning, 0, 255);
  Channel& c = channels_[channel];
  if (panning == c.pan) return;
  c.pan = panning;
  add(channel, ME_PAN, panning * 127 / 255);
}

void ModuleVoices::voice_period(int channel, int period) {
  if (channel < 0 || channel >= MODULE_CHANNELS) return;
  Channel& c = channels_[channel];
  c.period = period;
  if (c.note < 0) return;
  int fraction = 0;
  int note = module_period_note(period, &fraction);
  if (note < 0) return;
  // The sounding note goes on sounding: a slide, vibrato or arpeggio moves
  // its pitch with the wheel, as the module player moves its voice, so the
  // sample does not start again at every semitone, and no released note
  // lingers on the channel to take the wheel's next value.  Only a pitch
  // beyond the wheel's range starts the sample again there.
  const int offset = (note - c.note) * 256 + fraction;
  if (offset >= -MAX_BEND && offset <= MAX_BEND) {
    if (offset != c.bend_fraction) {
      c.bend_fraction = offset;
      bend(channel, offset);
    }
    return;
  }
  add(channel, ME_NOTEOFF, c.note, 0);
  if (fraction != c.bend_fraction) {
    c.bend_fraction = fraction;
    bend(channel, fraction);
  }
  c.note = note;
  add(channel, ME_NOTEON, note, 127);
}

void ModuleVoices::voice_play(int channel, int patch, uint32_t offset) {
  if (channel < 0 || channel >= MODULE_CHANNELS) return;
  Channel& c = channels_[channel];
  int fraction = 0;
  int note = module_period_note(c.period, &fraction);
  if (note < 0 || patch < 1 || patch > 255) return;
  if (patch != c.patch) {
    c.patch = patch;
    add(channel, ME_SET_PATCH, patch);
    patch_offset_[patch] = 0;
  }
  // ME_PATCH_OFFS carries 16 bits; a longer offset starts as far in as it can.
  offset = std::min<uint32_t>(offset, 0xFFFF);
  if (offset != patch_offset_[patch]) {
    patch_offset_[patch] = offset;
    add(channel, ME_PATCH_OFFS, offset & 0xFF, (offset >> 8) & 0xFF);
  }
  if (fraction != c.bend_fraction) {
    c.bend_fraction = fraction;
    bend(channel, fraction);
  }
  c.note = note;
  add(channel, ME_NOTEON, note, 127);
}

void ModuleVoices::voice_stop(int channel) {
  if (channel < 0 || channel >= MODULE_CHANNELS) return;
  Channel& c = channels_[channel];
  if (c.note < 0) return;
  add(channel, ME_NOTEOFF, c.note, 0);
  c.note = -1;
}

bool ModuleVoices::voice_stopped(int channel) const {
  if (channel < 0 || channel >= MODULE_CHANNELS) return true;
  return channels_[channel].note < 0;
}
