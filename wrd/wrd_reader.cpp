/*
 * Turns the text of a WRD script into timed events in the player's event list. The file is found
 * from reader options or the MIDI file's name, then read line by line; each line is split into
 * text or commands, and each command writes its values at the current tick or moves that tick.
 * Time is kept in ticks and in measures, which follow the song's time signatures. Effects that
 * fall due later wait in a queue and are written as time moves past them. Once the event list
 * overflows, nothing more is written.
 */
#include "wrd/wrd_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/player.h"
#include "io/common.h"
#include "io/text.h"
#include "midi/event.h"
#include "midi/midi_state.h"
#include "platform/platform.h"
#include "wrd/wrd_codes.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// Ticks never go beyond this (scripts that wait for absurd measures stop
// here instead of overflowing the event times).
constexpr int64_t WRD_MAX_TICK = 0x3FFFFFFF;
// Together with WRD_TEXT_MAX this leaves 254 bytes for the content of a line and one for its LF.
constexpr size_t WRD_LINE_MAX = 255;  // bytes of one line, LF included
constexpr size_t WRD_TEXT_MAX = 254;  // bytes of a text or value text
constexpr int WRD_MAX_SIGNATURES = 255;
constexpr int WRD_MAX_OPTION_ITEMS = 32;
constexpr int WRD_MIDI_BYTES = 32;
constexpr unsigned char WRD_END_OF_SCRIPT = 0x1A;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alnum(unsigned char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Lead bytes of two-byte Shift-JIS characters. The second byte can have the value of a backslash
// or a '|', so character mode must step over both bytes together.
bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return s.substr(i);
}

// Digits accumulated without overflow (the value sticks at the limit).
int64_t add_digit(int64_t v, int d, int base) {
  // v is at most INT32_MAX on entry, so the product with 10 or 16 fits easily in 64 bits before it
  // is cut back.
  v = v * base + d;
  return v > INT32_MAX ? INT32_MAX : v;
}

// The leading decimal number (an optional sign), 0 when there is none.
int decimal(std::string_view s) {
  s = skip_blanks(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); i++)
    v = add_digit(v, s[i] - '0', 10);
  return static_cast<int>(negative ? -v : v);
}

// The first run of digits anywhere in the value; `none` when there is none.
int first_number(std::string_view s, int none) {
  // Anything before the digits is skipped, a minus sign too: "-5" gives 5 here, but -5 from
  // decimal. "x12y3" gives 12.
  size_t i = 0;
  while (i < s.size() && !is_digit(static_cast<unsigned char>(s[i]))) i++;
  if (i == s.size()) return none;
  int64_t v = 0;
  for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); i++)
    v = add_digit(v, s[i] - '0', 10);
  return static_cast<int>(v);
}

bool has_number(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return is_digit(static_cast<unsigned char>(c)); });
}

// Hexadecimal digits after an optional '-' (which negates).
int hex(std::string_view s) {
  s = skip_blanks(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    i++;
  }
  int64_t v = 0;
  for (; i < s.size() && is_hex(static_cast<unsigned char>(s[i])); i++)
    v = add_digit(v, hex_digit(static_cast<unsigned char>(s[i])), 16);
  return static_cast<int>(negative ? -v : v);
}

bool is_blank(std::string_view s) { return skip_blanks(s).empty(); }

// A caret command value: empty -> none, '$' and hex digits, else decimal.
int caret_value(std::string_view s) {
  s = skip_blanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return WRD_NO_VALUE;
  if (s[0] == '$') {
    // A lone '$' has no digits and counts as omitted, while "$FFF" gives 4095.
    if (s.size() == 1) return WRD_NO_VALUE;
    return hex(s.substr(1));
  }
  return decimal(s);
}

