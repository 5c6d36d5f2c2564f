// The key tables of the settings files: every key under its exact name and
// in its order, byte-exact round trips, defaults for missing keys, the
// special keys' texts, and damaged files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/ini_file.h"
#include "gui/settings_store.h"
#include "tests/support/ini_keys.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks that the GUI and player settings survive the way into profile text and back. The write
// functions put GuiSettings under [PLAYER] and PlayerSettings under [SONDREL], and the read
// functions fill structs that already hold defaults, so a key that is not there mostly leaves its
// field alone. write_ini and read_ini do the same through a file, whose raw bytes are fetched here
// for comparison. The later tests feed odd, overlong and damaged values, and the last one covers
// the separate window geometry sections.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every field away from its default.
GuiSettings changed_gui() {
  GuiSettings g;
  int n = 2;
  // Pointers to members let one loop fill the integer fields. The values run 2, -3, 4, -5 and so
  // on, so no two of these fields are alike: a key read into the wrong field, or a lost minus
  // sign, breaks the comparison. A new integer field belongs in this list, or the round trip would
  // not test it.
  for (int GuiSettings::*f : {&GuiSettings::InitMinimizeFlag,    &GuiSettings::DebugWndStartFlag,
                              &GuiSettings::ConsoleWndStartFlag, &GuiSettings::ListWndStartFlag,
                              &GuiSettings::TracerWndStartFlag,  &GuiSettings::DocWndStartFlag,
                              &GuiSettings::WrdWndStartFlag,     &GuiSettings::DebugWndFlag,
                              &GuiSettings::ConsoleWndFlag,      &GuiSettings::ListWndFlag,
                              &GuiSettings::TracerWndFlag,       &GuiSettings::DocWndFlag,
                              &GuiSettings::WrdWndFlag,          &GuiSettings::SoundSpecWndFlag,
                              &GuiSettings::SubWindowMax,        &GuiSettings::PlayerThreadPriority,
                              &GuiSettings::GUIThreadPriority,   &GuiSettings::SystemFontSize,
                              &GuiSettings::PlayerFontSize,      &GuiSettings::WrdFontSize,
                              &GuiSettings::DocFontSize,         &GuiSettings::ListFontSize,
                              &GuiSettings::TracerFontSize,      &GuiSettings::WrdGraphicFlag,
                              &GuiSettings::TraceGraphicFlag,    &GuiSettings::DocMaxSize,
                              &GuiSettings::PlayerLanguage,      &GuiSettings::DocWndIndependent,
                              &GuiSettings::SeachDirRecursive,   &GuiSettings::IniFileAutoSave})
    g.*f = (n % 2 ? -n : n), n++;
  g.ConfigFile = "C:\\cfg\\my.cfg";
  g.PlaylistFile = "list.m3u";
  g.PlaylistHistoryFile = "history.txt";
  g.MidiFileOpenDir = "D:\\midi";
  g.ConfigFileOpenDir = "D:\\cfg";
  g.PlaylistFileOpenDir = "D:\\lists";
  g.SystemFont = "Arial";
  g.PlayerFont = "Courier New";
  g.WrdFont = "Terminal";
  g.DocFont = "Tahoma";
  g.ListFont = "Verdana";
  g.TracerFont = "Lucida";
  g.DocFileExt = "txt;doc";
  return g;
}

