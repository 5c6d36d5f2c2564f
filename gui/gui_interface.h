// The window interface ("Win32 GUI interface", letter 'w'): the control
// interface that runs the player on the thread that entered the core while
// the windows run on a thread of their own.  The windows reach the player
// only through the CommandQueue; the player carries out the window requests
// (codes 1000 and up) itself, and fills the PanelState from the
// notifications.  Nothing here draws: the window side is reached through
// GuiHost, and the playlist through GuiPlaylist, so the whole bridge runs
// without windows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/control.h"
#include "gui/command_queue.h"
#include "gui/gui_timer.h"
#include "gui/panel_model.h"
#include "synth/notify_queue.h"

struct Player;

// Window requests carried out on the player thread.
enum {
  CmdDropFiles = 1000,     // drop handle
  CmdAddFiles = 1001,      // multi-selection path text
  CmdLoadPlaylist = 1002,  // multi-selection path text
  CmdSavePlaylist = 1003,  // path text
  CmdCycleCanvas = 1004,
  CmdApplySettings = 1005,
  CmdRemoveEntry = 1006,  // offset from the list selection (0 or -1)
  CmdRefreshList = 1007,
  CmdUniq = 1008,
  CmdRefine = 1009,
  CmdPlayEntry = 1010,  // playlist index
  CmdMoveEntry = 1011,  // 1 push, -1 pop
  CmdClearList = 1012,
  CmdShowDocs = 1013,  // playlist index
  GUI_REQUEST_FIRST = CmdDropFiles,
};

// The flags of the 'w' entry of the interface table.
inline constexpr int GUI_DEFAULT_FLAGS = FlagLoop | FlagAutoStart | FlagDragStart;  // 0x29

// The playlist as the bridge uses it.  "skip" below means: move past
// entries that cannot be played.
class GuiPlaylist {
 public:
  virtual ~GuiPlaylist() = default;
  virtual int count() const = 0;
  virtual bool has_playable() const = 0;
  virtual int current() const = 0;
  virtual std::string path(int index) const = 0;
  // Makes the entry current (with skip, the first playable one from there
  // on); false when there is none.
  virtual bool set_current(int index, bool skip) = 0;
  // Moves the current index on or back; false when it cannot move.
  virtual bool next(bool skip) = 0;
  virtual bool previous(bool skip) = 0;
  // Adds names (with `expand`, directories, archives and play-list files
  // are expanded); duplicates are dropped with `unique`, unplayable files
  // with `refine`.  Returns how many entries were added.
  virtual int add(const std::vector<std::string>& names, bool expand, bool unique, bool refine) = 0;
  virtual bool remove(int index) = 0;
  // Drop duplicates / unplayable entries: how many went; `current_removed`
  // tells whether the current entry was among them.
  virtual int uniq(bool* current_removed) = 0;
  virtual int refine(bool* current_removed) = 0;
  virtual void clear() = 0;
  // The list window's selection, and pushing or popping the selected entry.
  virtual int selection() const = 0;
  virtual void move_selected(int direction) = 0;
};

// The window side.  Every operation has a do-nothing default, so a model
// without windows (and the tests) override only what they watch.
class GuiHost : public PanelView {
 public:
  // Starts the window thread (open) and stops it (close, at most 5 s).
  virtual int start_windows() { return 0; }
  virtual void stop_windows() {}
  virtual void append_console(const std::string& /*text*/) {}
  virtual void message_box(const std::string& /*text*/, const char* /*caption*/) {}
  virtual void show_console() {}
  virtual void select_list_entry(int /*index*/) {}
  virtual void rebuild_list() {}
  virtual void cycle_canvas() {}
  // Loads the documents of a playlist entry; true when it has some.
  virtual bool load_documents(int /*index*/) { return false; }
  virtual void show_document_window(bool /*show*/) {}
  // The setting "DocWndIndependent".
  virtual bool documents_independent() const { return false; }
  // The names of a file drop (each at most 511 characters), and its release.
  virtual std::vector<std::string> dropped_files(intptr_t /*handle*/) { return {}; }
  virtual void release_drop(intptr_t /*handle*/) {}
  // The apply step of the settings.
  virtual void apply_settings() {}
  // The pause button's pressed look.
  virtual void set_pause_look(bool /*pressed*/) {}
  // The player started or ended a file (the Play button follows it); called
  // on the player thread.
  virtual void playing_changed(bool /*playing*/) {}
};

