// The preference pages without windows: filling the controls from the
// working records and storing them back, the value rules of each page, the
// interlocks between controls, and the answers of the ini menu commands.
#include "gui/preference_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/entry.h"
#include "base/player.h"
#include "gui/settings_store.h"
#include "output/output_state.h"
#include "output/play_mode.h"
#include "tests/support/recording_interface.h"
#include "tests/support/temp_dir.h"

namespace {

// Controls as plain state.  Unknown ids read unchecked, empty and enabled.
class FakeControls : public PageControls {
 public:
  // Looks the id up with find(), since operator[] would add an entry and can't be used in a const
  // method.
  bool checked(int id) const override {
    const auto it = checks.find(id);
    return it != checks.end() && it->second;
  }
  // Only records the state. It doesn't call page_clicked(), so a page that sets its own boxes
  // while reacting to a click starts no further reaction.
  void set_checked(int id, bool on) override { checks[id] = on; }
  std::string text(int id) const override {
    const auto it = texts.find(id);
    return it == texts.end() ? "" : it->second;
  }
  void set_text(int id, const std::string& t) override { texts[id] = t; }
  void enable(int id, bool on) override { enabled[id] = on; }
  // Not part of PageControls: the pages set this state and the tests read it here.
  bool is_enabled(int id) const {
    const auto it = enabled.find(id);
    return it == enabled.end() || it->second;
  }
  // A user click on a check box: it toggles, then the page reacts.
  void click(int page, int id, GuiSettings& g, PlayerSettings& p, PreferenceSheetState& s) {
    // The box changes before the page is told, so page_clicked() reads the new state, as it does
    // after a click in a window.
    checks[id] = !checked(id);
    page_clicked(page, id, *this, g, p, s);
  }
  // A user click on a radio button: it alone of its group is checked.
  void choose(int page, int id, const std::vector<int>& group, GuiSettings& g, PlayerSettings& p,
              PreferenceSheetState& s) {
    // The group has to list the ids of all its buttons, as the ones left out would keep their
    // check.
    for (int other : group) checks[other] = other == id;
    page_clicked(page, id, *this, g, p, s);
  }

