#include "app/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/dumb_interface.h"
#include "app/options.h"
#include "base/output_format.h"
#include "base/player.h"
#include "base/version.h"
#include "instruments/event_lister.h"
#include "instruments/instrument_manager.h"
#include "instruments/soundfont.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/playlist_expand.h"
#include "io/url.h"
#include "output/audio_queue.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "synth/effects.h"
#include "synth/playback.h"
#include "synth/polyphony.h"
#include "synth/resample_cache.h"
#include "synth/tables.h"
#include "wrd/wrd_collect.h"
#include "wrd/wrd_tracer.h"

namespace {

// Interfaces with these letters run without file arguments.
constexpr const char* LIST_OPTIONAL_INTERFACES = "kmqagrw";

bool runs_without_files(const Player& p) {
  return p.ctl && p.ctl->letter != '\0' && std::strchr(LIST_OPTIONAL_INTERFACES, p.ctl->letter);
}

const char* env(Player& p, const char* name) {
  if (p.core.get_env) return p.core.get_env(name);
  return platform::get_env(name);
}

std::string program_dir(Player& p) {
  if (!p.core.places.program_dir.empty()) return p.core.places.program_dir;
  return platform::dir_of(platform::program_path());
}

bool can_open(const char* name) {
  FILE* f = platform::open_binary(name, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Fisher-Yates with the run's random generator: for i from count down to 1,
// j = a draw in 0..i-1, and names[j] changes places with names[i - 1].
void shuffle_list(Player& p, int count, char** list) {
  for (int i = count; i >= 1; i--) {
    int j = int_rand(p, i);
    std::swap(list[j], list[i - 1]);
  }
}

// Soft buffer seconds from the -q parts (see pass_playing_list).
void set_soft_buffer(Player& p, int32_t rate) {
  const int32_t device_frames = audio_queue_device_queue_frames(p);
  const double device_time = rate > 0 ? static_cast<double>(device_frames) / rate : 0.0;
  const std::string& max_text = p.settings.audio_buffer_max;
  const std::string& fill_text = p.settings.audio_buffer_fill;
  double max_time = std::atof(max_text.c_str());
  if (max_text.find('%') != std::string::npos) {
    max_time = (max_time - 100.0) * device_time / 100.0;
    if (max_time < 0) max_time = 0;
  }
  double fill_time = std::atof(fill_text.c_str());
  if (fill_text.find('%') != std::string::npos) fill_time = fill_time * device_time / 100.0;
  audio_queue_set_soft_queue(p, max_time, fill_time);
}

void termination_handler(int sig) {
  static const char hex[] = "0123456789abcdef";
  char text[] = "Terminated sig=0x00\n";
  text[17] = hex[(sig >> 4) & 15];
  text[18] = hex[sig & 15];
  platform::write_stderr_raw(text, sizeof text - 1);
  std::atomic<int>& count = platform::interrupt_count();
  if (sig == platform::interrupt_signal() && count.load() < 3) {
    count.fetch_add(1);
    platform::install_signal_handler(sig, termination_handler);
    return;
  }
  // Closing files and devices is not safe inside a signal handler: the
  // player thread sees the mark, stops, closes output, interface and tracer,
  // and the run ends with status 1.  A run that does not get there before
  // the next such signal is ended at once.
  if (count.load() >= INTERRUPT_TERMINATE) std::_Exit(1);
  count.fetch_add(INTERRUPT_TERMINATE);
}

bool console_break_handler() {
  std::fputs("***BREAK\r\n", stdout);
  std::fflush(stdout);
  platform::interrupt_count().fetch_add(1);
  return true;
}

}  // namespace

void install_termination_handlers() {
  for (int sig : platform::termination_signals())
    platform::install_signal_handler(sig, termination_handler);
  platform::install_console_break_handler(console_break_handler);
}

bool termination_requested() { return platform::interrupt_count().load() >= INTERRUPT_TERMINATE; }

void apply_queue_size_option(Player& p) {
  const PlayMode* mode = p.out.play_mode;
  if (mode && (mode->flags & PMF_PCM_STREAM) && (mode->flags & PMF_TIMED_QUEUE))
    set_soft_buffer(p, mode->rate);
}

int32_t audio_bucket_size(int32_t encoding, int32_t rate) {
  int32_t b;
  if (encoding & ENC_16BIT)
    b = (encoding & ENC_MONO) ? 2 : 4;
  else
    b = (encoding & ENC_MONO) ? 1 : 2;
  rate = output_rate_or_fallback(rate);
  int32_t size = b * 4096;
  const int64_t second = static_cast<int64_t>(b) * rate;
  while (size > second) size /= 2;
  // Longer than 0.2 s: size / second > 0.2, kept in integers.
  while (static_cast<int64_t>(size) * 5 > second) size /= 2;
  return size;
}

void init_drivers(Player& p) {
  // The text interface is always there; a window interface, where one is
  // built, is put in front of it by the program before entry runs and is
  // then the default.
  bool have_text = false;
  for (auto& c : p.core.interfaces) have_text = have_text || c->letter == 'd';
  if (!have_text) p.core.interfaces.push_back(std::make_unique<DumbInterface>(p));
  if (!p.ctl) p.ctl = p.core.interfaces.front().get();
  if (p.wrd.tracers.empty()) p.wrd.tracers = make_wrd_tracers(p);
  if (!p.wrd.tracer) {
    for (auto& t : p.wrd.tracers)
      if (t->letter == p.settings.wrd_tracer) p.wrd.tracer = t.get();
    if (!p.wrd.tracer && !p.wrd.tracers.empty()) p.wrd.tracer = p.wrd.tracers.back().get();
  }
  play_mode_list(p);
  // The hooks the lower units call back through.
  install_instruments(p);
  p.out.event_lister = event_lister_request;
  // Reverb, delay, noise shaping, the resample cache and the load-time
  // filters.
  install_effects(p);
  install_playback(p);
  install_wrd(p);
  p.io.fatal_close_tracer = [](Player& q) {
    if (q.wrd.tracer && q.wrd.tracer->opened) q.wrd.tracer->close();
  };
}

int find_default_configs(Player& p) {
  Settings& s = p.settings;
  if (s.main_config_path.empty()) s.main_config_path = p.core.places.main_config;
  if (can_open(s.main_config_path.c_str()) && load_config(p, s.main_config_path.c_str(), 0) == 0)
    p.core.config_found = 1;

  const std::string beside = program_dir(p) + p.core.places.program_dir_name;
  if (can_open(beside.c_str()) && load_config(p, beside.c_str(), 0) == 0) p.core.config_found = 1;

  const char* home = env(p, "HOME");
  if (!home) home = env(p, "home");
  if (!home) {
    p.message(MSG_INFO, LEVEL_MORE, "Warning: HOME environment is not defined.");
    return 0;
  }
  std::string name;
  int err = 0;
  for (const std::string& base : p.core.places.home_names) {
    name = platform::join_path(home, base);
    if (can_open(name.c_str())) {
      // A home configuration adds settings but does not count as found.
      if (load_config(p, name.c_str(), 0) != 0)
        p.message(MSG_INFO, LEVEL_MORE, "Warning: Can't read ~/.sondrel.cfg correctly");
      return 0;
    }
    err = platform::last_error();
  }
  p.message(MSG_INFO, LEVEL_MORE, "%s: %s", name.c_str(), platform::error_text(err).c_str());
  return 0;
}

int pass_playing_list(Player& p, int count, char** list) {
  if (count == 0 && !runs_without_files(p)) return 0;
  ControlInterface* ctl = p.ctl;
  PlayMode* mode = p.out.play_mode;
  WrdTracer* tracer = p.wrd.tracer;
  if (!ctl || !mode || !tracer) return EXIT_STATUS_ERROR;

  if (!p.settings.output_name.empty()) mode->output_name = p.settings.output_name;
  int using_stdin = 0;
  for (int i = 0; i < count; i++)
    if (std::strcmp(list[i], "-") == 0) using_stdin = 1;
  const int using_stdout = mode->output_name == "-";

  if (ctl->open(using_stdin, using_stdout) != 0) {
    std::fprintf(stderr, "Couldn't open %s (`%c')\r\n", ctl->display_name, ctl->letter);
    mode->close_output();
    return EXIT_STATUS_INTERFACE_FAILED;
  }
  if (tracer->open(p.settings.wrd_tracer_options.c_str()) != 0) {
    std::fprintf(stderr, "Couldn't open WRD Tracer: %s (`%c')\r\n", tracer->display_name,
                 tracer->letter);
    mode->close_output();
    ctl->close();
    return EXIT_STATUS_ERROR;
  }

  install_termination_handlers();

  p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "Initialize for Critical Section");
  p.core.device_lock = std::make_unique<std::mutex>();

  if (p.settings.raise_priority && platform::raise_thread_priority() != 0)
    p.message(MSG_ERROR, LEVEL_NORMAL, "Error raising process priority");

  p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "Open output: %c, %s", mode->letter, mode->display_name);
  if (mode->flags & PMF_PCM_STREAM) {
    mode->extra_param[1] = audio_bucket_size(mode->encoding, mode->rate);
    p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "requesting fragment size: %d", mode->extra_param[1]);
  }
  bool output_open = true;
  if (mode->open_output() != 0) {
    p.message(MSG_FATAL, LEVEL_NORMAL, "Couldn't open %s (`%c')", mode->display_name, mode->letter);
    output_open = false;
  }

  // Every SoundFont the configuration named is indexed now, so that its
  // warnings come before the first song.
  index_soundfonts(p);

  // The synthesizer renders for the rate and channels of the opened mode.
  set_output_format(p);
  if (output_open) {
    audio_queue_setup(p);
    if ((mode->flags & PMF_PCM_STREAM) && (mode->flags & PMF_TIMED_QUEUE))
      set_soft_buffer(p, mode->rate);
  }

  // The resample cache's area (allocated once, with the -S size).
  if (p.settings.cache_size > 0) cache_reset(p);

  if (!p.settings.default_patch_file.empty())
    set_default_instrument(p, p.settings.default_patch_file.c_str());

  if (ctl->flags & FlagRandom) {
    shuffle_list(p, count, list);
  } else if (ctl->flags & FlagSort) {
    std::sort(list, list + count, [](const char* a, const char* b) { return pathcmp(a, b) < 0; });
  }

  p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "pass_playing_list() nfiles=%d", count);
  ctl->play_files(count, list);

  if (platform::interrupt_count().load() != 0) mode->acntl(REQ_DISCARD, nullptr);
  mode->close_output();
  ctl->close();
  tracer->close();
  p.core.device_lock.reset();
  return termination_requested() ? EXIT_STATUS_ERROR : EXIT_STATUS_OK;
}

