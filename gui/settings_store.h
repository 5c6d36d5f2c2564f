// The window interface's settings: its own record (GuiSettings, section
// PLAYER of "sondrelw.ini"), the mirror of the player's option settings
// (PlayerSettings, section SONDREL), the window geometry of
// "sondrel_window.ini", and the sequence that reads, applies, gathers and
// writes them.  Fields are named by their ini keys.  Plain data and logic:
// nothing here opens a window; questions to the user go through AskUser.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "base/core_state.h"
#include "platform/platform.h"

class ControlInterface;
class IniFile;
class PlayMode;
struct Player;

inline constexpr const char* INI_VERSION = "2.1";
inline constexpr const char* INI_FILE_NAME = "sondrelw.ini";
inline constexpr const char* WINDOW_INI_FILE_NAME = "sondrel_window.ini";
inline constexpr const char* INI_SECTION_GUI = "PLAYER";
inline constexpr const char* INI_SECTION_PLAYER = "SONDREL";
inline constexpr const char* INI_SECTION_LIST_WINDOW = "ListWnd";
inline constexpr const char* INI_SECTION_DOC_WINDOW = "DocWnd";
// The default a key is read with; a value equal to it (any letter case)
// counts as missing.
inline constexpr const char* INI_MISSING = "INVALID PARAMETER";
// "MS Mincho" in Shift_JIS.
inline constexpr const char* INI_DEFAULT_FONT = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";
// ConfigFile when it reads empty: the main configuration file's fixed place
// ("C:\WINDOWS\SONDREL.CFG" on Windows).
inline constexpr const char* INI_DEFAULT_CONFIG_FILE = platform::DEFAULT_MAIN_CONFIG;

// Field sizes in bytes (texts keep one less character).
inline constexpr size_t INI_PATH_FIELD = 288;
inline constexpr size_t INI_FONT_FIELD = 256;
inline constexpr size_t INI_SHORT_FIELD = 16;

enum { PLAYER_LANGUAGE_JAPANESE = 1, PLAYER_LANGUAGE_ENGLISH = 2 };

struct GuiSettings {
  std::string IniVersion = INI_VERSION;
  int InitMinimizeFlag = 0;
  int DebugWndStartFlag = 1;
  int ConsoleWndStartFlag = 0;
  int ListWndStartFlag = 0;
  int TracerWndStartFlag = 0;
  int DocWndStartFlag = 0;
  int WrdWndStartFlag = 0;
  int DebugWndFlag = 1;
  int ConsoleWndFlag = 1;  // the console shows messages
  int ListWndFlag = 1;
  int TracerWndFlag = 0;
  int DocWndFlag = 1;  // the document window shows text
  int WrdWndFlag = 0;
  int SoundSpecWndFlag = 0;
  int SubWindowMax = 3;    // 1..10
  std::string ConfigFile;  // empty reads as INI_DEFAULT_CONFIG_FILE
  std::string PlaylistFile;
  std::string PlaylistHistoryFile;
  std::string MidiFileOpenDir;
  std::string ConfigFileOpenDir;
  std::string PlaylistFileOpenDir;
  int PlayerThreadPriority = 0;
  int GUIThreadPriority = 0;
  std::string SystemFont = INI_DEFAULT_FONT;
  std::string PlayerFont = INI_DEFAULT_FONT;
  std::string WrdFont = INI_DEFAULT_FONT;
  std::string DocFont = INI_DEFAULT_FONT;
  std::string ListFont = INI_DEFAULT_FONT;
  std::string TracerFont = INI_DEFAULT_FONT;
  int SystemFontSize = 9;
  int PlayerFontSize = 16;
  int WrdFontSize = 16;
  int DocFontSize = 16;
  int ListFontSize = 16;
  int TracerFontSize = 16;
  int WrdGraphicFlag = 0;  // kept in the record, never applied
  int TraceGraphicFlag = 0;
  int DocMaxSize = 65535;  // the document window's text limit
  std::string DocFileExt = "doc;txt;hed";
  int PlayerLanguage = PLAYER_LANGUAGE_JAPANESE;
  int DocWndIndependent = 0;  // 0: the document window follows the playing entry
  int SeachDirRecursive = 0;  // folders added to the playlist are scanned recursively
  int IniFileAutoSave = 1;    // save the ini file after every apply

