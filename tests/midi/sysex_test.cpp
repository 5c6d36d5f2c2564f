/*
 * Feeds System Exclusive messages to the two interpreters and checks which MIDI events,
 * manufacturer ID and system mode come out. interpret_sysex yields at most one event per message,
 * while interpret_sysex_multi appends several to the player's event list and returns how many. The
 * SysexTest cases call these functions or select_system_mode directly; the SysexFileTest cases
 * write whole MIDI files and read them back, so that track state and player settings take part
 * too. The manufacturer ID kept in the file info ties the parts together: interpreting a message
 * records it, and the choice of mode depends on it.
 */
#include "midi/sysex.h"

#include "midi/midi_state.h"
#include "tests/midi/midi_test_util.h"
#include "tests/support/smf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using smf::gs;
using smf::roland;

class SysexTest : public MidiTest {
 protected:
  void SetUp() override {
    // Interpreting a message records its manufacturer ID in the current file info, so that record
    // has to be in place first.
    player.midi.current_file_info = midi_file_info(player, "sysex.mid", true);
    // multi starts at the successor of the list head, so the list must have a head before any test
    // runs.
    begin_event_list(player);
  }
  // The single event of a message, or ME_NONE.
  MidiEvent single(const Bytes& data) {
    MidiEvent e;
    e.type = ME_NONE;
    // A false return is folded into ME_NONE whatever the call left in e, so a test can tell by the
    // type alone that there was no event.
    if (!interpret_sysex(player, data.data(), static_cast<int32_t>(data.size()), &e))
      e.type = ME_NONE;
    return e;
  }
  // Interprets at the fixed event time 7 and returns the whole event list. The list is not emptied
  // between calls, so a second call in one test also returns the events of the first; added counts
  // those of the latest call alone.
  std::vector<MidiEvent> multi(const Bytes& data, int* added = nullptr) {
    int n = interpret_sysex_multi(player, data.data(), static_cast<int32_t>(data.size()), 7);
    if (added) *added = n;
    std::vector<MidiEvent> out;
    for (const MidiEventNode* node = player.midi.events.head()->next; node; node = node->next)
      out.push_back(node->event);
    return out;
  }
};

TEST_F(SysexTest, GsPartParameters) {
  struct Case {
    Bytes data;
    int port;
    int type;
    int channel;
    int a;
  };
  // The low digit of the second address byte is a part, not a channel: 0x10 is channel 9, 0x11 to
  // 0x19 are channels 0 to 8, and 0x1A to 0x1F are channels 10 to 15. The first message is spelled
  // out in full; its checksum 0x19 is 0x80 minus the sum 0x67 of address and data.
  const Case cases[] = {
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7}, 0, ME_DRUMPART, 9, 2},
      {gs({0x40, 0x1A, 0x15, 0x01}), 0, ME_DRUMPART, 10, 1},
      {gs({0x40, 0x11, 0x15, 0x01}), 0, ME_DRUMPART, 0, 1},
      {gs({0x40, 0x19, 0x15, 0x00}), 0, ME_DRUMPART, 8, 0},
      {gs({0x40, 0x1F, 0x15, 0x01}), 0, ME_DRUMPART, 15, 1},
      {gs({0x40, 0x10, 0x15, 0x01}), 1, ME_DRUMPART, 25, 1},
      {gs({0x40, 0x11, 0x16, 0x40}), 0, ME_KEYSHIFT, 0, 64},
      {gs({0x40, 0x12, 0x1C, 0x00}), 0, ME_RANDOM_PAN, 1, 0},
      {gs({0x40, 0x12, 0x1C, 0x30}), 0, ME_PAN, 1, 0x30},
      {gs({0x40, 0x00, 0x7F, 0x00}), 0, ME_RESET, 0, MODE_GS},
      {gs({0x00, 0x00, 0x7F, 0x00}), 0, ME_RESET, 0, MODE_GS},
      {gs({0x40, 0x10, 0x02, 0x00}), 0, ME_NONE, 0, 0},
      {gs({0x40, 0x10, 0x19, 0x00}), 0, ME_NONE, 0, 0},
      {gs({0x40, 0x10, 0x40, 0x00}), 0, ME_NONE, 0, 0},
      {gs({0x40, 0x10, 0x03, 0x00}), 0, ME_NONE, 0, 0},
      {gs({0x40, 0x20, 0x00, 0x00}), 0, ME_NONE, 0, 0},
      {gs({0x40, 0x2F, 0x5A, 0x00}), 0, ME_NONE, 0, 0},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0xF7}, 0, ME_NONE, 0, 0},  // too short
      {{0x41, 0x10, 0x42}, 0, ME_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    // Each port adds 16 channels, so part 0x10 on port 1 gives 9 + 16 = 25.
    player.midi.events.port = c.port;
    MidiEvent e = single(c.data);
    EXPECT_EQ(e.type, c.type) << testing::PrintToString(c.data);
    if (e.type == ME_NONE) continue;
    EXPECT_EQ(e.channel, c.channel) << testing::PrintToString(c.data);
    EXPECT_EQ(e.a, c.a) << testing::PrintToString(c.data);
  }
}

