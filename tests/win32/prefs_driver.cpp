// Drives the preference sheet of sondrel.exe through Win32 calls only:
// prefs_driver SONDREL_EXE SHOT_FOLDER ARGS...  (ARGS hold "-o FILE.wav").
// First run (the ini question answered No): "Load ini file" is refused; the
// sheet opens from the menu with its five pages (a screenshot of each); the
// ini commands are refused while it is open; Cancel discards an edit; DEL
// deletes the file its edit names and does nothing when the edit is empty;
// then, while a song plays (paused), a change on every page and Apply: the
// song stops and the settings hold (the panel's rate and volume fields, the
// header of the next render); "Save ini file" writes every key, and "Load
// ini file" opens the sheet with what it read.  Second run: no question,
// and the saved settings are in force and on the pages.  Exit status 0 when
// every check held.
#include <windows.h>
// The tab and property sheet messages; after <windows.h>, whose types they use.
#include <commctrl.h>
#include <prsht.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/win32/resource_ids.h"
#include "tests/support/ini_keys.h"
#include "tests/win32/driver_support.h"

using namespace driver;

namespace {

int notices = 0;
HWND main_window = nullptr;
HWND panel = nullptr;

constexpr const char* SHEET_CAPTION = "Sondrel Win32GUI Preference";
// A control that only the page of the same index has.
constexpr int PAGE_MARKS[5] = {IDC_PREF_CONFIG_EDIT, IDC_PREF_REVERB_GLOBAL, IDC_PREF_VOICES,
                               IDC_PREF_RATE, IDC_PREF_QUIET_CHANNEL};

// Answers the start-up question about the ini file with No, and counts it.
void count_notices() {
  if (HWND box = answer_notice()) {
    notices++;
    for (int i = 0; i < 250 && IsWindow(box); i++) Sleep(20);
  }
}

bool panel_has(const char* text) { return text_of(panel).find(text) != std::string::npos; }

void command(int id) { post_command(main_window, id); }

bool equal_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1,
                                                b.c_str(), -1) == CSTR_EQUAL;
}

// ---- the sheet ----

HWND sheet = nullptr;

bool sheet_opens() {
  return wait_for(
      [] {
        sheet = FindWindowA("#32770", SHEET_CAPTION);
        return sheet && IsWindowVisible(sheet);
      },
      10000);
}

bool sheet_closes() {
  return wait_for([] { return !IsWindow(sheet); }, 10000);
}

HWND current_page() {
  return reinterpret_cast<HWND>(send(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, 5000));
}

BOOL CALLBACK count_sheet(HWND w, LPARAM count) {
  char caption[128] = "";
  GetWindowTextA(w, caption, sizeof caption);
  if (std::strcmp(caption, SHEET_CAPTION) == 0 && IsWindowVisible(w))
    ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int sheets_open() {
  int n = 0;
  EnumWindows(count_sheet, reinterpret_cast<LPARAM>(&n));
  return n;
}

// Answers a file dialog with `name` typed into its file name field; true
// when the dialog came and went.
bool answer_file_dialog(const char* title, const std::string& name) {
  HWND dialog = find_box(title);
  if (!dialog) return false;
  HWND field = GetDlgItem(dialog, 0x047c);  // the file name combo box
  if (!field) field = GetDlgItem(dialog, 0x0480);
  send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), 5000);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  return wait_for([&] { return !IsWindow(dialog); }, 10000);
}

// Shows page `index` and returns it (null when it did not come).
HWND show_page(int index) {
  send(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0, 5000);
  HWND page = nullptr;
  wait_for(
      [&] {
        page = current_page();
        return page && GetDlgItem(page, PAGE_MARKS[index]) != nullptr;
      },
      5000);
  return page && GetDlgItem(page, PAGE_MARKS[index]) ? page : nullptr;
}

bool is_checked(HWND page, int id) {
  return send(GetDlgItem(page, id), BM_GETCHECK, 0, 0, 5000) == BST_CHECKED;
}

// A click as the user gives it (the button's own click handling, then its
// notice to the page); false when it did not return (a box opened).
bool click(HWND page, int id) { return send_answered(GetDlgItem(page, id), BM_CLICK, 0, 0, 5000); }

