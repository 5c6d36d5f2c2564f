#include "app/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/config.h"
#include "app/dumb_interface.h"
#include "app/options.h"
#include "app/terminal_interface.h"
#include "app/wiring.h"
#include "app/wiring_load.h"
#include "base/output_format.h"
#include "base/player.h"
#include "base/version.h"
#include "instruments/instrument_manager.h"
#include "instruments/soundfont.h"
#include "io/archive.h"
#include "io/common.h"
#include "io/io_state.h"
#include "io/playlist_expand.h"
#include "io/url.h"
#include "midi/midi_state.h"
#include "output/audio_queue.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "platform/platform.h"
#include "synth/effects.h"
#include "synth/playback.h"
#include "synth/polyphony.h"
#include "synth/resample_cache.h"
#include "synth/synth_state.h"
#include "synth/tables.h"
#include "wrd/wrd_collect.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// Interfaces with these letters run without file arguments.
constexpr const char* LIST_OPTIONAL_INTERFACES = "kmqagrw";

bool runs_without_files(const Player& p) {
  return p.ctl && p.ctl->letter != '\0' && std::strchr(LIST_OPTIONAL_INTERFACES, p.ctl->letter);
}

const char* env(Player& p, const char* name) { return p.core.environment->get(name); }

std::string program_dir(Player& p) {
  if (!p.core.places.program_dir.empty()) return p.core.places.program_dir;
  return platform::dir_of(platform::program_path());
}

// The song of the list that is the same file as the output, or null.  A
// name with an archive member ("songs.zip#a.mid") is its archive.
const std::string* song_at_output(const std::vector<std::string>& list, const std::string& output) {
  if (output.empty() || output == "-" || !platform::file_exists(output.c_str())) return nullptr;
  for (const std::string& name : list) {
    if (platform::same_file(name.c_str(), output.c_str())) return &name;
    const size_t hash = name.find('#');
    if (hash != std::string::npos && hash > 0 &&
        platform::same_file(name.substr(0, hash).c_str(), output.c_str()))
      return &name;
  }
  return nullptr;
}

