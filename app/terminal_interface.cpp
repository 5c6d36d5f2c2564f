/*
 * Shows playback as one status line that is rewritten in place and turns key presses into playback
 * commands; other systems get stubs. Notifications update the stored song, time and voice figures
 * and redraw the line, while messages erase it, print, and draw it again below. Keys are polled
 * without blocking, after any command that was put back. open has to run first, since it picks the
 * stream and switches the terminal to raw reading.
 */
#include "app/terminal_interface.h"

#if defined(__linux__)

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/dumb_interface.h"
#include "base/playback_driver.h"
#include "base/player.h"
#include "base/settings.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"

namespace {

constexpr int SEEK_SECONDS = 5;
constexpr int VOLUME_STEP = 10;  // percent of amplification per key

// The cut at the last '#' comes first, then the one at the last '/': "a.zip#dir/b.mid" becomes
// "dir/b.mid", then "b.mid". Null gives an empty string, which show_status takes as no song.
std::string base_name(const char* name) {
  std::string s = name ? name : "";
  const size_t hash = s.rfind('#');
  if (hash != std::string::npos) s.erase(0, hash + 1);
  const size_t slash = s.find_last_of('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  return s;
}

class TerminalInterface final : public ControlInterface {
 public:
  // Traced by default: the time and voices follow the audio heard.
  explicit TerminalInterface(Player& player)
      : ControlInterface("terminal interface", 'T', 0, 1, 0), player_(player) {}
  // Covers an interface destroyed without close; after a close, raw_ is already false and this
  // does nothing.
  ~TerminalInterface() override { restore_terminal(); }

  int open(int using_stdin, int using_stdout) override {
    // When standard output is in use for something else, the status line goes to standard error to
    // stay out of it.
    stream_ = using_stdout ? stderr : stdout;
    line_open_ = false;
    paused_ = false;
    // If any of these tests fails, raw_ stays false: playback still works, but read_command never
    // touches standard input.
    if (!using_stdin && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      // No line editing and no echo; signals (Ctrl-C) stay.  A read returns
      // at once with what is there.
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_ = true;
    }
    opened = 1;
    return 0;
  }

  void close() override {
    if (opened) {
      end_line();
      std::fflush(stream_);
    }
    restore_terminal();
    opened = 0;
  }

  int play_files(const std::vector<std::string>& list) override {
    return play_list_in_order(player_, list, (flags & FlagLoop) != 0);
  }

  int read_command(int* value) override {
    if (value) *value = 0;
    // This comes before the raw_ test, so a put-back command is returned even when no keys can be
    // read.
    if (held_command_ != CMD_NONE) {
      const int command = held_command_;
      held_command_ = CMD_NONE;
      if (value) *value = held_value_;
      return command;
    }
    if (!raw_) return CMD_NONE;
    unsigned char c = 0;
    // Bytes without a command are skipped, so the three bytes of an arrow key normally pass in one
    // call. If they arrive split, escape_ carries the state into the next call.
    while (::read(STDIN_FILENO, &c, 1) == 1) {
      const int command = key_command(c, value);
      if (command != CMD_NONE) return command;
    }
    return CMD_NONE;
  }

  // There is a single slot: a second command put back before the next read replaces the first.
  void put_back_command(int command, int value) override {
    held_command_ = command;
    held_value_ = value;
  }

  int vmessage(int kind, int level, const char* format, va_list args) override {
    if (!shows(kind, level)) return 0;
    // Counted only after the shows test, so a warning hidden by the verbosity is not counted.
    if (kind == MSG_WARNING || kind == MSG_ERROR || kind == MSG_FATAL)
      player_.core.message_count++;
    FILE* f = opened ? stream_ : stderr;
    if (opened) clear_line();
    std::vfprintf(f, format, args);
    std::fputc('\n', f);
    if (opened) {
      show_status();
      std::fflush(f);
    }
    return 0;
  }

  void notify(const NotifyEvent* event) override {
    switch (event->kind) {
      case NOTIFY_LOADING: {
        // Moves to a new line instead of erasing, so what was last shown stays on the screen.
        end_line();
        const char* name = reinterpret_cast<const char*>(event->value1);
        song_ = base_name(name);
        seconds_ = 0;
        total_ = 0;
        voices_ = 0;
        paused_ = false;
        if (verbosity >= 0) message(MSG_INFO, LEVEL_NORMAL, "Playing %s", name ? name : "");
        break;
      }
      case NOTIFY_PLAY_START: {
        int32_t rate = player_.out.play_mode ? player_.out.play_mode->rate : 0;
        if (rate <= 0) rate = 32000;
        // Dividing by the rate gives whole seconds: at 32000, a value1 of 4000000 gives 125, shown
        // as 2:05.
        total_ = static_cast<int>(event->value1 / rate);
        show_status();
        break;
      }
      case NOTIFY_PLAY_END:
        show_status();
        end_line();
        break;
      case NOTIFY_TIME:
        // While paused the time is the pause position (the times of audio
        // dropped at the pause may still come through).
        if (paused_) break;
        seconds_ = static_cast<int>(event->value1);
        voices_ = static_cast<int>(event->value2);
        show_status();
        break;
      case NOTIFY_PAUSE:
        paused_ = event->value1 != 0;
        // A negative value2 carries no position and leaves the shown time alone.
        if (event->value2 >= 0) seconds_ = static_cast<int>(event->value2);
        show_status();
        break;
      case NOTIFY_MASTER_VOLUME:
        show_status();
        break;
      case NOTIFY_MAX_VOICES:
        max_voices_ = static_cast<int>(event->value1);
        show_status();
        break;
      default:
        break;
    }
  }

 private:
  // One key (or one byte of an arrow key's escape sequence).
  int key_command(unsigned char c, int* value) {
    // escape_ is 1 after the escape byte and 2 after a following '[' or 'O'. The byte after an
    // escape is consumed either way, so it never acts as a plain key.
    if (escape_ == 1) {
      escape_ = c == '[' || c == 'O' ? 2 : 0;
      return CMD_NONE;
    }
    if (escape_ == 2) {
      escape_ = 0;
      if (c == 'C' || c == 'D') {
        // The distance is in output samples, 5 * 44100 = 220500 at 44100 Hz. It is positive both
        // ways; the command gives the direction, unlike the volume keys, which use the sign.
        if (value) *value = SEEK_SECONDS * output_rate();
        return c == 'C' ? CMD_FORWARD : CMD_BACK;
      }
      return CMD_NONE;
    }
    switch (c) {
      case 0x1b:
        escape_ = 1;
        return CMD_NONE;
      case ' ':
        return CMD_TOGGLE_PAUSE;
      case 'n':
        return CMD_NEXT;
      case 'p':
        return CMD_PREVIOUS;
      case '+':
      case '=':
        if (value) *value = VOLUME_STEP;
        return CMD_CHANGE_VOLUME;
      case '-':
        if (value) *value = -VOLUME_STEP;
        return CMD_CHANGE_VOLUME;
      case 'q':
        return CMD_QUIT;
      default:
        return CMD_NONE;
    }
  }

  int32_t output_rate() const {
    const int32_t rate = player_.out.play_mode ? player_.out.play_mode->rate : 0;
    return rate > 0 ? rate : 32000;
  }

  void clear_line() {
    // Returns to the first column and erases to the end of the line, so a shorter text leaves no
    // remains of a longer one.
    if (line_open_) std::fputs("\r\033[K", stream_);
    line_open_ = false;
  }

  void end_line() {
    if (line_open_) std::fputc('\n', stream_);
    line_open_ = false;
  }

  void show_status() {
    // Nothing is drawn until NOTIFY_LOADING has given a song name.
    if (!opened || song_.empty()) return;
    char text[512];
    // snprintf cuts an overlong song name to fit the buffer. Until a positive NOTIFY_MAX_VOICES
    // arrives, the voice limit comes from the settings.
    std::snprintf(text, sizeof text, "%s  %d:%02d / %d:%02d  voices %d/%d  volume %d%%%s",
                  song_.c_str(), seconds_ / 60, seconds_ % 60, total_ / 60, total_ % 60, voices_,
                  max_voices_ > 0 ? max_voices_ : player_.settings.voices, player_.settings.amplification,
                  paused_ ? "  [paused]" : "");
    std::fprintf(stream_, "\r\033[K%s", text);
    std::fflush(stream_);
    line_open_ = true;
  }

  void restore_terminal() {
    // saved_ holds real settings only once open has set raw_; without this test, zeroed settings
    // could be applied.
    if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    raw_ = false;
  }

  Player& player_;
  FILE* stream_ = stdout;
  termios saved_{};
  bool raw_ = false;
  bool line_open_ = false;
  bool paused_ = false;
  int escape_ = 0;
  int held_command_ = CMD_NONE, held_value_ = 0;
  std::string song_;
  int seconds_ = 0, total_ = 0, voices_ = 0, max_voices_ = 0;
};

}  // namespace

bool terminal_interface_built() { return true; }

std::unique_ptr<ControlInterface> make_terminal_interface(Player& player) {
  return std::make_unique<TerminalInterface>(player);
}

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

#else

bool terminal_interface_built() { return false; }

std::unique_ptr<ControlInterface> make_terminal_interface(Player&) { return nullptr; }

bool standard_output_is_terminal() { return false; }

#endif
