// Event dispatch on a scripted channel state: controllers, RPN/NRPN
// parameters, program and bank changes, drum parts, system events.
#include "synth/dispatch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

// Feeds single events to dispatch_event and checks what they leave behind in the channel, in the
// sounding voices and in the list of notifications. The fixture installs a flat melodic instrument
// and one for drum note 38, then clears the notifications so that a test sees its own. The helpers
// send, rpn and nrpn build the events; an RPN or NRPN pair just selects a parameter, and a
// following data entry event gives the value. Tests often build on earlier lines, for example on
// the slots of voices still sounding, so the order of events matters.
class DispatchTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    piano = install_flat(0);
    install_flat(38, true);
    ui.notified.clear();
  }
  void send(uint8_t type, int ch, int a, int b = 0) { dispatch_event(p, event(type, ch, a, b)); }
  void rpn(int ch, int msb, int lsb) {
    send(ME_RPN_MSB, ch, msb);
    send(ME_RPN_LSB, ch, lsb);
  }
  void nrpn(int ch, int msb, int lsb) {
    send(ME_NRPN_MSB, ch, msb);
    send(ME_NRPN_LSB, ch, lsb);
  }
  // The last notification of a kind, or null.
  const NotifyEvent* last(int kind) const {
    // The search runs from the newest entry back. The pointer leads into ui.notified, so use it
    // before the next event is sent or the list is cleared.
    for (auto it = ui.notified.rbegin(); it != ui.notified.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  Channel& channel(int ch) { return p.synth.channel[ch]; }
  bool drum(int ch) const { return is_drum_channel(p, ch); }
  Instrument* piano = nullptr;
};

// One event with the channel value and the notification it must cause. `field` reads the member to
// compare, so one loop can check members of different types as int.
struct ControllerCase {
  const char* name;
  uint8_t type;
  int a, b;
  std::function<int(const Channel&)> field;
  int want;
  int notify_kind;  // -1: none
  intptr_t notify_value;
};

TEST_F(DispatchTest, ControllersSetTheChannelAndAnnounceTheNewValue) {
  // The wheel's low seven bits come first: 1 + 2 * 128 = 257, and 127 + 127 * 128 = 16383. Sustain
  // switches on from 64 upwards, and a key shift is counted from 64, so 60 means -4.
  const ControllerCase cases[] = {
      {"volume", ME_MAINVOLUME, 100, 0, [](const Channel& c) { return c.volume; }, 100,
       NOTIFY_VOLUME, 100},
      {"expression", ME_EXPRESSION, 33, 0, [](const Channel& c) { return c.expression; }, 33,
       NOTIFY_EXPRESSION, 33},
      {"pan", ME_PAN, 20, 0, [](const Channel& c) { return c.pan; }, 20, NOTIFY_PANNING, 20},
      {"sustain on", ME_SUSTAIN, 64, 0, [](const Channel& c) { return c.sustain; }, 1,
       NOTIFY_SUSTAIN, 1},
      {"sustain low", ME_SUSTAIN, 63, 0, [](const Channel& c) { return c.sustain; }, 0,
       NOTIFY_SUSTAIN, 0},
      {"modulation", ME_MODULATION_WHEEL, 103, 0, [](const Channel& c) { return c.mod_wheel; }, 25,
       NOTIFY_MOD_WHEEL, 25},
      {"pitch wheel", ME_PITCHWHEEL, 0x7F, 0x7F, [](const Channel& c) { return c.pitch_bend; },
       16383, NOTIFY_PITCH_BEND, 16383},
      {"pitch wheel low", ME_PITCHWHEEL, 1, 2, [](const Channel& c) { return c.pitch_bend; }, 257,
       NOTIFY_PITCH_BEND, 257},
      {"bank msb", ME_TONE_BANK_MSB, 8, 0, [](const Channel& c) { return c.bank_msb; }, 8, -1, 0},
      {"bank lsb", ME_TONE_BANK_LSB, 2, 0, [](const Channel& c) { return c.bank_lsb; }, 2, -1, 0},
      {"portamento", ME_PORTAMENTO, 64, 0, [](const Channel& c) { return c.portamento; }, 1, -1, 0},
      {"portamento time", ME_PORTAMENTO_TIME_MSB, 5, 0,
       [](const Channel& c) { return c.porta_time_msb; }, 5, -1, 0},
      {"mono", ME_MONO, 0, 0, [](const Channel& c) { return c.mono; }, 1, -1, 0},
      {"key shift", ME_KEYSHIFT, 60, 0, [](const Channel& c) { return c.key_shift; }, -4, -1, 0},
      {"reverb", ME_REVERB_EFFECT, 70, 0, [](const Channel& c) { return c.reverb_level; }, 70,
       NOTIFY_REVERB, 70},
      {"chorus", ME_CHORUS_EFFECT, 40, 0, [](const Channel& c) { return c.chorus_level; }, 40,
       NOTIFY_CHORUS, 40},
  };
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset keeps one case's values out of the next, and the list is cleared after it so that
    // nothing but the tested event can fill it.
    reset_channels(p, false);
    ui.notified.clear();
    send(c.type, 3, c.a, c.b);
    EXPECT_EQ(c.field(channel(3)), c.want);
    if (c.notify_kind >= 0) {
      const NotifyEvent* n = last(c.notify_kind);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->value1, 3);
      EXPECT_EQ(n->value2, c.notify_value);
    } else {
      EXPECT_TRUE(ui.notified.empty());
    }
  }
}

