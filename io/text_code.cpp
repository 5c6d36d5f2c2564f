/*
 * Turns Shift_JIS, EUC-JP or ISO-2022-JP text into a chosen display code within a fixed buffer.
 * code_convert picks the way: printable ASCII and the settings NOCNV and ASCII need a bytewise
 * copy, the rest goes to convert. There encoded words are decoded, the input code comes from the
 * caller or from detect_code, and read_sjis or read_euc_jis fills a vector of Char, a form common
 * to the codes. widen_kana then replaces half-width katakana unless a K code is asked for.
 * Writer::put stores characters until one does not fit, and Writer::finish must come last to close
 * the text.
 */
#include "io/text_code.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/player.h"
#include "io/io_util.h"
#include "io/text.h"

namespace {

using io_detail::base64_value;

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }
bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }
bool equals_nocase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// ---- plain copies ----

void copy_text(const char* text, char* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (n + 1 < size && text[n]) {
    out[n] = text[n];
    n++;
  }
  out[n] = 0;
}

// Printable ASCII stays, every other byte becomes '.'.
void ascii_filter(const char* text, char* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (n + 1 < size && text[n]) {
    const uint8_t c = static_cast<uint8_t>(text[n]);
    out[n] = printable(c) ? static_cast<char>(c) : '.';
    n++;
  }
  out[n] = 0;
}

// ---- MIME encoded words ----

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An encoded word "=?charset?B?text?=" (or ?Q?) at `p`: its decoded bytes
// and the position after it; false when `p` starts none.
bool decode_word(const char* p, std::string& decoded, const char** end) {
  // The caller has already matched "=?" at p. The charset name must not be empty, but its value is
  // not used: the decoded bytes are read later in the code that convert settles on.
  const char* q = p + 2;
  const char* charset = q;
  while (*q && *q != '?' && !is_space(*q)) q++;
  if (*q != '?' || q == charset) return false;
  const char kind = q[1];
  const bool base64 = kind == 'B' || kind == 'b';
  if (!base64 && kind != 'Q' && kind != 'q') return false;
  if (q[2] != '?') return false;
  // The search for the closing "?=" starts behind the second '?', so that "?Q?=41?=" does not end
  // at the "?=" in front of 41. A blank or the end of the text before it means this is no encoded
  // word.
  const char* data = q + 3;
  const char* stop = data;
  while (*stop && !(stop[0] == '?' && stop[1] == '=') && !is_space(*stop)) stop++;
  if (stop[0] != '?' || stop[1] != '=') return false;

  decoded.clear();
  if (base64) {
    // Each digit adds six bits, and a byte is taken out as soon as eight are there: "QQ==" gives
    // 16 and 16, twelve bits, of which the first eight are 0x41, 'A'. The four left over are
    // dropped.
    uint32_t bits = 0;
    int count = 0;
    for (const char* c = data; c < stop && *c != '='; c++) {
      const int v = base64_value(static_cast<unsigned char>(*c));
      if (v < 0) continue;
      bits = (bits << 6) | static_cast<uint32_t>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        decoded.push_back(static_cast<char>((bits >> count) & 0xFF));
      }
    }
  } else {
    // In the Q form '_' is a space and "=41" is 4 * 16 + 1 = 65, 'A'. An '=' without two
    // hexadecimal digits before `stop` is kept as it is.
    for (const char* c = data; c < stop; c++) {
      if (*c == '_') {
        decoded.push_back(' ');
      } else if (*c == '=' && c + 2 < stop && hex_digit(static_cast<unsigned char>(c[1])) >= 0 &&
                 hex_digit(static_cast<unsigned char>(c[2])) >= 0) {
        decoded.push_back(static_cast<char>(hex_digit(static_cast<unsigned char>(c[1])) * 16 +
                                            hex_digit(static_cast<unsigned char>(c[2]))));
        c += 2;
      } else {
        decoded.push_back(*c);
      }
    }
  }
  *end = stop + 2;
  return true;
}

