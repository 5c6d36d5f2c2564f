// Tracker modules turned into events: the voice operations one by one, a
// small module made here, and the corpus modules (MOD and IT) checked
// against the bytes of their files.
#include "midi/module_conversion.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/bytes.h"
#include "io/common.h"
#include "midi/midi_state.h"
#include "midi/module_voices.h"
#include "tests/midi/midi_test_util.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// ---- a small ProTracker module made in code ---------------------------------

struct ModNote {
  int row;
  int channel;
  int period;  // Amiga period, 0 none
  int sample;  // 1..31, 0 none
  int effect = 0;
  int param = 0;
};

struct ModSample {
  std::string name;
  std::vector<int8_t> data;  // even length
  int loop_start = 0;        // bytes, even
  int loop_length = 0;       // bytes, even; 0 or 2 = no loop
};

std::vector<uint8_t> make_mod(const std::string& title, const std::vector<ModSample>& samples,
                              const std::vector<ModNote>& notes, int patterns = 1) {
  std::vector<uint8_t> b(1084, 0);
  std::memcpy(b.data(), title.data(), std::min<size_t>(title.size(), 20));
  for (size_t i = 0; i < samples.size() && i < 31; i++) {
    uint8_t* h = b.data() + 20 + 30 * i;
    const ModSample& s = samples[i];
    std::memcpy(h, s.name.data(), std::min<size_t>(s.name.size(), 22));
    int words = static_cast<int>(s.data.size() / 2);
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words);
    h[25] = 64;  // volume
    int rep = s.loop_start / 2, len = s.loop_length ? s.loop_length / 2 : 1;
    h[26] = static_cast<uint8_t>(rep >> 8);
    h[27] = static_cast<uint8_t>(rep);
    h[28] = static_cast<uint8_t>(len >> 8);
    h[29] = static_cast<uint8_t>(len);
  }
  b[950] = static_cast<uint8_t>(patterns);  // song length
  b[951] = 127;
  for (int p = 0; p < patterns; p++) b[952 + p] = static_cast<uint8_t>(p);
  std::memcpy(b.data() + 1080, "M.K.", 4);
  std::vector<uint8_t> pattern_data(static_cast<size_t>(1024 * patterns), 0);
  for (const ModNote& n : notes) {
    uint8_t* c = pattern_data.data() + n.row * 16 + n.channel * 4;
    c[0] = static_cast<uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
    c[1] = static_cast<uint8_t>(n.period);
    c[2] = static_cast<uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
    c[3] = static_cast<uint8_t>(n.param);
  }
  b.insert(b.end(), pattern_data.begin(), pattern_data.end());
  for (const ModSample& s : samples)
    for (int8_t v : s.data) b.push_back(static_cast<uint8_t>(v));
  return b;
}

ModSample square_sample(const std::string& name, int length, int loop_start, int loop_length) {
  ModSample s;
  s.name = name;
  for (int i = 0; i < length; i++) s.data.push_back(static_cast<int8_t>((i / 8) % 2 ? 90 : -90));
  s.loop_start = loop_start;
  s.loop_length = loop_length;
  return s;
}

// Two notes on channel 0, the second an octave above the first; one note on
// channel 1 that a note cut (EC0) silences; a tempo change (F 0x96 = 150 BPM).
std::vector<uint8_t> tiny_mod() {
  return make_mod("tiny tune",
                  {square_sample("square", 256, 64, 128), square_sample("one shot", 64, 0, 0)},
                  {{0, 0, 428, 1},
                   {0, 1, 428, 2},
                   {4, 1, 0, 0, 0xE, 0xC0},
                   {8, 0, 214, 1},
                   {16, 2, 0, 0, 0xF, 0x96}});
}

// ---- reading the event list before finishing ----------------------------------

std::vector<MidiEvent> list_events(const Player& player) {
  std::vector<MidiEvent> out;
  for (const MidiEventNode* n = player.midi.events.head(); n; n = n->next)
    if (n->event.type != ME_NONE) out.push_back(n->event);
  return out;
}

int pitch_value(const MidiEvent& e) { return e.b * 128 + e.a; }

}  // namespace

// ---- periods ----------------------------------------------------------------

struct PeriodCase {
  int period;
  int note;      // -1 plays nothing
  int fraction;  // bend fraction above the note
};

class ModulePeriodTest : public testing::TestWithParam<PeriodCase> {};

