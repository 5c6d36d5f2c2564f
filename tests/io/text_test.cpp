// The shared ASCII text and byte helpers: case folding must not touch bytes
// above 0x7F (Japanese names pass through them), endings longer than the
// text must not read before it, and fields are little-endian whatever the
// host.
#include "io/text.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "io/bytes.h"

TEST(TextHelpers, CompareNamesAndEndingsWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool ends;  // a ends in b
  } cases[] = {
      {"SONG.MID", "song.mid", true, true},
      {"song.Mid", ".mid", false, true},
      {"mid", ".mid", false, false},  // ending longer than the text
      {"", "", true, true},
      {"abc", "", false, true},
      {"\xC4\x81.mid", "\xE4\x81.mid", false, false},  // 0xC4 is not 0xE4 folded
      {"[Section]", "[section]", true, true},
      {"a@", "a`", false, false},  // the neighbours of the letters do not fold
      {"Z[", "z{", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ends_with_nocase(c.a, c.b), c.ends) << c.a << " / " << c.b;
  }
}

TEST(TextHelpers, HexDigitsInEitherCaseAndNothingElse) {
  for (int c = -128; c < 256; c++) {
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    EXPECT_EQ(hex_digit(c), want) << c;
  }
}

TEST(ByteHelpers, FieldsAreLittleEndian) {
  const uint8_t b[] = {0x34, 0x12, 0xFF, 0x80};
  EXPECT_EQ(le16(b), 0x1234);
  EXPECT_EQ(le16(b + 2), 0x80FF);
  EXPECT_EQ(le32(b), 0x80FF1234u);
}
