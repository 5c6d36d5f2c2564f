// The event list: sorted insertion behind a cursor, the event limit, the
// text table, the file records, controller mapping and quarter-note steps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "base/player.h"
#include "io/text_code.h"
#include "midi/event.h"
#include "midi/midi_state.h"

namespace {

// Indexed directly by ME_ value, so the order must match the enum in midi/event.h. A name left out
// shifts all later ones and leaves a null pointer in the last slot.
constexpr const char* EVENT_NAMES[ME_NAMED_COUNT] = {
    "ME_NONE",
    "ME_NOTEOFF",
    "ME_NOTEON",
    "ME_KEYPRESSURE",
    "ME_PROGRAM",
    "ME_CHANNEL_PRESSURE",
    "ME_PITCHWHEEL",
    "ME_TONE_BANK_MSB",
    "ME_TONE_BANK_LSB",
    "ME_MODULATION_WHEEL",
    "ME_BREATH",
    "ME_FOOT",
    "ME_MAINVOLUME",
    "ME_BALANCE",
    "ME_PAN",
    "ME_EXPRESSION",
    "ME_SUSTAIN",
    "ME_PORTAMENTO_TIME_MSB",
    "ME_PORTAMENTO_TIME_LSB",
    "ME_PORTAMENTO",
    "ME_PORTAMENTO_CONTROL",
    "ME_DATA_ENTRY_MSB",
    "ME_DATA_ENTRY_LSB",
    "ME_SOSTENUTO",
    "ME_SOFT_PEDAL",
    "ME_HARMONIC_CONTENT",
    "ME_RELEASE_TIME",
    "ME_ATTACK_TIME",
    "ME_BRIGHTNESS",
    "ME_REVERB_EFFECT",
    "ME_TREMOLO_EFFECT",
    "ME_CHORUS_EFFECT",
    "ME_CELESTE_EFFECT",
    "ME_PHASER_EFFECT",
    "ME_RPN_INC",
    "ME_RPN_DEC",
    "ME_NRPN_LSB",
    "ME_NRPN_MSB",
    "ME_RPN_LSB",
    "ME_RPN_MSB",
    "ME_ALL_SOUNDS_OFF",
    "ME_RESET_CONTROLLERS",
    "ME_ALL_NOTES_OFF",
    "ME_MONO",
    "ME_POLY",
    "ME_RANDOM_PAN",
    "ME_SET_PATCH",
    "ME_DRUMPART",
    "ME_KEYSHIFT",
    "ME_TEMPO",
    "ME_CHORUS_TEXT",
    "ME_LYRIC",
    "ME_GSLCD",
    "ME_MARKER",
    "ME_INSERT_TEXT",
    "ME_TEXT",
    "ME_KARAOKE_LYRIC",
    "ME_MASTER_VOLUME",
    "ME_RESET",
    "ME_NOTE_STEP",
    "ME_PATCH_OFFS",
    "ME_TIMESIG",
    "ME_WRD",
    "ME_SHERRY",
    "ME_BARMARKER",
    "ME_STEP",
};

// Controller number -> event type (ME_NONE = unmapped).
struct ControlMap {
  uint8_t controller;
  uint8_t type;
};
// Searched from the front by control_event_type, so the order does not matter, but a controller
// listed twice would only ever give its first entry.
constexpr ControlMap CONTROL_TABLE[] = {
    {0, ME_TONE_BANK_MSB},
    {1, ME_MODULATION_WHEEL},
    {2, ME_BREATH},
    {4, ME_FOOT},
    {5, ME_PORTAMENTO_TIME_MSB},
    {6, ME_DATA_ENTRY_MSB},
    {7, ME_MAINVOLUME},
    {8, ME_BALANCE},
    {10, ME_PAN},
    {11, ME_EXPRESSION},
    {32, ME_TONE_BANK_LSB},
    {37, ME_PORTAMENTO_TIME_LSB},
    {38, ME_DATA_ENTRY_LSB},
    {64, ME_SUSTAIN},
    {65, ME_PORTAMENTO},
    {66, ME_SOSTENUTO},
    {67, ME_SOFT_PEDAL},
    {71, ME_HARMONIC_CONTENT},
    {72, ME_RELEASE_TIME},
    {73, ME_ATTACK_TIME},
    {74, ME_BRIGHTNESS},
    {84, ME_PORTAMENTO_CONTROL},
    {91, ME_REVERB_EFFECT},
    {92, ME_TREMOLO_EFFECT},
    {93, ME_CHORUS_EFFECT},
    {94, ME_CELESTE_EFFECT},
    {95, ME_PHASER_EFFECT},
    {96, ME_RPN_INC},
    {97, ME_RPN_DEC},
    {98, ME_NRPN_LSB},
    {99, ME_NRPN_MSB},
    {100, ME_RPN_LSB},
    {101, ME_RPN_MSB},
    {120, ME_ALL_SOUNDS_OFF},
    {121, ME_RESET_CONTROLLERS},
    {123, ME_ALL_NOTES_OFF},
    {126, ME_MONO},
    {127, ME_POLY},
};

}  // namespace

