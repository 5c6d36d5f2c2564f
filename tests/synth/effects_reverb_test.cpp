// The reverb: delay-line lengths per rate, the first outputs of an impulse
// worked out by hand, the decay of the tail, the reverb grouping of the
// channels, and which form apply_block_effects runs for each setting.
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects_fixture.h"
#include "synth/reverb.h"
#include "synth/synth_state.h"

namespace {

constexpr double SEND = 0.004330708661417323;  // 0.55 / 127

struct LengthCase {
  int32_t rate;
  int32_t len1, len2, len3, len4;
};

class ReverbLengths : public EffectsTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReverbLengths, WrapLengthsFollowTheRate) {
  const LengthCase& c = GetParam();
  init_reverb(p, c.rate);
  const ReverbState& r = p.synth.effects.reverb;
  EXPECT_EQ(r.len1, c.len1);
  EXPECT_EQ(r.len2, c.len2);
  EXPECT_EQ(r.len3, c.len3);
  EXPECT_EQ(r.len4, c.len4);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbLengths,
                         ::testing::Values(LengthCase{44100, 233, 463, 1945, 926},
                                           LengthCase{22050, 116, 231, 972, 463},
                                           LengthCase{8000, 42, 84, 352, 168},
                                           // Below 4000 and above 65000 the rate is held.
                                           LengthCase{1000, 21, 42, 176, 84},
                                           LengthCase{96000, 344, 682, 2867, 1365}));

// One stereo frame run through add_to_reverb and render_reverb, then
// silence: returns `frames` frames of output.
std::vector<int32_t> impulse_response(Player& p, int32_t left, int32_t right, int level,
                                      int32_t frames) {
  std::vector<int32_t> out;
  std::vector<int32_t> block(8192, 0);
  block[0] = left;
  block[1] = right;
  for (int32_t done = 0; done < frames; done += 4096) {
    add_to_reverb(p, block.data(), 8192, level);
    render_reverb(p, block.data(), 8192);
    out.insert(out.end(), block.begin(), block.end());
    std::fill(block.begin(), block.end(), 0);
  }
  out.resize(static_cast<size_t>(frames) * 2);
  return out;
}

TEST_F(EffectsTest, ImpulseGivesDryAtOnceAndTheFirstEchoWhereTheLinesMeet) {
  init_reverb(p, 44100);
  const int32_t X = 1 << 24;
  const std::vector<int32_t> out = impulse_response(p, X, 0, 127, 2000);
  // Frame 0: only the dry path, 0.55 of the input.
  EXPECT_EQ(out[0], static_cast<int32_t>(X * 0.55));
  EXPECT_EQ(out[1], 0);
  // The input enters the left low-pass: x0 = trunc(127 x 0.55/127 x X),
  // h0 = trunc(x0 / 2), stored in B2L[0].  It comes back out of B2L after
  // 463 frames and feeds the right high-pass: c = trunc(h0 x 0.55), stored
  // in B1R[463 mod 233 = 230]; that entry moves to B4R[696] at frame 696 and
  // is read as the right tap t at frame 696 + 926 = 1622.  Nothing reaches
  // either output before.
  const int32_t x0 = static_cast<int32_t>(0 + 127 * SEND * X);
  const int32_t h0 = static_cast<int32_t>(x0 * 0.5);
  const int32_t c = static_cast<int32_t>(h0 * 0.55);
  for (int32_t f = 1; f < 1622; f++) {
    ASSERT_EQ(out[2 * f], 0) << "left frame " << f;
    ASSERT_EQ(out[2 * f + 1], 0) << "right frame " << f;
  }
  // out = ER + t with ER = trunc(t x 0.48).
  EXPECT_EQ(out[2 * 1622 + 1], static_cast<int32_t>(c * 0.48) + c);
  EXPECT_EQ(out[2 * 1622], 0);
}

// The reverb network written out step by step, for 44100 Hz (line lengths
// 233, 463, 1945 and 926): what render_reverb and render_mono_reverb must
// give sample for sample.
class ReverbModel {
 public:
  // One stereo frame: inputs x (the reverb send) and d (the dry mix).
  void stereo(int32_t xl, int32_t xr, int32_t dl, int32_t dr, int32_t& ol, int32_t& orr) {
    u = side(left, xl, u, true, 0.9);
    left.e = trunc(t * 0.48 + left.e * 0.4);
    ol = trunc(static_cast<double>(left.e) + t + dl * 0.55);
    u = side(right, xr, u, false, 0.9);
    right.e = trunc(t * 0.48 + right.e * 0.4);
    orr = trunc(static_cast<double>(right.e) + t + dr * 0.55);
    advance();
  }
  int32_t mono(int32_t in) {
    const int32_t x = trunc(in * 0.7);
    const int32_t a = side(left, x, u, true, 0.7);
    u = side(right, x, a, false, 0.7);
    right.e = trunc(t * 0.48 + right.e * 0.4);
    const int32_t out = trunc(static_cast<double>(right.e) + t + x);
    advance();
    return out;
  }

