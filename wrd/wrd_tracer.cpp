/*
 * Turns gathered WRD commands into something a user can see. A shared formatter, wrd_command_line,
 * rebuilds the script notation of a command from its code and values, and the tracers send that
 * text to the player's messages. The dumb tracer does so for whatever the formatter knows, while
 * the TTY tracer first carries out text, colour, cursor and clearing commands as terminal escape
 * sequences and reports only a chosen set of the rest. Values are read by 1-based number with 0
 * for a missing one, so a short command still yields a full line.
 */
#include "wrd/wrd_tracer.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/player.h"
#include "io/text_code.h"
#include "midi/midi_state.h"
#include "wrd/wrd_codes.h"

namespace {

// Value n (numbered from 1) of a command; 0 when fewer were gathered.
int value_at(int count, const int* values, int n) {
  return n >= 1 && n <= count ? values[n - 1] : 0;
}

// The stored text that value 1 refers to ("" when there is no entry).
std::string script_text(const Player& player, int count, const int* values) {
  const char* t = player.midi.texts.text(value_at(count, values, 1));
  return t ? t : "";
}

// Used for TEXT and REM, the commands whose text is meant for reading; the other text commands
// show their stored bytes unconverted.
std::string display_text(const Player& player, const std::string& text) {
  return convert_output_text(player, text.data(), text.size());
}

// The format must hold exactly one int conversion. The part, prefix included, is limited to 31
// characters, which the short formats used here stay below even for the longest int.
void append_format(std::string* out, const char* format, int value) {
  char part[32];
  std::snprintf(part, sizeof part, format, value);
  *out += part;
}

// "@NAME(v1,v2,...)" with n decimal values.
std::string decimal_list(const char* name, int n, int count, const int* values) {
  std::string line = std::string("@") + name + "(";
  for (int i = 1; i <= n; i++)
    append_format(&line, i == 1 ? "%d" : ",%d", value_at(count, values, i));
  return line + ")";
}

// The table is indexed by code minus WRD_EFONTM, so an entry inserted or removed without the
// matching code would shift every later name and value count.
struct CaretCommand {
  const char* name;
  int values;
};
// Codes WRD_EFONTM..WRD_EXCOPY in order.
constexpr CaretCommand CARET_COMMANDS[] = {
    {"FONTM", 1}, {"FONTP", 4},    {"FONTR", 17}, {"GSC", 1},     {"LINE", 1},
    {"PAL", 2},   {"REGSAVE", 17}, {"SCROLL", 2}, {"TEXTDOT", 1}, {"TMODE", 1},
    {"TSCRL", 1}, {"VCOPY", 9},    {"VSGE", 4},   {"VSRES", 1},   {"XCOPY", 14},
};

// The lines shown in a block of this size are cut to fit it.
constexpr size_t LINE_BLOCK = 8192;

}  // namespace