  std::map<int, bool> checks, enabled;
  std::map<int, std::string> texts;
};

// opt_ctl with its modifiers in one order: the order of the letters does not
// change what the interface option selects.
std::string sorted_ctl(std::string s) {
  // Sorting starts at the second letter, because the first one names the interface and must stay
  // in front. The size check also keeps begin() + 1 within an empty string.
  if (s.size() > 1) std::sort(s.begin() + 1, s.end());
  return s;
}

// Fills every page from the records and stores every page into copies of
// `blank`; the records as the sheet gives them back.
void round_trip(const GuiSettings& g, const PlayerSettings& p, GuiSettings& g_out,
                PlayerSettings& p_out) {
  // One sheet state serves all the pages, as in one open dialog, while the controls are new for
  // each page.
  PreferenceSheetState sheet;
  for (int page = 0; page < PAGE_COUNT; page++) {
    FakeControls c;
    fill_page(page, c, g, p, sheet);
    // Stores into other records than the page was filled from, so a field that a page shows but
    // fails to store keeps its default and is noticed.
    store_page(page, c, g_out, p_out, sheet);
  }
}

TEST(PreferencePages, PagesAndCaption) {
  // The dialog numbers and titles stand here as plain values, so a changed order or number of
  // PREFERENCE_PAGES shows up as a failure.
  const std::vector<std::pair<int, std::string>> expected = {
      {1040, "Player"}, {1052, "Effect"}, {1053, "Misc"}, {1062, "Output"}, {1090, "Channel"}};
  for (int i = 0; i < PAGE_COUNT; i++) {
    EXPECT_EQ(PREFERENCE_PAGES[i].dialog, expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(PREFERENCE_PAGES[i].title, expected[static_cast<size_t>(i)].second);
  }
  EXPECT_STREQ(PREFERENCE_SHEET_CAPTION, "Sondrel Win32GUI Preference");
}

// Records whose every edited field is in the form the sheet stores: filling
// the pages and storing them gives the same records back, through other
// default records.
TEST(PreferencePages, FillThenStoreGivesTheRecordsBack) {
  // The setter is a plain function pointer, which works because none of the lambdas below captures
  // anything.
  struct Case {
    const char* name;
    void (*set)(GuiSettings&, PlayerSettings&);
  };
  const Case cases[] = {
      {"defaults as the program gathers them",
       [](GuiSettings&, PlayerSettings& p) {
         p.opt_ctl = "wtlad";
         p.opt_playmode = "wl1sS";
         p.OutputName = "song.wav";
         p.opt_default_mid = 0x7E;
       }},
      {"every box the other way",
       [](GuiSettings& g, PlayerSettings& p) {
         g.ConfigFile = "C:\\sondrel\\other.cfg";
         g.PlayerLanguage = PLAYER_LANGUAGE_ENGLISH;
         g.SeachDirRecursive = 1;
         g.DocWndIndependent = 1;
         g.IniFileAutoSave = 0;
         p.opt_ctl = "wvvvxuRC";
         // Negative levels stand for an explicit strength: -30 is shown as level 30 on the effect
         // page.
         p.opt_chorus_control = -30;
         p.opt_reverb_control = -60;
         p.effect_lr_mode = 0;
         p.effect_lr_delay_msec = 120;
         p.noise_sharp_type = 3;
         p.opt_modulation_wheel = 0;
         p.opt_portamento = 0;
         p.opt_nrpn_vibrato = 0;
         p.opt_channel_pressure = 1;
         p.opt_overlap_voice_allow = 0;
         p.opt_trace_text_meta_event = 1;
         p.modify_release = 800;
         p.voices = 200;
         p.amplification = 150;
         p.free_instruments_afterwards = 1;
         p.antialiasing_allowed = 1;
         p.opt_realtime_playing = 1;
         p.allocate_cache_size = 1048576;
         // The reduce box stores this and the next field together, as 0 and 0 when clear or -1 and
         // 1 when checked. Other pairs would not come back the same.
         p.reduce_voice_threshold = 0;
         p.auto_reduce_polyphony = 0;
         p.default_tonebank = 8;
         p.special_tonebank = 0;
         p.opt_default_mid = 0x43;
         p.control_ratio = 30;
         // After the mode letter come encoding, size, sign, optional byte swap and channels, in
         // the order that the output page stores. The letters in another order would come back
         // rearranged and fail the comparison.
         p.opt_playmode = "uU8uM";
         p.output_rate = 8000;
         p.OutputName = "x.au";
         // Sets the lowest and the highest bit, channels 1 and 32, so the ends of the row of boxes
         // are covered.
         p.default_drumchannels = 0x80000001u;
       }},
      {"global reverb, chorus on, right delay, GS, quieter",
       [](GuiSettings&, PlayerSettings& p) {
         // Two q letters stand for a verbosity of -1, which checks the quiet side of the scale.
         p.opt_ctl = "wqq";
         p.opt_chorus_control = 1;
         p.opt_reverb_control = 2;
         p.effect_lr_mode = 1;
         p.opt_default_mid = 0x41;
         p.special_tonebank = 12;
         p.opt_playmode = "al1sxS";
         p.OutputName = "a.aiff";
       }},
      {"no reverb, no chorus, rotate",
       [](GuiSettings&, PlayerSettings& p) {
         p.opt_ctl = "w";
         p.opt_chorus_control = 0;
         p.opt_reverb_control = 0;
         p.effect_lr_mode = 2;
         p.opt_default_mid = 0x7E;
         p.opt_playmode = "rA8uS";
         p.OutputName = "r.raw";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiSettings g;
    PlayerSettings p;
    c.set(g, p);
    // The output records start from the defaults, so each value found in them afterwards was
    // either a default or stored by a page.
    GuiSettings g_out;
    PlayerSettings p_out;
    // The interface letter and the flags no control edits are the record's.
    for (char l : p.opt_ctl)
      if (p_out.opt_ctl.empty() || std::string("xuRCdltvq").find(l) == std::string::npos)
        p_out.opt_ctl += l;
    round_trip(g, p, g_out, p_out);
    // The pages may put the flag letters in another order, so the texts are compared sorted. The
    // text is then copied over, so that the comparison of whole records below isn't upset by the
    // order alone.
    EXPECT_EQ(sorted_ctl(p_out.opt_ctl), sorted_ctl(p.opt_ctl));
    p_out.opt_ctl = p.opt_ctl;
    EXPECT_EQ(g_out, g);
    EXPECT_EQ(p_out, p);
  }
}

// The channel page shows one of three masks; the other two come back
// through a mode switch, which stores the mask on show first.
TEST(PreferencePages, ChannelPageModes) {
  GuiSettings g;
  PlayerSettings p;
  // Bit n stands for channel n + 1, so these are channels 10 and 26.
  p.default_drumchannels = (1u << 9) | (1u << 25);
  p.default_drumchannel_mask = 1u << 3;
  p.quietchannels = 0;
  PreferenceSheetState sheet;
  FakeControls c;
  // A new sheet state starts in drum mode, so the page shows default_drumchannels first.
  fill_page(PAGE_CHANNEL, c, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_DRUM_CHANNEL));
  EXPECT_FALSE(c.checked(IDC_PREF_QUIET_CHANNEL));
  // The ids of the channel boxes run on without a gap, so IDC_PREF_CH01 + n is the box of bit n.
  EXPECT_TRUE(c.checked(IDC_PREF_CH01 + 9));
  EXPECT_TRUE(c.checked(IDC_PREF_CH01 + 25));
  EXPECT_FALSE(c.checked(IDC_PREF_CH32));
  EXPECT_FALSE(c.checked(IDC_PREF_CH01 + 3));

  // A change in drum mode is stored when the mode switches.
  c.click(PAGE_CHANNEL, IDC_PREF_CH01, g, p, sheet);
  // The order inside this click matters. The page first stores the boxes into the mask of the mode
  // being left, which is how channel 1 gets in, and then shows the mask of the new mode.
  c.click(PAGE_CHANNEL, IDC_PREF_QUIET_CHANNEL, g, p, sheet);
  EXPECT_EQ(sheet.channel_mode, CHANNEL_MODE_QUIET);
  EXPECT_EQ(p.default_drumchannels, (1u << 0) | (1u << 9) | (1u << 25));
  EXPECT_TRUE(c.checked(IDC_PREF_QUIET_CHANNEL));
  // The fake click toggles just the clicked button, so it's the page that clears the other mode.
  EXPECT_FALSE(c.checked(IDC_PREF_DRUM_CHANNEL));
  for (int ch = 0; ch < 32; ch++) EXPECT_FALSE(c.checked(IDC_PREF_CH01 + ch)) << ch;

  // Quiet mode: Ch10 and leaving the page (or OK) store quietchannels only.
  c.click(PAGE_CHANNEL, IDC_PREF_CH01 + 9, g, p, sheet);
  store_page(PAGE_CHANNEL, c, g, p, sheet);
  EXPECT_EQ(p.quietchannels, 1u << 9);
  EXPECT_EQ(p.default_drumchannels, (1u << 0) | (1u << 9) | (1u << 25));
  // The mask that was never on show is still as it was set at the start.
  EXPECT_EQ(p.default_drumchannel_mask, 1u << 3);

  // Clicking the mode that is on keeps it on and shows its mask again.
  c.click(PAGE_CHANNEL, IDC_PREF_QUIET_CHANNEL, g, p, sheet);
  // The fake click has just cleared this button, since it was on, and the page has to check it
  // again.
  EXPECT_TRUE(c.checked(IDC_PREF_QUIET_CHANNEL));
  EXPECT_TRUE(c.checked(IDC_PREF_CH01 + 9));
  c.click(PAGE_CHANNEL, IDC_PREF_DRUM_MASK, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_CH01 + 3));
  EXPECT_FALSE(c.checked(IDC_PREF_CH01 + 9));
}

TEST(PreferencePages, EffectPageShowsAndStoresLevels) {
  // The first three fields are the stored values and the rest is what the page has to show for
  // them.
  struct Show {
    int chorus, reverb, delay;
    bool chorus_on, chorus_level;
    const char* chorus_edit;
    bool reverb_on, global, reverb_level;
    const char* reverb_edit;
    bool delay_on;
    int delay_button;
  };
  // 0 is off, a positive value is on without a level, and a negative one is on with its size as
  // the level, so -40 shows 40. For reverb, 2 and 3 also mean global. A delay of -1 is off with
  // Rotate preselected, and an unknown mode such as 9 shows as Rotate too.
  const Show shows[] = {
      {0, 0, -1, false, false, "1", false, false, false, "1", false, IDC_PREF_DELAY_ROTATE},
      {1, 1, 0, true, false, "1", true, false, false, "1", true, IDC_PREF_DELAY_LEFT},
      {-40, 2, 1, true, true, "40", true, true, false, "1", true, IDC_PREF_DELAY_RIGHT},
      {5, 3, 2, true, false, "1", true, true, false, "1", true, IDC_PREF_DELAY_ROTATE},
      {-1, -127, 9, true, true, "1", true, false, true, "127", true, IDC_PREF_DELAY_ROTATE},
  };
  for (const Show& s : shows) {
    SCOPED_TRACE(testing::Message() << s.chorus << " " << s.reverb << " " << s.delay);
    GuiSettings g;
    PlayerSettings p;
    p.opt_chorus_control = s.chorus;
    p.opt_reverb_control = s.reverb;
    p.effect_lr_mode = s.delay;
    FakeControls c;
    fill_page(PAGE_EFFECT, c, g, p, PreferenceSheetState{});
    EXPECT_EQ(c.checked(IDC_PREF_CHORUS), s.chorus_on);
    EXPECT_EQ(c.checked(IDC_PREF_CHORUS_LEVEL), s.chorus_level);
    // Without a level in the record the edit still shows 1, so it's never empty when the user
    // turns the level on.
    EXPECT_EQ(c.text(IDC_PREF_CHORUS_LEVEL_EDIT), s.chorus_edit);
    EXPECT_EQ(c.checked(IDC_PREF_REVERB), s.reverb_on);
    EXPECT_EQ(c.checked(IDC_PREF_REVERB_GLOBAL), s.global);
    EXPECT_EQ(c.checked(IDC_PREF_REVERB_LEVEL), s.reverb_level);
    EXPECT_EQ(c.text(IDC_PREF_REVERB_LEVEL_EDIT), s.reverb_edit);
    EXPECT_EQ(c.checked(IDC_PREF_DELAY), s.delay_on);
    EXPECT_TRUE(c.checked(s.delay_button));
    // Interlocks run after showing: what is off cannot be edited.
    EXPECT_EQ(c.is_enabled(IDC_PREF_CHORUS_LEVEL), s.chorus_on);
    // The edit needs both boxes: the effect itself and its level.
    EXPECT_EQ(c.is_enabled(IDC_PREF_CHORUS_LEVEL_EDIT), s.chorus_on && s.chorus_level);
    EXPECT_EQ(c.is_enabled(IDC_PREF_REVERB_GLOBAL), s.reverb_on);
    EXPECT_EQ(c.is_enabled(IDC_PREF_REVERB_LEVEL_EDIT), s.reverb_on && s.reverb_level);
    EXPECT_EQ(c.is_enabled(IDC_PREF_DELAY_MSEC), s.delay_on);
    EXPECT_EQ(c.is_enabled(IDC_PREF_DELAY_LEFT), s.delay_on);
  }

  // A chorus level of 0 typed in the edit is shown as 1 next time.
  GuiSettings g;
  PlayerSettings p;
  PreferenceSheetState sheet;
  FakeControls c;
  fill_page(PAGE_EFFECT, c, g, p, sheet);
  c.click(PAGE_EFFECT, IDC_PREF_CHORUS_LEVEL, g, p, sheet);
  EXPECT_TRUE(c.is_enabled(IDC_PREF_CHORUS_LEVEL_EDIT));
  c.set_text(IDC_PREF_CHORUS_LEVEL_EDIT, "0");
  store_page(PAGE_EFFECT, c, g, p, sheet);
  // The level is stored negated, and minus 0 is plain 0, which is also the value for chorus off.
  EXPECT_EQ(p.opt_chorus_control, 0);
  fill_page(PAGE_EFFECT, c, g, p, sheet);
  EXPECT_EQ(c.text(IDC_PREF_CHORUS_LEVEL_EDIT), "1");

  // Global and level exclude each other; the reverb box gates both.
  c.click(PAGE_EFFECT, IDC_PREF_REVERB_LEVEL, g, p, sheet);
  c.set_text(IDC_PREF_REVERB_LEVEL_EDIT, "70");
  // The page clears the level box and disables its edit but leaves the text in it.
  c.click(PAGE_EFFECT, IDC_PREF_REVERB_GLOBAL, g, p, sheet);
  EXPECT_FALSE(c.checked(IDC_PREF_REVERB_LEVEL));
  EXPECT_FALSE(c.is_enabled(IDC_PREF_REVERB_LEVEL_EDIT));
  store_page(PAGE_EFFECT, c, g, p, sheet);
  EXPECT_EQ(p.opt_reverb_control, 2);
  c.click(PAGE_EFFECT, IDC_PREF_REVERB_LEVEL, g, p, sheet);
  EXPECT_FALSE(c.checked(IDC_PREF_REVERB_GLOBAL));
  store_page(PAGE_EFFECT, c, g, p, sheet);
  // The 70 typed before the switch to global is still in the edit and is stored as -70.
  EXPECT_EQ(p.opt_reverb_control, -70);
  c.click(PAGE_EFFECT, IDC_PREF_REVERB, g, p, sheet);
  EXPECT_FALSE(c.is_enabled(IDC_PREF_REVERB_LEVEL));
  store_page(PAGE_EFFECT, c, g, p, sheet);
  // With the reverb box clear, 0 is stored although the level box and its edit still hold a value.
  EXPECT_EQ(p.opt_reverb_control, 0);

  // The delay box: with no direction chosen, Rotate is.
  c.checks[IDC_PREF_DELAY_LEFT] = c.checks[IDC_PREF_DELAY_RIGHT] = false;
  c.checks[IDC_PREF_DELAY_ROTATE] = false;
  // The page looks for a chosen direction when the delay goes on. With none of the three checked
  // it picks Rotate, so a delay never runs without one.
  c.click(PAGE_EFFECT, IDC_PREF_DELAY, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_DELAY_ROTATE));
  EXPECT_TRUE(c.is_enabled(IDC_PREF_DELAY_MSEC));
  c.choose(PAGE_EFFECT, IDC_PREF_DELAY_RIGHT,
           {IDC_PREF_DELAY_LEFT, IDC_PREF_DELAY_RIGHT, IDC_PREF_DELAY_ROTATE}, g, p, sheet);
  store_page(PAGE_EFFECT, c, g, p, sheet);
  EXPECT_EQ(p.effect_lr_mode, 1);
}

TEST(PreferencePages, MiscPageRules) {
  GuiSettings g;
  PlayerSettings p;
  PreferenceSheetState sheet;
  // Verbosity starts at 1 and each v adds 1, so two of them show as 3. The letters t and l belong
  // to other boxes and are left out of the count.
  p.opt_ctl = "wvvtl";
  p.reduce_voice_threshold = 100;  // any value but 0 shows the box checked
  p.special_tonebank = -1;
  p.opt_default_mid = 0;  // none shows as GM, and is stored as GM
  FakeControls c;
  fill_page(PAGE_MISC, c, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_AUTO_REDUCE));
  EXPECT_FALSE(c.checked(IDC_PREF_SPECIAL_TONEBANK));
  EXPECT_FALSE(c.is_enabled(IDC_PREF_SPECIAL_TONEBANK_EDIT));
  EXPECT_TRUE(c.checked(IDC_PREF_MID_GM));
  EXPECT_TRUE(c.checked(IDC_PREF_CTL_TRACE));
  EXPECT_EQ(c.text(IDC_PREF_VERBOSITY), "3");
  store_page(PAGE_MISC, c, g, p, sheet);
  // The box has just two states, so the 100 of the record is lost and becomes -1 by showing and
  // storing the page.
  EXPECT_EQ(p.reduce_voice_threshold, -1);
  EXPECT_EQ(p.auto_reduce_polyphony, 1);
  EXPECT_EQ(p.special_tonebank, -1);
  EXPECT_EQ(p.opt_default_mid, 0x7E);

