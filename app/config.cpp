// The configuration file reader.  One call reads one file (or -x text) line
// by line; "source" reads further files one nesting level deeper.
#include "app/config.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/player.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "io/common.h"
#include "io/url.h"
#include "platform/platform.h"

namespace {

// Words past this number are dropped without a message.
constexpr int MAX_WORDS = 131;
constexpr int LINE_SIZE = 1024;  // 1023 characters and the terminator
constexpr int MAX_AMPLIFICATION = 800;

struct MapName {
  const char* name;
  int kind;
};
// The names a "map" statement accepts, with the map each one fills. The comparison is exact, so
// case matters.
const MapName MAP_NAMES[] = {
    {"sc55", MAP_SC55_TONE},     {"sc55drum", MAP_SC55_DRUM},   {"sc88", MAP_SC88_TONE},
    {"sc88drum", MAP_SC88_DRUM}, {"sc88pro", MAP_SC88PRO_TONE}, {"sc88prodrum", MAP_SC88PRO_DRUM},
    {"xg", MAP_XG_NORMAL},       {"xgsfx64", MAP_XG_SFX64},     {"xgsfx126", MAP_XG_SFX126},
    {"xgdrum", MAP_XG_DRUM},
};

// Used to tell a number from other text before to_int(), which gives 0 for text without digits. A
// sign or a blank in front makes it false, so "-5" and an empty value both fail.
bool begins_with_digit(const char* s) { return std::isdigit(static_cast<unsigned char>(*s)) != 0; }

// A decimal number as the configuration reads it (leading blanks, a sign,
// digits; the rest ignored).  Saturated at +-2^30 so that adding or removing
// progbase cannot overflow.
int to_int(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + (*s++ - '0');
    // Clamping inside the loop keeps v * 10 far from the limit of long long, however many digits
    // follow.
    if (v > (1LL << 30)) v = 1LL << 30;
  }
  return static_cast<int>(negative ? -v : v);
}

// Words are split at blanks, so a comment of several words is written with commas: "Grand,Piano"
// becomes "Grand Piano".
std::string commas_to_blanks(const char* text) {
  std::string s = text;
  std::replace(s.begin(), s.end(), ',', ' ');
  return s;
}

// Reads one file or text. The current bank, line number and error count belong to the reader, so a
// sourced file starts without a bank and leaves the bank of the file that sourced it alone. Tone
// banks, progbase, the soundfont list and the current soundfont live in the Player and carry over
// between files in both directions.
class ConfigReader {
 public:
  ConfigReader(Player& p, std::string name) : p_(p), name_(std::move(name)) {}

  // Reads every line; the load_config result.
  int run(URL* url);

 private:
  // The current bank of this file.
  int bank_ = -1;  // -1 none
  // Tells whether bank_ numbers a drum set; it has a meaning only while bank_ is not -1.
  bool bank_is_drum_ = false;

  Player& p_;
  std::string name_;
  int line_ = 0;
  // Errors of this file; a sourced file that fails adds one here, whatever its own count.
  int errors_ = 0;
  // Pointers into the line buffer of run(), valid until the next line is read. Statements may cut
  // a word further, as set_patch() does at '='.
  std::vector<char*> w_;  // words of the line

  void error(const char* format, ...) SONDREL_PRINTF(2, 3);
  void warning(int level, const char* format, ...) SONDREL_PRINTF(3, 4);

  int words() const { return static_cast<int>(w_.size()); }
  // Looks the bank up by number at each call, so no pointer is held between lines. Null until a
  // "bank N" or "drumset N" line has chosen one.
  ToneBank* current_bank() { return bank_ < 0 ? nullptr : alloc_bank(p_, bank_is_drum_, bank_); }
  // Returns CONFIG_SOURCE_LOOP or CONFIG_EXIT_SUCCESS to end everything, else 0.
  int line(char* text);
  bool set_patch(ToneBankElement& e, int first);
  void statement_bank(bool drum);
  void statement_program();
  int statement_source();
  void statement_map();
  void statement_soundfont();
  void statement_font();
  void statement_altassign();
  void statement_copy(bool drum, const char* keyword);
  int statement_opt();
};