// Returns false, with the line left empty, for a code that has no text form; callers then show
// nothing. The previous content of the line is dropped in either case.
bool wrd_command_line(const Player& player, int code, int count, const int* values,
                      std::string* line) {
  auto v = [&](int n) { return value_at(count, values, n); };
  char buffer[256];
  // For commands made only of a few numbers, which fit the fixed buffer. Commands with a script
  // text are joined as strings instead, since that text can have any length and must not be read
  // as a format.
  auto put = [&](const char* format, auto... args) {
    std::snprintf(buffer, sizeof buffer, format, args...);
    *line = buffer;
  };
  line->clear();
  switch (code) {
    case WRD_TEXT:
      *line = display_text(player, script_text(player, count, values));
      break;
    case WRD_COLOR:
      put("@COLOR(%d)", v(1));
      break;
    case WRD_ESC:
      *line = "@ESC(" + script_text(player, count, values) + ")";
      break;
    case WRD_EXEC:
      *line = "@EXEC(" + script_text(player, count, values) + ")";
      break;
    case WRD_FADE:
      put("@FADE(%d,%d,%d)", v(1), v(2), v(3));
      break;
    case WRD_GCIRCLE:
      *line = decimal_list("GCIRCLE", 6, count, values);
      break;
    case WRD_GCLS:
      put("@GCLS(%d)", v(1));
      break;
    case WRD_GINIT:
      *line = "@GINIT()";
      break;
    case WRD_GLINE:
      *line = decimal_list("GLINE", 7, count, values);
      break;
    case WRD_GMODE:
      put("@GMODE(%d)", v(1));
      break;
    case WRD_GMOVE:
      *line = decimal_list("GMOVE", 9, count, values);
      break;
    case WRD_GON:
      put("@GON(%d)", v(1));
      break;
    case WRD_GSCREEN:
      put("@GSCREEN(%d,%d)", v(1), v(2));
      break;
    case WRD_INKEY:
      *line = "@INKEY - begin";
      break;
    case WRD_LOCATE:
      put("@LOCATE(%d,%d)", v(1), v(2));
      break;
    case WRD_MAG: {
      *line = "@MAG(" + script_text(player, count, values) + ",";
      // Only values 2 and 3 can be left out in the script and then show as "*"; values 4 and 5 are
      // printed as numbers whatever they hold.
      for (int i = 2; i <= 3; i++) {
        if (v(i) == WRD_NO_VALUE)
          *line += "*,";
        else
          append_format(line, "%d,", v(i));
      }
      append_format(line, "%d,", v(4));
      append_format(line, "%d)", v(5));
      break;
    }
    case WRD_PAL: {
      // Value 1 and the 16 that follow are written as hex with at least three digits, so 4095
      // becomes "fff" and 10 becomes "00a".
      std::string text;
      append_format(&text, "@PAL(%03x", v(1));
      for (int i = 2; i <= 17; i++) append_format(&text, ",%03x", v(i));
      *line = text + ")";
      break;
    }
    case WRD_PALCHG:
      *line = "@PALCHG(" + script_text(player, count, values) + ")";
      break;
    case WRD_PALREV:
      put("@PALREV(%d)", v(1));
      break;
    case WRD_PATH:
      *line = "@PATH(" + script_text(player, count, values) + ")";
      break;
    case WRD_PLOAD:
      *line = "@PLOAD(" + script_text(player, count, values) + ")";
      break;
    case WRD_REM:
      *line = "@REM " + display_text(player, script_text(player, count, values));
      break;
    case WRD_REMARK:
      *line = "@REMARK(" + script_text(player, count, values) + ")";
      break;
    case WRD_SCROLL:
      *line = decimal_list("SCROLL", 7, count, values);
      break;
    case WRD_STARTUP:
      put("@STARTUP(%d)", v(1));
      break;
    case WRD_TCLS:
      *line = decimal_list("TCLS", 6, count, values);
      break;
    case WRD_TON:
      put("@TON(%d)", v(1));
      break;
    case WRD_FADESTEP:
      put("@FADESTEP(%d/%d)", v(1), 12);
      break;
    case WRD_INKEY_END:
      *line = "@INKEY - end";
      break;
    default:
      // The range test keeps the table index valid. SCROLL has two values, so 3 and WRD_NO_VALUE
      // give "^SCROLL(3,*)".
      if (code >= WRD_EFONTM && code <= WRD_EXCOPY) {
        const CaretCommand& c = CARET_COMMANDS[code - WRD_EFONTM];
        *line = std::string("^") + c.name + "(";
        for (int i = 1; i <= c.values; i++) {
          if (i > 1) *line += ',';
          if (v(i) == WRD_NO_VALUE)
            *line += '*';
          else
            append_format(line, "%d", v(i));
        }
        *line += ')';
        break;
      }
      return false;
  }
  // A line of 8192 bytes or more keeps its first 8191, leaving one byte of the block for the
  // terminator.
  if (line->size() >= LINE_BLOCK) line->resize(LINE_BLOCK - 1);
  return true;
}

// ---- dumb tracer ----------------------------------------------------------

int DumbWrdTracer::open(const char*) {
  opened = 1;
  key_wait_ = 0;
  return 0;
}

void DumbWrdTracer::apply(int code, int count, const int* values) {
  // Preloads leave before the key wait test, so they print neither a star nor a message.
  if (code == WRD_MAG_PRELOAD || code == WRD_PLOAD_PRELOAD) return;
  // Tested before the state changes below: the INKEY that starts a wait prints no star for itself,
  // while the INKEY_END or STARTUP that ends it still prints one.
  if (key_wait_) {
    std::fputs("* ", out_);
    std::fflush(out_);
  }
  if (code == WRD_INKEY) key_wait_ = 1;
  if (code == WRD_STARTUP || code == WRD_INKEY_END) key_wait_ = 0;
  std::string line;
  // Passed through "%s" so that a percent sign in a script text is not taken as a conversion.
  if (wrd_command_line(player_, code, count, values, &line))
    player_.message(MSG_INFO, LEVEL_VERBOSE, "%s", line.c_str());
}

void DumbWrdTracer::end() { key_wait_ = 0; }

int DumbWrdTracer::close() {
  opened = 0;
  key_wait_ = 0;
  return 0;
}

// ---- TTY tracer -----------------------------------------------------------

namespace {

// COLOR 16..23 are the eight foreground colours in the order of the
// display hardware; the terminal's order differs.
constexpr int TTY_COLOUR_ORDER[8] = {0, 1, 4, 5, 2, 3, 6, 7};
// The widest row TCLS draws (characters).
constexpr int TTY_MAX_ROW = 1023;

// Codes outside this list that apply does not handle itself, such as the caret commands, are
// dropped silently.
bool tty_shows_as_message(int code) {
  switch (code) {
    case WRD_EXEC:
    case WRD_FADE:
    case WRD_GCIRCLE:
    case WRD_GCLS:
    case WRD_GINIT:
    case WRD_GLINE:
    case WRD_GMODE:
    case WRD_GMOVE:
    case WRD_GON:
    case WRD_GSCREEN:
    case WRD_INKEY:
    case WRD_MAG:
    case WRD_PAL:
    case WRD_PALCHG:
    case WRD_PALREV:
    case WRD_PATH:
    case WRD_PLOAD:
    case WRD_REM:
    case WRD_REMARK:
    case WRD_SCROLL:
    case WRD_TON:
    case WRD_FADESTEP:
    case WRD_INKEY_END:
      return true;
    default:
      return false;
  }
}

}  // namespace

