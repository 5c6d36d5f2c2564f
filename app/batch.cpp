/*
 * Converts a list of songs into one output file each. The output names are worked out first for
 * the whole list, then each song goes through entry() with a fresh Player and a command line built
 * for it. With more than one job, worker threads draw song indexes from a shared counter and send
 * messages to scratch files, while the calling thread waits for the songs in list order and prints
 * their messages. The mutex and condition variable hand each finished song from worker to caller.
 */
#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/dumb_interface.h"
#include "app/entry.h"
#include "base/player.h"
#include "platform/platform.h"

namespace {

// Cuts in a fixed order: up to the last '#', then the directories, then the last extension.
// "old/set.zip#a/tune.mid" becomes "a/tune.mid", "tune.mid" and at last "tune". A leading dot does
// not start an extension, so ".mid" stays whole.
std::string song_base_name(const std::string& song) {
  std::string name = song;
  const size_t hash = name.rfind('#');
  if (hash != std::string::npos) name.erase(0, hash + 1);
  size_t cut = 0;
  for (size_t i = 0; i < name.size(); i++)
    if (platform::is_path_separator(name[i]) || name[i] == '/') cut = i + 1;
  name.erase(0, cut);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "song" : name;
}

// The inserted value is not scanned again, so a song whose name holds "%s" is replaced once. A '%'
// before another character is copied as it is.
std::string replace_all(const std::string& pattern, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); i++) {
    if (pattern.compare(i, 2, "%s") == 0) {
      out += value;
      i++;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Copies a scratch stream's text to `to`.
void copy_out(FILE* from, FILE* to) {
  if (!from) return;
  std::rewind(from);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, from)) > 0;) std::fwrite(buf, 1, n, to);
  std::fflush(to);
}

struct SongRun {
  FILE* out = nullptr;  // the song's messages while others run beside it
  FILE* err = nullptr;
  int status = 0;
  bool done = false;
};

}  // namespace

bool is_output_pattern(const std::string& output_name) {
  return output_name.find("%s") != std::string::npos;
}

std::vector<std::string> batch_output_names(const std::string& pattern,
                                            const std::vector<std::string>& songs) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& song : songs) {
    const std::string base = song_base_name(song);
    std::string name = replace_all(pattern, base);
    // With "%s.wav", the songs "a.mid" and "b/a.mid" give "a.wav" and "a-2.wav". The pattern must
    // hold "%s": only then does a new n give a new name and end the loop.
    for (int n = 2; taken.count(name); n++) name = replace_all(pattern, base + "-" + std::to_string(n));
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

int batch_jobs(Player& p) {
  const char* text = p.core.environment->get("SONDREL_JOBS");
  if (!text || !text[0]) return 1;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // Text after the digits, as in "4x", makes the whole value invalid, and it counts as 1.
  if (*end != '\0' || n < 0) return 1;
  // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
  if (n == 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(n, 256L));
}

int convert_each_song(Player& p, const std::vector<std::string>& option_words,
                      const std::vector<std::string>& songs, int jobs) {
  const std::vector<std::string> outputs = batch_output_names(p.settings.output_name, songs);
  const size_t count = songs.size();
  const bool together = jobs > 1 && count > 1;
  // Sized before the threads start, so the elements stay in place; entry i is filled by the one
  // worker that drew i.
  std::vector<SongRun> runs(count);
  std::mutex lock;
  std::condition_variable finished;
  std::atomic<size_t> next{0};

  auto convert = [&](size_t i) {
    auto player = std::make_unique<Player>();
    player->core.batch_song = true;
    player->core.places = p.core.places;
    // No pause after each song's warnings: the batch goes straight on.
    player->core.pause_after_messages = false;
    if (together) {
      runs[i].out = platform::scratch_file();
      runs[i].err = platform::scratch_file();
      auto text = std::make_unique<DumbInterface>(*player);
      if (runs[i].out) text->standard_output = runs[i].out;
      if (runs[i].err) text->standard_error = runs[i].err;
      player->core.interfaces.push_back(std::move(text));
    }
    std::vector<std::string> words = option_words;
    words.insert(words.end(), {"-o", outputs[i], songs[i]});
    // These pointers lead into `words`, which must not change from here on. The closing null is
    // not in the count given to entry().
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    return entry(*player, static_cast<int>(words.size()), args.data());
  };
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      // After an interrupt the remaining songs are still marked done, with an error status;
      // otherwise the wait below would not end.
      const int status = platform::interrupt_count().load() != 0 ? EXIT_STATUS_ERROR : convert(i);
      std::lock_guard<std::mutex> hold(lock);
      runs[i].status = status;
      runs[i].done = true;
      finished.notify_all();
    }
  };

  int worst = EXIT_STATUS_OK;
  if (!together) {
    for (size_t i = 0; i < count && platform::interrupt_count().load() == 0; i++)
      worst = std::max(worst, convert(i));
    return platform::interrupt_count().load() != 0 ? std::max(worst, int{EXIT_STATUS_ERROR}) : worst;
  }
  std::vector<std::thread> threads;
  const size_t thread_count = std::min(count, static_cast<size_t>(jobs));
  for (size_t t = 0; t < thread_count; t++) threads.emplace_back(worker);
  // Each song's messages as one piece, in the order of the list.
  for (size_t i = 0; i < count; i++) {
    {
      std::unique_lock<std::mutex> hold(lock);
      // Once `done` is set, convert() has returned and its player is gone, so the scratch files
      // can be read and closed here.
      finished.wait(hold, [&] { return runs[i].done; });
    }
    copy_out(runs[i].err, stderr);
    copy_out(runs[i].out, stdout);
    if (runs[i].out) std::fclose(runs[i].out);
    if (runs[i].err) std::fclose(runs[i].err);
    worst = std::max(worst, runs[i].status);
  }
  for (std::thread& t : threads) t.join();
  return worst;
}