  c.click(PAGE_MISC, IDC_PREF_AUTO_REDUCE, g, p, sheet);
  c.click(PAGE_MISC, IDC_PREF_SPECIAL_TONEBANK, g, p, sheet);
  EXPECT_TRUE(c.is_enabled(IDC_PREF_SPECIAL_TONEBANK_EDIT));
  c.set_text(IDC_PREF_SPECIAL_TONEBANK_EDIT, "3");
  // Trace was on through the letter t, so this click clears it.
  c.click(PAGE_MISC, IDC_PREF_CTL_TRACE, g, p, sheet);
  c.choose(PAGE_MISC, IDC_PREF_MID_XG, {IDC_PREF_MID_GM, IDC_PREF_MID_GS, IDC_PREF_MID_XG}, g, p,
           sheet);
  // Not validated here: the apply step holds the values.
  c.set_text(IDC_PREF_VOICES, "1000");
  store_page(PAGE_MISC, c, g, p, sheet);
  EXPECT_EQ(p.reduce_voice_threshold, 0);
  EXPECT_EQ(p.auto_reduce_polyphony, 0);
  EXPECT_EQ(p.special_tonebank, 3);
  EXPECT_EQ(p.opt_default_mid, 0x43);
  EXPECT_EQ(p.voices, 1000);
  // The t is gone, the l of another page is kept, and the verbosity letters are written anew at
  // the end.
  EXPECT_EQ(p.opt_ctl, "wlvv");

