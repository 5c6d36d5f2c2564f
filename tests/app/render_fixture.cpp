/*
 * Makes the input for a render, runs the built program on it and turns the WAVE file into samples
 * a test can measure. A test writes its configuration and song into the scratch folder made by
 * SetUp, then calls render, which adds the fixed options and goes through run to start the
 * program. A failed run or an unreadable file is not reported here: it shows in the returned
 * status and header_error, which the test should check before the samples.
 */
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "instruments/instrument.h"
#include "platform/platform.h"
#include "tests/support/smf_writer.h"

namespace fs = std::filesystem;

// The loop covers all the data, so points should be a multiple of period for the wave to join
// smoothly: 1000 points at period 100 are ten whole cycles.
PatchSpec sine_patch(int period, size_t points) {
  constexpr double TWO_PI = 6.283185307179586;
  PatchSampleSpec s;
  std::vector<int16_t> wave(points);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(TWO_PI * i / period)));
  s.data = bytes_of_16bit(wave);
  s.loop_start = 0;
  // Loop positions count bytes, not points: 1000 points end at 2000.
  s.loop_end = static_cast<int32_t>(s.data.size());
  s.root_freq = 441000;
  s.modes = SAMPLE_16BIT | SAMPLE_LOOPING | SAMPLE_SUSTAIN | SAMPLE_ENVELOPE;
  PatchSpec patch;
  patch.samples.push_back(s);
  return patch;
}

std::vector<uint8_t> one_note_song(int channel, int note, int ticks) {
  smf::File f;
  f.format = 0;
  smf::Track t;
  t.note_on(0, channel, note, 100).note_off(static_cast<uint32_t>(ticks), channel, note).end(0);
  f.tracks.push_back(t);
  return f.bytes();
}

int Render::peak() const {
  int m = 0;
  // Widened to int first, so that -32768 gives 32768.
  for (int16_t v : samples) m = std::max(m, std::abs(static_cast<int>(v)));
  return m;
}

void RenderTest::SetUp() {
  dir = platform::make_temp_dir(prefix_.c_str());
  ASSERT_FALSE(dir.empty());
}

void RenderTest::TearDown() {
  // The error code overload keeps a failed removal from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void RenderTest::write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

std::string RenderTest::write_song(const std::string& name,
                                   const std::vector<uint8_t>& bytes) const {
  const std::string f = path(name);
  write(f, std::string(bytes.begin(), bytes.end()));
  return f;
}

ProcessResult RenderTest::run(const std::vector<std::string>& args, const RenderRun& how) const {
  std::vector<std::string> words = {test_support::sondrel_program_path()};
  words.insert(words.end(), args.begin(), args.end());
  test_support::RunOptions options;
  options.input = how.input;
  options.merge_error = how.merge_error;
  return run_program(words, how.env ? *how.env : test_support::home_env(dir.string()), options);
}

Render RenderTest::render(const std::string& config, const std::vector<std::string>& options,
                          const std::string& song, const RenderRun& how) const {
  const std::string out = path("out.wav");
  // Removes an earlier render's file, which would otherwise be read as this run's result if the
  // program wrote nothing.
  fs::remove(out);
  std::vector<std::string> args = {"-c", path(config), "-id", "-Ow", "-o", out};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(song);
  Render r;
  r.run = run(args, how);
  bool to_stdout = false;
  // Written as i + 1 < size() because size() - 1 would wrap round for empty options.
  for (size_t i = 0; i + 1 < options.size(); i++)
    to_stdout = to_stdout || (options[i] == "-o" && options[i + 1] == "-");
  if (to_stdout)
    r.file.assign(r.run.out.begin(), r.run.out.end());
  else
    r.file = test_support::read_file_bytes(out);
  std::vector<uint8_t> data;
  r.header_error = test_support::parse_wav(r.file, r.header, &data);
  r.channels = r.header.channels;
  r.rate = static_cast<int>(r.header.rate);
  // Bytes are paired low first: 0x34, 0x12 gives 0x1234. Any other sample width leaves samples
  // empty and peak() at 0.
  if (r.header_error.empty() && r.header.bits == 16)
    for (size_t i = 0; i + 1 < data.size(); i += 2)
      r.samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
  return r;
}
