// Putting the settings records into force and reading them back from the
// player, and the start-up, apply and save sequences around the ini file.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "base/output_format.h"
#include "base/player.h"
#include "gui/ini_file.h"
#include "gui/settings_store.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "synth/synth_state.h"
#include "tests/support/recording_interface.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a fresh player with a recording interface as its output and the 'w' mode
// selected, so no settings carry over between tests. Within one test the player is shared, and
// what one apply leaves behind is still there for the next unless the test resets it.
class SettingsApplyTest : public ::testing::Test {
 protected:
  SettingsApplyTest() {
    auto r = std::make_unique<RecordingInterface>();
    // The raw pointer has to be taken before the move, because `r` is empty afterwards. The
    // player's interface list owns the object, and `rec` is only a view into it.
    rec = r.get();
    p.core.interfaces.push_back(std::move(r));
    p.core.pause_after_messages = false;
    init_drivers(p);
    // The mode must be selected after the drivers are set up and before its rate is set, since the
    // next line writes through this pointer. Tests that keep or derive from the mode's own rate
    // count on the 44100.
    p.out.play_mode = find_play_mode(p, 'w');
    p.out.play_mode->rate = 44100;
  }

  // An ask function that records its questions and gives `answer`.
  AskUser asker(bool answer) {
    // The returned function captures the fixture and appends to `questions`, so it must not
    // outlive the test. Caption and text are joined with '|', which lets one string comparison
    // check both.
    return [this, answer](const char* text, const char* caption) {
      questions.push_back(std::string(caption) + "|" + text);
      return answer;
    };
  }

  Player p;
  RecordingInterface* rec = nullptr;
  std::vector<std::string> questions;
};