  bool operator==(const GuiSettings&) const = default;
};

struct PlayerSettings {
  int amplification = 70;
  int antialiasing_allowed = 0;
  int buffer_fragments = -1;
  int control_ratio = 0;
  uint32_t default_drumchannels = (1u << 9) | (1u << 25);
  uint32_t default_drumchannel_mask = 0;
  int opt_modulation_wheel = 1;
  int opt_portamento = 1;
  int opt_nrpn_vibrato = 1;
  int opt_channel_pressure = 0;
  int opt_trace_text_meta_event = 0;
  int opt_overlap_voice_allow = 1;
  int opt_default_mid = 0;  // 0x41 GS, 0x43 XG, 0x7E GM, 0 none
  int default_tonebank = 0;
  int special_tonebank = -1;
  int effect_lr_mode = -1;
  int effect_lr_delay_msec = 25;
  int opt_reverb_control = 1;
  int opt_chorus_control = 1;
  int noise_sharp_type = 0;
  int opt_evil_mode = 0;
  int adjust_panning_immediately = 1;
  int fast_decay = 0;
  std::array<int, 32> default_program{};
  std::string opt_ctl;
  int opt_realtime_playing = 0;
  int reduce_voice_threshold = -1;
  std::string opt_playmode;
  std::string OutputName;
  int voices = 64;
  int auto_reduce_polyphony = 1;
  uint32_t quietchannels = 0;
  std::string opt_qsize = "5.0/100%";
  int modify_release = 0;
  int32_t allocate_cache_size = 2097152;
  int output_rate = 32000;
  std::string output_text_code = "SJIS";
  int free_instruments_afterwards = 0;
  std::string out_wrd;
  int data_block_time = 400;
  int data_block_num = 20;

  bool operator==(const PlayerSettings&) const = default;
};

// One window's geometry and font (sections ListWnd and DocWnd).
struct WindowGeometry {
  int Width = 400;
  int Height = 400;
  std::string fontName;  // at most 31 characters
  int fontWidth = 6;
  int fontHeight = 12;
  int fontFlags = 0;  // bit 0 fixed pitch, bit 1 italic

  bool operator==(const WindowGeometry&) const = default;
};
// The initial geometry for a GUI language.
WindowGeometry default_window_geometry(int player_language);

// ---- the key tables over an IniFile ----

// Missing keys (and keys whose value is INI_MISSING) leave the fields as
// they are.
void read_gui_settings(const IniFile& ini, GuiSettings& gui);
void read_player_settings(const IniFile& ini, PlayerSettings& player);
// IniVersion first, then the keys in table order.
void write_gui_settings(IniFile& ini, const GuiSettings& gui);
void write_player_settings(IniFile& ini, const PlayerSettings& player);
// Integers read with -1 as "unchanged", fontName (31 characters) with ""
// as "unchanged".
void read_window_geometry(const IniFile& ini, const char* section, WindowGeometry& geometry);
void write_window_geometry(IniFile& ini, const char* section, const WindowGeometry& geometry);

// The files: 0, or -1 (read: the file cannot be read; write: it cannot be
// written, with the system error set).  Writing keeps the other lines of
// an existing file.
int read_ini(const std::string& path, GuiSettings& gui, PlayerSettings& player);
int write_ini(const std::string& path, const GuiSettings& gui, const PlayerSettings& player);
int read_window_ini(const std::string& path, const char* section, WindowGeometry& geometry);
int write_window_ini(const std::string& path, const char* section, const WindowGeometry& geometry);

