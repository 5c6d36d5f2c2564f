// Putting the settings records into force, gathering them back, and the
// start-up, load, save and apply sequences around "sondrelw.ini".
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/output_format.h"
#include "base/playback_driver.h"
#include "base/player.h"
#include "gui/ini_file.h"
#include "gui/settings_store.h"
#include "instruments/instrument_manager.h"
#include "instruments/instruments_state.h"
#include "midi/midi_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "synth/polyphony.h"
#include "synth/synth_state.h"
#include "wrd/wrd_state.h"

namespace {

// Reduces a flag to exactly 0 or 1 in both directions, so 5 and -1 from an ini both become 1.
int flag(int v) { return v ? 1 : 0; }

// The field size counts a terminating zero as well as the characters, so a field of 16 keeps at
// most 15. The size must be at least 1, because the unsigned subtraction wraps around at 0.
std::string limited(const std::string& text, size_t field) {
  return text.size() > field - 1 ? text.substr(0, field - 1) : text;
}

// A tone bank from the ini becomes an index into the 128 banks the way -Eb
// makes one (the number modulo 128).
int tone_bank(int v, int none) { return v < 0 ? none : v % 128; }

// Both apply_player and gather_player ask this, so for the letters d, e and n the name is neither
// pushed into the mode nor copied from it; the record then keeps the OutputName it had.
bool takes_output_name(const PlayMode& mode) {
  return mode.letter != 'd' && mode.letter != 'e' && mode.letter != 'n';
}

}  // namespace

// The corrections are made on a copy that is moved into in_force at the end, so the caller's
// record stays as it was. Fields in none of the lists below, such as the font sizes and
// PlayerLanguage, pass through unchanged.
void apply_gui(Player& player, GuiSettings& in_force, const GuiSettings& r) {
  GuiSettings g = r;
  // Walking member pointers lets one statement normalise the whole list. A new flag has to be
  // added here, or its raw ini value goes into force.
  for (int GuiSettings::*f :
       {&GuiSettings::InitMinimizeFlag, &GuiSettings::DebugWndStartFlag,
        &GuiSettings::ConsoleWndStartFlag, &GuiSettings::ListWndStartFlag,
        &GuiSettings::TracerWndStartFlag, &GuiSettings::DocWndStartFlag,
        &GuiSettings::WrdWndStartFlag, &GuiSettings::DebugWndFlag, &GuiSettings::ConsoleWndFlag,
        &GuiSettings::ListWndFlag, &GuiSettings::TracerWndFlag, &GuiSettings::DocWndFlag,
        &GuiSettings::WrdWndFlag, &GuiSettings::SoundSpecWndFlag, &GuiSettings::WrdGraphicFlag,
        &GuiSettings::TraceGraphicFlag})
    g.*f = flag(g.*f);
  // A SubWindowMax of 0 becomes 1 and 25 becomes 10.
  g.SubWindowMax = std::clamp(g.SubWindowMax, 1, 10);
  for (std::string GuiSettings::*t :
       {&GuiSettings::ConfigFile, &GuiSettings::PlaylistFile, &GuiSettings::PlaylistHistoryFile,
        &GuiSettings::MidiFileOpenDir, &GuiSettings::ConfigFileOpenDir,
        &GuiSettings::PlaylistFileOpenDir})
    g.*t = limited(g.*t, INI_PATH_FIELD);
  for (std::string GuiSettings::*t :
       {&GuiSettings::SystemFont, &GuiSettings::PlayerFont, &GuiSettings::WrdFont,
        &GuiSettings::DocFont, &GuiSettings::ListFont, &GuiSettings::TracerFont,
        &GuiSettings::DocFileExt})
    g.*t = limited(g.*t, INI_FONT_FIELD);
  // The version in force is the program's own, whatever version text the record carried.
  g.IniVersion = INI_VERSION;
  in_force = std::move(g);
  // An empty ConfigFile leaves the player's present path alone instead of erasing it.
  if (!in_force.ConfigFile.empty()) player.settings.main_config_path = in_force.ConfigFile;
}

