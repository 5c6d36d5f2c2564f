// The voice life under a long generated stream of notes and controller
// changes with few voices (so that stealing, chorus pairs and their slots
// are exercised): the voice table stays consistent and the gains stay in
// their designed range.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "synth/mix.h"
#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

// Drives a synth that has few voices with a seeded stream of notes, controller changes and
// rendering, and checks the whole voice table after each step. The stream calls the synth's
// functions directly instead of dispatching events, so the test itself does the follow-up work,
// such as retuning voices after a bend. The seed fixes the choices, so a failing step can be
// reached again. A second, smaller fixture checks which note a portamento glide starts from.
struct StreamCase {
  uint32_t seed;
  int voices;
  int surround;
  bool stereo;
};

class VoiceStreamTest : public SynthTest, public ::testing::WithParamInterface<StreamCase> {
 protected:
  // An instrument of `count` samples over `frames` frames; looping and
  // envelope modes by `modes`.
  void add_instrument(int program, int count, uint8_t modes, std::mt19937& rng) {
    std::vector<Sample> samples;
    for (int i = 0; i < count; i++) {
      std::vector<int16_t> data(
          static_cast<size_t>(std::uniform_int_distribution<int>(8, 3000)(rng)));
      // The ramp climbs by 37 and wraps within -1000..1000: index 54 gives 998, index 55 gives
      // -966. The subtraction wraps in size_t, and the cast to int16_t brings the negative value
      // back.
      for (size_t j = 0; j < data.size(); j++)
        data[j] = static_cast<int16_t>((j * 37) % 2001 - 1000);
      Sample s = make_sample(data, 22050 + 11025 * i, 261626 + 30000 * i, modes);
      // The loop runs from a quarter to one frame past the half, so it is not empty even for the
      // shortest data: 8 frames loop from 2 to 5.
      s.loop_start = s.data_length / 4;
      s.loop_end = s.data_length / 2 + (1 << FRACTION_BITS);
      // The velocity ranges are 0..60, 40..100 and 80..127. They overlap, so velocity 50 fits two
      // samples, while an instrument with one sample has none for velocities above 60.
      s.low_vel = static_cast<int8_t>(i * 40);
      s.high_vel = static_cast<int8_t>(std::min(127, i * 40 + 60));
      s.envelope_offset = {255 << 22, 250 << 22, 200 << 22, 10 << 22, 5 << 22, 0};
      s.envelope_rate = {1 << 24, 1 << 22, 1 << 21, 1 << 22, 1 << 21, 1 << 21};
      // Vibrato is given to the second sample and tremolo to the third, so the stream mixes voices
      // with and without them.
      s.vibrato_control_ratio = i == 1 ? 100 : 0;
      s.vibrato_depth = 20;
      s.tremolo_phase_step = i == 2 ? 300 : 0;
      s.tremolo_depth = 40;
      samples.push_back(std::move(s));
    }
    install(make_instrument(std::move(samples)), program);
  }
};