bool can_open(const char* name) {
  FILE* f = platform::open_binary(name, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Fisher-Yates with the run's random generator: for i from count down to 1,
// j = a draw in 0..i-1, and names[j] changes places with names[i - 1].
void shuffle_list(Player& p, std::vector<std::string>& list) {
  for (int i = static_cast<int>(list.size()); i >= 1; i--) {
    int j = int_rand(p, i);
    std::swap(list[static_cast<size_t>(j)], list[static_cast<size_t>(i - 1)]);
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
  std::fputs("***BREAK" SONDREL_NEWLINE, stdout);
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

namespace {

// The terminal interface joins the table where it is built (the program
// puts one in front, as the default, when standard output is a terminal).
void add_terminal_interface(Player& p) {
  if (!terminal_interface_built()) return;
  for (auto& c : p.core.interfaces)
    if (c->letter == 'T') return;
  p.core.interfaces.push_back(make_terminal_interface(p));
}

}  // namespace

void init_drivers(Player& p) {
  // The text interface is always there; a window interface, where one is
  // built, is put in front of it by the program before entry runs and is
  // then the default.
  bool have_text = false;
  for (auto& c : p.core.interfaces) have_text = have_text || c->letter == 'd';
  if (!have_text) p.core.interfaces.push_back(std::make_unique<DumbInterface>(p));
  add_terminal_interface(p);
  if (!p.ctl) p.ctl = p.core.interfaces.front().get();
  if (p.wrd.tracers.empty()) p.wrd.tracers = make_wrd_tracers(p);
  if (!p.wrd.tracer) {
    for (auto& t : p.wrd.tracers)
      if (t->letter == p.settings.wrd_tracer) p.wrd.tracer = t.get();
    if (!p.wrd.tracer && !p.wrd.tracers.empty()) p.wrd.tracer = p.wrd.tracers.back().get();
  }
  play_mode_list(p);
  // The interfaces through which the lower units reach the upper ones.
  connect_player(p);
  install_playback(p);
  // A piece the lower units would call that nothing provides ends the run
  // here, before anything is read or played.
  if (const char* missing = missing_load_connection(p)) {
    p.message(MSG_FATAL, LEVEL_NORMAL, "Sondrel is built without %s", missing);
    safe_exit(p, EXIT_STATUS_ERROR);
  }
}

int find_default_configs(Player& p) {
  Settings& s = p.settings;
  if (s.main_config_path.empty()) s.main_config_path = p.core.places.main_config;
  if (can_open(s.main_config_path.c_str())) {
    const int r = load_config(p, s.main_config_path.c_str(), 0);
    if (r == CONFIG_EXIT_SUCCESS) return r;
    if (r == 0) p.core.config_found = true;
  }

  const std::string beside = program_dir(p) + p.core.places.program_dir_name;
  if (can_open(beside.c_str())) {
    const int r = load_config(p, beside.c_str(), 0);
    if (r == CONFIG_EXIT_SUCCESS) return r;
    if (r == 0) p.core.config_found = true;
  }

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
      // A home configuration read without error is enough to play with.
      const int r = load_config(p, name.c_str(), 0);
      if (r == CONFIG_EXIT_SUCCESS) return r;
      if (r == 0)
        p.core.config_found = true;
      else
        p.message(MSG_INFO, LEVEL_MORE, "Warning: Can't read ~/.sondrel.cfg correctly");
      return 0;
    }
    err = platform::last_error();
  }
  p.message(MSG_INFO, LEVEL_MORE, "%s: %s", name.c_str(), platform::error_text(err).c_str());
  return 0;
}

int pass_playing_list(Player& p, std::vector<std::string> list) {
  // Nothing to play: a failure of the expansion (an archive pattern that
  // matched nothing) still fails the run.
  if (list.empty() && !runs_without_files(p))
    return p.core.failures > 0 ? EXIT_STATUS_ERROR : EXIT_STATUS_OK;
  ControlInterface* ctl = p.ctl;
  PlayMode* mode = p.out.play_mode;
  WrdTracer* tracer = p.wrd.tracer;
  if (!ctl || !mode || !tracer) return EXIT_STATUS_ERROR;

  if (!p.settings.output_name.empty()) mode->output_name = p.settings.output_name;
  int using_stdin = 0;
  for (const std::string& name : list)
    if (name == "-") using_stdin = 1;
  const int using_stdout = mode->output_name == "-";

  if (ctl->open(using_stdin, using_stdout) != 0) {
    std::fprintf(stderr, "Couldn't open %s (`%c')" SONDREL_NEWLINE, ctl->display_name, ctl->letter);
    mode->close_output();
    return EXIT_STATUS_INTERFACE_FAILED;
  }
  if (tracer->open(p.settings.wrd_tracer_options.c_str()) != 0) {
    std::fprintf(stderr, "Couldn't open WRD Tracer: %s (`%c')" SONDREL_NEWLINE, tracer->display_name,
                 tracer->letter);
    mode->close_output();
    ctl->close();
    return EXIT_STATUS_ERROR;
  }

  // Opening the output truncates it: a song of the list would be lost.
  if (const std::string* song = song_at_output(list, mode->output_name)) {
    p.message(MSG_FATAL, LEVEL_NORMAL, "%s: the output file is the song %s; not overwriting it",
              mode->output_name.c_str(), song->c_str());
    ctl->close();
    tracer->close();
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
    p.core.failures++;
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
    shuffle_list(p, list);
  } else if (ctl->flags & FlagSort) {
    std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      return pathcmp(a.c_str(), b.c_str()) < 0;
    });
  }

  p.message(MSG_INFO, LEVEL_DEBUG_DETAIL, "pass_playing_list() nfiles=%d",
            static_cast<int>(list.size()));
  ctl->play_files(list);

  if (platform::interrupt_count().load() != 0) mode->acntl(REQ_DISCARD, nullptr);
  mode->close_output();
  ctl->close();
  tracer->close();
  p.core.device_lock.reset();
  return termination_requested() || p.core.failures > 0 ? EXIT_STATUS_ERROR : EXIT_STATUS_OK;
}

