// The event model shared by every reader and by playback: the MidiEvent
// record, the ME_ event types and their names, the event list readers fill
// (sorted insertion, 524287-event limit), the table of texts that text events
// point into, and the per-file information record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/common.h"

struct Player;

// One event.  `time` is in file ticks while reading, in output samples after
// finishing.
struct MidiEvent {
  int32_t time = 0;
  uint8_t type = 0;     // an ME_ value
  uint8_t channel = 0;  // 0..31 after finishing; a data byte for some types
  uint8_t a = 0;
  uint8_t b = 0;
};

// Event types.  The meaning of channel / a / b is given per type.
enum : uint8_t {
  ME_NONE = 0,              // no event (list head; dropped by finishing)
  ME_NOTEOFF = 1,           // a = note, b = velocity
  ME_NOTEON = 2,            // a = note, b = velocity 1..127
  ME_KEYPRESSURE = 3,       // a = note, b = pressure
  ME_PROGRAM = 4,           // a = program
  ME_CHANNEL_PRESSURE = 5,  // a = pressure
  ME_PITCHWHEEL = 6,        // a = low 7 bits, b = high 7 bits (centre 8192)
  ME_TONE_BANK_MSB = 7,     // a = bank select MSB (controller 0)
  ME_TONE_BANK_LSB = 8,     // a = bank select LSB (controller 32)
  ME_MODULATION_WHEEL = 9,  // a = value (the controller events: a = value)
  ME_BREATH = 10,
  ME_FOOT = 11,
  ME_MAINVOLUME = 12,
  ME_BALANCE = 13,
  ME_PAN = 14,
  ME_EXPRESSION = 15,
  ME_SUSTAIN = 16,
  ME_PORTAMENTO_TIME_MSB = 17,
  ME_PORTAMENTO_TIME_LSB = 18,
  ME_PORTAMENTO = 19,
  ME_PORTAMENTO_CONTROL = 20,
  ME_DATA_ENTRY_MSB = 21,
  ME_DATA_ENTRY_LSB = 22,
  ME_SOSTENUTO = 23,
  ME_SOFT_PEDAL = 24,
  ME_HARMONIC_CONTENT = 25,
  ME_RELEASE_TIME = 26,
  ME_ATTACK_TIME = 27,
  ME_BRIGHTNESS = 28,
  ME_REVERB_EFFECT = 29,
  ME_TREMOLO_EFFECT = 30,
  ME_CHORUS_EFFECT = 31,
  ME_CELESTE_EFFECT = 32,
  ME_PHASER_EFFECT = 33,
  ME_RPN_INC = 34,
  ME_RPN_DEC = 35,
  ME_NRPN_LSB = 36,        // a = parameter number LSB
  ME_NRPN_MSB = 37,        // a = parameter number MSB
  ME_RPN_LSB = 38,         // a = parameter number LSB
  ME_RPN_MSB = 39,         // a = parameter number MSB
  ME_ALL_SOUNDS_OFF = 40,  // a = controller value
  ME_RESET_CONTROLLERS = 41,
  ME_ALL_NOTES_OFF = 42,
  ME_MONO = 43,
  ME_POLY = 44,
  ME_RANDOM_PAN = 45,   // no data
  ME_SET_PATCH = 46,    // a = special patch 1..255 (tracker modules)
  ME_DRUMPART = 47,     // a = 1 drum channel, 0 melodic
  ME_KEYSHIFT = 48,     // a = key shift + 64
  ME_TEMPO = 49,        // us per quarter: channel bits 0-7, b 8-15, a 16-23
  ME_CHORUS_TEXT = 50,  // text events: a + 256 x b = EventTextTable index
  ME_LYRIC = 51,
  ME_GSLCD = 52,
  ME_MARKER = 53,
  ME_INSERT_TEXT = 54,
  ME_TEXT = 55,
  ME_KARAOKE_LYRIC = 56,
  ME_MASTER_VOLUME = 57,  // a + 256 x b = master volume (16 bits)
  ME_RESET = 58,          // a = system mode to reset to
  ME_NOTE_STEP = 59,      // a + 256 x b = quarter notes since the start
  ME_PATCH_OFFS = 60,     // a + 256 x b = sample start offset (modules)
  ME_TIMESIG = 61,        // ch 0: a = numerator, b = denominator;
                          // ch 1: a = clocks per click, b = 32nds per quarter
  ME_WRD = 62,            // channel = WRD command, a + 256 x b = argument
  ME_SHERRY = 63,         // channel + 256 x a + 65536 x b = data reference
  ME_BARMARKER = 64,      // not produced by the readers
  ME_STEP = 65,           // not produced by the readers
  ME_LAST = 254,          // marker value
  ME_EOT = 255,           // end of the song
};