// The text with its encoded words decoded; blanks between two encoded
// words go, as in mail headers.  Ends at a decoded zero byte.
std::string decode_mime(const char* text) {
  std::string out;
  size_t blank_from = std::string::npos;  // where blanks after a word began
  std::string decoded;
  const char* p = text;
  while (*p) {
    const char* end = nullptr;
    if (p[0] == '=' && p[1] == '?' && decode_word(p, decoded, &end)) {
      // Only blanks were added since the last word ended, so cutting back to that point removes
      // them: encoded A and B with a space between give "AB".
      if (blank_from != std::string::npos) out.resize(blank_from);
      out += decoded;
      blank_from = out.size();
      p = end;
      continue;
    }
    // Any other character ends the run, and the blanks before it stay.
    if (!is_space(*p)) blank_from = std::string::npos;
    out.push_back(*p++);
  }
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

// ---- reading ----

// One character of the input.
enum : uint8_t {
  CH_BYTE,   // a single byte (ASCII or a control character)
  CH_KANA,   // half-width katakana, a = 0xA1..0xDF
  CH_KANJI,  // JIS X 0208, a = row byte, b = cell byte (0x21..0x7E)
  CH_EXTRA,  // a Shift_JIS user-defined pair (a, b), outside JIS X 0208
};
struct Char {
  uint8_t kind;
  uint8_t a;
  uint8_t b;
};

// The geta mark, for characters JIS X 0208 lacks.
constexpr Char GETA = {CH_KANJI, 0x22, 0x2E};
// One bad byte gives one '?', and the readers go on with the very next byte, which may start a
// good character.
constexpr Char UNREADABLE = {CH_BYTE, '?', 0};

bool sjis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool in(uint8_t c, uint8_t lo, uint8_t hi) { return c >= lo && c <= hi; }

void read_sjis(const std::string& s, std::vector<Char>& chars) {
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      chars.push_back({CH_BYTE, c, 0});
      i++;
    } else if (in(c, 0xA1, 0xDF)) {
      chars.push_back({CH_KANA, c, 0});
      i++;
    } else if (sjis_lead(c) && i + 1 < n && sjis_trail(static_cast<uint8_t>(s[i + 1]))) {
      const uint8_t t = static_cast<uint8_t>(s[i + 1]);
      // The formula below would turn lead 0xF0 into row 0x7F, past the last row 0x7E, so such
      // pairs are kept as they came.
      if (c >= 0xF0) {
        chars.push_back({CH_EXTRA, c, t});
      } else {
        // One lead byte covers two rows. For 0x82 0xA0 the row is (0x82 - 0x70) * 2 - 1 = 0x23;
        // the trail is 0x9F or more, so it becomes row 0x24 with cell 0xA0 - 0x7E = 0x22. Leads
        // from 0xE0 move down by 0x40 to follow 0x9F directly.
        const int lead = c >= 0xE0 ? c - 0x40 : c;  // 0x81..0xAF
        int row = (lead - 0x70) * 2 - 1;
        int cell;
        if (t >= 0x9F) {
          row++;
          cell = t - 0x7E;
        } else {
          // 0x7F is no trail byte, so the cells from 0x60 on sit one higher: trail 0x7E is cell
          // 0x5F and trail 0x80 is cell 0x60.
          cell = t - (t >= 0x80 ? 0x20 : 0x1F);
        }
        chars.push_back({CH_KANJI, static_cast<uint8_t>(row), static_cast<uint8_t>(cell)});
      }
      i += 2;
    } else {
      chars.push_back(UNREADABLE);
      i++;
    }
  }
}

