// The display model of the main panel and the canvas: times, voice counts
// and, for each of the 32 channels, the notes, levels and controller
// values.  The player thread fills it from the notifications; the drawing
// code only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/control.h"

struct Player;

enum {
  PANEL_CHANNELS = 32,
  // note_state
  PANEL_NOTE_SILENT = 0,
  PANEL_NOTE_RELEASED = 1,
  PANEL_NOTE_SOUNDING = 2,
  // changed_bits
  PANEL_CHANGED_PROGRAM = 2,
  PANEL_CHANGED_PANNING = 4,
  PANEL_CHANGED_SUSTAIN = 8,
  // pitch_bend marks
  PANEL_BEND_MODULATION = -2,  // modulation wheel active (the reset value)
  PANEL_BEND_CENTRED_MODULATED = -1,
  PANEL_PANNING_UNSET = 255,
};

struct PanelChannel {
  int note_state = PANEL_NOTE_SILENT;
  int last_note = 0;
  int velocity = 0;
  int level = 0;
  int program = 0;
  int volume = 0;
  int expression = 0;
  int sustain = 0;
  int panning = PANEL_PANNING_UNSET;
  int pitch_bend = PANEL_BEND_MODULATION;
  int changed_bits = 0;
  std::array<uint64_t, 2> keys{};  // sounding note numbers

  bool key(int note) const { return (keys[static_cast<size_t>(note >> 6)] >> (note & 63)) & 1; }
};

struct PanelState {
  int32_t current_centiseconds = 0;
  int current_hours = 0, current_minutes = 0, current_seconds = 0, current_centis = 0;
  int total_hours = 0, total_minutes = 0, total_seconds = 0;
  int voices = 0, max_voices = 0;
  std::array<PanelChannel, PANEL_CHANNELS> channel{};
  int changed = 0;
};

// The texts and the time bar of the panel, kept beside the record.
struct PanelTexts {
  std::string title = "No title.";  // until the file gives one
  std::string file = "No file.";    // until a file loads
  int time_bar_enabled = 0;
  int time_bar_range = 0;     // seconds
  int time_bar_position = 0;  // seconds
};

// What the window side does when the model says so; all of them may be
// left as they are (a model without windows).
class PanelView {
 public:
  virtual ~PanelView() = default;
  virtual void redraw_panel() {}
  virtual void reset_canvas() {}
  virtual void redraw_canvas() {}
  // The canvas mode the user has chosen.
  virtual bool canvas_shows_map() const { return false; }
  virtual bool canvas_shows_keyboard() const { return false; }
  // Recomputes the map and redraws the canvas.
  virtual void refresh_map() {}
  // True while the user drags the time bar (the player leaves it alone).
  virtual bool time_bar_dragged() const { return false; }
};

// Everything notify needs besides the event.
struct PanelContext {
  Player& player;
  ControlInterface& ctl;  // its trace flag, and where text messages go
  PanelView& view;
  bool playing = false;  // a file is being played (NOTIFY_PAUSE acts only then)
  // The title for NOTIFY_PLAY_START when the caller has read it already
  // (null: read it from the file line's file).
  const std::optional<std::string>* title = nullptr;
};

// All channels silent, panning unset, pitch bend at the modulation mark,
// times and voices 0, max_voices as given; the changed flag is set.
void panel_reset(PanelState& panel, int max_voices);

// Sets the current time (seconds) and its split.
void panel_set_time(PanelState& panel, int32_t seconds);

// The effect of one notification on the panel record, its texts and the
// view.
void panel_notify(PanelState& panel, PanelTexts& texts, PanelContext& context,
                  const NotifyEvent& event);

// The level update of one note on a channel: velocity 0 is a release.
void panel_note_level(PanelChannel& channel, int note, int velocity);
