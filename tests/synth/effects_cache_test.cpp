// The resample cache: the geometry of a copy (loop unrolling), the copy of a
// tiny looped sample with its crossfade and guard sample worked out by hand,
// the pre-scan's counting and its "no hit" report, when a pre-scan runs, and
// a note played from its copy against the same note interpolated.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects_fixture.h"
#include "instruments/instruments_state.h"
#include "synth/resample_cache.h"
#include "synth/synth_state.h"

namespace {

class CacheTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    use_mode(44100);
    p.settings.cache_size = 2097152;
    cache_reset(p);
    nf60 = p.inst.note_freq_table[60];
  }

  // Counts `samples` output samples of (sample, note 60) as the pre-scan would.
  void count_note(const Sample* sample, int32_t samples, int ch = 0) {
    Voice v;
    v.status = VoiceOn;
    v.channel = static_cast<uint8_t>(ch);
    v.note = 60;
    v.sample = sample;
    v.base_freq = v.freq = nf60;
    cache_note_on(p, v, 1000);
    cache_note_off(p, ch, 60, 1000 + samples);
  }

  int32_t nf60 = 0;
};

std::vector<int16_t> pattern(int count) {
  std::vector<int16_t> d(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) d[i] = static_cast<int16_t>((i * 37 % 23) * 100 - 1000);
  return d;
}

struct GeometryCase {
  const char* name;
  int count;                 // source samples
  int32_t rate;              // source rate (the output is 44100)
  int loop_start, loop_end;  // source samples; loop_end 0: no loop
  double step;
  int32_t ls, le, n;  // expected, in samples
};

class CacheGeometryCases : public CacheTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(CacheGeometryCases, LoopPointsAndLength) {
  const GeometryCase& c = GetParam();
  Sample s = make_sample(std::vector<int16_t>(static_cast<size_t>(c.count), 0), c.rate, nf60,
                         c.loop_end ? SAMPLE_LOOPING : 0);
  if (c.loop_end) {
    s.loop_start = c.loop_start << FRACTION_BITS;
    s.loop_end = c.loop_end << FRACTION_BITS;
  }
  const CacheGeometry g = cache_geometry(p, s, 60);
  EXPECT_DOUBLE_EQ(g.step, c.step);
  EXPECT_EQ(g.length, c.n);
  if (c.loop_end) {
    EXPECT_EQ(g.loop_start, c.ls << FRACTION_BITS);
    EXPECT_EQ(g.loop_end, c.le << FRACTION_BITS);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheGeometryCases,
    ::testing::Values(
        // A 10-sample loop at step 1: 1024 / 10 -> 102 + 1 more turns.
        GeometryCase{"tiny_loop", 20, 44100, 10, 20, 1.0, 10, 1050, 1050},
        // A loop of 100 samples after resampling (step 2) becomes 1200.
        GeometryCase{"hundred_after_resampling", 400, 88200, 200, 400, 2.0, 100, 1300, 1300},
        // A long loop is kept as it is.
        GeometryCase{"long_loop", 6000, 44100, 1000, 5000, 1.0, 1000, 5000, 6000},
        GeometryCase{"no_loop_half_step", 300, 22050, 0, 0, 0.5, 0, 0, 600},
        // Too long for 20.12 positions at this step: not usable.
        GeometryCase{"too_long", 500000, 1000, 0, 0, 0.0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.name); });

TEST_F(CacheTest, TinyLoopCopyWithCrossfadeAndGuard) {
  const std::vector<int16_t> src = pattern(20);
  Sample s = make_sample(src, 44100, nf60, SAMPLE_LOOPING);
  s.loop_start = 10 << FRACTION_BITS;
  s.loop_end = 20 << FRACTION_BITS;
  count_note(&s, 5000);
  cache_build(p);

  CacheEntry* e = cache_fetch(p, &s, 60);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->resampled, nullptr);
  const Sample& copy = *e->resampled;
  EXPECT_EQ(e->play_count, 5000);
  EXPECT_DOUBLE_EQ(e->cost, 1050.0 / 5000);
  EXPECT_EQ(copy.loop_start, 10 << FRACTION_BITS);
  EXPECT_EQ(copy.loop_end, 1050 << FRACTION_BITS);
  EXPECT_EQ(copy.data_length, 1050 << FRACTION_BITS);
  EXPECT_EQ(copy.root_freq, nf60);
  EXPECT_EQ(copy.sample_rate, 44100);
  EXPECT_EQ(copy.modes, s.modes);
  EXPECT_EQ(p.synth.cache.cache_used, 1051);

