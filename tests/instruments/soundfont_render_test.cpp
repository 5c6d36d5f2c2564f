// End to end with the banks Debian ships: a song that plays every drum note
// of the standard set and every program of bank 0 once, each in its own
// time slot, rendered by the sondrel program to a WAVE file.  Every slot the
// bank defines has sound; a drum note it does not define stays silent with
// the warning that says so.  TimGM6mb is an SF2 bank, FluidR3Mono an SF3
// one (Ogg Vorbis samples).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/player.h"
#include "instruments/soundfont.h"
#include "tests/support/audio_file_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/recording_interface.h"
#include "tests/support/smf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::parse_wav;
using test_support::read_file_bytes;
using test_support::WavHeader;

struct Bank {
  const char* path;
  const char* package;
  // Programs and drum notes 35..81 it has.  A drum zone over several keys
  // sounds on each of them: FluidR3Mono's kick plays at 35 and 36.
  int defined_slots;
};

void PrintTo(const Bank& b, std::ostream* os) { *os << b.path; }

class SoundFontRender : public ::testing::TestWithParam<Bank> {};

constexpr int RATE = 22050;
constexpr int SLOT_TICKS = 1920;  // 2 s at 480 ticks per quarter and 120 bpm
constexpr int NOTE_TICKS = 480;   // 0.5 s
constexpr int CUT_TICKS = 240;    // 0.25 s

struct Slot {
  bool drum;
  int number;  // drum note or program
};

int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int m = 0;
  for (size_t i = from; i < std::min(to, s.size()); i++) m = std::max(m, std::abs(int{s[i]}));
  return m;
}

TEST_P(SoundFontRender, EveryProgramAndDrumInItsOwnSlot) {
  const Bank& param = GetParam();
  const char* const bank_path = param.path;
  if (!fs::exists(bank_path)) GTEST_SKIP() << bank_path << " is not installed (" << param.package << ")";
  if (!fs::exists(SONDREL_PROGRAM)) GTEST_SKIP() << SONDREL_PROGRAM << " is not built";

  // What the bank defines, from its index.
  Player player;
  RecordingInterface capture;
  player.ctl = &capture;
  SoundFontConfigEntry* bank = add_soundfont(player, bank_path, -1, -1, -1, -1);
  ASSERT_EQ(index_soundfont(player, *bank), 0);

  // Slot 0: drum note 20, which the standard set does not have.
  std::vector<Slot> slots = {{true, 20}};
  for (int n = 35; n <= 81; n++) slots.push_back({true, n});
  for (int p = 0; p < 128; p++) slots.push_back({false, p});

  // Each slot ends with "all sounds off" 0.25 s before the next, so that a
  // long release cannot hide a silent slot after it.
  smf::Track t;
  uint32_t delta = 0;
  for (const Slot& s : slots) {
    const int channel = s.drum ? 9 : 0;
    if (!s.drum) {
      t.program(delta, 0, s.number);
      delta = 0;
    }
    t.note_on(delta, channel, s.drum ? s.number : 60, 100);
    t.note_off(NOTE_TICKS, channel, s.drum ? s.number : 60);
    t.control(SLOT_TICKS - NOTE_TICKS - CUT_TICKS, channel, 120, 0);
    delta = CUT_TICKS;
  }
  t.end(SLOT_TICKS);
  smf::File song;
  song.format = 0;
  song.tracks = {t};

  // A scratch folder of its own (unique across test programs running side
  // by side), removed at the end.
  TempDir scratch("sondrel-sf2-render-");
  const fs::path dir = scratch.path;
  const std::string mid = (dir / "slots.mid").string(), cfg = (dir / "sf.cfg").string(),
                    wav = (dir / "slots.wav").string();
  {
    std::ofstream(mid, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.bytes().data()),
               static_cast<std::streamsize>(song.bytes().size()));
    std::ofstream(cfg) << "soundfont " << bank_path << "\n";
  }
  const test_support::ProcessResult run = test_support::run_sondrel(
      {"-c", cfg, "-Ow", "-s", std::to_string(RATE), "-o", wav, mid}, dir.string());
  ASSERT_EQ(run.status, 0) << run.out << run.failure;
  EXPECT_NE(run.out.find("No instrument mapped to drum set 0, program 20 - this instrument "
                         "will not be heard"),
            std::string::npos)
      << run.out;
  // Every sample's data is there (an SF3 bank's is decoded, not read as
  // 16-bit points).
  EXPECT_EQ(run.out.find("missing or short"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;

  WavHeader header;
  std::vector<uint8_t> data;
  ASSERT_EQ(parse_wav(read_file_bytes(wav), header, &data), "");
  ASSERT_EQ(header.channels, 2);
  ASSERT_EQ(header.bits, 16);
  std::vector<int16_t> samples(data.size() / 2);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const size_t per_slot = static_cast<size_t>(RATE) * 2 * 2;  // 2 s of stereo
  // The render may end once the last note has died away, before the song's
  // last events: the last slot needs only its onset.
  ASSERT_GE(samples.size(), per_slot * (slots.size() - 1) + per_slot * 3 / 8);

  int sounding = 0;
  for (size_t i = 0; i < slots.size(); i++) {
    const Slot& s = slots[i];
    SCOPED_TRACE((s.drum ? "drum note " : "program ") + std::to_string(s.number));
    const bool defined = s.drum ? soundfont_index_entry(*bank, -1, 128, 0, s.number) != nullptr
                                : soundfont_index_entry(*bank, -1, 0, s.number, -1) != nullptr;
    const size_t begin = i * per_slot;
    // The note's first 0.75 s against the last 0.1 s of the slot before
    // (after its sounds were cut off).
    const int onset = peak(samples, begin, begin + per_slot * 3 / 8);
    const int before = i == 0 ? 0 : peak(samples, begin - per_slot / 20, begin);
    if (defined) {
      EXPECT_GT(onset, std::max(20, 2 * before)) << "before " << before;
      sounding++;
    } else if (i == 0) {
      // Nothing sounds before slot 0, and nothing in it.
      EXPECT_EQ(peak(samples, begin, begin + per_slot), 0);
    } else {
      // At most the reverb of the slot before.
      EXPECT_LE(onset, std::max(20, before)) << "before " << before;
    }
  }
  EXPECT_EQ(sounding, param.defined_slots);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, SoundFontRender,
    ::testing::Values(Bank{"/usr/share/sounds/sf2/TimGM6mb.sf2", "timgm6mb-soundfont", 128 + 47},
                      Bank{"/usr/share/sounds/sf3/FluidR3Mono_GM.sf3", "fluidr3mono-gm-soundfont",
                           128 + 47}),
    [](const ::testing::TestParamInfo<Bank>& each) {
      return std::string(each.index == 0 ? "TimGM6mb" : "FluidR3Mono");
    });

}  // namespace