namespace {

// The program name: the last path component of argument 0.
void set_program_name(CoreState& core, int argc, char** argv) {
  core.program_name.clear();
  if (argc > 0 && argv[0] && argv[0][0]) {
    const char* name = argv[0];
    for (const char* c = argv[0]; *c; c++)
      if (platform::is_path_separator(*c)) name = c + 1;
    core.program_name = name;
  }
}

// The default output mode: the first one, or the letter SONDREL_OUTPUT_ID
// names.
void select_default_output(Player& p) {
  auto modes = play_mode_list(p);
  if (!modes.empty()) p.out.play_mode = modes.front();
  p.settings.output_mode_given = 1;
  const char* id = env(p, "SONDREL_OUTPUT_ID");
  if (id && id[0]) {
    if (PlayMode* m = find_play_mode(p, id[0])) p.out.play_mode = m;
  }
}

// The randomised parts of the synthesizer (chorus, random pan) and the
// shuffle take the clock seed, unless SONDREL_RANDOM_SEED fixes it so that
// the same command gives the same file.
void seed_random(Player& p) {
  const char* seed = env(p, "SONDREL_RANDOM_SEED");
  char* seed_end = nullptr;
  const unsigned long seed_value = seed && seed[0] ? std::strtoul(seed, &seed_end, 10) : 0;
  if (seed_end && *seed_end == '\0') {
    p.io.rand_state = static_cast<uint32_t>(seed_value);
    return;
  }
  // Microseconds and the process id: runs a second apart, or at once, shuffle
  // differently (whole seconds kept one order for an hour).
  const double now = platform::now_seconds();
  const uint64_t micros = static_cast<uint64_t>(now * 1e6);
  const uint32_t mixed = static_cast<uint32_t>(micros) ^ static_cast<uint32_t>(micros >> 32) ^
                         (platform::process_id() * 2654435761u);
  p.io.rand_state = mixed;
}

// The settings every run starts from, before configuration and options.
void set_defaults(Player& p) {
  CoreState& core = p.core;
  Settings& s = p.settings;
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
  if (!s.output_mode_given) select_default_output(p);
  if (core.first_time) {
    core.config_found = false;
    url_add_default_modules(p);
    s.config_texts.clear();
    seed_random(p);
    core.first_time = false;
  }
}

// The arguments as owned words; directory arguments get a trailing separator
// so that the play-list expansion reads them as folders.
std::vector<std::string> argument_words(int argc, char** argv) {
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; i++) {
    std::string a = argv[i] ? argv[i] : "";
    if (i > 0 && !a.empty() && a[0] != '@' && platform::is_directory(a.c_str()) &&
        !platform::is_path_separator(a.back()))
      a += platform::PATH_SEP;
    words.push_back(std::move(a));
  }
  return words;
}

// Hands every option to handle_option up to the first that is not accepted,
// and puts the other words in `files`: options may follow the file names,
// a lone "--" ends the options.  A word the scanner refuses is reported
// with a pointer to -h (`help_pointed` is then set).
OptionResult read_options(Player& p, int argc, char** args, std::vector<char*>& files,
                          bool& help_pointed) {
  OptionScanner scanner;
  for (;;) {
    for (int c; (c = next_option(scanner, argc, args, OPTION_STRING)) != -1;) {
      if (c == '?') {
        const char* name = p.core.program_name.c_str();
        if (scanner.missing_argument)
          p.message(MSG_ERROR, LEVEL_NORMAL, "%s: option -%c needs an argument; try %s -h", name,
                    scanner.bad_letter, name);
        else
          p.message(MSG_ERROR, LEVEL_NORMAL, "%s: unknown option -%c; try %s -h", name,
                    scanner.bad_letter, name);
        help_pointed = true;
        return OptionResult::error();
      }
      const OptionResult r = handle_option(p, c, scanner.argument);
      if (!r.accepted()) return r;
    }
    if (scanner.ended_by_marker) {
      for (int i = scanner.index; i < argc; i++) files.push_back(args[i]);
      return OptionResult::ok();
    }
    if (scanner.index >= argc) return OptionResult::ok();
    files.push_back(args[scanner.index++]);
  }
}

// The configurations read after the options: the default file that a new
// search directory (-L) may find now, and the -x texts in order.  Returns
// the number of errors (no configuration at all counts as one); an
// "opt -h" in them sets `help_shown` and stops the reading.
int read_late_configs(Player& p, bool& help_shown) {
  CoreState& core = p.core;
  int errors = 0;
  if (!core.config_found && p.settings.search_dir_added) {
    const std::string name = std::string(".") + platform::PATH_SEP + "sondrel.cfg";
    const int r = load_config(p, name.c_str(), 0);
    if (r == CONFIG_EXIT_SUCCESS) {
      help_shown = true;
      return 0;
    }
    if (r == 0) core.config_found = true;
  }
  for (const std::string& text : p.settings.config_texts) {
    const int r = load_config(p, text.c_str(), 1);
    if (r == CONFIG_EXIT_SUCCESS) {
      help_shown = true;
      return 0;
    }
    if (r == 0)
      core.config_found = true;
    else
      errors++;
  }
  if (!core.config_found) errors++;
  return errors;
}

// Why the run cannot start: a pointer to -h, or the configuration files
// that were looked for.
void report_start_failure(Player& p) {
  CoreState& core = p.core;
  if (core.config_found) {
    p.message(MSG_ERROR, LEVEL_NORMAL, "Try %s -h for help", core.program_name.c_str());
  } else {
    const std::string beside = program_dir(p) + core.places.program_dir_name;
    const char* home = env(p, "HOME");
    if (!home) home = env(p, "home");
    std::string home_files;
    if (home) {
      for (const std::string& base : core.places.home_names) {
        home_files += home_files.empty() ? ", or " : ", ";
        home_files += platform::join_path(home, base);
      }
    }
    p.message(MSG_FATAL, LEVEL_NORMAL,
              "%s: Can't read any configuration file." SONDREL_NEWLINE "Please check %s%s %s%s",
              core.program_name.c_str(), p.settings.main_config_path.c_str(),
              home_files.empty() ? " or" : ",", beside.c_str(), home_files.c_str());
  }
}