PlayerSettings changed_player() {
  PlayerSettings p;
  int n = 3;
  // The same scheme, starting at -3, 4, -5. It gives voices the value -25, which the round trip
  // must return as it stands, so neither writing nor reading may clamp these fields.
  for (int PlayerSettings::*f : {&PlayerSettings::amplification,
                                 &PlayerSettings::antialiasing_allowed,
                                 &PlayerSettings::buffer_fragments,
                                 &PlayerSettings::control_ratio,
                                 &PlayerSettings::opt_modulation_wheel,
                                 &PlayerSettings::opt_portamento,
                                 &PlayerSettings::opt_nrpn_vibrato,
                                 &PlayerSettings::opt_channel_pressure,
                                 &PlayerSettings::opt_trace_text_meta_event,
                                 &PlayerSettings::opt_overlap_voice_allow,
                                 &PlayerSettings::default_tonebank,
                                 &PlayerSettings::special_tonebank,
                                 &PlayerSettings::effect_lr_mode,
                                 &PlayerSettings::effect_lr_delay_msec,
                                 &PlayerSettings::opt_reverb_control,
                                 &PlayerSettings::opt_chorus_control,
                                 &PlayerSettings::noise_sharp_type,
                                 &PlayerSettings::opt_evil_mode,
                                 &PlayerSettings::adjust_panning_immediately,
                                 &PlayerSettings::fast_decay,
                                 &PlayerSettings::opt_realtime_playing,
                                 &PlayerSettings::reduce_voice_threshold,
                                 &PlayerSettings::voices,
                                 &PlayerSettings::auto_reduce_polyphony,
                                 &PlayerSettings::modify_release,
                                 &PlayerSettings::output_rate,
                                 &PlayerSettings::free_instruments_afterwards,
                                 &PlayerSettings::data_block_time,
                                 &PlayerSettings::data_block_num})
    p.*f = (n % 2 ? -n : n), n++;
  // As a signed 32-bit number 0x80000001 is -2147483647; the reader has to accept the minus sign
  // and restore the same bits.
  p.default_drumchannels = 0x80000001u;  // the top bit travels as a negative number
  p.default_drumchannel_mask = 0x00F0F0F0u;
  p.quietchannels = 0xFFFFFFFFu;
  p.opt_default_mid = 0x7E;
  // Runs from 100 for channel 0 down to 69 for channel 31, so a key that lands one channel off
  // shows up.
  for (int ch = 0; ch < 32; ch++) p.default_program[static_cast<size_t>(ch)] = 100 - ch;
  p.opt_ctl = "wvvtla";
  p.opt_playmode = "wMs1lx";
  p.OutputName = "C:\\out put\\song.wav";
  p.opt_qsize = "2.5/40%";
  p.allocate_cache_size = 123456789;
  p.output_text_code = "EUC";
  p.out_wrd = "tabc";
  return p;
}

// The key names of a section of a file, in file order.
std::vector<std::string> keys_of(const IniFile& ini, const std::string& section) {
  std::vector<std::string> keys;
  // Lines before the first header belong to no section, so collecting starts switched off.
  bool inside = false;
  for (const std::string& line : ini.lines()) {
    if (!line.empty() && line[0] == '[') {
      // The header must match whole and in its exact letter case, unlike in IniFile::get. Another
      // header switches collecting off, and a repeated one switches it on again.
      inside = line == "[" + section + "]";
      continue;
    }
    const size_t eq = line.find('=');
    // Only the part before the first '=' is taken, so a value may hold '=' itself; lines without
    // one, such as blank lines, are passed over.
    if (inside && eq != std::string::npos) keys.push_back(line.substr(0, eq));
  }
  return keys;
}

TEST(SettingsKeysTest, WritesEveryKeyByItsNameInTableOrder) {
  IniFile ini;
  write_gui_settings(ini, GuiSettings());
  write_player_settings(ini, PlayerSettings());
  // Comparing whole lists catches a key that is missing, added, renamed or moved.
  EXPECT_EQ(keys_of(ini, "PLAYER"), test_support::ini_gui_keys());
  EXPECT_EQ(keys_of(ini, "SONDREL"), test_support::ini_player_keys());
  // Values as the profile writes them.
  EXPECT_EQ(ini.get("PLAYER", "IniVersion"), "2.1");
  // This key is held as two hexadecimal digits, which the reader takes back the same way: "7e"
  // gives 0x7E.
  EXPECT_EQ(ini.get("SONDREL", "opt_default_mid"), "00");
  // Bits 9 and 25, counted from 0, written as one decimal number: 512 + 33554432 = 33554944.
  EXPECT_EQ(ini.get("SONDREL", "default_drumchannels"), std::to_string((1 << 9) | (1 << 25)));
  EXPECT_EQ(ini.get("SONDREL", "opt_qsize"), "5.0/100%");
  EXPECT_EQ(ini.get("PLAYER", "SystemFont"), "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");
}

TEST(SettingsKeysTest, RoundTripThroughTheFileIsExact) {
  TempDir dir("sondrel-ini-");
  const std::string path = dir.file("sondrelw.ini");
  const GuiSettings gui = changed_gui();
  const PlayerSettings player = changed_player();
  ASSERT_EQ(write_ini(path, gui, player), 0);
  const std::string first = read_file(path);

  // These start with defaults, which differ from the saved values, so a field that was not read
  // back cannot pass as equal.
  GuiSettings gui2;
  PlayerSettings player2;
  ASSERT_EQ(read_ini(path, gui2, player2), 0);
  EXPECT_EQ(gui2, gui);
  EXPECT_EQ(player2, player);
  EXPECT_EQ(player2.default_drumchannels, 0x80000001u);

  // Written again over the same file: the same bytes.
  ASSERT_EQ(write_ini(path, gui2, player2), 0);
  // Equal bytes show that the second write neither added a key twice nor moved a line.
  EXPECT_EQ(read_file(path), first);
  // And into a fresh file: the same bytes too.
  ASSERT_EQ(write_ini(dir.file("fresh.ini"), gui2, player2), 0);
  // The order of the keys therefore does not depend on a file that was there before.
  EXPECT_EQ(read_file(dir.file("fresh.ini")), first);
}

