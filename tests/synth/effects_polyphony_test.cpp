// Polyphony control: growing, shrinking (gently or not) and restoring the
// voice limit, and the automatic reduction's arithmetic against a scripted
// device queue.
#include <vector>

#include "effects_fixture.h"
#include "synth/polyphony.h"
#include "synth/synth_state.h"

namespace {

struct LimitCase {
  int rate, queue, threshold;
  int th, lim;
};

class PolyphonyLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PolyphonyLimits, ThresholdAndLimit) {
  const LimitCase& c = GetParam();
  int th = 0, lim = 0;
  reduce_polyphony_limits(c.rate, c.queue, c.threshold, &th, &lim);
  EXPECT_EQ(th, c.th);
  EXPECT_EQ(lim, c.lim);
}

INSTANTIATE_TEST_SUITE_P(Cases, PolyphonyLimits,
                         ::testing::Values(LimitCase{44100, 22050, -1, 1,
                                                     72},  // half a second of queue
                                           LimitCase{44100, 88200, -1, 8820, 75},   // two seconds
                                           LimitCase{44100, 22050, 100, 4411, 75},  // -k 100
                                           LimitCase{22050, 1000, -1, 1, -6}));

class PolyphonyTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    sample = make_sample(std::vector<int16_t>(100, 0));
  }
  Voice& voice(int v, uint8_t status, int loudness = 100, int note = 60) {
    return scripted_voice(v, status, 0, note, &sample, loudness);
  }
  int max_voices_notified() const {
    int last = -1;
    for (const NotifyEvent& e : ui.notified)
      if (e.kind == NOTIFY_MAX_VOICES) last = static_cast<int>(e.value1);
    return last;
  }
  Sample sample;
};

TEST_F(PolyphonyTest, GrowStopsAtTheTable) {
  p.synth.voices = 250;
  grow_voices(p, 10);
  EXPECT_EQ(p.synth.voices, MAX_VOICES);
  EXPECT_EQ(max_voices_notified(), MAX_VOICES);
}

TEST_F(PolyphonyTest, ShrinkMovesCutsAndLoses) {
  p.synth.voices = 8;
  for (int i = 0; i < 5; i++) voice(i, VoiceOn);
  voice(5, VoiceSustained, 50);
  voice(6, VoiceOff, 100);
  voice(7, VoiceOn, 300, 77);
  // Slot 7 goes: no free slot, so the quietest voice neither on nor dying
  // (the sustained one in 5) is cut and the note moves into its slot.
  shrink_voices(p, 1);
  EXPECT_EQ(p.synth.voices, 7);
  EXPECT_EQ(p.synth.cut_notes, 1);
  EXPECT_EQ(p.synth.voice[5].status, VoiceOn);
  EXPECT_EQ(p.synth.voice[5].note, 77);
  EXPECT_EQ(p.synth.voice[7].status, VoiceFree);
  // Slot 6 goes: only notes that are on are left below: it is dropped.
  shrink_voices(p, 1);
  EXPECT_EQ(p.synth.voices, 6);
  EXPECT_EQ(p.synth.lost_notes, 1);
  EXPECT_EQ(p.synth.voice[6].status, VoiceFree);
  EXPECT_LE(p.synth.voice_high_water, 6);
  EXPECT_EQ(max_voices_notified(), 6);
}

TEST_F(PolyphonyTest, ShrinkUsesAFreeSlotFirst) {
  p.synth.voices = 4;
  voice(0, VoiceOn);
  voice(2, VoiceOff, 1);
  voice(3, VoiceOn, 200, 77);
  shrink_voices(p, 1);
  EXPECT_EQ(p.synth.voice[1].note, 77);
  EXPECT_EQ(p.synth.voice[1].status, VoiceOn);
  EXPECT_EQ(p.synth.voice[2].status, VoiceOff);  // nothing cut
  EXPECT_EQ(p.synth.cut_notes, 0);
}

TEST_F(PolyphonyTest, GentleShrinkSparesDrumsAndStops) {
  p.synth.voices = 4;
  Sample drum = make_sample(std::vector<int16_t>(100, 0), 0);                // plays one-to-one
  for (int i = 0; i < 3; i++) scripted_voice(i, VoiceOff, 9, 36, &drum, 1);  // drum channel 10
  voice(3, VoiceOn, 300, 77);
  shrink_voices_gently(p, 2);
  EXPECT_EQ(p.synth.voices, 4);  // nothing could give way
  EXPECT_EQ(p.synth.cut_notes, 0);
  EXPECT_EQ(p.synth.lost_notes, 0);
  // The same with an ordinary releasing voice: it is cut.
  voice(1, VoiceOff, 1);
  shrink_voices_gently(p, 2);
  EXPECT_EQ(p.synth.voices, 3);
  EXPECT_EQ(p.synth.voice[1].note, 77);
}

TEST_F(PolyphonyTest, GentleShrinkLooksForFreeSlotsBelowTheFinalLimit) {
  p.synth.voices = 6;
  for (int i = 0; i < 6; i++) voice(i, VoiceOn);
  p.synth.voice[4].status = VoiceFree;
  p.synth.voice[1].status = VoiceFree;
  p.synth.voice[5].note = 77;
  shrink_voices_gently(p, 2);
  EXPECT_EQ(p.synth.voices, 4);
  EXPECT_EQ(p.synth.voice[1].note, 77);  // not slot 4, which is given up too
}

