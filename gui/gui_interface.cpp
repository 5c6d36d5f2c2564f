// The window interface's record, its messages and notifications, the user
// actions of the windows and the request handler.
#include "gui/gui_interface.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/player.h"
#include "midi/smf_reader.h"
#include "output/output_state.h"
#include "platform/platform.h"
#include "synth/notify_queue.h"
#include "synth/synth_state.h"

namespace {

constexpr int MESSAGE_LIMIT = 511;  // characters of one message
constexpr int NAME_LIMIT = 511;     // characters of one file name

// Collects what the panel asks of the windows while the panel lock is held;
// the window calls are made once the lock is released (a window call may
// wait for the window thread, which may be waiting for the lock to draw).
class DeferredView : public PanelView {
 public:
  explicit DeferredView(const PanelView& host) : host_(host) {}
  void redraw_panel() override { panel_ = true; }
  void reset_canvas() override { reset_ = true; }
  void redraw_canvas() override { canvas_ = true; }
  void refresh_map() override { map_ = true; }
  bool canvas_shows_map() const override { return host_.canvas_shows_map(); }
  bool canvas_shows_keyboard() const override { return host_.canvas_shows_keyboard(); }
  bool time_bar_dragged() const override { return host_.time_bar_dragged(); }

  void replay(PanelView& view) const {
    if (reset_) view.reset_canvas();
    if (canvas_) view.redraw_canvas();
    if (map_) view.refresh_map();
    if (panel_) view.redraw_panel();
  }

 private:
  const PanelView& host_;
  bool panel_ = false, reset_ = false, canvas_ = false, map_ = false;
};

bool ends_with_separator(const std::string& s) {
  return !s.empty() && platform::is_path_separator(s.back());
}

}  // namespace

GuiInterface::GuiInterface(Player& player, GuiPlaylist& playlist, GuiHost& host)
    : ControlInterface("Win32 GUI interface", 'w', 1, 1, GUI_DEFAULT_FLAGS),
      player_(player),
      list_(playlist),
      host_(host) {
  exit_process = [] { std::_Exit(0); };
}

GuiInterface::~GuiInterface() {
  repeat_timer_.stop();
  exit_timer_.stop();
  if (player_.synth.notify_queue.run_listener == this) notify_queue_set_run_listener(player_, nullptr);
}

// The notification queue calls this at every run while the interface is
// open: the map of the canvas follows the music.
void GuiInterface::notify_queue_ran() {
  if (auto* gui = dynamic_cast<GuiInterface*>(player_.ctl)) gui->refresh_panel();
}

std::unique_ptr<GuiInterface> make_gui_interface(Player& player, GuiPlaylist& playlist,
                                                 GuiHost& host) {
  return std::make_unique<GuiInterface>(player, playlist, host);
}

int GuiInterface::open(int, int) {
  if (opened) return 0;
  opened = 1;
  notify_queue_set_run_listener(player_, this);
  {
    std::lock_guard<std::mutex> hold(panel_lock_);
    panel_ = std::make_unique<PanelState>();
    panel_->changed = 1;
    texts_ = PanelTexts{};
  }
  last_map_time_ = -1;
  note_output_values();
  host_.start_windows();
  return 0;
}

void GuiInterface::close() {
  if (!opened) return;
  repeat_timer_.stop();
  host_.stop_windows();
  opened = 0;
  if (player_.synth.notify_queue.run_listener == this) notify_queue_set_run_listener(player_, nullptr);
  std::lock_guard<std::mutex> hold(panel_lock_);
  panel_.reset();
}

int GuiInterface::read_command(int* value) {
  // Paused, the player sleeps here until the next request, but only once
  // the file plays: the polls while a file loads (or between files) look
  // once and go on, so that a pause given as a file starts does not hold
  // its loading up until the next request, which loading would swallow.
  const CommandEntry e = queue_.pop(paused.load() != 0 && song_started_);
  if (e.command < GUI_REQUEST_FIRST) {
    // The playback loop pauses or resumes on it; the flag follows.
    if (e.command == CMD_TOGGLE_PAUSE) paused = !paused.load();
    *value = static_cast<int>(e.value);
    return e.command;
  }
  *value = 0;
  return handle_request(e.command, e.value);
}