// The table covers 0..65 and the two markers 254 and 255 are tested apart, so negative values and
// 66..253 give "Unknown".
const char* event_name(int type) {
  if (type >= 0 && type < ME_NAMED_COUNT) return EVENT_NAMES[type];
  if (type == ME_LAST) return "ME_LAST";
  if (type == ME_EOT) return "ME_EOT";
  return "Unknown";
}

// ---- EventTextTable -------------------------------------------------------

void EventTextTable::clear() {
  // Entry 0 must exist at all times, because index 0 stands for "no text" in events and for
  // failure in add. Clearing also lifts a freeze, so the next file can collect again.
  entries_.assign(1, std::string(1, '\0'));
  frozen_ = false;
}

int EventTextTable::add(uint8_t type, const char* text, size_t length) {
  // The highest index handed out is 32765, which fits the two data bytes a and b of an event.
  if (frozen_ || entries_.size() >= static_cast<size_t>(MAX_EVENT_TEXTS)) return 0;
  std::string entry;
  entry.reserve(length + 1);
  entry.push_back(static_cast<char>(type));
  entry.append(text, length);
  entries_.push_back(std::move(entry));
  return static_cast<int>(entries_.size()) - 1;
}

void EventTextTable::set_type(int index, uint8_t type) {
  // Entry 0 is shared by all events whose text could not be stored, so its type byte must stay 0.
  if (index <= 0 || index >= count()) return;
  entries_[static_cast<size_t>(index)][0] = static_cast<char>(type);
}

const char* EventTextTable::entry(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  // Points into a string held by the vector; a later add or clear can make the pointer invalid, so
  // it should not be kept while texts are still being collected.
  return entries_[static_cast<size_t>(index)].c_str();
}

const char* EventTextTable::text(int index) const {
  if (index == 0) return "";
  const char* e = entry(index);
  return e ? e + 1 : nullptr;
}

// ---- MidiFileInfoList -----------------------------------------------------

MidiFileInfo* MidiFileInfoList::find(const char* name, bool create, uint32_t drum_channels,
                                     uint32_t drum_channel_mask) {
  // A null name and an empty name share one record.
  if (!name) name = "";
  // The drum arguments matter only for a new record; an existing one is returned with the values
  // it already has.
  for (auto& r : records_)
    if (r->file_name == name) return r.get();
  if (!create) return nullptr;
  auto r = std::make_unique<MidiFileInfo>();
  r->file_name = name;
  r->drum_channels = drum_channels;
  r->drum_channel_mask = drum_channel_mask;
  // The vector holds pointers to the records, so its growth moves only the pointers and addresses
  // given out earlier stay valid.
  records_.push_back(std::move(r));
  return records_.back().get();
}

// ---- EventList ------------------------------------------------------------

MidiEventNode* EventList::new_node() {
  void* space = pool_.allocate(sizeof(MidiEventNode));
  // Built in place in pool memory. No destructor is run for nodes, so MidiEventNode must stay free
  // of members that own anything.
  return new (space) MidiEventNode{};
}

void EventList::release() {
  // The map, head, cursor and last pointer all refer to pool memory, so they are dropped together
  // with it. A null head is what insert and place_cursor take as "no list".
  pool_.release();
  last_at_time_.clear();
  head_ = cursor_ = last_ = nullptr;
  count_ = 0;
}

