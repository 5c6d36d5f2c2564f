// The preference pages' tables, their fill and store rules and their
// interlocks.
#include "gui/preference_pages.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <type_traits>

#include "platform/platform.h"

// Moves settings between the two settings records and the controls of five preference pages.
// Simple fields are described by binding tables, which fill_rows and store_rows walk; values
// spread over several controls have their own fill and store functions, run after the rows.
// fill_page goes from settings to controls, store_page goes back, and page_clicked keeps dependent
// controls consistent in between. The Channel page shows one of three masks at a time, chosen by
// the sheet's channel_mode, so fill, store and click must agree on that mode.
static_assert(std::is_same_v<int32_t, int>, "allocate_cache_size is bound as an int field");

const PreferencePageInfo PREFERENCE_PAGES[PAGE_COUNT] = {
    {IDD_PREF_PLAYER, "Player"}, {IDD_PREF_EFFECT, "Effect"},   {IDD_PREF_MISC, "Misc"},
    {IDD_PREF_OUTPUT, "Output"}, {IDD_PREF_CHANNEL, "Channel"},
};

// The values are the first character of opt_playmode. A letter not listed here shows as the
// IDC_PREF_MODE_AUDIO button.
const Choice OUTPUT_MODE_CHOICES[6] = {
    {IDC_PREF_MODE_AUDIO, 'd'}, {IDC_PREF_MODE_WAVE, 'w'}, {IDC_PREF_MODE_LIST, 'l'},
    {IDC_PREF_MODE_RAW, 'r'},   {IDC_PREF_MODE_SUN, 'u'},  {IDC_PREF_MODE_AIFF, 'a'},
};

// The table order is the order in which store_output appends the modifiers: wave mode with linear,
// 16 bits, signed and stereo checked gives "wl1sS".
const Choice FORMAT_LETTERS[10] = {
    {IDC_PREF_ULAW, 'U'},     {IDC_PREF_ALAW, 'A'},     {IDC_PREF_LINEAR, 'l'},
    {IDC_PREF_8BITS, '8'},    {IDC_PREF_16BITS, '1'},   {IDC_PREF_SIGNED, 's'},
    {IDC_PREF_UNSIGNED, 'u'}, {IDC_PREF_BYTESWAP, 'x'}, {IDC_PREF_STEREO, 'S'},
    {IDC_PREF_MONO, 'M'},
};

// A click on one of these only writes its value into the rate edit; output_rate is stored from
// that edit through OUTPUT_ROWS.
const Choice RATE_BUTTONS[10] = {
    {IDC_PREF_RATE_L, 11025},  {IDC_PREF_RATE_M, 22050},  {IDC_PREF_RATE_H, 44100},
    {IDC_PREF_RATE_4, 4000},   {IDC_PREF_RATE_8, 8000},   {IDC_PREF_RATE_16, 16000},
    {IDC_PREF_RATE_24, 24000}, {IDC_PREF_RATE_32, 32000}, {IDC_PREF_RATE_40, 40000},
    {IDC_PREF_RATE_48, 48000},
};

