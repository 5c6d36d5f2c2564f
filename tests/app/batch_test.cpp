// Batch conversion: an output pattern gives each song a file of its own,
// and converting on several threads gives the same files as one at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch.h"
#include "render_fixture.h"
#include "tests/support/patch_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::run_program;
using test_support::sondrel_program_path;

// The base name starts after the last slash, also inside an archive name, and loses one extension:
// "tune.mod.gz" keeps "tune.mod". A leading dot does not begin an extension, so ".hidden" stays
// whole. Repeats get -2, -3 and so on in list order, and every %s of the pattern is replaced.
TEST(BatchNames, BaseNamesWithoutExtensionsMadeUnique) {
  struct Case {
    std::string pattern;
    std::vector<std::string> songs, names;
  };
  const std::vector<Case> cases = {
      {"out/%s.wav", {"a/one.mid", "two.rcp", "b/one.mid", "c/one.MID"},
       {"out/one.wav", "out/two.wav", "out/one-2.wav", "out/one-3.wav"}},
      {"%s-%s.au", {"songs.zip#dir/x.mid", "plain"}, {"x-x.au", "plain-plain.au"}},
      {"%s.wav", {"dir/.hidden", "tune.mod.gz"}, {".hidden.wav", "tune.mod.wav"}},
  };
  for (const Case& c : cases) EXPECT_EQ(batch_output_names(c.pattern, c.songs), c.names) << c.pattern;
}

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, so a
// missing output shows up as a difference in the comparisons below.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the program under test starts.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A short song of `notes` rising notes; chorus on, so the random draws count.
std::vector<uint8_t> song(int notes) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  t.control(0, 0, 93, 100);
  for (int i = 0; i < notes; i++) t.note_on(0, 0, 60 + i, 100).note_off(120, 0, 60 + i);
  t.end();
  f.tracks.push_back(t);
  return f.bytes();
}

TEST(BatchConversion, JobsGiveTheSameFilesAsOneAtATime) {
  TempDir dir("sondrel-batch-");
  ASSERT_TRUE(write_patch_file(dir.file("tone.pat"), sine_patch()));
  std::ofstream(dir.file("sondrel.cfg")) << "dir " << dir.path.string() << "\nbank 0\n 0 tone.pat\n";
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "one");
  fs::create_directories(dir.path / "many");
  std::vector<std::string> songs;
  for (int i = 1; i <= 5; i++) {
    songs.push_back(dir.file("song" + std::to_string(i) + ".mid"));
    // Lengths run from 3 to 15 notes, so that parallel jobs take different times and may finish
    // out of list order.
    write_bytes(songs.back(), song(i * 3));
  }
  write_bytes(dir.file("a/song1.mid"), song(2));  // the same base name as song1.mid
  songs.push_back(dir.file("a/song1.mid"));
  // Tracker modules go through libmikmod, one conversion at a time.
  const fs::path modules = fs::path(SONDREL_CORPUS_DIR) / "modules";
  std::error_code ec;
  // Without the corpus directory the test goes on with its six MIDI songs; with it, modules fill
  // the list up to eight.
  if (fs::is_directory(modules, ec))
    for (const auto& e : fs::directory_iterator(modules, ec))
      if (songs.size() < 8 && (e.path().extension() == ".mod" || e.path().extension() == ".it"))
        songs.push_back(e.path().string());

  auto convert = [&](const std::string& jobs, const std::string& pattern) {
    std::vector<std::string> args = {sondrel_program_path(), "-c", dir.file("sondrel.cfg"), "-Ow",
                                     "-o", pattern};
    args.insert(args.end(), songs.begin(), songs.end());
    // Both runs share the song list, HOME and the random seed, so they differ just in the job
    // count and the output folder.
    return run_program(args, {"HOME=" + dir.path.string(), "SONDREL_RANDOM_SEED=7",
                              "SONDREL_JOBS=" + jobs});
  };
  const auto one = convert("1", dir.file("one/%s.wav"));
  const auto many = convert("4", dir.file("many/%s.wav"));
  ASSERT_EQ(one.status, 0) << one.err << one.out;
  ASSERT_EQ(many.status, 0) << many.err << many.out;

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path / "one")) names.push_back(e.path().filename().string());
  // An equal count means that no song overwrote another's output.
  EXPECT_EQ(names.size(), songs.size());
  EXPECT_TRUE(fs::exists(dir.path / "one" / "song1-2.wav"));
  for (const std::string& name : names) {
    const std::string a = read_file(dir.path / "one" / name);
    // A plain WAV header takes 44 bytes, so a larger file holds sound data as well.
    EXPECT_GT(a.size(), 44u) << name;
    EXPECT_EQ(a, read_file(dir.path / "many" / name)) << name;
  }
  // A song of the batch is the file its own run makes.
  const auto single = run_program({sondrel_program_path(), "-c", dir.file("sondrel.cfg"), "-Ow", "-o",
                                   dir.file("single.wav"), songs[2]},
                                  {"HOME=" + dir.path.string(), "SONDREL_RANDOM_SEED=7"});
  ASSERT_EQ(single.status, 0) << single.err;
  // songs[2] was written with i = 3, hence song3.wav. Equality here shows that the songs converted
  // before it in the batch leave no trace in its random draws or player state.
  EXPECT_EQ(read_file(dir.file("single.wav")), read_file(dir.path / "one" / "song3.wav"));
  // Each song's messages together and in the order of the list.
  EXPECT_EQ(many.out, one.out);
}

}  // namespace