TEST_P(ModulePeriodTest, GivesTheNoteAndTheFractionAboveIt) {
  const PeriodCase& c = GetParam();
  int fraction = -99;
  EXPECT_EQ(module_period_note(c.period, &fraction), c.note);
  if (c.note >= 0) {
    EXPECT_EQ(fraction, c.fraction);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModulePeriodTest,
                         testing::Values(PeriodCase{1712, 60, 0}, PeriodCase{1664, 60, 128},
                                         PeriodCase{1616, 61, 0}, PeriodCase{1615, 61, 2},
                                         PeriodCase{856, 72, 0}, PeriodCase{35, 127, 0},
                                         PeriodCase{34, 127, 128},
                                         // Under note 60: a doubled period an octave down.
                                         PeriodCase{1713, 59, 253}, PeriodCase{1812, 59, 0},
                                         PeriodCase{3424, 48, 0}, PeriodCase{3328, 48, 128},
                                         PeriodCase{54784, 0, 0},
                                         // Beyond note 127, below 14 and below note 0
                                         // nothing plays.
                                         PeriodCase{33, -1, 0}, PeriodCase{14, -1, 0},
                                         PeriodCase{13, -1, 0}, PeriodCase{54785, -1, 0},
                                         PeriodCase{0, -1, 0}),
                         [](const testing::TestParamInfo<PeriodCase>& param_info) {
                           return "period_" + std::to_string(param_info.param.period);
                         });

TEST(ModuleBend, FractionsBecomeWheelValuesOfTheSixtySemitoneRange) {
  EXPECT_EQ(module_bend_value(0), 8192);
  EXPECT_EQ(module_bend_value(128), 8260);
  EXPECT_EQ(module_bend_value(255), 8328);
}

// ---- voice operations ------------------------------------------------------------

class ModuleVoicesTest : public MidiTest {
 protected:
  ModuleVoicesTest() : voices(player) {
    begin_event_list(player);
    voices.init(125);
    base = list_events(player).size();
  }
  // Events added since the set-up.
  std::vector<MidiEvent> added() const {
    std::vector<MidiEvent> all = list_events(player);
    return std::vector<MidiEvent>(all.begin() + static_cast<long>(base), all.end());
  }
  std::vector<uint8_t> added_types() const {
    std::vector<uint8_t> t;
    for (const MidiEvent& e : added()) t.push_back(e.type);
    return t;
  }

  ModuleVoices voices;
  size_t base = 0;
};

TEST_F(ModuleVoicesTest, SetUpGivesEveryChannelItsControllersAndTheTempo) {
  std::vector<MidiEvent> all = list_events(player);
  ASSERT_EQ(all.size(), 32u * 7 + 1);
  for (int n = 0; n < 32; n++) {
    const MidiEvent* e = &all[n * 7];
    const uint8_t types[7] = {ME_PAN,     ME_SET_PATCH,      ME_MAINVOLUME, ME_RPN_LSB,
                              ME_RPN_MSB, ME_DATA_ENTRY_MSB, ME_DRUMPART};
    const int values[7] = {(n & 1) ? 127 : 0, 1, 127, 0, 0, 60, 0};
    for (int k = 0; k < 7; k++) {
      EXPECT_EQ(e[k].time, 0);
      EXPECT_EQ(e[k].channel, n);
      EXPECT_EQ(e[k].type, types[k]) << "channel " << n << " event " << k;
      EXPECT_EQ(e[k].a, values[k]) << "channel " << n << " event " << k;
    }
  }
  const MidiEvent& tempo = all.back();
  EXPECT_EQ(tempo.type, ME_TEMPO);
  EXPECT_EQ(tempo.time, 1);
  EXPECT_EQ(event_tempo(tempo), 480000);  // 125 BPM: 20 ms per tick at 24 per quarter
}

TEST_F(ModuleVoicesTest, VolumeAndPanningGiveExpressionAndPanOnlyWhenTheyChange) {
  struct Case {
    bool pan;
    int value;
    int expected;  // -1 no event
  };
  const Case cases[] = {
      {false, 128, 64},  {false, 128, -1}, {false, 255, 127},
      {false, 300, 127}, {false, 0, 0},    {true, 0, -1},    // channel 0 starts at the left
      {true, 255, 127},  {true, 512, 63},  {true, 128, -1},  // surround counts as 128
      {true, 64, 31},
  };
  for (const Case& c : cases) {
    size_t before = added().size();
    if (c.pan)
      voices.voice_panning(0, c.value);
    else
      voices.voice_volume(0, c.value);
    std::vector<MidiEvent> now = added();
    if (c.expected < 0) {
      EXPECT_EQ(now.size(), before) << (c.pan ? "pan " : "volume ") << c.value;
      continue;
    }
    ASSERT_EQ(now.size(), before + 1) << (c.pan ? "pan " : "volume ") << c.value;
    EXPECT_EQ(now.back().type, c.pan ? ME_PAN : ME_EXPRESSION);
    EXPECT_EQ(now.back().a, c.expected) << (c.pan ? "pan " : "volume ") << c.value;
  }
  // Other channel numbers change nothing.
  size_t before = added().size();
  voices.voice_volume(32, 10);
  voices.voice_panning(-1, 10);
  voices.voice_play(40, 1, 0);
  EXPECT_EQ(added().size(), before);
  EXPECT_TRUE(voices.voice_stopped(32));
}

TEST_F(ModuleVoicesTest, ANewNoteGivesOneNoteOffAndOneNoteOnWithTheBendBeforeIt) {
  // A first note between two table periods: patch, bend, note.
  voices.voice_stop(3);
  voices.voice_period(3, 1664);
  voices.voice_play(3, 5, 0);
  std::vector<MidiEvent> e = added();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, ME_SET_PATCH);
  EXPECT_EQ(e[0].a, 5);
  EXPECT_EQ(e[1].type, ME_PITCHWHEEL);
  EXPECT_EQ(pitch_value(e[1]), 8260);
  EXPECT_EQ(e[2].type, ME_NOTEON);
  EXPECT_EQ(e[2].a, 60);
  EXPECT_EQ(e[2].b, 127);
  EXPECT_FALSE(voices.voice_stopped(3));

  // The next note at a table period: note-off, bend back, note-on.
  voices.tick();
  base += e.size();
  voices.voice_stop(3);
  voices.voice_period(3, 1616);
  voices.voice_play(3, 5, 0);
  e = added();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, ME_NOTEOFF);
  EXPECT_EQ(e[0].a, 60);
  EXPECT_EQ(e[0].b, 0);
  EXPECT_EQ(e[1].type, ME_PITCHWHEEL);
  EXPECT_EQ(pitch_value(e[1]), 8192);
  EXPECT_EQ(e[2].type, ME_NOTEON);
  EXPECT_EQ(e[2].a, 61);
  for (const MidiEvent& x : e) EXPECT_EQ(x.time, 2);

  // A slide while the note sounds moves the wheel alone, across semitones
  // too: the sounding note (61) is bent, its sample not started again.
  struct Slide {
    int period;
    int wheel;
  };
  for (const Slide& slide : {Slide{1600, 8192 + 44 * 8 / 15},            // 61 and 44/256
                             Slide{1500, 8192 + (256 + 73) * 8 / 15},    // 62 and 73/256
                             Slide{1800, 8192 - (2 * 256 - 30) * 8 / 15},  // 59 and 30/256
                             Slide{53, 8192 + 59 * 256 * 8 / 15}}) {      // 120: 59 up
    SCOPED_TRACE(slide.period);
    base += e.size();
    voices.voice_period(3, slide.period);
    e = added();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, ME_PITCHWHEEL);
    EXPECT_EQ(pitch_value(e[0]), slide.wheel);
  }
  // Beyond the wheel's 60 semitones the note starts again where it is.
  base += e.size();
  voices.voice_period(3, 50);
  e = added();
  EXPECT_EQ(added_types(), (std::vector<uint8_t>{ME_NOTEOFF, ME_PITCHWHEEL, ME_NOTEON}));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].a, 61);
  EXPECT_EQ(pitch_value(e[1]), 8192);
  EXPECT_EQ(e[2].a, 121);
  base += 3;
  // Out of range periods leave the note alone; a stop ends it once.
  voices.voice_period(3, 60000);
  voices.voice_stop(3);
  voices.voice_stop(3);
  EXPECT_EQ(added_types(), (std::vector<uint8_t>{ME_NOTEOFF}));
  EXPECT_TRUE(voices.voice_stopped(3));
  base += 1;
  // A period while no note sounds is only stored; a play outside the range plays nothing.
  voices.voice_period(3, 60000);
  voices.voice_play(3, 5, 0);
  EXPECT_TRUE(added().empty());
}

