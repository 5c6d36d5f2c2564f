// The playback loop: reading a file, walking its events, rendering blocks,
// the playback commands, the end of a song and the statistics.
#include "synth/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/player.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/url.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "midi/smf_reader.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/pcm_file.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "synth/dispatch.h"
#include "synth/effects.h"
#include "synth/mix.h"
#include "synth/modulation.h"
#include "synth/notify_queue.h"
#include "synth/polyphony.h"
#include "synth/resample_cache.h"
#include "synth/reverb.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "synth/voices.h"
#include "wrd/wrd_state.h"

namespace {

constexpr int32_t BLOCK = PlaybackState::BLOCK_FRAMES;
constexpr int PAUSE_POLL_MS = 300;
constexpr int EARLY_END_LOOKAHEAD = 32;
constexpr int RING_OUT_HALF_SECONDS = 6;
constexpr int32_t KILL_RAMP_FRAMES = 20;
constexpr double SEMITONE = 1.0594630943592953;
constexpr int MIN_OUTPUT_RATE = 4000;
constexpr int MAX_OUTPUT_RATE = 65000;
constexpr int MAX_AMPLIFICATION = 800;

bool interrupted() { return platform::interrupt_count().load() != 0; }

int32_t output_rate(const Player& p) { return p.synth.render.rate; }

// The codes that end a song at once.
bool is_stop(int code) { return is_stopping_command(code); }

// The position being heard, or the render position when that is unknown.
int32_t current_position(Player& p) {
  const int32_t position = notify_queue_current_position(p);
  return position == -1 ? p.synth.sample_clock : position;
}

void discard_audio(Player& p) { audio_queue_flush(p, true); }

// Whole seconds of song time at output sample time t.
int32_t seconds_of(const Player& p, int32_t t) {
  return static_cast<int32_t>(t / (output_rate(p) * p.synth.tempo_ratio));
}

int voices_in_use(const SynthState& s) {
  int n = 0;
  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status != VoiceFree) n++;
  return n;
}

// NOTIFY_TIME when the second or the voice count changed since the last one.
void update_time(Player& p) {
  PlaybackState& pb = p.synth.playback;
  const int32_t seconds = seconds_of(p, p.synth.sample_clock);
  const int32_t voices = voices_in_use(p.synth);
  if (seconds == pb.shown_seconds && voices == pb.shown_voices) return;
  pb.shown_seconds = seconds;
  pb.shown_voices = voices;
  p.send_notify(NOTIFY_TIME, seconds, voices, 0, 0, 1);
}

// After a seek: the new time at once, with no voices sounding.
void announce_seek(Player& p, int32_t t) {
  PlaybackState& pb = p.synth.playback;
  pb.shown_seconds = seconds_of(p, t);
  pb.shown_voices = 0;
  p.send_notify(NOTIFY_TIME, pb.shown_seconds, 0);
  p.send_notify(NOTIFY_REFRESH);
}

void notify_pause(Player& p, int32_t position) {
  p.send_notify(NOTIFY_PAUSE, p.synth.playback.paused, seconds_of(p, position));
}

void change_volume(Player& p, int delta) {
  Settings& s = p.settings;
  int amplification = s.amplification + delta;
  if (amplification < 0) amplification = 0;
  if (amplification > MAX_AMPLIFICATION) amplification = MAX_AMPLIFICATION;
  s.amplification = amplification;
  compute_master_gain(p);
  SynthState& synth = p.synth;
  for (int i = 0; i < synth.voice_high_water; i++)
    if (synth.voice[i].status != VoiceFree) refresh_amplitude(p, i);
  p.send_notify(NOTIFY_MASTER_VOLUME, amplification);
}

// Restart at the current position; with `need_known` only when the heard
// position is known.  True when it restarted.
bool restart_here(Player& p, bool need_known) {
  int32_t position = notify_queue_current_position(p);
  if (position == -1) {
    if (need_known) return false;
    position = p.synth.sample_clock;
  }
  discard_audio(p);
  skip_to(p, position);
  return true;
}