// The values of a command split at ',' and ';' (none for an empty text).
std::vector<std::string_view> split_values(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  size_t start = 0;
  // Runs one position past the end so that the last field is stored as well. Empty fields are
  // kept: "1,,3" gives three fields and "1," gives two. The views point into the caller's text,
  // which must outlive them.
  for (size_t i = 0; i <= s.size(); i++) {
    if (i == s.size() || s[i] == ',' || s[i] == ';') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The code of an upper-cased command name; -1 for an unknown one.
int name_code(const std::string& name) {
  // Only the letters that tell the known names apart are looked at, so a misspelt name still maps
  // to a command: anything beginning with C is COLOR. Positions past the end read as '\0', which
  // is how PAL, with no fourth letter, is separated from PALCHG and PALREV. PAL and SCROLL exist
  // with both sigils; command() picks the caret code.
  auto at = [&](size_t k) { return k < name.size() ? name[k] : '\0'; };
  const char c2 = at(1), c3 = at(2), c4 = at(3), c5 = at(4);
  switch (at(0)) {
    case 'C':
      return WRD_COLOR;
    case 'E':
      return c2 == 'N' ? WRD_END : c2 == 'S' ? WRD_ESC : WRD_EXEC;
    case 'F':
      return c2 == 'A' ? WRD_FADE : c5 == 'M' ? WRD_EFONTM : c5 == 'P' ? WRD_EFONTP : WRD_EFONTR;
    case 'G':
      if (c2 == 'O') return WRD_GON;
      if (c2 == 'S') return c4 == 'R' ? WRD_GSCREEN : WRD_EGSC;
      switch (c4) {
        case 'R':
          return WRD_GCIRCLE;
        case 'S':
          return WRD_GCLS;
        case 'I':
          return WRD_GINIT;
        case 'N':
          return WRD_GLINE;
        case 'D':
          return WRD_GMODE;
        default:
          return WRD_GMOVE;
      }
    case 'I':
      return WRD_INKEY;
    case 'L':
      return c3 == 'C' ? WRD_LOCATE : c3 == 'N' ? WRD_ELINE : WRD_LOOP;
    case 'M':
      return c2 == 'A' ? WRD_MAG : WRD_MIDI;
    case 'O':
      return WRD_OFFSET;
    case 'P':
      if (c4 == '\0') return WRD_PAL;
      if (c2 == 'L') return WRD_PLOAD;
      if (c3 == 'T') return WRD_PATH;
      return c4 == 'C' ? WRD_PALCHG : WRD_PALREV;
    case 'R':
      if (c3 == 'G') return WRD_EREGSAVE;
      if (c3 == 'S') return WRD_REST;
      return c4 == 'A' ? WRD_REMARK : WRD_REM;
    case 'S':
      return c4 == 'E' ? WRD_SCREEN : c4 == 'O' ? WRD_SCROLL : c4 == 'R' ? WRD_STARTUP : WRD_STOP;
    case 'T':
      switch (c2) {
        case 'C':
          return WRD_TCLS;
        case 'E':
          return WRD_ETEXTDOT;
        case 'M':
          return WRD_ETMODE;
        case 'O':
          return WRD_TON;
        default:
          return WRD_ETSCRL;
      }
    case 'V':
      return c3 == 'O' ? WRD_EVCOPY : c3 == 'G' ? WRD_EVSGE : WRD_EVSRES;
    case 'W':
      return c2 == 'A' ? WRD_WAIT : WRD_WMODE;
    case 'X':
      return WRD_EXCOPY;
    default:
      return -1;
  }
}

// One stretch of measures of equal length.
struct MeasureSegment {
  int64_t start;    // tick of its first measure
  int64_t measure;  // index of its first measure
  int64_t length;   // ticks per measure (at least 1)
};

// Reads one script from start to end. now_ is the position in ticks; measure_, position_ and
// length_ are derived from it by relocate, so now_ must be changed through advance or the two
// views of time drift apart.
class WrdReader {
 public:
  WrdReader(Player& player, URL* in) : p_(player), in_(in) {}
  void run();

 private:
  // ---- time model ----
  void build_measures();
  const MeasureSegment& segment_at_tick(int64_t tick) const;
  int64_t measure_start(int64_t measure) const;
  int64_t first_measure_from(int64_t tick) const;
  void relocate();
  void advance(int64_t d);
  void go_to_measure(int64_t measure) { advance(measure_start(measure) - now_); }
  void next_measure_start() { go_to_measure(measure_ + 1); }
  // Goes to a place inside the current measure, counted in 48ths of a quarter note from its start:
  // with 480 divisions, step 24 is tick 240 of the measure. It is limited to the measure's length,
  // and it moves backwards when the position is already past that place.
  void step(int s) {
    advance(std::min<int64_t>(length_, static_cast<int64_t>(s) * divisions_ / 48) - position_);
  }
  void add_pending(int64_t delay, int code, int value);

  // ---- writing ----
  void write_at(int64_t tick, int type, int code, int value);
  void write(int code, int value) { write_at(now_, ME_WRD, code, value); }
  void write_all(int code, const std::vector<int>& values);
  int text_index(std::string_view text);
  void write_text(std::string_view text) { write(WRD_TEXT, text_index(text)); }
  void compatibility_message();

  // ---- lines and tokens ----
  bool read_line(std::string* line);
  void process_line(std::string& line);
  void first_token(bool is_startup);
  void empty_line();
  void text_line(std::string_view text);
  void character_text(std::string_view text);
  size_t command(const std::string& line, size_t at);
  void at_command(int code, std::string_view text, bool parenthesised);
  void caret_command(int code, std::string_view text);
  void suppression_before(int code);

  Player& p_;
  URL* in_;
  int divisions_ = 1;
  int compatibility_ = 0;
  std::vector<MeasureSegment> segments_;
  int64_t now_ = 0, measure_ = 0, position_ = 0, length_ = 1;
  // Entries with equal ticks keep the order in which they were added, which the argument and
  // command pairs queued by FADE depend on.
  std::multimap<int64_t, std::pair<int, int>> pending_;  // due tick -> (code, value)
  int64_t line_step_ = 1;
  int64_t offset_ = 0;
  int character_mode_ = 0;
  int wmode_ = 0;
  int startup_ = -1;
  int64_t last_time_ = 0;
  int64_t end_tick_ = 0;
  int line_number_ = 0;
  bool stopped_ = false;
  bool at_end_ = false;
  bool seen_token_ = false;
  // Line-end suppression and the remembered WMODE step (MIMPI emulation).
  bool line_suppressed_ = false;
  bool after_wait_ = false, after_rest_ = false, after_wmode_ = false;
  int wmode_line_ = -1;
  int64_t wmode_previous_step_ = 0;
};

// ---- time model ------------------------------------------------------------

int64_t signature_length(int divisions, const TimeSignature& s) {
  // A zero denominator is read as 4. With 480 divisions 3/4 gives 3 * 480 * 4 / 4 = 1440 ticks,
  // and 6/8 gives 1440 too. The minimum of 1 matters because the length is used as a divisor.
  const int64_t den = s.denominator ? s.denominator : 4;
  return std::max<int64_t>(1, static_cast<int64_t>(s.numerator) * divisions * 4 / den);
}

// A signature takes over at the first measure start at or after its tick.
void WrdReader::build_measures() {
  TimeSignature sigs[WRD_MAX_SIGNATURES];
  const int n = collect_time_signatures(p_, sigs, WRD_MAX_SIGNATURES);
  segments_.clear();
  // A 4/4 segment from tick 0 exists from the outset, so the lookups below have a segment to
  // return even for a song without signatures.
  segments_.push_back({0, 0, std::max<int64_t>(1, int64_t{4} * divisions_)});
  for (int i = 0; i < n; i++) {
    MeasureSegment& last = segments_.back();
    const int64_t length = signature_length(divisions_, sigs[i]);
    const int64_t t = sigs[i].time;
    // A signature no later than the start of the last segment changes that segment's length
    // instead of adding an empty one.
    if (t <= last.start) {
      last.length = length;
      continue;
    }
    // Rounds up to whole measures. With measures of 1920 ticks, a signature at tick 2000 gives k =
    // 3919 / 1920 = 2, so it takes effect at tick 3840.
    const int64_t k = (t - last.start + last.length - 1) / last.length;
    const int64_t start = last.start + k * last.length;
    if (start > WRD_MAX_TICK) break;
    // last refers into the vector and may dangle once push_back has moved the elements, so it is
    // fetched again on each pass.
    segments_.push_back({start, last.measure + k, length});
  }
}

const MeasureSegment& WrdReader::segment_at_tick(int64_t tick) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                             [](int64_t t, const MeasureSegment& s) { return t < s.start; });
  return *(it == segments_.begin() ? it : it - 1);
}