TEST_F(ModuleVoicesTest, StartOffsetsFollowThePatchTheyWereGivenTo) {
  // Channel 0 starts patch 2 at 0x1234; channel 1 then selects patch 2,
  // which puts the patch's offset back to 0, so channel 0's next note must
  // give its offset again.
  voices.voice_period(0, 1712);
  voices.voice_play(0, 2, 0x1234);
  voices.voice_period(1, 1712);
  voices.voice_play(1, 2, 0);
  voices.voice_stop(0);
  voices.voice_play(0, 2, 0x1234);
  std::vector<MidiEvent> offs = MidiTest::of_type(added(), ME_PATCH_OFFS);
  ASSERT_EQ(offs.size(), 2u);
  for (const MidiEvent& e : offs) {
    EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(event_word(e), 0x1234);
  }
  // Offsets beyond 16 bits start as far in as the event reaches.
  voices.voice_stop(1);
  voices.voice_play(1, 2, 0x12345);
  offs = MidiTest::of_type(added(), ME_PATCH_OFFS);
  ASSERT_EQ(offs.size(), 3u);
  EXPECT_EQ(event_word(offs.back()), 0xFFFF);
}

TEST_F(ModuleVoicesTest, TheEndComesAHundredTicksLaterWithAllNotesOff) {
  for (int i = 0; i < 10; i++) voices.tick();
  int32_t now = voices.time();
  voices.end();
  std::vector<MidiEvent> e = added();
  ASSERT_EQ(e.size(), 32u);
  for (int n = 0; n < 32; n++) {
    EXPECT_EQ(e[n].type, ME_ALL_NOTES_OFF);
    EXPECT_EQ(e[n].channel, n);
    EXPECT_EQ(e[n].time, now + 100);
  }
}

