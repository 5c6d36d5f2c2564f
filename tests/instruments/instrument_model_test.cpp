// The instrument model: banks, maps, alternate assignments, special
// patches, markers and the note frequency table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "tests/support/recording_interface.h"

namespace {

// Frequencies are in thousandths of a hertz with note 69 at 440000. Note 60 is nine semitones
// lower: 440000 * 2^(-9/12) = 261625.57, stored as 261626. The literal values below would still
// catch a mistake in the formula.
TEST(NoteFreqTable, EveryEntryIsTheRoundedEqualTemperedFrequency) {
  for (int n = 0; n < 128; n++) {
    const double f = 440000.0 * std::pow(2.0, (n - 69) / 12.0);
    EXPECT_EQ(DEFAULT_NOTE_FREQ_TABLE[n], static_cast<int32_t>(std::lround(f))) << n;
  }
  EXPECT_EQ(DEFAULT_NOTE_FREQ_TABLE[0], 8176);
  EXPECT_EQ(DEFAULT_NOTE_FREQ_TABLE[60], 261626);
  EXPECT_EQ(DEFAULT_NOTE_FREQ_TABLE[69], 440000);
  EXPECT_EQ(DEFAULT_NOTE_FREQ_TABLE[127], 12543854);
  Player p;
  EXPECT_EQ(p.inst.note_freq_table, DEFAULT_NOTE_FREQ_TABLE);
}

TEST(NoteFreqTable, ParsesNumbersSkipsCommentLinesAndStopsAt128) {
  std::array<int32_t, 128> table = DEFAULT_NOTE_FREQ_TABLE;
  // Four cases in one text: a comment line, commas and blanks as separators, a carriage return
  // before the newline, and an empty field. The empty field between 50 and 60 is not read as a
  // zero, so five values are counted.
  std::string text = "# a comment 1 2 3\n10, 20 30\r\n40 # trailing comment 99\n50,,60\n";
  EXPECT_EQ(parse_freq_table(text.data(), text.size(), table), 5);
  EXPECT_EQ(table[0], 10);
  EXPECT_EQ(table[1], 20);
  EXPECT_EQ(table[2], 30);
  EXPECT_EQ(table[3], 50);  // the line with '#' is skipped whole
  EXPECT_EQ(table[4], 60);
  EXPECT_EQ(table[5], DEFAULT_NOTE_FREQ_TABLE[5]);  // beyond the last value: unchanged

  std::string many;
  // Writes 1000 to 1129, ten to a line. Index 127 gets 1127 and the last two values are dropped,
  // since the table has no room for them.
  for (int i = 0; i < 130; i++) many += std::to_string(1000 + i) + (i % 10 == 9 ? "\n" : " ");
  EXPECT_EQ(parse_freq_table(many.data(), many.size(), table), 128);
  EXPECT_EQ(table[127], 1127);
}

TEST(NoteFreqTable, LoadTableFromFileAndMissingFile) {
  Player p;
  RecordingInterface capture;
  p.ctl = &capture;
  const std::string path =
      (std::filesystem::temp_directory_path() / "sondrel-freq-table-test.txt").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("100 200\n300\n", f);
    // Closing the file flushes it; load_table opens the path itself and would otherwise possibly
    // find it empty.
    std::fclose(f);
  }
  EXPECT_EQ(load_table(p, path.c_str()), 0);
  EXPECT_EQ(p.inst.note_freq_table[0], 100);
  EXPECT_EQ(p.inst.note_freq_table[2], 300);
  EXPECT_EQ(p.inst.note_freq_table[3], DEFAULT_NOTE_FREQ_TABLE[3]);
  std::filesystem::remove(path);
  // The file is gone now, so the same path tests the failure: -1 and exactly one error, with the
  // successful load having reported none.
  EXPECT_EQ(load_table(p, path.c_str()), -1);
  ASSERT_EQ(capture.of_kind(MSG_ERROR).size(), 1u);
  // rfind with position 0 is a test for a prefix. The end of the message is not compared.
  EXPECT_EQ(capture.of_kind(MSG_ERROR)[0].rfind("Can't read " + path + " ", 0), 0u);
}