TEST_P(VoiceStreamTest, TableStaysConsistent) {
  const StreamCase sc = GetParam();
  std::mt19937 rng(sc.seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  p.settings.min_sustain_time = 500;
  set_output_format(p, 44100, sc.stereo, 44);
  p.synth.voices = sc.voices;
  p.settings.surround_chorus = sc.surround;
  add_instrument(0, 1, SAMPLE_LOOPING | SAMPLE_ENVELOPE, rng);
  add_instrument(1, 3, SAMPLE_LOOPING | SAMPLE_ENVELOPE, rng);
  add_instrument(2, 2, SAMPLE_LOOPING | SAMPLE_PINGPONG, rng);
  add_instrument(3, 2, 0, rng);
  std::vector<int32_t> block(MIX_MAX_FRAMES * 2);
  int pairs_seen = 0;

  for (int step = 0; step < 3000; step++) {
    const int ch = pick(0, 3);
    Channel& c = p.synth.channel[ch];
    // Out of 16 draws four start a note, three release one and two render, so 3000 steps start
    // about 750 notes and render about 375 times.
    switch (pick(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
        note_on(p, event(ME_NOTEON, ch, pick(30, 90), pick(1, 127)));
        break;
      case 4:
      case 5:
      case 6:
        note_off(p, event(ME_NOTEOFF, ch, pick(30, 90)));
        break;
      case 7:
        c.program = static_cast<int8_t>(pick(0, 3));
        break;
      case 8:
        set_sustain(p, ch, pick(0, 2) * 64);
        break;
      case 9:
        c.pan = static_cast<int8_t>(pick(0, 127));
        adjust_panning(p, ch);
        break;
      case 10:
        c.chorus_level = static_cast<int8_t>(pick(0, 1) * pick(1, 127));
        break;
      case 11:
        c.pitch_bend = pick(0, 16383);
        // Zero marks the cached bend factor as out of date; without it compute_frequency could go
        // on using the factor of the old bend.
        c.pitch_factor = 0.0;
        for (int i = 0; i < p.synth.voice_high_water; i++)
          if (p.synth.voice[i].status != VoiceFree && p.synth.voice[i].channel == ch)
            compute_frequency(p, i);
        break;
      case 12:
        c.portamento = static_cast<int8_t>(pick(0, 1));
        c.porta_time_msb = static_cast<uint8_t>(pick(0, 10));
        c.porta_time_lsb = static_cast<uint8_t>(pick(0, 127));
        compute_portamento(p, ch);
        break;
      case 13:
        if (pick(0, 3) == 0) all_notes_off(p, ch);
        if (pick(0, 7) == 0) all_sounds_off(p, ch);
        if (pick(0, 7) == 0) reset_controllers(p, ch);
        break;
      default:
        synthesize(p, block.data(), pick(1, MIX_MAX_FRAMES));
        break;
    }

    const SynthState& s = p.synth;
    ASSERT_GE(s.voice_high_water, 0);
    ASSERT_LE(s.voice_high_water, MAX_VOICES);
    for (int i = 0; i < s.voice_high_water; i++) {
      const Voice& v = s.voice[i];
      if (v.status == VoiceFree) continue;
      ASSERT_TRUE(v.status == VoiceOn || v.status == VoiceSustained || v.status == VoiceOff ||
                  v.status == VoiceDie)
          << "step " << step << " slot " << i;
      ASSERT_NE(v.sample, nullptr) << "step " << step << " slot " << i;
      ASSERT_GE(v.mix_left, 0);
      ASSERT_LE(v.mix_left, 8191);
      ASSERT_GE(v.mix_right, 0);
      ASSERT_LE(v.mix_right, 8191);
      ASSERT_GE(v.pan, 0);
      ASSERT_LE(v.pan, 127);
      // A voice without a pair names its own slot as partner. A pair is counted from both halves,
      // at each step it lives through.
      const int partner = v.chorus_partner;
      if (partner != i) {
        pairs_seen++;
        // A pair names each other, and the other half is a live voice.
        EXPECT_EQ(s.voice[partner].chorus_partner, i) << "step " << step << " slot " << i;
        EXPECT_NE(s.voice[partner].status, VoiceFree) << "step " << step << " slot " << i;
      }
    }
    // Code that walks the slots stops at the high water mark, as the pitch bend case above does,
    // so a live voice beyond it would be missed.
    for (int i = s.voice_high_water; i < MAX_VOICES; i++)
      ASSERT_EQ(s.voice[i].status, VoiceFree) << "step " << step << " slot " << i;
  }
  // The stream did reach the cases it is about.
  EXPECT_GT(pairs_seen, 0);
  EXPECT_GT(p.synth.cut_notes + p.synth.lost_notes, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, VoiceStreamTest,
                         ::testing::Values(StreamCase{11, 6, 0, true}, StreamCase{12, 6, 1, true},
                                           StreamCase{13, 3, 0, false}, StreamCase{14, 32, 0, true},
                                           StreamCase{15, 2, 1, true}));

class PortamentoMemoryTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    install_flat(0);
  }
};

TEST_F(PortamentoMemoryTest, NotesPlayedWithoutPortamentoAreRememberedForTheNextGlide) {
  Channel& c = p.synth.channel[0];
  // Portamento off: the note still becomes the channel's last note.
  note_on(p, event(ME_NOTEON, 0, 60, 100));
  EXPECT_EQ(p.synth.voice[0].porta_ratio, 0);
  // Notes are remembered in 1/256 semitone, so note 60 is stored as 15360.
  EXPECT_EQ(c.porta_last_note, 60 * 256);
  // Switched on: the next note glides from it at once.
  c.portamento = 1;
  c.porta_time_lsb = 1;
  note_on(p, event(ME_NOTEON, 0, 64, 100));
  const Voice& v = p.synth.voice[1];
  EXPECT_EQ(v.porta_ratio, 173);
  // The glide starts at the old note, four semitones below the new one: (60 - 64) * 256 = -1024.
  EXPECT_EQ(v.porta_offset, -4 * 256);
  EXPECT_EQ(c.porta_last_note, 64 * 256);
}

}  // namespace
