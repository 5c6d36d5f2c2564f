// Tracker modules through libmikmod: its loaders read the module from our own
// stream (a MREADER over the URL, so archive members and compressed files
// work), and its player is stepped tick by tick with a driver of ours that
// records the voice operations as events (ModuleVoices) instead of mixing
// audio.  No libmikmod sound driver is ever opened.
//
// libmikmod keeps its player in process-wide variables (the current driver
// md_driver, the playing module, the loader list).  What belongs to one
// player context is kept in that context's ModuleSession (MidiState): the
// driver record and the state the callbacks work on.  The callbacks find it
// through md_driver, which points at the session's driver only while one
// conversion runs and is put back afterwards, so several player contexts
// can convert modules one after another.  libmikmod runs one module player
// per process, so two conversions never run at the same time.
#include "midi/module_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/output_format.h"
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "midi/module_voices.h"
#include "output/output_state.h"

// Last: on Windows it brings in <windows.h>, whose macros (FILE_TYPE_UNKNOWN
// ...) would clash with the names above.
#include <mikmod.h>

#if LIBMIKMOD_VERSION_MAJOR != 3 || LIBMIKMOD_VERSION_MINOR != 3
#error "the module driver is written against libmikmod 3.3"
#endif

// Two parts of libmikmod its public header does not declare (layout and
// names as in libmikmod 3.3's mikmod_internals.h): the sample loading a
// driver's SampleLoad decodes the sample with (delta, IT compression, 8/16
// bits), the same calls its own software mixer makes, and one tick of the
// module player, which its mixer calls between blocks of audio.
struct SAMPLOAD {
  SAMPLOAD* next;
  ULONG length;
  ULONG loopstart;
  ULONG loopend;
  UWORD infmt, outfmt;
  int scalefactor;
  SAMPLE* sample;
  MREADER* reader;
};
extern "C" {
int SL_Load(void* buffer, SAMPLOAD* smp, ULONG length);
void SL_SampleSigned(SAMPLOAD* smp);
void SL_Sample8to16(SAMPLOAD* smp);
void Player_HandleTick(void);
}

namespace {

// The base rate of every module sample (8287 Hz shifted right by 2): a voice
// at frequency f plays at period 1712 x rate / f, so the periods 1712..35
// (notes 60..127) cover 2071 Hz to about 100 kHz, two octaves below a
// sample's C-2 rate and well above anything a module plays.
constexpr int SAMPLE_RATE_SHIFT = 2;
constexpr int32_t MODULE_SAMPLE_RATE = 8287 >> SAMPLE_RATE_SHIFT;
// Longest sample data a 20.12 position can address.
constexpr uint32_t MAX_SAMPLE_FRAMES = INT32_MAX >> FRACTION_BITS;
// Decoded sample data of one module, at most (128 MB).
constexpr uint64_t MAX_MODULE_FRAMES = uint64_t{64} << 20;
// A song that has not ended after an hour of playing repeats itself.
constexpr double MAX_SONG_SECONDS = 3600.0;
// A row played more often than a pattern loop (E6x, at most 15 repeats) can
// play it means the song jumps back for ever (a jump to its own position,
// as game music does): the song ends there.
constexpr int MAX_ROW_VISITS = 16;
// libmikmod's "end of song" order entry.
constexpr UWORD LAST_PATTERN_MARK = 0xFFFF;
// The seed of the C library's random numbers, which libmikmod's player takes
// for random volume, panning and vibrato: every conversion of a file gives
// the same events.
constexpr unsigned RANDOM_SEED = 1;

// ---- the stream libmikmod reads ------------------------------------------

struct UrlReader {
  MREADER core;  // first: libmikmod's MREADER* is this record
  URL* url;
  int eof;
};

UrlReader* reader_of(MREADER* r) { return reinterpret_cast<UrlReader*>(r); }

int reader_seek(MREADER* r, long offset, int whence) {
  UrlReader* u = reader_of(r);
  u->eof = 0;
  return url_seek(u->url, offset, whence) < 0 ? -1 : 0;
}

long reader_tell(MREADER* r) { return url_tell(reader_of(r)->url); }

BOOL reader_read(MREADER* r, void* buffer, size_t size) {
  UrlReader* u = reader_of(r);
  if (size == 0) return 1;
  long want = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(size);
  long got = url_read_full(u->url, buffer, want);
  if (got < 0) got = 0;
  if (static_cast<size_t>(got) < size) {
    std::memset(static_cast<char*>(buffer) + got, 0, size - static_cast<size_t>(got));
    u->eof = 1;
    return 0;
  }
  return 1;
}

int reader_get(MREADER* r) {
  UrlReader* u = reader_of(r);
  int c = url_getc(u->url);
  if (c < 0) {
    u->eof = 1;
    return EOF;
  }
  return c;
}

BOOL reader_eof(MREADER* r) { return reader_of(r)->eof; }

UrlReader make_reader(URL* url) {
  UrlReader u{};
  u.core.Seek = reader_seek;
  u.core.Tell = reader_tell;
  u.core.Read = reader_read;
  u.core.Get = reader_get;
  u.core.Eof = reader_eof;
  u.url = url;
  return u;
}

}  // namespace