// Each row changes one thing in a default record, applies it, and reads the result back from the
// player. Most values are held to the nearest limit, but some are special: -1 fragments stays -1
// although 2 is raised to 3, rate 0 means "leave the mode's rate", and tone bank 130 comes out as
// 2 (130 - 128), not as an upper limit.
TEST_F(SettingsApplyTest, ApplyHoldsValuesToTheirRanges) {
  struct Case {
    const char* name;
    std::function<void(PlayerSettings&)> set;
    std::function<long(const Player&)> got;
    long expected;
  };
  auto voices = [](const Player& q) { return long{q.settings.voices}; };
  auto amp = [](const Player& q) { return long{q.settings.amplification}; };
  auto release = [](const Player& q) { return long{q.settings.modify_release}; };
  auto fragments = [](const Player& q) { return long{q.settings.buffer_fragments}; };
  auto rate = [](const Player& q) { return long{q.out.play_mode->rate}; };
  // The control ratio the synthesizer derives from what was applied.
  auto ratio = [](const Player& q) {
    // The stored ratio stays as the record gave it, so the effective one has to be computed here
    // from the mode's rate and the setting. At 44100 a stored 0 gives 44, while 300 is used as it
    // is.
    return long{control_ratio_for(q.out.play_mode->rate, q.settings.control_ratio)};
  };
  const Case cases[] = {
      {"voices 0", [](PlayerSettings& r) { r.voices = 0; }, voices, 1},
      {"voices 1000", [](PlayerSettings& r) { r.voices = 1000; }, voices, 256},
      {"amplification -5", [](PlayerSettings& r) { r.amplification = -5; }, amp, 0},
      {"amplification 900", [](PlayerSettings& r) { r.amplification = 900; }, amp, 800},
      {"modify_release 9999", [](PlayerSettings& r) { r.modify_release = 9999; }, release, 5000},
      {"modify_release -1", [](PlayerSettings& r) { r.modify_release = -1; }, release, 0},
      {"buffer_fragments 2", [](PlayerSettings& r) { r.buffer_fragments = 2; }, fragments, 3},
      {"buffer_fragments 5000", [](PlayerSettings& r) { r.buffer_fragments = 5000; }, fragments,
       1000},
      {"buffer_fragments -1", [](PlayerSettings& r) { r.buffer_fragments = -1; }, fragments, -1},
      {"output_rate 3000", [](PlayerSettings& r) { r.output_rate = 3000; }, rate, 4000},
      {"output_rate 70000", [](PlayerSettings& r) { r.output_rate = 70000; }, rate, 65000},
      {"output_rate 0 keeps the mode's", [](PlayerSettings& r) { r.output_rate = 0; }, rate, 44100},
      {"control_ratio 0 from the rate",
       [](PlayerSettings& r) {
         // Both must be 0: the first asks for a derived ratio, the second keeps the mode at the
         // 44100 that the expected 44 depends on.
         r.control_ratio = 0;
         r.output_rate = 0;
       },
       ratio, 44},
      {"control_ratio 300 in effect", [](PlayerSettings& r) { r.control_ratio = 300; }, ratio, 300},
      {"control_ratio stored unchanged", [](PlayerSettings& r) { r.control_ratio = 300; },
       [](const Player& q) { return long{q.settings.control_ratio}; }, 300},
      {"opt_default_mid 0 is none", [](PlayerSettings& r) { r.opt_default_mid = 0; },
       [](const Player& q) { return long{q.settings.default_manufacturer_id}; }, -1},
      {"opt_default_mid XG", [](PlayerSettings& r) { r.opt_default_mid = 0x43; },
       [](const Player& q) { return long{q.settings.default_manufacturer_id}; }, 0x43},
      {"default_tonebank 130", [](PlayerSettings& r) { r.default_tonebank = 130; },
       [](const Player& q) { return long{q.settings.default_tone_bank}; }, 2},
      {"special_tonebank -7 is none", [](PlayerSettings& r) { r.special_tonebank = -7; },
       [](const Player& q) { return long{q.settings.forced_tone_bank}; }, -1},
      {"opt_reverb_control INT_MIN", [](PlayerSettings& r) { r.opt_reverb_control = INT_MIN; },
       [](const Player& q) { return long{q.settings.reverb_control}; }, -127},
      {"opt_reverb_control 9", [](PlayerSettings& r) { r.opt_reverb_control = 9; },
       [](const Player& q) { return long{q.settings.reverb_control}; }, 2},
      {"opt_chorus_control INT_MIN", [](PlayerSettings& r) { r.opt_chorus_control = INT_MIN; },
       [](const Player& q) { return long{q.settings.chorus_control}; }, -127},
      {"effect_lr_mode 7", [](PlayerSettings& r) { r.effect_lr_mode = 7; },
       [](const Player& q) { return long{q.settings.effect_lr_mode}; }, 2},
      {"effect_lr_delay_msec -3", [](PlayerSettings& r) { r.effect_lr_delay_msec = -3; },
       [](const Player& q) { return long{q.settings.effect_lr_delay_msec}; }, 0},
      {"noise_sharp_type 9", [](PlayerSettings& r) { r.noise_sharp_type = 9; },
       [](const Player& q) { return long{q.settings.noise_shaping}; }, 4},
      {"allocate_cache_size -1", [](PlayerSettings& r) { r.allocate_cache_size = -1; },
       [](const Player& q) { return long{q.settings.cache_size}; }, 0},
      {"flags become 0 or 1", [](PlayerSettings& r) { r.fast_decay = 7; },
       [](const Player& q) { return long{q.settings.fast_decay}; }, 1},
  };
  for (const Case& c : cases) {
    // Earlier rows change the mode's rate, for example to 65000, and the mode outlives the row.
    // Without this reset the rows that keep the mode's rate would see the leftover value.
    p.out.play_mode->rate = 44100;
    PlayerSettings r;
    c.set(r);
    apply_player(p, r);
    EXPECT_EQ(c.got(p), c.expected) << c.name;
  }
}