TEST_F(DispatchTest, VolumeExpressionAndMasterVolumeRefreshSoundingVoices) {
  send(ME_NOTEON, 0, 60, 100);
  const int32_t full = p.synth.voice[0].mix_left;
  // The later checks allow an error of 1, which says little about a very small gain.
  ASSERT_GT(full, 100);
  send(ME_MAINVOLUME, 0, 45);  // half of the reset 90
  EXPECT_NEAR(p.synth.voice[0].mix_left, full / 2.0, 1);
  send(ME_EXPRESSION, 0, 64);
  // The factors multiply: 45 / 90 * 64 / 127 is about 0.252, a quarter of the full gain.
  const double expressed = full * 45 / 90.0 * 64 / 127.0;
  EXPECT_NEAR(p.synth.voice[0].mix_left, expressed, 1);
  send(ME_MASTER_VOLUME, 0, 0xFF, 0x7F);  // 0x7FFF: about half
  EXPECT_EQ(p.synth.master_volume_word, 0x7FFF);
  // The master gain carries a further factor of 70 percent. The voice check below leaves it out
  // because `full` was measured with it already applied.
  EXPECT_DOUBLE_EQ(p.synth.master_gain, 0x7FFF / 65535.0 * 70 / 100.0);
  EXPECT_NEAR(p.synth.voice[0].mix_left, expressed * 0x7FFF / 65535.0, 1);
  send(ME_MAINVOLUME, 1, 10);  // another channel: untouched
  EXPECT_NEAR(p.synth.voice[0].mix_left, expressed * 0x7FFF / 65535.0, 1);
}

TEST_F(DispatchTest, PressureChangesVelocityOnlyWhereItShould) {
  send(ME_NOTEON, 0, 60, 100);
  send(ME_NOTEON, 0, 64, 100);
  // Key pressure carries a note and a value, so only the voice playing note 64 changes. Channel
  // pressure has no note and carries its value in the first data byte.
  send(ME_KEYPRESSURE, 0, 64, 50);
  EXPECT_EQ(p.synth.voice[0].velocity, 100);
  EXPECT_EQ(p.synth.voice[1].velocity, 50);
  send(ME_CHANNEL_PRESSURE, 0, 20);  // off by default
  EXPECT_EQ(p.synth.voice[0].velocity, 100);
  p.settings.channel_pressure = true;
  send(ME_CHANNEL_PRESSURE, 0, 20);
  EXPECT_EQ(p.synth.voice[0].velocity, 20);
  EXPECT_EQ(p.synth.voice[1].velocity, 20);
}

// The frequency of note 69 (440 Hz) bent by e in 1/8192 semitone.
int32_t bent_a440(int32_t e) {
  // The low five bits are dropped, the next eight count 1/256 semitones (3072 to the octave), and
  // the bits from 13 up count whole semitones. For 16382 that is 1 semitone and 255/256.
  const double fine = std::pow(2.0, ((e >> 5) & 255) / 3072.0);
  const double coarse = std::pow(2.0, ((e >> 13) & 127) / 12.0);
  // The product is cut, not rounded, because the tests compare it for equality with the voice's
  // integer frequency.
  return static_cast<int32_t>(440000 * (fine * coarse));
}

TEST_F(DispatchTest, PitchWheelClearsTheCachedFactorAndRetunesTheVoices) {
  send(ME_NOTEON, 0, 69, 100);
  ASSERT_EQ(p.synth.voice[0].freq, 440000);
  channel(0).pitch_factor = 1.5;  // a stale cache must not survive
  send(ME_PITCHWHEEL, 0, 0x7F, 0x7F);
  // The wheel stands 16383 - 8192 = 8191 above the centre, and the default sensitivity is 2
  // semitones.
  EXPECT_EQ(p.synth.voice[0].freq, bent_a440(8191 * 2));
  send(ME_PITCHWHEEL, 0, 0, 0x40);
  EXPECT_EQ(p.synth.voice[0].freq, 440000);
}

TEST_F(DispatchTest, RpnSetsBendSensitivityAndTuning) {
  rpn(0, 0, 0);
  send(ME_DATA_ENTRY_MSB, 0, 12);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 12);
  send(ME_NOTEON, 0, 69, 100);
  send(ME_PITCHWHEEL, 0, 0, 0x60);  // 12288: +4096 x 12
  // Half of the upward travel at 12 semitones is 4096 * 12 = 49152, which is 6 * 8192: six
  // semitones up.
  EXPECT_EQ(p.synth.voice[0].freq, bent_a440(4096 * 12));

  // The wheel goes back to the centre first, so that the next note shows the effect of the tuning
  // alone.
  send(ME_PITCHWHEEL, 0, 0, 0x40);
  rpn(0, 0, 2);
  send(ME_DATA_ENTRY_MSB, 0, 66);  // coarse +2 semitones
  EXPECT_EQ(channel(0).param_map[PARAM_COARSE_TUNING], 66);
  // A factor of 0.0 means it must be computed again, so the next note picks up the new tuning.
  EXPECT_EQ(channel(0).pitch_factor, 0.0);
  send(ME_NOTEON, 0, 57, 100);  // A 220 Hz, two semitones up
  EXPECT_EQ(p.synth.voice[1].freq,
            static_cast<int32_t>(p.inst.note_freq_table[57] * std::pow(2.0, 2 / 12.0)));

  rpn(0, 0, 1);
  send(ME_DATA_ENTRY_MSB, 0, 96);  // fine tuning: +32/64 of a semitone
  EXPECT_EQ(channel(0).param_map[PARAM_FINE_TUNING], 96);
  EXPECT_EQ(channel(0).pitch_factor, 0.0);
}

