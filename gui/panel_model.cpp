// How each notification changes the panel record.
#include "gui/panel_model.h"

#include <algorithm>

#include "base/player.h"
#include "instruments/instruments_state.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "midi/smf_reader.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "synth/synth_state.h"
#include "synth/voice.h"
#include "synth/voices.h"

namespace {

// Tests the full-width event value before it is narrowed to an index.
bool valid_channel(intptr_t ch) { return ch >= 0 && ch < PANEL_CHANNELS; }

int32_t output_rate(const Player& p) {
  const int32_t rate = p.out.play_mode ? p.out.play_mode->rate : 0;
  // Callers divide by this, so a missing mode or a rate of 0 becomes 1.
  return rate > 0 ? rate : 1;
}

// A program as shown: plus the configuration's program base, except for
// tracker modules, whose programs are their own sample numbers.
int shown_program(const Player& p, int program) {
  const MidiFileInfo* info = p.midi.current_file_info;
  const bool module = info && info->file_type >= 700 && info->file_type <= 799;
  return module ? program : program + p.inst.progbase;
}

void set_key(PanelChannel& c, int note, bool on) {
  // The note must be 0 to 127: its upper bit picks one of the two words and the lower six the bit.
  // Note 69 is bit 5 of word 1.
  const uint64_t bit = uint64_t{1} << (note & 63);
  uint64_t& word = c.keys[static_cast<size_t>(note >> 6)];
  word = on ? (word | bit) : (word & ~bit);
}

// The channel displays start over from the synthesizer's channels.
void reset_from_channels(PanelState& panel, PanelContext& cx) {
  Player& p = cx.player;
  // This clears the times and voice count too, so the pause case sets its time after the reset.
  panel_reset(panel, p.settings.voices);
  cx.view.redraw_canvas();
  for (int i = 0; i < PANEL_CHANNELS; i++) {
    const Channel& src = p.synth.channel[static_cast<size_t>(i)];
    PanelChannel& c = panel.channel[static_cast<size_t>(i)];
    // A drum channel shows its bank in place of its program.
    c.program = shown_program(p, is_drum_channel(p, i) ? src.bank : src.program);
    c.volume = src.volume;
    c.expression = src.expression;
    c.panning = src.pan < 0 ? static_cast<int>(PANEL_PANNING_UNSET) : src.pan;
    c.sustain = src.sustain;
    // 8192 is the wheel's centre. The modulation mark replaces that value alone; a bent wheel
    // keeps its number even while modulation is on.
    c.pitch_bend = (src.pitch_bend == 8192 && src.mod_wheel != 0)
                       ? static_cast<int>(PANEL_BEND_CENTRED_MODULATED)
                       : src.pitch_bend;
    c.note_state = PANEL_NOTE_RELEASED;
    c.velocity = 0;
  }
}

}  // namespace

void panel_reset(PanelState& panel, int max_voices) {
  panel = PanelState{};
  panel.max_voices = max_voices;
  panel.changed = 1;
}

void panel_set_time(PanelState& panel, int32_t seconds) {
  if (seconds < 0) seconds = 0;
  // 3725 seconds are stored as 372500 hundredths and split into 1 h, 2 min, 5 s. Negative input
  // has become 0 by now.
  panel.current_centiseconds = seconds * 100;
  panel.current_hours = seconds / 3600;
  panel.current_minutes = seconds / 60 % 60;
  panel.current_seconds = seconds % 60;
  panel.current_centis = 0;
  panel.changed = 1;
}

void panel_note_level(PanelChannel& c, int note, int velocity) {
  if (velocity > 0) {
    // The loudest note holds the display: one that is no louder than the stored velocity changes
    // nothing until a release sets that velocity back to 0.
    if (velocity <= c.velocity) return;
    c.velocity = velocity;
    c.last_note = note;
    // The product is formed first and then shifted, which scales two 7-bit factors back out.
    // Velocity 100 with volume and expression at 127 gives 1612900 >> 14 = 98.
    c.level = velocity * (c.volume * c.expression) >> 14;
    c.note_state = PANEL_NOTE_SOUNDING;
    return;
  }
  // The state changes to released just for the note on display, but the release of another note
  // also clears the velocity, so the next note of whatever strength can take over.
  if (note == c.last_note) c.note_state = PANEL_NOTE_RELEASED;
  c.velocity = 0;
}