// The counterpart of apply_gui: the record takes over what is in force, except for the three
// fields set aside first and the configuration path, which the player itself knows best.
void gather_gui(const Player& player, const GuiSettings& in_force, GuiSettings& record) {
  // DocMaxSize, DocFileExt and WrdGraphicFlag belong to the record alone.
  const int doc_max = record.DocMaxSize;
  // These have to be copied before the assignment below, which overwrites the whole record.
  const std::string doc_ext = record.DocFileExt;
  const int wrd_graphic = record.WrdGraphicFlag;
  record = in_force;
  record.DocMaxSize = doc_max;
  record.DocFileExt = doc_ext;
  record.WrdGraphicFlag = wrd_graphic;
  record.IniVersion = INI_VERSION;
  // The player's path wins over the one in in_force, since it may have been set without passing
  // through apply_gui. An empty path leaves the value taken from in_force.
  if (!player.settings.main_config_path.empty())
    record.ConfigFile = limited(player.settings.main_config_path, INI_PATH_FIELD);
}

// Goes through the record field by field, holding numbers to their ranges and passing the texts
// that stand for options to the playback driver. An empty text changes nothing, so a partly filled
// record leaves those selections as they are.
void apply_player(Player& p, const PlayerSettings& r) {
  Settings& s = p.settings;
  s.amplification = std::clamp(r.amplification, 0, 800);
  s.antialiasing = flag(r.antialiasing_allowed);
  // -1 is a value of its own and has to escape the clamp, which would turn it into 3. Other values
  // are held to 3 to 1000, so 2 becomes 3.
  s.buffer_fragments = r.buffer_fragments == -1 ? -1 : std::clamp(r.buffer_fragments, 3, 1000);
  s.control_ratio = r.control_ratio;
  s.drum_channels = r.default_drumchannels;
  s.drum_channel_mask = r.default_drumchannel_mask;
  // The MIDI state has its own copy of the drum channels, which must be kept equal to the
  // settings.
  p.midi.drum_channels = s.drum_channels;
  p.midi.drum_channel_mask = s.drum_channel_mask;
  s.modulation_wheel = flag(r.opt_modulation_wheel);
  s.portamento = flag(r.opt_portamento);
  s.nrpn_vibrato = flag(r.opt_nrpn_vibrato);
  s.channel_pressure = flag(r.opt_channel_pressure);
  s.trace_text_meta = flag(r.opt_trace_text_meta_event);
  s.overlap_voices = flag(r.opt_overlap_voice_allow);
  // The record writes "no manufacturer" as 0 while the settings use -1; gather_player makes the
  // opposite change, so the pair survives a round trip.
  s.default_manufacturer_id = r.opt_default_mid > 0 ? (r.opt_default_mid & 0xFF) : -1;
  // A negative number means bank 0 here but -1, no forced bank, on the next line. A bank of 130
  // becomes 2 in both.
  s.default_tone_bank = tone_bank(r.default_tonebank, 0);
  s.forced_tone_bank = tone_bank(r.special_tonebank, -1);
  // Held to what the -EF options can set: the effects negate the level of a
  // "1,n" setting and index tables with the noise-shaping type.
  s.effect_lr_mode = std::clamp(r.effect_lr_mode, -1, 2);
  s.effect_lr_delay_msec = std::max(r.effect_lr_delay_msec, 0);
  s.reverb_control = std::clamp(r.opt_reverb_control, -127, 2);
  s.chorus_control = std::clamp(r.opt_chorus_control, -127, 1);
  s.noise_shaping = std::clamp(r.noise_sharp_type, 0, 4);
  s.raise_priority = flag(r.opt_evil_mode);
  s.fast_panning = flag(r.adjust_panning_immediately);
  s.fast_decay = flag(r.fast_decay);
  // A program the patch tables cannot hold leaves the channel as it is;
  // -1 (the default instrument) only while there is one.
  for (size_t ch = 0; ch < r.default_program.size(); ch++) {
    const int v = r.default_program[ch];
    if ((v >= 0 && v <= 127) || (v == -1 && p.inst.default_instrument)) s.default_program[ch] = v;
  }
  // The text goes through the same option handler as -i, cut to the short field first.
  if (!r.opt_ctl.empty()) p.core.playback->apply_option('i', limited(r.opt_ctl, INI_SHORT_FIELD).c_str());
  s.realtime_load = flag(r.opt_realtime_playing);
  s.reduce_voice_threshold = r.reduce_voice_threshold;
  // The first character selects the mode and the rest describes its encoding, as
  // build_opt_playmode writes it.
  if (!r.opt_playmode.empty()) {
    // The text names the whole encoding, so its 'x' means swapped bytes
    // rather than a swap of the order the mode has now (applying the same
    // record twice must not undo it).
    if (PlayMode* m = find_play_mode(p, r.opt_playmode[0])) m->encoding &= ~ENC_BYTESWAP;
    p.core.playback->apply_option('O', limited(r.opt_playmode, INI_SHORT_FIELD).c_str());
  }
  // Fetched after the 'O' option has been handled, because the name, rate and fragment count below
  // belong to the mode that is current then. It may be null, hence the checks.
  PlayMode* mode = p.out.play_mode;
  if (mode && !r.OutputName.empty() && takes_output_name(*mode))
    mode->output_name = limited(r.OutputName, INI_PATH_FIELD);
  s.voices = std::clamp(r.voices, 1, 256);
  s.auto_reduce_polyphony = flag(r.auto_reduce_polyphony);
  s.quiet_channels = r.quietchannels;
  // "m/n" as -q takes it; without a slash the text is the maximum alone.
  const std::string q = limited(r.opt_qsize, INI_SHORT_FIELD);
  // "5/2" gives maximum 5 and fill 2, "5" sets the maximum alone, and "/2" leaves the maximum as
  // it was. "5/" sets an empty fill, which is also how gather_player writes one.
  const size_t slash = q.find('/');
  if (slash == std::string::npos) {
    if (!q.empty()) s.audio_buffer_max = q;
  } else {
    if (slash > 0) s.audio_buffer_max = q.substr(0, slash);
    s.audio_buffer_fill = q.substr(slash + 1);
  }
  s.modify_release = std::clamp(r.modify_release, 0, 5000);
  // A negative cache size becomes 0.
  s.cache_size = std::max(r.allocate_cache_size, int32_t{0});
  if (mode) {
    // A rate of 0 means "not given": the mode keeps its own rate, and the fallback steps in when
    // that is 0 too. A given rate is clamped, so 100 becomes 4000.
    if (r.output_rate != 0)
      mode->rate = std::clamp(r.output_rate, 4000, 65000);
    else if (mode->rate == 0)
      mode->rate = FALLBACK_OUTPUT_RATE;
    // The fragment count reaches the mode when one was chosen and the mode declares that its first
    // extra parameter is a fragment count; in other modes that parameter may mean something else.
    if (s.buffer_fragments != -1 && (mode->flags & PMF_FRAGMENT_OPTION))
      mode->extra_param[0] = s.buffer_fragments;
  }
  if (!r.output_text_code.empty())
    s.output_text_code = limited(r.output_text_code, INI_SHORT_FIELD);
  s.unload_instruments = flag(r.free_instruments_afterwards);
  if (!r.out_wrd.empty()) p.core.playback->apply_option('W', limited(r.out_wrd, INI_SHORT_FIELD).c_str());
}

