// The built program on the sound device: without -O it plays through the
// ALSA device that -o names, here alsa-lib's "null" device, which needs no
// hardware; a device that cannot be opened is reported by name.  Windows
// plays through wave-out: on the device when there is one (under Wine, with
// a PulseAudio daemon), and it fails by name where there is none (under
// Wine, a copy of the program with Wine's audio drivers switched off).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "platform/sound_device.h"
#include "platform/wave_out.h"
#include "tests/support/program_run.h"
#include "tests/support/smf_writer.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// True when the test runs under Wine: its ntdll names its version.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A copy of the program in `folder` that Wine starts without its audio
// drivers, so that it finds no wave-out device; the others go on playing
// on theirs.  Wine's loader takes WINEDLLOVERRIDES from the Unix
// environment it inherits, not from the one a Windows program gives its
// child, so the drivers are switched off by Wine's per-program DLL
// overrides in the registry, under a program name of this test process's
// own.  The overrides go when this is destroyed.
class ProgramWithoutWineAudio {
 public:
  explicit ProgramWithoutWineAudio(const fs::path& folder) {
    const std::string name = "sondrel-no-audio-" + std::to_string(GetCurrentProcessId()) + ".exe";
    app_key_ = "Software\\Wine\\AppDefaults\\" + name;
    std::error_code ec;
    fs::copy_file(test_support::sondrel_program_path(), folder / name,
                  fs::copy_options::overwrite_existing, ec);
    HKEY key = nullptr;
    if (ec || RegCreateKeyExA(HKEY_CURRENT_USER, (app_key_ + "\\DllOverrides").c_str(), 0, nullptr,
                              0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    bool all = true;
    // An empty value switches the DLL off.
    for (const char* dll :
         {"winepulse.drv", "winealsa.drv", "wineoss.drv", "winecoreaudio.drv", "wineandroid.drv"})
      all = all && RegSetValueExA(key, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) ==
                       ERROR_SUCCESS;
    RegCloseKey(key);
    if (all) path_ = (folder / name).string();
  }
  ~ProgramWithoutWineAudio() {
    RegDeleteKeyA(HKEY_CURRENT_USER, (app_key_ + "\\DllOverrides").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, app_key_.c_str());
  }
  ProgramWithoutWineAudio(const ProgramWithoutWineAudio&) = delete;
  ProgramWithoutWineAudio& operator=(const ProgramWithoutWineAudio&) = delete;

  // The copy's path; "" when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string app_key_;
  std::string path_;
};
#endif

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
#ifdef _WIN32
    // Wave-out plays on the system's device whatever -o says; it fails
    // only where there is none.
    const std::vector<std::string> args = {"-c", "empty.cfg", "-Od", "-idvvv", "song.mid"};
    if (under_wine()) {
      const ProgramWithoutWineAudio program(dir);
      ASSERT_FALSE(program.path().empty()) << "no copy of the program without Wine's audio";
      std::vector<std::string> words = {program.path()};
      words.insert(words.end(), args.begin(), args.end());
      test_support::RunOptions options;
      options.folder = dir.string();
      options.merge_error = true;
      const test_support::ProcessResult r =
          test_support::run_program(words, test_support::home_env(dir.string()), options);
      out = r.out + r.failure;
    } else {
      auto api = platform::make_wave_out_api();
      if (api && api->num_devices() > 0)
        GTEST_SKIP() << "this machine has a wave-out device; a failed open cannot be made";
      run(args, out);
    }
#endif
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