 private:
  struct Side {
    std::vector<int32_t> b1 = std::vector<int32_t>(233), b2 = std::vector<int32_t>(463),
                         b3 = std::vector<int32_t>(1945), b4 = std::vector<int32_t>(926);
    int32_t high = 0, low = 0, e = 0;
  };
  static int32_t trunc(double v) { return static_cast<int32_t>(v); }
  // Comb and low-pass of one side; returns the B2 tap it replaced.
  int32_t side(Side& s, int32_t x, int32_t feed, bool negate, double gain) {
    const int32_t c =
        trunc((static_cast<double>(s.b3[p3]) + feed) * 0.55 + s.high * 0.45 + t * 0.125);
    s.high = c;
    t = s.b4[p4];
    s.b4[p4] = s.b1[p1];
    s.b1[p1] = negate ? -c : c;
    const int32_t h = trunc((static_cast<double>(s.low) + x) * 0.5);
    s.low = trunc(static_cast<double>(h) - x);
    s.b3[p3] = trunc((s.b4[p4] - x * 0.12) * gain);
    const int32_t tap = s.b2[p2];
    s.b2[p2] = h;
    return tap;
  }
  void advance() {
    p1 = (p1 + 1) % 233;
    p2 = (p2 + 1) % 463;
    p3 = (p3 + 1) % 1945;
    p4 = (p4 + 1) % 926;
  }
  Side left, right;
  int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, t = 0, u = 0;
};

// Input frames for a second of reverb: a stereo impulse, and a second one
// into the ringing tail so that the input meets filled lines.
int32_t impulse_at(int32_t frame, int side) {
  if (frame == 0) return side == 0 ? 1 << 24 : -(3 << 22);
  if (frame == 20011) return side == 0 ? -(5 << 21) : 7 << 21;
  return 0;
}

TEST_F(EffectsTest, StereoReverbFollowsTheNetworkForASecond) {
  init_reverb(p, 44100);
  ReverbModel model;
  const int level = 100;
  // Odd block sizes, so that the state carried from call to call counts.
  const int32_t blocks[] = {1, 4096, 1000, 333, 4095, 2048};
  std::vector<int32_t> block(8192);
  int32_t nonzero = 0;
  int32_t frame = 0;
  for (int32_t n = 0; frame < 44100; n++) {
    const int32_t frames = std::min(blocks[n % 6], 44100 - frame);
    for (int32_t i = 0; i < frames; i++) {
      block[2 * i] = impulse_at(frame + i, 0);
      block[2 * i + 1] = impulse_at(frame + i, 1);
    }
    add_to_reverb(p, block.data(), 2 * frames, level);
    render_reverb(p, block.data(), 2 * frames);
    for (int32_t i = 0; i < frames; i++, frame++) {
      const int32_t dl = impulse_at(frame, 0), dr = impulse_at(frame, 1);
      const int32_t xl = static_cast<int32_t>(level * SEND * dl);
      const int32_t xr = static_cast<int32_t>(level * SEND * dr);
      int32_t ol = 0, orr = 0;
      model.stereo(xl, xr, dl, dr, ol, orr);
      ASSERT_EQ(block[2 * i], ol) << "left, frame " << frame;
      ASSERT_EQ(block[2 * i + 1], orr) << "right, frame " << frame;
      if (ol != 0) nonzero++;
    }
  }
  EXPECT_GT(nonzero, 5000);  // the tail rings through the second
}

