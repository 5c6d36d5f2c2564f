// The key tables of "sondrelw.ini" and "sondrel_window.ini": reading and
// writing the settings records, and the texts of the special keys.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/control.h"
#include "gui/ini_file.h"
#include "gui/settings_store.h"
#include "io/text.h"
#include "output/play_mode.h"

namespace {

// One integer or text key of a record.
template <typename Record>
struct Key {
  // In each row one of the two member pointers is set; the read and write loops test `integer` and
  // otherwise use `text`.
  const char* name;
  int Record::*integer;       // null for a text key
  std::string Record::*text;  // null for an integer key
  // Includes room for a terminating zero, so one character fewer is kept.
  size_t field;               // bytes of a text field
};

using GuiKey = Key<GuiSettings>;
// These two helpers fill the unused pointer with null, so a row cannot name both an integer and a
// text.
constexpr GuiKey gui_int(const char* name, int GuiSettings::*m) { return {name, m, nullptr, 0}; }
constexpr GuiKey gui_text(const char* name, std::string GuiSettings::*m, size_t field) {
  return {name, nullptr, m, field};
}

// Section PLAYER in write order (IniVersion is written first on its own).
const GuiKey GUI_KEYS[] = {
    gui_int("InitMinimizeFlag", &GuiSettings::InitMinimizeFlag),
    gui_int("DebugWndStartFlag", &GuiSettings::DebugWndStartFlag),
    gui_int("ConsoleWndStartFlag", &GuiSettings::ConsoleWndStartFlag),
    gui_int("ListWndStartFlag", &GuiSettings::ListWndStartFlag),
    gui_int("TracerWndStartFlag", &GuiSettings::TracerWndStartFlag),
    gui_int("DocWndStartFlag", &GuiSettings::DocWndStartFlag),
    gui_int("WrdWndStartFlag", &GuiSettings::WrdWndStartFlag),
    gui_int("DebugWndFlag", &GuiSettings::DebugWndFlag),
    gui_int("ConsoleWndFlag", &GuiSettings::ConsoleWndFlag),
    gui_int("ListWndFlag", &GuiSettings::ListWndFlag),
    gui_int("TracerWndFlag", &GuiSettings::TracerWndFlag),
    gui_int("DocWndFlag", &GuiSettings::DocWndFlag),
    gui_int("WrdWndFlag", &GuiSettings::WrdWndFlag),
    gui_int("SoundSpecWndFlag", &GuiSettings::SoundSpecWndFlag),
    gui_int("SubWindowMax", &GuiSettings::SubWindowMax),
    gui_text("ConfigFile", &GuiSettings::ConfigFile, INI_PATH_FIELD),
    gui_text("PlaylistFile", &GuiSettings::PlaylistFile, INI_PATH_FIELD),
    gui_text("PlaylistHistoryFile", &GuiSettings::PlaylistHistoryFile, INI_PATH_FIELD),
    gui_text("MidiFileOpenDir", &GuiSettings::MidiFileOpenDir, INI_PATH_FIELD),
    gui_text("ConfigFileOpenDir", &GuiSettings::ConfigFileOpenDir, INI_PATH_FIELD),
    gui_text("PlaylistFileOpenDir", &GuiSettings::PlaylistFileOpenDir, INI_PATH_FIELD),
    gui_int("PlayerThreadPriority", &GuiSettings::PlayerThreadPriority),
    gui_int("GUIThreadPriority", &GuiSettings::GUIThreadPriority),
    gui_text("SystemFont", &GuiSettings::SystemFont, INI_FONT_FIELD),
    gui_text("PlayerFont", &GuiSettings::PlayerFont, INI_FONT_FIELD),
    gui_text("WrdFont", &GuiSettings::WrdFont, INI_FONT_FIELD),
    gui_text("DocFont", &GuiSettings::DocFont, INI_FONT_FIELD),
    gui_text("ListFont", &GuiSettings::ListFont, INI_FONT_FIELD),
    gui_text("TracerFont", &GuiSettings::TracerFont, INI_FONT_FIELD),
    gui_int("SystemFontSize", &GuiSettings::SystemFontSize),
    gui_int("PlayerFontSize", &GuiSettings::PlayerFontSize),
    gui_int("WrdFontSize", &GuiSettings::WrdFontSize),
    gui_int("DocFontSize", &GuiSettings::DocFontSize),
    gui_int("ListFontSize", &GuiSettings::ListFontSize),
    gui_int("TracerFontSize", &GuiSettings::TracerFontSize),
    gui_int("WrdGraphicFlag", &GuiSettings::WrdGraphicFlag),
    gui_int("TraceGraphicFlag", &GuiSettings::TraceGraphicFlag),
    gui_int("DocMaxSize", &GuiSettings::DocMaxSize),
    gui_text("DocFileExt", &GuiSettings::DocFileExt, INI_FONT_FIELD),
    gui_int("PlayerLanguage", &GuiSettings::PlayerLanguage),
    gui_int("DocWndIndependent", &GuiSettings::DocWndIndependent),
    gui_int("SeachDirRecursive", &GuiSettings::SeachDirRecursive),
    gui_int("IniFileAutoSave", &GuiSettings::IniFileAutoSave),
};

// Section SONDREL.  The masks, the manufacturer code, the cache size and
// the 32 default programs have their own rules; kinds tell them apart.
enum class Kind { Integer, Mask, Text, DefaultMid, CacheSize, Programs };

// The kind decides which member pointer may be followed. Integer, Mask and Text rows each set
// their own; the other kinds leave all three null, and the switches below name their fields
// directly.
struct PlayerKey {
  const char* name;
  Kind kind;
  int PlayerSettings::*integer = nullptr;
  uint32_t PlayerSettings::*mask = nullptr;
  std::string PlayerSettings::*text = nullptr;
  size_t field = 0;
};

// The helpers tie each kind to its matching pointer; a row put together by hand with the wrong
// kind would dereference a null member pointer.
constexpr PlayerKey p_int(const char* name, int PlayerSettings::*m) {
  return {name, Kind::Integer, m, nullptr, nullptr, 0};
}
constexpr PlayerKey p_mask(const char* name, uint32_t PlayerSettings::*m) {
  return {name, Kind::Mask, nullptr, m, nullptr, 0};
}
constexpr PlayerKey p_text(const char* name, std::string PlayerSettings::*m, size_t field) {
  return {name, Kind::Text, nullptr, nullptr, m, field};
}
// For keys whose text needs its own parser or that stand for several keys.
constexpr PlayerKey p_special(const char* name, Kind kind) {
  return {name, kind, nullptr, nullptr, nullptr, 0};
}

// Read and written in this order. A new kind of row needs a case in both read_player_settings and
// write_player_settings.
const PlayerKey PLAYER_KEYS[] = {
    p_int("amplification", &PlayerSettings::amplification),
    p_int("antialiasing_allowed", &PlayerSettings::antialiasing_allowed),
    p_int("buffer_fragments", &PlayerSettings::buffer_fragments),
    p_int("control_ratio", &PlayerSettings::control_ratio),
    p_mask("default_drumchannels", &PlayerSettings::default_drumchannels),
    p_mask("default_drumchannel_mask", &PlayerSettings::default_drumchannel_mask),
    p_int("opt_modulation_wheel", &PlayerSettings::opt_modulation_wheel),
    p_int("opt_portamento", &PlayerSettings::opt_portamento),
    p_int("opt_nrpn_vibrato", &PlayerSettings::opt_nrpn_vibrato),
    p_int("opt_channel_pressure", &PlayerSettings::opt_channel_pressure),
    p_int("opt_trace_text_meta_event", &PlayerSettings::opt_trace_text_meta_event),
    p_int("opt_overlap_voice_allow", &PlayerSettings::opt_overlap_voice_allow),
    p_special("opt_default_mid", Kind::DefaultMid),
    p_int("default_tonebank", &PlayerSettings::default_tonebank),
    p_int("special_tonebank", &PlayerSettings::special_tonebank),
    p_int("effect_lr_mode", &PlayerSettings::effect_lr_mode),
    p_int("effect_lr_delay_msec", &PlayerSettings::effect_lr_delay_msec),
    p_int("opt_reverb_control", &PlayerSettings::opt_reverb_control),
    p_int("opt_chorus_control", &PlayerSettings::opt_chorus_control),
    p_int("noise_sharp_type", &PlayerSettings::noise_sharp_type),
    p_int("opt_evil_mode", &PlayerSettings::opt_evil_mode),
    p_int("adjust_panning_immediately", &PlayerSettings::adjust_panning_immediately),
    p_int("fast_decay", &PlayerSettings::fast_decay),
    p_special("default_program", Kind::Programs),
    p_text("opt_ctl", &PlayerSettings::opt_ctl, INI_SHORT_FIELD),
    p_int("opt_realtime_playing", &PlayerSettings::opt_realtime_playing),
    p_int("reduce_voice_threshold", &PlayerSettings::reduce_voice_threshold),
    p_text("opt_playmode", &PlayerSettings::opt_playmode, INI_SHORT_FIELD),
    p_text("OutputName", &PlayerSettings::OutputName, INI_PATH_FIELD),
    p_int("voices", &PlayerSettings::voices),
    p_int("auto_reduce_polyphony", &PlayerSettings::auto_reduce_polyphony),
    p_mask("quietchannels", &PlayerSettings::quietchannels),
    p_text("opt_qsize", &PlayerSettings::opt_qsize, INI_SHORT_FIELD),
    p_int("modify_release", &PlayerSettings::modify_release),
    p_special("allocate_cache_size", Kind::CacheSize),
    p_int("output_rate", &PlayerSettings::output_rate),
    p_text("output_text_code", &PlayerSettings::output_text_code, INI_SHORT_FIELD),
    p_int("free_instruments_afterwards", &PlayerSettings::free_instruments_afterwards),
    p_text("out_wrd", &PlayerSettings::out_wrd, INI_SHORT_FIELD),
    p_int("data_block_time", &PlayerSettings::data_block_time),
    p_int("data_block_num", &PlayerSettings::data_block_num),
};

// The profile text of a key (at most 1023 characters), or false when the
// key is missing or holds the sentinel.
bool read_key(const IniFile& ini, const char* section, const char* key, std::string* out) {
  // The sentinel serves as the default, which separates a missing key from one that holds some
  // ordinary text. On false, *out is untouched and may still hold the previous key's value, so
  // callers must not use it.
  std::string v = ini_get_string(ini, section, key, INI_MISSING);
  if (equal_nocase(v, INI_MISSING)) return false;
  *out = std::move(v);
  return true;
}

// The same limit as in the apply code: one less than the field size. It is applied on reading and
// on writing, so neither an edited file nor a long value in memory exceeds the field.
std::string limited(std::string text, size_t field) {
  if (text.size() > field - 1) text.resize(field - 1);
  return text;
}

// A long needs at most 20 characters with its sign, so 32 bytes are enough.
std::string decimal(long v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", v);
  return buffer;
}

// Clamps instead of letting a large number wrap: 3000000000 becomes 2147483647.
int32_t to_int32(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Reads leading blanks, one sign and digits, and stops at the first other character: " -12abc"
// gives -12, and a text without digits gives 0. The text must not be null.
long parse_ini_integer(const char* text) {
  const char* s = text;
  while (*s == ' ' || *s == '\t') s++;
  bool negative = false;
  // Steps past either sign, but sets `negative` for the minus alone.
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (*s - '0');
    // The cap is applied after each digit, so the next multiplication by ten stays far inside 64
    // bits however many digits follow. The final clamp then brings the result to the 32-bit limit.
    if (v > (1LL << 40)) v = 1LL << 40;  // saturates well beyond 32 bits
  }
  return to_int32(negative ? -v : v);
}

// Takes a name or two hex digits: "XG" gives 0x43 and "41" gives 4 * 16 + 1 = 65. Anything else
// gives 0, which apply_player takes as no manufacturer. Characters after the first two are
// ignored.
int parse_default_mid(const char* text) {
  auto starts = [text](const char* word) {
    // The second character is looked at after the first has matched, so an empty text is not read
    // past its end.
    return std::tolower(static_cast<unsigned char>(text[0])) == word[0] && text[0] &&
           std::tolower(static_cast<unsigned char>(text[1])) == word[1];
  };
  if (starts("gs")) return 0x41;
  if (starts("xg")) return 0x43;
  if (starts("gm")) return 0x7E;
  // No name can be mistaken for hex, since g and x are not hex digits. The second digit is read
  // when the first was valid, which keeps a one-character text such as "4" inside its bounds; it
  // gives 0.
  const int hi = text[0] ? hex_digit(text[0]) : -1;
  const int lo = hi >= 0 && text[1] ? hex_digit(text[1]) : -1;
  if (hi < 0 || lo < 0) return 0;
  return hi * 16 + lo;
}

// Accepts a k or m suffix in either case, with a fraction if wanted: "1.5k" is 1536 and "2m" is
// 2097152. Without a suffix the text is a plain integer, so "1.5" gives 1.
int32_t parse_cache_size(const char* text) {
  const size_t n = std::strlen(text);
  const char last = n ? text[n - 1] : '\0';
  double scale = 0;
  if (last == 'k' || last == 'K') scale = 1024.0;
  if (last == 'm' || last == 'M') scale = 1048576.0;
  // The scale stays 0 when no suffix was found, also for an empty text.
  if (scale == 0) return static_cast<int32_t>(parse_ini_integer(text));
  // strtod stops at the suffix, and a bare "k" converts to 0.
  double v = std::strtod(text, nullptr) * scale;
  // strtod also accepts words for infinity and not-a-number. Converting either to an integer is
  // undefined, so they are settled here; the comparison is false for not-a-number, which therefore
  // gives 0.
  if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int32_t>::max() : 0;
  // The clamp has to come before the cast, which is undefined outside the 32-bit range: "4096m"
  // would be 4294967296 and becomes 2147483647.
  v = std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                 static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(v);
}

// Builds the text that apply_player hands to the 'i' option: the interface letter, then verbosity,
// trace and flag letters.
std::string build_opt_ctl(const ControlInterface& ctl) {
  std::string s(1, ctl.letter);
  auto put = [&s](char c) {
    // Letters beyond the short field are dropped, so a very high verbosity can crowd out the trace
    // and flag letters, which come later.
    if (s.size() < INI_SHORT_FIELD - 1) s += c;
  };
  // Verbosities beyond what the field holds are cut where it ends.
  for (int v = ctl.verbosity; v > 1; v--) put('v');
  for (int v = ctl.verbosity; v < 1; v++) put('q');
  if (ctl.trace) put('t');
  // Case matters: 'r' is random and 'R' is refine.
  static constexpr struct {
    int flag;
    char letter;
  } FLAGS[] = {{FlagLoop, 'l'},       {FlagRandom, 'r'},     {FlagSort, 's'},
               {FlagAutoStart, 'a'},  {FlagAutoExit, 'x'},   {FlagDragStart, 'd'},
               {FlagAutoUnique, 'u'}, {FlagAutoRefine, 'R'}, {FlagNoContinue, 'C'}};
  for (const auto& f : FLAGS)
    if (ctl.flags & f.flag) put(f.letter);
  return s;
}

// Five letters in fixed places, plus a sixth for swapped bytes. A mode 'w' with stereo, signed,
// 16-bit linear samples gives "wSs1l", well within the short field.
std::string build_opt_playmode(const PlayMode& mode) {
  std::string s(1, mode.letter);
  s += (mode.encoding & ENC_MONO) ? 'M' : 'S';
  s += (mode.encoding & ENC_SIGNED) ? 's' : 'u';
  s += (mode.encoding & ENC_16BIT) ? '1' : '8';
  // U-law is tested first, so it wins if both bits are set; 'l' stands for linear.
  s += (mode.encoding & ENC_ULAW) ? 'U' : (mode.encoding & ENC_ALAW) ? 'A' : 'l';
  // The letter appears just when the bytes are swapped. The receiving option toggles the order, so
  // apply_player clears the bit before it applies this text.
  if (mode.encoding & ENC_BYTESWAP) s += 'x';
  return s;
}

// Any language other than English gets the default font and fontFlags 1. The sizes keep the
// initial values of WindowGeometry.
WindowGeometry default_window_geometry(int player_language) {
  WindowGeometry g;
  const bool english = player_language == PLAYER_LANGUAGE_ENGLISH;
  g.fontName = english ? "Times New Roman" : INI_DEFAULT_FONT;
  g.fontFlags = english ? 0 : 1;
  return g;
}

// Lays the file over the record: a key that is missing leaves its field alone, so the caller fills
// in the defaults first.
void read_gui_settings(const IniFile& ini, GuiSettings& gui) {
  std::string v;
  if (read_key(ini, INI_SECTION_GUI, "IniVersion", &v))
    gui.IniVersion = limited(v, INI_SHORT_FIELD);
  for (const GuiKey& k : GUI_KEYS) {
    // Skips before `v` is used, because it would still hold an earlier key's text.
    if (!read_key(ini, INI_SECTION_GUI, k.name, &v)) continue;
    if (k.integer)
      gui.*k.integer = static_cast<int>(parse_ini_integer(v.c_str()));
    else
      gui.*k.text = limited(v, k.field);
  }
  // The configuration path is the one text not left empty, whether the key was missing or held
  // nothing.
  if (gui.ConfigFile.empty()) gui.ConfigFile = INI_DEFAULT_CONFIG_FILE;
}

void write_gui_settings(IniFile& ini, const GuiSettings& gui) {
  // Writes the program's version rather than gui.IniVersion, so a record read from an older file
  // still produces an ini that initialise_settings accepts.
  ini.set(INI_SECTION_GUI, "IniVersion", INI_VERSION);
  for (const GuiKey& k : GUI_KEYS) {
    if (k.integer)
      ini.set(INI_SECTION_GUI, k.name, decimal(gui.*k.integer));
    else
      ini.set(INI_SECTION_GUI, k.name, limited(gui.*k.text, k.field));
  }
}

// Lays the file over the record like read_gui_settings, with a parser chosen by the kind of each
// row.
void read_player_settings(const IniFile& ini, PlayerSettings& player) {
  std::string v;
  for (const PlayerKey& k : PLAYER_KEYS) {
    // Handled before the common lookup, because the bare name is not a key. The row stands for
    // default_program0 to default_program31, and each of them may be missing on its own.
    if (k.kind == Kind::Programs) {
      for (int ch = 0; ch < 32; ch++) {
        const std::string name = k.name + std::to_string(ch);
        if (read_key(ini, INI_SECTION_PLAYER, name.c_str(), &v))
          player.default_program[static_cast<size_t>(ch)] =
              static_cast<int>(parse_ini_integer(v.c_str()));
      }
      continue;
    }
    if (!read_key(ini, INI_SECTION_PLAYER, k.name, &v)) continue;
    switch (k.kind) {
      case Kind::Integer:
        player.*k.integer = static_cast<int>(parse_ini_integer(v.c_str()));
        break;
      case Kind::Mask:
        // Masks are stored as signed numbers: -1 reads back as all 32 bits set. The unsigned
        // spelling 4294967295 would be clamped to 2147483647 and lose the top bit.
        player.*k.mask = static_cast<uint32_t>(parse_ini_integer(v.c_str()));
        break;
      case Kind::Text:
        player.*k.text = limited(v, k.field);
        break;
      case Kind::DefaultMid:
        player.opt_default_mid = parse_default_mid(v.c_str());
        break;
      case Kind::CacheSize:
        player.allocate_cache_size = parse_cache_size(v.c_str());
        break;
      // Dealt with above; the case is here so that the switch covers every kind.
      case Kind::Programs:
        break;
    }
  }
}

// Writes each text in a form that read_player_settings turns back into the same value, provided
// the texts fit their fields.
void write_player_settings(IniFile& ini, const PlayerSettings& player) {
  for (const PlayerKey& k : PLAYER_KEYS) {
    switch (k.kind) {
      case Kind::Integer:
        ini.set(INI_SECTION_PLAYER, k.name, decimal(player.*k.integer));
        break;
      case Kind::Mask:
        // A 32-bit mask as the signed number the profile reads back.
        ini.set(INI_SECTION_PLAYER, k.name, decimal(static_cast<int32_t>(player.*k.mask)));
        break;
      case Kind::Text:
        ini.set(INI_SECTION_PLAYER, k.name, limited(player.*k.text, k.field));
        break;
      case Kind::DefaultMid: {
        char hex[8];
        // Two hex digits without a prefix, which is what parse_default_mid expects: 65 is written
        // as "41" and 0 as "00". The mask keeps a larger value from growing to three digits.
        std::snprintf(hex, sizeof hex, "%02x",
                      static_cast<unsigned>(player.opt_default_mid) & 0xFFu);
        ini.set(INI_SECTION_PLAYER, k.name, hex);
        break;
      }
      case Kind::CacheSize:
        // Written in plain bytes, so "2m" from an edited file is saved as 2097152.
        ini.set(INI_SECTION_PLAYER, k.name, decimal(player.allocate_cache_size));
        break;
      case Kind::Programs:
        for (int ch = 0; ch < 32; ch++)
          ini.set(INI_SECTION_PLAYER, k.name + std::to_string(ch),
                  decimal(player.default_program[static_cast<size_t>(ch)]));
        break;
    }
  }
}

// Lays the section over the given geometry, so the caller supplies the defaults, for instance from
// default_window_geometry.
void read_window_geometry(const IniFile& ini, const char* section, WindowGeometry& g) {
  // This array and the names below run in parallel; an entry added to one needs its partner in the
  // same place and a higher loop count.
  int WindowGeometry::*const numbers[] = {&WindowGeometry::Width, &WindowGeometry::Height,
                                          &WindowGeometry::fontWidth, &WindowGeometry::fontHeight,
                                          &WindowGeometry::fontFlags};
  const char* const names[] = {"Width", "Height", "fontWidth", "fontHeight", "fontFlags"};
  for (size_t i = 0; i < 5; i++) {
    const std::string v = ini_get_string(ini, section, names[i], "-1");
    const long n = parse_ini_integer(v.c_str());
    // -1 doubles as the mark of a missing key, so a stored -1 also leaves the field as it was.
    if (n != -1) g.*numbers[i] = static_cast<int>(n);
  }
  const std::string name = ini_get_string(ini, section, "fontName", "", 31);
  // An empty font name counts as missing, so the default font stays.
  if (!name.empty()) g.fontName = name;
}

void write_window_geometry(IniFile& ini, const char* section, const WindowGeometry& g) {
  ini.set(section, "Width", decimal(g.Width));
  ini.set(section, "Height", decimal(g.Height));
  ini.set(section, "fontName", g.fontName);
  ini.set(section, "fontWidth", decimal(g.fontWidth));
  ini.set(section, "fontHeight", decimal(g.fontHeight));
  ini.set(section, "fontFlags", decimal(g.fontFlags));
}

// Returns -1 before either record is touched when the file cannot be loaded. The version is not
// checked here; initialise_settings does that for the start-up.
int read_ini(const std::string& path, GuiSettings& gui, PlayerSettings& player) {
  IniFile ini;
  if (ini.load(path.c_str()) != 0) return -1;
  read_gui_settings(ini, gui);
  read_player_settings(ini, player);
  return 0;
}

// The file is loaded before the keys are set, so that the save builds on its present contents
// instead of replacing them with these two sections alone.
int write_ini(const std::string& path, const GuiSettings& gui, const PlayerSettings& player) {
  IniFile ini;
  ini.load(path.c_str());  // a missing file starts empty
  write_gui_settings(ini, gui);
  write_player_settings(ini, player);
  // The result of the save is the caller's answer, 0 for success; the failed load of a new file is
  // not an error.
  return ini.save(path.c_str());
}

// Returns -1 with the geometry unchanged when the file cannot be loaded, so a first run keeps the
// defaults.
int read_window_ini(const std::string& path, const char* section, WindowGeometry& geometry) {
  IniFile ini;
  if (ini.load(path.c_str()) != 0) return -1;
  read_window_geometry(ini, section, geometry);
  return 0;
}

int write_window_ini(const std::string& path, const char* section, const WindowGeometry& geometry) {
  IniFile ini;
  // Each call sets one window's section; without this load, saving one window would discard the
  // sections of the others.
  ini.load(path.c_str());
  write_window_geometry(ini, section, geometry);
  return ini.save(path.c_str());
}