  // The console verbosity as letters.
  struct Verbosity {
    const char* typed;
    const char* stored;
  };
  // A number above 1 gives v letters for the difference and one below gives q letters: 3 is vv, 0
  // is q and -1 is qq. 40 is cut off when the text reaches 15 letters, and x reads as 0. The rows
  // share one record, so each store must also remove the letters of the row before.
  for (const Verbosity& v :
       {Verbosity{"3", "wlvv"}, Verbosity{"-1", "wlqq"}, Verbosity{"1", "wl"},
        Verbosity{"0", "wlq"}, Verbosity{"40", "wlvvvvvvvvvvvvv"}, Verbosity{"x", "wlq"}}) {
    SCOPED_TRACE(v.typed);
    c.set_text(IDC_PREF_VERBOSITY, v.typed);
    store_page(PAGE_MISC, c, g, p, sheet);
    EXPECT_EQ(p.opt_ctl, v.stored);
  }
  // After the interface letter come three q and one v: 1 - 3 + 1 is -1.
  EXPECT_EQ(ctl_verbosity("wqvqq"), -1);
  EXPECT_EQ(ctl_verbosity("v"), 1);  // the interface letter does not count
}

TEST(PreferencePages, InterfaceFlagLetters) {
  GuiSettings g;
  PlayerSettings p;
  PreferenceSheetState sheet;
  p.opt_ctl = "wtlad";
  FakeControls c;
  fill_page(PAGE_PLAYER, c, g, p, sheet);
  // The drag and loop boxes are worded in the negative, so their letters d and l, present here,
  // leave them unchecked.
  EXPECT_FALSE(c.checked(IDC_PREF_NOT_DRAG_START));
  EXPECT_FALSE(c.checked(IDC_PREF_NOT_LOOPING));
  EXPECT_FALSE(c.checked(IDC_PREF_AUTO_QUIT));
  // Setting appends; clearing takes the letter's first occurrence.
  c.click(PAGE_PLAYER, IDC_PREF_AUTO_QUIT, g, p, sheet);
  c.click(PAGE_PLAYER, IDC_PREF_NOT_LOOPING, g, p, sheet);
  c.click(PAGE_PLAYER, IDC_PREF_AUTO_REFINE, g, p, sheet);
  store_page(PAGE_PLAYER, c, g, p, sheet);
  // Checking the loop box removes l, while x for quitting and R for refining are added at the end.
  EXPECT_EQ(p.opt_ctl, "wtadxR");
  c.click(PAGE_PLAYER, IDC_PREF_AUTO_QUIT, g, p, sheet);
  c.click(PAGE_PLAYER, IDC_PREF_NOT_DRAG_START, g, p, sheet);
  store_page(PAGE_PLAYER, c, g, p, sheet);
  // The second click on the quit box takes x out again, and checking the drag box removes d.
  EXPECT_EQ(p.opt_ctl, "wtaR");

  // The interface letter itself is never read nor touched.
  std::string d = "d";
  // The search starts at the second letter, so a text that is just the interface letter has no
  // flags, and clearing one leaves it as it is.
  EXPECT_FALSE(ctl_has_letter(d, 'd'));
  set_ctl_letter(d, 'd', false);
  EXPECT_EQ(d, "d");
  set_ctl_letter(d, 'd', true);
  EXPECT_EQ(d, "dd");
  std::string twice = "wlxl";
  set_ctl_letter(twice, 'l', false);
  // Just the first of the two l flags is removed. The w in front and the later l stay.
  EXPECT_EQ(twice, "wxl");
  // A full text takes no more letters.
  std::string full = "w" + std::string(14, 'v');
  set_ctl_letter(full, 'x', true);
  // The text holds at most 15 letters. A letter that doesn't fit is dropped without an error.
  EXPECT_EQ(full.size(), 15u);
  EXPECT_FALSE(ctl_has_letter(full, 'x'));
  std::string none;
  set_ctl_letter(none, 'x', true);
  // An empty text has no interface letter, and a flag added to it would be taken for one, so
  // nothing is added.
  EXPECT_EQ(none, "");

  // Language and the path edit.
  c.choose(PAGE_PLAYER, IDC_PREF_ENGLISH, {IDC_PREF_JAPANESE, IDC_PREF_ENGLISH}, g, p, sheet);
  c.set_text(IDC_PREF_CONFIG_EDIT, std::string(300, 'c'));
  store_page(PAGE_PLAYER, c, g, p, sheet);
  EXPECT_EQ(g.PlayerLanguage, PLAYER_LANGUAGE_ENGLISH);
  // The path is cut to 260 characters when it is stored.
  EXPECT_EQ(g.ConfigFile, std::string(260, 'c'));
  g.PlayerLanguage = 7;  // neither: shown as Japanese
  fill_page(PAGE_PLAYER, c, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_JAPANESE));
  EXPECT_FALSE(c.checked(IDC_PREF_ENGLISH));
}