// The consecutive named types 0..ME_STEP (ME_LAST and ME_EOT are named too).
inline constexpr int ME_NAMED_COUNT = ME_STEP + 1;

// Name of an event type as the event dump prints it ("ME_NOTEON"), or
// "Unknown" for values without a name.
const char* event_name(int type);

// True for the channel events (types 1..48) that finishing folds, drops on
// quiet channels and that carry a real channel number.
inline constexpr bool is_channel_event(int type) {
  return type >= ME_NOTEOFF && type <= ME_KEYSHIFT;
}

// True for the text events whose a + 256 x b is an EventTextTable index.
inline constexpr bool is_text_event(int type) {
  return type >= ME_CHORUS_TEXT && type <= ME_KARAOKE_LYRIC;
}

// Data helpers for the packed event kinds.
inline constexpr int event_tempo(const MidiEvent& e) { return e.a * 65536 + e.b * 256 + e.channel; }
inline constexpr int event_word(const MidiEvent& e) { return e.a + 256 * e.b; }

// The limits of one file's events and texts.
inline constexpr int32_t MAX_MIDI_EVENTS = 0x7FFFF;  // 524287 nodes including the head
inline constexpr int MAX_EVENT_TEXTS = 32766;        // entries including the empty entry 0

// Per-file texts of text events.  Entry 0 is the empty string; each entry is
// one byte holding the ME_ type of the event that refers to it followed by
// the text.  Collected while reading, frozen when the reader finishes.
class EventTextTable {
 public:
  // Empties the table and adds entry 0 (the empty text).
  void clear();
  // Appends an entry (type byte + text); returns its index, or 0 when the
  // table is full.
  int add(uint8_t type, const char* text, size_t length);
  // Sets the type byte of an entry (no effect on 0 or an index outside).
  void set_type(int index, uint8_t type);
  // Entry 0 for index 0, the entry for 1..count-1, null outside that range.
  // The returned string starts with the type byte.
  const char* entry(int index) const;
  // The text of an entry without its type byte ("" for 0, null outside).
  const char* text(int index) const;
  // Stops collecting; the entries stay readable.
  void freeze() { frozen_ = true; }
  bool frozen() const { return frozen_; }
  int count() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<std::string> entries_ = std::vector<std::string>(1, std::string(1, '\0'));
  bool frozen_ = false;
};

// The record of one input file, kept for the whole run (one per distinct
// name, created on first use).
struct MidiFileInfo {
  int read_ok = 0;
  std::string file_name;
  std::unique_ptr<std::string> sequence_name;  // null = none
  std::unique_ptr<std::string> karaoke_title;
  std::unique_ptr<std::string> first_text;
  int maker_id = 0;
  long header_end = -1;
  int format = -1;
  int tracks = -1;
  int divisions = -1;
  int time_sig_numerator = -1;
  int time_sig_denominator = -1;
  int time_sig_clocks = -1;
  int time_sig_32nds = -1;
  uint32_t drum_channels = 0;
  uint32_t drum_channel_mask = 0;
  int32_t total_samples = -1;
  int max_channel = -1;
  int file_type = 0;  // FILE_TYPE_ values
};

enum {
  FILE_TYPE_UNKNOWN = 0,
  FILE_TYPE_SMF = 101,
  FILE_TYPE_RCP = 202,
  FILE_TYPE_R36 = 203,
  FILE_TYPE_G18 = 204,
  FILE_TYPE_G36 = 205,
  FILE_TYPE_MOD = 701,
};