// Puts the file name and line number before the text and counts the error, which makes run()
// return CONFIG_ERRORS in the end. Text longer than the buffer is cut.
void ConfigReader::error(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  p_.message(MSG_ERROR, LEVEL_NORMAL, "%s: line %d: %s", name_.c_str(), line_, text);
  errors_++;
}

// Like error() but not counted, so a file with nothing but warnings still loads with CONFIG_OK.
void ConfigReader::warning(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  p_.message(MSG_WARNING, level, "%s: line %d: %s", name_.c_str(), line_, text);
}

int ConfigReader::run(URL* url) {
  char buffer[LINE_SIZE];
  // The code is cleared first because, after the loop, it is what tells a failed read from the
  // plain end of the file.
  platform::set_last_error(0);
  while (url_gets(url, buffer, LINE_SIZE)) {
    line_++;
    // These two results end the whole nest of files, so they go up at once; errors in a line are
    // only counted and reading goes on.
    if (const int r = line(buffer); r == CONFIG_SOURCE_LOOP || r == CONFIG_EXIT_SUCCESS) return r;
    if (errors_ >= CONFIG_MAX_ERRORS) {
      p_.message(MSG_ERROR, LEVEL_NORMAL, "Too many errors... Give up read %s", name_.c_str());
      return CONFIG_ERRORS;
    }
  }
  int err = platform::last_error();
  if (err != 0) {
    p_.message(MSG_ERROR, LEVEL_NORMAL, "Can't read %s: %s", name_.c_str(),
               platform::error_text(err).c_str());
    errors_++;
  }
  return errors_ > 0 ? CONFIG_ERRORS : CONFIG_OK;
}

