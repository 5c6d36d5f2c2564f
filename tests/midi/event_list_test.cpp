/*
 * Builds event lists by hand and checks how they are ordered, limited and read back, together with
 * the tables around them: controller types, texts, time signatures, note steps, event names and
 * file records. Each fixture test starts from a fresh list whose head is a placeholder node, so
 * counts are one higher than the number of events added. Insertion goes through a cursor that
 * remembers the last place used; rewinding it is what lets a second track merge into the first.
 * Most checks walk the linked nodes directly, without converting the list to samples.
 */
#include <cstring>

#include "midi/event.h"
#include "midi/midi_state.h"
#include "tests/midi/midi_test_util.h"

namespace {

class EventListTest : public MidiTest {
 protected:
  void SetUp() override { begin_event_list(player); }

  // The list after the head, as (time, a) pairs.
  std::vector<std::pair<int32_t, int>> contents() const {
    std::vector<std::pair<int32_t, int>> out;
    for (const MidiEventNode* n = player.midi.events.head()->next; n; n = n->next)
      out.emplace_back(n->event.time, n->event.a);
    return out;
  }

  // The tag travels in the event's first data byte, so it must stay within 0..255. It lets a test
  // tell apart events that have equal times.
  void add(int32_t time, int tag) {
    MidiEvent e;
    e.type = ME_NOTEON;
    e.a = static_cast<uint8_t>(tag);
    add_event(player, time, e);
  }
};

TEST_F(EventListTest, HeadIsNoneAtZeroAndCountsAsOne) {
  const MidiEventNode* head = player.midi.events.head();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->event.type, ME_NONE);
  EXPECT_EQ(head->event.time, 0);
  EXPECT_EQ(player.midi.events.count(), 1);
}

TEST_F(EventListTest, EqualTimesKeepInsertionOrderAndTracksInterleave) {
  // Track 0: times 0, 10, 20; track 1 from the start: 10, 15, 20.
  rewind_event_list(player, 0, 1);
  add(0, 1);
  add(10, 2);
  add(20, 3);
  // A last argument of 1 puts the cursor back at the start and returns time 0. Track 1 is then
  // merged from there, and its event at 10 lands behind the one track 0 already has at 10.
  EXPECT_EQ(rewind_event_list(player, 1, 1), 0);
  add(10, 4);
  add(15, 5);
  add(20, 6);
  std::vector<std::pair<int32_t, int>> expect = {{0, 1},  {10, 2}, {10, 4},
                                                 {15, 5}, {20, 3}, {20, 6}};
  EXPECT_EQ(contents(), expect);
  // Six events and the head.
  EXPECT_EQ(player.midi.events.count(), 7);
}

TEST_F(EventListTest, GoingBackInTimeRestartsFromTheHead) {
  add(100, 1);
  add(200, 2);
  add(50, 3);  // earlier than the cursor
  // The cursor now stands at 50, so this one has to walk past 100 and stop before 200.
  add(150, 4);
  std::vector<std::pair<int32_t, int>> expect = {{50, 3}, {100, 1}, {150, 4}, {200, 2}};
  EXPECT_EQ(contents(), expect);
}

TEST_F(EventListTest, AppendingRewindStartsAtTheLastEvent) {
  add(0, 1);
  add(480, 2);
  // A last argument of 0 leaves the cursor at the end and returns the time found there, here 480
  // from the second event.
  EXPECT_EQ(rewind_event_list(player, 1, 0), 480);
}

TEST_F(EventListTest, LimitIsReachedOnceWithOneMessage) {
  // The head already takes one place, so starting at 1 fills the list exactly. Being full is not
  // yet an overflow: the flag and the message wait for the first event that is refused.
  for (int32_t i = 1; i < MAX_MIDI_EVENTS; i++) add(i, 0);
  EXPECT_EQ(player.midi.events.count(), MAX_MIDI_EVENTS);
  EXPECT_FALSE(player.midi.events.overflow);
  EXPECT_EQ(messages_with("Maxmum number of events is exceeded"), 0);
  MidiEvent e;
  // Both calls are refused, but only the first one logs. The count below shows that neither left a
  // node behind.
  EXPECT_EQ(add_event(player, MAX_MIDI_EVENTS, e), -1);
  EXPECT_EQ(add_event(player, MAX_MIDI_EVENTS + 1, e), -1);
  EXPECT_TRUE(player.midi.events.overflow);
  EXPECT_EQ(player.midi.events.count(), MAX_MIDI_EVENTS);
  EXPECT_EQ(messages_with("Maxmum number of events is exceeded", MSG_ERROR), 1);
  // A new list starts over.
  begin_event_list(player);
  EXPECT_FALSE(player.midi.events.overflow);
  EXPECT_EQ(player.midi.events.count(), 1);
}