// ---- a whole module ---------------------------------------------------------------

class ModuleConversionTest : public MidiTest {
 protected:
  // Converts without finishing; returns convert_module's result.
  int convert(const std::vector<uint8_t>& bytes, const char* name = "song.mod") {
    begin_event_list(player);
    UrlPtr url = url_mem_open(player, bytes);
    int division = 0;
    int r = convert_module(player, url.get(), name, &division);
    url.reset();
    if (r == 0) {
      EXPECT_EQ(division, 24);
    }
    return r;
  }
  const SpecialPatch* patch(int k) const { return player.inst.special_patch[k].get(); }
};

TEST_F(ModuleConversionTest, ASmallModuleBecomesNotesOnItsChannels) {
  ASSERT_EQ(convert(tiny_mod()), 0) << all_messages();
  EXPECT_EQ(errors(), 0) << all_messages();
  std::vector<MidiEvent> e = list_events(player);
  std::vector<MidiEvent> on = of_type(e, ME_NOTEON), off = of_type(e, ME_NOTEOFF);

  // Channel 0: two notes an octave apart on patch 1; channel 1: one note on
  // patch 2, cut at row 4; channel 2 only changes the tempo.
  std::vector<MidiEvent> ch0, ch1;
  for (const MidiEvent& x : on) (x.channel == 0 ? ch0 : ch1).push_back(x);
  ASSERT_EQ(ch0.size(), 2u) << all_messages();
  ASSERT_EQ(ch1.size(), 1u);
  EXPECT_EQ(ch1[0].channel, 1);
  EXPECT_EQ(ch0[1].a, ch0[0].a + 12);
  EXPECT_EQ(ch0[0].time, 2);  // the first tick plays row 0
  EXPECT_EQ(ch0[1].time, 2 + 8 * 6);
  EXPECT_EQ(ch1[0].a, ch0[0].a);
  // Each channel's first note selects its patch: 1 on channel 0, 2 on 1.
  std::vector<MidiEvent> patches;
  for (const MidiEvent& x : of_type(e, ME_SET_PATCH))
    if (x.time > 0) patches.push_back(x);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].channel, 0);
  EXPECT_EQ(patches[0].a, 1);
  EXPECT_EQ(patches[1].channel, 1);
  EXPECT_EQ(patches[1].a, 2);
  // The cut on row 4 (tick 0 of the row) silences channel 1's note there;
  // channel 0's first note ends where its second begins.
  bool cut = false, replaced = false;
  for (const MidiEvent& x : of_type(e, ME_EXPRESSION)) {
    if (x.channel == 1 && x.time == 2 + 4 * 6 && x.a == 0) cut = true;
  }
  for (const MidiEvent& x : off) {
    if (x.channel == 0 && x.time == ch0[1].time && x.a == ch0[0].a) replaced = true;
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(replaced);
  // Tempo 125 at the start, 150 from row 16.
  std::vector<MidiEvent> tempos = of_type(e, ME_TEMPO);
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(event_tempo(tempos[0]), 480000);
  EXPECT_EQ(event_tempo(tempos[1]), 400000);
  EXPECT_EQ(tempos[1].time, 2 + 16 * 6);
  // 64 rows of 6 ticks from time 2; the tick after them moves past the
  // last position and the next step finds the end: 101 ticks later all
  // notes stop.
  const MidiEvent& last = e.back();
  EXPECT_EQ(last.type, ME_ALL_NOTES_OFF);
  EXPECT_EQ(last.time, 2 + 64 * 6 + 1 + 101);
  EXPECT_EQ(of_type(e, ME_ALL_NOTES_OFF).size(), 32u);
}