// Seeks to t while playing: CMD_TUNE_END past the end, else CMD_JUMP.
int seek_playing(Player& p, int32_t t) {
  discard_audio(p);
  if (t >= p.synth.playback.sample_count) return CMD_TUNE_END;
  if (t < 0) t = 0;
  skip_to(p, t);
  announce_seek(p, t);
  return CMD_JUMP;
}

void change_speed(Player& p, int steps, bool faster) {
  SynthState& s = p.synth;
  const double f = steps > 0 ? std::pow(SEMITONE, steps) : 1.0;
  restart_here(p, false);
  if (faster)
    s.tempo_ratio /= f;
  else
    s.tempo_ratio *= f;
  const double clock = faster ? s.sample_clock / f : s.sample_clock * f;
  s.sample_clock = static_cast<int32_t>(clock + 0.5);
  notify_queue_set_time_offset(p, s.sample_clock);
}

// One command taken while rendering.  Returns a code to return at once, or
// 0 to keep polling; `jump` asks for CMD_JUMP once polling is over.
int apply_command(Player& p, int command, int value, bool& jump) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  switch (command) {
    case CMD_PREVIOUS:
      if (s.sample_clock < 2 * output_rate(p)) {
        discard_audio(p);
        return CMD_REALLY_PREVIOUS;
      }
      // Later in the song "previous" restarts it.
      return apply_command(p, CMD_RESTART, 0, jump);
    case CMD_FORWARD:
    case CMD_BACK: {
      const int32_t v = command == CMD_FORWARD ? value : -value;
      if (pb.paused) {
        int64_t t = int64_t{pb.pause_position} + v;
        if (t > pb.sample_count) t = pb.sample_count;
        if (t < 0) t = 0;
        pb.pause_position = static_cast<int32_t>(t);
        notify_pause(p, pb.pause_position);
        return 0;
      }
      const int64_t t = int64_t{current_position(p)} + v;
      if (t >= pb.sample_count) {
        discard_audio(p);
        return CMD_TUNE_END;
      }
      return seek_playing(p, t < 0 ? 0 : static_cast<int32_t>(t));
    }
    case CMD_JUMP:
      if (pb.paused) {
        pb.pause_position = value < 0 ? 0 : value;
        notify_pause(p, pb.pause_position);
        return 0;
      }
      return seek_playing(p, value);
    case CMD_TOGGLE_PAUSE:
      if (pb.paused) {
        pb.paused = 0;
        skip_to(p, pb.pause_position);
      } else {
        pb.pause_position = current_position(p);
        discard_audio(p);
        pb.paused = 1;
      }
      notify_pause(p, pb.pause_position);
      jump = true;
      return 0;
    case CMD_RESTART:
      if (pb.paused) {
        pb.pause_position = 0;
        notify_pause(p, 0);
        return 0;
      }
      discard_audio(p);
      skip_to(p, 0);
      announce_seek(p, 0);
      jump = true;
      return 0;
    case CMD_CHANGE_VOLUME:
      change_volume(p, value);
      return 0;
    case CMD_KEY_UP:
    case CMD_KEY_DOWN:
      s.global_key_offset += value;
      if (restart_here(p, false)) jump = true;
      return 0;
    case CMD_SPEED_UP:
    case CMD_SPEED_DOWN:
      change_speed(p, value, command == CMD_SPEED_UP);
      jump = true;
      return 0;
    case CMD_VOICE_INCR:
      restore_voices(p, false);
      grow_voices(p, value);
      if (restart_here(p, true)) jump = true;
      restore_voices(p, true);
      return 0;
    case CMD_VOICE_DECR:
      restore_voices(p, false);
      if (restart_here(p, true)) {
        s.voices = value > s.voices ? 0 : s.voices - value;
        jump = true;
      } else {
        shrink_voices(p, value);
      }
      restore_voices(p, true);
      return 0;
    case CMD_TOGGLE_DRUM: {
      pb.pause_position = current_position(p);
      if (value >= 0 && value < MAX_CHANNELS) {
        const uint32_t bit = uint32_t{1} << value;
        const bool drum = is_drum_channel(p, value);
        MidiFileInfo* info = p.midi.current_file_info;
        p.midi.drum_channel_mask |= bit;
        p.midi.drum_channels = drum ? p.midi.drum_channels & ~bit : p.midi.drum_channels | bit;
        if (info) {
          info->drum_channel_mask |= bit;
          info->drum_channels = drum ? info->drum_channels & ~bit : info->drum_channels | bit;
        }
      }
      discard_audio(p);
      return CMD_RELOAD;
    }
    case CMD_RELOAD:
      pb.pause_position = current_position(p);
      discard_audio(p);
      return CMD_RELOAD;
    case CMD_DISCARD_AUDIO:
    case CMD_DISCARD_AUDIO_2: {
      const int32_t position = current_position(p);
      discard_audio(p);
      skip_to(p, position);
      jump = true;  // the cursor moved: the loop goes on from there
      return 0;
    }
    case CMD_SYNC_RESTART:
      if (restart_here(p, value != 0)) jump = true;
      return 0;
    case CMD_CHANGE_RATE:
      return change_output_rate(p, value, true) == 0 ? CMD_RELOAD : 0;
    case CMD_OUTPUT_CHANGED:
      switch_output(p, true);
      return CMD_RELOAD;
    case CMD_QUIT:
    case CMD_NEXT:
    case CMD_REALLY_PREVIOUS:
    case CMD_LOAD_FILE:
    case CMD_TUNE_END:
    case CMD_STOP:
      discard_audio(p);
      return command;
    default:  // CMD_PAUSE, CMD_CONTINUE, CMD_RATE_BETWEEN_FILES, CMD_IGNORED
      return 0;
  }
}