int TtyWrdTracer::open(const char*) {
  opened = 1;
  return 0;
}

void TtyWrdTracer::apply(int code, int count, const int* values) {
  auto v = [&](int n) { return value_at(count, values, n); };
  switch (code) {
    case WRD_TEXT: {
      // Script texts are Shift_JIS; half-width katakana stay half-width.
      const std::string text = script_text(player_, count, values);
      // Allows six output bytes per input byte; the extra 7 keep the buffer non-empty for an empty
      // text.
      std::vector<char> shown(6 * text.size() + 7);
      code_convert(player_, text.c_str(), shown.data(), shown.size(), "SJIS", TEXT_CODE_K_FORM);
      std::fputs(shown.data(), out_);
      std::fflush(out_);
      return;
    }
    case WRD_COLOR: {
      int c = v(1);
      // Maps to the terminal's foreground codes 30..37: 18 has index 2, which gives 4 and so code
      // 34. Other values are sent unchanged.
      if (c >= 16 && c <= 23) c = 30 + TTY_COLOUR_ORDER[c - 16];
      std::fprintf(out_, "\033[%dm", c);
      // Keeps the translated code, which clear_text_area sends again after drawing in its own
      // colour.
      colour_ = c;
      return;
    }
    case WRD_ESC:
      std::fprintf(out_, "\033[%s", script_text(player_, count, values).c_str());
      return;
    case WRD_LOCATE:
      // The terminal wants the row first, the script gives the column first: LOCATE(10,5) sends
      // "5;10H".
      std::fprintf(out_, "\033[%d;%dH", v(2), v(1));
      return;
    case WRD_STARTUP:
      player_.message(MSG_INFO, LEVEL_DEBUG, "@STARTUP(%d)", v(1));
      // Resets the attributes, moves the cursor home and erases from there to the end of the
      // screen.
      std::fputs("\033[0m\033[H\033[J", out_);
      std::fflush(out_);
      return;
    case WRD_TCLS:
      clear_text_area(count, values);
      return;
    case WRD_LINE_END:
      std::fputc('\n', out_);
      return;
    default:
      break;
  }
  if (!tty_shows_as_message(code)) return;
  std::string line;
  if (wrd_command_line(player_, code, count, values, &line))
    player_.message(MSG_INFO, LEVEL_DEBUG, "%s", line.c_str());
  if (code == WRD_GLINE) std::fflush(out_);
}

// TCLS x1, y1, x2, y2, colour, fill: rows y1..y2 from column x1 filled with
// x2 - x1 fill characters.  A reversed or empty range draws empty rows; a
// row is at most 1023 characters.
void TtyWrdTracer::clear_text_area(int count, const int* values) {
  auto v = [&](int n) { return value_at(count, values, n); };
  const int x1 = v(1), y1 = v(2), x2 = v(3), y2 = v(4), colour = v(5);
  // Saves the cursor position, restored below, so text after the clearing continues where it was.
  std::fputs("\0337", out_);
  // Colours 0..7 become foreground codes 30..37; from 8 on they become background codes, 8 giving
  // 40 and 15 giving 47.
  std::fprintf(out_, "\033[%dm", colour <= 7 ? colour + 30 : colour + 32);
  // Column x2 itself is not filled: x1 = 1 and x2 = 80 give 79 characters.
  int width = x2 - x1;
  if (width < 0) width = 0;
  if (width > TTY_MAX_ROW) width = TTY_MAX_ROW;
  const std::string row(static_cast<size_t>(width), static_cast<char>(v(6) & 0xFF));
  for (int y = y1; y <= y2; y++) std::fprintf(out_, "\033[%d;%dH%s", y, x1, row.c_str());
  std::fputs("\0338", out_);
  std::fprintf(out_, "\033[%dm", colour_);
  std::fflush(out_);
}

// Leaves the terminal with default attributes on a new line; flushing is left to later output or
// to close.
void TtyWrdTracer::end() { std::fputs("\033[0m\n", out_); }

int TtyWrdTracer::close() {
  std::fputs("\033[0m", out_);
  std::fflush(out_);
  opened = 0;
  return 0;
}

std::vector<std::unique_ptr<WrdTracer>> make_wrd_tracers(Player& player) {
  std::vector<std::unique_ptr<WrdTracer>> list;
  list.push_back(std::make_unique<TtyWrdTracer>(player));
  list.push_back(std::make_unique<DumbWrdTracer>(player));
  list.push_back(std::make_unique<NullWrdTracer>());
  return list;
}