int GuiInterface::vmessage(int kind, int level, const char* format, va_list args) {
  // The console window's buttons set the verbosity on the window thread.
  const int shown_level = std::atomic_ref<int>(verbosity).load(std::memory_order_relaxed);
  if ((kind == MSG_INFO || kind == MSG_WARNING || kind == MSG_TEXT) && shown_level < level) return 0;
  char text[MESSAGE_LIMIT + 1];
  std::vsnprintf(text, sizeof text, format, args);
  if (kind == MSG_FATAL) host_.message_box(text, "Sondrel Error");
  host_.append_console(std::string(text) + "\n");
  return 0;
}

void GuiInterface::notify(const NotifyEvent* event) {
  if (!event) return;
  if (event->kind == NOTIFY_MASTER_VOLUME) amplification_ = static_cast<int>(event->value1);
  if (event->kind == NOTIFY_LOADING || event->kind == NOTIFY_PLAY_END) song_started_ = false;
  if (event->kind == NOTIFY_LOADED && event->value1 == 0) song_started_ = true;
  DeferredView view(host_);
  PanelContext cx{player_, *this, view, playing.load() != 0};
  if (event->kind == NOTIFY_TEXT) {
    // Only a message: no panel field changes.
    PanelState unused;
    PanelTexts unused_texts;
    panel_notify(unused, unused_texts, cx, *event);
    return;
  }
  // The title is read from the file before the lock is taken.
  std::optional<std::string> title;
  if (event->kind == NOTIFY_PLAY_START) {
    std::string file;
    {
      std::lock_guard<std::mutex> hold(panel_lock_);
      file = texts_.file;
    }
    if (!file.empty() && file != "No file.") title = scan_midi_title(player_, file.c_str());
    cx.title = &title;
  }
  {
    std::lock_guard<std::mutex> hold(panel_lock_);
    if (!panel_) return;
    panel_notify(*panel_, texts_, cx, *event);
  }
  view.replay(host_);
}

PanelState GuiInterface::panel() const {
  std::lock_guard<std::mutex> hold(panel_lock_);
  return panel_ ? *panel_ : PanelState{};
}

PanelTexts GuiInterface::panel_texts() const {
  std::lock_guard<std::mutex> hold(panel_lock_);
  return texts_;
}

void GuiInterface::refresh_panel() {
  if (!host_.canvas_shows_map()) return;
  const int32_t now = notify_queue_current_position(player_);
  if (now < 0) return;
  const int32_t rate = player_.out.play_mode ? player_.out.play_mode->rate : 0;
  // A seek back starts the count again.
  if (last_map_time_ >= 0 && now >= last_map_time_ &&
      static_cast<int64_t>(now - last_map_time_) * 20 < rate)
    return;
  last_map_time_ = now;
  host_.refresh_map();
}

void GuiInterface::note_output_values() {
  output_rate_ = player_.out.play_mode ? player_.out.play_mode->rate : 0;
  amplification_ = player_.settings.amplification;
}

void GuiInterface::apply_settings_now() {
  host_.apply_settings();
  note_output_values();
  mark_panel_changed();
  host_.redraw_panel();
}

void GuiInterface::mark_panel_changed() {
  std::lock_guard<std::mutex> hold(panel_lock_);
  if (panel_) panel_->changed = 1;
}