TEST(PreferencePages, OutputPageShowsTheModeText) {
  struct Show {
    const char* playmode;
    int mode_button;
    std::set<int> on;
  };
  // The first letter is the output mode, and one the page doesn't know, like v, shows as audio.
  // Later letters win over earlier ones, so "rAU" is uLaw. uLaw and ALaw bring 8 bits and unsigned
  // with them, and with no letters the format is linear, 8 bits, unsigned and stereo.
  const Show shows[] = {
      {"wSs1l",
       IDC_PREF_MODE_WAVE,
       {IDC_PREF_LINEAR, IDC_PREF_16BITS, IDC_PREF_SIGNED, IDC_PREF_STEREO}},
      {"aSs1lx",
       IDC_PREF_MODE_AIFF,
       {IDC_PREF_LINEAR, IDC_PREF_16BITS, IDC_PREF_SIGNED, IDC_PREF_STEREO, IDC_PREF_BYTESWAP}},
      {"uMu8U",
       IDC_PREF_MODE_SUN,
       {IDC_PREF_ULAW, IDC_PREF_8BITS, IDC_PREF_UNSIGNED, IDC_PREF_MONO}},
      {"rAU",
       IDC_PREF_MODE_RAW,
       {IDC_PREF_ULAW, IDC_PREF_8BITS, IDC_PREF_UNSIGNED, IDC_PREF_STEREO}},
      {"lA",
       IDC_PREF_MODE_LIST,
       {IDC_PREF_ALAW, IDC_PREF_8BITS, IDC_PREF_UNSIGNED, IDC_PREF_STEREO}},
      {"vSs1l",
       IDC_PREF_MODE_AUDIO,
       {IDC_PREF_LINEAR, IDC_PREF_16BITS, IDC_PREF_SIGNED, IDC_PREF_STEREO}},
      {"",
       IDC_PREF_MODE_AUDIO,
       {IDC_PREF_LINEAR, IDC_PREF_8BITS, IDC_PREF_UNSIGNED, IDC_PREF_STEREO}},
  };
  const int boxes[] = {IDC_PREF_ULAW,   IDC_PREF_ALAW,   IDC_PREF_LINEAR,   IDC_PREF_8BITS,
                       IDC_PREF_16BITS, IDC_PREF_SIGNED, IDC_PREF_UNSIGNED, IDC_PREF_BYTESWAP,
                       IDC_PREF_STEREO, IDC_PREF_MONO};
  for (const Show& s : shows) {
    SCOPED_TRACE(s.playmode);
    GuiSettings g;
    PlayerSettings p;
    p.opt_playmode = s.playmode;
    p.OutputName = "";
    FakeControls c;
    fill_page(PAGE_OUTPUT, c, g, p, PreferenceSheetState{});
    for (const Choice& m : OUTPUT_MODE_CHOICES) EXPECT_EQ(c.checked(m.id), m.id == s.mode_button);
    // Compares each box with the set, so a box wrongly left on fails as well as one missing.
    for (int b : boxes) EXPECT_EQ(c.checked(b), s.on.count(b) == 1) << b;
    // An empty output name is replaced by a default when the page is shown, and storing the page
    // then puts that name into the record.
    EXPECT_EQ(c.text(IDC_PREF_OUTPUT_NAME), "output.wav");
  }
  // A gathered text comes back in the sheet's order, meaning the same.
  GuiSettings g;
  PlayerSettings p;
  p.opt_playmode = "aSs1lx";
  FakeControls c;
  fill_page(PAGE_OUTPUT, c, g, p, PreferenceSheetState{});
  store_page(PAGE_OUTPUT, c, g, p, PreferenceSheetState{});
  // The letters after the mode are put in a fixed order: encoding, size, sign, byte swap,
  // channels.
  EXPECT_EQ(p.opt_playmode, "al1sxS");
  EXPECT_EQ(p.OutputName, "output.wav");
}