TEST_F(DispatchTest, DataEntryIsIgnoredAfterTheNullRpnUntilControllersAreReset) {
  rpn(0, 0x7F, 0x7F);
  send(ME_DATA_ENTRY_MSB, 0, 0);
  EXPECT_EQ(channel(0).rpn_null_seen, 1);
  // Selecting a real parameter again does not lift the block: the sensitivity stays at its default
  // of 2 for data entry and increment alike.
  rpn(0, 0, 0);
  send(ME_DATA_ENTRY_MSB, 0, 7);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 2);
  send(ME_RPN_INC, 0, 0);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 2);
  send(ME_RESET_CONTROLLERS, 0, 0);
  EXPECT_EQ(channel(0).rpn_null_seen, 0);
  // No address is sent after the reset, yet the value arrives: the bend sensitivity selected
  // before it is still the current parameter.
  send(ME_DATA_ENTRY_MSB, 0, 7);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 7);
}

TEST_F(DispatchTest, ADataEntryLsbClosesTheAddressUntilANewOneArrives) {
  rpn(0, 0, 0);
  send(ME_DATA_ENTRY_MSB, 0, 5);
  send(ME_DATA_ENTRY_LSB, 0, 0);
  EXPECT_EQ(channel(0).param_kind, -1);
  send(ME_DATA_ENTRY_MSB, 0, 9);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 5);
  // A single address byte is enough to open the address again; the MSB of 0 is still there from
  // the first selection.
  send(ME_RPN_LSB, 0, 0);
  send(ME_DATA_ENTRY_MSB, 0, 9);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 9);
}

TEST_F(DispatchTest, IncrementAndDecrementStayWithinTheDataRange) {
  rpn(0, 0, 0);
  // Starting at 126, the first increment reaches 127 and the second must stay there. The
  // decrements below do the same at the other end, from 1 to 0 and no further.
  send(ME_DATA_ENTRY_MSB, 0, 126);
  send(ME_RPN_INC, 0, 0);
  send(ME_RPN_INC, 0, 0);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 127);
  send(ME_DATA_ENTRY_MSB, 0, 1);
  send(ME_RPN_DEC, 0, 0);
  send(ME_RPN_DEC, 0, 0);
  EXPECT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], 0);
}