// ---- texts of single keys ----

// opt_default_mid: "gs", "xg", "gm" (any case) at the start, else two
// hexadecimal digits (0 when they are not).
int parse_default_mid(const char* text);
// allocate_cache_size: a final K/k multiplies by 1024, M/m by 1048576
// (fractions allowed, truncated); else the leading decimal integer.
int32_t parse_cache_size(const char* text);
// The leading signed decimal number (0 when there is none), held to 32 bits.
long parse_ini_integer(const char* text);
// opt_ctl from an interface: letter, 'v'/'q' for the verbosity, 't', flag
// letters; at most 15 characters.
std::string build_opt_ctl(const ControlInterface& ctl);
// opt_playmode from an output mode: letter, M/S, s/u, 1/8, U/A/l, x.
std::string build_opt_playmode(const PlayMode& mode);

// ---- apply and gather ----

// Puts a GUI record into force (`in_force` is the record the windows read;
// ConfigFile becomes the main configuration path of the player).
void apply_gui(Player& player, GuiSettings& in_force, const GuiSettings& record);
void gather_gui(const Player& player, const GuiSettings& in_force, GuiSettings& record);
// Puts a player record into force: settings, interface, output mode, WRD
// tracer (the selections report their own errors).
void apply_player(Player& player, const PlayerSettings& record);
// Fills a player record from the values in force; keys with nothing in
// force behind them (data_block_time, data_block_num, OutputName under the
// device modes) keep the record's values.
void gather_player(Player& player, PlayerSettings& record);

// A yes/no question to the user (a message box on Windows): true for Yes.
// An empty function answers No.
using AskUser = std::function<bool(const char* text, const char* caption)>;

// Everything the settings sequence keeps for the run.
struct SettingsStore {
  GuiSettings gui_in_force;  // what the windows use
  GuiSettings gui_current, gui_working, gui_startup;
  PlayerSettings player_current, player_working, player_startup;
  std::string ini_path;         // "sondrelw.ini" beside the program
  std::string window_ini_path;  // "sondrel_window.ini" beside the program
  bool ini_usable = false;      // "Load ini file" refuses while false
  bool sheet_changed = false;   // the preference sheet's changed mark
  // Guards the working records: the preference sheet edits them on the
  // window thread while the apply step reads and replaces them on the
  // player thread.
  std::mutex working_lock;
};

// Both paths from the program's own path (the folder up to its last
// separator, "." plus a separator when there is none; the folder is held to
// 256 and 200 characters).
void compute_ini_paths(SettingsStore& store, const std::string& program_path);

// Start-up, before the options: paths (from platform::program_path() when
// they are empty), gather, version check (asking whether to create the
// file), read and apply, copies.  0 always.
int initialise_settings(Player& player, SettingsStore& store, const AskUser& ask);

// "Save ini file": the current records to the file; 0 or -1 ("%s: %s"
// reported).  Success marks the ini usable.
int save_ini_file(Player& player, SettingsStore& store);
// "Load ini file": the file into the working records; -1 when the ini is not
// usable or cannot be read.
int load_ini_file(Player& player, SettingsStore& store);

// The apply step of CmdApplySettings (never while a file plays): frees the
// instruments, closes the output, applies the working records, gathers the
// current ones, resets the voice limit, saves when IniFileAutoSave.  True
// when PlayerLanguage changed and the user answered Yes to "Restart
// Sondrel?" (the caller restarts the GUI).
bool apply_settings(Player& player, SettingsStore& store, const AskUser& ask);

// The start-up's window-settings step (CoreState::window_settings):
// initialise_settings over `store`, which must outlive the player's entry.
class WindowSettingsFile final : public WindowSettingsLoader {
 public:
  WindowSettingsFile(SettingsStore& store, AskUser ask) : store_(store), ask_(std::move(ask)) {}
  void load(Player& player) override;

 private:
  SettingsStore& store_;
  AskUser ask_;
};