  // By hand: the walk at step 1 repeats the loop 10..19 from sample 20 on.
  std::vector<int16_t> want(1051);
  for (int i = 0; i < 1050; i++) want[i] = src[i < 20 ? i : 10 + (i - 20) % 10];
  // Crossfade: k = 10 (the loop start is below 256); the last 10 samples of
  // the loop, 1040..1049, fade into the 10 before the loop start, 0..9.
  for (int j = 0; j < 10; j++) {
    const double w = j / 10.0;
    want[1040 + j] = static_cast<int16_t>((1 - w) * want[1040 + j] + w * want[j]);
  }
  want[1050] = want[10];  // the guard repeats the loop start
  for (int i = 0; i <= 1050; i++) ASSERT_EQ(copy.data[i], want[i]) << "sample " << i;

  EXPECT_EQ(ui.count_containing("Resample cache: Key 1/1(100.0%) Sample 4.9K/4.9K(100.0%)"), 1);
}

TEST_F(CacheTest, PlayCountOfANonLoopingSampleIsCappedAtItsLength) {
  Sample a = make_sample(pattern(100), 44100, nf60);
  Sample b = make_sample(pattern(100), 22050, nf60);  // lasts 200 output samples
  count_note(&a, 5000, 0);
  count_note(&b, 5000, 1);
  count_note(&b, 150, 2);
  cache_build(p);
  ASSERT_NE(cache_fetch(p, &a, 60), nullptr);
  EXPECT_EQ(cache_fetch(p, &a, 60)->play_count, 100);
  EXPECT_EQ(cache_fetch(p, &b, 60)->play_count, 350);
  EXPECT_EQ(cache_fetch(p, &b, 61), nullptr);  // another note: no entry
}

TEST_F(CacheTest, FullAreaKeepsTheCheapestEntries) {
  p.synth.cache.allocated = false;  // a new area of 3200 samples
  p.settings.cache_size = 6400;
  cache_reset(p);
  Sample longer = make_sample(pattern(2500), 44100, nf60);
  Sample shorter = make_sample(pattern(1000), 44100, nf60);
  count_note(&longer, 2500, 0);  // cost 1
  count_note(&shorter, 400, 1);  // cost 2.5
  Sample third = make_sample(pattern(600), 44100, nf60);
  count_note(&third, 600, 2);  // cost 1
  // 3500 samples asked for, 3200 there: by cost, the two of cost 1 fit
  // (2501 + 601), the third would pass the end.
  cache_build(p);
  EXPECT_NE(cache_fetch(p, &longer, 60), nullptr);
  EXPECT_NE(cache_fetch(p, &third, 60), nullptr);
  EXPECT_EQ(cache_fetch(p, &shorter, 60), nullptr);  // no room left
  EXPECT_EQ(p.synth.cache.cache_used, 2501 + 601);
  EXPECT_EQ(ui.count_containing("Resample cache: Key 2/3(66.7%)"), 1);
}

// Two pairs of equal cost and room for one: the pair the pre-scan met
// first gets the copy, wherever the samples lie in memory (the buckets
// follow the addresses, so a render would otherwise change from run to run).
TEST_F(CacheTest, EqualCostsGoInTheOrderThePrescanMetThem) {
  std::vector<Sample> samples(260);
  const auto bucket = [](const Sample* s) {
    return (reinterpret_cast<uintptr_t>(s) + 60) % 251;
  };
  // A pair whose buckets are in the other order from the one they are met in.
  size_t first = 0, second = 1;
  while (bucket(&samples[first]) <= bucket(&samples[second])) second++;
  samples[first] = make_sample(pattern(2000), 44100, nf60);
  samples[second] = make_sample(pattern(2000), 44100, nf60);
  p.synth.cache.allocated = false;  // a new area of 3200 samples
  p.settings.cache_size = 6400;
  cache_reset(p);
  count_note(&samples[first], 2000, 0);  // cost 1
  count_note(&samples[second], 2000, 1);  // cost 1
  cache_build(p);
  EXPECT_NE(cache_fetch(p, &samples[first], 60), nullptr);
  EXPECT_EQ(cache_fetch(p, &samples[second], 60), nullptr);
}