// The list of MidiFileInfo records (owned; addresses stay valid).
class MidiFileInfoList {
 public:
  // The record for a name (exact, case-sensitive); created when `create`
  // is set and none exists, else null.
  MidiFileInfo* find(const char* name, bool create, uint32_t drum_channels,
                     uint32_t drum_channel_mask);
  size_t size() const { return records_.size(); }

 private:
  std::vector<std::unique_ptr<MidiFileInfo>> records_;
};

// A node of the event list.
struct MidiEventNode {
  MidiEvent event;
  MidiEventNode* next = nullptr;
};

// The event list of the current file: nodes in time order behind an ME_NONE
// head at time 0, the insertion cursor, the count (head included) and the
// overflow flag, plus the reader's per-track state.  The nodes come from one
// MemBlockPool and are released together.  Inline construction so that any
// unit can make a Player; the list is usable after the first reset.
class EventList {
 public:
  EventList() = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // Releases every node and starts over with the head (count 1).
  void reset(Player& player);
  // Sorted insertion after the cursor (see add_event); returns 0, or -1
  // when the limit is reached or the list was never reset.
  int insert(const MidiEvent& event);
  // Cursor to the head or to the last node; returns that node's time.
  int32_t place_cursor(bool at_head);
  // Frees the nodes (the list is empty, count 0, until the next reset).
  void release();

  const MidiEventNode* head() const { return head_; }
  MidiEventNode* head() { return head_; }
  int32_t count() const { return count_; }
  int32_t last_time() const { return last_ ? last_->event.time : 0; }

  bool overflow = false;
  // Reader state.
  int track = 0;
  int port = 0;         // 0..15 (meta 0x21)
  int chorus_text = 0;  // chorus-text mode of the current track
  int karaoke = 0;      // karaoke state of the file (0..3)

 private:
  MidiEventNode* new_node();

  MemBlockPool pool_;
  bool pool_bound_ = false;
  MidiEventNode* head_ = nullptr;
  MidiEventNode* cursor_ = nullptr;
  MidiEventNode* last_ = nullptr;
  int32_t count_ = 0;
  // The last node of each time present: where an event of a time not at
  // the cursor goes, found without walking the list (a format-1 file
  // rewinds to the head for every track).
  std::map<int32_t, MidiEventNode*> last_at_time_;
};

// Operations on the player's event list (midi/event_list.cpp).
void begin_event_list(Player& player);
int32_t rewind_event_list(Player& player, int track, int from_start);
// Adds the event at `time`; gives "Maxmum number of events is exceeded"
// once when the limit is reached.  Returns 0, or -1 when not added.
int add_event(Player& player, int32_t time, const MidiEvent& event);
void add_control_event(Player& player, int32_t time, int channel, int controller, int value);
// Maps a controller number to its ME_ type; ME_NONE when unmapped.
int control_event_type(int controller);
// Stores a text (converted to the output text code when `convert` is set)
// and returns the text event for it: type ME_NONE (to be filled in), channel
// 0, a/b = index (0 when the table is full).
MidiEvent add_text_event(Player& player, const char* text, size_t length, bool convert);
// Sets the type byte of a stored text and of the event, then inserts it.
int add_text_event_at(Player& player, int32_t time, MidiEvent event, uint8_t type);
const char* event_text(const Player& player, int index);
MidiFileInfo* midi_file_info(Player& player, const char* name, bool create);

// One time signature entry for the playlist / panel.
struct TimeSignature {
  int32_t time = 0;
  uint8_t numerator = 4;
  uint8_t denominator = 4;
};
int collect_time_signatures(const Player& player, TimeSignature* out, int max_count);

// Inserts ME_NOTE_STEP events at every multiple of `division` below the time
// of the last event.
void add_note_steps(Player& player, int division);

// Prints one event as the event dump does ("Midi Event %d: %s %d %d %d").
void dump_event(Player& player, int32_t time, const MidiEvent& event);