TEST_F(DispatchTest, AddressTablesMatchUnderTheirMasks) {
  // `index` is the row param_index finds, or -1 when no row fits. The kind counts as well as the
  // bytes: MSB 0x1C is a drum parameter as an NRPN and nothing as an RPN. For drum parameters the
  // LSB names the drum note, which is why 127 matches here and 38 in the pan test.
  const struct {
    int kind, msb, lsb, index;
  } cases[] = {
      {PARAM_KIND_RPN, 0, 0, 19},     {PARAM_KIND_RPN, 0, 1, 20},
      {PARAM_KIND_RPN, 0, 2, 21},     {PARAM_KIND_RPN, 0x7F, 0x7F, 22},
      {PARAM_KIND_RPN, 0, 3, -1},     {PARAM_KIND_NRPN, 0, 0, -1},
      {PARAM_KIND_NRPN, 1, 8, 0},     {PARAM_KIND_NRPN, 1, 9, 1},
      {PARAM_KIND_NRPN, 1, 0x0A, 2},  {PARAM_KIND_NRPN, 1, 0x66, 7},
      {PARAM_KIND_NRPN, 1, 0x65, -1}, {PARAM_KIND_NRPN, 0x14, 36, 8},
      {PARAM_KIND_NRPN, 0x18, 0, 12}, {PARAM_KIND_NRPN, 0x1C, 127, 15},
      {PARAM_KIND_NRPN, 0x1B, 5, -1}, {PARAM_KIND_NRPN, 0x1F, 60, 18},
      {PARAM_KIND_RPN, 0x1C, 5, -1},  {PARAM_KIND_NRPN, 0x20, 5, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(param_index(c.kind, c.msb, c.lsb), c.index) << c.kind << " " << c.msb << " " << c.lsb;
}

TEST_F(DispatchTest, NrpnVibratoValues) {
  nrpn(0, 1, 8);
  // 44100 / 6 / 64 is 114.8, cut to 114. A table value twice as large halves the result to 57, so
  // a larger time means a smaller number here.
  send(ME_DATA_ENTRY_MSB, 0, 64);  // time_coarse[64] = 1: 44100 / 6 / 64
  EXPECT_EQ(channel(0).nrpn_vib_rate, 114);
  send(ME_DATA_ENTRY_MSB, 0, 80);  // time_coarse[80] = 2
  EXPECT_EQ(channel(0).nrpn_vib_rate, 57);
  nrpn(0, 1, 9);
  send(ME_DATA_ENTRY_MSB, 0, 51);
  EXPECT_EQ(channel(0).nrpn_vib_depth, 12);
  nrpn(0, 1, 10);
  send(ME_DATA_ENTRY_MSB, 0, 96);  // time_coarse[96] = 4
  EXPECT_EQ(channel(0).nrpn_vib_delay, 4);
  nrpn(0, 1, 0x20);
  send(ME_DATA_ENTRY_MSB, 0, 99);  // stored only
  EXPECT_EQ(channel(0).param_map[3], 99);
  // Vibrato parameters belong to the channel as a whole and leave it melodic, unlike the drum note
  // parameters in the next test.
  EXPECT_FALSE(drum(0));
}

TEST_F(DispatchTest, DrumNoteNrpnsMakeADrumChannel) {
  // The same address can act differently by mode: 0x14 makes a drum channel in GM but not in GS.
  // `masked` sets the channel's bit in the drum mask, which fixes the channel as it is.
  const struct {
    int msb, mode;
    bool masked, becomes_drum;
  } cases[] = {
      {0x18, MODE_DEFAULT, false, true}, {0x18, MODE_GS, false, true},
      {0x18, MODE_XG, false, true},      {0x14, MODE_GS, false, false},
      {0x14, MODE_GM, false, true},      {0x19, MODE_GS, false, false},
      {0x1A, MODE_GS, false, true},      {0x1F, MODE_DEFAULT, false, true},
      {0x18, MODE_DEFAULT, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.msb << " mode " << c.mode << " masked " << c.masked);
    p.midi.system_mode = c.mode;
    // The reset takes back the drum switch of the case before. Without it the GS row for 0x14,
    // which expects no drum channel, would still find the one made by the XG row above it.
    reset_channels(p, false);
    p.midi.drum_channel_mask = c.masked ? 1u << 2 : 0;
    ui.notified.clear();
    nrpn(2, c.msb, 40);
    send(ME_DATA_ENTRY_MSB, 2, 10);
    EXPECT_EQ(drum(2), c.becomes_drum);
    // The program is announced exactly when the channel switches, so the notification also shows
    // that nothing happened in the other rows.
    EXPECT_EQ(last(NOTIFY_PROGRAM) != nullptr, c.becomes_drum);
  }
}

TEST_F(DispatchTest, DrumNotePanSetsTheNoteAndMovesItsSoundingVoice) {
  send(ME_NOTEON, 9, 38, 100);
  ASSERT_EQ(p.synth.voice[0].pan, 64);
  // The LSB of a drum parameter is the note it applies to, so this selects the pan of note 38.
  nrpn(9, 0x1C, 38);
  send(ME_DATA_ENTRY_MSB, 9, 100);
  const DrumParams* dp = channel(9).drum_params[38];
  ASSERT_NE(dp, nullptr);
  EXPECT_EQ(dp->pan, 100);
  EXPECT_EQ(dp->pan_random, 0);
  EXPECT_EQ(p.synth.voice[0].pan, 100);
  EXPECT_EQ(p.synth.voice[0].pan_mode, PanStereo);

  // next_random tells what the synth's generator will draw next, so it has to be called before the
  // event that draws.
  const int drawn = next_random(128);
  // If the draw happened to be 100, the checks below could not tell a new pan from the old one.
  ASSERT_NE(drawn, 100);
  send(ME_DATA_ENTRY_MSB, 9, 0);  // random per note
  EXPECT_EQ(dp->pan, drawn);
  EXPECT_EQ(dp->pan_random, 1);

  // Without fast panning the sounding voice keeps its pan.
  p.settings.fast_panning = false;
  send(ME_DATA_ENTRY_MSB, 9, 10);
  EXPECT_EQ(dp->pan, 10);
  EXPECT_EQ(p.synth.voice[0].pan, drawn);
}

TEST_F(DispatchTest, RpnResetRestoresTheDefaults) {
  Channel& c = channel(0);
  // The value 9 differs from the defaults checked below, so a parameter that the reset misses
  // shows up.
  c.param_map.fill(9);
  c.rpn_null_seen = 1;
  c.pitch_factor = 2.0;
  apply_param_change(p, 0, PARAM_RPN_RESET, true);
  EXPECT_EQ(c.rpn_null_seen, 0);
  EXPECT_EQ(c.param_map[PARAM_BEND_SENSITIVITY], 2);
  EXPECT_EQ(c.param_map[PARAM_FINE_TUNING], 64);
  EXPECT_EQ(c.param_map[PARAM_COARSE_TUNING], 64);
  EXPECT_EQ(c.param_map[0], 0);
  EXPECT_EQ(c.pitch_factor, 0.0);
  EXPECT_EQ(c.param_kind, 0);
}

// Bank select bytes and a program number, with the drum state, bank, program and map the channel
// must have after the program change.
struct ProgramCase {
  const char* name;
  int mode;
  int ch;
  int bank_msb, bank_lsb;
  int program;
  bool want_drum;
  int want_bank, want_program, want_map;
};

TEST_F(DispatchTest, ProgramChangeFollowsTheBankSelectBytesOfEachMode) {
  // In GS the MSB is the bank and the LSB picks the tone map. In XG it is the LSB that is the
  // bank, while the MSB decides between normal, effect and drum parts. On a drum channel the
  // program number selects the drum set and so becomes the bank, as 16 and 25 do here.
  const ProgramCase cases[] = {
      {"plain", MODE_DEFAULT, 0, 8, 2, 5, false, 8, 5, MAP_NONE},
      {"gm", MODE_GM, 0, 3, 0, 7, false, 3, 7, MAP_NONE},
      {"gs sc-55", MODE_GS, 0, 8, 1, 5, false, 8, 5, MAP_SC55_TONE},
      {"gs sc-88", MODE_GS, 0, 16, 2, 5, false, 16, 5, MAP_SC88_TONE},
      {"gs sc-88pro", MODE_GS, 0, 0, 3, 5, false, 0, 5, MAP_SC88PRO_TONE},
      {"gs other lsb", MODE_GS, 0, 4, 0, 5, false, 4, 5, MAP_NONE},
      {"gs drum", MODE_GS, 9, 0, 2, 16, true, 16, 16, MAP_SC88_DRUM},
      {"xg normal", MODE_XG, 0, 0, 3, 5, false, 3, 5, MAP_XG_NORMAL},
      {"xg sfx", MODE_XG, 0, 64, 0, 5, false, 0, 5, MAP_XG_SFX64},
      {"xg drum part", MODE_XG, 0, 127, 0, 25, true, 25, 25, MAP_XG_DRUM},
      {"xg sfx kit", MODE_XG, 0, 126, 0, 0, true, 0, 0, MAP_XG_SFX126},
      {"xg melodic again", MODE_XG, 9, 0, 1, 5, false, 1, 5, MAP_XG_NORMAL},
      {"xg other msb", MODE_XG, 0, 5, 1, 5, false, 1, 5, MAP_XG_NORMAL},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    p.midi.system_mode = c.mode;
    // A case starts from reset channels, where channel 9 is a drum part; the "xg melodic again"
    // row needs that to show the switch back.
    reset_channels(p, false);
    ui.notified.clear();
    send(ME_TONE_BANK_MSB, c.ch, c.bank_msb);
    send(ME_TONE_BANK_LSB, c.ch, c.bank_lsb);
    send(ME_PROGRAM, c.ch, c.program);
    EXPECT_EQ(drum(c.ch), c.want_drum);
    EXPECT_EQ(channel(c.ch).bank, c.want_bank);
    EXPECT_EQ(channel(c.ch).program, c.want_program);
    EXPECT_EQ(channel(c.ch).map_id, c.want_map);
    const NotifyEvent* n = last(NOTIFY_PROGRAM);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value1, c.ch);
    EXPECT_EQ(n->value2, c.want_program);
    // Three numbers are packed into one value: MSB 8, LSB 1 and bank 8 give 524288 + 256 + 8 =
    // 524552.
    EXPECT_EQ(n->value4, c.bank_msb * 65536 + c.bank_lsb * 256 + c.want_bank);
  }
}

TEST_F(DispatchTest, ProgramChangeHonoursForcedBanksDefaultProgramsAndTheDrumMask) {
  // A forced bank wins over the bank select byte, so the channel ends in bank 5 and not in 8.
  p.settings.forced_tone_bank = 5;
  send(ME_TONE_BANK_MSB, 0, 8);
  send(ME_PROGRAM, 0, 3);
  EXPECT_EQ(channel(0).bank, 5);

  p.settings.default_program[1] = -1;
  send(ME_PROGRAM, 1, 3);
  EXPECT_EQ(channel(1).program, -1);

  p.midi.system_mode = MODE_XG;
  // In XG an MSB of 0 would make this channel melodic, as in the table test above; its bit in the
  // mask prevents that.
  p.midi.drum_channel_mask = 1u << 9;
  send(ME_TONE_BANK_MSB, 9, 0);
  send(ME_PROGRAM, 9, 0);
  EXPECT_TRUE(drum(9));  // the user fixed channel 10 as drums
}

TEST_F(DispatchTest, DrumChannelsTakeTheExclusiveGroupsOfTheirDrumSet) {
  auto set = std::make_unique<ToneBank>();
  set->alt = std::make_unique<AlternateAssign>();
  // The pointer is taken before the set is moved into the instruments. Moving a unique_ptr hands
  // over ownership and leaves the object where it is, so the address can still be compared.
  const AlternateAssign* groups = set->alt.get();
  p.inst.drumset[24] = std::move(set);
  p.inst.drumset[0]->alt = std::make_unique<AlternateAssign>();
  const AlternateAssign* standard = p.inst.drumset[0]->alt.get();
  send(ME_PROGRAM, 9, 24);
  EXPECT_EQ(channel(9).alt_groups, groups);
  send(ME_PROGRAM, 9, 25);  // no such set: drum set 0's groups
  EXPECT_EQ(channel(9).alt_groups, standard);
  // The bank keeps the requested number 25 even though the groups were taken from set 0.
  EXPECT_EQ(channel(9).bank, 25);
}

TEST_F(DispatchTest, DrumPartEventsSwitchTheChannelUnlessItIsFixed) {
  send(ME_PROGRAM, 2, 16);
  // The program 16 was chosen while the channel was melodic; as a drum part the same number
  // becomes the drum set, hence bank 16 below.
  send(ME_DRUMPART, 2, 1);
  EXPECT_TRUE(drum(2));
  EXPECT_EQ(channel(2).bank, 16);
  const NotifyEvent* n = last(NOTIFY_DRUM_PART);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value1, 2);
  EXPECT_EQ(n->value2, 1);
  EXPECT_NE(last(NOTIFY_PROGRAM), nullptr);
  send(ME_DRUMPART, 2, 0);
  EXPECT_FALSE(drum(2));

  // In XG a normal part's bank MSB 0 does not turn the new drum part back.
  p.midi.system_mode = MODE_XG;
  send(ME_TONE_BANK_MSB, 2, 0);
  send(ME_DRUMPART, 2, 1);
  EXPECT_TRUE(drum(2));
  send(ME_PROGRAM, 2, 3);  // a program change does, by the MSB
  EXPECT_FALSE(drum(2));

  // The mask fixes a channel in the state it has: channel 3 is melodic, so it stays melodic and
  // nothing is announced.
  p.midi.drum_channel_mask = 1u << 3;
  ui.notified.clear();
  send(ME_DRUMPART, 3, 1);
  EXPECT_FALSE(drum(3));
  EXPECT_TRUE(ui.notified.empty());
}