// The counterpart of apply_player. Without a control interface or a play mode, the fields that
// describe them keep what the record held, so the caller should pass a record that is already
// filled.
void gather_player(Player& p, PlayerSettings& r) {
  const Settings& s = p.settings;
  r.amplification = s.amplification;
  r.antialiasing_allowed = flag(s.antialiasing);
  r.buffer_fragments = s.buffer_fragments;
  r.control_ratio = s.control_ratio;
  r.default_drumchannels = s.drum_channels;
  r.default_drumchannel_mask = s.drum_channel_mask;
  r.opt_modulation_wheel = flag(s.modulation_wheel);
  r.opt_portamento = flag(s.portamento);
  r.opt_nrpn_vibrato = flag(s.nrpn_vibrato);
  r.opt_channel_pressure = flag(s.channel_pressure);
  r.opt_trace_text_meta_event = flag(s.trace_text_meta);
  r.opt_overlap_voice_allow = flag(s.overlap_voices);
  // The settings' -1 goes back to the record's 0.
  r.opt_default_mid = s.default_manufacturer_id < 0 ? 0 : s.default_manufacturer_id;
  r.default_tonebank = s.default_tone_bank;
  r.special_tonebank = s.forced_tone_bank;
  r.effect_lr_mode = s.effect_lr_mode;
  r.effect_lr_delay_msec = s.effect_lr_delay_msec;
  r.opt_reverb_control = s.reverb_control;
  r.opt_chorus_control = s.chorus_control;
  r.noise_sharp_type = s.noise_shaping;
  r.opt_evil_mode = flag(s.raise_priority);
  r.adjust_panning_immediately = flag(s.fast_panning);
  r.fast_decay = flag(s.fast_decay);
  std::copy(s.default_program.begin(), s.default_program.end(), r.default_program.begin());
  // Rebuilt from the interface's live state rather than remembered, so changes made while playing
  // are included.
  if (p.ctl) r.opt_ctl = build_opt_ctl(*p.ctl);
  r.opt_realtime_playing = flag(s.realtime_load);
  r.reduce_voice_threshold = s.reduce_voice_threshold;
  if (PlayMode* mode = p.out.play_mode) {
    r.opt_playmode = build_opt_playmode(*mode);
    if (takes_output_name(*mode)) r.OutputName = limited(mode->output_name, INI_PATH_FIELD);
    // An unset rate is recorded as a usable number, not as 0.
    r.output_rate = output_rate_or_fallback(mode->rate);
  }
  r.voices = s.voices;
  r.auto_reduce_polyphony = flag(s.auto_reduce_polyphony);
  r.quietchannels = s.quiet_channels;
  // The slash is written even when the fill is empty, so apply_player can split the text again.
  r.opt_qsize = limited(s.audio_buffer_max + "/" + s.audio_buffer_fill, INI_SHORT_FIELD);
  r.modify_release = s.modify_release;
  r.allocate_cache_size = s.cache_size;
  r.output_text_code = limited(s.output_text_code, INI_SHORT_FIELD);
  r.free_instruments_afterwards = flag(s.unload_instruments);
  const char letter = p.wrd.tracer ? p.wrd.tracer->letter : s.wrd_tracer;
  // The active tracer's letter comes before the configured one. One letter and 14 option
  // characters make the 15 that the short field holds.
  r.out_wrd = std::string(1, letter) + s.wrd_tracer_options.substr(0, 14);
}

