// The block effects and the wiring of every effect hook.
#include "synth/effects.h"

#include <algorithm>
#include <cstring>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "output/output_state.h"
#include "synth/antialias.h"
#include "synth/pre_resample.h"
#include "synth/reverb.h"
#include "synth/synth_state.h"

namespace {

// The delay's scratch buffer and the reverb's accumulators hold 8192 interleaved samples, exactly
// 4096 stereo frames, so this cannot be raised without enlarging them too.
constexpr int32_t BLOCK_FRAMES = 4096;

// The answer fixes how the buffer is stepped through, so it must match the layout the block was
// rendered in; the synthesizer's own setting counts only while no output mode is selected.
bool effects_stereo(const Player& p) {
  const PlayMode* mode = p.out.play_mode;
  return mode ? (mode->encoding & ENC_MONO) == 0 : p.synth.render.stereo;
}

bool linear_8bit(const Player& p) {
  const PlayMode* mode = p.out.play_mode;
  return mode && (mode->encoding & (ENC_16BIT | ENC_ULAW | ENC_ALAW)) == 0;
}

// Seconds of each rotate state, indexed by state.
constexpr int ROTATE_SECONDS[6] = {10, 10, 1, 1, 1, 1};
// Indexed by the current state, this gives the cycle 0, 2, 3, 1, 4, 5 and back to 0, 24 seconds in
// all. Each one-second fade ends on the signal the next state starts with, so neither side jumps
// at a change.
constexpr int ROTATE_NEXT[6] = {ROTATE_LEFT_TO_DIRECT,   ROTATE_LEFT_TO_DELAYED,
                                ROTATE_RIGHT_TO_DELAYED, ROTATE_RIGHT_DELAYED,
                                ROTATE_RIGHT_TO_DIRECT,  ROTATE_LEFT_DELAYED};

inline int32_t fade(double wd, int32_t delayed, double wc, int32_t direct) {
  return static_cast<int32_t>(wd * delayed + wc * direct);
}

}  // namespace

int32_t effects_output_rate(const Player& p) {
  const PlayMode* mode = p.out.play_mode;
  return mode && mode->rate > 0 ? mode->rate : p.synth.render.rate;
}

// Truncating to whole frames before doubling keeps the result even, so a delayed left sample never
// lands on the right side. At 44100 Hz, 25 ms is 1102.5 frames, cut to 1102, giving 2204 samples.
// A negative time gives 0, which turns the delay off.
int32_t lr_delay_samples(int32_t rate, int32_t msec) {
  auto samples = [rate](int32_t ms) {
    return 2 * static_cast<int64_t>(rate * static_cast<double>(ms) * 0.001);
  };
  return static_cast<int32_t>(std::clamp<int64_t>(samples(msec), 0, samples(MAX_LR_DELAY_MSEC)));
}

void apply_lr_delay(Player& p, int32_t* buffer, int32_t frames) {
  const int mode = p.settings.effect_lr_mode;
  if (mode < 0 || mode > 2 || frames <= 0) return;
  DelayState& st = p.synth.effects.delay;
  frames = std::min(frames, BLOCK_FRAMES);
  const int32_t m = 2 * frames;
  const int32_t rate = effects_output_rate(p);
  const int32_t d = std::min(lr_delay_samples(rate, p.settings.effect_lr_delay_msec),
                             static_cast<int32_t>(st.history.size()));
  if (d <= 0) return;
  if (d != st.length) {
    // A new delay length starts from silence.
    std::fill(st.history.begin(), st.history.end(), 0);
    st.length = d;
  }
  int32_t* direct = st.scratch.data();
  // The buffer is overwritten in place, while later samples and the next block's history still
  // need the undelayed signal, so it is copied first. With d = 2204, sample 0 takes hist[0], the
  // oldest one kept, and sample 2204 takes direct[0].
  std::memcpy(direct, buffer, sizeof(int32_t) * m);
  const int32_t* hist = st.history.data();
  // The delayed signal of interleaved sample j.
  auto delayed = [&](int32_t j) { return j < d ? hist[j] : direct[j - d]; };

  if (mode == 0 || mode == 1) {
    // The mode doubles as the index of the delayed side: 0 steps through the left samples, 1
    // through the right. The other side stays direct.
    for (int32_t j = mode; j < m; j += 2) buffer[j] = delayed(j);
  } else {
    if (st.rotate_state < 0) {
      st.rotate_state = ROTATE_LEFT_DELAYED;
      st.rotate_frame = 0;
    }
    const double step = 1.0 / rate;
    for (int32_t f = 0; f < frames; f++) {
      const int32_t l = 2 * f, r = l + 1;
      // Only the one-second fades use this weight; in the ten-second states it runs on past 1
      // without effect.
      const double w = st.rotate_frame * step;  // 0 -> 1 over the state
      switch (st.rotate_state) {
        case ROTATE_LEFT_DELAYED:
          buffer[l] = delayed(l);
          break;
        case ROTATE_RIGHT_DELAYED:
          buffer[r] = delayed(r);
          break;
        case ROTATE_LEFT_TO_DIRECT:
          buffer[l] = fade(1.0 - w, delayed(l), w, direct[l]);
          break;
        case ROTATE_RIGHT_TO_DELAYED:
          buffer[r] = fade(w, delayed(r), 1.0 - w, direct[r]);
          break;
        case ROTATE_LEFT_TO_DELAYED:
          buffer[l] = fade(w, delayed(l), 1.0 - w, direct[l]);
          buffer[r] = delayed(r);
          break;
        case ROTATE_RIGHT_TO_DIRECT:
          buffer[l] = delayed(l);
          buffer[r] = fade(1.0 - w, delayed(r), w, direct[r]);
          break;
        default:
          break;
      }
      // The position is counted in frames and kept in the state, so the cycle runs on across block
      // boundaries. At 44100 Hz a ten-second state lasts 441000 frames.
      if (++st.rotate_frame >= static_cast<int64_t>(ROTATE_SECONDS[st.rotate_state]) * rate) {
        st.rotate_state = ROTATE_NEXT[st.rotate_state];
        st.rotate_frame = 0;
      }
    }
  }

  // The history for the next block: the last d samples before its start.
  int32_t* h = st.history.data();
  // This must come after the mixing, which still reads the old history. It stores direct samples,
  // not delayed ones, so the delay gives one repeat and no feedback. With d = 2204 and a block of
  // 1000 samples, the newest 1204 old samples move to the front and the 1000 new ones follow; the
  // regions can overlap, hence memmove.
  if (m >= d) {
    std::memcpy(h, direct + (m - d), sizeof(int32_t) * d);
  } else {
    std::memmove(h, h + m, sizeof(int32_t) * (d - m));
    std::memcpy(h + (d - m), direct, sizeof(int32_t) * m);
  }
}