// Apply and gather must be inverses for values that are already in range. Every value here has to
// stay inside its limits, because a value that apply adjusts would come back different and fail
// the final comparison. A new field in the record should get a value here too.
TEST_F(SettingsApplyTest, AppliedRecordGathersBackUnchanged) {
  PlayerSettings r;
  r.amplification = 120;
  r.antialiasing_allowed = 1;
  r.buffer_fragments = 10;
  r.control_ratio = 20;
  // Bits 9 and 16 are set in the channels but only bit 9 in the mask, so mixing up the two fields
  // would show.
  r.default_drumchannels = 0x00010200u;
  r.default_drumchannel_mask = 0x00000200u;
  r.opt_modulation_wheel = 0;
  r.opt_portamento = 0;
  r.opt_nrpn_vibrato = 0;
  r.opt_channel_pressure = 1;
  r.opt_trace_text_meta_event = 1;
  r.opt_overlap_voice_allow = 0;
  r.opt_default_mid = 0x41;
  r.default_tonebank = 5;
  r.special_tonebank = 7;
  r.effect_lr_mode = 1;
  r.effect_lr_delay_msec = 40;
  r.opt_reverb_control = -30;
  r.opt_chorus_control = 0;
  r.noise_sharp_type = 2;
  r.opt_evil_mode = 1;
  r.adjust_panning_immediately = 0;
  r.fast_decay = 1;
  // Each channel gets its own program, so a shifted or swapped channel shows up. The highest is 31
  // * 3 = 93, which the banks can hold.
  for (int ch = 0; ch < 32; ch++) r.default_program[static_cast<size_t>(ch)] = ch * 3;
  // The first letter picks the recording interface and the rest adjust it: one 'v' takes verbosity
  // to the 2 checked below, 't' turns the trace on, and 'l' and 'u' set the loop and unique flags.
  r.opt_ctl = "rvtlu";
  r.opt_realtime_playing = 1;
  r.reduce_voice_threshold = 100;
  r.opt_playmode = "wMs1lx";
  r.OutputName = "song.wav";
  r.voices = 48;
  r.auto_reduce_polyphony = 0;
  r.quietchannels = 3;
  r.opt_qsize = "2.0/50%";
  r.modify_release = 300;
  r.allocate_cache_size = 1048576;
  r.output_rate = 22050;
  r.output_text_code = "EUC";
  r.free_instruments_afterwards = 1;
  // The leading '-' is not kept in the player, which holds just "abc", so gathering has to put it
  // back for the records to match.
  r.out_wrd = "-abc";
  apply_player(p, r);
  // Message kinds are compared by order: anything from MSG_ERROR upwards means that apply rejected
  // part of a record that should be wholly acceptable.
  for (const RecordedMessage& m : rec->messages) EXPECT_LT(m.kind, MSG_ERROR) << m.text;
  EXPECT_EQ(p.ctl, rec);
  EXPECT_EQ(p.ctl->verbosity, 2);
  EXPECT_EQ(p.ctl->flags, FlagLoop | FlagAutoUnique);
  EXPECT_EQ(p.out.play_mode->encoding, ENC_MONO | ENC_SIGNED | ENC_16BIT | ENC_BYTESWAP);
  EXPECT_EQ(p.out.play_mode->output_name, "song.wav");
  EXPECT_EQ(p.settings.audio_buffer_max, "2.0");
  EXPECT_EQ(p.settings.audio_buffer_fill, "50%");
  EXPECT_EQ(p.settings.wrd_tracer_options, "abc");

  // Gathering starts from a default record, so a field that gather fails to fill keeps its default
  // and differs from `r` wherever `r` was given another value.
  PlayerSettings g;
  gather_player(p, g);
  EXPECT_EQ(g, r);
}