// ---- the driver ------------------------------------------------------------

// A play whose frequency has not arrived yet: libmikmod starts a voice
// before it sets its frequency, and the note is only known from the latter.
struct PendingPlay {
  bool active = false;
  int patch = 0;
  uint32_t offset = 0;
};

struct ModuleDriverState {
  Player* player = nullptr;
  ModuleVoices* voices = nullptr;  // the conversion running, or null
  // Decoded samples by driver handle, until they become special patches.
  std::vector<std::unique_ptr<int16_t[]>> data;
  std::vector<uint32_t> frames;
  std::vector<int> handle_patch;  // handle -> special patch (0 none)
  uint64_t frames_total = 0;
  uint64_t frames_allowed = 0;
  std::array<PendingPlay, MODULE_CHANNELS> pending{};
  std::array<UWORD, MODULE_CHANNELS> volume{};
  std::array<ULONG, MODULE_CHANNELS> frequency{};
  std::array<ULONG, MODULE_CHANNELS> panning{};
};

struct ModuleSession {
  MDRIVER driver;  // first: md_driver points at this record during a conversion
  ModuleDriverState* state;

  ModuleSession();
  ~ModuleSession() { delete state; }
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;
};

namespace {

ModuleDriverState& driver_state() { return *reinterpret_cast<ModuleSession*>(md_driver)->state; }

BOOL drv_is_present() { return 1; }
int drv_ok() { return 0; }
void drv_nothing() {}
ULONG drv_free_space(int) { return 0; }  // no limit: libmikmod never halves samples
ULONG drv_real_length(int, SAMPLE* s) { return s ? s->length * 2 : 0; }

SWORD drv_sample_load(SAMPLOAD* sload, int) {
  ModuleDriverState& d = driver_state();
  SAMPLE* s = sload->sample;
  uint64_t length = s->length;
  if (d.data.size() >= 0x7FFF) {
    MikMod_errno = MMERR_OUT_OF_HANDLES;
    return -1;
  }
  // The data come from the stream: more than it can hold (even compressed)
  // is a damaged length.
  if (length > d.frames_allowed || d.frames_total + length > MAX_MODULE_FRAMES) {
    MikMod_errno = MMERR_SAMPLE_TOO_BIG;
    return -1;
  }
  SL_SampleSigned(sload);
  SL_Sample8to16(sload);
  std::unique_ptr<int16_t[]> buffer(new int16_t[length + 1]());
  if (SL_Load(buffer.get(), sload, static_cast<ULONG>(length))) return -1;
  d.frames_total += length;
  d.data.push_back(std::move(buffer));
  d.frames.push_back(static_cast<uint32_t>(length));
  d.handle_patch.push_back(0);
  return static_cast<SWORD>(d.data.size() - 1);
}

void drv_sample_unload(SWORD) {}

int drv_set_num_voices() { return 0; }

// Frequency (Hz) to a period on the converter's scale.
int period_of_frequency(ULONG frequency) {
  if (frequency == 0) return 0;
  double period = 1712.0 * MODULE_SAMPLE_RATE / static_cast<double>(frequency);
  return period > 100000.0 ? 100000 : static_cast<int>(std::lround(period));
}

void start_pending(ModuleDriverState& d, int voice) {
  PendingPlay& p = d.pending[voice];
  if (!p.active) return;
  p.active = false;
  d.voices->voice_stop(voice);
  d.voices->voice_play(voice, p.patch, p.offset);
}

void drv_voice_set_volume(UBYTE voice, UWORD volume) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return;
  d.volume[voice] = volume;
  d.voices->voice_volume(voice, volume);
}

