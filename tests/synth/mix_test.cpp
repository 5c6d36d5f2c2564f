// Mixing: voices on tiny samples made in code, mixed into a block whose
// samples are worked out by hand from the gains and the data.
#include "synth/mix.h"
#include "synth/reverb.h"

#include <cmath>
#include <vector>

#include "synth/synth_state.h"
#include "synth_fixture.h"

namespace {

// A ramp 100, 200, 300, ... of n samples.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> d(n);
  for (int i = 0; i < n; i++) d[i] = static_cast<int16_t>(100 * (i + 1));
  return d;
}

class MixTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    // Voices mix dry into the block; the per-channel reverb is tested below.
    p.settings.reverb_control = 0;
    plain = make_sample(ramp(200));
  }

  // A sounding voice that walks `sample` one element per output frame.
  Voice& voice(int v, uint8_t status, int ch, int pan_mode, int32_t left, int32_t right = 0,
               const Sample* sample = nullptr) {
    Voice& vr = scripted_voice(v, status, ch, 60, sample ? sample : &plain, left);
    vr.pan_mode = pan_mode;
    vr.mix_right = right;
    vr.step = 4096;
    vr.velocity = 100;
    return vr;
  }

  std::vector<int32_t> render(int32_t frames) {
    std::vector<int32_t> block(static_cast<size_t>(frames) * p.synth.render.channels, -7);
    synthesize(p, block.data(), frames);
    return block;
  }

  Sample plain;
};

struct LayoutCase {
  const char* name;
  bool stereo;
  int pan_mode;
  int32_t mix_left, mix_right;
  int32_t want_left, want_right;  // gain on each side (mono: want_left)
};

TEST_F(MixTest, EachPanModeAddsItsGainsToItsSides) {
  const LayoutCase cases[] = {
      {"mono", false, PanCentre, 4096, 0, 4096, 0},
      {"mono ignores the pan mode", false, PanStereo, 3000, 1000, 3000, 0},
      {"centre", true, PanCentre, 2000, 999, 2000, 2000},
      {"stereo", true, PanStereo, 1000, 3000, 1000, 3000},
      {"left", true, PanLeft, 5000, 999, 5000, 0},
      {"right", true, PanRight, 5000, 999, 0, 5000},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_output_format(p, 44100, c.stereo, 44);
    p.synth.sample_clock = 0;
    voice(0, VoiceOn, 0, c.pan_mode, c.mix_left, c.mix_right);
    const std::vector<int32_t> block = render(16);
    for (int i = 0; i < 16; i++) {
      const int32_t s = 100 * (i + 1);
      if (c.stereo) {
        EXPECT_EQ(block[2 * i], c.want_left * s) << i;
        EXPECT_EQ(block[2 * i + 1], c.want_right * s) << i;
      } else {
        EXPECT_EQ(block[i], c.want_left * s) << i;
      }
    }
    EXPECT_EQ(p.synth.sample_clock, 16);
    EXPECT_EQ(p.synth.voice[0].pos, 16 << FRACTION_BITS);
  }
}

TEST_F(MixTest, VoicesAddUpAndTheBlockIsClearedFirst) {
  voice(0, VoiceOn, 0, PanCentre, 1000);
  voice(3, VoiceSustained, 1, PanStereo, 10, 20);
  const std::vector<int32_t> block = render(8);
  for (int i = 0; i < 8; i++) {
    const int32_t s = 100 * (i + 1);
    EXPECT_EQ(block[2 * i], 1000 * s + 10 * s);
    EXPECT_EQ(block[2 * i + 1], 1000 * s + 20 * s);
  }
  EXPECT_EQ(p.synth.channel[0].last_rendered, 8);
  EXPECT_EQ(p.synth.channel[1].last_rendered, 8);
  EXPECT_EQ(p.synth.channel[2].last_rendered, 0);
}

struct RampCase {
  const char* name;
  bool stereo;
  int pan_mode;
  int32_t mix_left, mix_right;
};