TEST_F(CacheTest, FetchRefusesSamplesThatCannotUseCopies) {
  Sample s = make_sample(pattern(100), 44100, nf60);
  count_note(&s, 100);
  cache_build(p);
  ASSERT_NE(cache_fetch(p, &s, 60), nullptr);
  s.vibrato_control_ratio = 10;
  EXPECT_EQ(cache_fetch(p, &s, 60), nullptr);
  s.vibrato_control_ratio = 0;
  s.modes |= SAMPLE_PINGPONG;
  EXPECT_EQ(cache_fetch(p, &s, 60), nullptr);
}

// --- The pre-scan ---------------------------------------------------------------

MidiEvent at(int32_t time, MidiEvent e) {
  e.time = time;
  return e;
}

struct SongCase {
  const char* name;
  uint8_t modes;
  int32_t vibrato_ratio;
  bool bend;
  bool hit;
};

class Prescan : public CacheTest, public ::testing::WithParamInterface<SongCase> {};

TEST_P(Prescan, CountsOnlyPlainNotes) {
  const SongCase& c = GetParam();
  Sample s = make_sample(pattern(4000), 44100, nf60, c.modes);
  if (c.modes & SAMPLE_LOOPING) {
    s.loop_start = 1000 << FRACTION_BITS;
    s.loop_end = 3000 << FRACTION_BITS;
  }
  s.vibrato_control_ratio = c.vibrato_ratio;
  s.vibrato_depth = c.vibrato_ratio ? 20 : 0;
  std::vector<Sample> samples;
  samples.push_back(std::move(s));
  const Sample* sample = &install(make_instrument(std::move(samples)), 0)->samples[0];
  std::vector<MidiEvent> song;
  if (c.bend) song.push_back(at(0, event(ME_PITCHWHEEL, 0, 0, 80)));
  song.push_back(at(10, event(ME_NOTEON, 0, 60, 100)));
  song.push_back(at(3000, event(ME_NOTEOFF, 0, 60, 0)));
  song.push_back(at(3100, event(ME_NOTEON, 0, 60, 100)));
  song.push_back(at(4000, event(ME_EOT, 0, 0)));  // still sounding at the end
  cache_prescan(p, song.data(), song.size());

  EXPECT_FALSE(p.synth.prescanning);
  EXPECT_EQ(ui.count_containing("No pre-resampling cache hit"), c.hit ? 0 : 1);
  const CacheEntry* e = cache_fetch(p, sample, 60);
  if (c.hit) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->play_count, 2990 + 900);
  } else {
    EXPECT_EQ(e, nullptr);
  }
  // The scan leaves no voice and no note shown.
  EXPECT_EQ(count_status(VoiceOn | VoiceOff | VoiceSustained | VoiceDie), 0);
  EXPECT_EQ(ui.count_notes(VoiceOn), 0);
  EXPECT_EQ(p.synth.channel[0].pitch_bend, 8192);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, Prescan,
    ::testing::Values(SongCase{"plain", 0, 0, false, true},
                      SongCase{"looping", SAMPLE_LOOPING, 0, false, true},
                      SongCase{"bent", 0, 0, true, false},
                      SongCase{"vibrato", 0, 100, false, false},
                      SongCase{"pingpong", SAMPLE_LOOPING | SAMPLE_PINGPONG, 0, false, false}),
    [](const ::testing::TestParamInfo<SongCase>& i) { return std::string(i.param.name); });

TEST_F(CacheTest, PrescanSkipsNotesPlayedWithPortamento) {
  std::vector<Sample> samples;
  samples.push_back(make_sample(pattern(4000), 44100, nf60));
  install(make_instrument(std::move(samples)), 0);
  const std::vector<MidiEvent> song = {
      at(0, event(ME_PORTAMENTO_TIME_MSB, 0, 10)), at(0, event(ME_PORTAMENTO, 0, 127)),
      at(10, event(ME_NOTEON, 0, 60, 100)), at(500, event(ME_NOTEOFF, 0, 60)),
      at(600, event(ME_EOT, 0, 0))};
  cache_prescan(p, song.data(), song.size());
  EXPECT_EQ(ui.count_containing("No pre-resampling cache hit"), 1);
}