// Polls the interface until it has nothing more and playback is not
// paused: 0, CMD_JUMP after a reposition, or a code that ends the song.
int poll_commands(Player& p) {
  PlaybackState& pb = p.synth.playback;
  bool jump = false;
  for (;;) {
    int value = 0;
    const int command = p.ctl ? p.ctl->read_command(&value) : CMD_NONE;
    if (command < CMD_QUIT || command > CMD_STOP) {
      if (interrupted()) return CMD_QUIT;
      if (pb.paused) {
        platform::sleep_ms(PAUSE_POLL_MS);
        continue;
      }
      break;
    }
    const int rc = apply_command(p, command, value, jump);
    if (rc) return rc;
  }
  return jump ? CMD_JUMP : 0;
}

// n frames of audio at the end of the render block.
void render_frames(Player& p, int32_t n) {
  PlaybackState& pb = p.synth.playback;
  const int channels = p.synth.render.channels;
  int32_t* dest = pb.block.data() + static_cast<ptrdiff_t>(pb.buffered) * channels;
  if (p.synth.pcm_playback)
    pcm_read_frames(p, dest, n, channels);  // a recording in place of the synthesis (-M)
  else
    synthesize(p, dest, n);
}

// The early end: nothing sounds and only events that start nothing remain
// before the end.  The number of events left, or -1 to play on.
int events_before_end(const PlaybackState& pb) {
  for (int i = 0; i < EARLY_END_LOOKAHEAD; i++) {
    const size_t k = pb.cursor + static_cast<size_t>(i);
    if (k >= pb.events.size()) return -1;
    const int type = pb.events[k].type;
    if (type == ME_EOT) return i;
    if (type == ME_NOTEON || type == ME_WRD || type == ME_SHERRY || type == ME_LAST) return -1;
  }
  return -1;
}

bool current_is_end(const PlaybackState& pb) {
  return pb.cursor >= pb.events.size() || pb.events[pb.cursor].type == ME_EOT;
}