TEST_F(DispatchTest, KeyShiftCutsTheChannelOnlyWhenItChanges) {
  send(ME_NOTEON, 0, 60, 100);
  send(ME_KEYSHIFT, 0, 64);  // the current shift, 0
  EXPECT_EQ(p.synth.voice[0].status, VoiceOn);
  // Shifts are counted from 64, so 66 means two semitones up. That differs from the current 0, and
  // the sounding voice is cut.
  send(ME_KEYSHIFT, 0, 66);
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(channel(0).key_shift, 2);
}

TEST_F(DispatchTest, EffectSendsFollowTheirSettings) {
  // A setting of 0 ignores the event: the level stays at -1 and nothing is announced.
  p.settings.reverb_control = 0;
  send(ME_REVERB_EFFECT, 0, 90);
  EXPECT_EQ(channel(0).reverb_level, -1);
  EXPECT_EQ(last(NOTIFY_REVERB), nullptr);

  // A negative setting fixes the level at its magnitude, so the 90 in the event is replaced by 30
  // in the channel and in the notification.
  p.settings.reverb_control = -30;
  send(ME_REVERB_EFFECT, 0, 90);
  EXPECT_EQ(channel(0).reverb_level, 30);
  EXPECT_EQ(channel(0).reverb_group, 30);
  EXPECT_EQ(last(NOTIFY_REVERB)->value2, 30);

  p.settings.reverb_control = 1;
  // The flag is cleared first, so finding it set proves that this event asked for a new grouping.
  p.synth.reverb_grouping_dirty = false;
  send(ME_REVERB_EFFECT, 0, 90);
  EXPECT_TRUE(p.synth.reverb_grouping_dirty);
  EXPECT_EQ(reverb_level_of(p, 0), 90);

  p.settings.chorus_control = -20;
  send(ME_CHORUS_EFFECT, 0, 90);
  EXPECT_EQ(channel(0).chorus_level, 20);
  EXPECT_EQ(last(NOTIFY_CHORUS)->value2, -(-20));
  p.settings.chorus_control = 1;
  send(ME_CHORUS_EFFECT, 9, 90);  // a drum channel shows 0
  EXPECT_EQ(channel(9).chorus_level, 90);
  EXPECT_EQ(last(NOTIFY_CHORUS)->value2, 0);
  // With the setting at 0 the event is ignored, and the channel keeps the 20 it got from the fixed
  // setting earlier in the test.
  p.settings.chorus_control = 0;
  send(ME_CHORUS_EFFECT, 0, 5);
  EXPECT_EQ(channel(0).chorus_level, 20);
}