TEST_F(SysexTest, MasterVolumes) {
  struct Case {
    Bytes data;
    int type;
    int channel;
    int value;  // a + 256 b
  };
  // The GS volume has 7 bits and is scaled by 65535 / 127. The universal one has 14 bits, low byte
  // first: 0x00 0x40 is 8192, and 4 * 8192 + 3 = 32771. Sent to a single channel it is cut down to
  // its top bits, so 0x40 0x20 is 4160, and 4160 / 64 = 65.
  const Case cases[] = {
      {gs({0x40, 0x00, 0x04, 127}), ME_MASTER_VOLUME, 0, 65535},
      {gs({0x40, 0x00, 0x04, 64}), ME_MASTER_VOLUME, 0, 64 * 65535 / 127},
      {gs({0x40, 0x00, 0x04, 0}), ME_MASTER_VOLUME, 0, 0},
      {{0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, ME_MASTER_VOLUME, 0, 32771},
      {{0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}, ME_MASTER_VOLUME, 0, 65535},
      {{0x7F, 0x03, 0x04, 0x01, 0x40, 0x20, 0xF7}, ME_MAINVOLUME, 3, 65},
      {{0x7F, 0x03, 0x04, 0x01, 0x40, 0x7F, 0xF7}, ME_MAINVOLUME, 3, 127},  // 255 kept in range
      {{0x7F, 0x03, 0x04, 0x01, 0x40}, ME_NONE, 0, 0},                      // no MSB
  };
  for (const Case& c : cases) {
    MidiEvent e = single(c.data);
    ASSERT_EQ(e.type, c.type) << testing::PrintToString(c.data);
    if (e.type == ME_NONE) continue;
    EXPECT_EQ(e.channel, c.channel);
    // A channel volume fits in a alone, while the master volume needs the 16-bit word built from a
    // and b.
    EXPECT_EQ(c.type == ME_MAINVOLUME ? e.a : event_word(e), c.value)
        << testing::PrintToString(c.data);
  }
  // Pins the truncation the table relies on: the exact quotient is about 33025.5.
  EXPECT_EQ(64 * 65535 / 127, 33025);
}

TEST_F(SysexTest, SystemOnMessagesAndMakerId) {
  MidiEvent e = single({0x7E, 0x7F, 0x09, 0x01, 0xF7});
  EXPECT_EQ(e.type, ME_RESET);
  EXPECT_EQ(e.a, MODE_GM);
  EXPECT_TRUE(has_message("SysEx: GM System Enable", MSG_INFO));
  EXPECT_EQ(player.midi.current_file_info->maker_id, 0x7E);
  e = single({0x7E, 0x7F, 0x09, 0x00, 0xF7});
  EXPECT_EQ(e.type, ME_RESET);
  // Disabling GM is still a reset, but one that names no mode.
  EXPECT_EQ(e.a, 0);
  EXPECT_TRUE(has_message("SysEx: GM System Disable", MSG_INFO));
  // A maker-specific message replaces the universal ID, then stays.
  e = single({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
  EXPECT_EQ(e.type, ME_RESET);
  EXPECT_EQ(e.a, MODE_XG);
  EXPECT_EQ(player.midi.current_file_info->maker_id, 0x43);
  single(gs({0x40, 0x00, 0x7F, 0x00}));
  // The Roland message does not displace 0x43: only the universal ID gives way to a later one.
  EXPECT_EQ(player.midi.current_file_info->maker_id, 0x43);
}

TEST_F(SysexTest, DisplayTextAndDotPattern) {
  MidiEvent e = single(roland({0x41, 0x10, 0x45, 0x12}, {0x10, 0x00, 0x00, 'H', 'i', '!'}));
  ASSERT_EQ(e.type, ME_INSERT_TEXT);
  EXPECT_STREQ(event_text(player, event_word(e)), "Hi!");
  // An entry keeps its event type in the first byte and the text after it, which is why the text
  // is read through event_text.
  EXPECT_EQ(player.midi.texts.entry(event_word(e))[0], static_cast<char>(ME_INSERT_TEXT));

  Bytes dots = {0x10, 0x01, 0x00};
  // Only the first and last of the 64 bytes are set, so the checks on both ends of the text catch
  // a shifted or shortened pattern. Each byte becomes two hex digits, hence 128 characters.
  for (int i = 0; i < 64; i++)
    dots.push_back(static_cast<uint8_t>(i == 0 ? 0x1F : i == 63 ? 0xA0 : 0));
  e = single(roland({0x41, 0x10, 0x45, 0x12}, dots));
  ASSERT_EQ(e.type, ME_GSLCD);
  std::string text = event_text(player, event_word(e));
  ASSERT_EQ(text.size(), 128u);
  EXPECT_EQ(text.substr(0, 4), "1F00");
  EXPECT_EQ(text.substr(124), "00A0");

  // With the text table full there is no event.
  while (player.midi.texts.count() < MAX_EVENT_TEXTS) add_text_event(player, "x", 1, false);
  EXPECT_EQ(single(roland({0x41, 0x10, 0x45, 0x12}, {0x10, 0x00, 0x00, 'H'})).type, ME_NONE);
  EXPECT_EQ(single(roland({0x41, 0x10, 0x45, 0x12}, dots)).type, ME_NONE);
}

// Wraps data in an XG bulk dump for one part, starting at offset 0 of that part. The byte count in
// the header stays 0x29, or 41, even when data is shorter, and the checksum is a fixed value
// rather than a computed one.
Bytes xg_part_dump(int part, const Bytes& data) {
  Bytes m = {0x43, 0x00, 0x4C, 0x00, 0x29, 0x08, static_cast<uint8_t>(part), 0x00};
  m.insert(m.end(), data.begin(), data.end());
  m.push_back(0x55);  // checksum (not data)
  m.push_back(0xF7);
  return m;
}

TEST_F(SysexTest, XgMultiPartBulkDump) {
  // The index into data is the parameter's offset within the part. Offsets left at zero and not
  // listed below must give no event, just like offset 20.
  Bytes data(41, 0);
  data[1] = 0;     // bank MSB
  data[2] = 3;     // bank LSB
  data[3] = 5;     // program
  data[8] = 0x42;  // note shift
  data[11] = 100;  // volume
  data[14] = 0;    // pan: random
  data[18] = 20;   // chorus
  data[19] = 30;   // reverb
  data[20] = 99;   // not an event
  int added = 0;
  std::vector<MidiEvent> ev = multi(xg_part_dump(3, data), &added);
  // Stops here on a wrong count, because the loop below indexes eight events.
  ASSERT_EQ(added, 8);
  const int types[] = {ME_TONE_BANK_MSB, ME_TONE_BANK_LSB, ME_PROGRAM,       ME_KEYSHIFT,
                       ME_MAINVOLUME,    ME_RANDOM_PAN,    ME_CHORUS_EFFECT, ME_REVERB_EFFECT};
  const int values[] = {0, 3, 5, 0x42, 100, 0, 20, 30};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(ev[i].type, types[i]) << i;
    // An XG part number is the channel itself, without the reordering that GS parts need.
    EXPECT_EQ(ev[i].channel, 3);
    EXPECT_EQ(ev[i].a, values[i]) << i;
    EXPECT_EQ(ev[i].time, 7);
  }
}

TEST_F(SysexTest, XgDumpEndsBeforeTheChecksum) {
  // Nine data bytes (offsets 0..8): the note shift is the last one, and the
  // checksum after it is not read as offset 9.
  Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, 0x40};
  data[3] = 7;
  int added = 0;
  std::vector<MidiEvent> ev = multi(xg_part_dump(2, data), &added);
  // Offsets 1, 2, 3 and 8 are the ones that give events here, so a fifth event would mean that
  // reading went past the data.
  ASSERT_EQ(added, 4);
  EXPECT_EQ(ev[2].type, ME_PROGRAM);
  EXPECT_EQ(ev[3].type, ME_KEYSHIFT);
  EXPECT_EQ(ev[3].a, 0x40);
}

TEST_F(SysexTest, GsToneNumberMessage) {
  player.midi.events.port = 1;
  int added = 0;
  // Two data bytes, 0x10 and 0x05, give three events: the bank LSB comes between them without
  // being in the message.
  std::vector<MidiEvent> ev = multi(gs({0x40, 0x11, 0x00, 0x10, 0x05}), &added);
  ASSERT_EQ(added, 3);
  EXPECT_EQ(ev[0].type, ME_TONE_BANK_MSB);
  EXPECT_EQ(ev[0].a, 0x10);
  EXPECT_EQ(ev[1].type, ME_TONE_BANK_LSB);
  EXPECT_EQ(ev[1].a, 1);
  EXPECT_EQ(ev[2].type, ME_PROGRAM);
  EXPECT_EQ(ev[2].a, 5);
  // Part 0x11 is channel 0, and port 1 moves it to 16.
  for (const MidiEvent& e : ev) EXPECT_EQ(e.channel, 16);
  // A one-data-byte message of the same address range is not one.
  multi(gs({0x40, 0x11, 0x15, 0x01}), &added);
  // Only the count is checked, since the list still holds the three earlier events.
  EXPECT_EQ(added, 0);
}

TEST_F(SysexTest, SystemModeSelection) {
  struct Case {
    int forced;
    int maker;
    int mode_before;
    int request;
    int mode_after;
  };
  // With no forced ID (-1), a GM request leaves GS or XG in place, while GS and XG requests
  // replace each other. A request of 0 lets the file's maker ID decide, and an unknown ID gives
  // the default mode. A forced ID overrides both the maker ID and the request.
  const Case cases[] = {
      {-1, 0x00, MODE_DEFAULT, MODE_GM, MODE_GM},
      {-1, 0x00, MODE_GS, MODE_GM, MODE_GS},
      {-1, 0x00, MODE_XG, MODE_GM, MODE_XG},
      {-1, 0x00, MODE_XG, MODE_GS, MODE_GS},
      {-1, 0x00, MODE_GS, MODE_XG, MODE_XG},
      {-1, 0x41, MODE_DEFAULT, 0, MODE_GS},
      {-1, 0x43, MODE_GS, 0, MODE_XG},
      {-1, 0x7E, MODE_XG, 0, MODE_GM},
      {-1, 0x12, MODE_XG, 0, MODE_DEFAULT},
      {0x41, 0x43, MODE_DEFAULT, MODE_XG, MODE_GS},
      {0x43, 0x41, MODE_DEFAULT, MODE_GM, MODE_XG},
      {0x7E, 0x41, MODE_GS, 0, MODE_GM},
  };
  for (const Case& c : cases) {
    player.settings.forced_manufacturer_id = c.forced;
    player.midi.current_file_info->maker_id = c.maker;
    player.midi.system_mode = c.mode_before;
    select_system_mode(player, c.request);
    EXPECT_EQ(player.midi.system_mode, c.mode_after)
        << c.forced << " " << c.maker << " " << c.mode_before << " " << c.request;
  }
}

// Through files: the reader hands every F0 message to both interpreters.
class SysexFileTest : public MidiTest {};

TEST_F(SysexFileTest, ChorusTextBlocksTurnTextsIntoChorusTexts) {
  smf::Track t0, t1;
  Bytes block0 = {0x40, 0x01, 0x10};
  for (int i = 0; i < 18; i++) block0.push_back(static_cast<uint8_t>(i + 1));
  t0.note_on(0, 0, 60, 100).sysex(0, gs(block0));
  // A text stands before each of the eight closing blocks, so a reader that switched after too few
  // of them would report extra chorus texts.
  for (int b = 0; b < 8; b++) {
    t0.text(0, 1, "before");
    t0.sysex(0, gs({0x40, 0x01, static_cast<uint8_t>(0x38 + b), 1, 2, 3}));
  }
  t0.text(0, 1, "chorus").end();
  t1.text(0, 1, "next track").end();
  smf::File f;
  f.format = 1;
  f.tracks = {t0, t1};
  std::vector<MidiEvent> ev = read(f);
  std::vector<MidiEvent> chorus = of_type(ev, ME_CHORUS_TEXT);
  ASSERT_EQ(chorus.size(), 1u) << all_messages();
  EXPECT_STREQ(event_text(player, event_word(chorus[0])), "chorus");
  EXPECT_EQ(messages_with("Chorus text start"), 1);
  // The switch holds for its own track only; the text in the second track stays an ordinary one.
  EXPECT_TRUE(has_message("Text: next track", MSG_TEXT));
}

TEST_F(SysexFileTest, ForcedGsIgnoresXgSystemOn) {
  player.settings.forced_manufacturer_id = 0x41;
  smf::Track t;
  t.sysex(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}).note_on(0, 0, 60, 100).end();
  smf::File f;
  f.format = 0;
  f.tracks = {t};
  std::vector<MidiEvent> ev = read(f);
  ASSERT_EQ(of_type(ev, ME_RESET).size(), 1u);
  EXPECT_EQ(player.midi.system_mode, MODE_GS);
  // Forcing affects the mode but not the record: the file info still names the ID found in the
  // file.
  EXPECT_EQ(midi_file_info(player, "test.mid", false)->maker_id, 0x43);

  player.settings.forced_manufacturer_id = -1;
  // Reading under another name keeps the record of the first run out of this one.
  read(f, "again.mid");
  EXPECT_EQ(player.midi.system_mode, MODE_XG);
}

TEST_F(SysexFileTest, DefaultManufacturerIdAppliesToFilesWithoutOne) {
  player.settings.default_manufacturer_id = 0x43;
  smf::Track t;
  t.note_on(0, 0, 60, 100).end();
  smf::File f;
  f.format = 0;
  f.tracks = {t};
  read(f);
  EXPECT_EQ(midi_file_info(player, "test.mid", false)->maker_id, 0x43);
  EXPECT_EQ(player.midi.system_mode, MODE_XG);
  // A file whose own ID is known (the play-list scan found it) keeps it.
  smf::Track g;
  g.sysex(0, gs({0x40, 0x00, 0x7F, 0x00})).note_on(0, 0, 60, 100).end();
  f.tracks = {g};
  // The ID is entered before the read, so the default of 0x43, still set here, must not replace
  // it.
  midi_file_info(player, "gs.mid", true)->maker_id = 0x41;
  read(f, "gs.mid");
  EXPECT_EQ(midi_file_info(player, "gs.mid", false)->maker_id, 0x41);
  EXPECT_EQ(player.midi.system_mode, MODE_GS);
}

}  // namespace
