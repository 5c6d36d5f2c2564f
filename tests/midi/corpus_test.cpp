// Every song of the corpus reads and finishes without an error, and its
// note count and length agree with an independent reader (python3-mido) when
// that is installed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "io/common.h"
#include "tests/midi/midi_test_util.h"

#ifdef _WIN32
#define SONDREL_POPEN _popen
#define SONDREL_PCLOSE _pclose
#else
#define SONDREL_POPEN popen
#define SONDREL_PCLOSE pclose
#endif

namespace {

namespace fs = std::filesystem;

// A missing corpus directory gives an empty list, which both tests turn into a skip. The
// error_code overloads report that case without throwing. The list is sorted because directory
// order is unspecified, and failures should come in the same order on every run.
std::vector<fs::path> corpus_songs() {
  std::vector<fs::path> out;
  fs::path dir = fs::path(SONDREL_CORPUS_DIR) / "midi";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string ext = e.path().extension().string();
    // The extension is compared with its case, so a name ending in ".Mid" is not picked up.
    if (ext == ".mid" || ext == ".MID" || ext == ".midi") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One line of the script's output. Only the first two values are compared with our reader; the
// last one sets how far the lengths may differ.
struct Reference {
  int notes = 0;
  double seconds = 0;
  double max_tick_seconds = 0;
};

// Runs tests/midi/mido_summary.py over the songs with the first Python that
// has mido; empty when there is none.
std::map<std::string, Reference> mido_references(const std::vector<fs::path>& songs) {
  std::map<std::string, Reference> out;
  fs::path script = fs::path(SONDREL_SOURCE_DIR) / "tests" / "midi" / "mido_summary.py";
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    // The exit status of the import tells whether this Python will do. Both output streams are
    // dropped so that a failed probe leaves nothing in the test log.
    std::string probe = std::string(python) + " -c \"import mido\" > /dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) continue;
    std::string command = std::string(python) + " \"" + script.string() + "\"";
    // Quotes keep a path with spaces as one argument. The path is passed in the same form that the
    // comparison later uses as its key.
    for (const fs::path& p : songs) command += " \"" + p.string() + "\"";
    FILE* pipe = SONDREL_POPEN(command.c_str(), "r");
    if (!pipe) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      std::istringstream in(line);
      Reference r;
      std::string name;
      in >> r.notes >> r.seconds >> r.max_tick_seconds;
      // What follows the three numbers is the path. Reading the rest of the line keeps spaces
      // inside it and drops the newline that fgets left; only the separating space has to be
      // erased.
      std::getline(in, name);
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      out[name] = r;
    }
    SONDREL_PCLOSE(pipe);
    // A Python that printed no usable line leaves the map empty, and the next candidate gets its
    // turn.
    if (!out.empty()) break;
  }
  return out;
}

class CorpusTest : public MidiTest {
 protected:
  // Leaves the event count and the length in the fixture's count and total. When the file cannot
  // be opened these keep the values of the song before, so callers check for an empty list first.
  std::vector<MidiEvent> read_song(const fs::path& path) {
    InputFilePtr file = open_file(player, path.string().c_str(), 1, OF_NORMAL);
    if (!file) return {};
    return read_midi_file(player, file->url.get(), path.string().c_str(), &count, &total);
  }
};

TEST_F(CorpusTest, EverySongReadsAndFinishesWithoutErrors) {
  std::vector<fs::path> songs = corpus_songs();
  if (songs.empty()) GTEST_SKIP() << "no MIDI corpus at " << SONDREL_CORPUS_DIR << "/midi";
  for (const fs::path& song : songs) {
    // Messages gather in the fixture, so they are cleared to make the error check below concern
    // this song alone.
    ctl.messages.clear();
    std::vector<MidiEvent> ev = read_song(song);
    ASSERT_FALSE(ev.empty()) << song << "\n" << all_messages();
    EXPECT_EQ(errors(), 0) << song << "\n" << all_messages();
    EXPECT_EQ(ev.back().type, ME_EOT);
    EXPECT_EQ(of_type(ev, ME_EOT).size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(ev.size()), count);
    for (size_t i = 1; i < ev.size(); i++) ASSERT_LE(ev[i - 1].time, ev[i].time) << song;
    for (const MidiEvent& e : ev)
      if (is_channel_event(e.type)) {
        ASSERT_LT(e.channel, 32) << song;
      }
    // With false the record is only looked up, so it must be the one the reader made under this
    // same path.
    const MidiFileInfo* info = midi_file_info(player, song.string().c_str(), false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->read_ok, 1);
    EXPECT_EQ(info->total_samples, total);
    EXPECT_GT(total, 0);
  }
}

TEST_F(CorpusTest, NoteCountsAndLengthsAgreeWithMido) {
#ifdef _WIN32
  // The skip returns from the test, so the code after it is compiled on Windows but does not run.
  GTEST_SKIP() << "the mido comparison runs on the native build";
#endif
  std::vector<fs::path> songs = corpus_songs();
  if (songs.empty()) GTEST_SKIP() << "no MIDI corpus at " << SONDREL_CORPUS_DIR << "/midi";
  std::map<std::string, Reference> refs = mido_references(songs);
  if (refs.empty()) GTEST_SKIP() << "python3-mido is not installed";
  const int rate = player.settings.output_rate;
  int compared = 0;
  for (const fs::path& song : songs) {
    auto it = refs.find(song.string());
    ASSERT_NE(it, refs.end()) << song;
    const Reference& r = it->second;
    std::vector<MidiEvent> ev = read_song(song);
    ASSERT_FALSE(ev.empty()) << song;
    EXPECT_EQ(static_cast<int>(of_type(ev, ME_NOTEON).size()), r.notes) << song;
    // Within one tick (at the slowest tempo of the song), plus one sample
    // for rounding.
    const double expect = r.seconds * rate;
    // At 44100 Hz with a longest tick of 0.001 s this is ceil(44.1) + 1 = 46 samples.
    const double tolerance = std::ceil(r.max_tick_seconds * rate) + 1;
    EXPECT_NEAR(total, expect, tolerance) << song;
    compared++;
  }
  EXPECT_EQ(compared, static_cast<int>(songs.size()));
}

}  // namespace