TEST_F(MixTest, ACutVoiceRampsToSilenceWithinTwentyFramesAndIsFreedQuietly) {
  const RampCase cases[] = {
      {"centre", true, PanCentre, 1000, 0},
      {"small gain", true, PanCentre, 10, 0},
      {"left", true, PanLeft, 777, 0},
      {"right", true, PanRight, 333, 0},
      {"mono", false, PanCentre, 2000, 0},
      {"stereo", true, PanStereo, 1000, 15},
      {"stereo low left", true, PanStereo, 5, 300},
  };
  for (const RampCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_output_format(p, 44100, c.stereo, 44);
    ui.notified.clear();
    voice(0, VoiceDie, 0, c.pan_mode, c.mix_left, c.mix_right);
    const std::vector<int32_t> block = render(64);

    // The gains worked out frame by frame: each is lowered before its
    // sample; a single gain stops at the first negative value, the stereo
    // pair is held at 0; the right decrement has no minimum.
    const int32_t dl = std::max(c.mix_left / 20, 1);
    const int32_t dr = c.mix_right / 20;
    int32_t gl = c.mix_left, gr = c.mix_right;
    bool stopped = false;
    for (int i = 0; i < 64; i++) {
      const int32_t s = 100 * (i + 1);
      int32_t want_l = 0, want_r = 0;
      if (i < 20) {
        if (c.pan_mode == PanStereo && c.stereo) {
          gl = std::max(gl - dl, 0);
          gr = std::max(gr - dr, 0);
          want_l = gl * s;
          want_r = gr * s;
        } else if (!stopped) {
          gl -= dl;
          if (gl < 0) {
            stopped = true;
          } else {
            want_l = c.pan_mode == PanRight ? 0 : gl * s;
            want_r = c.pan_mode == PanLeft ? 0 : gl * s;
          }
        }
      }
      if (c.stereo) {
        EXPECT_EQ(block[2 * i], want_l) << i;
        EXPECT_EQ(block[2 * i + 1], want_r) << i;
      } else {
        EXPECT_EQ(block[i], want_l) << i;
      }
    }
    EXPECT_EQ(p.synth.voice[0].status, VoiceFree);
    EXPECT_EQ(p.synth.voice_high_water, 0);
    EXPECT_TRUE(ui.notified.empty());
  }
}

TEST_F(MixTest, RampStepsAreTheGainOverTheFrameCount) {
  // Spot checks of the ramp against numbers worked out on paper.
  voice(0, VoiceDie, 0, PanCentre, 1000);
  std::vector<int32_t> block = render(20);
  EXPECT_EQ(block[0], 950 * 100);        // 1000 - 50
  EXPECT_EQ(block[38], 0 * 2000);        // frame 19: gain 0
  EXPECT_EQ(block[36], 50 * 1900);       // frame 18
  voice(0, VoiceDie, 0, PanCentre, 10);  // 10 / 20 -> at least 1 per frame
  block = render(20);
  EXPECT_EQ(block[0], 9 * 100);
  EXPECT_EQ(block[2 * 9], 0);                // gain 0 at frame 9
  EXPECT_EQ(block[2 * 10], 0);               // stopped
  voice(0, VoiceDie, 0, PanStereo, 40, 19);  // right: 19 / 20 = 0, constant
  block = render(20);
  EXPECT_EQ(block[1], 19 * 100);
  EXPECT_EQ(block[39], 19 * 2000);
  EXPECT_EQ(block[38], 0);  // left 40 - 20 x 2
}

TEST_F(MixTest, AStartDelayHoldsTheVoiceBackAndThenAlignsIt) {
  Voice& v = voice(0, VoiceOn, 0, PanCentre, 100);
  v.start_delay = 5;
  std::vector<int32_t> block = render(3);
  for (int32_t x : block) EXPECT_EQ(x, 0);
  EXPECT_EQ(p.synth.voice[0].start_delay, 2);
  EXPECT_EQ(p.synth.voice[0].pos, 0);

  block = render(10);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[3], 0);
  for (int i = 2; i < 10; i++) {
    EXPECT_EQ(block[2 * i], 100 * 100 * (i - 1)) << i;  // frame 2 plays element 0
    EXPECT_EQ(block[2 * i + 1], 100 * 100 * (i - 1)) << i;
  }
  EXPECT_EQ(p.synth.voice[0].start_delay, 0);
  EXPECT_EQ(p.synth.voice[0].pos, 8 << FRACTION_BITS);
}

TEST_F(MixTest, ADelayEqualToTheRequestLeavesNothingToMix) {
  Voice& v = voice(0, VoiceOn, 0, PanCentre, 100);
  v.start_delay = 6;
  std::vector<int32_t> block = render(6);
  for (int32_t x : block) EXPECT_EQ(x, 0);
  EXPECT_EQ(p.synth.voice[0].start_delay, 0);
  block = render(2);
  EXPECT_EQ(block[0], 100 * 100);
}