int GuiInterface::user_action(GuiAction action, intptr_t argument) {
  const intptr_t rate = output_rate_.load();
  switch (action) {
    case GuiAction::Stop:
      queue_.push(CMD_STOP, 0);
      return 0;
    case GuiAction::Pause: {
      // The look is what the toggle makes of the flag as it is now: read
      // before the toggle is queued, which the player may take (and flip
      // the flag) at once.
      const bool pressed = paused.load() == 0;
      queue_.push(CMD_TOGGLE_PAUSE, 0);
      host_.set_pause_look(pressed);
      return 0;
    }
    case GuiAction::Play:
      if (paused.load()) {
        host_.set_pause_look(false);
        queue_.push(CMD_TOGGLE_PAUSE, 0);
      }
      if (!playing.load()) queue_.push(CMD_LOAD_FILE, 0);
      return 0;
    case GuiAction::Previous:
      queue_.push(CMD_REALLY_PREVIOUS, 0);
      return 0;
    case GuiAction::Next:
      queue_.push(CMD_NEXT, 0);
      return 0;
    case GuiAction::Forward:
    case GuiAction::Back: {
      const int code = action == GuiAction::Forward ? CMD_FORWARD : CMD_BACK;
      queue_.push(code, rate);
      repeat_timer_.start(repeat_period, true, [this, code, rate] { queue_.push(code, rate); });
      return 0;
    }
    case GuiAction::SeekReleased:
      repeat_timer_.stop();
      return 0;
    case GuiAction::TimeBarMoved:
      queue_.push(CMD_JUMP, argument * rate);
      return 0;
    case GuiAction::VolumeBarMoved:
      queue_.push(CMD_CHANGE_VOLUME, (200 - amplification_.load()) - argument);
      return 0;
    case GuiAction::DropFiles:
      queue_.push(CmdDropFiles, argument);
      return 0;
    case GuiAction::OpenFiles:
    case GuiAction::LoadPlaylist:
    case GuiAction::SavePlaylist: {
      // One file request at a time: its text must live until it is taken.
      int idle = 0;
      if (!file_request_pending.compare_exchange_strong(idle, 1)) return -1;
      const int code = action == GuiAction::OpenFiles      ? CmdAddFiles
                       : action == GuiAction::LoadPlaylist ? CmdLoadPlaylist
                                                           : CmdSavePlaylist;
      queue_.push(code, argument);
      return 0;
    }
    case GuiAction::CanvasDoubleClick:
      queue_.push(CmdCycleCanvas, 0);
      return 0;
    case GuiAction::ApplyPreferences:
      queue_.push(CmdApplySettings, 0);
      return 0;
    case GuiAction::ListShown:
      queue_.push(CmdRefreshList, 0);
      return 0;
  }
  return 0;
}

void GuiInterface::windows_closed() {
  repeat_timer_.stop();
  // Torn down to be built again (a language change): the player goes on.
  if (restarting.load()) return;
  queue_.push(CMD_STOP, 0);
  // Whatever the player does, the process ends a while after the windows.
  exit_timer_.start(exit_delay, false, [this] {
    if (exit_process) exit_process();
  });
  {
    std::unique_lock<std::mutex> hold(playing_lock_);
    for (int i = 0; i < 5 && playing.load(); i++)
      playing_done_.wait_for(hold, std::chrono::milliseconds(200),
                             [this] { return playing.load() == 0; });
  }
  queue_.push(CMD_QUIT, 0);
}

void GuiInterface::set_playing(int value) {
  {
    std::lock_guard<std::mutex> hold(playing_lock_);
    playing = value;
  }
  if (!value) playing_done_.notify_all();
  host_.playing_changed(value != 0);
}

void GuiInterface::add_names(const std::vector<std::string>& names, bool expand) {
  if (names.empty()) return;
  const int added =
      list_.add(names, expand, (flags & FlagAutoUnique) != 0, (flags & FlagAutoRefine) != 0);
  if (added > 0) host_.redraw_panel();
}