void EventList::reset(Player& player) {
  // The pool is tied to the player once, on the first reset; later resets reuse the binding.
  if (!pool_bound_) {
    pool_.init(player);
    pool_bound_ = true;
  }
  release();
  // The head is not entered in last_at_time_, which is why insert names it as the fallback. As it
  // counts as a node, 524286 real events fit.
  head_ = new_node();
  cursor_ = last_ = head_;
  count_ = 1;
  overflow = false;
  track = 0;
  port = 0;
  chorus_text = 0;
  karaoke = 0;
}

int EventList::insert(const MidiEvent& event) {
  if (!head_ || count_ >= MAX_MIDI_EVENTS) return -1;
  // After the last node whose time is not later (the head when none is).
  const bool at_cursor = (cursor_ == head_ || cursor_->event.time <= event.time) &&
                         (!cursor_->next || cursor_->next->event.time > event.time);
  // Readers mostly append near the cursor, which needs no lookup. Otherwise the map finds the
  // spot: with events at 10, 10 and 20 and the cursor on 20, a new event at 10 finds the entry for
  // 20, steps back to the second 10 and goes in behind it. Events of equal time thus keep their
  // order of arrival.
  if (!at_cursor) {
    auto later = last_at_time_.upper_bound(event.time);
    cursor_ = later == last_at_time_.begin() ? head_ : std::prev(later)->second;
  }
  MidiEventNode* n = new_node();
  n->event = event;
  n->next = cursor_->next;
  cursor_->next = n;
  if (!n->next) last_ = n;
  cursor_ = n;
  // The new node always follows the others of its time, so it becomes the last one there. Without
  // this update, later events of the same time would be placed before it.
  last_at_time_[event.time] = n;
  count_++;
  return 0;
}

int32_t EventList::place_cursor(bool at_head) {
  if (!head_) return 0;
  // From the head, a track is merged into the events already present; from the last node, it
  // continues after them, and the returned time is where it starts.
  cursor_ = at_head ? head_ : last_;
  return cursor_->event.time;
}

// ---- operations -----------------------------------------------------------

void begin_event_list(Player& player) {
  MidiState& m = player.midi;
  m.events.reset(player);
  // Text events hold indexes into this table, so events and texts must be emptied together.
  m.texts.clear();
  m.chorus_text = ChorusTextBlocks{};
}

int32_t rewind_event_list(Player& player, int track, int from_start) {
  EventList& list = player.midi.events;
  list.track = track;
  // Port and chorus-text state belong to one track and start afresh, while the karaoke state
  // belongs to the file and is carried from track to track.
  list.port = 0;
  list.chorus_text = 0;
  player.midi.chorus_text = ChorusTextBlocks{};
  // The karaoke layout: "@KMIDI" in track 1 sets state 1; the lyrics then
  // live in track 2 (state 2) and state 3 ends them.
  if (list.karaoke == 1 && track == 2)
    list.karaoke = 2;
  else if (list.karaoke == 2 && track == 3)
    list.karaoke = 3;
  return list.place_cursor(from_start != 0);
}

int add_event(Player& player, int32_t time, const MidiEvent& event) {
  EventList& list = player.midi.events;
  // A list that was never reset, or was released, fails quietly; the message below is for the
  // limit alone.
  if (!list.head()) return -1;
  MidiEvent e = event;
  e.time = time;
  if (list.insert(e) == 0) return 0;
  // The flag stays set until the next reset, which keeps the message to one per list.
  // add_note_steps also reads it to stop early.
  if (!list.overflow) {
    player.message(MSG_ERROR, LEVEL_NORMAL, "Maxmum number of events is exceeded");
    list.overflow = true;
  }
  return -1;
}

int control_event_type(int controller) {
  for (const ControlMap& c : CONTROL_TABLE)
    if (c.controller == controller) return c.type;
  return ME_NONE;
}

void add_control_event(Player& player, int32_t time, int channel, int controller, int value) {
  int type = control_event_type(controller);
  if (type == ME_NONE) {
    player.message(MSG_INFO, LEVEL_DEBUG, "(Control ch=%d %d: %d)", channel, controller, value);
    return;
  }
  MidiEvent e;
  e.type = static_cast<uint8_t>(type);
  e.channel = static_cast<uint8_t>(channel);
  // Out-of-range values are limited, not wrapped: 200 is stored as 127 and -5 as 0.
  e.a = static_cast<uint8_t>(std::clamp(value, 0, 127));
  add_event(player, time, e);
}