// Blocks with no reverb input while the lines are at rest skip the line
// work: their output must still be the dry mix x 0.55, and the lines must
// take up the input that follows at the positions the frames moved them to.
// Dry-only frames (send 0) come first, then a send into the rest, then the
// tail rings out to zero and dry-only frames follow again.
TEST_F(EffectsTest, SilentBlocksSkipTheLinesAndKeepTheirPlace) {
  init_reverb(p, 44100);
  ReverbModel model;
  const int32_t blocks[] = {777, 1, 4095, 333};
  std::vector<int32_t> block(8192);
  auto dry_at = [](int32_t frame, int side) {
    return static_cast<int32_t>((int64_t{frame} * 7919 + side * 104729) % 200001) - 100000;
  };
  auto level_at = [](int32_t frame) { return frame >= 5000 && frame < 6000 ? 127 : 0; };
  int32_t frame = 0, start = 0;
  for (int32_t n = 0; frame < 44100 * 12; n++) {
    start = frame;
    const int32_t frames = blocks[n % 4];
    const int level = level_at(start);
    for (int32_t i = 0; i < frames; i++) {
      block[2 * i] = dry_at(start + i, 0);
      block[2 * i + 1] = dry_at(start + i, 1);
    }
    add_to_reverb(p, block.data(), 2 * frames, level);
    render_reverb(p, block.data(), 2 * frames);
    for (int32_t i = 0; i < frames; i++, frame++) {
      const int32_t dl = dry_at(frame, 0), dr = dry_at(frame, 1);
      int32_t ol = 0, orr = 0;
      model.stereo(static_cast<int32_t>(level * SEND * dl), static_cast<int32_t>(level * SEND * dr),
                   dl, dr, ol, orr);
      ASSERT_EQ(block[2 * i], ol) << "left, frame " << frame;
      ASSERT_EQ(block[2 * i + 1], orr) << "right, frame " << frame;
    }
  }
  // The tail has died away: the lines are at rest and the output is the dry
  // mix alone again.
  const ReverbState& r = p.synth.effects.reverb;
  EXPECT_EQ(r.t | r.u | r.hl | r.hr | r.ll | r.lr | r.el | r.er, 0);
  EXPECT_TRUE(std::all_of(r.b4r.begin(), r.b4r.end(), [](int32_t v) { return v == 0; }));
  // The positions moved with every frame, as the line work moves them.
  EXPECT_EQ(r.p1, frame % 233);
  EXPECT_EQ(r.p2, frame % 463);
  EXPECT_EQ(r.p3, frame % 1945);
  EXPECT_EQ(r.p4, frame % 926);
  EXPECT_EQ(block[0], static_cast<int32_t>(dry_at(start, 0) * 0.55));
}

TEST_F(EffectsTest, MonoReverbFollowsTheNetworkForASecond) {
  init_reverb(p, 44100);
  ReverbModel model;
  std::vector<int32_t> block(4096);
  int32_t nonzero = 0;
  for (int32_t frame = 0; frame < 44100;) {
    const int32_t frames = std::min<int32_t>(3001, 44100 - frame);
    for (int32_t i = 0; i < frames; i++) block[i] = impulse_at(frame + i, 0);
    render_mono_reverb(p, block.data(), frames);
    for (int32_t i = 0; i < frames; i++, frame++) {
      ASSERT_EQ(block[i], model.mono(impulse_at(frame, 0))) << "frame " << frame;
      if (block[i] != 0) nonzero++;
    }
  }
  EXPECT_GT(nonzero, 5000);  // the tail rings through the second
}

// The stereo reverb pinned to its scalar output: several groups send a
// loud, noise-like stereo block at different levels (some near full scale,
// so that the sums saturate), then silence lets the tail ring; odd block
// sizes carry state from call to call.  A checksum over every output sample
// and over the state left behind must not change when the loops are
// rewritten (vectorised, reordered, compiled differently).
TEST_F(EffectsTest, StereoReverbKeepsItsScalarOutput) {
  init_reverb(p, 44100);
  uint32_t noise = 0x2545F491u;
  auto next = [&noise](int shift) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return static_cast<int32_t>(noise) >> shift;
  };
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](int32_t v) {
    hash ^= static_cast<uint32_t>(v);
    hash *= 1099511628211ull;
  };
  const int32_t blocks[] = {1, 777, 4096, 2, 1500, 3333};
  const int levels[] = {127, 40, 64, 1};
  std::vector<int32_t> send(8192), block(8192);
  int32_t frame = 0, nonzero = 0;
  for (int n = 0; frame < 24000; n++) {
    const int32_t frames = blocks[n % 6];
    const bool quiet = frame >= 12000;
    for (int level : levels) {
      for (int32_t i = 0; i < 2 * frames; i++) send[i] = quiet ? 0 : next(level == 127 ? 0 : 5);
      add_to_reverb(p, send.data(), 2 * frames, level);
    }
    render_reverb(p, block.data(), 2 * frames);
    for (int32_t i = 0; i < 2 * frames; i++) {
      mix(block[i]);
      if (block[i] != 0) nonzero++;
    }
    frame += frames;
  }
  const ReverbState& r = p.synth.effects.reverb;
  for (const std::vector<int32_t>* b :
       {&r.b1l, &r.b1r, &r.b2l, &r.b2r, &r.b3l, &r.b3r, &r.b4l, &r.b4r})
    for (int32_t v : *b) mix(v);
  for (int32_t v : {r.p1, r.p2, r.p3, r.p4, r.hl, r.hr, r.ll, r.lr, r.el, r.er, r.t, r.u}) mix(v);
  EXPECT_GT(nonzero, 40000);  // the tail still rings in the quiet half
  EXPECT_EQ(hash, 0x8af01b58ff512fe3ull);
}

