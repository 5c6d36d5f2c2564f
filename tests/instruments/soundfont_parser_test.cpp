// The SoundFont parser: the RIFF walk over well-formed and damaged banks,
// names, version-1 sample headers and the sample correction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/sf2_parser.h"
#include "io/url.h"
#include "tests/support/recording_interface.h"
#include "tests/support/sf2_writer.h"

namespace {

// Builds small SoundFont banks in memory, damages some of them, and checks what the parser makes
// of the bytes. A test describes a bank, turns it into bytes with write_sf2 and hands them to
// parse(), which fills the shared info while messages collect in capture; the checks then read
// both. Where data sizes, loop pads or version-1 loops are checked, sf2_correct_samples has to run
// on info after the parse.
struct Sf2ParserTest : ::testing::Test {
  Player player;
  RecordingInterface capture;
  SoundFontInfo info;

  void SetUp() override { player.ctl = &capture; }

  // The stream is released on return, so the checks can use only what was stored in info. A test
  // that parses twice passes the same info again, with no sf2_free in between.
  int parse(const std::vector<uint8_t>& bytes) {
    UrlPtr url(url_mem_open(player, bytes));
    return sf2_parse(player, url.get(), "bank.sf2", &info);
  }
  std::vector<std::string> warnings() const { return capture.of_kind(MSG_WARNING); }
};

// One preset with a global zone and two zones over one instrument, whose
// two zones use two samples.
Sf2Spec small_bank() {
  Sf2Spec bank;
  bank.sample_data.assign(400, 100);
  Sf2Sample a;
  a.name = "Sine   ";  // trailing blanks are dropped
  a.start = 0;
  a.end = 100;
  a.loop_start = 10;
  a.loop_end = 90;
  // Copied from a, so whatever is not set below, such as the rate, is the same for both samples.
  Sf2Sample b = a;
  b.name = "Saw";
  b.start = 110;  // 10 points after a's end
  b.end = 200;
  b.loop_start = 120;
  b.loop_end = 190;
  b.pitch = 72;
  b.correction = -12;
  bank.samples = {a, b};
  Sf2Instrument inst;
  inst.name = "Inst  ";
  // Generator 43 is a key range, 53 the sample link and 41 the instrument link; a link has to be
  // the last generator of its zone.
  inst.zones = {{{sf2_range(43, 0, 59), sf2_gen(53, 0)}},
                {{sf2_range(43, 60, 127), sf2_gen(53, 1)}}};
  bank.instruments = {inst};
  Sf2Preset p;
  p.name = "Lead 1 ";
  p.preset = 80;
  // The first zone has no generator 41, which is what makes it the global zone; its attenuation
  // (48) applies to the other two.
  p.zones = {{{sf2_gen(48, 30)}}, {{sf2_gen(41, 0)}}, {{sf2_range(43, 40, 80), sf2_gen(41, 0)}}};
  bank.presets = {p};
  return bank;
}

TEST_F(Sf2ParserTest, ReadsHeadersLayersAndNames) {
  const std::vector<uint8_t> bytes = write_sf2(small_bank());
  ASSERT_EQ(parse(bytes), 0);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(warnings().empty()) << warnings().front();
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.minor, 1);
  EXPECT_EQ(info.name, "Test bank");
  // The sample data position is the byte after the "smpl" chunk header.
  EXPECT_EQ(info.sample_data_position, static_cast<uint32_t>(sf2_find_chunk(bytes, "smpl") + 8));
  // 400 points of 2 bytes each.
  EXPECT_EQ(info.sample_data_size, 800u);

  ASSERT_EQ(info.presets.size(), 2u);  // with the terminal record
  EXPECT_STREQ(info.presets[0].name, "Lead 1");
  EXPECT_EQ(info.presets[0].preset, 80);
  // The global zone is kept as layer 0 and is not merged into the others.
  ASSERT_EQ(info.presets[0].layers.size(), 3u);
  EXPECT_EQ(info.presets[0].layers[0].gens.size(), 1u);
  EXPECT_EQ(info.presets[0].layers[0].gens[0].oper, 48);
  EXPECT_EQ(info.presets[0].layers[0].gens[0].amount, 30);
  EXPECT_EQ(info.presets[0].layers[2].gens.size(), 2u);
  EXPECT_TRUE(info.presets[1].layers.empty());