UWORD drv_voice_get_volume(UBYTE voice) {
  return voice < MODULE_CHANNELS ? driver_state().volume[voice] : 0;
}

void drv_voice_set_frequency(UBYTE voice, ULONG frequency) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return;
  d.frequency[voice] = frequency;
  int period = period_of_frequency(frequency);
  if (d.pending[voice].active) {
    // The order a new note takes: the old note off, the period, the play.
    d.voices->voice_stop(voice);
    d.voices->voice_period(voice, period);
    start_pending(d, voice);
  } else {
    d.voices->voice_period(voice, period);
  }
}

ULONG drv_voice_get_frequency(UBYTE voice) {
  return voice < MODULE_CHANNELS ? driver_state().frequency[voice] : 0;
}

void drv_voice_set_panning(UBYTE voice, ULONG panning) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return;
  d.panning[voice] = panning;
  d.voices->voice_panning(voice, static_cast<int>(std::min<ULONG>(panning, 512)));
}

ULONG drv_voice_get_panning(UBYTE voice) {
  return voice < MODULE_CHANNELS ? driver_state().panning[voice] : PAN_CENTER;
}

void drv_voice_play(UBYTE voice, SWORD handle, ULONG start, ULONG, ULONG, ULONG, UWORD) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return;
  int patch = 0;
  if (handle >= 0 && static_cast<size_t>(handle) < d.handle_patch.size())
    patch = d.handle_patch[handle];
  d.pending[voice] = PendingPlay{true, patch, static_cast<uint32_t>(start)};
}

void drv_voice_stop(UBYTE voice) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return;
  d.pending[voice].active = false;
  d.voices->voice_stop(voice);
}

BOOL drv_voice_stopped(UBYTE voice) {
  ModuleDriverState& d = driver_state();
  if (voice >= MODULE_CHANNELS || !d.voices) return 1;
  return !d.pending[voice].active && d.voices->voice_stopped(voice);
}

SLONG drv_voice_get_position(UBYTE) { return 0; }

ULONG drv_voice_real_volume(UBYTE voice) {
  return voice < MODULE_CHANNELS ? driver_state().volume[voice] : 0;
}

// The loaders of the formats read_midi_file sends here; the 15-sample
// Soundtracker loader last, as its test is the weakest.  The list is
// libmikmod's and lives as long as the process: it is made once (when it is
// still empty), as registering the last loader again would link it to
// itself.
void register_loaders() {
  if (CHAR* list = MikMod_InfoLoader()) {
    MikMod_free(list);
    return;
  }
  MikMod_RegisterLoader(&load_669);
  MikMod_RegisterLoader(&load_amf);
  MikMod_RegisterLoader(&load_dsm);
  MikMod_RegisterLoader(&load_far);
  MikMod_RegisterLoader(&load_gdm);
  MikMod_RegisterLoader(&load_imf);
  MikMod_RegisterLoader(&load_it);
  MikMod_RegisterLoader(&load_med);
  MikMod_RegisterLoader(&load_mod);
  MikMod_RegisterLoader(&load_mtm);
  MikMod_RegisterLoader(&load_s3m);
  MikMod_RegisterLoader(&load_stm);
  MikMod_RegisterLoader(&load_stx);
  MikMod_RegisterLoader(&load_ult);
  MikMod_RegisterLoader(&load_uni);
  MikMod_RegisterLoader(&load_xm);
  MikMod_RegisterLoader(&load_m15);
}

}  // namespace