TEST_F(EventListTest, ControllerTable) {
  struct Case {
    int controller;
    int type;
  };
  const Case cases[] = {{0, ME_TONE_BANK_MSB},
                        {1, ME_MODULATION_WHEEL},
                        {6, ME_DATA_ENTRY_MSB},
                        {7, ME_MAINVOLUME},
                        {10, ME_PAN},
                        {32, ME_TONE_BANK_LSB},
                        {38, ME_DATA_ENTRY_LSB},
                        {64, ME_SUSTAIN},
                        {84, ME_PORTAMENTO_CONTROL},
                        {91, ME_REVERB_EFFECT},
                        {93, ME_CHORUS_EFFECT},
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
                        {3, ME_NONE},
                        {33, ME_NONE},
                        {122, ME_NONE},
                        {124, ME_NONE}};
  // The controller number is streamed so that a failure names its row.
  for (const Case& c : cases) EXPECT_EQ(control_event_type(c.controller), c.type) << c.controller;
  int mapped = 0;
  for (int i = 0; i < 128; i++)
    if (control_event_type(i) != ME_NONE) mapped++;
  // The rows above name 22 mapped controllers; the other 16 are held only by this total, so adding
  // or losing a mapping anywhere in 0..127 shows up here.
  EXPECT_EQ(mapped, 38);
}

TEST_F(EventListTest, ControlEventsClampAndUnmappedOnesOnlyReport) {
  // The arguments after the player are time, channel, controller and value. The 200 is above the
  // 7-bit range and is stored as 127.
  add_control_event(player, 5, 2, 7, 200);
  add_control_event(player, 6, 2, 3, 17);
  // The head and the volume event; controller 3 has no type and adds no node.
  ASSERT_EQ(player.midi.events.count(), 2);
  const MidiEvent& e = player.midi.events.head()->next->event;
  EXPECT_EQ(e.type, ME_MAINVOLUME);
  EXPECT_EQ(e.channel, 2);
  EXPECT_EQ(e.a, 127);
  EXPECT_EQ(e.time, 5);
  EXPECT_TRUE(has_message("(Control ch=2 3: 17)", MSG_INFO));
}

TEST_F(EventListTest, TextTableIndexZeroIsEmptyAndLookupIsBounded) {
  // This only stores the text and returns an event carrying its index. The call to
  // add_text_event_at puts the event into the list and gives it its type, which is also written to
  // the first byte of the stored entry.
  MidiEvent e = add_text_event(player, "hello", 5, false);
  int index = event_word(e);
  EXPECT_EQ(index, 1);
  add_text_event_at(player, 0, e, ME_LYRIC);
  EXPECT_STREQ(event_text(player, 0), "");
  EXPECT_STREQ(event_text(player, 1), "hello");
  EXPECT_EQ(player.midi.texts.entry(1)[0], static_cast<char>(ME_LYRIC));
  // Index 0 is a valid entry with an empty text, while an index outside the table gives null, so
  // callers can tell the two apart.
  EXPECT_EQ(event_text(player, 2), nullptr);
  EXPECT_EQ(event_text(player, -1), nullptr);
  EXPECT_EQ(player.midi.events.head()->next->event.type, ME_LYRIC);
}

TEST_F(EventListTest, TextTableHoldsAtMost32766Entries) {
  int last = 0;
  // Entry 0 is there from the start, so this loop fills the table to its last index.
  for (int i = 1; i < MAX_EVENT_TEXTS; i++)
    last = event_word(add_text_event(player, "x", 1, false));
  EXPECT_EQ(last, MAX_EVENT_TEXTS - 1);
  EXPECT_EQ(player.midi.texts.count(), MAX_EVENT_TEXTS);
  // A full table answers with index 0, the empty text, and the entries stored before stay as they
  // were.
  EXPECT_EQ(event_word(add_text_event(player, "y", 1, false)), 0);
  EXPECT_STREQ(event_text(player, MAX_EVENT_TEXTS - 1), "x");
  EXPECT_EQ(event_text(player, MAX_EVENT_TEXTS), nullptr);
}