TEST(PreferencePages, OutputPageInterlocks) {
  // Each row: a format to start from (as stored), the box clicked, the
  // format stored afterwards.
  struct Click {
    const char* from;
    int box;
    const char* stored;
  };
  // uLaw and ALaw allow just 8 bits, unsigned and no byte swap, so choosing one forces these:
  // "wl1sxS" becomes "wA8uS". In turn 16 bits, signed or byte swap drops back to linear. Paired
  // boxes are never both clear: clearing one checks its partner.
  const Click clicks[] = {
      {"wl1sS", IDC_PREF_ULAW, "wU8uS"},
      {"wl1sxS", IDC_PREF_ALAW, "wA8uS"},
      {"wU8uS", IDC_PREF_ALAW, "wA8uS"},
      {"wU8uS", IDC_PREF_ULAW, "wl8uS"},    // uLaw cleared: linear
      {"wl1sS", IDC_PREF_LINEAR, "wl1sS"},  // linear cannot be cleared
      {"wU8uS", IDC_PREF_LINEAR, "wl8uS"},
      {"wU8uS", IDC_PREF_16BITS, "wl1uS"},
      {"wl1sS", IDC_PREF_16BITS, "wl8sS"},  // 16 bits cleared: 8 bits
      {"wl1sS", IDC_PREF_8BITS, "wl8sS"},
      {"wU8uS", IDC_PREF_8BITS, "wl1uS"},  // 8 bits cleared: 16 bits, linear
      {"wU8uS", IDC_PREF_SIGNED, "wl8sS"},
      {"wl1sS", IDC_PREF_SIGNED, "wl1uS"},
      {"wU8uS", IDC_PREF_UNSIGNED, "wl8sS"},  // unsigned cleared: signed
      {"wl1sS", IDC_PREF_UNSIGNED, "wl1uS"},
      {"wU8uS", IDC_PREF_BYTESWAP, "wl8uxS"},
      {"wl1sxS", IDC_PREF_BYTESWAP, "wl1sS"},
      {"wA8uS", IDC_PREF_BYTESWAP, "wl8uxS"},
      {"wl1sS", IDC_PREF_STEREO, "wl1sM"},
      {"wl1sM", IDC_PREF_MONO, "wl1sS"},
      {"wl1sS", IDC_PREF_MONO, "wl1sM"},
  };
  // Each row has records and controls of its own, so the result depends on the one click and the
  // starting format.
  for (const Click& k : clicks) {
    SCOPED_TRACE(testing::Message() << k.from << " " << k.box);
    GuiSettings g;
    PlayerSettings p;
    PreferenceSheetState sheet;
    p.opt_playmode = k.from;
    FakeControls c;
    fill_page(PAGE_OUTPUT, c, g, p, sheet);
    c.click(PAGE_OUTPUT, k.box, g, p, sheet);
    store_page(PAGE_OUTPUT, c, g, p, sheet);
    EXPECT_EQ(p.opt_playmode, k.stored);
  }
  // uLaw, then 16 bits: 16 bits and linear, uLaw gone.
  GuiSettings g;
  PlayerSettings p;
  PreferenceSheetState sheet;
  p.opt_playmode = "wl1sS";
  FakeControls c;
  fill_page(PAGE_OUTPUT, c, g, p, sheet);
  c.click(PAGE_OUTPUT, IDC_PREF_ULAW, g, p, sheet);
  c.click(PAGE_OUTPUT, IDC_PREF_16BITS, g, p, sheet);
  EXPECT_TRUE(c.checked(IDC_PREF_16BITS));
  EXPECT_TRUE(c.checked(IDC_PREF_LINEAR));
  EXPECT_FALSE(c.checked(IDC_PREF_ULAW));
  store_page(PAGE_OUTPUT, c, g, p, sheet);
  // uLaw had turned the sign to unsigned, and going on to 16 bits doesn't bring signed back, so
  // the text isn't the "wl1sS" of the start.
  EXPECT_EQ(p.opt_playmode, "wl1uS");

  // The rate buttons fill the rate edit.
  for (const Choice& r : RATE_BUTTONS) {
    // Called directly and not through click(), because a push button has no check to toggle.
    page_clicked(PAGE_OUTPUT, r.id, c, g, p, sheet);
    store_page(PAGE_OUTPUT, c, g, p, sheet);
    EXPECT_EQ(p.output_rate, r.value);
  }
  EXPECT_EQ(RATE_BUTTONS[0].value, 11025);
  EXPECT_EQ(RATE_BUTTONS[9].value, 48000);
  // The mode buttons give their letters.
  c.choose(PAGE_OUTPUT, IDC_PREF_MODE_RAW,
           {IDC_PREF_MODE_AUDIO, IDC_PREF_MODE_WAVE, IDC_PREF_MODE_LIST, IDC_PREF_MODE_RAW,
            IDC_PREF_MODE_SUN, IDC_PREF_MODE_AIFF},
           g, p, sheet);
  store_page(PAGE_OUTPUT, c, g, p, sheet);
  // Just the mode letter is checked, as the rest of the text comes from the clicks above.
  EXPECT_EQ(p.opt_playmode[0], 'r');
}