// EUC-JP bytes and ISO-2022-JP escape sequences (ESC $ @, ESC $ B, ESC $ ( D
// into two-byte mode; ESC ( B, ESC ( J, ESC ( H back; ESC ( I and SO/SI
// for half-width katakana).
void read_euc_jis(const std::string& s, std::vector<Char>& chars) {
  // A mode lasts until the next escape sequence; line ends do not reset it. SO and SI change only
  // `shifted`, which is tested before the two-byte modes.
  enum { ONE_BYTE, KANJI, SUPPLEMENT, KANA };
  int mode = ONE_BYTE;
  bool shifted = false;  // SO ... SI
  const size_t n = s.size();
  auto at = [&](size_t k) -> uint8_t { return k < n ? static_cast<uint8_t>(s[k]) : 0; };
  for (size_t i = 0; i < n;) {
    const uint8_t c = at(i);
    if (c == 0x1B) {
      const uint8_t c1 = at(i + 1), c2 = at(i + 2), c3 = at(i + 3);
      if (c1 == '$' && (c2 == '@' || c2 == 'B')) {
        mode = KANJI;
        i += 3;
        continue;
      }
      if (c1 == '$' && c2 == '(' && c3 == 'D') {
        mode = SUPPLEMENT;
        i += 4;
        continue;
      }
      if (c1 == '(' && (c2 == 'B' || c2 == 'J' || c2 == 'H')) {
        mode = ONE_BYTE;
        i += 3;
        continue;
      }
      if (c1 == '(' && c2 == 'I') {
        mode = KANA;
        i += 3;
        continue;
      }
      chars.push_back({CH_BYTE, c, 0});
      i++;
    } else if (c == 0x0E || c == 0x0F) {
      shifted = c == 0x0E;
      i++;
    } else if (c >= 0x80) {
      // Bytes with the high bit set are read as EUC whatever the mode. 0x8E leads one half-width
      // katakana; 0x8F leads a three-byte character from a set that is not converted, so the geta
      // mark takes its place.
      const uint8_t t = at(i + 1);
      if (c == 0x8E && i + 1 < n && in(t, 0xA1, 0xDF)) {
        chars.push_back({CH_KANA, t, 0});
        i += 2;
      } else if (c == 0x8F && i + 2 < n && in(t, 0xA1, 0xFE) && in(at(i + 2), 0xA1, 0xFE)) {
        chars.push_back(GETA);
        i += 3;
      } else if (in(c, 0xA1, 0xFE) && i + 1 < n && in(t, 0xA1, 0xFE)) {
        chars.push_back({CH_KANJI, static_cast<uint8_t>(c & 0x7F), static_cast<uint8_t>(t & 0x7F)});
        i += 2;
      } else {
        chars.push_back(UNREADABLE);
        i++;
      }
    } else if ((shifted || mode == KANA) && in(c, 0x21, 0x5F)) {
      // Seven-bit katakana are the same codes without the high bit: 0x31 becomes 0xB1.
      chars.push_back({CH_KANA, static_cast<uint8_t>(c | 0x80), 0});
      i++;
    } else if ((mode == KANJI || mode == SUPPLEMENT) && in(c, 0x21, 0x7E) && i + 1 < n &&
               in(at(i + 1), 0x21, 0x7E)) {
      chars.push_back(mode == KANJI ? Char{CH_KANJI, c, at(i + 1)} : GETA);
      i += 2;
    } else {
      chars.push_back({CH_BYTE, c, 0});
      i++;
    }
  }
}

enum InputCode { INPUT_ASCII, INPUT_SJIS, INPUT_EUC_JIS };

// The input code found from the bytes themselves.
InputCode detect_code(const std::string& s) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && printable(static_cast<uint8_t>(s[i]))) i++;
  if (i == n) return INPUT_ASCII;
  if (s[i] == 0x1B) return INPUT_EUC_JIS;
  // Walks on until a pair speaks for one code. 0xB1 0x41 means Shift_JIS, as EUC has no second
  // byte that low; 0xB1 0xE1 is taken as EUC; 0xB1 0xB2 fits both, so the next pair is tried. A
  // katakana byte at the very end sees trail 0 and gives Shift_JIS.
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    const uint8_t trail = i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0;
    if (lead == 0xA0) return INPUT_SJIS;
    if (in(lead, 0xA1, 0xDF)) {
      if (trail < 0xA0) return INPUT_SJIS;
      if (trail > 0xDF) return INPUT_EUC_JIS;
      i += 2;  // two half-width kana or one EUC character: undecided
    } else if (in(lead, 0x81, 0xFC) && sjis_trail(trail)) {
      if (!(in(lead, 0xA1, 0xF4) && trail >= 0xA0)) return INPUT_SJIS;
      i += 2;
    } else {
      if (in(lead, 0xA1, 0xF4) && trail >= 0xA0) return INPUT_EUC_JIS;
      i++;
    }
  }
  return INPUT_SJIS;  // undecided
}