void type_text(HWND page, int id, const std::string& text) {
  send(GetDlgItem(page, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), 5000);
}

std::string edit_text(HWND page, int id) { return text_of(GetDlgItem(page, id)); }

void press(int button) {
  // Posted: OK ends the modal loop, and nothing waits for it here.
  PostMessageA(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}

// ---- the program ----

PROCESS_INFORMATION program{};

bool launch(const std::string& line) {
  if (!start_program(line, &program)) {
    check(false, "program starts", line);
    return false;
  }
  main_window = wait_for_main_window();
  if (!main_window) return false;
  panel = panel_of(main_window);
  check(panel != nullptr, "panel window");
  return panel != nullptr;
}

void end_program() {
  const Ending end = close_program(main_window, program.hProcess);
  check(end.ended && end.status == 0, "closing ends the program with status 0",
        std::to_string(end.status));
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
}

bool time_bar_enabled() { return IsWindowEnabled(GetDlgItem(main_window, IDC_TIME_BAR)) != 0; }

bool pause_pressed() { return button_checked(main_window, IDC_TOOLBAR_MAIN, IDB_PAUSE); }

// Enter on a line of the list window (which is shown for it and hidden
// again): the entry plays whatever the pause flag is.
void play_entry(int index) {
  command(IDM_LIST);
  HWND list = nullptr;
  wait_for(
      [&] {
        list = FindWindowA("#32770", "List Window (Sondrel Win32GUI)");
        return list && IsWindowVisible(list);
      },
      5000);
  HWND box = list ? GetDlgItem(list, IDC_LIST_BOX) : nullptr;
  check(box && wait_for([&] { return SendMessageA(box, LB_GETCOUNT, 0, 0) == 2; }, 10000),
        "list window shows both songs");
  SendMessageA(box, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(box, LB_SETCARETINDEX, static_cast<WPARAM>(index), 0);
  PostMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
  command(IDM_LIST);
}

// ---- WAVE headers ----

struct WaveInfo {
  bool complete = false;  // the header was finished when the file closed
  uint32_t rate = 0;
  uint16_t channels = 0;
};

WaveInfo read_wave(const std::string& path) {
  WaveInfo w;
  const WaveHeader h = read_wave_header(path);
  if (!h.read) return w;
  w.channels = h.channels;
  w.rate = h.rate;
  w.complete = h.data_size != 0xFFFFFFFFu && h.data_size > 0 && h.data_size + 44ull == h.file_size;
  return w;
}

// The header's data length (all ones while the file is being written), or 0
// when there is no header.
uint32_t wave_data_field(const std::string& path) {
  const WaveHeader h = read_wave_header(path);
  return h.read ? h.data_size : 0;
}

// A render that is written to its end.
WaveInfo finished_wave(const std::string& path) {
  WaveInfo w;
  wait_for(
      [&] {
        w = read_wave(path);
        return w.complete;
      },
      120000);
  return w;
}

// ---- the ini file ----

// A key of the ini file as the system's profile functions read it; "?"
// when it is missing.
std::string profile(const std::string& ini, const char* section, const char* key) {
  char value[1024] = "";
  GetPrivateProfileStringA(section, key, "?", value, sizeof value, ini.c_str());
  return value;
}

std::string ctl_letters(const std::string& opt_ctl) {
  return opt_ctl.size() > 1 ? opt_ctl.substr(1) : "";
}

// ---- the two runs ----

// What the first run changes, and the second checks.
struct Saved {
  std::string rate_text = "22050";
  std::string amplification = "90";
  int quiet_channel = 4;  // Ch05
};

void first_run(const std::string& line, const std::string& output, const std::string& ini) {
  const Saved saved;
  if (!launch(line)) return;
  check(wait_for([] { return notices > 0; }, 20000), "the ini question comes at the first start");
  // The first song converts at once; wait for its end.
  const WaveInfo first = finished_wave(output);
  check(first.complete, "the first render finished");
  check(wait_for([] { return !time_bar_enabled(); }, 20000), "idle after the first render");

  // Answered No: nothing to load.
  command(IDM_LOAD_INI);
  check(take_box("Warning") == "Can't load Ini file.", "Load ini file refused before any save");

  // The sheet, its pages and what they show.
  command(IDM_PREFERENCE);
  check(sheet_opens(), "Preference opens the sheet");
  if (!sheet) return;
  check(text_of(sheet) == SHEET_CAPTION, "sheet caption", text_of(sheet));
  HWND tabs = FindWindowExA(sheet, nullptr, WC_TABCONTROLA, nullptr);
  check(tabs && SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) == 5, "five pages");
  const char* const shot_names[5] = {"prefs-player", "prefs-effect", "prefs-misc", "prefs-output",
                                     "prefs-channel"};
  for (int i = 0; i < 5; i++) {
    check(show_page(i) != nullptr, "page shown", shot_names[i]);
    screenshot(shot_names[i]);
  }
  HWND player = show_page(0);
  check(player && !is_checked(player, IDC_PREF_NOT_LOOPING) &&
            !is_checked(player, IDC_PREF_NOT_DRAG_START) && is_checked(player, IDC_PREF_JAPANESE) &&
            is_checked(player, IDC_PREF_INI_AUTO_SAVE),
        "Player page shows the interface flags, the language and auto-save");
  HWND output_page = show_page(3);
  const std::string start_rate = output_page ? edit_text(output_page, IDC_PREF_RATE) : "";
  check(output_page && is_checked(output_page, IDC_PREF_MODE_WAVE) &&
            is_checked(output_page, IDC_PREF_16BITS) && is_checked(output_page, IDC_PREF_STEREO) &&
            is_checked(output_page, IDC_PREF_LINEAR) &&
            edit_text(output_page, IDC_PREF_OUTPUT_NAME) == output,
        "Output page shows the mode, format and file of -Ow",
        edit_text(output_page, IDC_PREF_OUTPUT_NAME));
  check(start_rate == std::to_string(first.rate), "Output page shows the rate of the first render",
        start_rate + " / " + std::to_string(first.rate));
  // The panel's window text holds its fields a line each, without the
  // blank they are drawn with.
  const std::string start_rate_field =
      std::string(5 - std::min<size_t>(5, start_rate.size()), '0') + start_rate + "Hz";
  check(panel_has(start_rate_field.c_str()), "panel shows that rate", text_of(panel));

  // The Config File button (the edit is put back: leaving the page stores
  // it, and Cancel keeps what was stored).
  HWND player_page = show_page(0);
  const std::string config_before = edit_text(player_page, IDC_PREF_CONFIG_EDIT);
  std::string existing = "Z:" + out_folder + "/bin/sondrel.exe";
  for (char& c : existing)
    if (c == '/') c = '\\';
  PostMessageA(GetDlgItem(player_page, IDC_PREF_CONFIG_BUTTON), BM_CLICK, 0, 0);
  check(answer_file_dialog("Open Config File", existing), "Config File opens its dialog");
  check(equal_nocase(edit_text(player_page, IDC_PREF_CONFIG_EDIT), existing),
        "the chosen configuration file", edit_text(player_page, IDC_PREF_CONFIG_EDIT));
  type_text(player_page, IDC_PREF_CONFIG_EDIT, config_before);
  output_page = show_page(3);

  // A second Preference while the sheet is open does nothing; the ini
  // commands are refused.  (The box of the second command also tells that
  // the first one was dealt with.)
  command(IDM_PREFERENCE);
  command(IDM_SAVE_INI);
  check(find_box("Warning") && sheets_open() == 1, "a second Preference opens no second sheet");
  check(take_box("Warning") == "Can't Save Ini file while preference dialog.",
        "Save ini file refused while the sheet is open");

  // An interlock through the window: uLaw, then 16 bits.
  click(output_page, IDC_PREF_ULAW);
  check(is_checked(output_page, IDC_PREF_ULAW) && is_checked(output_page, IDC_PREF_8BITS) &&
            is_checked(output_page, IDC_PREF_UNSIGNED) && !is_checked(output_page, IDC_PREF_LINEAR),
        "uLaw sets 8 bits unsigned");
  click(output_page, IDC_PREF_16BITS);
  check(is_checked(output_page, IDC_PREF_16BITS) && is_checked(output_page, IDC_PREF_LINEAR) &&
            !is_checked(output_page, IDC_PREF_ULAW) && !is_checked(output_page, IDC_PREF_8BITS),
        "16 bits then: linear, uLaw cleared");

  // DEL: the named file goes; an empty edit does nothing.
  const std::string scratch = out_folder + "/scratch.wav";
  if (FILE* f = std::fopen(scratch.c_str(), "wb")) std::fclose(f);
  type_text(output_page, IDC_PREF_OUTPUT_NAME, scratch);
  PostMessageA(GetDlgItem(output_page, IDC_PREF_OUTPUT_DELETE), BM_CLICK, 0, 0);
  const std::string deleted = take_box("Delete!");
  check(deleted == "Delete file " + scratch + " !", "DEL reports the deleted file", deleted);
  check(!file_exists(scratch), "DEL deleted it");
  type_text(output_page, IDC_PREF_OUTPUT_NAME, "");
  check(click(output_page, IDC_PREF_OUTPUT_DELETE) && !FindWindowA("#32770", "Delete!") &&
            !FindWindowA("#32770", "Error!"),
        "DEL with an empty edit does nothing");

  // The file buttons put the chosen names into their edits.
  PostMessageA(GetDlgItem(output_page, IDC_PREF_OUTPUT_BUTTON), BM_CLICK, 0, 0);
  check(answer_file_dialog("Output File", "picked.wav"), "Output File opens its dialog");
  const std::string picked = edit_text(output_page, IDC_PREF_OUTPUT_NAME);
  check(picked.size() > 10 && picked.substr(picked.size() - 10) == "picked.wav",
        "the chosen output file", picked);

  // Cancel discards the page's edits: a rate button, the file name.
  click(output_page, IDC_PREF_RATE_L);
  check(edit_text(output_page, IDC_PREF_RATE) == "11025", "L puts 11025 into the rate edit");
  press(PSBTN_CANCEL);
  check(sheet_closes(), "Cancel closes the sheet");
  command(IDM_PREFERENCE);
  check(sheet_opens(), "the sheet opens again");
  output_page = show_page(3);
  check(output_page && edit_text(output_page, IDC_PREF_RATE) == start_rate &&
            edit_text(output_page, IDC_PREF_OUTPUT_NAME) == output &&
            is_checked(output_page, IDC_PREF_SIGNED) && !is_checked(output_page, IDC_PREF_UNSIGNED),
        "Cancel discarded the edits", edit_text(output_page, IDC_PREF_RATE));
  press(PSBTN_CANCEL);
  check(sheet_closes(), "Cancel closes the sheet again");
  check(panel_has(start_rate_field.c_str()), "the rate in force is unchanged", text_of(panel));

  // A song plays, held by a pause, while the settings are applied.
  command(IDB_PAUSE);
  check(wait_for([] { return pause_pressed(); }, 20000), "paused");
  // The second song is loaded and waits for the pause to end: its output
  // (the first song's file, whole until now) is open again, the header's
  // data length not yet written.
  play_entry(1);
  check(wait_for([&] { return wave_data_field(output) == 0xFFFFFFFFu; }, 30000),
        "the paused song holds its output open");

  command(IDM_PREFERENCE);
  check(sheet_opens(), "the sheet opens while the song plays");
  // A change on every page.
  player = show_page(0);
  click(player, IDC_PREF_NOT_LOOPING);
  click(player, IDC_PREF_INI_AUTO_SAVE);  // off: only "Save ini file" writes the file
  check(is_checked(player, IDC_PREF_NOT_LOOPING) && !is_checked(player, IDC_PREF_INI_AUTO_SAVE),
        "Player page: Not Looping on, Auto Save off");
  HWND effect = show_page(1);
  check(
      effect && is_checked(effect, IDC_PREF_REVERB) && !is_checked(effect, IDC_PREF_REVERB_GLOBAL),
      "Effect page shows reverb control on");
  click(effect, IDC_PREF_REVERB_LEVEL);
  check(IsWindowEnabled(GetDlgItem(effect, IDC_PREF_REVERB_LEVEL_EDIT)) != 0,
        "the level edit opens");
  click(effect, IDC_PREF_REVERB_GLOBAL);
  check(is_checked(effect, IDC_PREF_REVERB_GLOBAL) && !is_checked(effect, IDC_PREF_REVERB_LEVEL) &&
            !IsWindowEnabled(GetDlgItem(effect, IDC_PREF_REVERB_LEVEL_EDIT)),
        "Global Reverb clears Reverb Level and closes its edit");
  HWND misc = show_page(2);
  type_text(misc, IDC_PREF_AMPLIFICATION, saved.amplification);
  output_page = show_page(3);
  click(output_page, IDC_PREF_RATE_M);
  click(output_page, IDC_PREF_MONO);
  const std::string second_output = out_folder + "/rate22.wav";
  DeleteFileA(second_output.c_str());
  type_text(output_page, IDC_PREF_OUTPUT_NAME, second_output);
  check(edit_text(output_page, IDC_PREF_RATE) == saved.rate_text &&
            !is_checked(output_page, IDC_PREF_STEREO),
        "Output page: 22050 Hz, mono");
  HWND channel = show_page(4);
  check(channel && is_checked(channel, IDC_PREF_DRUM_CHANNEL) &&
            is_checked(channel, IDC_PREF_CH01 + 9),
        "Channel page starts on the drum channels (Ch10)");
  click(channel, IDC_PREF_QUIET_CHANNEL);
  check(is_checked(channel, IDC_PREF_QUIET_CHANNEL) &&
            !is_checked(channel, IDC_PREF_DRUM_CHANNEL) && !is_checked(channel, IDC_PREF_CH01 + 9),
        "Quiet Channel shows the quiet mask");
  click(channel, IDC_PREF_CH01 + saved.quiet_channel);
  screenshot("prefs-channel-quiet");

  press(PSBTN_APPLYNOW);
  check(wait_for([&] { return wave_data_field(output) != 0xFFFFFFFFu; }, 30000),
        "Apply stops the playing song: its output is closed");
  check(wait_for([&] { return panel_has("22050Hz"); }, 20000), "the panel shows the new rate",
        text_of(panel));
  check(wait_for([&] { return panel_has("090%"); }, 20000), "the panel shows the new amplification",
        text_of(panel));
  check(IsWindow(sheet) != 0, "Apply keeps the sheet open");
  press(PSBTN_OK);
  check(sheet_closes(), "OK closes the sheet");

  // The next render follows the settings: 22050 Hz, mono, the new file.
  // The queue keeps the order: the pause is lifted before the entry plays.
  command(IDB_PAUSE);
  check(wait_for([] { return !pause_pressed(); }, 20000), "pause lifted");
  play_entry(0);
  const WaveInfo second = finished_wave(second_output);
  check(second.complete && second.rate == 22050 && second.channels == 1,
        "the next render is 22050 Hz mono in the new file",
        std::to_string(second.rate) + " Hz, " + std::to_string(second.channels) + " channels");
  check(wait_for([] { return !time_bar_enabled(); }, 30000), "idle after the second render");
  check(!file_exists(ini), "no ini file yet (answered No, auto-save off)");

  // Save ini file writes every key; the profile functions read them.
  command(IDM_SAVE_INI);
  check(wait_for([&] { return file_exists(ini); }, 10000), "Save ini file writes the file", ini);
  int missing = 0;
  std::string missing_names;
  for (const std::string& k : test_support::ini_gui_keys())
    if (profile(ini, "PLAYER", k.c_str()) == "?") missing++, missing_names += " " + k;
  for (const std::string& k : test_support::ini_player_keys())
    if (profile(ini, "SONDREL", k.c_str()) == "?") missing++, missing_names += " " + k;
  check(missing == 0, "every key is written", missing_names);
  const std::string ctl = profile(ini, "SONDREL", "opt_ctl");
  check(profile(ini, "PLAYER", "IniVersion") == "2.1" &&
            profile(ini, "PLAYER", "IniFileAutoSave") == "0" &&
            profile(ini, "SONDREL", "output_rate") == "22050" &&
            profile(ini, "SONDREL", "amplification") == saved.amplification &&
            profile(ini, "SONDREL", "opt_reverb_control") == "2" &&
            profile(ini, "SONDREL", "quietchannels") == std::to_string(1 << saved.quiet_channel) &&
            profile(ini, "SONDREL", "opt_playmode") == "wMs1l" &&
            profile(ini, "SONDREL", "OutputName") == second_output && !ctl.empty() &&
            ctl[0] == 'w' && ctl_letters(ctl).find('l') == std::string::npos &&
            ctl_letters(ctl).find('d') != std::string::npos,
        "the saved values", ctl);

  // Load ini file now opens the sheet with what it read.
  command(IDM_LOAD_INI);
  check(sheet_opens(), "Load ini file opens the sheet");
  command(IDM_LOAD_INI);
  const std::string refused = take_box("Warning");
  screenshot("prefs-loaded");
  check(refused == "Can't load Ini file while preference dialog.",
        "Load ini file refused while the sheet is open", refused);
  output_page = show_page(3);
  check(output_page && edit_text(output_page, IDC_PREF_RATE) == saved.rate_text &&
            is_checked(output_page, IDC_PREF_MONO),
        "the loaded sheet shows the saved output");
  press(PSBTN_CANCEL);
  check(sheet_closes(), "Cancel closes the loaded sheet");
  end_program();
}

void second_run(const std::string& line, const std::string& output) {
  const Saved saved;
  notices = 0;
  DeleteFileA(output.c_str());
  if (!launch(line)) return;
  // The command line names the mode and file; the ini gives the rest.
  const WaveInfo w = finished_wave(output);
  check(w.complete && w.rate == 22050 && w.channels == 1,
        "a fresh start renders with the saved settings",
        std::to_string(w.rate) + " Hz, " + std::to_string(w.channels) + " channels");
  check(notices == 0, "no ini question at the fresh start");
  check(wait_for([] { return panel_has("22050Hz") && panel_has("090%"); }, 20000),
        "the panel shows the saved rate and amplification", text_of(panel));
  check(wait_for([] { return !time_bar_enabled(); }, 30000), "idle after the render");
  command(IDM_PREFERENCE);
  check(sheet_opens(), "the sheet opens");
  HWND player = show_page(0);
  check(player && is_checked(player, IDC_PREF_NOT_LOOPING) &&
            !is_checked(player, IDC_PREF_INI_AUTO_SAVE),
        "Player page reads Not Looping and Auto Save back");
  HWND effect = show_page(1);
  check(effect && is_checked(effect, IDC_PREF_REVERB_GLOBAL),
        "Effect page reads Global Reverb back");
  HWND misc = show_page(2);
  check(misc && edit_text(misc, IDC_PREF_AMPLIFICATION) == saved.amplification,
        "Misc page reads the amplification");
  HWND channel = show_page(4);
  click(channel, IDC_PREF_QUIET_CHANNEL);
  check(is_checked(channel, IDC_PREF_CH01 + saved.quiet_channel) &&
            !is_checked(channel, IDC_PREF_CH01 + 9),
        "Channel page reads the quiet channel back");
  press(PSBTN_CANCEL);
  check(sheet_closes(), "Cancel closes the sheet");
  end_program();
}

}  // namespace

int main(int argc, char** argv) {
  if (!has_arguments(argc, 3, "prefs_driver SONDREL_EXE SHOT_FOLDER ARGS...")) return 2;
  out_folder = argv[2];
  polling.each = count_notices;
  const std::string line = command_line(argv[1], std::vector<std::string>(argv + 3, argv + argc));
  std::string output;
  for (int i = 3; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "-o") == 0) output = argv[i + 1];
  std::string folder = argv[1];
  const size_t cut = folder.find_last_of("/\\");
  folder = cut == std::string::npos ? "." : folder.substr(0, cut);
  const std::string ini = folder + "/sondrelw.ini";
  check(!output.empty(), "an output file is named");
  check(!file_exists(ini), "the program starts without an ini file", ini);
  DeleteFileA(output.c_str());

  first_run(line, output, ini);
  if (failures == 0) second_run(line, output);
  return finish();
}