TEST(PreferencePages, EditNumbers) {
  struct Case {
    const char* text;
    int as_signed, as_unsigned;
  };
  // The whole text must be a number: spaces around it and a sign are allowed, but "12ab" gives 0
  // and not 12. Values too large are held to the limits of int, and without a sign allowed a
  // negative number gives 0. The smallest int is written as a difference because 2147483648
  // doesn't fit an int literal.
  const Case cases[] = {
      {"12", 12, 12},
      {" 7 ", 7, 7},
      {"-3", -3, 0},
      {"+4", 4, 4},
      {"", 0, 0},
      {"abc", 0, 0},
      {"12ab", 0, 0},
      {"-", 0, 0},
      {"99999999999", 2147483647, 2147483647},
      {"-99999999999", -2147483647 - 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_number(c.text, true), c.as_signed) << c.text;
    EXPECT_EQ(edit_number(c.text, false), c.as_unsigned) << c.text;
  }
}

TEST(PreferencePages, IniMenuAnswers) {
  // A null answer means that the command may go ahead. A false first argument decides alone, so
  // the message about the dialog comes up just when that argument is true.
  EXPECT_STREQ(load_ini_refusal(false, false), "Can't load Ini file.");
  EXPECT_STREQ(load_ini_refusal(false, true), "Can't load Ini file.");
  EXPECT_STREQ(load_ini_refusal(true, true), "Can't load Ini file while preference dialog.");
  EXPECT_EQ(load_ini_refusal(true, false), nullptr);
  EXPECT_STREQ(save_ini_refusal(true), "Can't Save Ini file while preference dialog.");
  EXPECT_EQ(save_ini_refusal(false), nullptr);
}