// Both ini files live in the program's folder. For "/opt/app/prog" the folder is "/opt/app/", with
// its separator kept, so the file names can be appended directly.
void compute_ini_paths(SettingsStore& store, const std::string& program_path) {
  std::string folder;
  size_t cut = std::string::npos;
  // The index is tested before it is decremented, so the unsigned counter stops after position 0
  // without wrapping and an empty path skips the loop.
  for (size_t i = program_path.size(); i-- > 0;)
    if (platform::is_path_separator(program_path[i])) {
      cut = i + 1;
      break;
    }
  if (cut == std::string::npos)
    folder = std::string(".") + platform::PATH_SEP;
  else
    folder = program_path.substr(0, cut);
  store.ini_path = folder.substr(0, 256) + INI_FILE_NAME;
  store.window_ini_path = folder.substr(0, 200) + WINDOW_INI_FILE_NAME;
}

// Fills the records from the running player, lets a matching ini override them, and puts the
// result into force. It returns 0 in each case; whether the ini can be used is told by ini_usable.
int initialise_settings(Player& p, SettingsStore& store, const AskUser& ask) {
  if (store.ini_path.empty()) compute_ini_paths(store, platform::program_path());
  // Gathering comes first so that a key missing from the ini keeps the player's present value, and
  // so that a newly written ini describes that state.
  gather_gui(p, store.gui_in_force, store.gui_current);
  gather_player(p, store.player_current);

  IniFile ini;
  const bool readable = ini.load(store.ini_path.c_str()) == 0;
  const std::optional<std::string> version =
      readable ? ini.get(INI_SECTION_GUI, "IniVersion") : std::nullopt;
  // An unreadable file, a missing version key and a different version text are handled alike.
  // Nothing from such a file reaches the records.
  if (!version || *version != INI_VERSION) {
    std::string text =
        "Ini file is not found, or old format is found.\nDo you want to initialize the ini "
        "file?\n\nIni file path: " +
        store.ini_path;
    if (ask && ask(text.c_str(), "Sondrel Notice")) {
      // The gathered values are already in force, so nothing needs applying on this path.
      store.ini_usable = write_ini(store.ini_path, store.gui_current, store.player_current) == 0;
      if (!store.ini_usable)
        p.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", store.ini_path.c_str(),
                  platform::error_text(platform::last_error()).c_str());
    } else {
      store.ini_usable = false;
    }
  } else {
    read_gui_settings(ini, store.gui_current);
    read_player_settings(ini, store.player_current);
    apply_gui(p, store.gui_in_force, store.gui_current);
    apply_player(p, store.player_current);
    store.ini_usable = true;
  }
  // The working records are what the sheet edits; the startup records keep the state at this
  // point.
  store.gui_working = store.gui_current;
  store.gui_startup = store.gui_current;
  store.player_working = store.player_current;
  store.player_startup = store.player_current;
  return 0;
}