// Splits the line in place and picks the statement by its first word. "return error(...), 0"
// reports the error and still returns 0, since a bad line must not end the reading.
int ConfigReader::line(char* text) {
  bool extension = false;
  // The prefix has to go before the comment test, or its '#' would blank the whole line. What
  // follows is read as a normal statement, so "#extension undef 5" acts like "undef 5".
  if (std::strncmp(text, "#extension", 10) == 0) {
    text += 10;
    extension = true;
  }
  // The first '#' starts a comment at the start of the line, after white
  // space or before a blank; elsewhere it belongs to a word ("piano#2.pat").
  if (char* hash = std::strchr(text, '#')) {
    if (hash == text || std::isspace(static_cast<unsigned char>(hash[-1])) || hash[1] == ' ' ||
        hash[1] == '\t')
      *hash = '\0';
  }
  w_.clear();
  for (char* cursor = text; *cursor && words() < MAX_WORDS;) {
    cursor += std::strspn(cursor, " \t\r\n");
    if (!*cursor) break;
    char* start = cursor;
    cursor += std::strcspn(cursor, " \t\r\n");
    // The blank after the word becomes its terminator. At the end of the text the cursor stays on
    // the existing one, which ends the loop.
    if (*cursor) *cursor++ = '\0';
    w_.push_back(start);
  }
  if (w_.empty()) return 0;
  const char* key = w_[0];

  if (!std::strcmp(key, "comm")) {
    if (words() != 3) return error("syntax error"), 0;
    int n = to_int(w_[1]);
    if (n < 0 || n > 127) return error("extension comm must be between 0 and 127"), 0;
    ToneBank* b = current_bank();
    if (!b) return error("Must specify tone bank or drum set before assignment"), 0;
    b->tone[n].comment = commas_to_blanks(w_[2]);
  } else if (!std::strcmp(key, "timeout")) {
    if (words() != 3) return error("syntax error"), 0;
    ToneBank* b = current_bank();
    if (!b) return error("Must specify tone bank or drum set before assignment"), 0;
    int n = to_int(w_[1]);
    if (n < 0 || n > 127) return error("extension timeout must be between 0 and 127"), 0;
    b->tone[n].loop_timeout = static_cast<int8_t>(to_int(w_[2]));
  } else if (!std::strcmp(key, "copydrumset")) {
    statement_copy(true, "copydrumset");
  } else if (!std::strcmp(key, "copybank")) {
    statement_copy(false, "copybank");
  } else if (!std::strcmp(key, "HTTPproxy") || !std::strcmp(key, "FTPproxy")) {
    // Accepted for old configurations; this player fetches nothing.
    if (words() < 2) error("No proxy name given");
  } else if (!std::strcmp(key, "mailaddr")) {
    if (words() < 2) return error("No mail address given"), 0;
    // The address is only checked for an '@'; it is not stored.
    if (!std::strchr(w_[1], '@'))
      warning(LEVEL_MORE, "Warning: Mail address %s is not valid", w_[1]);
  } else if (!std::strcmp(key, "opt")) {
    // Unlike most statements, "opt" and "source" can return a result that ends the reading.
    return statement_opt();
  } else if (!std::strcmp(key, "undef")) {
    if (words() < 2) return error("No undef number given"), 0;
    int n = to_int(w_[1]);
    if (n < 0 || n > 127) return error("extension undef must be between 0 and 127"), 0;
    ToneBank* b = current_bank();
    if (!b) return error("Must specify tone bank or drum set before assignment"), 0;
    // Only the name and comment are emptied; the other settings of the slot stay until a new patch
    // line sets them.
    b->tone[n].name.clear();
    b->tone[n].comment.clear();
  } else if (!std::strcmp(key, "altassign")) {
    statement_altassign();
  } else if (!std::strcmp(key, "soundfont")) {
    statement_soundfont();
  } else if (!std::strcmp(key, "font")) {
    statement_font();
  } else if (!std::strcmp(key, "progbase")) {
    if (words() < 2 || !begins_with_digit(w_[1])) return error("syntax error"), 0;
    // Far beyond any bank or program number; kept small so that sums stay
    // in range.
    p_.inst.progbase = std::min(to_int(w_[1]), 1 << 24);
  } else if (!std::strcmp(key, "map")) {
    statement_map();
  } else if (!std::strcmp(key, "dir")) {
    if (words() < 2) return error("No directory given"), 0;
    for (int i = 1; i < words(); i++) add_to_pathlist(p_, w_[i]);
  } else if (!std::strcmp(key, "source")) {
    return statement_source();
  } else if (!std::strcmp(key, "default")) {
    if (words() != 2) return error("Must specify exactly one patch name"), 0;
    std::string name = w_[1];
    if (name.size() > 255) name.resize(255);
    // Just the name is stored at this point, cut to 255 characters; the file is not opened here.
    p_.settings.default_patch_file = name;
  } else if (!std::strcmp(key, "drumset")) {
    statement_bank(true);
  } else if (!std::strcmp(key, "bank")) {
    statement_bank(false);
  } else if (begins_with_digit(key)) {
    // A line that starts with a digit assigns a patch in the current bank, as in "0 piano.pat
    // amp=90".
    statement_program();
  } else if (!extension) {
    // After "#extension" an unknown keyword is passed over in silence, so extensions this reader
    // does not know do no harm.
    error("syntax error");
  }
  return 0;
}