// ---- half-width katakana ----

// JIS X 0208 codes of the half-width katakana 0xA1..0xDF.
constexpr uint16_t FULL_WIDTH_KANA[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
    0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
    0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
    0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
    0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};
constexpr uint8_t VOICED_MARK = 0xDE, SEMI_VOICED_MARK = 0xDF;

// The combined character of kana `k` with the mark `mark`, or 0.
uint16_t merged_kana(uint8_t k, uint8_t mark) {
  // `k` indexes the table, so it must be 0xA1..0xDF. Voiced and semi-voiced forms directly follow
  // the plain one: 0xCA is 0x254F, with 0xDE it is 0x2550, with 0xDF 0x2551. Only 0xB3 has its
  // voiced form elsewhere.
  const uint16_t base = FULL_WIDTH_KANA[k - 0xA1];
  if (mark == VOICED_MARK) {
    if (k == 0xB3) return 0x2574;  // u -> vu
    if (in(k, 0xB6, 0xC4) || in(k, 0xCA, 0xCE))
      return static_cast<uint16_t>(base + 1);  // ka..to, ha..ho
  } else if (mark == SEMI_VOICED_MARK && in(k, 0xCA, 0xCE)) {
    return static_cast<uint16_t>(base + 2);  // ha..ho -> pa..po
  }
  return 0;
}

// Half-width katakana to full width, merging the marks.
void widen_kana(std::vector<Char>& chars) {
  std::vector<Char> out;
  out.reserve(chars.size());
  for (size_t i = 0; i < chars.size(); i++) {
    const Char& c = chars[i];
    if (c.kind != CH_KANA) {
      out.push_back(c);
      continue;
    }
    uint16_t code = FULL_WIDTH_KANA[c.a - 0xA1];
    // A merged mark is used up by the extra step of i. One that does not combine is widened by
    // itself in the next round: 0xB1 0xDE gives 0x2522 and 0x212B.
    if (i + 1 < chars.size() && chars[i + 1].kind == CH_KANA) {
      const uint16_t merged = merged_kana(c.a, chars[i + 1].a);
      if (merged) {
        code = merged;
        i++;
      }
    }
    out.push_back({CH_KANJI, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)});
  }
  chars.swap(out);
}

// ---- writing ----

enum OutputCode { OUTPUT_SJIS, OUTPUT_EUC, OUTPUT_JIS };

// Whole characters into the caller's buffer; JIS output keeps room for the
// escape back to ASCII.
class Writer {
 public:
  // The last byte is set aside for the zero byte. `size` must be at least 1, or the subtraction
  // wraps; code_convert returns early for 0.
  Writer(char* out, size_t size, OutputCode code) : out_(out), limit_(size - 1), code_(code) {}