int64_t WrdReader::measure_start(int64_t measure) const {
  if (measure < 0) measure = 0;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), measure,
                             [](int64_t m, const MeasureSegment& s) { return m < s.measure; });
  const MeasureSegment& s = *(it == segments_.begin() ? it : it - 1);
  const int64_t measures = measure - s.measure;
  // Checked by division before multiplying, so a huge measure number ends at the tick limit
  // instead of overflowing.
  if (measures > (WRD_MAX_TICK - s.start) / s.length) return WRD_MAX_TICK;
  return s.start + measures * s.length;
}

// The first measure that starts at or after `tick`.
int64_t WrdReader::first_measure_from(int64_t tick) const {
  const MeasureSegment& s = segment_at_tick(tick);
  const int64_t m = s.measure + (tick - s.start) / s.length;
  // With measures of 1920 ticks, tick 1920 belongs to measure 1, and tick 1921 is rounded up to
  // measure 2.
  return (tick - s.start) % s.length ? m + 1 : m;
}

void WrdReader::relocate() {
  const MeasureSegment& s = segment_at_tick(now_);
  length_ = s.length;
  measure_ = s.measure + (now_ - s.start) / s.length;
  position_ = (now_ - s.start) % s.length;
}

// Moves `now` by d ticks; moving forward writes the pending events that
// fall due on the way, each at its own due tick.
void WrdReader::advance(int64_t d) {
  // The position is kept between 0 and the tick limit. Moving backwards writes nothing from the
  // queue; the entries stay until time moves forward past them.
  const int64_t target = std::clamp<int64_t>(now_ + d, 0, WRD_MAX_TICK);
  if (target >= now_) {
    while (!pending_.empty() && pending_.begin()->first <= target && !stopped_) {
      auto it = pending_.begin();
      write_at(it->first, ME_WRD, it->second.first, it->second.second);
      pending_.erase(it);
    }
  }
  now_ = target;
  relocate();
}

void WrdReader::add_pending(int64_t delay, int code, int value) {
  // What can never fit in the event list is not kept either.
  if (static_cast<int64_t>(pending_.size()) + p_.midi.events.count() >= MAX_MIDI_EVENTS) {
    if (!p_.midi.events.overflow) {
      p_.message(MSG_ERROR, LEVEL_NORMAL, "Maxmum number of events is exceeded");
      p_.midi.events.overflow = true;
    }
    stopped_ = true;
    return;
  }
  const int64_t due = std::min(now_ + std::max<int64_t>(delay, 0), WRD_MAX_TICK);
  pending_.emplace(due, std::make_pair(code, value));  // after equal keys
}

// ---- writing ---------------------------------------------------------------

void WrdReader::compatibility_message() {
  p_.message(MSG_WARNING, LEVEL_MORE, "WRD: Try to emulate bug of MIMPI at line %d", line_number_);
}