// A portamento up over eight rows (4 period units on each of ticks 1-5:
// from 428 to 268, about eight semitones) plays as the one note it is, its
// pitch moved by the wheel tick by tick: no note starts again on the way
// (a released note would linger and take the next wheel value, a semitone
// off the slide).
TEST_F(ModuleConversionTest, ASlidePlaysAsOneNoteMovedByTheWheel) {
  std::vector<ModNote> notes = {{0, 0, 428, 1}};
  for (int row = 1; row <= 8; row++) notes.push_back({row, 0, 0, 0, 0x1, 0x04});
  ASSERT_EQ(convert(make_mod("slide", {square_sample("square", 256, 64, 128)}, notes)), 0)
      << all_messages();
  std::vector<MidiEvent> e = list_events(player);
  std::vector<MidiEvent> on, wheel;
  for (const MidiEvent& x : of_type(e, ME_NOTEON))
    if (x.channel == 0) on.push_back(x);
  ASSERT_EQ(on.size(), 1u);
  int start_wheel = 8192;  // the note's own fraction, given with it
  for (const MidiEvent& x : of_type(e, ME_PITCHWHEEL)) {
    if (x.channel != 0) continue;
    if (x.time > on[0].time)
      wheel.push_back(x);
    else if (x.time == on[0].time)
      start_wheel = pitch_value(x);
  }
  ASSERT_EQ(wheel.size(), 40u);  // ticks 1-5 of rows 1-8
  for (size_t i = 1; i < wheel.size(); i++) EXPECT_GT(pitch_value(wheel[i]), pitch_value(wheel[i - 1]));
  // The pitch reached, from the first note's: 12 log2(428 / 268) semitones.
  EXPECT_NEAR((pitch_value(wheel.back()) - start_wheel) * 60.0 / 8192,
              12.0 * std::log2(428.0 / 268.0), 0.1);
}

// A sample tuned low (finetune -8: under the rate that plays at period 1712)
// at the lowest octave plays under note 60; every note of the song sounds,
// an octave apart where the module says so.
TEST_F(ModuleConversionTest, NotesOfALowTunedSampleAllPlay) {
  std::vector<uint8_t> mod = make_mod("low tune", {square_sample("low", 256, 64, 128)},
                                      {{0, 0, 1712, 1}, {4, 0, 856, 1}, {8, 0, 1616, 1},
                                       {12, 1, 1712, 1}});
  mod[20 + 24] = 8;  // the first sample's finetune: -8
  ASSERT_EQ(convert(mod), 0) << all_messages();
  std::vector<MidiEvent> on = of_type(list_events(player), ME_NOTEON);
  std::vector<MidiEvent> ch0, ch1;
  for (const MidiEvent& x : on) (x.channel == 0 ? ch0 : ch1).push_back(x);
  ASSERT_EQ(ch0.size(), 3u) << all_messages();
  ASSERT_EQ(ch1.size(), 1u);
  EXPECT_EQ(ch0[0].a, 59);  // C at a semitone below the converter's note 60
  EXPECT_EQ(ch0[1].a, ch0[0].a + 12);
  EXPECT_EQ(ch0[2].a, ch0[0].a + 1);
  EXPECT_EQ(ch1[0].a, ch0[0].a);
  EXPECT_EQ(ch0[0].time, 2);  // the first note is not lost: nothing shifts
}

