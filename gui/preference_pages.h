// The preference sheet's five pages as data and logic: which control shows
// which field of the working settings records, how a page is filled from the
// records and stored back into them, the interlocks between the controls,
// and the answers of the two ini menu commands.  The window code reaches the
// controls through PageControls, so none of this needs a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/preference_ids.h"
#include "gui/settings_store.h"

inline constexpr const char* PREFERENCE_SHEET_CAPTION = "Sondrel Win32GUI Preference";

enum PreferencePage { PAGE_PLAYER, PAGE_EFFECT, PAGE_MISC, PAGE_OUTPUT, PAGE_CHANNEL, PAGE_COUNT };

struct PreferencePageInfo {
  int dialog;
  const char* title;
};
// In their order on the sheet.
extern const PreferencePageInfo PREFERENCE_PAGES[PAGE_COUNT];

// The controls of one page as the tables use them: check boxes and radio
// buttons by their checked state, edits by their text.
class PageControls {
 public:
  virtual ~PageControls() = default;
  virtual bool checked(int id) const = 0;
  virtual void set_checked(int id, bool on) = 0;
  virtual std::string text(int id) const = 0;
  virtual void set_text(int id, const std::string& text) = 0;
  virtual void enable(int id, bool on) = 0;
};

// What the sheet keeps beside the records.
enum { CHANNEL_MODE_DRUMS = 1, CHANNEL_MODE_DRUM_MASK = 2, CHANNEL_MODE_QUIET = 3 };
struct PreferenceSheetState {
  bool open = false;
  int channel_mode = CHANNEL_MODE_DRUMS;  // the Channel page's mask; 1 when the page is made
};

// ---- the tables ----

// How one control stands for one field.
enum class Binding {
  GuiFlag,          // check box: a GuiSettings flag
  PlayerFlag,       // check box: a PlayerSettings flag
  CtlLetter,        // check box: the letter is among opt_ctl's modifiers
  CtlLetterAbsent,  // check box: checked while the letter is absent
  UnsignedEdit,     // edit: a PlayerSettings integer, read without a sign
  GuiText,          // edit: a GuiSettings text, at most `limit` characters taken
  GuiChoice,        // radio buttons: a GuiSettings integer, one value per button
  PlayerChoice,     // radio buttons: a PlayerSettings integer
};

// One radio button of a choice and the value it stands for.
struct Choice {
  int id;
  int value;
};

struct ControlBinding {
  int id;  // the control (for a choice: its fallback button, below)
  Binding kind;
  int GuiSettings::*gui_int = nullptr;
  int PlayerSettings::*player_int = nullptr;
  std::string GuiSettings::*gui_text = nullptr;
  char letter = 0;
  size_t limit = 0;
  // A choice: its buttons.  A value that no button stands for shows as the
  // button `id`, and `id` is stored when no button is checked.
  const Choice* choices = nullptr;
  size_t choice_count = 0;
};

struct PageBindings {
  const ControlBinding* rows;
  size_t count;
};
// The controls of a page that follow the table rules; the others (chorus,
// reverb, delay, auto reduce, special tone bank, verbosity, output mode and
// format, output name, channels) have the page's own rules.
PageBindings page_bindings(int page);

// The output mode buttons and their letters, first the one that shows an
// unknown letter.
extern const Choice OUTPUT_MODE_CHOICES[6];
// The format boxes with their modifier letters, in the order they are
// stored.
extern const Choice FORMAT_LETTERS[10];
// The rate buttons and the rates they put into the rate edit.
extern const Choice RATE_BUTTONS[10];

// ---- the page operations ----

// Set active: the page's controls from the working records, then its
// interlocks.
void fill_page(int page, PageControls& c, const GuiSettings& gui, const PlayerSettings& player,
               const PreferenceSheetState& sheet);
// Kill active: the controls into the working records.
void store_page(int page, const PageControls& c, GuiSettings& gui, PlayerSettings& player,
                const PreferenceSheetState& sheet);
// A click on (or an edit of) a control, after the control took its new
// state: the interlocks, the rate buttons, the Channel page's mode boxes
// (which store the shown mask first).  False when the control has no rule
// of its own here.
bool page_clicked(int page, int id, PageControls& c, GuiSettings& gui, PlayerSettings& player,
                  PreferenceSheetState& sheet);

// ---- the texts behind the controls ----

// An edit's number as the dialog functions read it: optional blanks, a sign
// when `is_signed`, decimal digits, optional blanks; anything else reads 0.
// Held to the int range.
int edit_number(const std::string& text, bool is_signed);

// Interface flags as letters of opt_ctl (the first character, the
// interface letter, is never touched): setting appends the letter when it is
// absent (while the text has room: at most 15 characters), clearing removes
// its first occurrence.
bool ctl_has_letter(const std::string& opt_ctl, char letter);
void set_ctl_letter(std::string& opt_ctl, char letter, bool on);
// The console verbosity: (number of 'v') - (number of 'q') + 1 among the
// modifiers; storing removes every 'v' and 'q' and appends n - 1 'v' or
// 1 - n 'q' (as many as fit in 15 characters).
int ctl_verbosity(const std::string& opt_ctl);
void set_ctl_verbosity(std::string& opt_ctl, int verbosity);

// ---- the ini menu commands and the output page's DEL ----

// The warning box text (caption "Warning") that refuses "Load ini file" or
// "Save ini file", or null when the command goes ahead.
const char* load_ini_refusal(bool ini_usable, bool sheet_open);
const char* save_ini_refusal(bool sheet_open);

// DEL: the file named by the edit's text (at most 260 characters) is deleted
// when it exists and is not a folder.  Returns false when nothing was tried;
// else true with the report's text and caption ("Delete file %s !",
// "Delete!", or "Can't delete file %s !", "Error!").
bool delete_output_file(const std::string& edit_text, std::string* report, const char** caption);