namespace {

// Bounds the whole of opt_ctl, interface letter included. Both set_ctl_letter and
// set_ctl_verbosity stop adding at this length.
constexpr size_t CTL_TEXT_MAX = INI_SHORT_FIELD - 1;
constexpr size_t PATH_EDIT_MAX = 260;
constexpr size_t OUTPUT_NAME_MAX = 288;
constexpr const char* OUTPUT_NAME_SHOWN_EMPTY = "output.wav";

constexpr Choice LANGUAGE_CHOICES[] = {
    {IDC_PREF_JAPANESE, PLAYER_LANGUAGE_JAPANESE},
    {IDC_PREF_ENGLISH, PLAYER_LANGUAGE_ENGLISH},
};
constexpr Choice DEFAULT_MID_CHOICES[] = {
    {IDC_PREF_MID_GM, 0x7E},
    {IDC_PREF_MID_GS, 0x41},
    {IDC_PREF_MID_XG, 0x43},
};
constexpr Choice DELAY_CHOICES[] = {
    {IDC_PREF_DELAY_LEFT, 0},
    {IDC_PREF_DELAY_RIGHT, 1},
    {IDC_PREF_DELAY_ROTATE, 2},
};

// These helpers fill ControlBinding by position, with null for the member pointers a kind does not
// use. A change in the order of its fields must be repeated in each helper.
constexpr ControlBinding gui_flag(int id, int GuiSettings::*m) { return {id, Binding::GuiFlag, m}; }
constexpr ControlBinding player_flag(int id, int PlayerSettings::*m) {
  return {id, Binding::PlayerFlag, nullptr, m};
}
constexpr ControlBinding letter(int id, char c) {
  return {id, Binding::CtlLetter, nullptr, nullptr, nullptr, c};
}
// The control states the opposite of the letter: it is checked while the letter is missing from
// opt_ctl, and checking it takes the letter out.
constexpr ControlBinding letter_absent(int id, char c) {
  return {id, Binding::CtlLetterAbsent, nullptr, nullptr, nullptr, c};
}
constexpr ControlBinding number(int id, int PlayerSettings::*m) {
  return {id, Binding::UnsignedEdit, nullptr, m};
}
constexpr ControlBinding gui_text(int id, std::string GuiSettings::*m, size_t limit) {
  return {id, Binding::GuiText, nullptr, nullptr, m, 0, limit};
}
// For choices the id slot holds the fallback button, not a control of its own: it is shown when no
// button has the stored value, and its value is stored when no button is checked.
template <size_t N>
constexpr ControlBinding gui_choice(int fallback, int GuiSettings::*m, const Choice (&c)[N]) {
  return {fallback, Binding::GuiChoice, m, nullptr, nullptr, 0, 0, c, N};
}
template <size_t N>
constexpr ControlBinding player_choice(int fallback, int PlayerSettings::*m, const Choice (&c)[N]) {
  return {fallback, Binding::PlayerChoice, nullptr, m, nullptr, 0, 0, c, N};
}

const ControlBinding PLAYER_ROWS[] = {
    gui_text(IDC_PREF_CONFIG_EDIT, &GuiSettings::ConfigFile, PATH_EDIT_MAX),
    letter(IDC_PREF_AUTO_QUIT, 'x'),
    letter(IDC_PREF_AUTO_UNIQ, 'u'),
    letter(IDC_PREF_AUTO_REFINE, 'R'),
    letter(IDC_PREF_NOT_CONTINUE, 'C'),
    letter_absent(IDC_PREF_NOT_DRAG_START, 'd'),
    letter_absent(IDC_PREF_NOT_LOOPING, 'l'),
    gui_choice(IDC_PREF_JAPANESE, &GuiSettings::PlayerLanguage, LANGUAGE_CHOICES),
    gui_flag(IDC_PREF_RECURSIVE, &GuiSettings::SeachDirRecursive),
    gui_flag(IDC_PREF_DOC_INDEPENDENT, &GuiSettings::DocWndIndependent),
    gui_flag(IDC_PREF_INI_AUTO_SAVE, &GuiSettings::IniFileAutoSave),
};

// Only fields with one control each are listed. Chorus, reverb and the delay mode pack several
// controls into one int and are handled by fill_effect and store_effect.
const ControlBinding EFFECT_ROWS[] = {
    number(IDC_PREF_DELAY_MSEC, &PlayerSettings::effect_lr_delay_msec),
    number(IDC_PREF_NOISE_SHAPING, &PlayerSettings::noise_sharp_type),
    player_flag(IDC_PREF_MODULATION_WHEEL, &PlayerSettings::opt_modulation_wheel),
    player_flag(IDC_PREF_PORTAMENTO, &PlayerSettings::opt_portamento),
    player_flag(IDC_PREF_NRPN_VIBRATO, &PlayerSettings::opt_nrpn_vibrato),
    player_flag(IDC_PREF_CHANNEL_PRESSURE, &PlayerSettings::opt_channel_pressure),
    player_flag(IDC_PREF_OVERLAP_VOICE, &PlayerSettings::opt_overlap_voice_allow),
    player_flag(IDC_PREF_TRACE_TEXT, &PlayerSettings::opt_trace_text_meta_event),
    number(IDC_PREF_MODIFY_RELEASE, &PlayerSettings::modify_release),
};

const ControlBinding MISC_ROWS[] = {
    number(IDC_PREF_VOICES, &PlayerSettings::voices),
    number(IDC_PREF_AMPLIFICATION, &PlayerSettings::amplification),
    player_flag(IDC_PREF_FREE_INSTRUMENTS, &PlayerSettings::free_instruments_afterwards),
    player_flag(IDC_PREF_ANTIALIASING, &PlayerSettings::antialiasing_allowed),
    player_flag(IDC_PREF_REALTIME_LOAD, &PlayerSettings::opt_realtime_playing),
    number(IDC_PREF_CACHE_SIZE, &PlayerSettings::allocate_cache_size),
    number(IDC_PREF_DEFAULT_TONEBANK, &PlayerSettings::default_tonebank),
    player_choice(IDC_PREF_MID_GM, &PlayerSettings::opt_default_mid, DEFAULT_MID_CHOICES),
    letter(IDC_PREF_CTL_TRACE, 't'),
    number(IDC_PREF_CONTROL_RATIO, &PlayerSettings::control_ratio),
};

const ControlBinding OUTPUT_ROWS[] = {
    number(IDC_PREF_RATE, &PlayerSettings::output_rate),
};

std::string decimal(long v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", v);
  return buffer;
}

std::string cut(const std::string& text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

// The button of a choice for a value (the fallback when none stands for it).
int choice_button(const Choice* choices, size_t n, int fallback, int value) {
  for (size_t i = 0; i < n; i++)
    if (choices[i].value == value) return choices[i].id;
  return fallback;
}

// Sets every button of the group, so the previous choice is cleared even where the controls do not
// exclude each other.
void show_choice(PageControls& c, const Choice* choices, size_t n, int button) {
  for (size_t i = 0; i < n; i++) c.set_checked(choices[i].id, choices[i].id == button);
}

// The value of the checked button (the fallback's when none is checked).
int chosen(const PageControls& c, const Choice* choices, size_t n, int fallback) {
  for (size_t i = 0; i < n; i++)
    if (c.checked(choices[i].id)) return choices[i].value;
  // The fallback is a button id, so a second search is needed to turn it into a value; 0 results
  // only if that id is not in the table.
  for (size_t i = 0; i < n; i++)
    if (choices[i].id == fallback) return choices[i].value;
  return 0;
}

// The kind decides which member pointer may be used, since the others in the row are null. A new
// kind needs a case both here and in store_rows.
void fill_rows(PageBindings rows, PageControls& c, const GuiSettings& gui,
               const PlayerSettings& player) {
  for (size_t i = 0; i < rows.count; i++) {
    const ControlBinding& b = rows.rows[i];
    switch (b.kind) {
      case Binding::GuiFlag:
        c.set_checked(b.id, gui.*b.gui_int != 0);
        break;
      case Binding::PlayerFlag:
        c.set_checked(b.id, player.*b.player_int != 0);
        break;
      case Binding::CtlLetter:
        c.set_checked(b.id, ctl_has_letter(player.opt_ctl, b.letter));
        break;
      case Binding::CtlLetterAbsent:
        c.set_checked(b.id, !ctl_has_letter(player.opt_ctl, b.letter));
        break;
      case Binding::UnsignedEdit:
        c.set_text(b.id, decimal(player.*b.player_int));
        break;
      case Binding::GuiText:
        c.set_text(b.id, gui.*b.gui_text);
        break;
      case Binding::GuiChoice:
        show_choice(c, b.choices, b.choice_count,
                    choice_button(b.choices, b.choice_count, b.id, gui.*b.gui_int));
        break;
      case Binding::PlayerChoice:
        show_choice(c, b.choices, b.choice_count,
                    choice_button(b.choices, b.choice_count, b.id, player.*b.player_int));
        break;
    }
  }
}

// Writes every bound field, changed by the user or not, so the controls must have been filled
// before they are stored.
void store_rows(PageBindings rows, const PageControls& c, GuiSettings& gui,
                PlayerSettings& player) {
  for (size_t i = 0; i < rows.count; i++) {
    const ControlBinding& b = rows.rows[i];
    switch (b.kind) {
      case Binding::GuiFlag:
        gui.*b.gui_int = c.checked(b.id) ? 1 : 0;
        break;
      case Binding::PlayerFlag:
        player.*b.player_int = c.checked(b.id) ? 1 : 0;
        break;
      case Binding::CtlLetter:
        set_ctl_letter(player.opt_ctl, b.letter, c.checked(b.id));
        break;
      case Binding::CtlLetterAbsent:
        set_ctl_letter(player.opt_ctl, b.letter, !c.checked(b.id));
        break;
      case Binding::UnsignedEdit:
        // Text that is not a plain unsigned number is stored as 0; "12x" and "-5" both give 0.
        player.*b.player_int = edit_number(c.text(b.id), false);
        break;
      case Binding::GuiText:
        gui.*b.gui_text = cut(c.text(b.id), b.limit);
        break;
      case Binding::GuiChoice:
        gui.*b.gui_int = chosen(c, b.choices, b.choice_count, b.id);
        break;
      case Binding::PlayerChoice:
        player.*b.player_int = chosen(c, b.choices, b.choice_count, b.id);
        break;
    }
  }
}

// ---- Effect ----

// A level edit that reads 0 when the page shows is set to 1.
void level_at_least_one(PageControls& c, int edit) {
  if (edit_number(c.text(edit), true) == 0) c.set_text(edit, "1");
}

// The edit needs both boxes: with the effect off it stays disabled even if the level box is still
// checked. The checks themselves are left alone, so turning the effect back on brings the former
// choice back.
void chorus_interlock(PageControls& c) {
  const bool on = c.checked(IDC_PREF_CHORUS);
  c.enable(IDC_PREF_CHORUS_LEVEL, on);
  c.enable(IDC_PREF_CHORUS_LEVEL_EDIT, on && c.checked(IDC_PREF_CHORUS_LEVEL));
}

// Global and level are both enabled whenever reverb is on; keeping them from being checked
// together is the work of effect_clicked.
void reverb_interlock(PageControls& c) {
  const bool on = c.checked(IDC_PREF_REVERB);
  c.enable(IDC_PREF_REVERB_GLOBAL, on);
  c.enable(IDC_PREF_REVERB_LEVEL, on);
  c.enable(IDC_PREF_REVERB_LEVEL_EDIT, on && c.checked(IDC_PREF_REVERB_LEVEL));
}

void delay_interlock(PageControls& c) {
  bool any = false;
  for (const Choice& d : DELAY_CHOICES) any = any || c.checked(d.id);
  // Guarantees a checked direction even while the delay is off, so that switching it on has a
  // choice to show.
  if (!any) c.set_checked(IDC_PREF_DELAY_ROTATE, true);
  const bool on = c.checked(IDC_PREF_DELAY);
  for (const Choice& d : DELAY_CHOICES) c.enable(d.id, on);
  c.enable(IDC_PREF_DELAY_MSEC, on);
}

void fill_effect(PageControls& c, const PlayerSettings& p) {
  // The setting's sign carries the mode: 0 is off, a positive value is on, and a negative value is
  // on with its magnitude as the level. For example -40 checks both boxes and shows "40".
  const int chorus = p.opt_chorus_control;
  c.set_checked(IDC_PREF_CHORUS, chorus != 0);
  c.set_checked(IDC_PREF_CHORUS_LEVEL, chorus < 0);
  if (chorus < 0) c.set_text(IDC_PREF_CHORUS_LEVEL_EDIT, decimal(-static_cast<long>(chorus)));
  // A level of 0 negated is still 0, the value for off, so the edit starts from 1 even when the
  // level is not in use and the edit was empty.
  level_at_least_one(c, IDC_PREF_CHORUS_LEVEL_EDIT);

  const int reverb = p.opt_reverb_control;
  c.set_checked(IDC_PREF_REVERB, reverb != 0);
  // Reverb adds a mode to the chorus scheme: 1 is plain on, 2 or more is global, and a negative
  // value holds a level.
  c.set_checked(IDC_PREF_REVERB_GLOBAL, reverb >= 2);
  c.set_checked(IDC_PREF_REVERB_LEVEL, reverb < 0);
  if (reverb < 0) c.set_text(IDC_PREF_REVERB_LEVEL_EDIT, decimal(-static_cast<long>(reverb)));
  level_at_least_one(c, IDC_PREF_REVERB_LEVEL_EDIT);

  c.set_checked(IDC_PREF_DELAY, p.effect_lr_mode >= 0);
  // With the delay off there is no direction to show, so the buttons are left as they are and
  // delay_interlock picks rotate if none is checked.
  if (p.effect_lr_mode >= 0)
    show_choice(c, DELAY_CHOICES, std::size(DELAY_CHOICES),
                choice_button(DELAY_CHOICES, std::size(DELAY_CHOICES), IDC_PREF_DELAY_ROTATE,
                              p.effect_lr_mode));

  // The interlocks read the boxes set above, so they have to come last.
  chorus_interlock(c);
  reverb_interlock(c);
  delay_interlock(c);
}

void store_effect(const PageControls& c, PlayerSettings& p) {
  // The reverse of fill_effect: an edit of "40" with both boxes checked is stored as -40, and
  // chorus on without a level as 1.
  if (!c.checked(IDC_PREF_CHORUS))
    p.opt_chorus_control = 0;
  else if (c.checked(IDC_PREF_CHORUS_LEVEL))
    p.opt_chorus_control = -edit_number(c.text(IDC_PREF_CHORUS_LEVEL_EDIT), true);
  else
    p.opt_chorus_control = 1;

  // Global is tested before level, so it wins if both boxes are checked.
  if (!c.checked(IDC_PREF_REVERB))
    p.opt_reverb_control = 0;
  else if (c.checked(IDC_PREF_REVERB_GLOBAL))
    p.opt_reverb_control = 2;
  else if (c.checked(IDC_PREF_REVERB_LEVEL))
    p.opt_reverb_control = -edit_number(c.text(IDC_PREF_REVERB_LEVEL_EDIT), true);
  else
    p.opt_reverb_control = 1;

  // A negative mode means the delay is off; the direction is then not kept in the settings.
  p.effect_lr_mode = c.checked(IDC_PREF_DELAY)
                         ? chosen(c, DELAY_CHOICES, std::size(DELAY_CHOICES), IDC_PREF_DELAY_ROTATE)
                         : -1;
}

bool effect_clicked(int id, PageControls& c) {
  switch (id) {
    case IDC_PREF_CHORUS:
    case IDC_PREF_CHORUS_LEVEL:
      chorus_interlock(c);
      return true;
    case IDC_PREF_REVERB_GLOBAL:
      // The partner box is cleared before the interlock runs, because the interlock enables the
      // level edit according to the level box. Unchecking either box does not check the other,
      // which leaves plain reverb.
      if (c.checked(id)) c.set_checked(IDC_PREF_REVERB_LEVEL, false);
      reverb_interlock(c);
      return true;
    case IDC_PREF_REVERB_LEVEL:
      if (c.checked(id)) c.set_checked(IDC_PREF_REVERB_GLOBAL, false);
      reverb_interlock(c);
      return true;
    case IDC_PREF_REVERB:
      reverb_interlock(c);
      return true;
    // A click on a direction runs the interlock too, so rotate comes back if the click left none
    // checked.
    case IDC_PREF_DELAY:
    case IDC_PREF_DELAY_LEFT:
    case IDC_PREF_DELAY_RIGHT:
    case IDC_PREF_DELAY_ROTATE:
      delay_interlock(c);
      return true;
    default:
      return false;
  }
}

// ---- Misc ----

void special_tonebank_interlock(PageControls& c) {
  c.enable(IDC_PREF_SPECIAL_TONEBANK_EDIT, c.checked(IDC_PREF_SPECIAL_TONEBANK));
}

void fill_misc(PageControls& c, const PlayerSettings& p) {
  c.set_checked(IDC_PREF_AUTO_REDUCE, p.reduce_voice_threshold != 0);
  c.set_checked(IDC_PREF_SPECIAL_TONEBANK, p.special_tonebank >= 0);
  // An unset tone bank is -1 in the settings; the edit shows it as 0 and is disabled by the
  // interlock below.
  c.set_text(IDC_PREF_SPECIAL_TONEBANK_EDIT, decimal(std::max(p.special_tonebank, 0)));
  c.set_text(IDC_PREF_VERBOSITY, decimal(ctl_verbosity(p.opt_ctl)));
  special_tonebank_interlock(c);
}

void store_misc(const PageControls& c, PlayerSettings& p) {
  const bool reduce = c.checked(IDC_PREF_AUTO_REDUCE);
  // Both fields follow the one box and are written together. fill_misc reads only the threshold,
  // and takes any value but 0 as checked.
  p.reduce_voice_threshold = reduce ? -1 : 0;
  p.auto_reduce_polyphony = reduce ? 1 : 0;
  p.special_tonebank = c.checked(IDC_PREF_SPECIAL_TONEBANK)
                           ? edit_number(c.text(IDC_PREF_SPECIAL_TONEBANK_EDIT), true)
                           : -1;
  // Runs after store_rows has put the 't' letter into opt_ctl. The string is rebuilt with its
  // other letters kept, so the verbosity letters get only the room that remains.
  set_ctl_verbosity(p.opt_ctl, edit_number(c.text(IDC_PREF_VERBOSITY), true));
}

// ---- Output ----

bool has_modifier(const std::string& playmode, char m) {
  // The search starts after the mode letter, because letters have two meanings: 'u' is Sun output
  // in first place and unsigned after it, and 'l' is list or linear in the same way.
  return playmode.size() > 1 && playmode.find(m, 1) != std::string::npos;
}

void fill_output(PageControls& c, const PlayerSettings& p) {
  const std::string& m = p.opt_playmode;
  // An empty play mode gives 0, which matches no button and so falls back to IDC_PREF_MODE_AUDIO.
  const int mode_letter = m.empty() ? 0 : static_cast<unsigned char>(m[0]);
  show_choice(c, OUTPUT_MODE_CHOICES, std::size(OUTPUT_MODE_CHOICES),
              choice_button(OUTPUT_MODE_CHOICES, std::size(OUTPUT_MODE_CHOICES),
                            IDC_PREF_MODE_AUDIO, mode_letter));
  // 'U' wins over 'A', and missing modifiers mean linear, 8 bits, unsigned, not swapped and
  // stereo. So "w1s" shows wave, linear, 16 bits, signed and stereo, while "w" alone shows 8 bits
  // unsigned.
  const bool ulaw = has_modifier(m, 'U');
  const bool alaw = !ulaw && has_modifier(m, 'A');
  c.set_checked(IDC_PREF_ULAW, ulaw);
  c.set_checked(IDC_PREF_ALAW, alaw);
  c.set_checked(IDC_PREF_LINEAR, !ulaw && !alaw);
  const bool wide = has_modifier(m, '1');
  c.set_checked(IDC_PREF_16BITS, wide);
  c.set_checked(IDC_PREF_8BITS, !wide);
  const bool is_signed = has_modifier(m, 's');
  c.set_checked(IDC_PREF_SIGNED, is_signed);
  c.set_checked(IDC_PREF_UNSIGNED, !is_signed);
  c.set_checked(IDC_PREF_BYTESWAP, has_modifier(m, 'x'));
  const bool mono = has_modifier(m, 'M');
  c.set_checked(IDC_PREF_MONO, mono);
  c.set_checked(IDC_PREF_STEREO, !mono);
  c.set_text(IDC_PREF_OUTPUT_NAME, p.OutputName.empty() ? OUTPUT_NAME_SHOWN_EMPTY : p.OutputName);
}

void store_output(const PageControls& c, PlayerSettings& p) {
  // The mode letter must go first, since the readers skip position 0 when they look for modifiers.
  std::string m(1, static_cast<char>(chosen(c, OUTPUT_MODE_CHOICES, std::size(OUTPUT_MODE_CHOICES),
                                            IDC_PREF_MODE_AUDIO)));
  for (const Choice& f : FORMAT_LETTERS)
    if (c.checked(f.id)) m += static_cast<char>(f.value);
  p.opt_playmode = m;
  p.OutputName = cut(c.text(IDC_PREF_OUTPUT_NAME), OUTPUT_NAME_MAX);
}

// Leaves sample size, sign and byte order alone, so a caller can drop uLaw or aLaw without
// disturbing what the user just set.
void set_linear(PageControls& c) {
  c.set_checked(IDC_PREF_ULAW, false);
  c.set_checked(IDC_PREF_ALAW, false);
  c.set_checked(IDC_PREF_LINEAR, true);
}

// uLaw or aLaw chosen: 8-bit unsigned, not swapped.
void set_law(PageControls& c, int law, int other) {
  c.set_checked(law, true);
  c.set_checked(other, false);
  c.set_checked(IDC_PREF_LINEAR, false);
  c.set_checked(IDC_PREF_8BITS, true);
  c.set_checked(IDC_PREF_16BITS, false);
  c.set_checked(IDC_PREF_SIGNED, false);
  c.set_checked(IDC_PREF_UNSIGNED, true);
  c.set_checked(IDC_PREF_BYTESWAP, false);
}

// Sets the pair from one flag, then drops any law encoding, since set_law ties those to unsigned
// samples.
void set_signed(PageControls& c, bool on) {
  c.set_checked(IDC_PREF_SIGNED, on);
  c.set_checked(IDC_PREF_UNSIGNED, !on);
  set_linear(c);
}

bool output_clicked(int id, PageControls& c) {
  for (const Choice& r : RATE_BUTTONS)
    if (r.id == id) {
      c.set_text(IDC_PREF_RATE, decimal(r.value));
      return true;
    }
  // Taken as the state after the click; the cases below set the opposite button from it.
  const bool now = c.checked(id);
  switch (id) {
    case IDC_PREF_LINEAR:
      // Linear cannot be cleared directly.
      set_linear(c);
      return true;
    case IDC_PREF_ULAW:
      // Unchecking a law returns to linear, so one of the three encodings stays chosen.
      if (now)
        set_law(c, IDC_PREF_ULAW, IDC_PREF_ALAW);
      else
        set_linear(c);
      return true;
    case IDC_PREF_ALAW:
      if (now)
        set_law(c, IDC_PREF_ALAW, IDC_PREF_ULAW);
      else
        set_linear(c);
      return true;
    // Going to 16 bits, by checking this or by clearing 8 bits below, ends uLaw and aLaw because
    // they need 8 bits. Going to 8 bits leaves the encoding as it is.
    case IDC_PREF_16BITS:
      c.set_checked(IDC_PREF_8BITS, !now);
      if (now) set_linear(c);
      return true;
    case IDC_PREF_8BITS:
      c.set_checked(IDC_PREF_16BITS, !now);
      if (!now) set_linear(c);
      return true;
    case IDC_PREF_SIGNED:
      set_signed(c, now);
      return true;
    case IDC_PREF_UNSIGNED:
      set_signed(c, !now);
      return true;
    // Either way the box goes, the encoding becomes linear; the law encodings have this box
    // cleared.
    case IDC_PREF_BYTESWAP:
      set_linear(c);
      return true;
    case IDC_PREF_STEREO:
      c.set_checked(IDC_PREF_MONO, !now);
      return true;
    case IDC_PREF_MONO:
      c.set_checked(IDC_PREF_STEREO, !now);
      return true;
    default:
      return false;
  }
}

// ---- Channel ----

uint32_t PlayerSettings::*channel_mask(int mode) {
  // Gives a pointer to member, so that filling and storing select the same field from the same
  // mode. A mode not named here selects the drum channels.
  switch (mode) {
    case CHANNEL_MODE_DRUM_MASK:
      return &PlayerSettings::default_drumchannel_mask;
    case CHANNEL_MODE_QUIET:
      return &PlayerSettings::quietchannels;
    default:
      return &PlayerSettings::default_drumchannels;
  }
}

constexpr Choice CHANNEL_MODES[] = {
    {IDC_PREF_DRUM_CHANNEL, CHANNEL_MODE_DRUMS},
    {IDC_PREF_DRUM_MASK, CHANNEL_MODE_DRUM_MASK},
    {IDC_PREF_QUIET_CHANNEL, CHANNEL_MODE_QUIET},
};

// Bit 0 belongs to IDC_PREF_CH01 and the other channels follow by adding to that id, so the 32 ids
// must be consecutive. A mask of 0x200 checks just the box at IDC_PREF_CH01 + 9.
void fill_channel(PageControls& c, const PlayerSettings& p, int mode) {
  for (const Choice& m : CHANNEL_MODES) c.set_checked(m.id, m.value == mode);
  const uint32_t mask = p.*channel_mask(mode);
  for (int ch = 0; ch < 32; ch++) c.set_checked(IDC_PREF_CH01 + ch, (mask >> ch) & 1u);
}

// Builds the mask from zero and replaces the whole field, so `mode` must be the one the boxes were
// filled for; another mode would overwrite the wrong mask.
void store_channel(const PageControls& c, PlayerSettings& p, int mode) {
  uint32_t mask = 0;
  for (int ch = 0; ch < 32; ch++)
    if (c.checked(IDC_PREF_CH01 + ch)) mask |= 1u << ch;
  p.*channel_mask(mode) = mask;
}

}  // namespace

// A page without rows gets a null table with count 0, which the row loops pass over without
// touching it.
PageBindings page_bindings(int page) {
  switch (page) {
    case PAGE_PLAYER:
      return {PLAYER_ROWS, std::size(PLAYER_ROWS)};
    case PAGE_EFFECT:
      return {EFFECT_ROWS, std::size(EFFECT_ROWS)};
    case PAGE_MISC:
      return {MISC_ROWS, std::size(MISC_ROWS)};
    case PAGE_OUTPUT:
      return {OUTPUT_ROWS, std::size(OUTPUT_ROWS)};
    default:
      return {nullptr, 0};
  }
}

void fill_page(int page, PageControls& c, const GuiSettings& gui, const PlayerSettings& player,
               const PreferenceSheetState& sheet) {
  fill_rows(page_bindings(page), c, gui, player);
  switch (page) {
    case PAGE_EFFECT:
      fill_effect(c, player);
      break;
    case PAGE_MISC:
      fill_misc(c, player);
      break;
    case PAGE_OUTPUT:
      fill_output(c, player);
      break;
    case PAGE_CHANNEL:
      fill_channel(c, player, sheet.channel_mode);
      break;
    default:
      break;
  }
}

void store_page(int page, const PageControls& c, GuiSettings& gui, PlayerSettings& player,
                const PreferenceSheetState& sheet) {
  store_rows(page_bindings(page), c, gui, player);
  switch (page) {
    case PAGE_EFFECT:
      store_effect(c, player);
      break;
    case PAGE_MISC:
      store_misc(c, player);
      break;
    case PAGE_OUTPUT:
      store_output(c, player);
      break;
    case PAGE_CHANNEL:
      store_channel(c, player, sheet.channel_mode);
      break;
    default:
      break;
  }
}

// Returns true when the click was handled here. Clicks on the Effect, Misc and Output pages change
// only controls, and the settings wait for store_page; a mode click on the Channel page also
// writes to `player`.
bool page_clicked(int page, int id, PageControls& c, GuiSettings&, PlayerSettings& player,
                  PreferenceSheetState& sheet) {
  switch (page) {
    case PAGE_EFFECT:
      return effect_clicked(id, c);
    case PAGE_MISC:
      if (id != IDC_PREF_SPECIAL_TONEBANK) return false;
      special_tonebank_interlock(c);
      return true;
    case PAGE_OUTPUT:
      return output_clicked(id, c);
    case PAGE_CHANNEL:
      for (const Choice& m : CHANNEL_MODES)
        if (m.id == id) {
          // The boxes still show the old mode, so they are stored under it before channel_mode
          // changes. With the order reversed, the old mode's checks would go into the new mode's
          // mask; without the store they would be lost on the refill.
          store_channel(c, player, sheet.channel_mode);
          sheet.channel_mode = m.value;
          fill_channel(c, player, sheet.channel_mode);
          return true;
        }
      return false;
    default:
      return false;
  }
}

// Accepts spaces or tabs around an optional sign and decimal digits. Empty text, a sign alone or
// other characters give 0, so a caller cannot tell these from a typed 0. With `is_signed` false a
// minus sign gives 0 too, though a plus is accepted.
int edit_number(const std::string& text, bool is_signed) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-' && !is_signed) return 0;
    negative = text[i] == '-';
    i++;
  }
  const size_t digits = i;
  long long v = 0;
  // The cap keeps a long run of digits from overflowing: the value before each step is at most
  // 2^40, and ten times that fits in long long. It is still above the int range, so "3000000000"
  // ends as INT_MAX.
  for (; i < n && text[i] >= '0' && text[i] <= '9'; i++)
    v = std::min<long long>(v * 10 + (text[i] - '0'), 1LL << 40);
  if (i == digits) return 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
  // Anything left after the trailing blanks rejects the whole text, so "12 3" is 0 and not 12.
  if (i != n) return 0;
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Position 0 is the interface letter and is not an option, so a match there does not count.
bool ctl_has_letter(const std::string& opt_ctl, char letter) {
  return opt_ctl.size() > 1 && opt_ctl.find(letter, 1) != std::string::npos;
}

