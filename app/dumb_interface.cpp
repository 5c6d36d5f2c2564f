/*
 * Plain text front end: prints messages, song texts and a running time to one stream and plays the
 * list without reading commands. Lyrics and the time display may leave the cursor in mid-line;
 * line_open_ records that, and the next message or close() ends the line first. open() chooses the
 * stream, so it comes before playing. The list loop is a free function that takes any Player.
 */
#include "app/dumb_interface.h"

#include <cstring>

#include "base/output_format.h"
#include "base/playback_driver.h"
#include "base/player.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "platform/platform.h"

DumbInterface::DumbInterface(Player& player)
    : ControlInterface("dumb interface", 'd', 1, 0, 0), player_(player) {}

int DumbInterface::open(int /*using_stdin*/, int using_stdout) {
  // When the music goes to standard output the text must keep out of it.
  stream_ = using_stdout ? standard_error : standard_output;
  // No playing time equals -1, so the first time event is always printed.
  last_second_ = -1;
  line_open_ = false;
  opened = 1;
  return 0;
}

void DumbInterface::end_open_line() {
  if (!line_open_) return;
  std::fputs(SONDREL_NEWLINE, stream());
  line_open_ = false;
}

// A second call does nothing, as `opened` is 0 by then. The stream is flushed but not closed here.
void DumbInterface::close() {
  if (opened) end_open_line();
  if (opened && stream_) std::fflush(stream_);
  opened = 0;
}

int DumbInterface::read_command(int* value) {
  if (value) *value = 0;
  return CMD_NONE;
}

int DumbInterface::vmessage(int kind, int level, const char* format, va_list args) {
  // Messages that are not shown are not counted either.
  if (!shows(kind, level)) return 0;
  if (kind == MSG_WARNING || kind == MSG_ERROR || kind == MSG_FATAL) player_.core.message_count++;
  end_open_line();
  FILE* f = stream();
  std::vfprintf(f, format, args);
  std::fputs(SONDREL_NEWLINE, f);
  if (opened) std::fflush(f);
  return 0;
}

int play_list_in_order(Player& player, const std::vector<std::string>& list, bool loop) {
  const size_t count = list.size();
  for (;;) {
    size_t i = 0;
    while (i < count) {
      if (platform::interrupt_count().load() != 0) return 0;
      const PlayResult result = player.core.playback->play_file(list[i].c_str());
      if (result.command == CMD_QUIT) return 0;
      // Steps back one song; at the first song, it plays that one again.
      if (result.command == CMD_REALLY_PREVIOUS) {
        if (i > 0) i--;
        continue;
      }
      i++;
    }
    // The list has been played through, but output may still be sounding; it finishes before the
    // next round or the return.
    player.core.playback->wait_output_done();
    // An empty list must stop here, or looping would spin without playing anything.
    if (!loop || count == 0) break;
  }
  return 0;
}

int DumbInterface::play_files(const std::vector<std::string>& list) {
  return play_list_in_order(player_, list, (flags & FlagLoop) != 0);
}

void DumbInterface::print_text(int index) {
  const char* entry = player_.midi.texts.entry(index);
  if (!entry) return;
  // The first byte of an entry is the event type and the text starts after it.
  const int type = static_cast<unsigned char>(entry[0]);
  const char* text = entry + 1;
  FILE* f = stream();
  if (type == ME_CHORUS_TEXT || type == ME_INSERT_TEXT) {
    // The carriage return makes each text overwrite the one before on the same line.
    std::fprintf(f, "\r%s", text);
  } else if (type == ME_KARAOKE_LYRIC) {
    // A leading '/' or '\' in a lyric marks a new line and is not printed itself.
    if (text[0] == '/' || text[0] == '\\') {
      std::fprintf(f, "\n%s", text + 1);
    } else if (text[0] == '@' && text[1] == 'L') {
      std::fprintf(f, "\nLanguage: %s\n", text + 2);
    } else if (text[0] == '@' && text[1] == 'T') {
      std::fprintf(f, "Title: %s\n", text + 2);
    } else if (text[0] == '@') {
      std::fprintf(f, "%s\n", text);
    } else {
      std::fputs(text, f);
    }
  } else {
    std::fputs(text, f);
  }
  // The texts above that end in a newline close their line; the others
  // leave it open for the next text.
  const size_t length = std::strlen(text);
  const bool closed = (type == ME_KARAOKE_LYRIC && text[0] == '@') ||
                      (length > 0 && text[length - 1] == '\n');
  // An open line makes the next message start with a newline instead of running into the lyric.
  line_open_ = !closed;
  std::fflush(f);
}

void DumbInterface::notify(const NotifyEvent* event) {
  switch (event->kind) {
    case NOTIFY_LOADING:
      if (verbosity >= 0 || trace)
        message(MSG_INFO, LEVEL_NORMAL, "Playing %s",
                reinterpret_cast<const char*>(event->value1)
                    ? reinterpret_cast<const char*>(event->value1)
                    : "");
      break;
    case NOTIFY_PLAY_START:
      if (trace) {
        int32_t rate = 0;
        // Without a play mode the rate stays 0 and the fallback below replaces it, which keeps the
        // division valid.
        if (player_.out.play_mode) rate = player_.out.play_mode->rate;
        rate = output_rate_or_fallback(rate);
        // The event gives the length in samples: 8820000 at 44100 Hz is 200 s, printed as 3 min 20
        // s.
        long secs = static_cast<long>(event->value1 / rate);
        message(MSG_INFO, LEVEL_NORMAL, "Total playing time: %3d min %02d s",
                static_cast<int>(secs / 60), static_cast<int>(secs % 60));
      }
      last_second_ = -1;
      break;
    case NOTIFY_TIME:
      if (trace) {
        int secs = static_cast<int>(event->value1);
        // Printed only when the second changes, however often the event comes; the carriage return
        // rewrites the time in place.
        if (secs != last_second_) {
          last_second_ = secs;
          FILE* f = stream();
          std::fprintf(f, "\r%3d:%02d", secs / 60, secs % 60);
          line_open_ = true;
          std::fflush(f);
        }
      }
      break;
    case NOTIFY_TEXT:
      print_text(static_cast<int>(event->value1));
      break;
    default:
      break;
  }
}