void WrdReader::write_at(int64_t tick, int type, int code, int value) {
  if (stopped_) return;
  // From compatibility level 1 on, events are not written behind the latest one: a tick that lies
  // earlier is raised to the last time. At level 0 they go where the script asks.
  if (compatibility_ >= 1 && tick < last_time_) {
    compatibility_message();
    tick = last_time_;
  }
  MidiEvent e;
  e.type = static_cast<uint8_t>(type);
  e.channel = static_cast<uint8_t>(code);
  // The value travels as 16 bits, low byte first: 0x7FFF becomes 0xFF and 0x7F. Higher bits are
  // lost.
  e.a = static_cast<uint8_t>(value & 0xFF);
  e.b = static_cast<uint8_t>((value >> 8) & 0xFF);
  if (add_event(p_, static_cast<int32_t>(tick), e) != 0 || p_.midi.events.overflow) stopped_ = true;
  last_time_ = std::max(last_time_, tick);
}

void WrdReader::write_all(int code, const std::vector<int>& values) {
  // All values but the last go out as WRD_ARG and the last carries the command code, which is what
  // tells the collector that the command is complete. @FADE(1,2,3) becomes ARG 1, ARG 2, FADE 3.
  // An empty list writes the code with 0.
  for (size_t i = 0; i + 1 < values.size(); i++) write(WRD_ARG, values[i]);
  write(code, values.empty() ? 0 : values.back());
}

int WrdReader::text_index(std::string_view text) {
  if (text.size() > WRD_TEXT_MAX) text = text.substr(0, WRD_TEXT_MAX);
  MidiEvent e = add_text_event(p_, text.data(), text.size(), false);
  const int index = event_word(e);
  // Texts live in the player's text table and the event carries only the index. Marking the entry
  // as ME_WRD sets it apart from the song's own texts.
  p_.midi.texts.set_type(index, ME_WRD);
  return index;
}

// ---- lines -----------------------------------------------------------------

// A line of at most 255 bytes, always ending with LF (a CR before it is
// dropped); false at the end of the script (the end of the stream or the
// byte 0x1A, which ends the line it is in).
bool WrdReader::read_line(std::string* line) {
  line->clear();
  if (at_end_) return false;
  for (;;) {
    // A longer line is not cut off: it is closed here with an LF, and the rest is read as the next
    // line, which also raises the line number used in messages.
    if (line->size() >= WRD_LINE_MAX - 1) break;
    const int c = url_getc(in_);
    if (c < 0) {
      at_end_ = true;
      break;
    }
    if (c == WRD_END_OF_SCRIPT) {
      at_end_ = true;
      break;
    }
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      line->push_back('\n');
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
  if (line->empty()) return false;
  line->push_back('\n');
  return true;
}

void WrdReader::first_token(bool is_startup) {
  if (seen_token_) return;
  // Only the first token of the script is judged. If it is not @STARTUP, a STARTUP with 0 is
  // written ahead of it, so the events still begin with one.
  seen_token_ = true;
  if (is_startup) return;
  p_.message(MSG_WARNING, LEVEL_VERBOSE, "WRD: No @STARTUP");
  startup_ = 0;
  write(WRD_STARTUP, 0);
}

void WrdReader::empty_line() {
  first_token(false);
  // A command on this line asked for its end to take no time, so the step is left out.
  if (line_suppressed_) {
    compatibility_message();
    return;
  }
  int64_t step_ticks = line_step_;
  // A WMODE on this same line has already changed the line step, but under this emulation the line
  // still ends with the step that held before it. With 480 divisions, WMODE(3) after WMODE(1) sets
  // 80 ticks, yet this line advances 40. It does not apply when either step is a whole measure.
  if (compatibility_ >= 1 && (startup_ < 1 || startup_ == 400) && wmode_line_ == line_number_ &&
      wmode_previous_step_ != length_ && line_step_ != length_) {
    if (wmode_previous_step_ != line_step_) compatibility_message();
    step_ticks = wmode_previous_step_;
  }
  advance(step_ticks);
}

void WrdReader::process_line(std::string& line) {
  line_suppressed_ = false;
  const unsigned char c0 = static_cast<unsigned char>(line[0]);
  if (c0 == '\n') {
    empty_line();
    return;
  }
  if (c0 != '@' && c0 != '^') {
    text_line(std::string_view(line).substr(0, std::min(line.size() - 1, WRD_TEXT_MAX)));
    return;
  }
  // After this the scanners below need to test only for blanks. Text lines have already returned,
  // so their tabs are kept.
  std::replace(line.begin(), line.end(), '\t', ' ');
  const size_t n = line.size();  // line[n - 1] is the LF
  size_t i = 0;
  while (i < n && !stopped_) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(line[i + 1]) : '\n';
    if (c == ' ') {
      i++;
    } else if (c == 0x81 && next == 0x40) {
      // The pair 0x81 0x40 is the full-width space of Shift-JIS and is skipped like a blank.
      i += 2;
    } else if (c == '\n') {
      empty_line();
      return;
    } else if (c == ';') {
      // A semicolon right before the LF ends the line without a step, so the next line happens at
      // the same tick. With a blank between them the LF is reached instead, and the step is taken.
      if (next == '\n') return;
      i++;
    } else if (c == ':' && compatibility_ >= 1) {
      compatibility_message();
      i++;
    } else if (c == '@' || c == '^') {
      const unsigned char after = i + 2 < n ? static_cast<unsigned char>(line[i + 2]) : '\n';
      // A sigil with no name after it is skipped rather than reported.
      if (next == '\n' || next == ' ' || next == ';' || (next == 0x81 && after == 0x40))
        i++;
      else
        i = command(line, i);
    } else {
      // A remark: the rest of the line.
      first_token(false);
      at_command(WRD_REM, std::string_view(line).substr(i, n - 1 - i), false);
      // Stops at the LF, not behind it, so that the line still takes its step.
      i = n - 1;
    }
  }
}