// The patch word at w_[first] and its options.  False after an error.
bool ConfigReader::set_patch(ToneBankElement& e, int first) {
  // Settings from an earlier patch in this slot must not leak into the new one, so the fields
  // return to -1, "not given". The comment is not cleared, which keeps the text of an earlier
  // "comm" line.
  e.name.clear();
  e.note = e.pan = e.strip_loop = e.strip_envelope = e.strip_tail = -1;
  e.amp = -1;
  int option = first + 1;
  bool ok = true;
  if (!std::strcmp(w_[first], "%font")) {
    // %font file bank preset [key]
    if (words() < first + 4) {
      error("Syntax error");
      return false;
    }
    int font_bank = to_int(w_[first + 2]);
    // Bank 128 needs the key as well. In "36 %font a.sf2 128 0 36" the patch word is at 1, so six
    // words are the least that will do.
    if (font_bank == 128 && words() < first + 5) {
      error("Syntax error");
      return false;
    }
    e.name = w_[first + 1];
    e.font_type = 1;
    e.font_bank = static_cast<uint8_t>(font_bank);
    e.font_preset = static_cast<int8_t>(to_int(w_[first + 3]));
    option = first + 4;
    // The key is optional for other banks, and a leading digit tells it from an option: in "0
    // %font a.sf2 0 5 60 amp=80" the 60 becomes the note and the options start at "amp=80". For
    // bank 128 the word is taken as the key without that test.
    if (option < words() && (font_bank == 128 || begins_with_digit(w_[option]))) {
      e.note = static_cast<int8_t>(to_int(w_[option]));
      option++;
    } else {
      e.note = -1;
    }
  } else {
    e.name = w_[first];
    e.font_type = 0;
  }

  // The first bad option ends the loop. The patch name and the options before it remain stored;
  // the error count records the failure.
  for (; ok && option < words(); option++) {
    char* word = w_[option];
    // The cut is at the first '=', so a value may hold further ones.
    char* eq = std::strchr(word, '=');
    if (!eq) {
      error("bad patch option %s", word);
      ok = false;
      break;
    }
    *eq = '\0';
    const char* key = word;
    const char* value = eq + 1;
    if (!std::strcmp(key, "amp")) {
      int k = to_int(value);
      // The digit test catches "amp=" and "amp=loud", which to_int() would turn into a valid 0.
      if (!begins_with_digit(value) || k < 0 || k > MAX_AMPLIFICATION) {
        error("amplification must be between 0 and %d", MAX_AMPLIFICATION);
        ok = false;
      } else {
        e.amp = static_cast<int16_t>(k);
      }
    } else if (!std::strcmp(key, "note")) {
      int k = to_int(value);
      if (!begins_with_digit(value) || k < 0 || k > 127) {
        error("note must be between 0 and 127");
        ok = false;
      } else {
        e.note = static_cast<int8_t>(k);
      }
    } else if (!std::strcmp(key, "pan")) {
      int k;
      if (!std::strcmp(value, "center")) {
        k = 64;
      } else if (!std::strcmp(value, "left")) {
        k = 0;
      } else if (!std::strcmp(value, "right")) {
        k = 127;
      } else if ((value[0] == '-' || begins_with_digit(value)) && to_int(value) >= -100 &&
                 to_int(value) <= 100) {
        // Spreads -100..100 over 0..127 in whole numbers: -100 gives 0, 0 gives 10000 / 157 = 63
        // and 100 gives 20000 / 157 = 127. The word "center" gives 64, one more than "pan=0".
        k = (to_int(value) + 100) * 100 / 157;
      } else {
        error("panning must be left, right, center, or between -100 and 100");
        ok = false;
        // Leaves the option loop, not just this branch, because k has no value to store.
        break;
      }
      e.pan = static_cast<int8_t>(k);
    } else if (!std::strcmp(key, "keep")) {
      if (!std::strcmp(value, "env")) {
        // The strip fields have three states: -1 not given, 0 keep, 1 strip.
        e.strip_envelope = 0;
      } else if (!std::strcmp(value, "loop")) {
        e.strip_loop = 0;
      } else {
        error("keep must be env or loop");
        ok = false;
      }
    } else if (!std::strcmp(key, "strip")) {
      if (!std::strcmp(value, "env")) {
        e.strip_envelope = 1;
      } else if (!std::strcmp(value, "loop")) {
        e.strip_loop = 1;
      } else if (!std::strcmp(value, "tail")) {
        e.strip_tail = 1;
      } else {
        error("strip must be env, loop, or tail");
        ok = false;
      }
    } else if (!std::strcmp(key, "comm")) {
      e.comment = commas_to_blanks(value);
    } else {
      error("bad patch option %s", key);
      ok = false;
    }
  }
  // Without a comment from this line or an earlier one, the patch name serves as the comment.
  if (e.comment.empty()) e.comment = e.name;
  return ok;
}