TEST_F(PolyphonyTest, RestoreReturnsToTheUsersLimit) {
  p.synth.voices = 48;
  restore_voices(p, true);  // remembered
  shrink_voices(p, 10);
  EXPECT_EQ(p.synth.voices, 38);
  restore_voices(p, false);
  EXPECT_EQ(p.synth.voices, 48);
  grow_voices(p, 20);
  restore_voices(p, false);
  EXPECT_EQ(p.synth.voices, 48);
}

// --- The automatic reduction ------------------------------------------------------

class ReductionTest : public PolyphonyTest {
 protected:
  void SetUp() override {
    PolyphonyTest::SetUp();
    ScriptedMode& m = use_mode(44100, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM | PMF_TIMED_QUEUE);
    m.queue_bytes = 22050 * 4;  // half a second: th 1, lim 72
    m.filled_frames = 0;
    audio_queue_setup(p);
    reset_polyphony_learning(p);
    p.synth.voices = 64;
    restore_voices(p, true);
    // 20 sounding voices, 5 of them releasing.
    for (int i = 0; i < 20; i++) voice(i, i < 5 ? VoiceOff : VoiceOn, 100 + i);
  }
  int non_free() const { return count_status(VoiceOn | VoiceOff | VoiceSustained | VoiceDie); }
};

TEST_F(ReductionTest, ScriptedQueueSizes) {
  ASSERT_EQ(audio_queue_device_queue_frames(p), 22050);
  ASSERT_EQ(audio_queue_device_filled(p), 0);
}

TEST_F(ReductionTest, StarvedQueueStealsAndShrinksToTheLearnedLimit) {
  reduce_polyphony(p);
  // Learning first: rate% 0 is at least the previous (-1) and below 20, so
  // nv = 20 is added: total 52 over 2, halved at once to 26 over 1.
  const PolyphonyState& ps = p.synth.playback.polyphony;
  EXPECT_EQ(ps.ok_total, 26);
  EXPECT_EQ(ps.ok_count, 1);
  EXPECT_EQ(ps.ok_sample, 44100);
  // Trouble with an empty queue: k = 5 releasing voices; x = trunc(20 - 20 /
  // (20 / 15 + 1)) = 11 replaces it; 11 voices are stolen (the 5 releasing
  // ones cut, 6 sounding ones lost), then the limit goes to ok = 26.
  EXPECT_EQ(non_free(), 9);
  EXPECT_EQ(p.synth.cut_notes, 5);
  EXPECT_EQ(p.synth.lost_notes, 6);
  EXPECT_EQ(p.synth.voices, 26);
  EXPECT_EQ(max_voices_notified(), 26);
  EXPECT_EQ(ps.previous_filled, 0);
  EXPECT_EQ(ps.previous_rate_percent, 0);

  // The queue fills up again (90%): healthy and rising, max_good_nv = 9,
  // and the limit goes back to the user's.
  mode->filled_frames = 19845;
  reduce_polyphony(p);
  EXPECT_EQ(ps.max_good_nv, 9);
  EXPECT_EQ(ps.ok_total, 9);
  EXPECT_EQ(p.synth.voices, 64);
  EXPECT_EQ(ps.previous_filled, 1);  // the remembered fill becomes th
  EXPECT_EQ(ps.previous_rate_percent, 90);
}

TEST_F(ReductionTest, RisingFillInTroubleOnlyRemembers) {
  p.synth.playback.polyphony.previous_filled = 100;
  mode->filled_frames = 200;  // rate% 0, below the limit, but rising
  reduce_polyphony(p);
  EXPECT_EQ(non_free(), 20);
  EXPECT_EQ(p.synth.voices, 64);
  EXPECT_EQ(p.synth.playback.polyphony.previous_filled, 200);
}

TEST_F(ReductionTest, LowQueueWithoutStarvingStealsDownToTheBadCount) {
  // 50% full and falling: no starving, k = min(releasing, nv - min_bad_nv),
  // where min_bad_nv becomes nv (rate% above 20): nothing stolen.
  p.synth.playback.polyphony.previous_filled = 20000;
  mode->filled_frames = 11025;
  reduce_polyphony(p);
  const PolyphonyState& ps = p.synth.playback.polyphony;
  EXPECT_EQ(ps.min_bad_nv, 20);
  EXPECT_EQ(ps.max_good_nv, 1);
  EXPECT_EQ(non_free(), 20);
}

struct OffCase {
  const char* name;
  int threshold;
  int32_t flags;
};

class ReductionOff : public ReductionTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(ReductionOff, LimitNeverChangesByItself) {
  p.settings.reduce_voice_threshold = GetParam().threshold;
  mode->flags = GetParam().flags;
  for (int i = 0; i < 5; i++) reduce_polyphony(p);
  EXPECT_EQ(p.synth.voices, 64);
  EXPECT_EQ(non_free(), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReductionOff,
    ::testing::Values(OffCase{"threshold_zero", 0, PMF_PCM_STREAM | PMF_TIMED_QUEUE},
                      OffCase{"file_output", -1, PMF_PCM_STREAM}),
    [](const ::testing::TestParamInfo<OffCase>& i) { return std::string(i.param.name); });

}  // namespace