// Every voice of the ring-out that still sounds is cut.
void kill_remaining_voices(Player& p) {
  SynthState& s = p.synth;
  for (int i = 0; i < s.voice_high_water; i++)
    if (s.voice[i].status & (VoiceOn | VoiceSustained | VoiceOff)) kill_voice(p, i);
  for (int ch = 0; ch < MAX_CHANNELS; ch++) {
    s.overlap_head[ch].fill(0);
    s.overlap_tail[ch].fill(0);
  }
}

void reset_reverb(Player& p) {
  SynthState& s = p.synth;
  init_reverb(p, effects_output_rate(p));
  for (Channel& c : s.channel) {
    c.reverb_level = -1;
    c.reverb_group = -1;
  }
  s.reverb_grouping_dirty = false;
}

// Reading and playing the file once; CMD_RELOAD asks for another round.
int load_and_play(Player& p, const char* name) {
  PlaybackState& pb = p.synth.playback;
  p.send_notify(NOTIFY_LOADING, reinterpret_cast<intptr_t>(name));
  p.message(MSG_INFO, LEVEL_VERBOSE, "MIDI file: %s", name);
  pb.reading_stdin = std::strcmp(name, "-") == 0;

  const std::vector<std::string>& typed = p.io.typed_commands;
  const bool typed_command = std::find(typed.begin(), typed.end(), name) != typed.end();
  InputFilePtr file = open_file(p, name, 1, OF_VERBOSE, typed_command ? unsigned{URL_OPEN_ALLOW_PIPE} : 0u);
  if (!file) {
    pb.reading_stdin = 0;
    p.send_notify(NOTIFY_LOADED, -1);
    return -1;
  }
  int rc = check_command(p);
  if (is_stop(rc)) {
    file.reset();
    pb.reading_stdin = 0;
    p.send_notify(NOTIFY_LOADED, 1);
    return rc;
  }
  int32_t count = 0, samples = 0;
  pb.events = read_midi_file(p, file->url.get(), name, &count, &samples);
  file.reset();
  pb.reading_stdin = 0;
  if (pb.events.empty()) {
    p.send_notify(NOTIFY_LOADED, -1);
    return -1;
  }
  const int32_t seconds = samples / output_rate(p);
  p.message(MSG_INFO, LEVEL_MORE, "%d supported events, %d samples, time %d:%02d", count, samples,
            seconds / 60, seconds % 60);

  PlayMode* mode = p.out.play_mode;
  const bool pcm = mode && (mode->flags & PMF_PCM_STREAM);
  p.synth.pcm_playback = pcm_open(p, name) != PCM_NONE ? 1 : 0;
  rc = prepare_instruments_for_file(p, playing_module(p), pcm);
  if (is_stop(rc)) {
    pcm_close(p);
    p.synth.pcm_playback = false;
    p.send_notify(NOTIFY_LOADED, 1);
    pb.events.clear();
    return rc;
  }
  p.send_notify(NOTIFY_LOADED, 0);

  p.send_notify(NOTIFY_PLAY_START, samples);
  if (mode) mode->acntl(REQ_PLAY_START, nullptr);
  const int result = play_song(p, samples);
  if (mode) mode->acntl(REQ_PLAY_END, nullptr);
  p.send_notify(NOTIFY_PLAY_END);
  clear_drum_params(p);

  pcm_close(p);
  p.synth.pcm_playback = false;
  if (p.midi.wrd_in_use && p.wrd.tracer) p.wrd.tracer->end();
  p.midi.wrd_in_use = false;
  release_instruments_after_file(p);
  pb.events.clear();
  pb.events.shrink_to_fit();
  return result;
}

// Lets the output play out what it holds: a tracing interface waits for
// the audio to be heard, otherwise the queue is pushed out without waiting.
int drain_output(Player& p) {
  if (p.ctl && p.ctl->trace) return audio_queue_flush(p, false);
  notify_queue_flush(p);
  return audio_queue_soft_flush(p);
}

}  // namespace