TEST_F(DispatchTest, ResetControllersAnnouncesTheChannelAgain) {
  send(ME_MAINVOLUME, 4, 10);
  ui.notified.clear();
  send(ME_RESET_CONTROLLERS, 4, 0);
  EXPECT_EQ(channel(4).volume, 90);
  std::vector<int> kinds;
  for (const NotifyEvent& n : ui.notified) kinds.push_back(n.kind);
  // The comparison covers the order and the number of the notifications as well as their kinds.
  EXPECT_EQ(kinds,
            (std::vector<int>{NOTIFY_VOLUME, NOTIFY_EXPRESSION, NOTIFY_SUSTAIN, NOTIFY_MOD_WHEEL,
                              NOTIFY_PITCH_BEND, NOTIFY_PROGRAM, NOTIFY_CHORUS, NOTIFY_REVERB}));
}

TEST_F(DispatchTest, ASystemResetChangesModeAndCutsEverything) {
  send(ME_NOTEON, 0, 60, 100);
  send(ME_MAINVOLUME, 0, 10);
  send(ME_RESET, 0, MODE_GS);
  EXPECT_EQ(p.midi.system_mode, MODE_GS);
  // Comparing addresses is enough to show which envelope table is in use: a GS reset selects the
  // 48 dB one.
  EXPECT_EQ(p.synth.render.env_gain_table, synth_tables().env_gain_48db.data());
  EXPECT_EQ(p.synth.voice[0].status, VoiceDie);
  EXPECT_EQ(channel(0).volume, 90);
}

