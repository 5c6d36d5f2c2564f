// -M: a recording played in place of the synthesis while the song's events
// still run: which names are tried, in which order, what is heard, and that
// the recording is closed when the file ends.
#include <string>
#include <vector>

#include "output/output_state.h"
#include "output/pcm_file.h"
#include "synth/synth_state.h"
#include "tests/support/pcm_writer.h"
#include "tests/synth/playback_fixture.h"

namespace {

using test_support::pcm_aiff_bytes;
using test_support::pcm_wave_bytes;

class PcmPlaybackTest : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    install_tone();  // without a recording the song is heard
    midi = note_song("x.mid", 0.5, 0.5);
    // A recording shorter than the song, headed as 44100 Hz mono: it is
    // played as raw 16-bit stereo at the output's 8000 Hz all the same.
    for (int i = 0; i < 3000; i++) recording.push_back(static_cast<int16_t>((i % 200) * 50 - 5000));
  }

  // Every output sample is the recorded one at the 16-bit scale of the mix
  // (twice the recorded value), then silence; nothing of the synthesis.
  void expect_recording_heard() {
    ASSERT_GT(mode.samples.size(), recording.size());
    for (size_t i = 0; i < mode.samples.size(); i++) {
      const int want = i < recording.size() ? 2 * recording[i] : 0;
      ASSERT_EQ(mode.samples[i], want) << "sample " << i;
    }
  }
  bool synthesised() const {
    for (int16_t s : mode.samples)
      if (s != 0) return true;
    return false;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::string midi;
  std::vector<int16_t> recording;
};

TEST_F(PcmPlaybackTest, TheOptionChoosesTheRecording) {
  struct Case {
    const char* what;
    std::string option;             // relative names are made absolute in the test folder
    std::vector<std::string> wave;  // WAVE files written
    std::vector<std::string> aiff;  // AIFF files written
    bool heard;
    std::vector<std::string> messages;  // in this order (names absolute)
  };
  const Case cases[] = {
      {"auto finds the WAVE first",
       "auto",
       {"x.mid.wav"},
       {"x.mid.aiff"},
       true,
       {"wav filename: @x.mid.wav", "open successed."}},
      {"auto falls back to AIFF",
       "auto",
       {},
       {"x.mid.aiff"},
       true,
       {"wav filename: @x.mid.wav", "open failed.", "aiff filename: @x.mid.aiff", "open successed.",
        "aiff header read OK."}},
      {"a .WAV name in any letter case",
       "@rec.WAV",
       {"rec.WAV"},
       {},
       true,
       {"wav filename: @rec.WAV", "open successed."}},
      {"an .aiff name is not tried as WAVE",
       "@rec.aiff",
       {},
       {"rec.aiff"},
       true,
       {"aiff filename: @rec.aiff", "open successed.", "aiff header read OK."}},
      {"a missing WAVE is not looked for as AIFF",
       "@rec.wav",
       {},
       {"rec.wav.aiff"},
       false,
       {"wav filename: @rec.wav", "open failed."}},
      {"auto with no recording synthesises",
       "auto",
       {},
       {},
       false,
       {"wav filename: @x.mid.wav", "open failed.", "aiff filename: @x.mid.aiff", "open failed."}},
  };
  auto absolute = [&](std::string s) {
    const size_t at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, (dir / "").string());
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> written;
    for (const std::string& n : c.wave)
      written.push_back(write_file(n, pcm_wave_bytes(recording, 44100, 1)));
    for (const std::string& n : c.aiff)
      written.push_back(write_file(n, pcm_aiff_bytes(recording, 44100, 1)));
    p.settings.pcm_file = absolute(c.option);
    mode.samples.clear();
    ScriptedInterface& s = new_script();

    EXPECT_EQ(play_file(p, midi.c_str()).status, PlayStatus::Ended);

    if (c.heard)
      expect_recording_heard();
    else
      EXPECT_TRUE(synthesised());
    std::vector<std::string> seen;
    for (const auto& m : s.messages)
      if (m.text.find("filename: ") != std::string::npos || m.text.rfind("open ", 0) == 0 ||
          m.text == "aiff header read OK.")
        seen.push_back(m.text);
    std::vector<std::string> want;
    for (const std::string& m : c.messages) want.push_back(absolute(m));
    EXPECT_EQ(seen, want);
    // The recording belongs to that one file.
    EXPECT_EQ(p.out.pcm.kind, PCM_NONE);
    EXPECT_FALSE(p.out.pcm.file);
    EXPECT_FALSE(p.synth.pcm_playback);
    for (const std::string& w : written) std::filesystem::remove(w);
  }
}

TEST_F(PcmPlaybackTest, NamesWithoutTheSuffixAndModesWithoutPcmTryNothing) {
  write_file("rec.raw", pcm_wave_bytes(recording, 8000, 2));
  write_file(".wav", pcm_wave_bytes(recording, 8000, 2));
  for (const std::string& option : {path("rec.raw"), std::string(".wav"), std::string("")}) {
    SCOPED_TRACE(option);
    p.settings.pcm_file = option;
    mode.samples.clear();
    ScriptedInterface& s = new_script();
    EXPECT_EQ(play_file(p, midi.c_str()).status, PlayStatus::Ended);
    EXPECT_TRUE(synthesised());
    for (const auto& m : s.messages) EXPECT_EQ(m.text.find("filename: "), std::string::npos);
  }
  // A mode that takes no PCM never opens the recording.
  write_file("x.mid.wav", pcm_wave_bytes(recording, 8000, 2));
  p.settings.pcm_file = "auto";
  mode.flags &= ~PMF_PCM_STREAM;
  EXPECT_EQ(pcm_open(p, midi.c_str()), PCM_NONE);
  mode.flags |= PMF_PCM_STREAM;
  EXPECT_EQ(pcm_open(p, midi.c_str()), PCM_WAVE);
  EXPECT_EQ(p.out.pcm.name, midi + ".wav");
  pcm_close(p);
  EXPECT_FALSE(p.out.pcm.file);
  EXPECT_TRUE(p.out.pcm.name.empty());
}

}  // namespace