namespace {

// play_file in the codes of the loop: CMD_TUNE_END, a command, or -1.
int play_file_code(Player& p, const char* name) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  if (!name) name = "";
  if (p.out.play_mode) set_output_format(p);
  MidiFileInfo* info = midi_file_info(p, name, true);
  p.midi.current_file_info = info;

  if (!pb.last_file_stdin) {
    const int rc = check_command(p);
    if (is_stop(rc)) return rc;
  }
  pb.last_file_stdin = std::strcmp(name, "-") == 0;

  reset_polyphony_learning(p);
  s.global_key_offset = 0;
  s.tempo_ratio = 1.0;
  pb.pause_position = 0;
  restore_voices(p, false);

  int result = CMD_RELOAD;
  while (result == CMD_RELOAD) result = load_and_play(p, name);

  if (result == -1) {
    if (info->file_type == FILE_TYPE_UNKNOWN) info->file_type = -1;
    // Keep moving backwards through a list past files that cannot be read.
    if (pb.last_result == CMD_REALLY_PREVIOUS) return CMD_REALLY_PREVIOUS;
  }
  pb.last_result = result;
  return result;
}

}  // namespace

PlayResult play_file(Player& p, const char* name) {
  const int code = play_file_code(p, name);
  if (code == -1) return PlayResult::failed();
  if (code == CMD_TUNE_END) return PlayResult::ended();
  return PlayResult::stopped(code);
}

int play_song(Player& p, int32_t samples) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  pb.sample_count = samples;
  s.cut_notes = 0;
  s.lost_notes = 0;
  pb.check_tail = 1;
  pb.shown_seconds = -1;
  pb.shown_voices = -1;
  pb.time_reported = false;
  // The WRD tracer's value collection starts empty with every song.
  s.wrd->collect(-1, -1);
  reset_channels(p, false);

  // The resample cache learns from a silent walk what the song will play.
  if (cache_prescan_wanted(p)) cache_prescan(p, pb.events.data(), pb.events.size());

  int rc = audio_queue_flush(p, false);
  if (is_stop(rc)) return rc;

  skip_to(p, pb.pause_position);
  pb.repositioned = false;
  for (;;) {
    if (pb.cursor >= pb.events.size()) {
      rc = CMD_TUNE_END;  // an array without its end mark
      break;
    }
    const MidiEvent e = pb.events[pb.cursor];
    rc = play_event(p, e);
    if (rc != 0) break;
    if (pb.repositioned)
      pb.repositioned = false;
    else
      pb.cursor++;
  }
  // A song stopped before its end (a command, an interrupt) reports the
  // time that was heard, not the time of the song.
  if (rc != CMD_TUNE_END && rc != CMD_JUMP && rc != -1 && !pb.time_reported)
    p.message(MSG_INFO, LEVEL_VERBOSE, "Playing time: ~%d seconds",
              current_position(p) / output_rate(p));

  // Every fifth song the shared pool gives its free blocks back.
  if (pb.song_counter++ > 3) {
    pb.song_counter = 0;
    const int blocks = free_global_mblock(p);
    if (blocks > 0) p.message(MSG_INFO, LEVEL_VERBOSE, "%d memory blocks are free", blocks);
  }
  return rc;
}

int play_event(Player& p, const MidiEvent& e) {
  SynthState& s = p.synth;
  PlayMode* mode = p.out.play_mode;
  if (mode && (mode->flags & PMF_MIDI_EVENTS)) {
    MidiEvent copy = e;
    const int answer = mode->acntl(REQ_MIDI_EVENT, &copy);
    // The end mark ends the song whatever the mode answers.
    if (e.type == ME_EOT && answer == 0) return CMD_TUNE_END;
    return answer;
  }
  if (!mode || !(mode->flags & PMF_PCM_STREAM)) return e.type == ME_EOT ? CMD_TUNE_END : 0;

  const int32_t t = event_sample_time(p, e);
  if (p.ctl && p.ctl->verbosity >= LEVEL_DEBUG_DETAIL)
    p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "Midi Event %d: %s %d %d %d", t, event_name(e.type),
              e.channel, e.a, e.b);
  if (t > s.sample_clock) {
    const RenderResult r = render(p, t - s.sample_clock);
    p.send_notify(NOTIFY_REFRESH);
    switch (r.status) {
      case RenderStatus::Rendered:
        break;
      case RenderStatus::Repositioned:
        update_time(p);
        return 0;
      case RenderStatus::Failed:
        return -1;
      case RenderStatus::Ended:
        return r.command;
    }
  }
  if (e.type == ME_EOT) return end_of_song(p);
  dispatch_event(p, e);
  return 0;
}