void apply_noise_shaping(Player& p, int32_t* buffer, int32_t frames, int channels) {
  const int order = p.settings.noise_shaping;
  if (order < 1 || order > 4) return;
  // Coefficients of e1..e4: the noise leaves through (1 - z^-1)^order.
  static constexpr int32_t COEFFICIENTS[5][4] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1}};
  const int32_t* c = COEFFICIENTS[order];
  constexpr int64_t FULL = int64_t{1} << 28;
  constexpr int64_t STEP = int64_t{1} << 21;
  for (int ch = 0; ch < channels && ch < 2; ch++) {
    // The errors belong to one side and outlive the call, so the shaping continues smoothly from
    // block to block.
    std::array<int32_t, 4>& e = p.synth.effects.noise.errors[ch];
    for (int32_t i = 0; i < frames; i++) {
      int32_t& x = buffer[static_cast<ptrdiff_t>(i) * channels + ch];
      // The sum is made in 64 bits because a loud sample plus weighted errors may exceed 32. With
      // order 1 and a steady input of 3000000, the first output is level 1 (2097152) with error
      // 902848, the second is level 1 with error 1805696, and the third reaches level 2.
      const int64_t s = int64_t{x} + int64_t{c[0]} * e[0] + int64_t{c[1]} * e[1] +
                        int64_t{c[2]} * e[2] + int64_t{c[3]} * e[3];
      int64_t y;
      if (s >= FULL)
        y = 127;
      else if (s < -FULL)
        y = -128;
      else
        y = s >> 21;
      x = static_cast<int32_t>(y * STEP);
      e[3] = e[2];
      e[2] = e[1];
      e[1] = e[0];
      // Beyond full scale the error is held to one step so that clipping
      // cannot build up in the feedback.
      e[0] = static_cast<int32_t>(std::clamp<int64_t>(s - y * STEP, -STEP, STEP));
    }
  }
}

// Splits the block into pieces the effect buffers can hold. The delay follows the reverb and so
// delays the reverberated signal too; noise shaping comes last, because any later change would
// move samples off their exact 8-bit levels.
void apply_block_effects(Player& p, int32_t* buffer, int32_t frames) {
  const bool stereo = effects_stereo(p);
  const int channels = stereo ? 2 : 1;
  const int reverb = p.settings.reverb_control;
  const bool shaping =
      linear_8bit(p) && p.settings.noise_shaping >= 1 && p.settings.noise_shaping <= 4;
  while (frames > 0) {
    const int32_t n = std::min(frames, BLOCK_FRAMES);
    // In stereo only a negative value or 2 adds reverb here; a negative one carries the level, so
    // -40 means level 40. Mono output takes its own path for every nonzero value.
    if (reverb != 0) {
      if (!stereo) {
        render_mono_reverb(p, buffer, n);
      } else if (reverb < 0 || reverb == 2) {
        // A global reverb over the finished block: at the level given with
        // -EFreverb=1,L, or a fixed one for -EFreverb=2.
        add_to_reverb(p, buffer, 2 * n, reverb == 2 ? GLOBAL_REVERB_LEVEL : -reverb);
        render_reverb(p, buffer, 2 * n);
      }
    }
    if (stereo) apply_lr_delay(p, buffer, n);
    if (shaping) apply_noise_shaping(p, buffer, n, channels);
    buffer += static_cast<ptrdiff_t>(n) * channels;
    frames -= n;
  }
}

void init_effects(Player& p) {
  init_reverb(p, effects_output_rate(p));
  DelayState& d = p.synth.effects.delay;
  // Room for the longest delay at this rate (the history is only ever cut
  // to it, never grown while playing).
  const size_t longest = static_cast<size_t>(lr_delay_samples(effects_output_rate(p), MAX_LR_DELAY_MSEC));
  if (d.history.size() < longest) d.history.resize(longest);
  std::fill(d.history.begin(), d.history.end(), 0);
  // Zero differs from every usable delay length, so the next apply_lr_delay with a delay set
  // adopts its length afresh.
  d.length = 0;
  p.synth.effects.noise = NoiseShapingState{};
}