void panel_notify(PanelState& panel, PanelTexts& texts, PanelContext& cx, const NotifyEvent& e) {
  Player& p = cx.player;
  // Note, program, controller and reset events change the channels only while tracing is on;
  // times, titles and voice limits are handled either way.
  const bool tracing = cx.ctl.trace != 0;
  switch (e.kind) {
    case NOTIFY_LOADING: {
      panel_reset(panel, p.settings.voices);
      cx.view.reset_canvas();
      cx.view.redraw_canvas();
      texts.title = "No title.";
      texts.file = "No file.";
      cx.view.redraw_panel();
      const char* name = reinterpret_cast<const char*>(e.value1);
      // Without a name the line stays "No file.", the text the play start case tests before it
      // scans for a title.
      if (name) texts.file = name;
      cx.view.redraw_panel();
      return;
    }
    case NOTIFY_PLAY_START: {
      // The value counts frames: 441000 of them at a rate of 44100 make 10 seconds.
      const int32_t total = static_cast<int32_t>(e.value1 / output_rate(p));
      texts.time_bar_enabled = 1;
      texts.time_bar_range = total;
      texts.time_bar_position = 0;
      // The hours stop at 99 to fit the display, while the time bar's range keeps the full length.
      panel.total_hours = std::min(total / 3600, 99);
      panel.total_minutes = total / 60 % 60;
      panel.total_seconds = total % 60;
      panel_set_time(panel, 0);
      // Declared out here because title may point to it until the end of the case.
      std::optional<std::string> scanned;
      const std::optional<std::string>* title = cx.title;
      if (!title) {
        if (texts.file != "No file.") scanned = scan_midi_title(p, texts.file.c_str());
        title = &scanned;
      }
      // A null cx.title means the caller has not read the title; an empty optional means there is
      // none, and the text then stays as it was.
      if (*title) texts.title = **title;
      cx.view.redraw_panel();
      return;
    }
    case NOTIFY_PLAY_END:
      texts.time_bar_enabled = 0;
      panel.changed = 1;
      // The bar is drawn with the panel: without this it would stay enabled
      // until something else changed.
      cx.view.redraw_panel();
      return;
    case NOTIFY_TIME: {
      if (p.synth.notify_queue.flushing) return;
      int32_t seconds = static_cast<int32_t>(e.value1);
      if (!tracing) {
        // Without tracing, the clock follows the frames the audio queue has played; a negative
        // count falls back on the event's own time.
        const int32_t played = audio_queue_played_frames(p);
        if (played >= 0) seconds = played / output_rate(p);
      }
      panel_set_time(panel, seconds);
      panel.voices = static_cast<int>(e.value2);
      // The clock runs on during a drag; just the bar's position is left to the user.
      if (!cx.view.time_bar_dragged()) texts.time_bar_position = seconds;
      cx.view.redraw_panel();
      return;
    }
    case NOTIFY_NOTE: {
      if (!tracing || !valid_channel(e.value2)) return;
      PanelChannel& c = panel.channel[static_cast<size_t>(e.value2)];
      // Clamped because the note indexes the two key words.
      const int note = static_cast<int>(std::clamp<intptr_t>(e.value3, 0, 127));
      const int status = static_cast<int>(e.value1);
      if (status == VoiceOn)
        set_key(c, note, true);
      else if (status & (VoiceFree | VoiceSustained | VoiceOff | VoiceDie))
        set_key(c, note, false);
      // A status other than VoiceOn counts as a release here, even one that left the key bit alone
      // above.
      panel_note_level(c, note, status == VoiceOn ? static_cast<int>(e.value4) : 0);
      panel.changed = 1;
      return;
    }
    case NOTIFY_MASTER_VOLUME:
      panel.changed = 1;
      cx.view.redraw_panel();
      return;
    case NOTIFY_PROGRAM:
      if (!tracing || !valid_channel(e.value1)) return;
      panel.channel[static_cast<size_t>(e.value1)].program =
          shown_program(p, static_cast<int>(e.value2));
      // The bits add up over several events; in this model a panel reset is what clears them.
      panel.channel[static_cast<size_t>(e.value1)].changed_bits |= PANEL_CHANGED_PROGRAM;
      panel.changed = 1;
      return;
    case NOTIFY_VOLUME:
    case NOTIFY_EXPRESSION:
    case NOTIFY_PANNING:
    case NOTIFY_SUSTAIN:
    case NOTIFY_PITCH_BEND:
    case NOTIFY_MOD_WHEEL: {
      if (!tracing || !valid_channel(e.value1)) return;
      PanelChannel& c = panel.channel[static_cast<size_t>(e.value1)];
      const int v = static_cast<int>(e.value2);
      if (e.kind == NOTIFY_VOLUME) c.volume = v;
      if (e.kind == NOTIFY_EXPRESSION) c.expression = v;
      if (e.kind == NOTIFY_PANNING) {
        c.panning = v;
        c.changed_bits |= PANEL_CHANGED_PANNING;
      }
      if (e.kind == NOTIFY_SUSTAIN) {
        c.sustain = v;
        c.changed_bits |= PANEL_CHANGED_SUSTAIN;
      }
      if (e.kind == NOTIFY_PITCH_BEND) c.pitch_bend = v;
      // The wheel shares the pitch bend field: a nonzero value stores the modulation mark over the
      // bend, and zero puts the field back to the centre.
      if (e.kind == NOTIFY_MOD_WHEEL) c.pitch_bend = v != 0 ? PANEL_BEND_MODULATION : 8192;
      panel.changed = 1;
      return;
    }
    case NOTIFY_TEXT: {
      // The entry's first byte is its type; the message is the rest.
      const char* entry = p.midi.texts.entry(static_cast<int>(e.value1));
      // The "%s" keeps percent signs in the file's text from being read as formats. An entry whose
      // type byte is zero gives no message.
      if (entry && entry[0]) cx.ctl.message(MSG_TEXT, LEVEL_VERBOSE, "%s", entry + 1);
      return;
    }
    case NOTIFY_REFRESH:
      if (cx.view.canvas_shows_keyboard()) cx.view.redraw_canvas();
      return;
    case NOTIFY_RESET:
      if (tracing) reset_from_channels(panel, cx);
      return;
    case NOTIFY_PAUSE: {
      if (!cx.playing) return;
      const int32_t seconds = static_cast<int32_t>(e.value2);
      texts.time_bar_position = seconds;
      if (e.value1 == 0 && tracing) reset_from_channels(panel, cx);
      panel_set_time(panel, seconds);
      cx.view.redraw_panel();
      return;
    }
    case NOTIFY_MAX_VOICES:
      panel.max_voices = static_cast<int>(e.value1);
      panel.changed = 1;
      return;
    default:
      return;
  }
}