// Handles two forms: "bank N" makes N the current bank, while "bank N P patch ..." sets one slot
// of N and leaves the current bank as it was.
void ConfigReader::statement_bank(bool drum) {
  if (words() < 2) {
    error(drum ? "No drum set number given" : "No bank number given");
    return;
  }
  const int progbase = p_.inst.progbase;
  int n = to_int(w_[1]);
  // progbase shifts drum set numbers and programs, but neither tone bank numbers nor drum notes.
  // With progbase 1, "drumset 1" is set 0, and "bank 0 1 x.pat" fills slot 0 of bank 0.
  if (drum) n -= progbase;
  if (n < 0 || n > 127) {
    if (drum)
      error("Drum set must be between %d and %d", progbase, progbase + 127);
    else
      error("Tone bank must be between 0 and 127");
    return;
  }
  if (words() == 2) {
    alloc_bank(p_, drum, n);
    bank_ = n;
    bank_is_drum_ = drum;
    return;
  }
  // bank N P patch [options] / drumset N K patch [options]
  if (words() == 3 || !begins_with_digit(w_[2])) {
    error("syntax error");
    return;
  }
  int slot = to_int(w_[2]);
  if (!drum) slot -= progbase;
  if (slot < 0 || slot > 127) {
    if (drum)
      error("Drum number must be between 0 and 127");
    else
      error("Program must be between %d and %d", progbase, progbase + 127);
    return;
  }
  // The patch is the fourth word here; in a program line it is the second.
  set_patch(alloc_bank(p_, drum, n)->tone[slot], 3);
}

void ConfigReader::statement_program() {
  ToneBank* b = current_bank();
  if (!b) {
    error("Must specify tone bank or drum set before assignment");
    return;
  }
  const int progbase = p_.inst.progbase;
  int slot = to_int(w_[0]);
  // In a drum set the number is a note and is used as written; in a tone bank it is a program,
  // counted from progbase.
  if (!bank_is_drum_) slot -= progbase;
  if (slot < 0 || slot > 127) {
    if (bank_is_drum_)
      error("Drum number must be between 0 and 127");
    else
      error("Program must be between %d and %d", progbase, progbase + 127);
    return;
  }
  if (words() < 2) {
    error("syntax error");
    return;
  }
  set_patch(b->tone[slot], 1);
}

// Reads each named file in turn. A file that fails counts as one error and the next is still read;
// a loop or a help exit skips the rest.
int ConfigReader::statement_source() {
  if (words() < 2) {
    error("No file name given");
    return 0;
  }
  for (int i = 1; i < words(); i++) {
    // A depth above 0 tells load_config() that this is a nested call, so it keeps its records of
    // open and read files.
    p_.inst.config_depth++;
    int r = load_config(p_, w_[i], 0);
    p_.inst.config_depth--;
    if (r == CONFIG_SOURCE_LOOP || r == CONFIG_EXIT_SUCCESS) return r;
    if (r != CONFIG_OK) errors_++;
  }
  return 0;
}

void ConfigReader::statement_map() {
  if (words() != 6) {
    error("syntax error");
    return;
  }
  // MAP_NONE stands for "no such name" until a table entry matches.
  int kind = MAP_NONE;
  for (const MapName& m : MAP_NAMES)
    if (!std::strcmp(w_[1], m.name)) kind = m.kind;
  if (kind == MAP_NONE) {
    error("Invalid map name: %s", w_[1]);
    return;
  }
  const int progbase = p_.inst.progbase;
  int b1 = to_int(w_[2]), p1 = to_int(w_[3]), b2 = to_int(w_[4]), p2 = to_int(w_[5]);
  // The pairs are set and note for drum maps, bank and program for tone maps, so progbase comes
  // off a different member. With progbase 1, "map sc88 0 5 0 9" maps program 4 to 8. The range
  // test is left to set(), whose nonzero result is reported.
  if (map_kind_is_drum(kind)) {
    b1 -= progbase;
    b2 -= progbase;
  } else {
    p1 -= progbase;
    p2 -= progbase;
  }
  if (p_.inst.instrument_map.set(kind, b1, p1, b2, p2) != 0) error("Invalid parameter");
}

