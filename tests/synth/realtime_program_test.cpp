// The built program on the sound device: without -O it plays through the
// ALSA device that -o names, here alsa-lib's "null" device, which needs no
// hardware; a device that cannot be opened is reported by name.  Windows
// plays through wave-out: on the device when there is one (under Wine, with
// a PulseAudio daemon), and it fails by name where there is none.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sound_device.h"
#include "platform/wave_out.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

class RealtimeProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = platform::make_temp_dir("sondrel-realtime-program");
    ASSERT_FALSE(dir.empty());
    // An empty configuration (no instruments: the notes are silent, the
    // song still plays to its end) and a one-second song.
    std::ofstream(dir / "empty.cfg") << "\n";
    smf::File f;
    f.format = 0;
    f.division = 480;
    smf::Track t;
    t.tempo(0, 500000);
    t.note_on(0, 0, 60, 100);
    t.note_off(960, 0, 60);
    t.end(0);
    f.tracks.push_back(t);
    const auto bytes = f.bytes();
    std::ofstream(dir / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs the program in the test folder with HOME there too; its status.
  int run(const std::vector<std::string>& args, std::string& output) {
    const test_support::ProcessResult r = test_support::run_sondrel(args, dir.string());
    output = r.out + r.failure;
    return r.status;
  }

  fs::path dir;
};

TEST_F(RealtimeProgramTest, PlaysOnTheDeviceByDefault) {
  std::string out;
  if (platform::WINDOWS) {
    // Wave-out plays on the system's device; under Wine there is one when
    // its pulse driver reaches a PulseAudio daemon (scripts/with-pulse).
    auto api = platform::make_wave_out_api();
    if (!api || api->num_devices() == 0)
      GTEST_SKIP() << "no wave-out device (under Wine: no PulseAudio daemon is reachable)";
    EXPECT_EQ(run({"-c", "empty.cfg", "-idvvv", "song.mid"}, out), 0) << out;
    EXPECT_NE(out.find("Open output: d, Windows audio driver"), std::string::npos) << out;
  } else {
    auto probe = platform::make_alsa_sound_device("null");
    platform::SoundFormat f;
    if (!probe || probe->open(f) != 0)
      GTEST_SKIP() << "ALSA \"null\" device cannot be opened: " << (probe ? probe->error() : "");
    probe->close();
    EXPECT_EQ(run({"-c", "empty.cfg", "-o", "null", "-idvvv", "song.mid"}, out), 0) << out;
    EXPECT_NE(out.find("Open output: d, ALSA audio driver"), std::string::npos) << out;
  }
  EXPECT_NE(out.find("Audio device queue size: "), std::string::npos) << out;
  EXPECT_NE(out.find("Playing time: ~"), std::string::npos) << out;
  EXPECT_EQ(out.find("Couldn't open"), std::string::npos) << out;
}

TEST_F(RealtimeProgramTest, ADeviceThatCannotOpenIsNamed) {
  std::string out;
  if (platform::WINDOWS) {
    // Wave-out plays on the system's device whatever -o says; it fails
    // only where there is none (as usually under Wine).
    auto api = platform::make_wave_out_api();
    if (api && api->num_devices() > 0)
      GTEST_SKIP() << "this machine has a wave-out device; a failed open cannot be made";
    run({"-c", "empty.cfg", "-Od", "-idvvv", "song.mid"}, out);
    EXPECT_NE(out.find("Open output: d, Windows audio driver"), std::string::npos) << out;
    EXPECT_NE(out.find("No audio devices present!"), std::string::npos) << out;
    EXPECT_NE(out.find("Couldn't open Windows audio driver (`d')"), std::string::npos) << out;
    return;
  }
  run({"-c", "empty.cfg", "-Od", "-o", "sondrel_no_such_pcm", "song.mid"}, out);
  EXPECT_NE(out.find("Can't open audio device: encoding=<16bit>, rate=<33075>, ch=<2>: Can't open "
                     "ALSA device \"sondrel_no_such_pcm\": "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Couldn't open ALSA audio driver (`d')"), std::string::npos) << out;
}

}  // namespace