void WrdReader::text_line(std::string_view text) {
  first_token(false);
  if (character_mode_) {
    character_text(text);
    return;
  }
  // The closing semicolon is not shown; it suppresses both the line end and the step.
  if (!text.empty() && text.back() == ';') {
    write_text(text.substr(0, text.size() - 1));
    return;
  }
  write_text(text);
  write(WRD_LINE_END, WRD_NO_VALUE);
  advance(line_step_);
}

// Character mode: each character (or '\' and its byte, or a '|' group) is
// shown on its own, one line step apart.
void WrdReader::character_text(std::string_view t) {
  const size_t n = t.size();
  size_t i = 0;
  while (i < n && !stopped_) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // As in plain text, a closing semicolon leaves out the line end and its step.
    if (c == ';' && i == n - 1) return;
    if (c == '\\' && i + 1 < n) {
      write_text(t.substr(i + 1, 1));
      advance(line_step_);
      i += 2;
    } else if (c == '|') {
      size_t j = i + 1;
      while (j < n && t[j] != '|') {
        const unsigned char g = static_cast<unsigned char>(t[j]);
        // Two-byte characters and escaped bytes are passed over as pairs, so a '|' that is their
        // second byte does not close the group. A group that is not closed runs to the end of the
        // text.
        j += ((g == '\\' || is_sjis_lead(g)) && j + 1 < n) ? 2 : 1;
      }
      const size_t end = std::min(j, n);
      write_text(t.substr(i + 1, end - (i + 1)));
      const size_t after = std::min(j + 1, n);
      if (compatibility_ >= 2 && startup_ == 427 && i == 0 && after >= n) {
        compatibility_message();  // the line end's step follows alone
      } else {
        advance(line_step_);
      }
      i = after;
    } else if (c == '_') {
      // An underscore shows nothing and only lets one step pass.
      advance(line_step_);
      i++;
    } else {
      const size_t k = (is_sjis_lead(c) && i + 1 < n) ? 2 : 1;
      write_text(t.substr(i, k));
      advance(line_step_);
      i += k;
    }
  }
  // The line end takes a step of its own, so "ab" lasts three steps.
  write(WRD_LINE_END, WRD_NO_VALUE);
  advance(line_step_);
}

// ---- commands --------------------------------------------------------------

// The command at line[at] ('@' or '^' and a name); the index after it.
size_t WrdReader::command(const std::string& line, size_t at) {
  const char sigil = line[at];
  const size_t n = line.size();
  size_t j = at + 1;
  std::string name;
  while (j < n && is_alnum(static_cast<unsigned char>(line[j]))) {
    char c = line[j++];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name.push_back(c);
  }
  int code = name_code(name);
  if (code >= 0 && sigil == '^') {
    if (code == WRD_PAL) code = WRD_EPAL;
    if (code == WRD_SCROLL) code = WRD_ESCROLL;
  }
  // Must come before the command is written, so that a default STARTUP precedes it.
  first_token(sigil == '@' && code == WRD_STARTUP);
  std::string_view text;
  size_t next = j;
  bool parenthesised = false;
  if (code < 0) {
    // Unknown: everything after the sigil is its text.
    code = WRD_REM;
    text = std::string_view(line).substr(at + 1, n - 1 - (at + 1));
    next = n - 1;
  } else if (line[j] == '(') {
    parenthesised = true;
    size_t k = j + 1;
    while (k < n && line[k] != ')' && line[k] != '\n') k++;
    text = std::string_view(line).substr(j + 1, std::min(k - (j + 1), WRD_TEXT_MAX));
    // The line ends in LF, which stops the scan, so line[k] is valid even when the closing
    // parenthesis is missing. In that case the LF stays unread and still ends the line.
    next = line[k] == ')' ? k + 1 : k;
  } else {
    size_t k = j;
    while (k < n && line[k] == ' ') k++;
    size_t e = k;
    // Without parentheses the text runs to the end of the line, less a closing semicolon, so
    // "@COLOR 1;@GON(1)" is one COLOR command. STARTUP alone stops at a blank or '@' and lets
    // further commands follow.
    while (e < n && line[e] != '\n' && !(line[e] == ';' && line[e + 1] == '\n') &&
           !(code == WRD_STARTUP && (line[e] == ' ' || line[e] == '@')))
      e++;
    text = std::string_view(line).substr(k, e - k);
    next = e;
  }
  if (sigil == '@')
    at_command(code, text, parenthesised);
  else
    caret_command(code, text);
  return next;
}