// The multi-selection text of the file dialog: a first string, then names
// each ended by a zero byte, then an empty string.
int GuiInterface::add_selection(const char* text, bool playlist_files) {
  std::vector<std::string> names;
  if (text) {
    const std::string first = text;
    const char* name = text + first.size() + 1;
    const std::string mark = playlist_files ? "@" : "";
    if (!*name) {
      names.push_back(mark + first.substr(0, NAME_LIMIT));
    } else {
      for (; *name; name += std::strlen(name) + 1) {
        std::string joined = first + platform::PATH_SEP + name;
        if (!playlist_files && platform::is_directory(joined.c_str())) joined += platform::PATH_SEP;
        names.push_back(mark + joined);
      }
    }
  }
  const int before = list_.count();
  add_names(names, true);
  file_request_pending = 0;
  return list_.count() - before;
}

int GuiInterface::save_playlist(const char* path) {
  std::FILE* f = path ? std::fopen(path, "w") : nullptr;
  if (!f) {
    const int err = errno;
    message(MSG_FATAL, LEVEL_NORMAL, "%s: %s", path ? path : "", std::strerror(err));
    file_request_pending = 0;
    return -1;
  }
  for (int i = 0; i < list_.count(); i++) {
    const std::string entry = list_.path(i);
    std::fputs(entry.c_str(), f);
    std::fputs("\n", f);
  }
  std::fclose(f);
  file_request_pending = 0;
  return 0;
}

int GuiInterface::handle_request(int command, intptr_t value) {
  switch (command) {
    case CmdDropFiles: {
      const int n = list_.count();
      std::vector<std::string> names;
      for (std::string name : host_.dropped_files(value)) {
        if (name.size() > static_cast<size_t>(NAME_LIMIT)) name.resize(NAME_LIMIT);
        if (platform::is_directory(name.c_str()) && !ends_with_separator(name))
          name += platform::PATH_SEP;
        names.push_back(name);
      }
      host_.release_drop(value);
      add_names(names, true);
      if (list_.count() > n && (flags & FlagDragStart)) {
        if (list_.set_current(n, skip())) return CMD_LOAD_FILE;
      }
      return 0;
    }
    case CmdAddFiles:
      add_selection(reinterpret_cast<const char*>(value), false);
      return 0;
    case CmdLoadPlaylist:
      add_selection(reinterpret_cast<const char*>(value), true);
      return 0;
    case CmdSavePlaylist:
      save_playlist(reinterpret_cast<const char*>(value));
      return 0;
    case CmdCycleCanvas:
      host_.cycle_canvas();
      return 0;
    case CmdApplySettings:
      if (playing.load()) {
        apply_pending = 1;
        return CMD_STOP;
      }
      apply_settings_now();
      apply_pending = 0;
      return 0;
    case CmdRemoveEntry: {
      const int64_t index = static_cast<int64_t>(list_.selection()) + value;
      if (index < 0 || index >= list_.count()) return 0;
      const int current = list_.current();
      if (!list_.remove(static_cast<int>(index))) return 0;
      host_.redraw_panel();
      if (playing.load() && index == current) return CMD_LOAD_FILE;
      return 0;
    }
    case CmdRefreshList:
      host_.rebuild_list();
      return 0;
    case CmdUniq:
    case CmdRefine: {
      bool current_removed = false;
      const int removed =
          command == CmdUniq ? list_.uniq(&current_removed) : list_.refine(&current_removed);
      if (removed <= 0) return 0;
      host_.redraw_panel();
      return current_removed ? CMD_STOP : 0;
    }
    case CmdPlayEntry:
      if (value < 0 || value >= list_.count()) return 0;
      return list_.set_current(static_cast<int>(value), skip()) ? CMD_LOAD_FILE : 0;
    case CmdMoveEntry:
      list_.move_selected(static_cast<int>(value));
      host_.redraw_panel();
      return 0;
    case CmdClearList:
      list_.clear();
      host_.redraw_panel();
      return CMD_STOP;
    case CmdShowDocs:
      host_.load_documents(static_cast<int>(value));
      host_.show_document_window(true);
      return 0;
    default:
      return 0;
  }
}