TEST(SettingsKeysTest, MissingKeysKeepTheirDefaults) {
  IniFile ini;
  // The text "INVALID PARAMETER", here in lower and in upper case, counts as a missing key.
  // amplification and fast_decay therefore keep their defaults and do not become 0, as other text
  // without a number would.
  ini.parse(
      "[PLAYER]\nIniVersion=2.1\nSubWindowMax=5\n[SONDREL]\nvoices=100\n"
      "amplification=invalid parameter\nfast_decay=INVALID PARAMETER\n");
  GuiSettings gui;
  PlayerSettings player;
  read_gui_settings(ini, gui);
  read_player_settings(ini, player);
  GuiSettings want_gui;
  want_gui.SubWindowMax = 5;
  // The one field here that does not simply stay as constructed: with its key missing it ends up
  // as INI_DEFAULT_CONFIG_FILE.
  want_gui.ConfigFile = INI_DEFAULT_CONFIG_FILE;  // read empty
  EXPECT_EQ(gui, want_gui);
  PlayerSettings want_player;
  want_player.voices = 100;
  EXPECT_EQ(player, want_player);
}

TEST(SettingsKeysTest, SpecialKeyTexts) {
  struct Case {
    const char* key;
    const char* text;
    long expected;
  };
  // A cache size may be a fraction with k or m in either letter case: "1.5k" is 1.5 * 1024 = 1536
  // and "0.5m" is 524288. An unknown suffix is ignored. opt_default_mid takes a name by its first
  // two letters, so "gsx" counts as GS, or else two hexadecimal digits; a single digit gives 0.
  // Plain integers stop at the first character that does not fit and are held to the int range
  // when they overflow.
  const Case cases[] = {
      {"allocate_cache_size", "2M", 2097152},
      {"allocate_cache_size", "1.5k", 1536},
      {"allocate_cache_size", "300000", 300000},
      {"allocate_cache_size", "0.5m", 524288},
      {"allocate_cache_size", "99999999999k", INT_MAX},
      {"allocate_cache_size", "12x", 12},
      {"opt_default_mid", "XG", 0x43},
      {"opt_default_mid", "gsx", 0x41},
      {"opt_default_mid", "Gm", 0x7E},
      {"opt_default_mid", "7e", 0x7E},
      {"opt_default_mid", "41", 0x41},
      {"opt_default_mid", "zz", 0},
      {"opt_default_mid", "4", 0},
      {"voices", "12abc", 12},
      {"voices", "abc", 0},
      {"voices", "-5", -5},
      {"voices", "+7", 7},
      {"voices", "99999999999999999999", INT_MAX},
      {"voices", "-99999999999999999999", INT_MIN},
      {"default_program7", "42", 42},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.set("SONDREL", c.key, c.text);
    PlayerSettings p;
    read_player_settings(ini, p);
    const std::string key = c.key;
    // Picks the field that belongs to the key. Anything not named here is compared with
    // default_program[7], so a case for another key needs its own branch.
    const long got = key == "allocate_cache_size" ? p.allocate_cache_size
                     : key == "opt_default_mid"   ? p.opt_default_mid
                     : key == "voices"            ? p.voices
                                                  : p.default_program[7];
    EXPECT_EQ(got, c.expected) << c.key << "=" << c.text;
  }
  // Each default_program key sets its own channel only.
  IniFile ini;
  ini.set("SONDREL", "default_program31", "9");
  PlayerSettings p;
  read_player_settings(ini, p);
  // "default_program3" is the beginning of the key set above, so a reader that matched only the
  // start of a name could put the 9 into channel 3.
  for (int ch = 0; ch < 31; ch++) EXPECT_EQ(p.default_program[static_cast<size_t>(ch)], 0);
  EXPECT_EQ(p.default_program[31], 9);
}

TEST(SettingsKeysTest, TextsAreHeldToTheirFields) {
  IniFile ini;
  ini.set("SONDREL", "OutputName", std::string(400, 'o'));
  ini.set("SONDREL", "opt_ctl", "dvvvvvvvvvvvvvvvvvvvv");
  ini.set("PLAYER", "SystemFont", std::string(300, 'f'));
  ini.set("PLAYER", "ConfigFile", std::string(2000, 'c'));
  GuiSettings gui;
  PlayerSettings player;
  read_gui_settings(ini, gui);
  read_player_settings(ini, player);
  // Text that is too long loses its tail and is not refused. The limits belong to the fields: 287
  // characters for these two file names, 255 for the font name.
  EXPECT_EQ(player.OutputName, std::string(287, 'o'));
  EXPECT_EQ(player.opt_ctl, "dvvvvvvvvvvvvvv");
  EXPECT_EQ(gui.SystemFont, std::string(255, 'f'));
  EXPECT_EQ(gui.ConfigFile, std::string(287, 'c'));
}