// Writes the current records, not the working ones, so edits that have not been applied stay out
// of the file.
int save_ini_file(Player& p, SettingsStore& store) {
  if (write_ini(store.ini_path, store.gui_current, store.player_current) != 0) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", store.ini_path.c_str(),
              platform::error_text(platform::last_error()).c_str());
    return -1;
  }
  // After a successful write the file can be loaded, even if initialising it was declined at
  // start-up.
  store.ini_usable = true;
  return 0;
}

// Loads into the working records alone; the player changes when apply_settings runs.
int load_ini_file(Player& p, SettingsStore& store) {
  if (!store.ini_usable) return -1;
  GuiSettings gui;
  PlayerSettings player;
  {
    // Starting from the working values lets missing keys keep them. The lock is released before
    // the file is read or an error is reported, and a failed read leaves the working records
    // untouched.
    std::lock_guard<std::mutex> hold(store.working_lock);
    gui = store.gui_working;
    player = store.player_working;
  }
  if (read_ini(store.ini_path, gui, player) != 0) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "%s: %s", store.ini_path.c_str(),
              platform::error_text(platform::last_error()).c_str());
    return -1;
  }
  std::lock_guard<std::mutex> hold(store.working_lock);
  store.gui_working = std::move(gui);
  store.player_working = std::move(player);
  return 0;
}

// Returns true when the language changed and the user agreed to a restart. Without an ask function
// the answer is false.
bool apply_settings(Player& p, SettingsStore& store, const AskUser& ask) {
  // 1. Instruments go; the output closes (the next file opens it again).
  free_instruments(p, false);
  if (PlayMode* mode = p.out.play_mode; mode && mode->fd != -1) mode->close_output();
  // Remembered now, because apply_gui overwrites the language in force.
  const int old_language = store.gui_in_force.PlayerLanguage;
  // The working records are copied under their lock and put into force
  // without it: the selections report errors, and a message may wait for
  // the window thread, which may be waiting for the lock.
  GuiSettings gui_working;
  PlayerSettings player_working;
  {
    std::lock_guard<std::mutex> hold(store.working_lock);
    // 2. The text code follows the language.
    store.player_working.output_text_code =
        store.gui_working.PlayerLanguage == PLAYER_LANGUAGE_JAPANESE ? "SJIS" : "ASCII";
    gui_working = store.gui_working;
    player_working = store.player_working;
  }
  // 3. The working records into force, GUI first.
  apply_gui(p, store.gui_in_force, gui_working);
  // This may select a control interface and a play mode, which is why the output was closed first.
  apply_player(p, player_working);
  // 4. Gathered back.
  gather_gui(p, store.gui_in_force, store.gui_current);
  gather_player(p, store.player_current);
  {
    std::lock_guard<std::mutex> hold(store.working_lock);
    // The sheet now shows what was really accepted: a voices edit of 500 comes back as 256.
    store.gui_working = store.gui_current;
    store.player_working = store.player_current;
  }
  // 5. The voice limit.
  p.synth.voices = std::clamp(p.settings.voices, 1, 256);
  // The synthesizer's own limit has to be set before this call.
  restore_voices(p, true);
  store.sheet_changed = false;
  // 6.
  if (store.gui_in_force.IniFileAutoSave) save_ini_file(p, store);
  // 7.
  if (store.gui_in_force.PlayerLanguage != old_language)
    return ask && ask("Restart Sondrel?", "Sondrel");
  return false;
}

void WindowSettingsFile::load(Player& player) { initialise_settings(player, store_, ask_); }