ModuleSession::ModuleSession() : driver{}, state(new ModuleDriverState) {
  driver.Name = "Sondrel events";
  driver.Version = "Sondrel module conversion";
  driver.HardVoiceLimit = 0;
  driver.SoftVoiceLimit = MODULE_CHANNELS;
  driver.Alias = "sondrel";
  driver.CmdLineHelp = nullptr;
  driver.CommandLine = nullptr;
  driver.IsPresent = drv_is_present;
  driver.SampleLoad = drv_sample_load;
  driver.SampleUnload = drv_sample_unload;
  driver.FreeSampleSpace = drv_free_space;
  driver.RealSampleLength = drv_real_length;
  driver.Init = drv_ok;
  driver.Exit = drv_nothing;
  driver.Reset = drv_ok;
  driver.SetNumVoices = drv_set_num_voices;
  driver.PlayStart = drv_ok;
  driver.PlayStop = drv_nothing;
  driver.Update = drv_nothing;
  driver.Pause = nullptr;
  driver.VoiceSetVolume = drv_voice_set_volume;
  driver.VoiceGetVolume = drv_voice_get_volume;
  driver.VoiceSetFrequency = drv_voice_set_frequency;
  driver.VoiceGetFrequency = drv_voice_get_frequency;
  driver.VoiceSetPanning = drv_voice_set_panning;
  driver.VoiceGetPanning = drv_voice_get_panning;
  driver.VoicePlay = drv_voice_play;
  driver.VoiceStop = drv_voice_stop;
  driver.VoiceStopped = drv_voice_stopped;
  driver.VoiceGetPosition = drv_voice_get_position;
  driver.VoiceRealVolume = drv_voice_real_volume;
  register_loaders();
}