TEST_F(DispatchTest, TextTempoAndStepEventsBecomeNotifications) {
  send(ME_LYRIC, 0, 3, 1);
  // Text numbers arrive as low byte, then high byte: 3 + 1 * 256 = 259. The beat below is put
  // together in the same way.
  EXPECT_EQ(last(NOTIFY_TEXT)->value1, 259);
  send(ME_GSLCD, 0, 2, 0);
  EXPECT_EQ(last(NOTIFY_GSLCD)->value1, 2);
  // A tempo needs three bytes, so the channel field carries the lowest one: 0x07 is the top byte,
  // 0xA1 the middle and 0x20 the low.
  send(ME_TEMPO, 0x20, 0x07, 0xA1);  // 0x07A120 = 500000
  EXPECT_EQ(p.synth.current_tempo, 500000);
  EXPECT_EQ(last(NOTIFY_TEMPO)->value1, 500000);
  send(ME_NOTE_STEP, 0, 4, 1);
  EXPECT_EQ(last(NOTIFY_BEAT)->value1, 260);
}

TEST_F(DispatchTest, WrdAndSherryCommandsGoThroughTheQueue) {
  // No timed output: carried out at once.
  dispatch_event(p, event(ME_WRD, 21, 0x34, 0x12));
  // The channel field holds the command, 21, and the two data bytes form its argument with the low
  // byte first.
  EXPECT_EQ(wrd_sink.values, (std::vector<std::pair<int, int>>{{21, 0x1234}}));
  dispatch_event(p, event(ME_SHERRY, 1, 2, 3));
  EXPECT_EQ(wrd_sink.sherry_references, std::vector<int32_t>{1 + 256 * 2 + 65536 * 3});
}

TEST_F(DispatchTest, SpecialPatchEvents) {
  p.inst.special_patch[7] = std::make_unique<SpecialPatch>();
  // An offset other than zero is planted so that the check after ME_SET_PATCH shows it being
  // cleared.
  p.inst.special_patch[7]->sample_offset = 99;
  send(ME_SET_PATCH, 1, 7);
  EXPECT_EQ(channel(1).special_patch_no, 7);
  EXPECT_EQ(p.inst.special_patch[7]->sample_offset, 0);
  EXPECT_NE(last(NOTIFY_PROGRAM), nullptr);
  send(ME_PATCH_OFFS, 1, 0x10, 0x02);
  // The low byte comes first: 0x10 + 0x02 * 256 = 0x210.
  EXPECT_EQ(p.inst.special_patch[7]->sample_offset, 0x210);
  send(ME_SET_PATCH, 2, 9);  // not installed: nothing to touch
  send(ME_PATCH_OFFS, 2, 1, 1);
  EXPECT_EQ(channel(2).special_patch_no, 9);
}

TEST_F(DispatchTest, PortamentoOffClearsTheChannelAndItsVoices) {
  send(ME_PORTAMENTO_TIME_MSB, 0, 10);
  send(ME_PORTAMENTO, 0, 127);
  send(ME_NOTEON, 0, 60, 100);
  // The first note has no earlier note to glide from, so the glide is looked for in the second
  // voice.
  send(ME_NOTEON, 0, 67, 100);
  ASSERT_NE(p.synth.voice[1].porta_ratio, 0);
  // A new time reaches voices that are already gliding, and their ratio and step must follow the
  // channel's.
  send(ME_PORTAMENTO_TIME_MSB, 0, 40);
  EXPECT_EQ(p.synth.voice[1].porta_ratio, channel(0).porta_ratio);
  EXPECT_EQ(p.synth.voice[1].porta_step, channel(0).porta_step);
  send(ME_PORTAMENTO, 0, 0);
  EXPECT_EQ(channel(0).porta_ratio, 0);
  // The value -1 means that no last note is remembered, so the next glide has no starting point
  // until another note is played.
  EXPECT_EQ(channel(0).porta_last_note, -1);
  EXPECT_EQ(p.synth.voice[1].porta_ratio, 0);
  EXPECT_EQ(p.synth.voice[1].freq, p.inst.note_freq_table[67]);
}

// A note gliding from the previous one: its frequency takes the glide's
// offset and the channel's bend at the channel's own sensitivity.  Bends of
// whole semitones, so each frequency is the note's times 2^(n/12).
struct GlideBendCase {
  const char* name;
  int sensitivity;  // semitones, RPN 0/0
  int bend;         // 14-bit wheel value
  int from, to;     // the glide starts at `from` and heads for `to`
  int bent;         // semitones the wheel moves at that sensitivity
};