// Line-end suppression for commands written with parentheses (MIMPI
// emulation, compatibility level 1 and up while startup <= 0).
void WrdReader::suppression_before(int code) {
  if (compatibility_ < 1 || startup_ > 0) return;
  // The after_ flags remember the previous parenthesised command, on this line or an earlier one,
  // and last for one command. WAIT suppresses the end of its own line and can also suppress that
  // of the command after it; at level 1 it does so only when that command is WMODE. From level 8
  // on, WMODE affects only the command that follows it.
  bool suppress =
      (after_wait_ && (compatibility_ >= 2 || code == WRD_WMODE)) || after_rest_ || after_wmode_;
  after_wait_ = after_rest_ = after_wmode_ = false;
  if (code == WRD_WAIT) {
    suppress = true;
    after_wait_ = true;
  } else if (code == WRD_REST && compatibility_ >= 2) {
    suppress = true;
    after_rest_ = true;
  } else if (code == WRD_WMODE && compatibility_ >= 8) {
    after_wmode_ = true;
  }
  if (suppress) line_suppressed_ = true;
}

void WrdReader::at_command(int code, std::string_view text, bool parenthesised) {
  if (parenthesised) suppression_before(code);
  // Lives for the whole function because text, and the fields split from it, may point into it.
  std::string dotted;
  if (code == WRD_GSCREEN && compatibility_ >= 1 && text.find('.') != std::string_view::npos) {
    compatibility_message();
    dotted.assign(text);
    std::replace(dotted.begin(), dotted.end(), '.', ',');
    text = dotted;
  }
  const std::vector<std::string_view> v = split_values(text);
  const size_t count = v.size();
  // A missing field reads as empty, so it becomes 0 through dec, or the given default through
  // numbers.
  auto field = [&](size_t k) { return k < count ? v[k] : std::string_view(); };
  auto dec = [&](size_t k) { return decimal(field(k)); };
  auto decimals = [&](size_t n) {
    std::vector<int> out;
    for (size_t k = 0; k < n; k++) out.push_back(dec(k));
    return out;
  };
  auto numbers = [&](std::initializer_list<int> defaults) {
    std::vector<int> out;
    size_t k = 0;
    for (int d : defaults) out.push_back(first_number(field(k++), d));
    return out;
  };
  switch (code) {
    case WRD_COLOR:
    case WRD_GCLS:
    case WRD_GMODE:
    case WRD_GON:
    case WRD_PALREV:
    case WRD_TON:
      write(code, dec(0));
      break;
    case WRD_END:
      // Measure starts until the end of the song is reached.
      go_to_measure(std::max(measure_ + 1, first_measure_from(end_tick_)));
      break;
    case WRD_ESC:
    case WRD_EXEC:
    case WRD_PALCHG:
    case WRD_PATH:
    case WRD_PLOAD:
    case WRD_REM:
    case WRD_REMARK:
      // These take the whole text, not the split fields, so a comma in a file name or remark
      // survives.
      write(code, text_index(text));
      break;
    case WRD_FADE: {
      const int t = first_number(field(2), 1);
      write_all(code, {dec(0), dec(1), t});
      if (t >= 1) {
        // With a time of 3 and 480 divisions the fade lasts 4 * 480 / 24 = 80 ticks, and its steps
        // fall at 6, 13, 20 and so on. The last one uses the total itself. A time of 0 queues no
        // steps.
        const int64_t total = (static_cast<int64_t>(t) + 1) * divisions_ / 24;
        for (int j = 1; j <= 12; j++) {
          const int64_t delay = j == 12 ? total : j * total / 12;
          // Each step is a pair, its number and then the total of 12. Both share one due tick, so
          // they are written one after the other and reach the tracer as one command.
          add_pending(delay, WRD_ARG, j);
          add_pending(delay, WRD_FADESTEP, 12);
        }
      }
      break;
    }
    case WRD_GCIRCLE:
      if (count >= 5) write_all(code, decimals(6));
      break;
    case WRD_GINIT:
      write(code, 0);
      break;
    case WRD_GLINE:
      if (count >= 4) write_all(code, decimals(7));
      break;
    case WRD_GMOVE:
      if (count >= 6) write_all(code, decimals(9));
      break;
    case WRD_GSCREEN:
      if (count >= 2) write_all(code, decimals(2));
      break;
    case WRD_INKEY: {
      const int m = dec(0);
      if (m >= measure_) {
        write(code, WRD_NO_VALUE);
        // The wait does not move the current time; its end is queued. In measure 2 with 1920 ticks
        // to a measure, @INKEY(4) ends 3840 ticks from now. A measure already past writes neither
        // start nor end.
        add_pending((m - measure_) * length_, WRD_INKEY_END, WRD_NO_VALUE);
      }
      break;
    }
    case WRD_LOCATE:
      if (count >= 2) {
        // Separated by a semicolon the order is row, column, so the two are swapped to the column,
        // row order that tracers expect: "5;10" is written as 10, 5.
        if (text.find(';') != std::string_view::npos)
          write_all(code, {dec(1), dec(0)});
        else
          write_all(code, {dec(0), dec(1)});
      }
      break;
    case WRD_MAG: {
      const std::string_view file = skip_blanks(field(0));
      // Without a file name there is nothing to load, so the command is dropped whole.
      if (file.empty()) break;
      write_all(code, {text_index(file), first_number(field(1), WRD_NO_VALUE),
                       first_number(field(2), WRD_NO_VALUE), first_number(field(3), 1), dec(4)});
      break;
    }
    case WRD_MIDI: {
      std::vector<int> bytes;
      for (size_t k = 0; k < count && k < static_cast<size_t>(WRD_MIDI_BYTES); k++)
        bytes.push_back(is_blank(v[k]) ? WRD_NO_VALUE : hex(v[k]));
      // The closing 0 is the command's own value, so each listed byte travels as an argument.
      bytes.push_back(0);
      write_all(code, bytes);
      break;
    }
    case WRD_OFFSET:
      offset_ = dec(0);
      break;
    case WRD_PAL: {
      // Either 16 colours, or a number with an optional '#' and then 16 colours; other counts are
      // ignored. Without the number a 0 is put in front, so tracers receive 17 values in both
      // cases.
      if (count != 16 && count != 17) break;
      std::vector<int> values;
      size_t first = 0;
      if (count == 17) {
        std::string_view number = skip_blanks(v[0]);
        if (!number.empty() && number[0] == '#') number.remove_prefix(1);
        values.push_back(decimal(number));
        first = 1;
      } else {
        values.push_back(0);
      }
      for (size_t k = first; k < count; k++) values.push_back(hex(v[k]));
      write_all(code, values);
      break;
    }
    case WRD_REST: {
      int64_t n = dec(0);
      if (compatibility_ >= 9 && n == 5 && wmode_ == 1) {
        compatibility_message();
        n = 4;
      }
      // Goes to the start of the nth measure after this one, and the second value then sets the
      // place inside it. With n of 0 or less only that place changes.
      if (n > 0) go_to_measure(measure_ + n);
      step(dec(1));
      break;
    }
    case WRD_SCROLL:
      write_all(code, numbers({1, 1, 80, 25, 0, 0, 32}));
      break;
    case WRD_STARTUP:
      startup_ = dec(0);
      write(code, startup_);
      break;
    case WRD_STOP:
      write_at(now_, ME_EOT, 0, 0);
      break;
    case WRD_TCLS: {
      std::vector<int> values = numbers({1, 1, 80, 25, 0, 32});
      // A fill character of 0 is replaced by the blank.
      if (values[5] == 0) values[5] = 32;
      write_all(code, values);
      break;
    }
    case WRD_WAIT: {
      // Measures count from 1 in the script and from 0 here: with no offset @WAIT(5) aims at index
      // 4. A target already passed moves time back below level 2; from level 2 on it only brings a
      // warning. The step then applies to whichever measure is current.
      const int64_t target = static_cast<int64_t>(dec(0)) + offset_ - 1;
      if (measure_ > target) {
        if (compatibility_ >= 2)
          compatibility_message();
        else
          go_to_measure(std::max<int64_t>(target, 0));
      }
      if (measure_ < target) go_to_measure(target);
      step(dec(1));
      break;
    }
    case WRD_WMODE: {
      if (compatibility_ >= 1 && (startup_ < 1 || startup_ == 400)) {
        wmode_line_ = line_number_;
        // Saved before the new step is set, because empty_line may still need the old one for this
        // line.
        wmode_previous_step_ = line_step_;
      }
      // Fields without a digit keep their former setting.
      if (count >= 1 && has_number(v[0])) wmode_ = first_number(v[0], 0);
      if (count >= 2 && has_number(v[1])) character_mode_ = first_number(v[1], 0);
      if (count == 1 && wmode_ == 0) {
        line_step_ = length_;
      } else if (wmode_ >= 1 && wmode_ <= 255) {
        // With 480 divisions WMODE(11) gives 12 * 480 / 24 = 240 ticks for each line. A single 0
        // means one whole measure, as does a value out of range, which is also reported.
        line_step_ = (static_cast<int64_t>(wmode_) + 1) * divisions_ / 24;
      } else {
        p_.message(MSG_WARNING, LEVEL_NORMAL, "WRD: Out of value range: @WMODE(%d,%d) at line %d",
                   wmode_, character_mode_, line_number_);
        line_step_ = length_;
      }
      break;
    }
    default:
      break;  // LOOP, SCREEN and the caret names write nothing here
  }
}

