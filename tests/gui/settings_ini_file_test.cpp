// The profile file format: reading keys out of damaged and ordinary text,
// setting keys without disturbing the rest of a file, saving and loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "gui/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

// Feeds profile text to IniFile and checks what comes back: first single values, then whole lists
// of lines, then files on disk. parse() works on a string in memory, set() edits the held lines,
// text() joins them with the platform's line end, and save() and load() carry the same text
// through a file. Lookups are compared as optionals, so a key that is absent (nullopt) stays
// distinct from one whose value is empty.
struct GetCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniFileTest, ReadsKeysFromOrdinaryAndDamagedText) {
  // Well above the 1023 characters that come back. The limit counts the value alone: the expected
  // text is 1023 x's, with nothing taken off for "k=".
  const std::string long_value(5000, 'x');
  // The zero-byte case gives its length, 12, because a string made from a bare literal would end
  // at the zero: 4 characters for "[A]\n", 4 for "k=ab", the zero, 2 for "cd" and the line end.
  const GetCase cases[] = {
      {"plain", "[A]\nk=v\n", "A", "k", "v"},
      {"letter case of section and key", "[Player]\nVoices=9\n", "PLAYER", "voices", "9"},
      {"blanks around key and value", "[A]\n  k \t=  v w \t\n", "A", "k", "v w"},
      {"quotes dropped", "[A]\nk=\" v \"\n", "A", "k", " v "},
      {"lone quote kept", "[A]\nk=\"\n", "A", "k", "\""},
      {"CRLF line ends", "[A]\r\nk=v\r\nm=w\r\n", "A", "m", "w"},
      {"CR line ends", "[A]\rk=v\rm=w\r", "A", "m", "w"},
      {"empty value", "[A]\nk=\n", "A", "k", ""},
      {"value with '='", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"key before any section", "k=v\n[A]\n", "A", "k", std::nullopt},
      {"other section", "[A]\nk=v\n[B]\n", "B", "k", std::nullopt},
      {"line without '='", "[A]\nk\n", "A", "k", std::nullopt},
      {"'=' without key", "[A]\n=v\n", "A", "", std::nullopt},
      {"unclosed header is no section", "[A]\n[B\nk=v\n", "A", "k", "v"},
      {"first of duplicate keys", "[A]\nk=1\nk=2\n", "A", "k", "1"},
      {"key of a repeated section", "[A]\nx=1\n[B]\n[A]\nk=2\n", "A", "k", "2"},
      {"zero byte ends the value", std::string("[A]\nk=ab\0cd\n", 12), "A", "k", "ab"},
      {"binary bytes kept", "[A]\nk=\x82\xff\x01\n", "A", "k", "\x82\xff\x01"},
      {"long line cut to 1023", "[A]\nk=" + long_value + "\n", "A", "k",
       long_value.substr(0, 1023)},
      {"no final line end", "[A]\nk=v", "A", "k", "v"},
  };
  for (const GetCase& c : cases) {
    IniFile ini;
    ini.parse(c.text);
    EXPECT_EQ(ini.get(c.section, c.key), c.expected) << c.name;
  }
}

TEST(IniFileTest, DefaultIsGivenForMissingKeysOnly) {
  IniFile ini;
  ini.parse("[A]\nk=v\n");
  EXPECT_EQ(ini_get_string(ini, "A", "k", "INVALID PARAMETER"), "v");
  EXPECT_EQ(ini_get_string(ini, "A", "m", "INVALID PARAMETER"), "INVALID PARAMETER");
  // The length limit applies to the default text as well, so 3 leaves "abc" of "abcdef".
  EXPECT_EQ(ini_get_string(ini, "A", "m", "abcdef", 3), "abc");
}

TEST(IniFileTest, SetReplacesInPlaceAndKeepsOtherLines) {
  IniFile ini;
  ini.parse("; my settings\n[A]\nk = old\n junk line\n\n[B]\nx=1\n");
  ini.set("a", "K", "new");    // replaced where it stood, with the new spelling
  ini.set("A", "added", "2");  // after the last line of [A], before the blank line
  ini.set("C", "c", "3");      // a new section at the end
  // The replaced line loses the blanks around its '=', while the junk line keeps its leading
  // blank.
  const std::vector<std::string> expected = {
      "; my settings", "[A]", "K=new", " junk line", "added=2", "", "[B]", "x=1", "[C]", "c=3"};
  EXPECT_EQ(ini.lines(), expected);
  // Saved with the platform's line end after every line.
  const std::string eol = platform::WINDOWS ? "\r\n" : "\n";
  // 13 is the length of "; my settings" and 3 that of "[A]".
  EXPECT_EQ(ini.text().substr(0, 13 + eol.size() + 3), "; my settings" + eol + "[A]");
  EXPECT_EQ(ini.text().substr(ini.text().size() - 3 - eol.size()), "c=3" + eol);
}

TEST(IniFileTest, ValuesTheReaderWouldChangeReadBackUnchanged) {
  // Written bare, " lead" would lose its blank and "\"quoted\"" its quotes on reading, so the
  // saved form has to protect them. The empty value must come back as empty, not as a missing key.
  const std::string values[] = {" lead",  "trail ",         "\"quoted\"", "\"",
                                "\"half", "in \"side\" ok", "\t",         ""};
  for (const std::string& v : values) {
    IniFile ini;
    ini.set("S", "k", v);
    IniFile again;
    again.parse(ini.text());
    EXPECT_EQ(again.get("S", "k"), v) << "[" << v << "]";
  }
}

TEST(IniFileTest, SaveAndLoadKeepTheText) {
  TempDir dir("sondrel-ini-");
  const std::string path = dir.file("t.ini");
  IniFile ini;
  ini.parse("[A]\nk=v\n\n; c\n[B]\nx=\xe9\n");
  ASSERT_EQ(ini.save(path.c_str()), 0);
  IniFile loaded;
  ASSERT_EQ(loaded.load(path.c_str()), 0);
  EXPECT_EQ(loaded.lines(), ini.lines());
  EXPECT_EQ(loaded.text(), ini.text());

  // The object still holds the lines of the load before; a failed load must drop them.
  EXPECT_EQ(loaded.load(dir.file("missing.ini").c_str()), -1);
  EXPECT_TRUE(loaded.empty());
  EXPECT_EQ(ini.save(dir.file("no/such/folder.ini").c_str()), -1);
}

TEST(IniFileTest, RefusesFilesLargerThanTheLimit) {
  TempDir dir("sondrel-ini-");
  const std::string path = dir.file("big.ini");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string chunk = "[A]\nk=v\n" + std::string(4096, ';') + "\n";
  // n equals the bytes written so far, and a chunk is still added when n is exactly the limit, so
  // the file always ends up larger than it.
  for (size_t n = 0; n <= INI_MAX_FILE_SIZE; n += chunk.size()) std::fputs(chunk.c_str(), f);
  std::fclose(f);
  IniFile ini;
  EXPECT_EQ(ini.load(path.c_str()), -1);
  EXPECT_TRUE(ini.empty());
}

}  // namespace
