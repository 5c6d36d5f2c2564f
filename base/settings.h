// The settings of a run: what the command-line options, the configuration
// files and the window settings choose.  Plain data; the option handler
// fills it and each subsystem reads what it needs.  One field per option;
// the letter of the option that sets a field is given beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Channel sets hold channels 1..32 as bits 0..31.
using ChannelSet = uint32_t;
inline constexpr int SETTINGS_CHANNELS = 32;
inline constexpr ChannelSet channel_bit(int channel) {  // channel 1..32
  return ChannelSet{1} << (channel - 1);
}

// The longest left/right delay (-EFdelay=l,msec); a longer request is cut to
// it with a warning.
inline constexpr int MAX_LR_DELAY_MSEC = 2000;
// The send level of -EFreverb=2, the global reverb over the finished block
// (the level a channel without a reverb controller has under -EFreverb=1).
inline constexpr int GLOBAL_REVERB_LEVEL = 54;

struct Settings {
  int amplification = 70;     // -A, percent 0..800
  bool antialiasing = false;  // -a
  int buffer_fragments = -1;  // -B, 0..1000; -1 = not given
  int control_ratio = 0;      // -C, 1..255; 0 = derived from the rate
  ChannelSet drum_channels = channel_bit(10) | channel_bit(26);  // -D
  ChannelSet drum_channel_mask = 0;                              // -D: channels named by -D
  bool raise_priority = false;                                   // -e
  bool fast_panning = true;                                      // -F (toggle)
  bool fast_decay = false;                                       // -f (toggle)
  std::array<int, SETTINGS_CHANNELS> default_program{};          // -I, per channel 0..31
  bool realtime_load = false;                                    // -j (toggle)
  int reduce_voice_threshold = -1;                               // -k, ms; -1 = automatic
  // -L: directories given, most recent first (the search path of the stream
  // layer takes them as they are given).
  std::vector<std::string> search_dirs;
  bool search_dir_added = false;           // -L given: the default configuration is tried again
  std::string pcm_file;                    // -M: "" = none, "auto", or a file name
  int min_sustain_time = 0;                // -m, ms; 0 = disabled
  std::string output_name;                 // -o: "" = not given, "-" = standard output
  std::string default_patch_file;          // -P (at most 255 characters)
  int voices = 64;                         // -p, 1..256
  bool auto_reduce_polyphony = true;       // -p a (toggle)
  ChannelSet quiet_channels = 0;           // -Q
  std::string audio_buffer_max = "5.0";    // -q m
  std::string audio_buffer_fill = "100%";  // -q /n
  int modify_release = 0;                  // -R, ms; 0 = off (-R 0 stores 800)
  int output_rate = 0;                     // -s, Hz; 0 = the output mode's own
  int32_t cache_size = 2097152;            // -S, bytes
  std::string output_text_code = "SJIS";   // -t
  bool unload_instruments = false;         // -U
  char wrd_tracer = '-';                   // -W letter
  std::string wrd_tracer_options;          // -W: text after the letter
  std::vector<std::string> wrd_reader_options;  // -WR<text>
  std::vector<std::string> config_texts;        // -x, in the order given
  // An output mode has been selected (-O, or the start-up default with
  // SONDREL_OUTPUT_ID); start-up then leaves it as it is.
  bool output_mode_given = false;

  // -E sequencer modes.
  bool modulation_wheel = true;      // w / W
  bool portamento = true;            // p / P
  bool nrpn_vibrato = true;          // v / V
  bool channel_pressure = false;     // s / S
  bool trace_text_meta = false;      // t / T
  bool overlap_voices = true;        // o / O
  int default_manufacturer_id = -1;  // m HH; -1 = none
  int forced_manufacturer_id = -1;   // M HH; -1 = none
  int default_tone_bank = 0;         // b n, 0..127
  int forced_tone_bank = -1;         // B n, 0..127; -1 = off

  // -EF effect options.
  int reverb_control = 1;  // "opt_reverb_control": 0, 1, 2, or -level
  int chorus_control = 1;  // "opt_chorus_control": 0, 1, or -level
  bool surround_chorus = false;
  int effect_lr_mode = -1;  // -1 off, 0 left, 1 right, 2 rotate
  int effect_lr_delay_msec = 25;  // at most MAX_LR_DELAY_MSEC
  int noise_shaping = 0;  // "noise_sharp_type", 0..4

  // -Z loads the note frequency table straight into the instrument model
  // (InstrumentState::note_freq_table).

  // The main configuration file (the window settings may name another).
  std::string main_config_path;
};