TEST_F(ModuleConversionTest, SamplesBecomeSpecialPatchesWithTheirLoops) {
  ASSERT_EQ(convert(tiny_mod()), 0) << all_messages();
  ASSERT_NE(patch(1), nullptr);
  ASSERT_NE(patch(2), nullptr);
  EXPECT_EQ(patch(3), nullptr);
  EXPECT_TRUE(has_message("MOD Sample 1 (square)", MSG_INFO));

  const Sample& s1 = patch(1)->samples.at(0);
  EXPECT_EQ(patch(1)->name, "square");
  EXPECT_EQ(s1.data_length, 256 << FRACTION_BITS);
  EXPECT_EQ(s1.loop_start, 64 << FRACTION_BITS);
  EXPECT_EQ(s1.loop_end, 192 << FRACTION_BITS);
  EXPECT_EQ(s1.modes, SAMPLE_LOOPING | SAMPLE_ENVELOPE);
  EXPECT_EQ(s1.root_freq, 261626);
  EXPECT_EQ(s1.owns_data, 1);
  // Signed 8-bit data become 16-bit, with the guard element after them.
  EXPECT_EQ(s1.data[0], -90 * 256);
  EXPECT_EQ(s1.data[8], 90 * 256);
  EXPECT_EQ(s1.data[256], s1.data[255]);
  // The envelope: a fast attack to full level, a 0.2 s release.
  EXPECT_EQ(s1.envelope_offset[0], ENVELOPE_FULL_LEVEL);
  EXPECT_EQ(s1.envelope_rate[1], 0);
  EXPECT_EQ(s1.envelope_offset[3], 0);
  EXPECT_GT(s1.envelope_rate[0], s1.envelope_rate[3] * 30);

  const Sample& s2 = patch(2)->samples.at(0);
  EXPECT_EQ(s2.data_length, 64 << FRACTION_BITS);
  EXPECT_EQ(s2.modes, SAMPLE_ENVELOPE);  // a loop of one word is no loop
}

TEST_F(ModuleConversionTest, EachPlayerContextConvertsTheSameWay) {
  const std::vector<uint8_t> bytes = tiny_mod();
  ASSERT_EQ(convert(bytes), 0);
  const std::vector<MidiEvent> first = list_events(player);
  // Another module in between, in another context, then the first again.
  {
    Player other;
    RecordingInterface other_ctl;
    other.ctl = &other_ctl;
    begin_event_list(other);
    std::vector<uint8_t> mod =
        make_mod("other", {square_sample("s", 128, 0, 0)}, {{0, 3, 856, 1}, {1, 2, 113, 1}});
    UrlPtr url = url_mem_open(other, mod);
    int division = 0;
    EXPECT_EQ(convert_module(other, url.get(), "other.mod", &division), 0);
    url.reset();
    EXPECT_NE(list_events(other).size(), first.size());
  }
  ASSERT_EQ(convert(bytes), 0);
  const std::vector<MidiEvent> again = list_events(player);
  ASSERT_EQ(again.size(), first.size());
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(again[i].time, first[i].time) << i;
    EXPECT_EQ(again[i].type, first[i].type) << i;
    EXPECT_EQ(again[i].channel, first[i].channel) << i;
    EXPECT_EQ(again[i].a, first[i].a) << i;
    EXPECT_EQ(again[i].b, first[i].b) << i;
  }
}