  ASSERT_EQ(info.instruments.size(), 2u);
  EXPECT_STREQ(info.instruments[0].name, "Inst");
  ASSERT_EQ(info.instruments[0].layers.size(), 2u);
  // A range holds the low key in its low byte and the high key in its high byte: 60 + 127 * 256 =
  // 32572.
  EXPECT_EQ(static_cast<uint16_t>(info.instruments[0].layers[1].gens[0].amount), 60 | 127 << 8);

  ASSERT_EQ(info.samples.size(), 3u);  // with "EOS"
  EXPECT_STREQ(info.samples[0].name, "Sine");
  EXPECT_EQ(info.samples[1].start, 110);
  EXPECT_EQ(info.samples[1].original_pitch, 72);
  EXPECT_EQ(info.samples[1].pitch_correction, -12);
  EXPECT_EQ(info.samples[1].sample_rate, 44100);
}

TEST_F(Sf2ParserTest, NameOfTwentyBytesIsCutAtNineteen) {
  Sf2Spec bank = small_bank();
  // Twenty letters fill the name field of the record and leave no room for a terminating zero, so
  // the last letter, T, gives way to it.
  bank.presets[0].name = "ABCDEFGHIJKLMNOPQRST";
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  EXPECT_STREQ(info.presets[0].name, "ABCDEFGHIJKLMNOPQRS");
}

TEST_F(Sf2ParserTest, SampleCorrectionGivesDataSizeAndLoopPad) {
  Sf2Spec bank = small_bank();
  Sf2Sample far = bank.samples[1];
  far.start = 300;  // 100 points after the Saw's end
  far.end = 350;
  bank.samples.push_back(far);
  // Has the same start as the sample before it, 300, so the distance between the two starts is 0.
  Sf2Sample rom = far;
  rom.type = 0x8001;
  bank.samples.push_back(rom);
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  sf2_correct_samples(&info);
  // Sample 0 runs from its start 0 to the next start 110, which gives size 110, and the gap after
  // its end is 110 - 100 = 10 points. For sample 1 the size is 300 - 110 = 190, but the gap of 300
  // - 200 = 100 is over the limit and counts as 48.
  struct Case {
    int index;
    int data_size;
    int loop_pad;
  };
  // The terminal "EOS" starts at 0: its predecessor's pad is replaced by 48.
  const Case cases[] = {{0, 110, 10}, {1, 190, 48}, {2, 0, 48}, {3, 0, 48}, {4, 48, 48}};
  ASSERT_EQ(info.samples.size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(info.samples[c.index].data_size, c.data_size);
    EXPECT_EQ(info.samples[c.index].loop_pad, c.loop_pad);
  }
  // Version 2 loops are not moved.
  EXPECT_EQ(info.samples[0].loop_start, 10);
  EXPECT_EQ(info.samples[0].loop_end, 90);
}

TEST_F(Sf2ParserTest, VersionOneSampleHeaders) {
  Sf2Spec bank = small_bank();
  bank.version = 1;
  bank.minor = 0;
  bank.samples[0].start = 4;  // a non-zero first start: in ROM until a start of 0
  bank.samples[1].start = 0;
  bank.samples[1].name = "Second  ";
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  EXPECT_TRUE(warnings().empty()) << warnings().front();
  // Two samples only: unlike the version-2 bank, no terminal record is counted here.
  ASSERT_EQ(info.samples.size(), 2u);
  sf2_correct_samples(&info);
  // The second sample was described with pitch 72 and correction -12, yet both must come out with
  // the defaults.
  for (const SFSampleHeader& s : info.samples) {
    EXPECT_EQ(s.sample_rate, 44100);
    EXPECT_EQ(s.original_pitch, 60);
    EXPECT_EQ(s.pitch_correction, 0);
  }
  EXPECT_EQ(info.samples[0].sample_type, 0x8001);
  EXPECT_EQ(info.samples[1].sample_type, 1);
  EXPECT_STREQ(info.samples[0].name, "Sine");
  EXPECT_STREQ(info.samples[1].name, "Second");
  // The loop was written as 120..190; the start moves by 1 and the end by 2.
  EXPECT_EQ(info.samples[1].loop_start, 121);
  EXPECT_EQ(info.samples[1].loop_end, 192);
}

