// The program tests that listen to a render: a scratch folder, a looping sine
// patch, one-note songs, and a run of the built program to a WAVE file whose
// samples are read back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/patch_writer.h"

// A loud-enough looping sine of `period` points a cycle and `points` points
// in all, its root 441 Hz (so a period of 100 plays 441 Hz at note 69 from
// 44100 Hz data), held at its sustain point until the note ends.
PatchSpec sine_patch(int period = 100, size_t points = 1000);

// One note on `channel` (0-based) held `ticks` (480 a quarter note at 120
// beats a minute).
std::vector<uint8_t> one_note_song(int channel, int note, int ticks = 240);

struct Render {
  ProcessResult run;
  std::vector<uint8_t> file;  // the output file (or standard output with -o -)
  test_support::WavHeader header;
  std::string header_error;
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // 16-bit data, interleaved

  int peak() const;
};

// How the program is run, beside its words.
struct RenderRun {
  std::string input;                              // its standard input
  const std::vector<std::string>* env = nullptr;  // null: only the scratch home
  bool merge_error = false;                       // standard error into run.out
};

class RenderTest : public testing::Test {
 protected:
  // `prefix` names the scratch folder.
  explicit RenderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return (dir / name).string(); }
  static void write(const std::string& name, const std::string& text);
  std::string write_song(const std::string& name, const std::vector<uint8_t>& bytes) const;

  // The program with `args` (its path goes first).
  ProcessResult run(const std::vector<std::string>& args, const RenderRun& how = {}) const;

  // Renders `song` (a file name, or "-" with the input piped in) with the
  // configuration `config` (a name in the folder), the text interface and
  // `options`; the output goes to a WAVE file in the folder unless the
  // options choose otherwise ("-o -": standard output is the file).
  Render render(const std::string& config, const std::vector<std::string>& options,
                const std::string& song, const RenderRun& how = {}) const;

  std::filesystem::path dir;

 private:
  std::string prefix_;
};