TEST_F(SettingsApplyTest, InterfaceAndOutputTexts) {
  struct CtlCase {
    int verbosity, trace, flags;
    const char* expected;
  };
  // Verbosity 1 is the neutral level and writes no letter. Each step above adds a 'v' and each
  // step below a 'q', so 3 gives "vv" and -1 gives "qq". In the last row 19 'v's, a 't' and an 'l'
  // would be due, but the limit leaves room for 'r' and 14 'v's only.
  const CtlCase ctl_cases[] = {
      {1, 0, 0, "r"},
      {3, 1, FlagLoop | FlagNoContinue, "rvvtlC"},
      {-1, 0, FlagAutoRefine | FlagRandom, "rqqrR"},
      {1, 0, 0x1FF, "rlrsaxduRC"},
      {20, 1, FlagLoop, "rvvvvvvvvvvvvvv"},  // held to 15 characters
  };
  for (const CtlCase& c : ctl_cases) {
    rec->verbosity = c.verbosity;
    rec->trace = c.trace;
    rec->flags = c.flags;
    EXPECT_EQ(build_opt_ctl(*rec), c.expected);
  }
  // Output texts select the mode and encoding they are built from.
  for (const char* text : {"wSs1l", "wMs1lx", "wSu8U", "aMu8A", "wSu8l", "rMs1l"}) {
    PlayerSettings r;
    r.opt_playmode = text;
    apply_player(p, r);
    // This stops the test at a wrong mode, since the encoding letters compared next would then
    // belong to another mode.
    ASSERT_EQ(p.out.play_mode->letter, text[0]);
    EXPECT_EQ(build_opt_playmode(*p.out.play_mode), text);
  }
  // Applying one text again gives the same encoding: its 'x' states the
  // byte order (the AIFF mode's own is swapped) instead of flipping it.
  for (const char* text : {"wMs1lx", "aSs1lx", "aSs1l"}) {
    PlayerSettings r;
    r.opt_playmode = text;
    // The second round would lose or gain an 'x' if apply toggled the byte order. The sequence of
    // texts matters as well: "aSs1l" follows "aSs1lx" on the same player, so it also shows that
    // leaving out 'x' clears it.
    for (int i = 0; i < 2; i++) {
      apply_player(p, r);
      EXPECT_EQ(build_opt_playmode(*p.out.play_mode), text) << i;
    }
  }
  // Unknown letters are reported by the selections.
  PlayerSettings r;
  // The interface letter is a control character, and the report must show it literally. Both
  // counts cover the whole test, so exactly one report also means that the valid texts above
  // caused none.
  r.opt_ctl = "\x01";
  r.opt_playmode = "wQ";
  apply_player(p, r);
  EXPECT_EQ(rec->count("Interface `\x01' is not compiled in."), 1);
  EXPECT_EQ(rec->count("Unknown format modifier `Q'"), 1);
}

TEST_F(SettingsApplyTest, OutputNameProgramsAndQueueSize) {
  // OutputName goes to a file mode, not to the device.
  PlayerSettings r;
  r.OutputName = "x.wav";
  r.opt_playmode = "d";
  apply_player(p, r);
  EXPECT_EQ(p.out.play_mode->letter, 'd');
  EXPECT_NE(p.out.play_mode->output_name, "x.wav");
  // The same record is applied again with only the mode changed, so the name the device passed
  // over must still be in the record and reach the file mode now.
  r.opt_playmode = "w";
  apply_player(p, r);
  EXPECT_EQ(p.out.play_mode->output_name, "x.wav");

  // Programs the banks cannot hold, and -1 without a default instrument,
  // leave the channel as it was.
  p.settings.default_program.fill(9);
  // The 9 in every channel marks "untouched". Channels 0 and 1 keep it because -1 and 200 are
  // refused, channel 2 takes 5, and channel 3 drops to 0 because a default record carries program
  // 0 and that is a valid choice.
  r = PlayerSettings();
  r.default_program[0] = -1;
  r.default_program[1] = 200;
  r.default_program[2] = 5;
  apply_player(p, r);
  EXPECT_EQ(p.settings.default_program[0], 9);
  EXPECT_EQ(p.settings.default_program[1], 9);
  EXPECT_EQ(p.settings.default_program[2], 5);
  EXPECT_EQ(p.settings.default_program[3], 0);

  struct QCase {
    const char* text;
    const char* max;
    const char* fill;
  };
  for (const QCase& c :
       {QCase{"3.0/50%", "3.0", "50%"}, QCase{"/20%", "5.0", "20%"}, QCase{"7.5", "7.5", "100%"}}) {
    // Both halves are restored before each text, since a text that leaves out one half keeps what
    // the player had. "/20%" therefore leaves the maximum at 5.0, and "7.5" leaves the fill at
    // 100%.
    p.settings.audio_buffer_max = "5.0";
    p.settings.audio_buffer_fill = "100%";
    r = PlayerSettings();
    r.opt_qsize = c.text;
    apply_player(p, r);
    EXPECT_EQ(p.settings.audio_buffer_max, c.max) << c.text;
    EXPECT_EQ(p.settings.audio_buffer_fill, c.fill) << c.text;
  }
}