TEST(SettingsKeysTest, DamagedFileReadsTheGoodLines) {
  // Lies before any header, so it belongs to no section and must not keep the [PLAYER] header
  // after it from being found.
  std::string text = "\x01\x02garbage\xff\n[PLAYER]\n";
  // Starts with '=', so it has no key, however long it is.
  text += std::string(70000, '=') + "\n";  // a long line of '='
  text += "SubWindowMax 7\n";              // no '='
  // The length 22 keeps the zero byte inside the string: 16 characters for "PlayerLanguage=2", the
  // zero, "tail" and the line end. The value ends at the zero, and reading goes on with the next
  // line.
  text += std::string("PlayerLanguage=2\0tail\n", 22);
  // Even cut to 1023 digits the number is far beyond int, so voices ends at INT_MAX.
  text += "[SONDREL]\nvoices=" + std::string(5000, '9') + "\n";
  text += "amplification=\x80\x81\n";
  text += "modify_release=300\n";
  text += "[SONDREL\nquietchannels=5\n";  // a broken header: still in SONDREL
  IniFile ini;
  ini.parse(text);
  GuiSettings gui;
  PlayerSettings player;
  read_gui_settings(ini, gui);
  read_player_settings(ini, player);
  // The default: the line with 7 has no '=' and sets nothing.
  EXPECT_EQ(gui.SubWindowMax, 3);
  EXPECT_EQ(gui.PlayerLanguage, 2);
  EXPECT_EQ(player.voices, INT_MAX);
  EXPECT_EQ(player.amplification, 0);  // not a number
  EXPECT_EQ(player.modify_release, 300);
  EXPECT_EQ(player.quietchannels, 5u);
}

TEST(SettingsKeysTest, WindowGeometry) {
  const WindowGeometry english = default_window_geometry(PLAYER_LANGUAGE_ENGLISH);
  EXPECT_EQ(english.Width, 400);
  EXPECT_EQ(english.Height, 400);
  EXPECT_EQ(english.fontName, "Times New Roman");
  EXPECT_EQ(english.fontWidth, 6);
  EXPECT_EQ(english.fontHeight, 12);
  EXPECT_EQ(english.fontFlags, 0);
  const WindowGeometry japanese = default_window_geometry(PLAYER_LANGUAGE_JAPANESE);
  EXPECT_EQ(japanese.fontName, INI_DEFAULT_FONT);
  EXPECT_EQ(japanese.fontFlags, 1);

  // -1 and an empty name leave values as they are; names hold 31 characters.
  IniFile ini;
  ini.parse(
      "[ListWnd]\nWidth=-1\nHeight=300\nfontName=\nfontFlags=2\n"
      "[DocWnd]\nfontName=" +
      std::string(40, 'n') + "\nfontWidth=junk\n");
  // Both start from the English values, so a field that the section does not set is seen to keep
  // its old value.
  WindowGeometry list = english, doc = english;
  read_window_geometry(ini, "ListWnd", list);
  read_window_geometry(ini, "DocWnd", doc);
  EXPECT_EQ(list.Width, 400);
  EXPECT_EQ(list.Height, 300);
  EXPECT_EQ(list.fontName, "Times New Roman");
  EXPECT_EQ(list.fontFlags, 2);
  EXPECT_EQ(doc.fontName, std::string(31, 'n'));
  // Unlike -1, junk does overwrite: the 6 from the English geometry is gone.
  EXPECT_EQ(doc.fontWidth, 0);  // an unparsable integer reads as 0

  // Each window's section is written without touching the other's.
  TempDir dir("sondrel-ini-");
  const std::string path = dir.file("sondrel_window.ini");
  WindowGeometry a = english, b = japanese;
  a.Width = 640;
  b.Height = 222;
  ASSERT_EQ(write_window_ini(path, "ListWnd", a), 0);
  ASSERT_EQ(write_window_ini(path, "DocWnd", b), 0);
  // Each starts from the other language's geometry. A font name or flag that was not read back
  // would still hold the wrong language's value and fail the comparison.
  WindowGeometry a2 = japanese, b2 = english;
  ASSERT_EQ(read_window_ini(path, "ListWnd", a2), 0);
  ASSERT_EQ(read_window_ini(path, "DocWnd", b2), 0);
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  // A file that is not there is reported as -1, not passed off as a read that found no keys.
  EXPECT_EQ(read_window_ini(dir.file("none.ini"), "ListWnd", a2), -1);
}

}  // namespace