void ConfigReader::statement_soundfont() {
  if (words() < 2) {
    error("No soundfont file given");
    return;
  }
  // Options are gathered in this local copy first, so a bad option leaves the soundfont list
  // unchanged.
  SoundFontConfig font;
  font.file_name = w_[1];
  auto& list = p_.inst.soundfonts;
  // Entries match by file name as written; two spellings of one path make two entries.
  auto found = std::find_if(list.begin(), list.end(), [&](const SoundFontConfigEntry& e) {
    return e.font.file_name == font.file_name;
  });
  for (int i = 2; i < words(); i++) {
    if (!std::strcmp(w_[i], "remove")) {
      // Removing a font that is not listed does nothing and is not an error.
      if (found != list.end()) {
        int index = static_cast<int>(found - list.begin());
        list.erase(found);
        // The current soundfont is an index, so it must follow the erase: with 3 current, removing
        // entry 1 makes it 2. Removing the current one leaves none, and "font" rules are refused
        // until another "soundfont" line.
        if (p_.inst.current_soundfont == index)
          p_.inst.current_soundfont = -1;
        else if (p_.inst.current_soundfont > index)
          p_.inst.current_soundfont--;
      }
      return;
    }
    char* eq = std::strchr(w_[i], '=');
    if (!eq) {
      error("bad patch option %s", w_[i]);
      return;
    }
    *eq = '\0';
    const char* key = w_[i];
    const char* value = eq + 1;
    if (!std::strcmp(key, "order") || !std::strcmp(key, "cutoff") || !std::strcmp(key, "reso")) {
      if (!begins_with_digit(value)) {
        error("%s must be a digit", key);
        return;
      }
      int v = to_int(value);
      // The first letter is enough, since the key is known to be one of the three words.
      if (key[0] == 'o')
        font.order = v;
      else if (key[0] == 'c')
        font.cutoff = v;
      else
        font.reso = v;
    } else if (!std::strcmp(key, "amp")) {
      font.amp = to_int(value);
    } else {
      error("bad patch option %s", key);
      return;
    }
  }
  if (found == list.end()) {
    // Adding to the list may invalidate `found`, which is not used again on this path.
    list.push_back(SoundFontConfigEntry{});
    list.back().font = font;
    p_.inst.current_soundfont = static_cast<int>(list.size()) - 1;
  } else {
    // Given settings replace the listed ones; the others stay.
    SoundFontConfig& old = found->font;
    if (font.order >= 0) old.order = font.order;
    if (font.cutoff >= 0) old.cutoff = font.cutoff;
    if (font.reso >= 0) old.reso = font.reso;
    if (font.amp >= 0) old.amp = font.amp;
    // Naming a listed font again makes it the target of the "font" lines that follow.
    p_.inst.current_soundfont = static_cast<int>(found - list.begin());
  }
}

// Adds a rule to the current soundfont, so a "soundfont" line has to come first. The words for
// preset and key may be left out; those fields then keep the defaults of SoundFontRule.
void ConfigReader::statement_font() {
  if (words() < 2) {
    error("no font command");
    return;
  }
  const int progbase = p_.inst.progbase;
  const int current = p_.inst.current_soundfont;
  // Null when no soundfont is current; the index is tested against the list before it is used.
  SoundFontConfigEntry* sf = current >= 0 && current < static_cast<int>(p_.inst.soundfonts.size())
                                 ? &p_.inst.soundfonts[current]
                                 : nullptr;
  if (!std::strcmp(w_[1], "exclude")) {
    if (words() < 3) {
      error("No bank/preset/key is given");
      return;
    }
    SoundFontRule rule;
    rule.bank = to_int(w_[2]);
    // Only the preset counts from progbase; bank and key are taken as written.
    if (words() > 3) rule.preset = to_int(w_[3]) - progbase;
    if (words() > 4) rule.key = to_int(w_[4]);
    if (!sf) {
      error("No soundfont is given");
      return;
    }
    sf->exclusions.push_back(rule);
  } else if (!std::strcmp(w_[1], "order")) {
    if (words() < 4) {
      error("No order/bank is given");
      return;
    }
    SoundFontRule rule;
    // The order comes before the bank here, so the other fields sit one word further on than in
    // "exclude".
    rule.order = to_int(w_[2]);
    rule.bank = to_int(w_[3]);
    if (words() > 4) rule.preset = to_int(w_[4]) - progbase;
    if (words() > 5) rule.key = to_int(w_[5]);
    if (!sf) {
      error("No soundfont is given");
      return;
    }
    sf->orders.push_back(rule);
  } else {
    error("syntax error");
  }
}