MidiEvent add_text_event(Player& player, const char* text, size_t length, bool convert) {
  MidiEvent e;
  // Declared outside the block because text points into it until add has copied the bytes.
  std::string converted;
  if (convert) {
    converted = convert_output_text(player, text, length);
    text = converted.c_str();
    length = converted.size();
  }
  int index = player.midi.texts.add(ME_NONE, text, length);
  e.type = ME_NONE;
  e.channel = 0;
  // Splits the index so that event_word can join it again: index 300 gives a = 44 and b = 1, and
  // 44 + 256 x 1 = 300.
  e.a = static_cast<uint8_t>(index & 0xFF);
  e.b = static_cast<uint8_t>(index >> 8);
  return e;
}

int add_text_event_at(Player& player, int32_t time, MidiEvent event, uint8_t type) {
  // The stored type byte and the event's type must agree, so both are set here. With index 0 the
  // table is left alone, but the event is still inserted.
  player.midi.texts.set_type(event_word(event), type);
  event.type = type;
  return add_event(player, time, event);
}

const char* event_text(const Player& player, int index) { return player.midi.texts.text(index); }

MidiFileInfo* midi_file_info(Player& player, const char* name, bool create) {
  MidiState& m = player.midi;
  // The settings are copied on the first call only; while the flag stays set, later changes to
  // them do not reach new records.
  if (!m.drum_channels_taken) {
    m.drum_channels = player.settings.drum_channels;
    m.drum_channel_mask = player.settings.drum_channel_mask;
    m.drum_channels_taken = true;
  }
  return m.file_infos.find(name, create, m.drum_channels, m.drum_channel_mask);
}

int collect_time_signatures(const Player& player, TimeSignature* out, int max_count) {
  if (max_count <= 0) return 0;
  const MidiEventNode* n = player.midi.events.head();
  int count = 0;
  for (; n; n = n->next) {
    const MidiEvent& e = n->event;
    if (e.type != ME_TIMESIG || e.channel != 0) continue;
    // A song whose first signature comes late is given 4/4 from the start: a single 3/4 at tick
    // 480 yields 4/4 at 0 and 3/4 at 480. With room for one entry, only the 4/4 is returned.
    if (count == 0 && e.time > 0) {
      out[0] = TimeSignature{0, 4, 4};
      count = 1;
      if (count == max_count) break;
    }
    if (count > 0) {
      TimeSignature& prev = out[count - 1];
      // A repeat of the signature in force adds nothing, and of several at one time the last wins,
      // so the output has one entry per time.
      if (prev.numerator == e.a && prev.denominator == e.b) continue;
      if (prev.time == e.time) {
        prev.numerator = e.a;
        prev.denominator = e.b;
        continue;
      }
    }
    if (count == max_count) break;
    out[count++] = TimeSignature{e.time, e.a, e.b};
  }
  return count;
}

void add_note_steps(Player& player, int division) {
  EventList& list = player.midi.events;
  if (division <= 0) return;
  // Taken before inserting, so the end stays fixed. With division 480 and a last event at 1000,
  // steps 0, 1 and 2 go to ticks 0, 480 and 960.
  int32_t end = list.last_time();
  int32_t step = 0;
  // The tick is 64-bit because adding the division close to the top of the int32_t range would
  // overflow.
  for (int64_t t = 0; t < end; t += division, ++step) {
    if (list.overflow) break;
    MidiEvent e;
    e.type = ME_NOTE_STEP;
    // Only 16 bits of the step number are kept, so step 65536 is stored as 0 again.
    e.a = static_cast<uint8_t>(step & 0xFF);
    e.b = static_cast<uint8_t>((step >> 8) & 0xFF);
    add_event(player, static_cast<int32_t>(t), e);
  }
}

void dump_event(Player& player, int32_t time, const MidiEvent& event) {
  player.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "Midi Event %d: %s %d %d %d", time,
                 event_name(event.type), event.channel, event.a, event.b);
}
