/*
 * Turns command-line words into stored settings. next_option splits the words into letters and
 * arguments one step at a time, keeping its place in an OptionScanner, and handle_option takes one
 * letter with its argument, checks it and writes to the player's settings, often through a helper
 * that returns an error count. Numeric options with a plain range share one table and
 * store_numeric, while -E, -O, -i and -W have parsers that walk their argument letter by letter.
 * Options take effect in the order given, so a later one overrides or toggles an earlier one, and
 * what was stored before an error stays stored. interface_on_command_line runs the same scanner
 * over copies of the words and stores nothing.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "base/player.h"
#include "base/version.h"
#include "instruments/instrument.h"
#include "io/common.h"
#include "io/text.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// atoi without its undefined overflow: the value is kept within int.
long parse_long(const char* text) {
  // Null counts as 0. strtol stops at the first character that is no digit, which callers rely on:
  // "40/10" gives 40.
  if (!text) return 0;
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  // These limits matter where long is 64 bits wide; where it is 32, strtol has already saturated
  // at the same values.
  if (v > 2147483647L) v = 2147483647L;
  if (v < -2147483647L - 1) v = -2147483647L - 1;
  return v;
}

// The cast loses nothing because parse_long has already brought the value into int's range.
int parse_int(const char* text) { return static_cast<int>(parse_long(text)); }

// A double turned into an int32 range value without undefined behaviour.
int32_t clamp_to_int32(double v) {
  // NaN has to be caught first: it compares false with both limits and would reach the cast, which
  // is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// The 1 returned is an error count, which store_numeric hands to OptionResult::counted.
int range_error(Player& p, const char* name, long low, long high) {
  p.message(MSG_ERROR, LEVEL_NORMAL, "%s must be between %ld and %ld", name, low, high);
  return 1;
}

// -D and -Q: 0 empties the set (and the mask, when there is one); n adds
// channel n; -n removes it.
int set_channel_flag(Player& p, ChannelSet& set, ChannelSet* mask, int n, const char* name) {
  if (n == 0) {
    set = 0;
    if (mask) *mask = 0;
    return 0;
  }
  // Checked before the sign is dropped, so the negation below can't overflow even for the lowest
  // int.
  if (n < -SETTINGS_CHANNELS || n > SETTINGS_CHANNELS) {
    p.message(MSG_ERROR, LEVEL_NORMAL,
              "%s must be between 1 and %d, or between -1 and -%d, or 0", name,
              SETTINGS_CHANNELS, SETTINGS_CHANNELS);
    return 1;
  }
  const int channel = n > 0 ? n : -n;
  if (n > 0)
    set |= channel_bit(channel);
  else
    set &= ~channel_bit(channel);
  // The mask bit is set for a removal as well: -10 clears channel 10 in the set but marks it in
  // the mask, so the mask tells the channels named by an option from those left alone.
  if (mask) *mask |= channel_bit(channel);
  return 0;
}

// "gs", "xg", "gm" (any case) or two hex digits; -1 otherwise.
int parse_manufacturer_id(const char* s) {
  // The order of the tests keeps a text of no or one character from being read past its
  // terminator.
  if (!s[0] || !s[1]) return -1;
  // Setting bit 0x20 makes an ASCII capital small, so "GS", "Gs" and "gs" match alike.
  char a = static_cast<char>(s[0] | 0x20), b = static_cast<char>(s[1] | 0x20);
  if (a == 'g' && b == 's') return 0x41;
  if (a == 'x' && b == 'g') return 0x43;
  if (a == 'g' && b == 'm') return 0x7E;
  // Works on the original characters. "41" gives 4 * 16 + 1 = 65, which is 0x41, the same id as
  // "gs".
  int h = hex_digit(s[0]), l = hex_digit(s[1]);
  if (h < 0 || l < 0) return -1;
  return h * 16 + l;
}

// The digits at *s (advanced past them) modulo 128, or `none` when there
// are none.
int parse_bank(const char*& s, int none) {
  if (*s < '0' || *s > '9') return none;
  int v = 0;
  while (*s >= '0' && *s <= '9') {
    // Reducing at each digit gives the same remainder as reducing at the end and can't overflow
    // however many digits follow: "200" goes 2, 20, then 200 % 128 = 72.
    v = (v * 10 + (*s - '0')) % 128;
    s++;
  }
  return v;
}

// The text after -EF: 0 accepted, 1 on error (its message given).
int parse_effect_option(Player& p, const char* text) {
  // Each effect is recognised by its prefix, and its value is read from just behind the '='.
  // Settings are written as the text is read, so the delay mode is already stored when its
  // milliseconds are checked.
  Settings& s = p.settings;
  if (std::strncmp(text, "delay=", 6) == 0) {
    const char* v = text + 6;
    switch (v[0]) {
      case 'l':
        s.effect_lr_mode = 0;
        break;
      case 'r':
        s.effect_lr_mode = 1;
        break;
      case 'b':
        s.effect_lr_mode = 2;
        break;
      // Returns at once, so a number after "delay=0" is not read and the stored delay time stays
      // as it was.
      case '0':
        s.effect_lr_mode = -1;
        return 0;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "Invalid -EFdelay parameter.");
        return 1;
    }
    // The time is optional: "delay=b" changes the mode alone, and "delay=b,50" also stores 50 ms.
    if (v[1] == ',') {
      int ms = parse_int(v + 2);
      if (ms < 0) {
        p.message(MSG_ERROR, LEVEL_NORMAL, "Invalid -EFdelay parameter.");
        // The mode was stored above, so a negative time has to undo it; -1 is the value that
        // "delay=0" stores.
        s.effect_lr_delay_msec = 0;
        s.effect_lr_mode = -1;
        return 1;
      }
      if (ms > MAX_LR_DELAY_MSEC) {
        p.message(MSG_WARNING, LEVEL_NORMAL, "-EFdelay: %d ms is longer than %d ms; %d ms is used",
                  ms, MAX_LR_DELAY_MSEC, MAX_LR_DELAY_MSEC);
        ms = MAX_LR_DELAY_MSEC;
      }
      s.effect_lr_delay_msec = ms;
    }
    return 0;
  }
  if (std::strncmp(text, "reverb=", 7) == 0) {
    const char* v = text + 7;
    switch (v[0]) {
      case '0':
        s.reverb_control = 0;
        return 0;
      case '1':
        // A level is stored negated to tell it from the plain modes 0, 1 and 2: "1,40" stores -40.
        // The & 127 keeps the result within -127 to 0.
        s.reverb_control = v[1] == ',' ? -(parse_int(v + 2) & 127) : 1;
        return 0;
      case '2':
        s.reverb_control = 2;
        return 0;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "Invalid -EFreverb parameter.");
        return 1;
    }
  }
  if (std::strncmp(text, "chorus=", 7) == 0) {
    const char* v = text + 7;
    switch (v[0]) {
      case '0':
        s.chorus_control = 0;
        s.surround_chorus = false;
        return 0;
      case '1':
      case '2':
        // '1' and '2' read their level in the same way, negated as for reverb, and differ only in
        // the surround flag set below.
        s.chorus_control = v[1] == ',' ? -(parse_int(v + 2) & 127) : 1;
        s.surround_chorus = v[0] == '2';
        return 0;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "Invalid -EFchorus parameter.");
        return 1;
    }
  }
  if (std::strncmp(text, "ns=", 3) == 0) {
    int n = parse_int(text + 3);
    if (n < 0 || n > 4) {
      p.message(MSG_ERROR, LEVEL_NORMAL, "-EFns argument range is 0 to 4");
      return 1;
    }
    s.noise_shaping = n;
    return 0;
  }
  // No prefix matched. Nothing is printed here; parse_extension_modes prints its "unsupported
  // effect" line for a nonzero result.
  return 1;
}

// Finds the first entry with this letter, or null. The list keeps ownership, so the pointer is
// good only while the entry stays in the list.
template <typename List>
auto* find_by_letter(List& list, char letter) {
  for (auto& entry : list)
    if (entry->letter == letter) return entry.get();
  // The cast gives null the same pointer type as entry.get(); a deduced return type needs both
  // returns to agree.
  return static_cast<decltype(list.front().get())>(nullptr);
}

}  // namespace

int next_option(OptionScanner& sc, int argc, char* const* argv, const char* options) {
  // Cleared on each call, so an argument from the previous option can't be taken for this one's.
  sc.argument = nullptr;
  sc.ended_by_marker = false;
  // Position 0 means a new word, and only then are the end of the list, a file name, "-" and "--"
  // looked for. Within a group such as "-aU" the scan carries on at the next letter.
  if (sc.position == 0) {
    if (sc.index >= argc || !argv[sc.index]) return -1;
    const char* w = argv[sc.index];
    if (w[0] != '-') return -1;
    // A lone "-" is a file name (standard input): it ends the options and
    // stays in the list.  "--" ends them and is skipped.
    if (w[1] == '\0') return -1;
    if (w[1] == '-' && w[2] == '\0') {
      sc.index++;
      sc.ended_by_marker = true;
      return -1;
    }
    sc.position = 1;
  }
  // The position is at least 1 and short of the terminator here, since it goes back to 0 as soon
  // as a word is used up.
  const char* w = argv[sc.index];
  const char c = w[sc.position++];
  const bool word_ends = w[sc.position] == '\0';
  // ':' is ruled out first because strchr would find it among the argument marks in `options` and
  // take it for an option letter.
  const char* option_entry = c != ':' ? std::strchr(options, c) : nullptr;
  auto fail = [&](bool missing = false) {
    sc.bad_letter = c;
    sc.missing_argument = missing;
    return '?';
  };
  // The scanner moves past an unknown letter before reporting it, so the caller can go on with the
  // rest of the group or the next word.
  if (!option_entry) {
    if (word_ends) {
      sc.index++;
      sc.position = 0;
    }
    return fail();
  }
  if (option_entry[1] == ':') {
    // Saved before the position is reset, because the argument may begin here: "-A70" and "-A 70"
    // both return 'A' with "70".
    const int rest = sc.position;
    sc.index++;
    sc.position = 0;
    if (!word_ends) {
      sc.argument = w + rest;  // the rest of the word
    } else {
      // The index is already past the option's word, so a call after this error finds the end of
      // the list.
      if (sc.index >= argc || !argv[sc.index]) return fail(true);
      // The next word is taken whole even when it starts with '-', which is what lets "-D -10"
      // pass a negative number.
      sc.argument = argv[sc.index++];
    }
    return c;
  }
  if (word_ends) {
    sc.index++;
    sc.position = 0;
  }
  return c;
}

char interface_on_command_line(const std::vector<std::string>& words) {
  // next_option wants char pointers, and `words` is const. The pointers in `args` stay valid
  // because `copies` isn't changed after they are taken.
  std::vector<std::string> copies = words;
  std::vector<char*> args;
  for (std::string& w : copies) args.push_back(w.data());
  args.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());
  char letter = '\0';
  OptionScanner scanner;
  for (;;) {
    // Runs until a file name, "--" or the end. A '?' is passed over without a message, and a later
    // -i replaces an earlier one.
    for (int c; (c = next_option(scanner, argc, args.data(), OPTION_STRING)) != -1;)
      if (c == 'i' && scanner.argument) letter = scanner.argument[0];
    // With "prog a.mid -iw" the first pass stops at index 1, the file name is stepped over, and
    // the second pass finds 'w'. After "--" nothing more can be an option, so the search ends
    // there.
    if (scanner.ended_by_marker || scanner.index >= argc) return letter;
    scanner.index++;  // a file name; options may follow it
  }
}

std::string expand_config_text(const char* text) {
  std::string out;
  for (const char* s = text; *s; s++) {
    if (*s != '\\') {
      out += *s;
      continue;
    }
    // Moves to the escaped character; the loop's own s++ then steps past it.
    s++;
    switch (*s) {
      // Must return rather than break: the loop's s++ would step over the terminator and read
      // beyond the text.
      case '\0':
        return out;  // a final backslash ends the text
      // Ends the text whatever follows, so "\012" is not read as an octal escape.
      case '0':
        return out;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      // For example "\#" gives "#".
      default:
        out += *s;
        break;  // the backslash is dropped
    }
  }
  return out;
}

int parse_extension_modes(Player& p, const char* modes) {
  Settings& s = p.settings;
  int errors = 0;
  const char* m = modes;
  while (*m) {
    // `m` moves past the letter before the switch, so the helpers below find their value right at
    // `m`. A bad letter is counted and the loop goes on, so one argument can report several
    // errors.
    const char c = *m++;
    switch (c) {
      case 'w':
        s.modulation_wheel = true;
        break;
      case 'W':
        s.modulation_wheel = false;
        break;
      case 'p':
        s.portamento = true;
        break;
      case 'P':
        s.portamento = false;
        break;
      case 'v':
        s.nrpn_vibrato = true;
        break;
      case 'V':
        s.nrpn_vibrato = false;
        break;
      case 's':
        s.channel_pressure = true;
        break;
      case 'S':
        s.channel_pressure = false;
        break;
      case 't':
        s.trace_text_meta = true;
        break;
      case 'T':
        s.trace_text_meta = false;
        break;
      case 'o':
        s.overlap_voices = true;
        break;
      case 'O':
        s.overlap_voices = false;
        break;
      case 'm':
      case 'M': {
        // Does not move `m`; the loop after the checks does, stopping at the terminator. "m4" is
        // therefore one error and ends cleanly, without the '4' being reported as a mode.
        int id = parse_manufacturer_id(m);
        if (id < 0) {
          p.message(MSG_ERROR, LEVEL_NORMAL,
                    c == 'm' ? "-Em: Illegal value" : "-EM: Illegal value");
          errors++;
        } else if (c == 'm') {
          s.default_manufacturer_id = id;
        } else {
          s.forced_manufacturer_id = id;
        }
        // The two characters of the value are used up either way.
        for (int i = 0; i < 2 && *m; i++) m++;
        break;
      }
      case 'b':
        // parse_bank moves `m` past the digits, so "b5w" stores bank 5 and then turns the
        // modulation wheel on.
        s.default_tone_bank = parse_bank(m, 0);
        break;
      case 'B':
        // Without digits -1 is stored, which no number can give, since parse_bank yields 0 to 127.
        s.forced_tone_bank = parse_bank(m, -1);
        break;
      case 'F':
        if (parse_effect_option(p, m) != 0) {
          // `m` is just past the 'F', so m - 1 shows the argument from the 'F' on.
          p.message(MSG_ERROR, LEVEL_NORMAL, "-E%s: unsupported effect", m - 1);
          errors++;
        }
        return errors;  // the effect option takes the rest of the argument
      case 'R':
        p.message(MSG_ERROR, LEVEL_NORMAL, "-ER option is obsoleted.  Please use -EFreverb=0");
        errors++;
        break;
      case 'r':
        p.message(MSG_ERROR, LEVEL_NORMAL, "-Er option is obsoleted.  Please use -EFreverb=2");
        errors++;
        break;
      case 'C':
        p.message(MSG_ERROR, LEVEL_NORMAL, "-EC option is obsoleted.  Please use -EFchorus=0");
        errors++;
        break;
      case 'c':
        p.message(MSG_ERROR, LEVEL_NORMAL,
                  "-Ec option is obsoleted.  Please use -EFchorus (toggle on/off)");
        errors++;
        break;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "-E: Illegal mode `%c'", c);
        errors++;
        break;
    }
  }
  return errors;
}

int select_output_mode(Player& p, const char* text) {
  PlayMode* mode = find_play_mode(p, text[0]);
  if (!mode) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Playmode `%c' is not compiled in.", text[0]);
    return 1;
  }
  // Selected before the modifiers are read, so an unknown modifier returns an error with this mode
  // in place and the earlier modifiers applied.
  p.out.play_mode = mode;
  p.settings.output_mode_given = true;
  for (const char* m = text + 1; *m; m++) {
    // Fresh for each letter: a modifier carries just its own bits, and where two conflict the
    // later one wins.
    int32_t set = 0, clear = 0;
    switch (*m) {
      case '8':
        clear = ENC_16BIT;
        break;
      case '1':
        set = ENC_16BIT;
        clear = ENC_ULAW | ENC_ALAW;
        break;
      case 'U':
        // The U-law and A-law cases each clear the other along with the linear-format bits; the
        // linear modifiers in turn clear both laws.
        set = ENC_ULAW;
        clear = ENC_SIGNED | ENC_16BIT | ENC_ALAW | ENC_BYTESWAP;
        break;
      case 'A':
        set = ENC_ALAW;
        clear = ENC_SIGNED | ENC_16BIT | ENC_ULAW | ENC_BYTESWAP;
        break;
      case 'l':
        clear = ENC_ULAW | ENC_ALAW;
        break;
      case 'M':
        set = ENC_MONO;
        break;
      case 'S':
        clear = ENC_MONO;
        break;
      case 's':
        set = ENC_SIGNED;
        clear = ENC_ULAW | ENC_ALAW;
        break;
      case 'u':
        clear = ENC_SIGNED | ENC_ULAW | ENC_ALAW;
        break;
      case 'x':
        clear = ENC_ULAW | ENC_ALAW;
        // Looks at the mode's current encoding to pick the opposite byte order, so the outcome
        // depends on what came before.
        if (mode->encoding & ENC_BYTESWAP)
          clear |= ENC_BYTESWAP;
        else
          set = ENC_BYTESWAP;
        break;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "Unknown format modifier `%c'", *m);
        return 1;
    }
    // Applied letter by letter rather than once at the end, because 'x' reads the result of the
    // letters before it.
    mode->encoding = apply_encoding(p, mode->encoding, set, clear);
  }
  return 0;
}

int select_interface(Player& p, const char* text) {
  ControlInterface* ctl = find_by_letter(p.core.interfaces, text[0]);
  if (!ctl) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Interface `%c' is not compiled in.", text[0]);
    return 1;
  }
  // The switch happens before the modifiers are checked, so errors from here on are reported with
  // the new interface current.
  p.ctl = ctl;
  // Reset to a fixed start, so naming the same interface in a second -i doesn't add to the first:
  // "vv" gives verbosity 3 each time.
  ctl->verbosity = 1;
  ctl->trace = 0;
  ctl->flags = 0;
  for (const char* m = text + 1; *m; m++) {
    switch (*m) {
      case 'v':
        ctl->verbosity++;
        break;
      case 'q':
        ctl->verbosity--;
        break;
      case 't':
        ctl->trace = !ctl->trace;
        break;
      case 'l':
        // The flag letters toggle from the zero set above, so a letter given twice cancels itself.
        ctl->flags ^= FlagLoop;
        break;
      case 'r':
        ctl->flags ^= FlagRandom;
        break;
      case 's':
        ctl->flags ^= FlagSort;
        break;
      case 'a':
        ctl->flags ^= FlagAutoStart;
        break;
      case 'x':
        ctl->flags ^= FlagAutoExit;
        break;
      case 'd':
        ctl->flags ^= FlagDragStart;
        break;
      case 'u':
        ctl->flags ^= FlagAutoUnique;
        break;
      case 'R':
        ctl->flags ^= FlagAutoRefine;
        break;
      case 'C':
        ctl->flags ^= FlagNoContinue;
        break;
      default:
        p.message(MSG_ERROR, LEVEL_NORMAL, "Unknown interface option `%c'", *m);
        return 1;
    }
  }
  return 0;
}

int select_wrd_tracer(Player& p, const char* text) {
  // Tested before the tracer list, so 'R' never selects a tracer. Each such option adds one more
  // entry and leaves the chosen tracer alone.
  if (text[0] == 'R') {
    p.settings.wrd_reader_options.emplace_back(text + 1);
    return 0;
  }
  WrdTracer* tracer = find_by_letter(p.wrd.tracers, text[0]);
  if (!tracer) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "WRD Tracer `%c' is not compiled in.", text[0]);
    return 1;
  }
  // The pointer is borrowed from p.wrd.tracers. The letter and the rest of the text go into the
  // settings beside it.
  p.wrd.tracer = tracer;
  p.settings.wrd_tracer = tracer->letter;
  p.settings.wrd_tracer_options = text + 1;
  return 0;
}

namespace {

// The options whose argument is a whole number within a range.
struct NumericOption {
  const char* name;  // in "<name> must be between <min> and <max>"
  // Both bounds are allowed values.
  int min, max;
  // A pointer to a member of Settings, which lets store_numeric write to a different field for
  // each option.
  int Settings::*setting;
  int stored_for_zero;  // the value stored for an argument of 0 (-R 0 means 800 ms)
};

constexpr NumericOption AMPLIFICATION{"Amplification", 0, 800, &Settings::amplification, 0};
constexpr NumericOption BUFFER_FRAGMENTS{"Buffer fragments", 0, 1000, &Settings::buffer_fragments,
                                         0};
// With a lower bound of 1, an argument of 0 is rejected before stored_for_zero is looked at; the
// same holds for the polyphony and the output rate.
constexpr NumericOption CONTROL_RATIO{"Control ratio", 1, 255, &Settings::control_ratio, 0};
constexpr NumericOption POLYPHONY{"Polyphony", 1, 256, &Settings::voices, 0};
// An argument of 0 passes the range check and is then stored as 800; 1 to 5000 are stored as
// given.
constexpr NumericOption MODIFY_RELEASE{"Modify Release", 0, 5000, &Settings::modify_release, 800};
constexpr NumericOption OUTPUT_RATE{"Resampling frequency", 4000, 65000, &Settings::output_rate, 0};

struct NumericLetter {
  int letter;
  const NumericOption* option;
};
// -p and -s read their numbers in their own way and then store them through
// store_numeric.
constexpr NumericLetter NUMERIC_LETTERS[] = {
    {'A', &AMPLIFICATION},
    {'B', &BUFFER_FRAGMENTS},
    {'C', &CONTROL_RATIO},
    {'R', &MODIFY_RELEASE},
};

// Stores `value` when it is within the option's range, else reports the range.
OptionResult store_numeric(Player& p, const NumericOption& o, int value) {
  if (value < o.min || value > o.max)
    return OptionResult::counted(range_error(p, o.name, o.min, o.max));
  // The range is checked on the number as typed; the replacement for 0 comes after and isn't
  // checked again.
  p.settings.*o.setting = value == 0 ? o.stored_for_zero : value;
  return OptionResult::ok();
}

// -I: the default program, for every channel or for "/channel".
OptionResult set_default_program(Player& p, const char* arg) {
  Settings& s = p.settings;
  // Parsing stops at the slash, so "40/10" reads 40 here and the channel from the text behind the
  // slash.
  int program = parse_int(arg);
  if (program < 0 || program > 127) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Default program must be between 0 and 127");
    return OptionResult::error();
  }
  const char* slash = std::strchr(arg, '/');
  if (!slash) {
    // Overwrites all channels, including those set by an earlier "program/channel", so the general
    // form has to come first on the command line.
    s.default_program.fill(program);
    return OptionResult::ok();
  }
  int ch = parse_int(slash + 1);
  if (ch < 1 || ch > SETTINGS_CHANNELS) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Default program channel must be between 1 and %d",
              SETTINGS_CHANNELS);
    return OptionResult::error();
  }
  // Channels count from 1 and the array from 0: channel 10 is element 9.
  s.default_program[static_cast<size_t>(ch - 1)] = program;
  return OptionResult::ok();
}

// -w: every mode letter is an error of its own.
OptionResult reject_window_modes(Player& p, const char* arg) {
  // An empty argument has no letters, gives a count of 0 and so is accepted.
  int errors = 0;
  for (const char* m = arg; *m; m++, errors++) {
    if (*m == 'R' || *m == 'r')
      p.message(MSG_ERROR, LEVEL_NORMAL, "-w%c option is not supported", *m);
    else
      p.message(MSG_ERROR, LEVEL_NORMAL, "-w: Illegal mode `%c'", *m);
  }
  return OptionResult::counted(errors);
}

}  // namespace

OptionResult handle_option(Player& p, int letter, const char* arg) {
  Settings& s = p.settings;
  // The table is searched first, which is why its letters have no case in the switch below. For
  // letters without a ':' in OPTION_STRING the scanner gives a null `arg`, so their cases must not
  // read it.
  for (const NumericLetter& n : NUMERIC_LETTERS)
    if (n.letter == letter) return store_numeric(p, *n.option, parse_int(arg));
  switch (letter) {
    case '4':
      return OptionResult::error();
    case 'a':
      s.antialiasing = true;
      return OptionResult::ok();
    case 'b':
      p.message(MSG_ERROR, LEVEL_NORMAL, "-b option is obsoleted.  Please use -EFdelay=b");
      return OptionResult::error();
    case 'c': {
      const int r = load_config(p, arg, 0);
      // Told apart before the test for nonzero, which treats any other such result as a failed
      // load.
      if (r == CONFIG_EXIT_SUCCESS) return OptionResult::exit_success();
      if (r != 0) return OptionResult::error();
      // Set only after a successful load, so a failed -c doesn't count as a configuration found.
      p.core.config_found = true;
      return OptionResult::ok();
    }
    case 'D':
      // Drum channels have a mask to record which ones were named; the quiet channels of -Q pass
      // null and keep none.
      return OptionResult::counted(set_channel_flag(p, s.drum_channels, &s.drum_channel_mask,
                                                    parse_int(arg), "Drum channel"));
    case 'd':
      p.message(MSG_WARNING, LEVEL_MORE, "-d option is not supported");
      return OptionResult::ok();
    case 'E':
      return OptionResult::counted(parse_extension_modes(p, arg));
    case 'e':
      s.raise_priority = true;
      return OptionResult::ok();
    case 'F':
      // A toggle, like -f and -j: giving the option twice restores the earlier state, unlike -a,
      // -e and -U, which only switch on.
      s.fast_panning = !s.fast_panning;
      return OptionResult::ok();
    case 'f':
      s.fast_decay = !s.fast_decay;
      return OptionResult::ok();
    case 'g':
      p.message(MSG_ERROR, LEVEL_NORMAL, "-g option is not supported");
      return OptionResult::error();
    case 'h':
      print_help(p, stdout);
      // Pushes the buffered help text out before the caller is asked to end the run.
      std::fflush(stdout);
      return OptionResult::exit_success();
    case 'I':
      return set_default_program(p, arg);
    case 'i':
      return OptionResult::counted(select_interface(p, arg));
    case 'j':
      s.realtime_load = !s.realtime_load;
      return OptionResult::ok();
    case 'k':
      s.reduce_voice_threshold = parse_int(arg);
      return OptionResult::ok();
    case 'L':
      add_to_pathlist(p, arg);
      s.search_dir_added = true;
      return OptionResult::ok();
    case 'M':
      s.pcm_file = std::strcmp(arg, "none") == 0 ? "" : arg;
      return OptionResult::ok();
    case 'm': {
      int v = parse_int(arg);
      // A negative time is taken as 0 rather than rejected.
      s.min_sustain_time = v < 0 ? 0 : v;
      return OptionResult::ok();
    }
    case 'n':
      p.message(MSG_ERROR, LEVEL_NORMAL, "-n option is obsoleted.  Please use -EFns=<n>");
      return OptionResult::error();
    case 'O':
      return OptionResult::counted(select_output_mode(p, arg));
    case 'o':
      s.output_name = arg;
      return OptionResult::ok();
    case 'P':
      // Keeps at most the first 255 bytes; a longer name is cut without a message.
      s.default_patch_file.assign(arg, std::min<size_t>(std::strlen(arg), 255));
      return OptionResult::ok();
    case 'p': {
      // "a" alone leaves the number of voices as it is, while "64a" stores 64 and then toggles the
      // automatic reduction. A number out of range returns before the toggle.
      if (arg[0] != 'a') {
        if (OptionResult r = store_numeric(p, POLYPHONY, parse_int(arg)); !r.accepted()) return r;
      }
      if (std::strchr(arg, 'a')) s.auto_reduce_polyphony = !s.auto_reduce_polyphony;
      return OptionResult::ok();
    }
    case 'Q':
      return OptionResult::counted(
          set_channel_flag(p, s.quiet_channels, nullptr, parse_int(arg), "Quiet channel"));
    case 'q': {
      // "5/100" stores "5" as the maximum and "100" as the fill. "/100" keeps the earlier maximum,
      // and "5" keeps the earlier fill. Both are stored as text, with no check of the numbers
      // here.
      const char* slash = std::strchr(arg, '/');
      if (!slash) {
        s.audio_buffer_max = arg;
      } else {
        if (slash != arg) s.audio_buffer_max.assign(arg, static_cast<size_t>(slash - arg));
        s.audio_buffer_fill = slash + 1;
      }
      return OptionResult::ok();
    }
    case 'r':
      p.message(MSG_ERROR, LEVEL_NORMAL, "-r option is obsoleted.  Please use -EFreverb=1");
      return OptionResult::error();
    case 'S': {
      double v = std::atof(arg);
      size_t n = std::strlen(arg);
      // The guard keeps an empty argument from being read at index -1.
      char last = n ? arg[n - 1] : '\0';
      // atof stops at the suffix, so "2M" reads 2 and becomes 2 * 1048576 = 2097152.
      if (last == 'k' || last == 'K') v *= 1024.0;
      if (last == 'm' || last == 'M') v *= 1048576.0;
      // A size too large for 32 bits ends at the highest value instead of overflowing in the
      // conversion.
      s.cache_size = clamp_to_int32(v);
      return OptionResult::ok();
    }
    case 's': {
      // Below 100 the argument is in kHz.
      double f = std::atof(arg);
      // "44.1" becomes 44100, while "44100" stays as it is. The range check comes afterwards, in
      // Hz, so "3" turns into 3000 and is rejected as below 4000.
      if (f < 100) f *= 1000;
      // The cast cuts off the fraction, so 0.5 is added to round; a product that lands just under
      // 44100 still gives 44100.
      return store_numeric(p, OUTPUT_RATE, clamp_to_int32(f + 0.5));
    }
    case 't':
      s.output_text_code = arg;
      return OptionResult::ok();
    case 'U':
      s.unload_instruments = true;
      return OptionResult::ok();
    case 'W':
      return OptionResult::counted(select_wrd_tracer(p, arg));
    case 'w':
      return reject_window_modes(p, arg);
    case 'x':
      // Only collected here, in the order given; each -x adds one text.
      s.config_texts.push_back(expand_config_text(arg));
      return OptionResult::ok();
    case 'Z':
      return load_table(p, arg) != 0 ? OptionResult::error() : OptionResult::ok();
    // The scanner's '?' ends up here too. No message is printed, since the caller reports it from
    // bad_letter.
    default:
      return OptionResult::error();
  }
}
