// The keys of the settings file (sondrelw.ini) in the order they are
// written: [PLAYER] holds the window interface's settings, [SONDREL] the
// player's.  Written out here by hand, apart from the program's own key
// tables, for the tests that read what the program writes: the unit test of
// those tables and the window test that saves the file through the menu.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The keys of [PLAYER].
inline std::vector<std::string> ini_gui_keys() {
  return {"IniVersion",
          "InitMinimizeFlag",
          "DebugWndStartFlag",
          "ConsoleWndStartFlag",
          "ListWndStartFlag",
          "TracerWndStartFlag",
          "DocWndStartFlag",
          "WrdWndStartFlag",
          "DebugWndFlag",
          "ConsoleWndFlag",
          "ListWndFlag",
          "TracerWndFlag",
          "DocWndFlag",
          "WrdWndFlag",
          "SoundSpecWndFlag",
          "SubWindowMax",
          "ConfigFile",
          "PlaylistFile",
          "PlaylistHistoryFile",
          "MidiFileOpenDir",
          "ConfigFileOpenDir",
          "PlaylistFileOpenDir",
          "PlayerThreadPriority",
          "GUIThreadPriority",
          "SystemFont",
          "PlayerFont",
          "WrdFont",
          "DocFont",
          "ListFont",
          "TracerFont",
          "SystemFontSize",
          "PlayerFontSize",
          "WrdFontSize",
          "DocFontSize",
          "ListFontSize",
          "TracerFontSize",
          "WrdGraphicFlag",
          "TraceGraphicFlag",
          "DocMaxSize",
          "DocFileExt",
          "PlayerLanguage",
          "DocWndIndependent",
          "SeachDirRecursive",
          "IniFileAutoSave"};
}

// The keys of [SONDREL], default_program0 to default_program31 among them.
inline std::vector<std::string> ini_player_keys() {
  std::vector<std::string> keys = {"amplification",
                                   "antialiasing_allowed",
                                   "buffer_fragments",
                                   "control_ratio",
                                   "default_drumchannels",
                                   "default_drumchannel_mask",
                                   "opt_modulation_wheel",
                                   "opt_portamento",
                                   "opt_nrpn_vibrato",
                                   "opt_channel_pressure",
                                   "opt_trace_text_meta_event",
                                   "opt_overlap_voice_allow",
                                   "opt_default_mid",
                                   "default_tonebank",
                                   "special_tonebank",
                                   "effect_lr_mode",
                                   "effect_lr_delay_msec",
                                   "opt_reverb_control",
                                   "opt_chorus_control",
                                   "noise_sharp_type",
                                   "opt_evil_mode",
                                   "adjust_panning_immediately",
                                   "fast_decay"};
  for (int ch = 0; ch < 32; ch++) keys.push_back("default_program" + std::to_string(ch));
  for (const char* k :
       {"opt_ctl", "opt_realtime_playing", "reduce_voice_threshold", "opt_playmode", "OutputName",
        "voices", "auto_reduce_polyphony", "quietchannels", "opt_qsize", "modify_release",
        "allocate_cache_size", "output_rate", "output_text_code", "free_instruments_afterwards",
        "out_wrd", "data_block_time", "data_block_num"})
    keys.push_back(k);
  return keys;
}

}  // namespace test_support