TEST_F(EffectsTest, ImpulseTailDecays) {
  init_reverb(p, 44100);
  const std::vector<int32_t> out = impulse_response(p, 1 << 26, 1 << 26, 127, 44100 * 8);
  // Peak of each half second after the first: falling until the truncated
  // tail has died away altogether.
  const size_t window = 44100;  // interleaved samples: half a second
  std::vector<double> peak(16, 0.0);
  for (size_t i = 0; i < out.size(); i++) {
    const size_t w = i / window;
    peak[w] = std::max(peak[w], std::fabs(static_cast<double>(out[i])));
  }
  EXPECT_GT(peak[1], (1 << 26) * 0.001);
  for (size_t w = 2; w < peak.size(); w++) {
    if (peak[w - 1] > 0)
      EXPECT_LT(peak[w], peak[w - 1]) << "half second " << w;
    else
      EXPECT_EQ(peak[w], 0.0) << "half second " << w;
  }
  EXPECT_LT(peak.back(), (1 << 26) * 0.0001);
}

TEST_F(EffectsTest, SendZeroReachesTheOutputDryOnly) {
  init_reverb(p, 44100);
  const int32_t X = 12345678;
  const std::vector<int32_t> out = impulse_response(p, X, -X, 0, 44100);
  EXPECT_EQ(out[0], static_cast<int32_t>(X * 0.55));
  EXPECT_EQ(out[1], static_cast<int32_t>(-X * 0.55));
  for (size_t i = 2; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(EffectsTest, RenderClearsWhatWasAdded) {
  init_reverb(p, 44100);
  std::vector<int32_t> block(64, 1000);
  add_to_reverb(p, block.data(), 64, 100);
  add_to_reverb(p, block.data(), 64, 100);  // groups add up
  const ReverbState& r = p.synth.effects.reverb;
  EXPECT_EQ(r.dry[0], 2000);
  EXPECT_EQ(r.rev_in[0],
            static_cast<int32_t>(static_cast<int32_t>(100 * SEND * 1000) + 100 * SEND * 1000));
  render_reverb(p, block.data(), 64);
  EXPECT_EQ(block[0], static_cast<int32_t>(2000 * 0.55));
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(r.dry[i], 0);
    EXPECT_EQ(r.rev_in[i], 0);
  }
}

TEST_F(EffectsTest, MonoFormKeepsSeventyPercentAndEchoes) {
  init_reverb(p, 44100);
  std::vector<int32_t> block(4096, 0);
  const int32_t X = 1 << 24;
  block[0] = X;
  render_mono_reverb(p, block.data(), 4096);
  // buffer = ER + t + x with x = trunc(0.7 X); nothing has come round yet.
  EXPECT_EQ(block[0], static_cast<int32_t>(X * 0.7));
  for (int i = 1; i < 463; i++) ASSERT_EQ(block[i], 0) << i;
  double energy = 0;
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 4096; i++) energy += std::fabs(static_cast<double>(block[i]));
    std::fill(block.begin(), block.end(), 0);
    render_mono_reverb(p, block.data(), 4096);
  }
  EXPECT_GT(energy, X * 0.7 + 1);  // a tail follows the direct sound
}

struct GroupCase {
  const char* name;
  std::vector<int> levels;  // channels 0.. (the rest -1)
  std::vector<int> groups;  // expected reverb_group of the same channels
};