void ConfigReader::statement_altassign() {
  ToneBank* b = current_bank();
  if (!b) {
    error("Must specify tone bank or drum set before altassign");
    return;
  }
  if (words() < 2) {
    error("No alternate assignment");
    return;
  }
  if (!bank_is_drum_) {
    // A warning only, so the file can still load with CONFIG_OK.
    warning(LEVEL_NORMAL, "Warning: Not a drumset altassign (ignored)");
    return;
  }
  int first = 1;
  if (!std::strcmp(w_[1], "clear")) {
    // "clear" alone just drops the groups of the set; with notes after it, a new group is then
    // built from them.
    b->clear_alt();
    first = 2;
    if (words() == 2) return;
  }
  // Each line makes one group out of all its notes: "altassign 42-44 46" holds 42, 43, 44 and 46.
  auto group = std::make_unique<AlternateAssign>();
  for (int i = first; i < words(); i++) {
    const char* item = w_[i];
    const char* dash = std::strchr(item, '-');
    int low, high;
    if (!dash) {
      low = high = to_int(item);
    } else {
      // "A-B", "A-" (A to 127) and "-B" (0 to B).
      low = dash == item ? 0 : to_int(item);
      high = dash[1] ? to_int(dash + 1) : 127;
    }
    // Numbers outside 0..127 are pulled to the nearest end without a message, so set_note() gets
    // valid notes only.
    low = std::clamp(low, 0, 127);
    high = std::clamp(high, 0, 127);
    // A range written backwards, such as "44-42", means the same as "42-44".
    if (low > high) std::swap(low, high);
    for (int n = low; n <= high; n++) group->set_note(n);
  }
  // The old head must move into the new group before `alt` is overwritten, or the earlier groups
  // would be lost. The newest group comes first.
  group->next = std::move(b->alt);
  b->alt = std::move(group);
}

// Copies bank or drum set N into the current one. The keyword serves the messages only, and
// progbase is not applied to N, not even for drum sets.
void ConfigReader::statement_copy(bool drum, const char* keyword) {
  if (words() < 2) {
    error("No %s number given", keyword);
    return;
  }
  int n = to_int(w_[1]);
  if (n < 0 || n > 127) {
    error("extension %s must be between 0 and 127", keyword);
    return;
  }
  ToneBank* to = current_bank();
  if (!to) {
    error("Must specify tone bank or drum set before assignment");
    return;
  }
  const ToneBank* from = find_bank(p_, drum, n);
  // A source that does not exist, or is the current bank itself, leaves everything as it is
  // without an error.
  if (!from || from == to) return;
  for (int i = 0; i < 128; i++) {
    const ToneBankElement& s = from->tone[i];
    // Slots without a name are skipped, so the copy merges into the destination and its other
    // patches stay.
    if (!s.has_name()) continue;
    ToneBankElement& d = to->tone[i];
    // Everything the configuration set; the loaded instrument stays the
    // destination's own.
    d.name = s.name;
    d.comment = s.comment;
    d.note = s.note;
    d.pan = s.pan;
    d.strip_loop = s.strip_loop;
    d.strip_envelope = s.strip_envelope;
    d.strip_tail = s.strip_tail;
    d.loop_timeout = s.loop_timeout;
    d.font_preset = s.font_preset;
    d.font_bank = s.font_bank;
    d.font_type = s.font_type;
    d.amp = s.amp;
  }
}