void set_ctl_letter(std::string& opt_ctl, char letter, bool on) {
  if (opt_ctl.empty()) return;  // no interface letter to follow
  const size_t at = opt_ctl.find(letter, 1);
  // A letter already present is not added twice, and a string at the limit stays as it is, so the
  // option then remains unset.
  if (on && at == std::string::npos && opt_ctl.size() < CTL_TEXT_MAX) opt_ctl += letter;
  if (!on && at != std::string::npos) opt_ctl.erase(at, 1);
}

// Each 'v' raises the level and each 'q' lowers it, starting from 1: the options "vvq" give 2.
// With no options the level is 1.
int ctl_verbosity(const std::string& opt_ctl) {
  if (opt_ctl.size() < 2) return 1;
  const auto v = std::count(opt_ctl.begin() + 1, opt_ctl.end(), 'v');
  const auto q = std::count(opt_ctl.begin() + 1, opt_ctl.end(), 'q');
  return static_cast<int>(v - q + 1);
}

// Drops the old 'v' and 'q' letters, keeps the rest in order and appends one kind only. For the
// options "tvq", level 3 gives "tvv", level 1 gives "t" and level 0 gives "tq", which
// ctl_verbosity reads back as the same levels.
void set_ctl_verbosity(std::string& opt_ctl, int verbosity) {
  if (opt_ctl.empty()) return;
  std::string s(1, opt_ctl[0]);
  for (size_t i = 1; i < opt_ctl.size(); i++)
    if (opt_ctl[i] != 'v' && opt_ctl[i] != 'q') s += opt_ctl[i];
  // Letters beyond the 15 the field holds are left out.
  const long long wanted = verbosity >= 2 ? verbosity - 1LL : 1LL - verbosity;
  const char c = verbosity >= 2 ? 'v' : 'q';
  // The other letters take precedence; if they already fill the field, the room is 0 and no
  // verbosity letter is written. The test also keeps the unsigned subtraction from wrapping.
  const size_t room = CTL_TEXT_MAX > s.size() ? CTL_TEXT_MAX - s.size() : 0;
  s.append(static_cast<size_t>(std::min<long long>(wanted, static_cast<long long>(room))), c);
  opt_ctl = std::move(s);
}

// Null means loading may go ahead. An unusable file is reported first, even if the sheet is open
// as well.
const char* load_ini_refusal(bool ini_usable, bool sheet_open) {
  if (!ini_usable) return "Can't load Ini file.";
  if (sheet_open) return "Can't load Ini file while preference dialog.";
  return nullptr;
}

const char* save_ini_refusal(bool sheet_open) {
  return sheet_open ? "Can't Save Ini file while preference dialog." : nullptr;
}

// The return value tells whether a deletion was tried, not whether it succeeded: a failed one also
// returns true, with the error text and caption. For an empty name, a missing file or a directory
// it returns false and leaves `report` and `caption` unwritten, so the caller must not read them
// then.
bool delete_output_file(const std::string& edit_text, std::string* report, const char** caption) {
  const std::string name = cut(edit_text, PATH_EDIT_MAX);
  if (name.empty() || !platform::file_exists(name.c_str()) || platform::is_directory(name.c_str()))
    return false;
  const bool deleted = std::remove(name.c_str()) == 0;
  *report = (deleted ? "Delete file " : "Can't delete file ") + name + " !";
  *caption = deleted ? "Delete!" : "Error!";
  return true;
}