  // False when the character does not fit: the output ends there.
  bool put(const Char& c) {
    uint8_t b[2];
    int len = 0;
    int mode = 0;  // JIS: 0 ASCII, 1 two-byte, 2 half-width katakana
    switch (c.kind) {
      case CH_BYTE:
        b[len++] = c.a;
        break;
      case CH_KANA:
        if (code_ == OUTPUT_SJIS) {
          b[len++] = c.a;
        } else if (code_ == OUTPUT_EUC) {
          b[len++] = 0x8E;
          b[len++] = c.a;
        } else {
          b[len++] = static_cast<uint8_t>(c.a & 0x7F);
          mode = 2;
        }
        break;
      case CH_EXTRA:
        if (code_ == OUTPUT_SJIS) {
          b[len++] = c.a;
          b[len++] = c.b;
          break;
        }
        return put(GETA);
      default:  // CH_KANJI
        if (code_ == OUTPUT_SJIS) {
          const int row = c.a, cell = c.b;
          // The inverse of read_sjis: row 0x24, cell 0x22 gives lead (0x25 >> 1) + 0x70 = 0x82
          // and, the row being even, trail 0x22 + 0x7E = 0xA0. Rows above 0x5E jump over the
          // katakana bytes: row 0x5F gives 0x30 + 0xB0 = 0xE0.
          b[len++] = static_cast<uint8_t>(((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0));
          b[len++] = static_cast<uint8_t>(cell + ((row & 1) ? (cell >= 0x60 ? 0x20 : 0x1F) : 0x7E));
        } else if (code_ == OUTPUT_EUC) {
          b[len++] = static_cast<uint8_t>(c.a | 0x80);
          b[len++] = static_cast<uint8_t>(c.b | 0x80);
        } else {
          b[len++] = c.a;
          b[len++] = c.b;
          mode = 1;
        }
        break;
    }
    // Outside ASCII mode three bytes always stay free for the escape back, so finish cannot
    // overrun. The first two-byte character of JIS output needs 3 + 2 + 3 = 8 bytes, the next one
    // 2 + 3. The test comes before any byte is stored, so a refused character leaves no half
    // behind.
    const size_t escape = code_ == OUTPUT_JIS && mode != mode_ ? 3 : 0;
    const size_t closing = code_ == OUTPUT_JIS && mode != 0 ? 3 : 0;
    if (n_ + escape + static_cast<size_t>(len) + closing > limit_) return false;
    if (escape) switch_mode(mode);
    for (int k = 0; k < len; k++) out_[n_++] = static_cast<char>(b[k]);
    return true;
  }

  void finish() {
    if (mode_ != 0) switch_mode(0);
    out_[n_] = 0;
  }

 private:
  void switch_mode(int mode) {
    // Indexed by the mode numbers of put, which counts on three bytes for each sequence.
    static constexpr char ESCAPES[3][4] = {"\x1b(B", "\x1b$B", "\x1b(I"};
    for (int k = 0; k < 3; k++) out_[n_++] = ESCAPES[mode][k];
    mode_ = mode;
  }

  char* out_;
  size_t limit_;
  OutputCode code_;
  size_t n_ = 0;
  int mode_ = 0;
};

// The output code of a name, and whether it is a K code; false when the name
// is none of them.
bool parse_output_code(const char* name, OutputCode& code, bool& k_form) {
  struct Name {
    const char* name;
    OutputCode code;
    bool k;
  };
  static constexpr Name NAMES[] = {
      {"SJIS", OUTPUT_SJIS, false}, {"sjis", OUTPUT_SJIS, false}, {"EUC", OUTPUT_EUC, false},
      {"euc", OUTPUT_EUC, false},   {"ujis", OUTPUT_EUC, false},  {"JIS", OUTPUT_JIS, false},
      {"jis", OUTPUT_JIS, false},   {"SJISK", OUTPUT_SJIS, true}, {"sjisk", OUTPUT_SJIS, true},
      {"EUCK", OUTPUT_EUC, true},   {"euck", OUTPUT_EUC, true},   {"ujisk", OUTPUT_EUC, true},
      {"JISK", OUTPUT_JIS, true},   {"jisk", OUTPUT_JIS, true},
  };
  // Letter case counts: "SJIS" and "sjis" match, "Sjis" does not, and convert then copies the text
  // as it is.
  for (const Name& n : NAMES) {
    if (std::strcmp(n.name, name) == 0) {
      code = n.code;
      k_form = n.k;
      return true;
    }
  }
  return false;
}

// The converter proper: MIME words decoded, the input read in its code
// (given or detected), written in `out_code`.
void convert(const char* text, char* out, size_t size, const char* out_code, const char* in_code) {
  OutputCode code;
  bool k_form;
  if (!parse_output_code(out_code, code, k_form)) {
    copy_text(text, out, size);  // an unknown code converts nothing
    return;
  }
  const std::string input = decode_mime(text);
  InputCode reader;
  if (in_code && (!std::strcmp(in_code, "EUC") || !std::strcmp(in_code, "euc") ||
                  !std::strcmp(in_code, "ujis") || !std::strcmp(in_code, "JIS") ||
                  !std::strcmp(in_code, "jis")))
    reader = INPUT_EUC_JIS;
  else if (in_code && (!std::strcmp(in_code, "SJIS") || !std::strcmp(in_code, "sjis")))
    reader = INPUT_SJIS;
  else
    reader = detect_code(input);

  std::vector<Char> chars;
  chars.reserve(input.size());
  if (reader == INPUT_EUC_JIS)
    read_euc_jis(input, chars);
  else
    read_sjis(input, chars);  // plain ASCII reads the same
  if (!k_form) widen_kana(chars);

  Writer w(out, size, code);
  // Stops at the first character that does not fit; a shorter one after it might still fit and
  // would leave a gap in the text.
  for (const Char& c : chars)
    if (!w.put(c)) break;
  w.finish();
}

}  // namespace