TEST_F(Sf2ParserTest, LongInfoTextShownCutAtDebugVerbosity) {
  Sf2Spec bank = small_bank();
  bank.info = {{"ICMT", std::string(200, 'c')}};
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  // This half relies on the capture's initial verbosity letting debug messages through.
  EXPECT_TRUE(capture.contains("  " + std::string(96, 'c') + "..."));
  EXPECT_FALSE(capture.contains(std::string(97, 'c')));
  EXPECT_TRUE(capture.contains("  version 2, minor 1"));
  EXPECT_TRUE(capture.contains("  name Test bank"));

  // Below debug verbosity the text is skipped unread, and the rest parses.
  capture.messages.clear();
  capture.verbosity = LEVEL_MORE;
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  // Clearing the messages above matters: the text shown by the first parse would still match here.
  EXPECT_FALSE(capture.contains("ccc"));
  EXPECT_EQ(info.presets[0].layers.size(), 3u);
}

// Takes the bytes by value, so the caller's good bank stays intact. Only the size field changes;
// the content keeps its real length.
std::vector<uint8_t> with_size(std::vector<uint8_t> b, const char* id, uint32_t size) {
  sf2_set_chunk_size(b, sf2_find_chunk(b, id), size);
  return b;
}

TEST_F(Sf2ParserTest, DamagedFilesGiveWarningsNotCrashes) {
  const std::vector<uint8_t> good = write_sf2(small_bank());
  auto omit = [](const char* id) {
    Sf2Spec s = small_bank();
    s.omit = {id};
    return write_sf2(s);
  };
  // Byte 0 begins the "RIFF" id and byte 8 the form type "sfbk", after the 4-byte id and 4-byte
  // size.
  std::vector<uint8_t> not_riff = good;
  not_riff[0] = 'X';
  std::vector<uint8_t> not_sfbk = good;
  not_sfbk[8] = 'X';
  std::vector<uint8_t> extra_chunk = good;
  const uint8_t junk[] = {'J', 'U', 'N', 'K', 4, 0, 0, 0, 1, 2, 3, 4};
  // Offset 12 is just past the RIFF header, where the first list would start. The junk is a
  // complete chunk, 8 bytes of header and 4 of data, so it can be stepped over.
  extra_chunk.insert(extra_chunk.begin() + 12, junk, junk + sizeof junk);
  std::vector<uint8_t> odd_list = good;
  const long info_at = sf2_find_chunk(odd_list, "INFO");
  // Overwrites the list type in place, so every size in the file still holds.
  std::copy_n("XXXX", 4, odd_list.begin() + info_at);
  std::vector<uint8_t> bad_bags = good;
  // The second preset record's bag index before the first one's.
  const long phdr = sf2_find_chunk(bad_bags, "phdr");
  // Skips the 8-byte chunk header, then name (20), preset (2) and bank (2) to the first record's
  // bag index. 9 is above the terminal record's 3, so the indices run backwards.
  bad_bags[static_cast<size_t>(phdr) + 8 + 24] = 9;
  Sf2Spec v2_snam = small_bank();
  std::vector<uint8_t> snam_in_v2 = write_sf2(v2_snam);
  {
    // Rename "smpl" to "snam": a version-2 bank with an obsolete chunk.
    const long smpl = sf2_find_chunk(snam_in_v2, "smpl");
    std::copy_n("snam", 4, snam_in_v2.begin() + smpl);
  }

  // A result of -1 is expected only where the file is not a SoundFont at all; damage further in
  // still gives 0. A null message means that just the result and the layers are checked.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    const char* message;  // a message that must show (warning or error)
  };
  // The pdta cut leaves the 8-byte pgen header and 2 bytes, half a generator record. Dropping 60
  // bytes from the end removes the 46-byte terminal sample record and 14 bytes of the one before.
  // The huge sizes reach far past the data, and 0xFFFFFFF0 would be -16 as a signed 32-bit number.
  // A list of size 2 cannot even hold its own 4-byte type.
  std::vector<Case> cases = {
      {"not RIFF", not_riff, -1, "bank.sf2: *** not a RIFF file"},
      {"not sfbk", not_sfbk, -1, "bank.sf2: *** not a SoundFont file"},
      {"empty", {}, -1, "not a RIFF file"},
      {"level-0 chunk", extra_chunk, 0, "bank.sf2: *** illegal id in level 0: JUNK    4"},
      {"level-1 list", odd_list, 0, "bank.sf2: *** illegal id in level 1: XXXX"},
      {"no pbag", omit("pbag"), 0, "bank.sf2: *** illegal bags / gens"},
      {"no igen", omit("igen"), 0, "bank.sf2: *** illegal bags / gens"},
      {"no pdta", omit("pdta"), 0, "bank.sf2: *** illegal bags / gens"},
      {"bag order", bad_bags, 0, "bank.sf2: illegal layer numbers"},
      {"snam in version 2", snam_in_v2, 0, "bank.sf2: *** version 2 has obsolete format??"},
      {"truncated pdta",
       std::vector<uint8_t>(good.begin(), good.begin() + sf2_find_chunk(good, "pgen") + 10), 0,
       "illegal bags"},
      {"truncated shdr", std::vector<uint8_t>(good.begin(), good.end() - 60), 0, nullptr},
      {"huge pdta list", with_size(good, "LIST", 0xFFFFFFF0u), 0, nullptr},
      {"huge phdr", with_size(good, "phdr", 0x7FFFFFF0u), 0, "illegal bags"},
      {"huge smpl", with_size(good, "smpl", 0xFFFFFF00u), 0, "illegal bags"},
      {"tiny list", with_size(good, "LIST", 2), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases expect the same text, so a message left from an earlier case could hide a
    // missing one.
    capture.messages.clear();
    EXPECT_EQ(parse(c.bytes), c.result);
    if (c.message) {
      EXPECT_TRUE(capture.contains(c.message));
    }
    // Whatever was read is consistent: layers only for records that have them.
    for (const SFPresetHeader& ph : info.presets)
      for (const SFLayer& l : ph.layers) EXPECT_LE(l.gens.size(), 64u);
  }
}