void WrdReader::caret_command(int code, std::string_view text) {
  const std::vector<std::string_view> v = split_values(text);
  const size_t count = v.size();
  auto values = [&](size_t n) {
    std::vector<int> out;
    // Values beyond those given are filled in as omitted, so the tracer gets a fixed number for
    // each code.
    for (size_t k = 0; k < n; k++) out.push_back(k < count ? caret_value(v[k]) : WRD_NO_VALUE);
    return out;
  };
  switch (code) {
    case WRD_EFONTM:
    case WRD_EGSC:
    case WRD_ELINE:
    case WRD_ETEXTDOT:
    case WRD_ETMODE:
    case WRD_ETSCRL:
      write_all(code, values(1));
      break;
    case WRD_EFONTP:
      if (count == 4) write_all(code, values(4));
      break;
    case WRD_EFONTR:
      if (count == 17) write_all(code, values(17));
      break;
    case WRD_EPAL:
    case WRD_ESCROLL:
      write_all(code, values(2));
      break;
    case WRD_EREGSAVE:
      if (count >= 2) write_all(code, values(17));
      break;
    case WRD_EVCOPY:
      if (count == 9) write_all(code, values(9));
      break;
    case WRD_EVSGE:
      if (count >= 1) write_all(code, values(4));
      break;
    case WRD_EVSRES:
      write(code, WRD_NO_VALUE);
      break;
    case WRD_EXCOPY:
      if (count >= 9) write_all(code, values(14));
      break;
    default:
      // Names that exist only with '@' end up here too, as does an unknown name, which command()
      // has turned into WRD_REM. With '@' an unknown name is written as a remark instead.
      p_.message(MSG_WARNING, LEVEL_NORMAL, "WRD: Unknown WRD command at line %d (Ignored)",
                 line_number_);
      break;
  }
}