TEST_F(CacheTest, PrescanRunsOnlyWhenWanted) {
  EXPECT_TRUE(cache_prescan_wanted(p));
  p.settings.cache_size = 0;  // -S 0
  EXPECT_FALSE(cache_prescan_wanted(p));
  p.settings.cache_size = 1000;
  p.settings.realtime_load = true;
  EXPECT_FALSE(cache_prescan_wanted(p));
  p.settings.realtime_load = false;
  mode->flags = PMF_MIDI_EVENTS;  // the event lister takes no PCM
  EXPECT_FALSE(cache_prescan_wanted(p));
}

// --- A note from its copy against the same note interpolated -----------------

TEST_F(CacheTest, CachedNoteMatchesTheInterpolatedOneExceptAtTheCrossfade) {
  // A looping sample at half the output rate: step 0.5, a 50-sample loop
  // that the copy holds as 100 samples unrolled to 1200.
  std::vector<int16_t> d(300);
  for (int i = 0; i < 300; i++)
    d[i] = static_cast<int16_t>(8000 * std::sin(i * 0.29) + 500 * (i % 7));
  Sample s = make_sample(d, 22050, nf60, SAMPLE_LOOPING);
  s.loop_start = 100 << FRACTION_BITS;
  s.loop_end = 150 << FRACTION_BITS;
  std::vector<Sample> samples;
  samples.push_back(std::move(s));
  const Sample* source = &install(make_instrument(std::move(samples)), 0)->samples[0];
  count_note(source, 20000);
  cache_build(p);
  const CacheEntry* entry = cache_fetch(p, source, 60);
  ASSERT_NE(entry, nullptr);
  const CacheGeometry g = cache_geometry(p, *source, 60);
  const int32_t ls = g.loop_start >> FRACTION_BITS, le = g.loop_end >> FRACTION_BITS;
  ASSERT_EQ(ls, 200);
  ASSERT_EQ(le, 1400);

  note_on(p, event(ME_NOTEON, 0, 60, 100));  // from the copy
  p.settings.cache_size = 0;
  note_on(p, event(ME_NOTEON, 1, 60, 100));  // interpolated: the cache is off
  int cached = -1, live = -1;
  for (int i = 0; i < p.synth.voice_high_water; i++) {
    if (p.synth.voice[i].status != VoiceOn) continue;
    if (p.synth.voice[i].channel == 0) cached = i;
    if (p.synth.voice[i].channel == 1) live = i;
  }
  ASSERT_GE(cached, 0);
  ASSERT_GE(live, 0);
  ASSERT_EQ(p.synth.voice[cached].sample, entry->resampled);
  ASSERT_EQ(p.synth.voice[cached].step, 4096);
  ASSERT_EQ(p.synth.voice[live].step, 2048);

  std::vector<int16_t> a, b;
  for (int block = 0; block < 4; block++) {
    int32_t n = 4096;
    const int16_t* x = resample_slot(p, cached, &n);
    a.insert(a.end(), x, x + n);
    n = 4096;
    const int16_t* y = resample_slot(p, live, &n);
    b.insert(b.end(), y, y + n);
  }
  ASSERT_EQ(a.size(), b.size());
  // The copy's loop is 1200 samples long; inside it, output i stands at
  // loop position (i - ls) mod 1200.  Outside the crossfade window the two
  // agree exactly; inside it the difference is at most the fade weight times
  // the gap between the loop end and the samples before the loop start.
  // k = the loop start (200, below 256): the fade covers 1200..1399.
  const int32_t k = 200, fade_start = le - k;
  int differing = 0;
  for (size_t i = 0; i < a.size(); i++) {
    const int32_t pos = i < static_cast<size_t>(le)
                            ? static_cast<int32_t>(i)
                            : ls + static_cast<int32_t>((i - ls) % (le - ls));
    if (pos < fade_start) {
      ASSERT_EQ(a[i], b[i]) << "sample " << i;
      continue;
    }
    const int32_t j = pos - fade_start;
    const double w = static_cast<double>(j) / k;
    // b holds the interpolated walk, the values the copy was made from.
    const double gap = std::abs(b[fade_start + j] - b[ls - k + j]);
    ASSERT_LE(std::abs(a[i] - b[i]), w * gap + 1) << "sample " << i;
    if (a[i] != b[i]) differing++;
  }
  EXPECT_GT(differing, 0);  // the crossfade did change something
}

}  // namespace
