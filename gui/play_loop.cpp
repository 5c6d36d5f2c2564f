// The player's main loop under the window interface: it waits for requests,
// plays the playlist's current entry on CMD_LOAD_FILE, moves through the
// playlist, and releases the output while it is idle.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/playback_driver.h"
#include "base/player.h"
#include "gui/gui_interface.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {
constexpr int MAX_AMPLIFICATION = 800;
}

bool GuiInterface::output_is_open() const { return output_open_ != 0; }

int GuiInterface::open_output() {
  PlayMode* mode = player_.out.play_mode;
  if (!mode) return -1;
  if (mode->open_output() != 0) {
    message(MSG_FATAL, LEVEL_NORMAL, "Couldn't open %s (`%c') %s", mode->display_name, mode->letter,
            mode->output_name.c_str());
    return -1;
  }
  output_open_ = 1;
  audio_queue_setup(player_);
  player_.core.playback->apply_queue_size();
  note_output_values();
  return 0;
}

void GuiInterface::close_output(bool discard) {
  if (!output_open_) return;
  audio_queue_flush(player_, discard);
  if (PlayMode* mode = player_.out.play_mode) mode->close_output();
  output_open_ = 0;
}

int GuiInterface::play_files(const std::vector<std::string>& list) {
  // The core has expanded the names already.  The panel shows the list's
  // size from the start, whether a file plays or not.
  if (!list.empty())
    list_.add(list, false, (flags & FlagAutoUnique) != 0, (flags & FlagAutoRefine) != 0);
  host_.redraw_panel();
  playing = 0;
  failures_ = 0;
  const PlayMode* mode = player_.out.play_mode;
  output_open_ = mode && mode->fd != -1;

  int command = 0;
  intptr_t value = 0;
  if (output_open_ && list_.has_playable() && (flags & FlagAutoStart)) command = CMD_LOAD_FILE;
  for (;;) {
    if (command == 0) {
      // Idle: the device is released until the next request.
      close_output(true);
      const CommandEntry e = queue_.pop(true);
      command = e.command;
      value = e.value;
    }
    bool leave = false;
    const int next = dispatch(command, value, &leave);
    if (leave) return 0;
    command = next;
    value = 0;
    if (apply_pending.load()) {
      apply_settings_now();
      apply_pending = 0;
      command = 0;
    }
  }
}

int GuiInterface::dispatch(int command, intptr_t value, bool* leave) {
  const PlayMode* mode = player_.out.play_mode;
  switch (command) {
    case CMD_NONE:
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      return 0;
    case CMD_QUIT:
      if (output_open_) audio_queue_flush(player_, true);
      *leave = true;
      return 0;
    case CMD_TOGGLE_PAUSE:
      paused = !paused.load();
      return 0;
    case CMD_REALLY_PREVIOUS:
      return list_.previous(skip()) ? CMD_LOAD_FILE : 0;
    case CMD_CHANGE_VOLUME: {
      int64_t amplification = static_cast<int64_t>(player_.settings.amplification) + value;
      amplification = std::clamp<int64_t>(amplification, 0, MAX_AMPLIFICATION);
      player_.settings.amplification = static_cast<int>(amplification);
      amplification_ = player_.settings.amplification;
      mark_panel_changed();
      host_.redraw_panel();
      return 0;
    }
    case CMD_LOAD_FILE:
      return load_file();
    case CMD_TUNE_END:
      // A file-writing mode converts one file per request.
      if (mode && mode->letter == 'd' && !(flags & FlagNoContinue)) return next_file(leave);
      return 0;
    case CMD_NEXT:
      return next_file(leave);
    default:
      if (command >= GUI_REQUEST_FIRST) return handle_request(command, value);
      // Seeks, stop and the rest mean something only while a file plays.
      return 0;
  }
}

int GuiInterface::next_file(bool* leave) {
  if (list_.has_playable()) {
    if (list_.next(skip())) return CMD_LOAD_FILE;
    if (!(flags & FlagAutoExit)) {
      if ((flags & FlagLoop) && list_.set_current(0, skip())) return CMD_LOAD_FILE;
      return 0;
    }
  } else if (!(flags & FlagAutoExit)) {
    return 0;
  }
  // The list is done and the interface leaves: what is queued plays out.
  if (output_open_) audio_queue_flush(player_, false);
  *leave = true;
  return 0;
}

int GuiInterface::load_file() {
  if (!list_.has_playable()) return 0;
  const int index = list_.current();
  set_playing(1);
  if (!output_open_ && open_output() != 0) {
    set_playing(0);
    return 0;
  }
  host_.select_list_entry(index);
  const PlayMode* mode = player_.out.play_mode;
  if (mode && mode->letter == 'l') host_.show_console();
  if (!host_.documents_independent()) host_.show_document_window(host_.load_documents(index));

  const std::string name = list_.path(index);
  const PlayResult result = player_.core.playback->play_file(name.c_str());
  if (flags & FlagNoContinue) host_.rebuild_list();
  if (result.status == PlayStatus::Failed) {
    failures_++;
    if (failures_ == list_.count()) host_.message_box("No MIDI file to play", "Sondrel Warning");
  } else {
    failures_ = 0;
  }
  song_started_ = false;
  set_playing(0);
  // A file that could not be played moves on like one that ended.
  return result.command;
}