namespace {

ModuleSession& session_of(Player& player) {
  if (!player.midi.module_session) player.midi.module_session = std::make_shared<ModuleSession>();
  return *player.midi.module_session;
}

// libmikmod's module player is one for the whole process: players
// converting on several threads (batch conversion) take turns.
std::mutex& module_player_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Makes the session's driver libmikmod's current one for a scope, holding
// the module player for it.
class DriverScope {
 public:
  DriverScope(ModuleSession& session, Player& player)
      : lock_(module_player_mutex()), session_(session), previous_(md_driver) {
    ModuleDriverState& d = *session.state;
    d = ModuleDriverState{};
    d.player = &player;
    md_driver = &session.driver;
  }
  ~DriverScope() {
    ModuleDriverState& d = *session_.state;
    d.voices = nullptr;
    d.data.clear();
    d.frames.clear();
    d.handle_patch.clear();
    md_driver = previous_;
  }
  DriverScope(const DriverScope&) = delete;
  DriverScope& operator=(const DriverScope&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  ModuleSession& session_;
  MDRIVER* previous_;
};

// A stream that can seek (libmikmod's loaders jump about).
URL* seekable(URL* url, UrlPtr* holder) {
  if (url->has(URL_OP_SEEK)) return url;
  *holder = url_cache_open(url);
  return holder->get() ? holder->get() : url;
}

long stream_length(URL* url) {
  long here = url_tell(url);
  if (here < 0 || url_seek(url, 0, SEEK_END) < 0) return -1;
  long end = url_tell(url);
  url_seek(url, here, SEEK_SET);
  return end - here;
}

// Sample names are shown as ASCII: unreadable bytes become '.'.
std::string ascii_name(const char* text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; i < 22 && text[i]; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
  return out;
}

// An envelope rate that covers the full level `per_second` times a second.
int32_t envelope_rate(const Player& p, double per_second) {
  int32_t rate = p.out.play_mode && p.out.play_mode->rate > 0 ? p.out.play_mode->rate : 0;
  if (rate <= 0) rate = p.settings.output_rate > 0 ? p.settings.output_rate : 44100;
  const int32_t control_ratio = control_ratio_for(rate, p.settings.control_ratio);
  double v = static_cast<double>(ENVELOPE_FULL_LEVEL) / rate * control_ratio * per_second;
  if (p.settings.fast_decay) v *= 2;
  return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

// Every sample with data becomes special patch k (its number from 1).
void samples_to_patches(Player& p, ModuleDriverState& d, MODULE* mf) {
  for (auto& sp : p.inst.special_patch) sp.reset();
  int32_t attack = envelope_rate(p, 1000.0 / 6.0);
  int32_t release = envelope_rate(p, 5.0);
  for (int k = 1; k <= mf->numsmp && k <= 255; k++) {
    SAMPLE& s = mf->samples[k - 1];
    if (s.handle < 0 || static_cast<size_t>(s.handle) >= d.data.size() || !d.data[s.handle])
      continue;
    if (!s.length) continue;
    std::string name = ascii_name(s.samplename);
    p.message(MSG_INFO, LEVEL_DEBUG, "MOD Sample %d (%.22s)", k, name.c_str());

    uint32_t frames = d.frames[s.handle];
    std::unique_ptr<int16_t[]> data = std::move(d.data[s.handle]);
    if (frames > MAX_SAMPLE_FRAMES) {
      p.message(MSG_WARNING, LEVEL_VERBOSE, "MOD Sample %d: only the first %u of %u samples play",
                k, static_cast<unsigned>(MAX_SAMPLE_FRAMES), static_cast<unsigned>(frames));
      frames = MAX_SAMPLE_FRAMES;
    }
    if (frames == 0) continue;
    data[frames] = data[frames - 1];  // the guard element

    auto patch = std::make_unique<SpecialPatch>();
    patch->type = INSTRUMENT_PATCH;
    patch->name = name;
    patch->sample_offset = 0;
    patch->samples.resize(1);
    patch->sample_count = 1;
    Sample& out = patch->samples[0];
    out.set_owned_data(std::move(data));
    uint32_t loop_end = std::min<uint32_t>(s.loopend, frames);
    uint32_t loop_start = std::min<uint32_t>(s.loopstart, loop_end);
    out.data_length = static_cast<int32_t>(frames << FRACTION_BITS);
    out.loop_start = static_cast<int32_t>(loop_start << FRACTION_BITS);
    out.loop_end = static_cast<int32_t>(loop_end << FRACTION_BITS);

    uint8_t modes = SAMPLE_ENVELOPE;
    if (!(s.inflags & SF_SIGNED)) modes |= SAMPLE_UNSIGNED;
    if (s.inflags & SF_16BITS) modes |= SAMPLE_16BIT;
    // A bidirectional loop is a loop that runs both ways: the synthesizer
    // plays SAMPLE_PINGPONG only together with SAMPLE_LOOPING, so both stay
    // set (without SAMPLE_LOOPING such a sample would not loop at all).
    if (s.flags & SF_LOOP) modes |= SAMPLE_LOOPING;
    if ((s.flags & SF_LOOP) && (s.flags & SF_BIDI)) modes |= SAMPLE_PINGPONG;
    if (s.flags & SF_REVERSE) modes = (modes | SAMPLE_REVERSE) & ~SAMPLE_LOOPING;
    // A loop without length (damaged or unused loop points) plays once.
    if (loop_start >= loop_end) modes &= ~(SAMPLE_LOOPING | SAMPLE_PINGPONG);
    out.modes = modes;

    out.envelope_offset = {ENVELOPE_FULL_LEVEL, ENVELOPE_FULL_LEVEL, ENVELOPE_FULL_LEVEL, 0, 0, 0};
    out.envelope_rate = {attack, 0, 0, release, 0, 0};
    out.sample_rate = MODULE_SAMPLE_RATE;
    out.root_freq = 261626;
    out.low_freq = 0;
    out.high_freq = 0x7FFFFFFF;
    out.volume = 1.0;
    int pan = s.panning == PAN_SURROUND ? 64 : std::clamp<int>(s.panning, 0, 255) * 128 / 255;
    out.panning = static_cast<int8_t>(std::min(pan, 127));
    out.low_vel = 0;
    out.high_vel = 127;
    p.inst.special_patch[k] = std::move(patch);
    d.handle_patch[s.handle] = k;
  }
}

bool song_ended(const MODULE* mf) {
  if (mf->sngpos < 0 || mf->sngpos >= mf->numpos) return true;
  return mf->positions[mf->sngpos] == LAST_PATTERN_MARK;
}

struct ModuleFree {
  void operator()(MODULE* mf) const {
    Player_Stop();
    Player_Free(mf);
  }
};

}  // namespace

int convert_module(Player& player, URL* url, const char* file_name, int* division) {
  if (!url) return -1;
  if (!file_name) file_name = "";
  ModuleSession& session = session_of(player);
  DriverScope scope(session, player);
  ModuleDriverState& d = *session.state;

  UrlPtr holder;
  URL* in = seekable(url, &holder);
  long length = stream_length(in);
  if (length <= 0) return -1;
  d.frames_allowed = uint64_t{16} * static_cast<uint64_t>(length) + 65536;

  UrlReader reader = make_reader(in);
  MikMod_errno = 0;
  std::unique_ptr<MODULE, ModuleFree> mf(Player_LoadGeneric(&reader.core, MODULE_CHANNELS, 0));
  if (!mf) {
    // A file no loader recognises goes back to the MIDI reader quietly; one
    // a loader took but could not read is damaged.
    if (MikMod_errno != 0 && MikMod_errno != MMERR_NOT_A_MODULE) {
      player.message(MSG_WARNING, LEVEL_NORMAL, "%s: can't load the module: %s", file_name,
                     MikMod_strerror(MikMod_errno));
      return -2;
    }
    return -1;
  }
  MODULE* m = mf.get();
  if (MidiFileInfo* info = player.midi.current_file_info) {
    info->format = 0;
    info->tracks = 1;
    info->divisions = MODULE_DIVISION;
    if (!info->sequence_name && m->songname && m->songname[0])
      info->sequence_name = std::make_unique<std::string>(m->songname);
  }

  samples_to_patches(player, d, m);

  ModuleVoices voices(player);
  d.voices = &voices;
  platform::seed_libc_random(RANDOM_SEED);
  Player_Start(m);
  m->loop = 0;  // a jump back ends the song instead of repeating it
  m->wrap = 0;
  voices.init(m->bpm);
  int last_bpm = m->bpm;
  int last_speed = m->sngspd;
  double seconds = 0;
  std::unordered_map<uint32_t, int> row_visits;
  uint32_t last_row = UINT32_MAX;
  for (;;) {
    voices.tick();
    if (song_ended(m)) break;
    Player_HandleTick();
    for (int v = 0; v < MODULE_CHANNELS; v++) start_pending(d, v);
    if (m->vbtick == 0) {
      // This tick started a row (a delayed row counts once).
      uint32_t row = static_cast<uint32_t>(m->sngpos) << 16 | m->patpos;
      if (row != last_row && ++row_visits[row] > MAX_ROW_VISITS) {
        player.message(MSG_INFO, LEVEL_VERBOSE, "%s: the song repeats from here on: it ends",
                       file_name);
        break;
      }
      last_row = row;
    }
    if (m->bpm != last_bpm || m->sngspd != last_speed) {
      last_bpm = m->bpm;
      last_speed = m->sngspd;
      voices.set_bpm(last_bpm);
    }
    if (player.midi.events.overflow) break;
    seconds += 2.5 / std::max(last_bpm, 1);
    if (seconds > MAX_SONG_SECONDS) {
      player.message(MSG_WARNING, LEVEL_NORMAL,
                     "%s: the module plays on past %d minutes: cut there", file_name,
                     static_cast<int>(MAX_SONG_SECONDS / 60));
      break;
    }
  }
  voices.tick();
  voices.end();
  d.voices = nullptr;
  mf.reset();
  if (division) *division = MODULE_DIVISION;
  return 0;
}

std::optional<std::string> module_title(Player& player, URL* url, const char* file_name) {
  if (!url) return std::nullopt;
  ModuleSession& session = session_of(player);
  DriverScope scope(session, player);
  UrlPtr holder;
  URL* in = seekable(url, &holder);
  UrlReader reader = make_reader(in);
  CHAR* title = Player_LoadTitleGeneric(&reader.core);
  if (!title) return std::nullopt;
  std::string text = title;
  MikMod_free(title);
  return text;
}