// lookup rewrites bank and program in place and tells where the answer came from. The two entries
// give each outcome: bank 9 has no table, so program 5 comes from bank 0's entry, while bank 0,
// program 6 has no entry anywhere and stays as it was.
TEST(InstrumentMap, ThreeLookupOutcomes) {
  InstrumentMap map;
  ASSERT_EQ(map.set(MAP_SC55_TONE, 8, 0, 0, 1), 0);
  ASSERT_EQ(map.set(MAP_SC55_TONE, 0, 5, 3, 6), 0);
  struct Case {
    int kind, bank, program;
    int outcome, bank_after, program_after;
  };
  const Case cases[] = {
      {MAP_NONE, 8, 0, InstrumentMap::UNCHANGED, 8, 0},
      {MAP_SC55_TONE, 8, 0, InstrumentMap::EXACT, 0, 1},
      {MAP_SC55_TONE, 9, 5, InstrumentMap::FROM_BANK0, 3, 6},
      {MAP_SC55_TONE, 0, 5, InstrumentMap::EXACT, 3, 6},
      {MAP_SC55_TONE, 0, 6, InstrumentMap::UNCHANGED, 0, 6},
      {MAP_SC88_TONE, 8, 0, InstrumentMap::UNCHANGED, 8, 0},
      // The exact table exists but has no entry for program 5: bank 0's does.
      {MAP_SC55_TONE, 8, 5, InstrumentMap::FROM_BANK0, 3, 6},
  };
  for (const Case& c : cases) {
    int bank = c.bank, program = c.program;
    EXPECT_EQ(map.lookup(c.kind, &bank, &program), c.outcome) << c.kind << " " << c.bank;
    EXPECT_EQ(bank, c.bank_after);
    EXPECT_EQ(program, c.program_after);
  }
  // Bank 128 is past the last bank, and MAP_NONE is no table that could take an entry. Both are
  // refused with -1.
  EXPECT_EQ(map.set(MAP_SC55_TONE, 128, 0, 0, 0), -1);
  EXPECT_EQ(map.set(MAP_NONE, 1, 0, 0, 0), -1);
  map.clear();
  int bank = 8, program = 0;
  EXPECT_EQ(map.lookup(MAP_SC55_TONE, &bank, &program), InstrumentMap::UNCHANGED);
}