// The gain of envelope level index i with amplitude 1.0 (the 36 dB table).
int32_t env_gain(int index) {
  return static_cast<int32_t>(std::pow(2.0, -6.0 * (127 - index) / 127.0) * 4096.0);
}

TEST_F(MixTest, EnvelopeGainsChangeOncePerControlPeriod) {
  set_output_format(p, 44100, false, 4);
  Sample s = make_sample(std::vector<int16_t>(100, 1), 44100, 261626, SAMPLE_ENVELOPE);
  Voice& v = voice(0, VoiceOn, 0, PanCentre, 0, 0, &s);
  v.amp_left = 1.0;
  v.env_stage = 1;
  v.env_level = 100 << 23;
  v.env_step = 1 << 23;  // one table index per update
  v.env_target = 127 << 23;
  v.ctl_counter = 0;
  const std::vector<int32_t> block = render(10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(block[i], env_gain(101 + i / 4)) << i;
  EXPECT_EQ(p.synth.voice[0].ctl_counter, 2);
  EXPECT_EQ(p.synth.voice[0].env_level, 103 << 23);

  // The next request goes on with the same period: two frames at the third
  // gain, then an update.
  const std::vector<int32_t> next = render(3);
  EXPECT_EQ(next[0], env_gain(103));
  EXPECT_EQ(next[1], env_gain(103));
  EXPECT_EQ(next[2], env_gain(104));
  EXPECT_EQ(p.synth.voice[0].ctl_counter, 3);
}

TEST_F(MixTest, TremoloAloneAlsoRunsAtControlRate) {
  set_output_format(p, 44100, false, 8);
  Sample s = make_sample(std::vector<int16_t>(100, 1000));
  s.tremolo_depth = 64;
  Voice& v = voice(0, VoiceOn, 0, PanCentre, 4096, 0, &s);
  v.amp_left = 1.0;
  v.trem_phase_step = 256 << 5;  // a quarter turn per update
  v.ctl_counter = 0;
  const std::vector<int32_t> block = render(16);
  // Phase 256 (sine 1): gain 1 - 2 x 64 x 128 / 131072 = 0.875; phase 512
  // (sine 0): 1 - 8192 / 131072 = 0.9375.
  for (int i = 0; i < 8; i++) EXPECT_EQ(block[i], 3584 * 1000) << i;
  for (int i = 8; i < 16; i++) EXPECT_EQ(block[i], 3840 * 1000) << i;
}

TEST_F(MixTest, AVoiceThatEndsAtAControlUpdateStopsMixing) {
  Sample s = make_sample(std::vector<int16_t>(100, 1000), 44100, 261626, SAMPLE_ENVELOPE);
  Voice& v = voice(0, VoiceOff, 0, PanCentre, 4096, 0, &s);
  v.amp_left = 15.0 / 4096.0;  // gain 15 at full level: released voices go
  v.env_stage = 4;
  v.env_level = (1 << 30) - 1;
  v.env_step = -1;
  v.env_target = 0;
  v.ctl_counter = 0;
  const std::vector<int32_t> block = render(32);
  for (int32_t x : block) EXPECT_EQ(x, 0);
  EXPECT_EQ(p.synth.voice[0].status, VoiceFree);
  EXPECT_EQ(ui.count_notes(VoiceFree), 1);
  EXPECT_EQ(p.synth.voice_high_water, 0);
}

TEST_F(MixTest, AVoiceWhoseDataEndsStillSoundsWhatWasMade) {
  Sample s = make_sample(ramp(10), 44100, 261626, SAMPLE_ENVELOPE);
  Voice& v = voice(0, VoiceOn, 0, PanCentre, 0, 0, &s);
  v.amp_left = 1.0;
  v.env_stage = 1;
  v.env_level = (1 << 30) - 1;
  v.env_step = 1;
  v.env_target = (1 << 30) - 1;
  v.ctl_counter = 3;
  v.mix_left = 4096;
  const std::vector<int32_t> block = render(16);
  // Nine samples come out before the data ends; they sound at the gain the
  // voice had (the ended voice gets no more control updates), and the rest
  // of the block is silence.
  for (int i = 0; i < 9; i++) EXPECT_EQ(block[2 * i], 100 * (i + 1) * 4096) << i;
  for (int i = 9; i < 16; i++) EXPECT_EQ(block[2 * i], 0) << i;
  EXPECT_EQ(p.synth.voice[0].status, VoiceFree);
  EXPECT_EQ(ui.count_notes(VoiceFree), 1);
}

TEST_F(MixTest, APedalHeldVoicePastItsHoldDeadlineIsReleasedAfterTheBuffer) {
  voice(0, VoiceSustained, 0, PanCentre, 100).hold_deadline = 50;
  voice(1, VoiceSustained, 0, PanCentre, 100).hold_deadline = 200;
  voice(2, VoiceSustained, 0, PanCentre, 100).hold_deadline = -1;
  p.synth.sample_clock = 100;
  render(8);
  EXPECT_EQ(p.synth.voice[0].status, VoiceOff);
  EXPECT_EQ(p.synth.voice[1].status, VoiceSustained);
  EXPECT_EQ(p.synth.voice[2].status, VoiceSustained);
}

TEST_F(MixTest, LongRequestsAreRenderedPieceByPiece) {
  Sample s = make_sample(std::vector<int16_t>(10000, 3));
  voice(0, VoiceOn, 0, PanCentre, 1000, 0, &s);
  const std::vector<int32_t> block = render(5000);
  EXPECT_EQ(block[0], 3000);
  EXPECT_EQ(block[2 * 4095 + 1], 3000);
  EXPECT_EQ(block[2 * 4096], 3000);
  EXPECT_EQ(block[2 * 4999 + 1], 3000);
  EXPECT_EQ(p.synth.sample_clock, 5000);
  EXPECT_EQ(p.synth.voice[0].pos, 5000 << FRACTION_BITS);
}

TEST_F(MixTest, FreeTopSlotsLowerTheHighWaterMark) {
  voice(0, VoiceOn, 0, PanCentre, 100);
  voice(5, VoiceDie, 0, PanCentre, 100);
  ASSERT_EQ(p.synth.voice_high_water, 6);
  render(30);
  EXPECT_EQ(p.synth.voice_high_water, 1);
}

// --- Per-channel reverb ----------------------------------------------------------

class ReverbMixTest : public MixTest {
 protected:
  void SetUp() override {
    MixTest::SetUp();
    p.settings.reverb_control = 1;
    init_reverb(p, 44100);
    // Channels 0 and 1 share a send (one group), 3 and 4 have sends of
    // their own, the rest keep the default (no group: the block).
    p.synth.channel[0].reverb_level = 40;
    p.synth.channel[1].reverb_level = 40;
    p.synth.channel[3].reverb_level = 70;
    p.synth.channel[4].reverb_level = 90;
    p.synth.reverb_grouping_dirty = true;
    p.synth.sample_clock = 10 * 44100;
    for (Channel& c : p.synth.channel) c.last_rendered = p.synth.sample_clock - 4 * 44100;
  }

  struct Send {
    int level;
    std::vector<int32_t> data;  // interleaved stereo
  };
  // What the reverb makes of these sends, each of `frames` frames, from a
  // fresh reverb: the block, and the reverb's delay lines and filters, must
  // be these when the mixing sent exactly these.
  struct Reverbed {
    std::vector<int32_t> out;
    ReverbState state;
  };
  static Reverbed reverb_of(const std::vector<Send>& sends, int32_t frames) {
    Player ref;
    init_reverb(ref, 44100);
    for (const Send& s : sends) add_to_reverb(ref, s.data.data(), 2 * frames, s.level);
    Reverbed r{std::vector<int32_t>(static_cast<size_t>(2 * frames), 0), {}};
    render_reverb(ref, r.out.data(), 2 * frames);
    r.state = ref.synth.effects.reverb;
    return r;
  }
  // The send levels show in the delay lines and filter states (the first
  // frames of the output are the dry mix alone).
  static bool same_lines(const ReverbState& a, const ReverbState& b) {
    return a.b1l == b.b1l && a.b1r == b.b1r && a.b2l == b.b2l && a.b2r == b.b2r &&
           a.b3l == b.b3l && a.b3r == b.b3r && a.b4l == b.b4l && a.b4r == b.b4r && a.hl == b.hl &&
           a.hr == b.hr && a.ll == b.ll && a.lr == b.lr && a.el == b.el && a.er == b.er &&
           a.t == b.t && a.u == b.u;
  }
  void expect_reverb_of(const std::vector<int32_t>& block, const std::vector<Send>& sends,
                        int32_t frames) {
    const Reverbed want = reverb_of(sends, frames);
    EXPECT_EQ(block, want.out);
    EXPECT_TRUE(same_lines(p.synth.effects.reverb, want.state));
  }
  // `frames` frames of the ramp x gain on both sides (a centred voice).
  static std::vector<int32_t> centred_ramp(int32_t frames, int32_t gain) {
    std::vector<int32_t> d(static_cast<size_t>(2 * frames), 0);
    for (int32_t i = 0; i < frames; i++) d[2 * i] = d[2 * i + 1] = gain * 100 * (i + 1);
    return d;
  }
};

TEST_F(ReverbMixTest, GroupedChannelsShareASliceAndTheBlockGoesWithLevel54) {
  voice(0, VoiceOn, 0, PanCentre, 1);
  voice(1, VoiceOn, 1, PanCentre, 2);
  voice(2, VoiceOn, 2, PanCentre, 4);                              // no group: the block
  p.synth.channel[3].last_rendered = p.synth.sample_clock - 1000;  // recent, silent now
  const std::vector<int32_t> block = render(8);

  EXPECT_FALSE(p.synth.reverb_grouping_dirty);
  EXPECT_EQ(p.synth.channel[1].reverb_group, 0);
  EXPECT_EQ(p.synth.channel[2].reverb_group, -1);
  EXPECT_EQ(p.synth.channel[3].reverb_group, 3);
  // Channels 0 and 1 reach the reverb together at their level, channel 2
  // with the block at 54; the silent channel 3 adds nothing.
  expect_reverb_of(block, {{40, centred_ramp(8, 3)}, {54, centred_ramp(8, 4)}}, 8);
  // All sent with the block, the reverb would hold something else.
  EXPECT_FALSE(same_lines(p.synth.effects.reverb, reverb_of({{54, centred_ramp(8, 7)}}, 8).state));
}

TEST_F(ReverbMixTest, ASilentChannelLosesItsSliceAndGetsOneAgainAtOnce) {
  const std::vector<int32_t> silent = render(8);
  for (int32_t v : silent) ASSERT_EQ(v, 0);
  init_reverb(p, 44100);
  voice(0, VoiceOn, 4, PanCentre, 5);
  const std::vector<int32_t> block = render(8);
  expect_reverb_of(block, {{90, centred_ramp(8, 5)}}, 8);
}

TEST_F(ReverbMixTest, AMemberSoundingWithoutItsHeadStillReachesTheGroupSlice) {
  voice(0, VoiceOn, 1, PanCentre, 2);  // channel 1 in channel 0's group
  const std::vector<int32_t> block = render(4);
  expect_reverb_of(block, {{40, centred_ramp(4, 2)}}, 4);
  EXPECT_FALSE(same_lines(p.synth.effects.reverb, reverb_of({{54, centred_ramp(4, 2)}}, 4).state));
}

TEST_F(ReverbMixTest, OtherSettingsAndMonoOutputMixStraightIntoTheBlock) {
  const struct {
    int setting;
    bool stereo;
  } cases[] = {{0, true}, {2, true}, {-40, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    p.settings.reverb_control = c.setting;
    set_output_format(p, 44100, c.stereo, 44);
    voice(0, VoiceOn, 0, PanCentre, 3);
    const std::vector<int32_t> block = render(4);
    const int step = c.stereo ? 2 : 1;
    for (int i = 0; i < 4; i++) EXPECT_EQ(block[step * i], 300 * (i + 1)) << i;
  }
}

}  // namespace

namespace {

TEST_F(MixTest, AChorusCopySoundsOnlyAfterItsDelay) {
  std::vector<Sample> samples;
  samples.push_back(make_sample(std::vector<int16_t>(2000, 100)));
  install(make_instrument(std::move(samples)), 0);
  p.synth.channel[0].chorus_level = 40;
  p.synth.channel[0].pan = 80;
  note_on(p, event(ME_NOTEON, 0, 60, 100));
  ASSERT_EQ(p.synth.voice_high_water, 2);
  const Voice& copy = p.synth.voice[1];
  ASSERT_EQ(copy.start_delay, 132);  // 0.003 s at 44100 Hz
  ASSERT_EQ(copy.pan_mode, PanRight);
  const int32_t gain = copy.mix_left;
  p.synth.voice[0].status = VoiceFree;  // listen to the copy alone
  const std::vector<int32_t> block = render(200);
  for (int i = 0; i < 132; i++) EXPECT_EQ(block[2 * i + 1], 0) << i;
  for (int i = 132; i < 200; i++) EXPECT_EQ(block[2 * i + 1], gain * 100) << i;
  for (int i = 0; i < 200; i++) EXPECT_EQ(block[2 * i], 0) << i;
}

}  // namespace