// Applying a window record splits it: flags and limits go to the in-force record, while the
// configuration path goes to the player. Gathering has to draw on both. Any nonzero flag becomes
// 1, including -3, and SubWindowMax is held between 1 and 10.
TEST_F(SettingsApplyTest, GuiRecordIntoForceAndBack) {
  GuiSettings in_force;
  GuiSettings r;
  r.ConsoleWndFlag = 5;
  r.DocWndFlag = -3;
  r.SubWindowMax = 0;
  r.ConfigFile = "my.cfg";
  r.PlayerLanguage = 2;
  r.SeachDirRecursive = 1;
  r.DocMaxSize = 100;
  apply_gui(p, in_force, r);
  EXPECT_EQ(in_force.ConsoleWndFlag, 1);
  EXPECT_EQ(in_force.DocWndFlag, 1);
  EXPECT_EQ(in_force.SubWindowMax, 1);
  EXPECT_EQ(in_force.PlayerLanguage, 2);
  EXPECT_EQ(in_force.SeachDirRecursive, 1);
  EXPECT_EQ(p.settings.main_config_path, "my.cfg");
  r.SubWindowMax = 11;
  apply_gui(p, in_force, r);
  EXPECT_EQ(in_force.SubWindowMax, 10);

  // DocMaxSize, DocFileExt and WrdGraphicFlag stay the record's own.
  GuiSettings g;
  // These differ from the 100 in the record applied above, so they survive only if gather leaves
  // the fields alone.
  g.DocMaxSize = 7;
  g.DocFileExt = "x";
  gather_gui(p, in_force, g);
  EXPECT_EQ(g.SubWindowMax, 10);
  EXPECT_EQ(g.ConfigFile, "my.cfg");
  EXPECT_EQ(g.DocMaxSize, 7);
  EXPECT_EQ(g.DocFileExt, "x");
}

TEST_F(SettingsApplyTest, StartWithoutIniAsksAndWritesOnlyOnYes) {
  TempDir dir("sondrel-ini-");
  // The No round must come first. It writes nothing, so the Yes round still finds no file and
  // asks. In the other order the file written on Yes would silence the second question.
  for (bool answer : {false, true}) {
    SettingsStore store;
    compute_ini_paths(store, dir.file("sondrel.exe"));
    questions.clear();
    initialise_settings(p, store, asker(answer));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "Sondrel Notice|Ini file is not found, or old format is found.\nDo you want to "
              "initialize the ini file?\n\nIni file path: " +
                  store.ini_path);
    EXPECT_EQ(store.ini_usable, answer);
    EXPECT_EQ(std::filesystem::exists(store.ini_path), answer);
    // With no file to read, the current record is filled from the player, and the working and
    // start-up records begin as copies of it, whichever answer was given.
    EXPECT_EQ(store.player_current.voices, p.settings.voices);
    EXPECT_EQ(store.player_working, store.player_current);
    EXPECT_EQ(store.player_startup, store.player_current);
    EXPECT_EQ(load_ini_file(p, store), answer ? 0 : -1);
  }
  // No question without an asker: the answer is No.
  std::filesystem::remove(dir.file("sondrelw.ini"));
  // The Yes round left a file behind, which is why it is removed first. With it in place, start-up
  // would have nothing to ask and the empty function would go untested.
  SettingsStore store;
  compute_ini_paths(store, dir.file("sondrel.exe"));
  initialise_settings(p, store, AskUser());
  EXPECT_FALSE(store.ini_usable);
  EXPECT_FALSE(std::filesystem::exists(store.ini_path));
}