int ConfigReader::statement_opt() {
  if (words() != 2 && words() != 3) {
    error("Syntax error");
    return 0;
  }
  const char* word = w_[1];
  // One dash is optional, so "opt -c x.cfg" and "opt c x.cfg" are the same.
  if (*word == '-') ++word;
  const int letter = static_cast<unsigned char>(*word);
  // strchr() would find the string's terminator for letter 0, and ':' only marks an option that
  // takes an argument, so neither may count as an option.
  const char* option_entry = letter && letter != ':' ? std::strchr(OPTION_STRING, letter) : nullptr;
  if (!option_entry) {
    error("Invalid command line option");
    return 0;
  }
  const char* argument = "";
  // The argument is the third word if there is one, else the rest of the option word: "-c x.cfg"
  // and "-cx.cfg" both give "x.cfg".
  if (option_entry[1] == ':') argument = words() == 3 ? w_[2] : word + 1;
  // Options that read configuration (-c) nest like "source".
  p_.inst.config_depth++;
  const OptionResult r = handle_option(p_, letter, argument);
  p_.inst.config_depth--;
  // A loop found while the option read a configuration shows only in this flag, which is tested
  // before the status so that it still ends the reading.
  if (p_.inst.config_loop_detected) return CONFIG_SOURCE_LOOP;
  if (r.status == OptionStatus::ExitSuccess) return CONFIG_EXIT_SUCCESS;
  if (r.status == OptionStatus::Error) {
    error("Invalid command line option");
    // error() has counted one already, so an option with 3 errors adds 2 more.
    errors_ += r.errors - 1;
  }
  return 0;
}

// Sets the flag as well as returning the code, so that a loop inside "opt" reaches
// statement_opt().
int report_source_loop(Player& p) {
  p.message(MSG_ERROR, LEVEL_NORMAL, "Probable source loop in configuration files");
  p.inst.config_loop_detected = true;
  return CONFIG_SOURCE_LOOP;
}

}  // namespace

int load_config(Player& p, const char* name_or_text, int is_text) {
  InstrumentState& inst = p.inst;
  // Depth 0 is the outermost call: the records start afresh, so a later outermost call reads the
  // same files again.
  if (inst.config_depth == 0) {
    inst.config_loop_detected = false;
    inst.config_read.clear();
    inst.config_open.clear();
  }
  // A depth of 50 is still read and 51 is reported as a loop.
  if (inst.config_depth > CONFIG_MAX_NESTING) return report_source_loop(p);
  if (!name_or_text) return CONFIG_ERRORS;

  // These own the stream and must outlive the reader; `url` merely points into one of them.
  UrlPtr owned;
  InputFilePtr file;
  std::string name;
  URL* url;
  if (is_text) {
    const size_t n = std::strlen(name_or_text);
    owned = url_mem_open(p, std::vector<uint8_t>(name_or_text, name_or_text + n));
    name = "(configuration)";
    url = owned.get();
  } else {
    // Configuration names never start a command (no pipe kind).
    file = open_file(p, name_or_text, 1, OF_VERBOSE);
    // Messages and the loop test use the name the file was found under, or the given one when that
    // is empty.
    if (file) name = current_filename(p);
    if (name.empty()) name = name_or_text;
    url = file ? file->url.get() : nullptr;
  }
  if (!url) return CONFIG_ERRORS;
  // A text has no path to compare, so it takes no part in the loop and read-once records.
  if (is_text) {
    ConfigReader reader(p, name);
    return reader.run(url);
  }
  // Sourcing one file from several places reads it once (a chain of files
  // each sourcing the next twice would otherwise double the work at every
  // level); sourcing a file that is still being read is a loop.
  std::string key = platform::real_path(name.c_str());
  // Without a resolved path the plain name is the key, and then only equal spellings count as one
  // file.
  if (key.empty()) key = name;
  // This test must come before the next one. A file still being read is in config_read too, so the
  // other order would pass a loop off as "read already".
  if (std::find(inst.config_open.begin(), inst.config_open.end(), key) != inst.config_open.end())
    return report_source_loop(p);
  // Entered before the reading starts, so a file that had errors is not read a second time either.
  if (!inst.config_read.insert(key).second) {
    p.message(MSG_INFO, LEVEL_DEBUG, "%s: read already", name.c_str());
    return CONFIG_OK;
  }
  inst.config_open.push_back(key);
  ConfigReader reader(p, name);
  const int result = reader.run(url);
  // The open files form a stack, and nested calls have removed their own entries by now. A loop or
  // exit result passes here too, so the stack stays balanced.
  inst.config_open.pop_back();
  return result;
}