// The user actions of the windows, each turned into queue entries by
// GuiInterface::user_action.
enum class GuiAction {
  Stop,
  Pause,
  Play,
  Previous,
  Next,
  Forward,  // pressed: at once, then every repeat_period while held
  Back,
  SeekReleased,    // the Forward or Back button is let go
  TimeBarMoved,    // argument: the bar position in seconds
  VolumeBarMoved,  // argument: the bar position
  DropFiles,       // argument: the drop handle
  OpenFiles,       // argument: the multi-selection path text
  LoadPlaylist,    // argument: the multi-selection path text
  SavePlaylist,    // argument: the path text
  CanvasDoubleClick,
  ApplyPreferences,
  ListShown,
};

class GuiInterface : public ControlInterface, public NotifyRunListener {
 public:
  GuiInterface(Player& player, GuiPlaylist& playlist, GuiHost& host);
  ~GuiInterface() override;

  int open(int using_stdin, int using_stdout) override;
  void close() override;
  int play_files(const std::vector<std::string>& list) override;
  int read_command(int* value) override;
  int vmessage(int kind, int level, const char* format, va_list args) override;
  void notify(const NotifyEvent* event) override;

  // Window side: the queue entries of a user action.  Returns 0, or -1 when
  // a file request is already in flight (the dialog is not to start).
  int user_action(GuiAction action, intptr_t argument = 0);
  CommandQueue& queue() { return queue_; }
  // The amplification and output rate as the window thread may read them.
  int amplification() const { return amplification_.load(); }
  intptr_t output_rate() const { return output_rate_.load(); }

  // The request handler (player thread): a playback command, or 0.
  int handle_request(int command, intptr_t value);

  // The end of the window thread: stop, the exit timer, then (after at most
  // five waits of 200 ms while a file plays) quit.  Nothing while the
  // windows are restarting.
  void windows_closed();

  // The repeat of a held seek button, the delay after which a closed window
  // side ends the process, and how it ends it (exit status 0).
  std::chrono::milliseconds repeat_period{100};
  std::chrono::milliseconds exit_delay{10000};
  std::function<void()> exit_process;

  // A copy of the panel record and texts, taken under the panel lock (the
  // window thread draws from it).
  PanelState panel() const;
  PanelTexts panel_texts() const;
  // The refresh of the notification queue's every run.
  void refresh_panel();
  void notify_queue_ran() override;

  // Flags shared with the window thread.
  std::atomic<int> paused{0};
  std::atomic<int> playing{0};
  std::atomic<int> file_request_pending{0};
  std::atomic<int> apply_pending{0};
  std::atomic<int> restarting{0};

 private:
  int dispatch(int command, intptr_t value, bool* leave);
  int load_file();
  int next_file(bool* leave);
  bool output_is_open() const;
  int open_output();
  void close_output(bool discard);
  void add_names(const std::vector<std::string>& names, bool expand);
  int add_selection(const char* text, bool playlist_files);
  int save_playlist(const char* path);
  void set_playing(int value);
  void mark_panel_changed();
  // The output rate and amplification as the window thread may read them.
  void note_output_values();
  // The apply step, after which the panel shows the rate and amplification
  // it put into force.
  void apply_settings_now();
  bool skip() const { return !(flags & FlagNoContinue); }

  Player& player_;
  GuiPlaylist& list_;
  GuiHost& host_;
  CommandQueue queue_;
  int failures_ = 0;
  // From NOTIFY_LOADED (0) to NOTIFY_PLAY_END: the file plays rather than
  // loads (player thread).
  bool song_started_ = false;
  std::atomic<intptr_t> output_rate_{0};
  std::atomic<int> amplification_{0};
  int output_open_ = 0;
  mutable std::mutex panel_lock_;
  std::unique_ptr<PanelState> panel_;
  PanelTexts texts_;
  int32_t last_map_time_ = -1;  // playback time (output samples) of the last map draw
  std::mutex playing_lock_;
  std::condition_variable playing_done_;
  // After the queue: they push into it until they are stopped.
  GuiTimer repeat_timer_;
  GuiTimer exit_timer_;
};

// Makes the window interface over a playlist and a window side (both must
// outlive it).
std::unique_ptr<GuiInterface> make_gui_interface(Player& player, GuiPlaylist& playlist,
                                                 GuiHost& host);