TEST_F(DispatchTest, PitchBendDuringPortamentoUsesTheChannelSensitivity) {
  // `bent` is sensitivity * (bend - 8192) / 8192: 12 * 4096 / 8192 = 6 and 24 * 2048 / 8192 = 6,
  // while a wheel at 0 with sensitivity 5 gives -5.
  const GlideBendCase cases[] = {
      {"twelve_half_up", 12, 8192 + 4096, 60, 67, 6},
      {"five_full_down", 5, 0, 67, 60, -5},
      {"twentyfour_quarter_up", 24, 8192 + 2048, 60, 62, 6},
      {"zero_ignores_the_wheel", 0, 16383, 60, 67, 0},
      {"two_half_up", 2, 8192 + 4096, 60, 67, 1},
  };
  // Notes repeat between the cases, so a slot number would not do. Asking for VoiceOn skips
  // released or dying voices that still hold the same note.
  auto sounding = [this](int note) -> const Voice* {
    for (int i = 0; i < p.synth.voice_high_water; i++)
      if (p.synth.voice[i].status == VoiceOn && p.synth.voice[i].note == note)
        return &p.synth.voice[i];
    return nullptr;
  };
  auto expected = [this](int note, int semitones) {
    // The result is cut to a whole number like the voice's frequency; the checks allow a
    // difference of 1 for rounding on the way.
    return std::trunc(p.inst.note_freq_table[note] * std::exp2(semitones / 12.0));
  };
  for (const GlideBendCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_channels(p, false);
    rpn(0, 0, 0);
    send(ME_DATA_ENTRY_MSB, 0, c.sensitivity);
    ASSERT_EQ(channel(0).param_map[PARAM_BEND_SENSITIVITY], c.sensitivity);
    send(ME_PORTAMENTO_TIME_MSB, 0, 10);
    send(ME_PORTAMENTO, 0, 127);
    send(ME_NOTEON, 0, c.from, 100);
    send(ME_NOTEON, 0, c.to, 100);
    const Voice* glide = sounding(c.to);
    ASSERT_NE(glide, nullptr);
    ASSERT_NE(glide->porta_ratio, 0);
    ASSERT_EQ(glide->porta_offset, (c.from - c.to) * 256);
    // The wheel moves while the note glides.
    send(ME_PITCHWHEEL, 0, c.bend & 0x7F, c.bend >> 7);
    // In the first case the bend adds 6 and the glide starts 7 below the target: 6 + 60 - 67 = -1,
    // one semitone under note 67.
    EXPECT_NEAR(glide->freq, expected(c.to, c.bent + c.from - c.to), 1);
    // A glide started while the wheel is bent.
    send(ME_NOTEOFF, 0, c.from);
    send(ME_NOTEOFF, 0, c.to);
    // The last note played was `to`, so this glide runs the other way. In the first case it starts
    // at 6 + 67 - 60 = 13 semitones above note 60.
    send(ME_NOTEON, 0, c.from, 100);
    const Voice* back = sounding(c.from);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->porta_offset, (c.to - c.from) * 256);
    EXPECT_NEAR(back->freq, expected(c.from, c.bent + c.to - c.from), 1);
  }
}

// A channel with random panning draws a pan for every note and announces
// that very value.
TEST_F(DispatchTest, RandomPanAnnouncesEachNotesNewPan) {
  send(ME_RANDOM_PAN, 5, 0);
  std::vector<int> pans;
  for (int note = 0; note < 6; note++) {
    SCOPED_TRACE(note);
    ui.notified.clear();
    // The next draw is read in advance, once per note, because the note on uses it up.
    const int drawn = next_random(128);
    send(ME_NOTEON, 5, 60, 100);
    EXPECT_EQ(channel(5).pan, drawn);
    const NotifyEvent* n = last(NOTIFY_PANNING);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value1, 5);
    EXPECT_EQ(n->value2, channel(5).pan);
    send(ME_NOTEOFF, 5, 60);
    pans.push_back(drawn);
  }
  // Six equal values would mean that the generator stood still, and the checks in the loop would
  // then prove nothing.
  EXPECT_NE(std::count(pans.begin(), pans.end(), pans[0]), 6) << "the pans were not drawn";
}

TEST_F(DispatchTest, RandomPanAndPanEvents) {
  const int drawn = next_random(128);
  ASSERT_NE(drawn, 64);
  send(ME_RANDOM_PAN, 5, 0);
  EXPECT_EQ(channel(5).pan, drawn);
  EXPECT_EQ(channel(5).pan_random, 1);
  // A pan event ends random panning, so the note below starts at the fixed pan instead of a drawn
  // one.
  send(ME_PAN, 5, 0);
  EXPECT_EQ(channel(5).pan, 0);
  EXPECT_EQ(channel(5).pan_random, 0);
  send(ME_NOTEON, 5, 60, 100);
  send(ME_PAN, 5, 127);  // fast panning moves the sounding voice
  EXPECT_EQ(p.synth.voice[0].pan, 127);
  // The far end has a pan mode of its own; the pan of 100 in the drum test gave PanStereo.
  EXPECT_EQ(p.synth.voice[0].pan_mode, PanRight);
}

}  // namespace