int entry(Player& p, int argc, char** argv) {
  CoreState& core = p.core;
  Settings& s = p.settings;

  // 1. The program name: the last path component of argument 0.
  core.program_name.clear();
  if (argc > 0 && argv[0] && argv[0][0]) {
    const char* name = argv[0];
    for (const char* c = argv[0]; *c; c++)
      if (platform::is_path_separator(*c)) name = c + 1;
    core.program_name = name;
  }
  init_drivers(p);

  // 2. No arguments: the banner, unless the interface runs without files.
  if (argc == 1 && !runs_without_files(p)) {
    print_version_banner(stdout);
    return EXIT_STATUS_OK;
  }

  // 3. Defaults.
  if (s.output_text_code.empty()) s.output_text_code = "SJIS";
  if (s.audio_buffer_max.empty()) s.audio_buffer_max = "5.0";
  if (s.audio_buffer_fill.empty()) s.audio_buffer_fill = "100%";
  s.quiet_channels = 0;
  s.drum_channels = 0;
  s.drum_channel_mask = 0;
  for (int channel : {10}) {
    s.drum_channels |= channel_bit(channel);
    if (channel <= 16) s.drum_channels |= channel_bit(channel + 16);
  }
  if (core.program_name.empty()) core.program_name = "Sondrel";
  s.default_program.fill(0);
  p.io.archive_error_hook = archive_warning_hook;
  if (!s.output_mode_given) {
    auto modes = play_mode_list(p);
    if (!modes.empty()) p.out.play_mode = modes.front();
    s.output_mode_given = 1;
    const char* id = env(p, "SONDREL_OUTPUT_ID");
    if (id && id[0]) {
      if (PlayMode* m = find_play_mode(p, id[0])) p.out.play_mode = m;
    }
  }
  if (core.first_time) {
    core.config_found = 0;
    url_add_default_modules(p);
    s.config_texts.clear();
    // The randomised parts of the synthesizer (chorus, random pan) and the
    // shuffle take the clock seed, unless SONDREL_RANDOM_SEED fixes it so that
    // the same command gives the same file.
    const char* seed = env(p, "SONDREL_RANDOM_SEED");
    char* seed_end = nullptr;
    const unsigned long seed_value = seed && seed[0] ? std::strtoul(seed, &seed_end, 10) : 0;
    if (seed_end && *seed_end == '\0')
      p.io.rand_state = static_cast<uint32_t>(seed_value);
    else
      int_rand(p, -1);
    core.first_time = 0;
  }
  // 4. The window settings, before the options so that options override them.
  if (core.load_window_settings) core.load_window_settings(p);

  // 5. Directory arguments get a trailing separator so that the play-list
  // expansion reads them as folders.
  std::vector<std::string> owned;
  owned.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  std::vector<char*> args;
  for (int i = 0; i < argc; i++) {
    std::string a = argv[i] ? argv[i] : "";
    if (i > 0 && !a.empty() && a[0] != '@' && platform::is_directory(a.c_str()) &&
        !platform::is_path_separator(a.back()))
      a += platform::PATH_SEP;
    owned.push_back(std::move(a));
  }
  for (std::string& a : owned) args.push_back(a.data());
  args.push_back(nullptr);

  // 6. The fixed places.
  if (int r = find_default_configs(p); r != 0) return r;

  // 7. Options.
  int option_error = 0;
  OptionScanner scanner;
  for (int c; (c = next_option(scanner, argc, args.data(), OPTION_STRING)) != -1;) {
    if (handle_option(p, c, scanner.argument) != 0) {
      option_error = 1;
      break;
    }
  }

  // 8. A new search directory may find the default file now.
  int errors = 0;
  if (!core.config_found && s.search_dir_added) {
    const std::string name = std::string(".") + platform::PATH_SEP + "sondrel.cfg";
    if (load_config(p, name.c_str(), 0) == 0) core.config_found = 1;
  }
  // 9. -x texts in order.
  for (const std::string& text : s.config_texts) {
    if (load_config(p, text.c_str(), 1) == 0)
      core.config_found = 1;
    else
      errors++;
  }
  // 10.
  if (!core.config_found) errors++;

  // 11.
  const int first_file = scanner.index;
  if (option_error || errors || (first_file >= argc && !runs_without_files(p))) {
    if (core.config_found) {
      p.message(MSG_ERROR, LEVEL_NORMAL, "Try %s -h for help", core.program_name.c_str());
    } else {
      const std::string beside = program_dir(p) + core.places.program_dir_name;
      p.message(MSG_FATAL, LEVEL_NORMAL,
                "%s: Can't read any configuration file.\nPlease check %s or %s",
                core.program_name.c_str(), s.main_config_path.c_str(), beside.c_str());
    }
    return EXIT_STATUS_ERROR;
  }

  PlayMode* mode = p.out.play_mode;
  if (mode) {
    // 12. Output rate.
    if (s.output_rate != 0)
      mode->rate = s.output_rate;
    else if (mode->rate == 0)
      mode->rate = FALLBACK_OUTPUT_RATE;
    // 14. Buffer fragments.
    if (s.buffer_fragments != -1) {
      if (mode->flags & PMF_FRAGMENT_OPTION)
        mode->extra_param[0] = s.buffer_fragments;
      else
        p.message(MSG_WARNING, LEVEL_NORMAL, "%s: -B option is ignored", mode->display_name);
    }
  }
  // 13. The drum channels chosen by the options become the current ones.
  p.midi.drum_channels = s.drum_channels;
  p.midi.drum_channel_mask = s.drum_channel_mask;
  p.midi.drum_channels_taken = true;
  // The polyphony limit (-p) becomes the synthesizer's, remembered as the
  // limit the user set (each file start restores it).
  p.synth.voices = std::clamp(s.voices, 1, MAX_VOICES);
  restore_voices(p, true);

  // 15. The file list, expanded (play lists, folders, archives) unless the
  // interface takes the names as they are.
  int count = first_file < argc ? argc - first_file : 0;
  char** list = args.data() + first_file;
  std::unique_ptr<char*, void (*)(char**)> expanded(nullptr, free_string_array);
  std::vector<char*> expanded_names;  // sorting and shuffling reorder this copy
  if (count > 0 && !(p.ctl && p.ctl->letter == 'r')) {
    expanded.reset(expand_file_list(p, &count, list));
    if (expanded) expanded_names.assign(expanded.get(), expanded.get() + count);
    expanded_names.push_back(nullptr);
    list = expanded_names.data();
  }

  // 16. Give the reader a moment to see the messages.
  if (core.message_count != 0 && core.pause_after_messages) platform::sleep_ms(1000);

  int status = pass_playing_list(p, count, list);
  if (status == EXIT_STATUS_OK && termination_requested()) status = EXIT_STATUS_ERROR;
  return status;
}