TEST_F(EventListTest, TimeSignaturesAreCollectedWithDefaultsAndMerges) {
  // Adds each signature as a pair on channels 0 and 1, as the two halves of one time signature.
  // Only the channel 0 half may be collected.
  auto sig = [&](int32_t time, int num, int den) {
    MidiEvent e;
    e.type = ME_TIMESIG;
    e.channel = 0;
    e.a = static_cast<uint8_t>(num);
    e.b = static_cast<uint8_t>(den);
    add_event(player, time, e);
    e.channel = 1;  // the clocks half is not collected
    add_event(player, time, e);
  };
  sig(960, 3, 4);
  sig(960, 6, 8);   // same time: replaces
  sig(1920, 6, 8);  // same signature: skipped
  sig(2880, 2, 2);
  TimeSignature out[8];
  int n = collect_time_signatures(player, out, 8);
  // Nothing is set at time 0, so a default 4/4 comes first. Then follow 6/8 at 960, which took the
  // place of 3/4, and 2/2 at 2880; the repeated 6/8 at 1920 adds nothing.
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[0].time, 0);
  EXPECT_EQ(out[0].numerator, 4);
  EXPECT_EQ(out[0].denominator, 4);
  EXPECT_EQ(out[1].time, 960);
  EXPECT_EQ(out[1].numerator, 6);
  EXPECT_EQ(out[1].denominator, 8);
  EXPECT_EQ(out[2].time, 2880);
  EXPECT_EQ(out[2].numerator, 2);
  // The last argument is the room in the array, and collecting stops there although a third
  // signature exists.
  EXPECT_EQ(collect_time_signatures(player, out, 2), 2);
}

TEST_F(EventListTest, QuarterNoteStepsUpToTheLastEvent) {
  add(1000, 1);
  add_note_steps(player, 480);
  std::vector<int32_t> times;
  std::vector<int> counts;
  for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
    if (n->event.type == ME_NOTE_STEP) {
      times.push_back(n->event.time);
      counts.push_back(event_word(n->event));
    }
  // The next step would be at 1440, past the last event at 1000.
  EXPECT_EQ(times, (std::vector<int32_t>{0, 480, 960}));
  // Each step carries its running number as the event's word.
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
}

TEST(EventNames, EveryTypeHasItsNameAndOthersAreUnknown) {
  EXPECT_STREQ(event_name(ME_NONE), "ME_NONE");
  EXPECT_STREQ(event_name(ME_NOTEON), "ME_NOTEON");
  EXPECT_STREQ(event_name(ME_KEYSHIFT), "ME_KEYSHIFT");
  EXPECT_STREQ(event_name(ME_TEMPO), "ME_TEMPO");
  EXPECT_STREQ(event_name(ME_STEP), "ME_STEP");
  EXPECT_STREQ(event_name(ME_LAST), "ME_LAST");
  EXPECT_STREQ(event_name(ME_EOT), "ME_EOT");
  EXPECT_STREQ(event_name(66), "Unknown");
  EXPECT_STREQ(event_name(253), "Unknown");
  // Names are distinct and spell their own value's constant.
  for (int i = 0; i < ME_NAMED_COUNT; i++) {
    EXPECT_EQ(std::strncmp(event_name(i), "ME_", 3), 0) << i;
    for (int j = 0; j < i; j++) EXPECT_STRNE(event_name(i), event_name(j));
  }
}

TEST_F(EventListTest, EventDumpPrintsNameAndBytes) {
  MidiEvent e;
  e.type = ME_PITCHWHEEL;
  e.channel = 3;
  e.a = 1;
  e.b = 64;
  dump_event(player, 12345, e);
  ASSERT_FALSE(ctl.messages.empty());
  // The name is followed by the channel and the two data bytes, in that order.
  EXPECT_EQ(ctl.messages.back().text, "Midi Event 12345: ME_PITCHWHEEL 3 1 64");
  EXPECT_EQ(ctl.messages.back().level, LEVEL_DEBUG_DETAIL);
}

TEST_F(EventListTest, FileInfoIsFoundByExactName) {
  // With true a missing record is created, with false it is only searched for. A new record has -1
  // in format and header_end and takes its drum channels from the settings.
  MidiFileInfo* a = midi_file_info(player, "Song.mid", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->format, -1);
  EXPECT_EQ(a->header_end, -1);
  EXPECT_EQ(a->drum_channels, player.settings.drum_channels);
  EXPECT_EQ(midi_file_info(player, "Song.mid", false), a);
  EXPECT_EQ(midi_file_info(player, "song.mid", false), nullptr);
  EXPECT_NE(midi_file_info(player, "song.mid", true), a);
}

}  // namespace