void WrdReader::run() {
  const MidiFileInfo* info = p_.midi.current_file_info;
  divisions_ = info && info->divisions > 0 ? info->divisions : 480;
  compatibility_ = p_.wrd.reader_options.compatibility;
  // Taken before the script adds events, which could move the last time; @END needs the end of the
  // song itself.
  end_tick_ = p_.midi.events.last_time();
  p_.midi.events.place_cursor(true);
  build_measures();
  relocate();
  line_step_ = length_;
  std::string line;
  while (!stopped_ && read_line(&line)) {
    line_number_++;
    process_line(line);
  }
  // What is still pending is written at the following measure starts.
  if (!stopped_ && !pending_.empty()) {
    // The largest due tick lies at or before this measure start, so the single move writes the
    // whole queue.
    go_to_measure(std::max(measure_ + 1, first_measure_from(pending_.rbegin()->first)));
  }
}

}  // namespace

void read_wrd_stream(Player& player, URL* script) {
  WrdReader reader(player, script);
  reader.run();
}

std::string wrd_script_name(const char* midi_name) {
  if (!midi_name) return {};
  std::string name = midi_name;
  size_t base = 0;
  for (size_t i = 0; i < name.size(); i++)
    if (platform::is_path_separator(name[i]) || name[i] == '#') base = i + 1;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < base) return {};
  const char first = dot + 1 < name.size() ? name[dot + 1] : '\0';
  name.resize(dot + 1);
  name += (first >= 'A' && first <= 'Z') ? "WRD" : "wrd";
  return name;
}

void parse_wrd_reader_options(Player& player) {
  WrdReaderOptions& o = player.wrd.reader_options;
  // Parsed once for each player, so the names that read_wrd clears later do not come back.
  if (o.parsed) return;
  o.parsed = true;
  for (const std::string& option : player.settings.wrd_reader_options) {
    int items = 0;
    size_t start = 0;
    while (start <= option.size() && items < WRD_MAX_OPTION_ITEMS) {
      size_t end = option.find_first_of(",;", start);
      if (end == std::string::npos) end = option.size();
      const std::string item = option.substr(start, end - start);
      start = end + 1;
      if (item.empty()) continue;
      // Items without '=' count towards the limit as well, though they are then skipped.
      items++;
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      if (key == "d")
        o.compatibility = decimal(value);
      else if (key == "f")
        o.fallback_file = value;
      else if (key == "F")
        o.forced_file = value;
      else if (key == "p" && !value.empty() &&
               std::find(o.paths.begin(), o.paths.end(), value) == o.paths.end())
        o.paths.push_back(value);
    }
  }
}

void build_wrd_search_path(Player& player, const char* midi_name) {
  std::vector<std::string>& path = player.wrd.search_path;
  path.clear();
  auto add = [&path](const std::string& folder) {
    if (!folder.empty() && std::find(path.begin(), path.end(), folder) == path.end())
      path.push_back(folder);
  };
  for (const std::string& folder : player.wrd.reader_options.paths) add(folder);
  if (!midi_name) return;
  const std::string name = midi_name;
  const size_t hash = name.find('#');
  // For "m/a.zip#x/s.mid" this adds "m/a.zip#" and the code below adds "m/a.zip#x/", both after
  // the folders from the options.
  if (hash != std::string::npos) add(name.substr(0, hash + 1));
  size_t last_sep = std::string::npos;
  for (size_t i = 0; i < name.size(); i++)
    if (platform::is_path_separator(name[i])) last_sep = i;
  if (last_sep != std::string::npos) add(name.substr(0, last_sep + 1));
}

int read_wrd(Player& player, const char* midi_name) {
  parse_wrd_reader_options(player);
  build_wrd_search_path(player, midi_name);
  WrdReaderOptions& o = player.wrd.reader_options;
  InputFilePtr file;
  // A forced file replaces the script named after the MIDI file; that name is not tried even when
  // the forced file fails to open.
  if (!o.forced_file.empty()) {
    file = open_file(player, o.forced_file.c_str(), 1, OF_NORMAL);
  } else {
    const std::string name = wrd_script_name(midi_name);
    if (!name.empty()) file = open_file(player, name.c_str(), 1, OF_NORMAL);
  }
  if (!file && !o.fallback_file.empty())
    file = open_file(player, o.fallback_file.c_str(), 1, OF_NORMAL);
  if (!file) {
    // Both configured names are forgotten when nothing could be opened, so later songs look only
    // for a script of their own name.
    o.forced_file.clear();
    o.fallback_file.clear();
    return 0;
  }
  read_wrd_stream(player, file->url.get());
  return 1;
}