TEST_F(SettingsApplyTest, StartWithIniAppliesIt) {
  TempDir dir("sondrel-ini-");
  SettingsStore store;
  compute_ini_paths(store, dir.file("sondrel.exe"));
  EXPECT_EQ(store.ini_path, dir.file("sondrelw.ini"));
  EXPECT_EQ(store.window_ini_path, dir.file("sondrel_window.ini"));
  IniFile ini;
  // The version has to be one that start-up accepts, here 2.1. The file sets just a few keys, with
  // values that can then be found in the player and in the store.
  ini.parse("[PLAYER]\nIniVersion=2.1\nSubWindowMax=6\nConfigFile=" + dir.file("x.cfg") +
            "\n[SONDREL]\nvoices=100\namplification=33\n");
  ASSERT_EQ(ini.save(store.ini_path.c_str()), 0);
  initialise_settings(p, store, asker(true));
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(store.ini_usable);
  EXPECT_EQ(p.settings.voices, 100);
  EXPECT_EQ(p.settings.amplification, 33);
  EXPECT_EQ(p.settings.main_config_path, dir.file("x.cfg"));
  EXPECT_EQ(store.gui_in_force.SubWindowMax, 6);
  EXPECT_EQ(store.gui_working, store.gui_current);
  EXPECT_EQ(store.player_current.voices, 100);

  // An old version asks again.
  ini.set("PLAYER", "IniVersion", "2.0");
  ASSERT_EQ(ini.save(store.ini_path.c_str()), 0);
  // A new store is used so that nothing from the successful start carries over. `questions` was
  // still empty until here, so the single entry checked below comes from this second start.
  SettingsStore again;
  compute_ini_paths(again, dir.file("sondrel.exe"));
  initialise_settings(p, again, asker(false));
  EXPECT_EQ(questions.size(), 1u);
}

TEST_F(SettingsApplyTest, ProgramPathWithoutFolder) {
  SettingsStore store;
  compute_ini_paths(store, "sondrel");
  EXPECT_EQ(store.ini_path, std::string(".") + platform::PATH_SEP + "sondrelw.ini");
  // Only strings are computed here, so the folder need not exist. The folder part is cut to 256
  // characters for the one path and 200 for the other, and the cut drops the separator too, so the
  // file name follows the last 'a' directly.
  compute_ini_paths(store, std::string(300, 'a') + platform::PATH_SEP + "s.exe");
  EXPECT_EQ(store.ini_path, std::string(256, 'a') + "sondrelw.ini");
  EXPECT_EQ(store.window_ini_path, std::string(200, 'a') + "sondrel_window.ini");
}