TEST_F(ModuleConversionTest, AGzippedModuleReadsThroughTheStreamLayer) {
  TempDir dir("sondrel-module-");
  const std::string name = dir.file("tiny.mod.gz");
  const std::vector<uint8_t> bytes = tiny_mod();
  gzFile gz = gzopen(name.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(gz);

  InputFilePtr file = open_file(player, name.c_str(), 1, OF_NORMAL);
  ASSERT_TRUE(file);
  std::vector<MidiEvent> events =
      read_midi_file(player, file->url.get(), name.c_str(), &count, &total);
  ASSERT_FALSE(events.empty()) << all_messages();
  EXPECT_EQ(of_type(events, ME_NOTEON).size(), 3u);
  EXPECT_EQ(midi_file_info(player, name.c_str(), false)->file_type, FILE_TYPE_MOD);
  file.reset();

  file = open_file(player, name.c_str(), 1, OF_NORMAL);
  ASSERT_TRUE(file);
  EXPECT_EQ(module_title(player, file->url.get(), name.c_str()),
            std::optional<std::string>("tiny tune"));
}

TEST_F(ModuleConversionTest, DamagedModulesFallBackWithAClearMessage) {
  const std::vector<uint8_t> good = tiny_mod();
  std::vector<uint8_t> noise(3000);
  std::mt19937 rng(7);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> patterns_cut(good.begin(), good.begin() + 1500);
  std::vector<uint8_t> huge_sample = good;
  huge_sample[20 + 22] = 0xFF;  // sample 1 claims 128 KB the file does not hold
  huge_sample[20 + 23] = 0xFF;
  smf::File midi;
  midi.format = 0;
  smf::Track t;
  t.note_on(0, 0, 60, 100).note_off(96, 0, 60).end();
  midi.tracks.push_back(t);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;  // expected among the messages
    bool plays;           // read as a MIDI file after all
  };
  const Case cases[] = {
      {"random bytes", noise, "damaged.mod: Not a module (no module loader recognises it)", false},
      {"empty file", {}, "damaged.mod: Not a module (no module loader recognises it)", false},
      {"patterns cut", patterns_cut, "damaged.mod: can't load the module", false},
      {"sample longer than the file", huge_sample, "damaged.mod: can't load the module", false},
      {"a MIDI file named .mod", midi.bytes(), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctl.messages.clear();
    std::vector<MidiEvent> events = read(c.bytes, "damaged.mod");
    EXPECT_EQ(!events.empty(), c.plays) << all_messages();
    if (c.message[0]) {
      bool found = false;
      for (const RecordedMessage& m : ctl.messages)
        found = found || m.text.rfind(c.message, 0) == 0;
      EXPECT_TRUE(found) << all_messages();
    }
    // Said by the module reader, not as a MIDI file's fault.
    for (const RecordedMessage& m : ctl.messages)
      EXPECT_EQ(m.text.find("Not a MIDI file"), std::string::npos) << m.text;
    if (c.plays) {
      EXPECT_EQ(of_type(events, ME_NOTEON).size(), 1u);
    }
  }
}

// ---- the corpus -----------------------------------------------------------------

namespace {

std::vector<uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  return s;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// What a module's header says about one sample.
struct SampleFacts {
  uint32_t length = 0;  // samples
  uint32_t loop_start = 0, loop_end = 0;
  bool loop = false, pingpong = false, bits16 = false;
  int64_t data_offset = -1;  // first byte of uncompressed 8-bit data, -1 when not checked
  std::string name;
};

struct ModuleFacts {
  std::string title;
  int channels = 0;
  std::vector<SampleFacts> samples;  // sample k at index k - 1
};

ModuleFacts mod_facts(const std::vector<uint8_t>& b) {
  ModuleFacts f;
  f.title = trimmed(b.data(), 20);
  f.channels = 4;
  int patterns = 0;
  for (int i = 0; i < 128; i++) patterns = std::max(patterns, b[952 + i] + 1);
  int64_t offset = 1084 + int64_t{patterns} * 1024;
  for (int i = 0; i < 31; i++) {
    const uint8_t* h = b.data() + 20 + 30 * i;
    SampleFacts s;
    s.name = trimmed(h, 22);
    s.length = be16(h + 22) * 2u;
    uint32_t rep = be16(h + 26) * 2u, len = be16(h + 28) * 2u;
    s.loop_end = std::min(rep + len, s.length);
    s.loop_start = std::min(rep, s.loop_end);
    s.loop = len > 4 && s.loop_start < s.loop_end;
    s.data_offset = offset;
    offset += s.length;
    f.samples.push_back(s);
  }
  return f;
}

ModuleFacts it_facts(const std::vector<uint8_t>& b) {
  ModuleFacts f;
  f.title = trimmed(b.data() + 4, 26);
  int orders = le16(b.data() + 0x20), instruments = le16(b.data() + 0x22);
  int samples = le16(b.data() + 0x24);
  const uint8_t* table = b.data() + 0xC0 + orders + instruments * 4;
  for (int i = 0; i < samples; i++) {
    const uint8_t* h = b.data() + le32(table + 4 * i);
    SampleFacts s;
    s.name = trimmed(h + 0x14, 26);
    uint8_t flags = h[0x12];
    s.length = (flags & 1) ? le32(h + 0x30) : 0;
    s.bits16 = flags & 2;
    s.loop_end = std::min(le32(h + 0x38), s.length);
    s.loop_start = std::min(le32(h + 0x34), s.loop_end);
    s.loop = (flags & 0x10) && s.loop_start < s.loop_end;
    s.pingpong = s.loop && (flags & 0x40);
    // Uncompressed signed 8-bit data can be compared byte for byte.
    if (!(flags & 0x0A) && (h[0x2E] & 1)) s.data_offset = le32(h + 0x48);
    f.samples.push_back(s);
  }
  return f;
}

std::vector<fs::path> corpus_modules() {
  std::vector<fs::path> out;
  fs::path dir = fs::path(SONDREL_CORPUS_DIR) / "modules";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".mod" || ext == ".it") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class ModuleCorpusTest : public ModuleConversionTest {
 protected:
  void SetUp() override {
    modules = corpus_modules();
    if (modules.empty()) GTEST_SKIP() << "no module corpus at " << SONDREL_CORPUS_DIR << "/modules";
  }
  std::vector<fs::path> modules;
};

TEST_F(ModuleCorpusTest, EveryModuleConvertsToAPlausibleStableSong) {
  for (const fs::path& path : modules) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = file_bytes(path);
    const bool is_mod = path.extension() == ".mod";
    ModuleFacts facts = is_mod ? mod_facts(bytes) : it_facts(bytes);
    const std::string name = path.filename().string();

    ctl.messages.clear();
    std::vector<MidiEvent> events = read(bytes, name.c_str());
    ASSERT_FALSE(events.empty()) << all_messages();
    for (const RecordedMessage& m : ctl.messages) {
      EXPECT_TRUE(m.kind == MSG_INFO || m.kind == MSG_TEXT) << m.text;
    }
    MidiFileInfo* info = midi_file_info(player, name.c_str(), false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->file_type, FILE_TYPE_MOD);
    EXPECT_EQ(info->format, 0);
    ASSERT_TRUE(info->sequence_name);
    EXPECT_EQ(*info->sequence_name, facts.title);

    // Between 5 seconds (a jingle) and 10 minutes, notes on the module's
    // channels only.
    EXPECT_GT(total, 44100 * 5);
    EXPECT_LT(total, 44100 * 60 * 10);
    std::vector<MidiEvent> on = of_type(events, ME_NOTEON);
    EXPECT_GT(on.size(), 20u);
    for (const MidiEvent& e : on) {
      EXPECT_LT(e.a, 128);
      if (is_mod) {
        ASSERT_LT(e.channel, facts.channels);
      }
    }
    EXPECT_EQ(of_type(events, ME_ALL_NOTES_OFF).size(), 32u);

    // The same file read again gives the same song.
    int32_t first_count = count, first_total = total;
    std::vector<MidiEvent> again = read(bytes, name.c_str());
    EXPECT_EQ(count, first_count);
    EXPECT_EQ(total, first_total);
    EXPECT_EQ(of_type(again, ME_NOTEON).size(), on.size());

    // The title scan reads the same title without converting.
    UrlPtr url = url_mem_open(player, bytes);
    EXPECT_EQ(module_title(player, url.get(), name.c_str()),
              std::optional<std::string>(facts.title));
  }
}

TEST_F(ModuleCorpusTest, SamplesKeepTheLengthsLoopsAndDataOfTheFile) {
  int checked = 0, data_checked = 0;
  for (const fs::path& path : modules) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = file_bytes(path);
    ModuleFacts facts = path.extension() == ".mod" ? mod_facts(bytes) : it_facts(bytes);
    ASSERT_EQ(convert(bytes, path.filename().string().c_str()), 0) << all_messages();
    for (size_t i = 0; i < facts.samples.size() && i < 255; i++) {
      const SampleFacts& f = facts.samples[i];
      const SpecialPatch* sp = patch(static_cast<int>(i + 1));
      SCOPED_TRACE("sample " + std::to_string(i + 1));
      if (f.length == 0) {
        EXPECT_EQ(sp, nullptr);
        continue;
      }
      ASSERT_NE(sp, nullptr);
      ASSERT_EQ(sp->samples.size(), 1u);
      const Sample& s = sp->samples[0];
      EXPECT_EQ(sp->name, f.name.substr(0, 22));
      EXPECT_EQ(s.data_length, static_cast<int32_t>(f.length << FRACTION_BITS));
      EXPECT_EQ((s.modes & SAMPLE_LOOPING) != 0, f.loop);
      EXPECT_EQ((s.modes & SAMPLE_PINGPONG) != 0, f.pingpong);
      EXPECT_EQ((s.modes & SAMPLE_16BIT) != 0, f.bits16);
      if (f.loop) {
        EXPECT_EQ(s.loop_start, static_cast<int32_t>(f.loop_start << FRACTION_BITS));
        EXPECT_EQ(s.loop_end, static_cast<int32_t>(f.loop_end << FRACTION_BITS));
      }
      checked++;
      if (f.data_offset >= 0 && f.data_offset + 16 <= static_cast<int64_t>(bytes.size())) {
        for (int k = 0; k < 16; k++)
          ASSERT_EQ(s.data[k], static_cast<int8_t>(bytes[f.data_offset + k]) * 256) << k;
        data_checked++;
      }
    }
  }
  EXPECT_GT(checked, 50);
  EXPECT_GT(data_checked, 20);
}