namespace {

// What a code of the command poll or of the end of the song means for
// render: CMD_JUMP a reposition, -1 a failed output, anything else the end.
RenderResult render_stopped_by(int code) {
  if (code == CMD_JUMP) return {RenderStatus::Repositioned, 0};
  if (code == -1) return {RenderStatus::Failed, 0};
  return {RenderStatus::Ended, code};
}

// The result of render in the codes the song loop deals in: 0 goes on,
// CMD_JUMP after a reposition, -1 when the output failed, else the code that
// ends the song.
int song_code(const RenderResult& r) {
  switch (r.status) {
    case RenderStatus::Rendered:
      return 0;
    case RenderStatus::Repositioned:
      return CMD_JUMP;
    case RenderStatus::Failed:
      return -1;
    case RenderStatus::Ended:
      break;
  }
  return r.command;
}

}  // namespace

RenderResult render(Player& p, int32_t n) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  if (n <= 0) {
    if (pb.buffered > 0) {
      p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "output data (%d)", pb.buffered);
      const int32_t frames = pb.buffered;
      pb.buffered = 0;
      if (audio_queue_add(p, pb.block.data(), frames) == -1) return {RenderStatus::Failed, 0};
    }
    return {};
  }
  while (pb.buffered + n >= BLOCK) {
    const int rc = poll_commands(p);
    if (rc != 0) return render_stopped_by(rc);

    const int32_t before = pb.buffered;
    render_frames(p, BLOCK - before);
    p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "output data (%d)", BLOCK);
    reduce_polyphony(p);
    pb.buffered = 0;
    if (audio_queue_add(p, pb.block.data(), BLOCK) == -1) return {RenderStatus::Failed, 0};

    if (!current_is_end(pb)) update_time(p);
    if (interrupted()) return {RenderStatus::Ended, CMD_QUIT};

    if (s.voice_high_water == 0 && pb.check_tail) {
      const int left = events_before_end(pb);
      if (left >= 0) {
        if (left >= 1) p.message(MSG_INFO, LEVEL_VERBOSE, "Last %d MIDI events are ignored", left);
        // 0 from the end means the user moved during the ring-out: the
        // cursor is elsewhere now.
        const int end = end_of_song(p);
        return end == 0 ? RenderResult{RenderStatus::Repositioned, 0} : render_stopped_by(end);
      }
    }
    n = n + before - BLOCK;
  }
  if (n > 0) {
    render_frames(p, n);
    pb.buffered += n;
  }
  return {};
}