TEST(PreferencePages, DeleteButton) {
  TempDir dir("sondrel-prefs-");
  std::string report;
  const char* caption = nullptr;
  EXPECT_FALSE(delete_output_file("", &report, &caption));
  EXPECT_FALSE(delete_output_file(dir.file("missing.wav"), &report, &caption));
  // A folder is refused like an empty or a missing name, and the line below makes sure that it is
  // still there.
  EXPECT_FALSE(delete_output_file(dir.path.string(), &report, &caption));
  EXPECT_TRUE(std::filesystem::exists(dir.path));
  const std::string wav = dir.file("out.wav");
  // The stream is a temporary and closes at the end of this statement. Windows would not delete a
  // file that is still open.
  std::ofstream(wav) << "RIFF";
  ASSERT_TRUE(delete_output_file(wav, &report, &caption));
  EXPECT_FALSE(std::filesystem::exists(wav));
  // The report and the caption for the message box come back through the pointers, so the caller
  // can show them.
  EXPECT_EQ(report, "Delete file " + wav + " !");
  EXPECT_STREQ(caption, "Delete!");
}

// The sheet's working records through the apply step: what a page stored
// is in force afterwards, and the working records are gathered again.
TEST(PreferencePages, StoredPagesGoIntoForce) {
  Player p;
  auto r = std::make_unique<RecordingInterface>();
  // The player takes over the interface here, and r is empty from this line on.
  p.core.interfaces.push_back(std::move(r));
  p.core.pause_after_messages = false;
  init_drivers(p);
  p.out.play_mode = find_play_mode(p, 'w');
  // Set before gather_player(), which copies it into the working record. The output page then
  // shows it as 44100.
  p.out.play_mode->rate = 44100;
  SettingsStore store;
  TempDir dir("sondrel-prefs-");
  // Both ini files point into the scratch folder, so that nothing of this test reaches the
  // settings of a real user, and saving by itself is turned off below.
  store.ini_path = dir.file("sondrelw.ini");
  store.window_ini_path = dir.file("sondrel_window.ini");
  gather_player(p, store.player_working);
  store.gui_working.IniFileAutoSave = 0;

  PreferenceSheetState sheet;
  // One set of controls per page, as the pages of a sheet each keep their own.
  FakeControls output, effect, channel;
  fill_page(PAGE_OUTPUT, output, store.gui_working, store.player_working, sheet);
  EXPECT_EQ(output.text(IDC_PREF_RATE), "44100");
  output.set_text(IDC_PREF_RATE, "22050");
  output.click(PAGE_OUTPUT, IDC_PREF_MONO, store.gui_working, store.player_working, sheet);
  store_page(PAGE_OUTPUT, output, store.gui_working, store.player_working, sheet);
  fill_page(PAGE_EFFECT, effect, store.gui_working, store.player_working, sheet);
  effect.click(PAGE_EFFECT, IDC_PREF_REVERB_GLOBAL, store.gui_working, store.player_working, sheet);
  store_page(PAGE_EFFECT, effect, store.gui_working, store.player_working, sheet);
  // Set before the page is filled, so that it shows the quiet mask and stores the click there,
  // leaving the drum channels alone.
  sheet.channel_mode = CHANNEL_MODE_QUIET;
  fill_page(PAGE_CHANNEL, channel, store.gui_working, store.player_working, sheet);
  channel.click(PAGE_CHANNEL, IDC_PREF_CH01 + 2, store.gui_working, store.player_working, sheet);
  store_page(PAGE_CHANNEL, channel, store.gui_working, store.player_working, sheet);

  // Applied once per visited page: the same settings each time.
  for (int i = 0; i < 3; i++) apply_settings(p, store, AskUser{});
  // The values are read from the player, not from the working record, so they show that the
  // settings were really applied. A repeated apply must leave them the same.
  EXPECT_EQ(p.out.play_mode->rate, 22050);
  EXPECT_EQ(p.out.play_mode->encoding & ENC_MONO, ENC_MONO);
  EXPECT_EQ(p.settings.reverb_control, 2);
  EXPECT_EQ(p.settings.quiet_channels, 1u << 2);
  EXPECT_EQ(store.player_working.output_rate, 22050);
  // After applying, the two records agree, which is the state in which the sheet has no changes
  // left to apply.
  EXPECT_EQ(store.player_current, store.player_working);
}

}  // namespace