const char* resolve_output_text_code(const std::string& setting, bool k_form) {
  const std::string s = setting.empty() || contains(setting, "AUTO") ? "SJIS" : setting;
  if (contains(s, "ASCII") || contains(s, "ascii")) return "ASCII";
  if (contains(s, "NOCNV") || contains(s, "nocnv")) return "NOCNV";
  const char* sjis = k_form ? "SJISK" : "SJIS";
  const char* euc = k_form ? "EUCK" : "EUC";
  const char* jis = k_form ? "JISK" : "JIS";
  // The order of these tests matters, because the names contain one another: "ujis" holds "jis"
  // and "SJIS" holds "JIS". So EUC is tested first and JIS after SJIS. "ja_JP.eucJP" gives EUC
  // through its "euc".
  if (contains(s, "EUC") || contains(s, "euc") || contains(s, "ujis")) return euc;
  if (s == "japanese") return euc;
  if (contains(s, "SJIS") || contains(s, "sjis")) return sjis;
  if (contains(s, "JISk") || contains(s, "jisk")) return jis;
  if (contains(s, "JIS") || contains(s, "jis")) return jis;
  if (s == "ja") return euc;
  return "NOCNV";
}

void code_convert(const Player& player, const char* text, char* out, size_t size,
                  const char* in_code, const char* out_code) {
  if (size == 0) return;
  if (!text) {
    out[0] = 0;
    return;
  }
  // A text with no byte outside 0x20..0x7E is copied before the codes are looked at. A single tab
  // or line break is enough to send it on.
  size_t i = 0;
  while (printable(static_cast<uint8_t>(text[i]))) i++;
  if (text[i] == 0) {
    copy_text(text, out, size);
    return;
  }
  const bool k_form = out_code && std::strcmp(out_code, TEXT_CODE_K_FORM) == 0;
  if (out_code && !k_form) {
    if (equals_nocase(out_code, "nocnv"))
      copy_text(text, out, size);
    else if (equals_nocase(out_code, "ascii"))
      ascii_filter(text, out, size);
    else
      convert(text, out, size, out_code, in_code);
    return;
  }
  const char* code = resolve_output_text_code(player.settings.output_text_code, k_form);
  if (!std::strcmp(code, "NOCNV"))
    copy_text(text, out, size);
  else if (!std::strcmp(code, "ASCII"))
    ascii_filter(text, out, size);
  else
    convert(text, out, size, code, in_code);
}

std::string convert_output_text(const Player& player, const char* text, size_t length) {
  if (!text) return {};
  // `text` may lack a zero byte within `length`, while code_convert needs one, hence the copy in
  // `input`.
  const void* zero = std::memchr(text, 0, length);
  const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length;
  const std::string input(text, n);
  // The worst case is a lone half-width katakana shown as JIS: one byte becomes a 3-byte escape, 2
  // bytes of character and 3 bytes of escape back, with the zero byte 9 in all, within 6 + 7 = 13.
  std::vector<char> buffer(6 * input.size() + 7);
  code_convert(player, input.c_str(), buffer.data(), buffer.size(), nullptr, nullptr);
  return std::string(buffer.data());
}
