// The Japanese text code converter: the -t setting, the detection of the
// input code, the arithmetic mapping between Shift_JIS, EUC-JP and JIS, the
// half-width katakana rules, MIME encoded words, the ASCII filter, the cut
// at the buffer size and damaged multi-byte input.  Byte sequences are
// written out by hand from the code definitions.
#include "io/text_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/player.h"

namespace {

// Bytes from hex digits ("93fa" -> "\x93\xfa"); ' ' separates for reading.
std::string hex(const char* digits) {
  std::string out;
  int high = -1;
  for (const char* p = digits; *p; p++) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Printable form of bytes for failure messages.
std::string show(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// The JIS X 0208 texts used throughout, in the three codes.
// "日本語" (rows/cells 46 7C, 4B 5C, 38 6C)
const std::string NIHONGO_SJIS = hex("93fa 967b 8cea");
const std::string NIHONGO_EUC = hex("c6fc cbdc b8ec");
const std::string NIHONGO_JIS = hex("1b2442 467c 4b5c 386c 1b2842");
// Rows above 0x5E and cells on both sides of 0x60: JIS 60 21, 74 26, 21 60.
const std::string HIGH_SJIS = hex("e09f eaa4 8180");
const std::string HIGH_EUC = hex("e0a1 f4a6 a1e0");

class TextCodeTest : public testing::Test {
 protected:
  // The conversion of `in` with the -t `setting`, into a buffer of `size`
  // bytes (6 x length + 7 when 0).  Checks termination and the size limit.
  std::string convert(const std::string& setting, const std::string& in,
                      const char* in_code = nullptr, const char* out_code = nullptr,
                      size_t size = 0) {
    player.settings.output_text_code = setting;
    if (size == 0) size = 6 * in.size() + 7;
    // One byte past the buffer, to see that nothing is written there.
    std::vector<char> buffer(size + 1, '#');
    code_convert(player, in.c_str(), buffer.data(), size, in_code, out_code);
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), 0, size));
    EXPECT_NE(end, nullptr) << "not terminated";
    EXPECT_EQ(buffer[size], '#') << "written past the buffer";
    return end ? std::string(static_cast<const char*>(buffer.data()), end) : std::string();
  }

  Player player;
};