TEST_F(Sf2ParserTest, MissingBagsLeaveEveryPresetWithoutLayers) {
  Sf2Spec bank = small_bank();
  bank.omit = {"ibag"};
  ASSERT_EQ(parse(write_sf2(bank)), 0);
  // Without this the loop below would pass on an empty list. Only the instrument bags are left
  // out, yet the presets must lose their layers too.
  ASSERT_FALSE(info.presets.empty());
  for (const SFPresetHeader& ph : info.presets) EXPECT_TRUE(ph.layers.empty());
  sf2_free(&info);
  EXPECT_TRUE(info.presets.empty());
  EXPECT_TRUE(info.samples.empty());
}

TEST_F(Sf2ParserTest, BytesAfterTheLastSubChunkOfAListAreSkipped) {
  std::vector<uint8_t> bytes = write_sf2(small_bank());
  // Six stray bytes at the end of the INFO list, counted in its size.
  const long info_list = sf2_find_chunk(bytes, "INFO") - 8;
  const long sdta_list = sf2_find_chunk(bytes, "sdta") - 8;
  // Reads just the low two bytes of the size, enough while the list is under 65536 bytes.
  const uint32_t size = bytes[info_list + 4] | bytes[info_list + 5] << 8;
  // The start of the sdta list is also the end of the INFO list. Six bytes are too few for an
  // 8-byte chunk header, and an even count needs no pad byte.
  bytes.insert(bytes.begin() + sdta_list, 6, uint8_t{0x55});
  sf2_set_chunk_size(bytes, info_list, size + 6);
  // The RIFF size covers everything after its own 8-byte header, so it is set once the bytes are
  // in.
  sf2_set_chunk_size(bytes, 0, static_cast<uint32_t>(bytes.size() - 8));
  ASSERT_EQ(parse(bytes), 0);
  EXPECT_TRUE(warnings().empty()) << warnings().front();
  EXPECT_EQ(info.presets.at(0).layers.size(), 3u);
  EXPECT_EQ(info.samples.size(), 3u);
}

}  // namespace