class ReverbGroups : public EffectsTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(ReverbGroups, ChannelsWithTheSameSendShareTheLowest) {
  const GroupCase& c = GetParam();
  for (int ch = 0; ch < MAX_CHANNELS; ch++) {
    p.synth.channel[ch].reverb_level = -1;
    p.synth.channel[ch].reverb_group = 99;
  }
  for (size_t ch = 0; ch < c.levels.size(); ch++)
    p.synth.channel[ch].reverb_level = static_cast<int8_t>(c.levels[ch]);
  compute_reverb_groups(p);
  for (size_t ch = 0; ch < c.groups.size(); ch++)
    EXPECT_EQ(p.synth.channel[ch].reverb_group, c.groups[ch]) << "channel " << ch;
  for (size_t ch = c.levels.size(); ch < MAX_CHANNELS; ch++)
    EXPECT_EQ(p.synth.channel[ch].reverb_group, -1) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Sends, ReverbGroups,
    ::testing::Values(GroupCase{"all_default", {}, {}},
                      GroupCase{"send_zero_forms_a_group", {0}, {0}},
                      GroupCase{"shared", {40, 64, 40, -1, 64, 0}, {0, 1, 0, -1, 1, 5}},
                      // A negative send other than -1 above the last real one is
                      // passed over (kept); below it, it groups like any value.
                      GroupCase{"negative_below", {-5, 30, -5}, {0, 1, 99}},
                      GroupCase{"top_channel", {-1, -1, -1, 10}, {-1, -1, -1, 3}}),
    [](const ::testing::TestParamInfo<GroupCase>& i) { return std::string(i.param.name); });

struct BlockCase {
  const char* name;
  int reverb_control;
  int32_t encoding;
  int32_t expected_first;  // of an impulse of 2^24 in the first sample
};

class BlockReverb : public EffectsTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockReverb, FormBySettingAndLayout) {
  const BlockCase& c = GetParam();
  use_mode(44100, c.encoding);
  p.settings.reverb_control = c.reverb_control;
  init_effects(p);
  const bool mono = c.encoding & ENC_MONO;
  std::vector<int32_t> block(mono ? 4096 : 8192, 0);
  block[0] = 1 << 24;
  apply_block_effects(p, block.data(), 4096);
  EXPECT_EQ(block[0], c.expected_first);
  EXPECT_EQ(block[1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BlockReverb,
    ::testing::Values(
        // Off, and the per-channel settings: the block effect leaves stereo alone.
        BlockCase{"off_stereo", 0, ENC_16BIT | ENC_SIGNED, 1 << 24},
        BlockCase{"per_channel_stereo", 1, ENC_16BIT | ENC_SIGNED, 1 << 24},
        BlockCase{"off_mono", 0, ENC_16BIT | ENC_SIGNED | ENC_MONO, 1 << 24},
        // The global form: dry x 0.55 at once, at a given level or (2) the
        // fixed one.
        BlockCase{"global_stereo", -64, ENC_16BIT | ENC_SIGNED,
                  static_cast<int32_t>((1 << 24) * 0.55)},
        BlockCase{"global_fixed_stereo", 2, ENC_16BIT | ENC_SIGNED,
                  static_cast<int32_t>((1 << 24) * 0.55)},
        // Mono output gets the mono form for any setting but 0.
        BlockCase{"per_channel_mono", 1, ENC_16BIT | ENC_SIGNED | ENC_MONO,
                  static_cast<int32_t>((1 << 24) * 0.7)},
        BlockCase{"global_mono", -64, ENC_16BIT | ENC_SIGNED | ENC_MONO,
                  static_cast<int32_t>((1 << 24) * 0.7)}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

TEST_F(EffectsTest, GlobalReverbLevelScalesTheWetPathOnly) {
  // Two levels: the same dry output, different tails; -EFreverb=2 is the
  // global form at its fixed level.
  std::vector<double> tails;
  for (int setting : {-20, -120, -GLOBAL_REVERB_LEVEL, 2}) {
    use_mode(44100);
    p.settings.reverb_control = setting;
    init_effects(p);
    std::vector<int32_t> block(8192, 0);
    block[0] = 1 << 24;
    double tail = 0;
    for (int round = 0; round < 3; round++) {
      apply_block_effects(p, block.data(), 4096);
      if (round == 0) {
        EXPECT_EQ(block[0], static_cast<int32_t>((1 << 24) * 0.55));
      }
      for (size_t i = round == 0 ? 2 : 0; i < block.size(); i++)
        tail += std::fabs(static_cast<double>(block[i]));
      std::fill(block.begin(), block.end(), 0);
    }
    tails.push_back(tail);
  }
  EXPECT_GT(tails[1], tails[0] * 4);
  EXPECT_EQ(tails[3], tails[2]);
  EXPECT_GT(tails[3], 0);
}

TEST_F(EffectsTest, InitEffectsClearsTheReverb) {
  use_mode(44100);
  p.settings.reverb_control = -127;
  init_effects(p);
  std::vector<int32_t> block(8192, 1 << 20);
  apply_block_effects(p, block.data(), 4096);
  init_effects(p);
  std::fill(block.begin(), block.end(), 0);
  apply_block_effects(p, block.data(), 4096);
  for (size_t i = 0; i < block.size(); i++) ASSERT_EQ(block[i], 0) << i;
}

}  // namespace