int end_of_song(Player& p) {
  SynthState& s = p.synth;
  PlaybackState& pb = s.playback;
  const int32_t rate = output_rate(p);
  pb.check_tail = 0;

  // A render's code: 0 goes on; CMD_JUMP (the user moved during the ring-out)
  // leaves the end so that play resumes at the new position; anything else
  // ends the song.
  int rc = 0;
  auto step = [&](int32_t frames) {
    rc = song_code(render(p, frames));
    return rc == 0;
  };

  bool done = false;
  if (voices_in_use(s) > 0) {
    if (step(rate)) {
      for (int i = 0; i < s.voice_high_water; i++)
        if (s.voice[i].status & (VoiceOn | VoiceSustained)) finish_note(p, i);
      for (int k = 0; k < RING_OUT_HALF_SECONDS && rc == 0 && voices_in_use(s) > 0; k++)
        step(rate / 2);
      if (rc == 0) {
        kill_remaining_voices(p);
        if (step(KILL_RAMP_FRAMES)) s.voice_high_water = 0;
      }
    }
    done = rc != 0;
  }
  if (!done) {
    reset_reverb(p);
    step(rate);
  }
  if (rc == CMD_JUMP) {
    pb.check_tail = 1;
    return 0;
  }
  if (rc == 0) rc = song_code(render(p, 0));
  if (rc == 0) rc = drain_output(p);
  if (rc != 0) discard_audio(p);

  p.message(MSG_INFO, LEVEL_VERBOSE, "Playing time: ~%d seconds", s.sample_clock / rate + 2);
  pb.time_reported = true;
  p.message(MSG_INFO, LEVEL_VERBOSE, "Notes cut: %d", s.cut_notes);
  p.message(MSG_INFO, LEVEL_VERBOSE, "Notes lost totally: %d", s.lost_notes);
  return rc != 0 ? rc : CMD_TUNE_END;
}

int check_command(Player& p) {
  PlaybackState& pb = p.synth.playback;
  if (pb.reading_stdin || !p.ctl) return CMD_NONE;
  int value = 0;
  const int command = p.ctl->read_command(&value);
  switch (command) {
    case CMD_TOGGLE_PAUSE:
      pb.paused = !pb.paused;
      p.send_notify(NOTIFY_PAUSE, pb.paused, 0);
      return CMD_NONE;
    case CMD_CHANGE_VOLUME:
      change_volume(p, value);
      return CMD_NONE;
    case CMD_RATE_BETWEEN_FILES:
    case CMD_CHANGE_RATE:
      return change_output_rate(p, value, false) == 0 ? CMD_RELOAD : CMD_NONE;
    case CMD_SYNC_RESTART:
      discard_audio(p);
      return CMD_SYNC_RESTART;
    case CMD_OUTPUT_CHANGED:
      switch_output(p, false);
      return CMD_RELOAD;
    default:
      return command;
  }
}

int change_output_rate(Player& p, int32_t rate, bool keep_position) {
  PlayMode* mode = p.out.play_mode;
  if (!mode) return -1;
  const int32_t old_rate = mode->rate > 0 ? mode->rate : output_rate(p);
  if (rate == old_rate) return 1;
  if (rate < MIN_OUTPUT_RATE || rate > MAX_OUTPUT_RATE) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Out of sample rate: %d", rate);
    return -1;
  }
  PlaybackState& pb = p.synth.playback;
  int32_t position = 0;
  // The file is read again at the new rate: the place to resume is the
  // same moment of the song, counted in samples of the new rate.
  if (keep_position)
    position = static_cast<int32_t>(int64_t{current_position(p)} * rate / old_rate);
  int32_t argument = rate;
  if (mode->acntl(REQ_SET_RATE, &argument) == -1) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Can't change sample rate to %d", rate);
    return -1;
  }
  mode->rate = rate;
  pb.pause_position = position;
  discard_audio(p);
  audio_queue_setup(p);
  audio_queue_set_soft_queue(p, -1, -1);
  set_output_format(p);
  free_instruments(p, true);
  return 0;
}

void switch_output(Player& p, bool keep_position) {
  PlayMode* next = p.out.pending_mode;
  if (!next) return;
  PlaybackState& pb = p.synth.playback;
  pb.pause_position = keep_position ? current_position(p) : 0;
  if (p.out.play_mode) discard_audio(p);
  p.out.play_mode = next;
  p.out.pending_mode = nullptr;
  discard_audio(p);
  audio_queue_setup(p);
  audio_queue_set_soft_queue(p, -1, -1);
  set_output_format(p);
  clear_markers(p);
  free_instruments(p, true);
}

PlayResult SynthPlayback::play_file(const char* name) { return ::play_file(player_, name); }

void SynthPlayback::wait_output_done() { audio_queue_flush(player_, false); }

void install_playback(Player& p) {
  if (p.out.play_mode) set_output_format(p);
}