TEST_F(TextCodeTest, TheSettingResolvesToAnOutputCode) {
  struct Case {
    const char* setting;
    const char* plain;
    const char* k;
  };
  const Case cases[] = {
      {"", "SJIS", "SJISK"},
      {"AUTO", "SJIS", "SJISK"},
      {"xAUTOx", "SJIS", "SJISK"},
      {"ascii", "ASCII", "ASCII"},
      {"EUCASCII", "ASCII", "ASCII"},  // ASCII is tested first
      {"NOCNV", "NOCNV", "NOCNV"},
      {"nocnv-euc", "NOCNV", "NOCNV"},
      {"EUC", "EUC", "EUCK"},
      {"ja_JP.eucJP", "EUC", "EUCK"},
      {"ujis", "EUC", "EUCK"},
      {"japanese", "EUC", "EUCK"},
      {"SJIS", "SJIS", "SJISK"},
      {"sjis", "SJIS", "SJISK"},
      {"jisk", "JIS", "JISK"},
      {"JIS", "JIS", "JISK"},
      {"ja", "EUC", "EUCK"},
      {"ja_JP", "NOCNV", "NOCNV"},  // "ja" counts only as the whole setting
      {"latin1", "NOCNV", "NOCNV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_STREQ(resolve_output_text_code(c.setting, false), c.plain);
    EXPECT_STREQ(resolve_output_text_code(c.setting, true), c.k);
  }
}

TEST_F(TextCodeTest, ConvertsBetweenTheThreeCodes) {
  struct Case {
    const char* what;
    std::string setting;
    std::string in;
    const char* in_code;
    const char* out_code;
    std::string out;
  };
  const Case cases[] = {
      // Detected input, output from the setting.
      {"EUC shown with the default setting", "SJIS", NIHONGO_EUC, nullptr, nullptr, NIHONGO_SJIS},
      {"Shift_JIS to EUC", "EUC", NIHONGO_SJIS, nullptr, nullptr, NIHONGO_EUC},
      {"Shift_JIS to JIS", "JIS", NIHONGO_SJIS, nullptr, nullptr, NIHONGO_JIS},
      {"JIS to Shift_JIS", "SJIS", NIHONGO_JIS, nullptr, nullptr, NIHONGO_SJIS},
      {"JIS to EUC", "ujis", NIHONGO_JIS, nullptr, nullptr, NIHONGO_EUC},
      {"EUC to JIS", "jis", NIHONGO_EUC, nullptr, nullptr, NIHONGO_JIS},
      {"Shift_JIS stays", "SJIS", NIHONGO_SJIS, nullptr, nullptr, NIHONGO_SJIS},
      {"high rows to EUC", "EUC", HIGH_SJIS, "SJIS", nullptr, HIGH_EUC},
      {"high rows back", "SJIS", HIGH_EUC, "EUC", nullptr, HIGH_SJIS},
      // ASCII around Japanese; JIS returns to ASCII before every single byte.
      {"mixed to JIS", "JIS", "A" + NIHONGO_SJIS.substr(0, 2) + "b\n" + NIHONGO_SJIS.substr(2, 2),
       nullptr, nullptr, "A" + hex("1b2442 467c 1b2842") + "b\n" + hex("1b2442 4b5c 1b2842")},
      {"ESC $ @ and ESC ( J read too", "SJIS", hex("1b2440 467c 1b284a") + "x", nullptr, nullptr,
       hex("93fa") + "x"},
      // An explicit output code overrides the setting.
      {"explicit EUC", "SJIS", NIHONGO_SJIS, nullptr, "EUC", NIHONGO_EUC},
      {"explicit nocnv in capitals", "EUC", NIHONGO_SJIS, nullptr, "NoCnV", NIHONGO_SJIS},
      {"explicit ascii", "EUC", NIHONGO_SJIS + "!", nullptr, "ASCII", "...{..!"},
      // The K marker asks for the K form of the setting.
      {"K form of the setting", "EUC", hex("b6de"), nullptr, TEXT_CODE_K_FORM, hex("8eb6 8ede")},
      // The given input code wins over detection ("a4a2 a4a4" alone would
      // read as Shift_JIS half-width kana).
      {"given EUC", "SJIS", hex("a4a2 a4a4"), "EUC", nullptr, hex("82a0 82a2")},
      {"undecided reads as Shift_JIS", "SJIS", hex("a4a2 a4a4"), nullptr, nullptr,
       hex("8141 8175 8141 8141")},
      {"given JIS reads escapes", "EUC", NIHONGO_JIS, "jis", nullptr, NIHONGO_EUC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = convert(c.setting, c.in, c.in_code, c.out_code);
    EXPECT_EQ(show(got), show(c.out));
  }
}

TEST_F(TextCodeTest, HalfWidthKatakanaBecomeFullWidthUnlessK) {
  // ｶﾞ ﾊﾟ ｳﾞ ｱﾞ ｰ ｡: voiced and semi-voiced marks merge where JIS X 0208
  // has the character (ガ パ ヴ); after ｱ the mark stays a character (ア ゛).
  const std::string sjis_half = hex("b6de cadf b3de b1de b0 a1");
  const std::string full_sjis = hex("834b 8370 8394 8341 814a 815b 8142");
  const std::string full_euc = hex("a5ac a5d1 a5f4 a5a2 a1ab a1bc a1a3");
  struct Case {
    const char* what;
    std::string setting;
    std::string in;
    const char* in_code;
    std::string out;
  };
  const Case cases[] = {
      {"Shift_JIS to full width", "SJIS", sjis_half, nullptr, full_sjis},
      {"to EUC", "EUC", sjis_half, nullptr, full_euc},
      {"to JIS", "JIS", sjis_half, nullptr,
       hex("1b2442 252c 2551 2574 2522 212b 213c 2123 1b2842")},
      {"EUC 8E pairs", "SJIS", hex("8eb6 8ede 8eca 8edf"), "EUC", hex("834b 8370")},
      {"JIS shift out / shift in", "SJIS", hex("0e 365e 0f") + "a", "JIS", hex("834b") + "a"},
      {"JIS ESC ( I", "EUC", hex("1b2849 365e 1b2842") + "a", nullptr, hex("a5ac") + "a"},
      {"a mark alone", "SJIS", hex("de") + "x", nullptr, hex("814a") + "x"},
      {"SJISK keeps them", "SJISK", sjis_half, nullptr, sjis_half},
      {"EUCK prefixes them", "EUCK", hex("b6de"), nullptr, hex("8eb6 8ede")},
      {"JISK shifts to the kana set", "JISK", hex("b6de") + "a", nullptr,
       hex("1b2849 365e 1b2842") + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The K codes are given explicitly: the setting resolves to plain codes.
    const bool k = c.setting.back() == 'K';
    const std::string got = k ? convert("SJIS", c.in, c.in_code, c.setting.c_str())
                              : convert(c.setting, c.in, c.in_code);
    EXPECT_EQ(show(got), show(c.out));
  }
}

TEST_F(TextCodeTest, AsciiTextsAndTheAsciiFilter) {
  // Pure printable ASCII is copied whatever the setting, MIME words too.
  for (const char* setting : {"SJIS", "EUC", "JIS", "ascii", "nocnv", ""}) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(convert(setting, "Song Title ~ (1995)"), "Song Title ~ (1995)");
    EXPECT_EQ(convert(setting, "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?="),
              "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=");
  }
  // The filter: one '.' per byte that is not printable ASCII (the second
  // byte of 本, 0x7B, is "{").
  EXPECT_EQ(convert("ascii", NIHONGO_SJIS + " Title\t1"), "...{.. Title.1");
  EXPECT_EQ(convert("ASCII", hex("1b2442 467c 1b2842")), ".$BF|.(B");
  // No conversion keeps every byte.
  EXPECT_EQ(show(convert("nocnv", NIHONGO_EUC + "\n")), show(NIHONGO_EUC + "\n"));
}

TEST_F(TextCodeTest, MimeEncodedWordsAreDecodedFirst) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;  // in Shift_JIS
  };
  const Case cases[] = {
      {"base64 of JIS", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\n", hex("93fa 967b") + "\n"},
      {"quoted-printable of EUC", "=?EUC-JP?Q?=C6=FC=CB=DC_x?=\t", hex("93fa 967b") + " x\t"},
      {"blanks between words go", "=?EUC-JP?Q?=C6=FC?= \t =?EUC-JP?q?=CB=DC?=\n",
       hex("93fa 967b") + "\n"},
      {"text around words stays", "a =?EUC-JP?b?xvw=?= b\n", "a " + hex("93fa") + " b\n"},
      // Not encoded words: an unknown encoding, no end, a blank inside.
      {"unknown encoding", "=?EUC-JP?X?xvw=?=\n", "=?EUC-JP?X?xvw=?=\n"},
      {"unterminated", "=?EUC-JP?B?xvw=\n", "=?EUC-JP?B?xvw=\n"},
      {"blank inside", "=?EUC-JP?Q?=C6 =FC?=\n", "=?EUC-JP?Q?=C6 =FC?=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(convert("SJIS", c.in)), show(c.out));
  }
}

TEST_F(TextCodeTest, TheOutputIsCutAtWholeCharactersAndTerminated) {
  struct Case {
    const char* setting;
    std::string in;
    size_t size;
    std::string out;
  };
  const Case cases[] = {
      {"SJIS", "Title", 1, ""},
      {"SJIS", "Title", 4, "Tit"},
      {"nocnv", NIHONGO_SJIS, 4, NIHONGO_SJIS.substr(0, 3)},
      {"ascii", NIHONGO_SJIS, 3, ".."},
      {"SJIS", NIHONGO_EUC, 4, hex("93fa")},  // no half character
      {"SJIS", NIHONGO_EUC, 5, hex("93fa 967b")},
      // JIS keeps room for the escape back to ASCII.
      {"JIS", NIHONGO_SJIS, 8, ""},
      {"JIS", NIHONGO_SJIS, 9, hex("1b2442 467c 1b2842")},
      {"JIS", NIHONGO_SJIS, 11, hex("1b2442 467c 4b5c 1b2842")},
      {"JIS", "a" + NIHONGO_SJIS, 3, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " size " + std::to_string(c.size));
    EXPECT_EQ(show(convert(c.setting, c.in, nullptr, nullptr, c.size)), show(c.out));
  }
  // Size 0 writes nothing at all.
  char untouched = '#';
  code_convert(player, "x\n", &untouched, 0, nullptr, nullptr);
  EXPECT_EQ(untouched, '#');
}

TEST_F(TextCodeTest, DamagedMultiByteInputIsReadWithinItsEnd) {
  struct Case {
    const char* what;
    std::string in;
    const char* in_code;
    std::string out;  // in EUC
  };
  const Case cases[] = {
      {"Shift_JIS lead at the end", "A" + hex("93"), "SJIS", "A?"},
      {"Shift_JIS lead before a bad trail", hex("93") + " a", "SJIS", "? a"},
      {"EUC lead at the end", "A" + hex("c6"), "EUC", "A?"},
      {"EUC 8E at the end", "A" + hex("8e"), "EUC", "A?"},
      {"EUC 8F cut short", "A" + hex("8fb0"), "EUC", "A??"},
      {"EUC 8F supplement", hex("8fb0a1") + "\n", "EUC", hex("a2ae") + "\n"},
      {"JIS one byte in two-byte mode", hex("1b2442 46"), nullptr, "F"},
      {"JIS escape cut", hex("0a 1b24"), "JIS", hex("0a 1b") + "$"},
      {"user-defined Shift_JIS area", hex("f040") + "\n", "SJIS", hex("a2ae") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text sits at the very end of its own allocation so that a read
    // past it shows under the address sanitizer.
    auto exact = std::make_unique<char[]>(c.in.size() + 1);
    std::memcpy(exact.get(), c.in.c_str(), c.in.size() + 1);
    std::vector<char> out(6 * c.in.size() + 7);
    player.settings.output_text_code = "EUC";
    code_convert(player, exact.get(), out.data(), out.size(), c.in_code, nullptr);
    EXPECT_EQ(show(out.data()), show(c.out));
  }
  // Shift_JIS output keeps the user-defined pair.
  EXPECT_EQ(show(convert("SJIS", hex("f040") + "\n", "SJIS")), show(hex("f040") + "\n"));
}

TEST_F(TextCodeTest, SongTextsUseTheSetting) {
  player.settings.output_text_code = "EUC";
  const std::string title = NIHONGO_SJIS + "\x01";
  EXPECT_EQ(show(convert_output_text(player, title.data(), title.size())),
            show(NIHONGO_EUC + "\x01"));
  // The length bounds the text; a zero byte ends it earlier.
  const std::string with_zero = NIHONGO_SJIS + std::string(1, '\0') + "tail";
  EXPECT_EQ(show(convert_output_text(player, with_zero.data(), with_zero.size())),
            show(NIHONGO_EUC));
  EXPECT_EQ(show(convert_output_text(player, NIHONGO_SJIS.data(), 2)), show(hex("c6fc")));
  // Room for the worst case: every byte a half-width kana, in JIS.
  player.settings.output_text_code = "JIS";
  const std::string kana(40, static_cast<char>(0xB1));
  const std::string jis = convert_output_text(player, kana.data(), kana.size());
  EXPECT_EQ(jis.size(), 3 + 80 + 3u);
  EXPECT_EQ(jis.substr(jis.size() - 3), hex("1b2842"));
}

}  // namespace