// find_bank reports a missing bank as null, while alloc_bank creates it, and a second call returns
// the same bank. Tone and drum banks are separate sets: making tone bank 5 leaves drum bank 5
// missing. Numbers outside 0 to 127 give null from either.
TEST(ToneBanks, StandardBanksExistOthersAreMadeOnDemand) {
  Player p;
  EXPECT_NE(find_bank(p, false, 0), nullptr);
  EXPECT_NE(find_bank(p, true, 0), nullptr);
  EXPECT_EQ(find_bank(p, false, 5), nullptr);
  ToneBank* b = alloc_bank(p, false, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(alloc_bank(p, false, 5), b);
  EXPECT_EQ(find_bank(p, true, 5), nullptr);
  EXPECT_FALSE(b->tone[3].has_name());
  EXPECT_EQ(b->tone[3].instrument, nullptr);
  EXPECT_EQ(b->tone[3].amp, 0);
  EXPECT_EQ(alloc_bank(p, false, 128), nullptr);
  EXPECT_EQ(find_bank(p, false, -1), nullptr);
}

// Both markers are special pointer values kept in a slot's instrument field. Code must ask
// is_instrument before following such a pointer, as a null check would let them through.
TEST(ToneBanks, MarkersAreNotInstruments) {
  Instrument real;
  EXPECT_TRUE(is_instrument(&real));
  EXPECT_FALSE(is_instrument(nullptr));
  EXPECT_FALSE(is_instrument(INSTRUMENT_PENDING));
  EXPECT_FALSE(is_instrument(INSTRUMENT_MISSING));
  EXPECT_NE(INSTRUMENT_PENDING, INSTRUMENT_MISSING);
}

// A note is bit n % 32 of word n / 32. Notes 0 and 31 share word 0 and give 0x80000001, 32 is bit
// 0 of word 1, and 127 is the top bit of word 3.
TEST(ToneBanks, AlternateAssignNotesAndLongListsFreeCleanly) {
  AlternateAssign a;
  a.set_note(0);
  a.set_note(31);
  a.set_note(32);
  a.set_note(127);
  EXPECT_EQ(a.notes[0], 0x80000001u);
  EXPECT_EQ(a.notes[1], 1u);
  EXPECT_EQ(a.notes[3], 0x80000000u);
  EXPECT_TRUE(a.has_note(127));
  EXPECT_FALSE(a.has_note(126));

  auto bank = std::make_unique<ToneBank>();
  for (int i = 0; i < 200000; i++) {
    auto g = std::make_unique<AlternateAssign>();
    g->set_note(i % 128);
    // The old head has to move into the new node before the node becomes the head; in the other
    // order the list so far would be lost.
    g->next = std::move(bank->alt);
    bank->alt = std::move(g);
  }
  ASSERT_NE(bank->find_alt(5), nullptr);
  EXPECT_TRUE(bank->find_alt(5)->has_note(5));
  // A chain of unique_ptr destroyed the default way nests one destructor call per node, and 200000
  // of them could exhaust the stack. The list therefore has to be taken apart in a loop.
  bank.reset();  // no deep recursion
}

TEST(SpecialPatches, FreeOneOrAll) {
  Player p;
  for (int id : {1, 2, 255}) {
    p.inst.special_patch[id] = std::make_unique<SpecialPatch>();
    p.inst.special_patch[id]->name = "patch" + std::to_string(id);
    p.inst.special_patch[id]->samples.resize(2);
    p.inst.special_patch[id]->samples[0].set_owned_data(std::make_unique<int16_t[]>(4));
    // The second sample borrows the first one's buffer, with owns_data at 0, so freeing the patch
    // must release the buffer once.
    p.inst.special_patch[id]->samples[1].share_data(p.inst.special_patch[id]->samples[0]);
  }
  EXPECT_EQ(p.inst.special_patch[1]->samples[1].owns_data, 0);
  EXPECT_EQ(p.inst.special_patch[1]->samples[1].data, p.inst.special_patch[1]->samples[0].data);
  free_special_patch(p, 2);
  EXPECT_EQ(p.inst.special_patch[2], nullptr);
  EXPECT_NE(p.inst.special_patch[1], nullptr);
  // -1 frees all remaining patches, including slot 255 at the end of the range; slot 2 is already
  // empty, which must do no harm.
  free_special_patch(p, -1);
  EXPECT_EQ(p.inst.special_patch[1], nullptr);
  EXPECT_EQ(p.inst.special_patch[255], nullptr);
  free_special_patch(p, 300);  // out of range: nothing
}

// The copy takes the settings but neither the data pointer nor its ownership. Were either copied,
// two samples could claim one buffer; b is ready to be given data of its own.
TEST(Samples, CopyParametersLeavesTheDataBehind) {
  Sample a;
  a.loop_start = 1;
  a.loop_end = 2;
  a.root_freq = 440000;
  a.envelope_rate[5] = 9;
  a.volume = 0.5;
  a.low_vel = 10;
  a.modes = SAMPLE_LOOPING;
  a.set_owned_data(std::make_unique<int16_t[]>(3));
  Sample b;
  b.copy_parameters_from(a);
  EXPECT_EQ(b.loop_end, 2);
  EXPECT_EQ(b.root_freq, 440000);
  EXPECT_EQ(b.envelope_rate[5], 9);
  EXPECT_EQ(b.volume, 0.5);
  EXPECT_EQ(b.low_vel, 10);
  EXPECT_EQ(b.modes, SAMPLE_LOOPING);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.owns_data, 0);
}

}  // namespace