// Applying the working records changes the player, reads the values in effect back into the
// current and working records, and saves them if auto-save is on. The return value is true only
// when a language change led to the question and the answer was Yes.
TEST_F(SettingsApplyTest, ApplyStepPutsTheWorkingRecordsIntoForce) {
  TempDir dir("sondrel-ini-");
  SettingsStore store;
  compute_ini_paths(store, dir.file("sondrel.exe"));
  initialise_settings(p, store, asker(false));
  questions.clear();

  store.gui_working.PlayerLanguage = PLAYER_LANGUAGE_ENGLISH;
  // 300 is above the limit of 256. The held value must show in the settings, in the synthesizer,
  // in the current and working records and in the saved file, so no stage may keep the 300.
  store.player_working.voices = 300;
  store.sheet_changed = true;
  EXPECT_TRUE(apply_settings(p, store, asker(true)));
  EXPECT_EQ(questions, std::vector<std::string>{"Sondrel|Restart Sondrel?"});
  EXPECT_EQ(p.settings.output_text_code, "ASCII");
  EXPECT_EQ(p.settings.voices, 256);
  EXPECT_EQ(p.synth.voices, 256);
  EXPECT_FALSE(store.sheet_changed);
  EXPECT_EQ(store.player_current.voices, 256);
  EXPECT_EQ(store.player_working, store.player_current);
  // Auto-save wrote the current records.
  GuiSettings saved_gui;
  // The file is read into separate records rather than through the store, so the comparison is
  // with what is on disk. No was answered at start-up, so this apply is what created the file and
  // made it usable.
  PlayerSettings saved_player;
  ASSERT_EQ(read_ini(store.ini_path, saved_gui, saved_player), 0);
  EXPECT_EQ(saved_player, store.player_current);
  EXPECT_EQ(saved_gui.PlayerLanguage, PLAYER_LANGUAGE_ENGLISH);
  EXPECT_TRUE(store.ini_usable);

  // Nothing changed in the language: no question; No keeps the windows.
  questions.clear();
  store.gui_working.IniFileAutoSave = 0;
  // With the file gone, its continued absence after the next apply proves that switching auto-save
  // off stops the write.
  std::filesystem::remove(store.ini_path);
  EXPECT_FALSE(apply_settings(p, store, asker(true)));
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(std::filesystem::exists(store.ini_path));
  // The language change takes effect even though the answer is No: the text code becomes SJIS, and
  // only the restart is declined.
  store.gui_working.PlayerLanguage = PLAYER_LANGUAGE_JAPANESE;
  EXPECT_FALSE(apply_settings(p, store, asker(false)));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(p.settings.output_text_code, "SJIS");
}

// Start-up has to apply the ini file first and the command line second. The ini asks for 100
// voices and the option for 50, so the reverse order would end with 100. Amplification is given
// only in the ini and must survive the option handling.
TEST_F(SettingsApplyTest, StartUpReadsTheIniBeforeTheOptions) {
  TempDir dir("sondrel-ini-");
  SettingsStore store;
  compute_ini_paths(store, dir.file("sondrel.exe"));
  IniFile ini;
  ini.parse("[PLAYER]\nIniVersion=2.1\nConfigFile=" + dir.file("none.cfg") +
            "\n[SONDREL]\nvoices=100\namplification=33\n");
  ASSERT_EQ(ini.save(store.ini_path.c_str()), 0);
  // The player holds plain pointers to this object and to the environment below, so both must stay
  // alive until `entry` returns.
  WindowSettingsFile window_settings(store, asker(false));
  p.core.window_settings = &window_settings;
  p.core.places.main_config = dir.file("none.cfg");
  p.core.places.program_dir = dir.path.string() + platform::PATH_SEP;
  // Every lookup reports an unset variable, so the environment of the machine running the test
  // cannot change the settings being checked.
  struct NoEnvironment final : Environment {
    const char* get(const char*) override { return nullptr; }
  } no_environment;
  p.core.environment = &no_environment;
  std::vector<std::string> args = {"sondrel", "-p", "50", "song.mid"};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so `args` must not be changed after this. The
  // closing null follows the convention for `argv` and is not part of the count passed to `entry`.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  entry(p, static_cast<int>(args.size()), argv.data());  // fails: no configuration
  EXPECT_EQ(p.settings.voices, 50);                      // the option wins
  EXPECT_EQ(p.settings.amplification, 33);               // the ini's value stands
  EXPECT_TRUE(store.ini_usable);
}

}  // namespace