// The output rate (-s, else the mode's own, else 32000 Hz) and the buffer
// fragments (-B) for the selected mode.
void apply_output_settings(Player& p) {
  PlayMode* mode = p.out.play_mode;
  const Settings& s = p.settings;
  if (!mode) return;
  if (s.output_rate != 0)
    mode->rate = s.output_rate;
  else if (mode->rate == 0)
    mode->rate = FALLBACK_OUTPUT_RATE;
  if (s.buffer_fragments != -1) {
    if (mode->flags & PMF_FRAGMENT_OPTION)
      mode->extra_param[0] = s.buffer_fragments;
    else
      p.message(MSG_WARNING, LEVEL_NORMAL, "%s: -B option is ignored", mode->display_name);
  }
}

// The drum channels chosen by the options become the current ones, and the
// polyphony limit (-p) becomes the synthesizer's, remembered as the limit the
// user set (each file start restores it).
void apply_channel_and_voice_settings(Player& p) {
  const Settings& s = p.settings;
  p.midi.drum_channels = s.drum_channels;
  p.midi.drum_channel_mask = s.drum_channel_mask;
  p.midi.drum_channels_taken = true;
  p.synth.voices = std::clamp(s.voices, 1, MAX_VOICES);
  restore_voices(p, true);
}

// The file list, expanded (play lists, folders, archives) unless the
// interface takes the names as they are.
std::vector<std::string> file_list(Player& p, int count, char** names) {
  std::vector<std::string> list(names, names + count);
  for (const std::string& name : list)
    if (url_pipe_name_test(name.c_str())) p.io.typed_commands.push_back(name);
  if (!list.empty() && !(p.ctl && p.ctl->letter == 'r')) list = expand_names(p, list);
  return list;
}

// An output pattern ("-o out/%s.wav"): each song to a file of its own, by a
// player of its own.
bool converts_each_song(const Player& p) {
  return !p.core.batch_song && is_output_pattern(p.settings.output_name);
}

}  // namespace

int entry(Player& p, int argc, char** argv) {
  set_program_name(p.core, argc, argv);
  init_drivers(p);

  // No arguments: the banner, unless the interface runs without files.
  if (argc == 1 && !runs_without_files(p)) {
    print_version_banner(stdout);
    return EXIT_STATUS_OK;
  }

  set_defaults(p);
  // The window settings, before the options so that options override them.
  if (p.core.window_settings) p.core.window_settings->load(p);

  std::vector<std::string> words = argument_words(argc, argv);
  std::vector<char*> args;
  for (std::string& a : words) args.push_back(a.data());
  args.push_back(nullptr);

  // The fixed places, the options and the configurations they name; -h,
  // also as "opt -h" in a configuration, ends the run here with status 0.
  if (find_default_configs(p) == CONFIG_EXIT_SUCCESS) return EXIT_STATUS_OK;
  std::vector<char*> names;
  bool help_pointed = false;
  const OptionResult options = read_options(p, argc, args.data(), names, help_pointed);
  if (options.status == OptionStatus::ExitSuccess) return EXIT_STATUS_OK;
  if (help_pointed) return EXIT_STATUS_ERROR;
  bool help_shown = false;
  const int errors = read_late_configs(p, help_shown);
  if (help_shown) return EXIT_STATUS_OK;

  if (!options.accepted() || errors || (names.empty() && !runs_without_files(p))) {
    report_start_failure(p);
    return EXIT_STATUS_ERROR;
  }

  apply_output_settings(p);
  apply_channel_and_voice_settings(p);

  std::vector<std::string> files = file_list(p, static_cast<int>(names.size()), names.data());
  if (converts_each_song(p)) {
    // Each song runs with the words that were not file names.
    std::vector<std::string> option_words;
    for (size_t i = 0; i < words.size(); i++)
      if (std::find(names.begin(), names.end(), args[i]) == names.end())
        option_words.push_back(words[i]);
    return convert_each_song(p, option_words, files, batch_jobs(p));
  }

  // Give the reader a moment to see the messages.
  if (p.core.message_count != 0 && p.core.pause_after_messages) platform::sleep_ms(1000);

  int status = pass_playing_list(p, std::move(files));
  if (status == EXIT_STATUS_OK && termination_requested()) status = EXIT_STATUS_ERROR;
  return status;
}
