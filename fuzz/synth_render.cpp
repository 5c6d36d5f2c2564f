// Fuzz target: the synthesizer itself.  The input describes a Gravis patch
// of one sample (its data, loop and loop fractions, rates, envelope,
// tremolo, vibrato and modes) and a short song (notes, pitch bends,
// controllers, program changes); the patch is read by the patch loader, put
// under every program of tone bank 0, and the song is played by the
// playback loop into an output that keeps nothing.  Every resampling form,
// the envelopes, portamento, vibrato and the mix run over what the input
// makes of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/wiring.h"
#include "base/player.h"
#include "fuzz/fuzz_support.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "instruments/patch_loader.h"
#include "io/url.h"
#include "midi/smf_reader.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/playback.h"
#include "synth/synth_state.h"
#include "synth/tables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the input from the front; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
};

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// One instrument, one layer, one sample: the fields from the input, the
// data at most 512 bytes.
Bytes patch_from(Input& in) {
  Bytes h(239, 0);
  std::memcpy(h.data(), "GF1PATCH110", 11);
  std::memcpy(h.data() + 12, "ID#000002", 9);
  h[82] = 1;
  h[151] = 1;
  h[198] = 1;
  Bytes s(96, 0);
  std::memcpy(s.data(), "wave", 4);
  const uint32_t length = in.u16() % 513;
  s[7] = in.u8();                                      // loop fractions
  put32(s, 8, length);
  put32(s, 12, in.u16() % (length + 1));               // loop start
  put32(s, 16, in.u16() % (length + 1));               // loop end
  put16(s, 20, std::max<uint16_t>(in.u16(), 1));       // sample rate
  put32(s, 22, 0);                                     // low frequency
  put32(s, 26, 0x7FFFFFFF);                            // high frequency
  put32(s, 30, std::max<uint32_t>(in.u32() % 20000000, 1));  // root frequency
  put16(s, 34, 512);
  s[36] = in.u8() & 15;                                // panning
  for (int i = 37; i <= 54; i++) s[static_cast<size_t>(i)] = in.u8();  // envelope, LFOs
  s[55] = in.u8();                                     // modes
  put16(s, 56, 60);
  put16(s, 58, 1024);
  Bytes out = h;
  out.insert(out.end(), s.begin(), s.end());
  for (uint32_t i = 0; i < length; i++) out.push_back(in.u8());
  return out;
}

void put_var(Bytes& b, uint32_t v) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v && n < 4);
  while (n-- > 0) b.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

// A format-0 song at division 96 and 120 beats a minute (a tick is about
// 5 ms): at most 48 events from the input, each a delta of up to 63 ticks,
// and an end a little later so that releases and the reverb ring out.
Bytes song_from(Input& in) {
  static constexpr uint8_t CONTROLLERS[] = {1, 5, 7, 10, 11, 64, 65, 91, 93, 100, 101, 6, 120, 123};
  Bytes t;
  for (int i = 0; i < 48 && in.at < in.size; i++) {
    const uint8_t kind = in.u8(), a = in.u8() & 0x7F, b = in.u8() & 0x7F;
    put_var(t, kind >> 6 == 0 ? 0 : in.u8() & 0x3F);
    const uint8_t ch = (kind & 1) ? 9 : 0;  // a melodic channel and the drum channel
    switch ((kind >> 1) & 7) {
      case 0:
      case 1:
        t.insert(t.end(), {static_cast<uint8_t>(0x90 | ch), a, static_cast<uint8_t>(b | 1)});
        break;
      case 2:
        t.insert(t.end(), {static_cast<uint8_t>(0x80 | ch), a, b});
        break;
      case 3:
        t.insert(t.end(), {static_cast<uint8_t>(0xE0 | ch), a, b});
        break;
      case 4:
      case 5:
        t.insert(t.end(), {static_cast<uint8_t>(0xB0 | ch),
                           CONTROLLERS[a % sizeof CONTROLLERS], b});
        break;
      case 6:
        t.insert(t.end(), {static_cast<uint8_t>(0xC0 | ch), a});
        break;
      default:
        t.insert(t.end(), {static_cast<uint8_t>(0xA0 | ch), a, b});  // key pressure
        break;
    }
  }
  put_var(t, 96);
  t.insert(t.end(), {0xFF, 0x2F, 0x00});
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  const uint32_t n = static_cast<uint32_t>(t.size());
  f.insert(f.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

// 16-bit stereo PCM that is dropped as it comes.
class NullMode : public PlayMode {
 public:
  explicit NullMode(Player& owner)
      : PlayMode(owner, "null", 'n', 22050, ENC_16BIT | ENC_SIGNED, PMF_PCM_STREAM, 0, "") {}
  int open_output() override {
    fd = 3;
    return 0;
  }
  void close_output() override { fd = -1; }
  int output_data(const uint8_t*, int32_t) override { return 0; }
  int acntl(int, void*) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilentInterface silent;
  Player p;
  p.ctl = &silent;
  p.io.url_modules_registered = true;  // nothing opens by name
  NullMode mode(p);
  p.out.play_mode = &mode;
  connect_player(p);
  install_playback(p);
  mode.open_output();
  set_output_format(p);
  audio_queue_setup(p);

  Input in{data, size};
  const uint8_t options = in.u8();
  const Bytes patch = patch_from(in);
  const Bytes song = song_from(in);

  PatchLoadContext ctx = patch_load_context(p);
  ctx.fast_decay = options & 1;
  // Converted as a tone-bank patch (the loader decides what to strip, so an
  // envelope of six rates of 63 goes) or as a drum with its tail stripped.
  const PatchOptions patch_options =
      (options & 2) ? PatchOptions{-1, -1, 60, 1, 1, 1} : PatchOptions{-1, -1, -1, -1, -1, 0};
  UrlPtr patch_url = url_mem_open(p, patch);
  std::unique_ptr<Instrument> ip = read_patch(p, patch_url.get(), "fuzz.pat", patch_options, ctx);
  patch_url.reset();
  if (!ip) return 0;
  for (ToneBankElement& tone : p.inst.tonebank[0]->tone) tone.instrument = ip.get();
  if (p.inst.drumset[0])
    for (ToneBankElement& tone : p.inst.drumset[0]->tone) tone.instrument = ip.get();
  p.synth.voices = (options & 4) ? 4 : 32;  // a few voices also reach the note cutting

  UrlPtr song_url = url_mem_open(p, song);
  int32_t count = 0, samples = 0;
  p.synth.playback.events = read_midi_file(p, song_url.get(), "fuzz.mid", &count, &samples);
  song_url.reset();
  if (!p.synth.playback.events.empty()) play_song(p, samples);
  p.synth.playback.events.clear();
  // The voices and the player's tables point at the instrument: none is left
  // to play it once it is gone.
  for (ToneBankElement& tone : p.inst.tonebank[0]->tone) tone.instrument = nullptr;
  if (p.inst.drumset[0])
    for (ToneBankElement& tone : p.inst.drumset[0]->tone) tone.instrument = nullptr;
  for (Voice& v : p.synth.voice) v.status = VoiceFree;
  return 0;
}
