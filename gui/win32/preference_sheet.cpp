// The preference sheet's windows: five property-sheet pages whose controls
// the page tables fill and store.
#include "gui/win32/preference_sheet.h"

#include <commctrl.h>
#include <commdlg.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// "MS P Mincho" in Shift_JIS.
constexpr const char* JAPANESE_EDIT_FACE = "\x82\x6c\x82\x72 \x82\x6f\x96\xbe\x92\xa9";
// The size counts the closing null, so a control's text is read up to 1023 characters and the rest
// is cut.
constexpr size_t EDIT_TEXT_MAX = 1024;

// A page's controls through the dialog functions.
class DialogControls final : public PageControls {
 public:
  explicit DialogControls(HWND d) : d_(d) {}
  bool checked(int id) const override { return IsDlgButtonChecked(d_, id) == BST_CHECKED; }
  void set_checked(int id, bool on) override {
    CheckDlgButton(d_, id, on ? BST_CHECKED : BST_UNCHECKED);
  }
  std::string text(int id) const override {
    char buffer[EDIT_TEXT_MAX] = "";
    GetDlgItemTextA(d_, id, buffer, static_cast<int>(sizeof buffer));
    return buffer;
  }
  void set_text(int id, const std::string& text) override { SetDlgItemTextA(d_, id, text.c_str()); }
  void enable(int id, bool on) override { EnableWindow(GetDlgItem(d_, id), on ? TRUE : FALSE); }

 private:
  HWND d_;
};

// A dialog procedure's own return value just says that the message was handled. The sheet reads
// its answer from DWLP_MSGRESULT, so this must be set before page_notice returns TRUE.
void answer(HWND d, LONG_PTR result) { SetWindowLongPtrA(d, DWLP_MSGRESULT, result); }

}  // namespace

PreferenceSheet::PreferenceSheet(SettingsStore& store, HINSTANCE instance,
                                 std::function<void()> apply)
    : store_(store), instance_(instance), apply_(std::move(apply)) {
  // The windows keep the addresses of these entries as their user data, so the object must stay in
  // place while a sheet is up. Being a member array and not copyable ensures the entries do not
  // move on their own.
  for (int i = 0; i < PAGE_COUNT; i++) pages_[i] = Page{this, i};
}

PreferenceSheet::~PreferenceSheet() { release_font(); }

void PreferenceSheet::release_font() {
  // WM_SETFONT does not hand the font over to the control, so it is deleted here, once the pages
  // using it are gone. The null makes a second call harmless and tells page_created to make a new
  // font.
  if (edit_font_) DeleteObject(edit_font_);
  edit_font_ = nullptr;
}

bool PreferenceSheet::english() const {
  // Reads the settings in force, not the working ones, so a language picked in the sheet does not
  // change the edit font until it has come into force.
  return store_.gui_in_force.PlayerLanguage == PLAYER_LANGUAGE_ENGLISH;
}

void PreferenceSheet::open(HWND owner) {
  // PropertySheetA runs its own message loop, so the command that opens the sheet can arrive again
  // during the call below. The flag is set before the loop and cleared after it.
  if (state_.open) return;
  state_.open = true;
  store_.sheet_changed = true;
  PROPSHEETPAGEA pages[PAGE_COUNT] = {};
  for (int i = 0; i < PAGE_COUNT; i++) {
    PROPSHEETPAGEA& p = pages[i];
    p.dwSize = sizeof p;
    p.dwFlags = PSP_USETITLE;
    p.hInstance = instance_;
    p.pszTemplate = MAKEINTRESOURCEA(PREFERENCE_PAGES[i].dialog);
    p.pszTitle = PREFERENCE_PAGES[i].title;
    p.pfnDlgProc = page_proc;
    // The sheet passes this structure to WM_INITDIALOG, where page_proc takes the Page out of
    // lParam and keeps it as the window's user data.
    p.lParam = reinterpret_cast<LPARAM>(&pages_[i]);
  }
  PROPSHEETHEADERA h = {};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.hwndParent = owner;
  h.hInstance = instance_;
  h.pszCaption = PREFERENCE_SHEET_CAPTION;
  h.nPages = PAGE_COUNT;
  h.nStartPage = 0;
  h.ppsp = pages;
  PropertySheetA(&h);
  store_.sheet_changed = false;
  state_.open = false;
}

INT_PTR CALLBACK PreferenceSheet::page_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
    auto* page = reinterpret_cast<Page*>(psp->lParam);
    SetWindowLongPtrA(d, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    page->sheet->page_created(d, page->index);
    return TRUE;
  }
  auto* page = reinterpret_cast<Page*>(GetWindowLongPtrA(d, GWLP_USERDATA));
  // Messages sent before WM_INITDIALOG find no user data yet and are left to the default handling.
  if (!page) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      page->sheet->page_command(d, page->index, LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_NOTIFY:
      return page->sheet->page_notice(d, page->index, reinterpret_cast<const NMHDR*>(lp)->code);
  }
  return FALSE;
}

void PreferenceSheet::page_created(HWND d, int page) {
  // The first page made creates the font and later pages share it. The negative height asks for
  // characters 18 units high, not a cell of 18.
  if (!edit_font_)
    edit_font_ = CreateFontA(-18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             VARIABLE_PITCH | FF_DONTCARE,
                             english() ? "Times New Roman" : JAPANESE_EDIT_FACE);
  switch (page) {
    case PAGE_PLAYER:
      SendDlgItemMessageA(d, IDC_PREF_CONFIG_EDIT, WM_SETFONT, reinterpret_cast<WPARAM>(edit_font_),
                          FALSE);
      // The first page is made with the sheet: Apply is on from the start.
      mark_changed(d);
      break;
    case PAGE_OUTPUT:
      SendDlgItemMessageA(d, IDC_PREF_OUTPUT_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(edit_font_),
                          FALSE);
      break;
    case PAGE_CHANNEL:
      // Pages are made anew for each sheet, so the channel page starts in drum mode again whenever
      // a new sheet first shows it.
      state_.channel_mode = CHANNEL_MODE_DRUMS;
      break;
  }
}

void PreferenceSheet::mark_changed(HWND d) {
  store_.sheet_changed = true;
  PropSheet_Changed(GetParent(d), d);
}

void PreferenceSheet::page_command(HWND d, int page, int id, int code) {
  // Writing an edit's text from code can raise EN_CHANGE too, for instance while page_notice fills
  // a page with working_lock held. This path must therefore not take that lock.
  if (code == EN_CHANGE) {
    mark_changed(d);
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_PREF_CONFIG_BUTTON:
      if (page == PAGE_PLAYER) choose_config_file(d);
      break;
    case IDC_PREF_OUTPUT_BUTTON:
      if (page == PAGE_OUTPUT) choose_output_file(d);
      break;
    case IDC_PREF_OUTPUT_DELETE:
      if (page == PAGE_OUTPUT) delete_output(d);
      break;
    // Clicks on the remaining controls go to the page tables, which may change both working
    // records, so one lock covers the whole call.
    default: {
      DialogControls c(d);
      std::lock_guard<std::mutex> hold(store_.working_lock);
      page_clicked(page, id, c, store_.gui_working, store_.player_working, state_);
      break;
    }
  }
  mark_changed(d);
}

INT_PTR PreferenceSheet::page_notice(HWND d, int page, UINT code) {
  switch (code) {
    // The controls are filled again at each activation, so a page shows what the working records
    // hold now, including changes made since it was last seen.
    case PSN_SETACTIVE: {
      DialogControls c(d);
      std::lock_guard<std::mutex> hold(store_.working_lock);
      fill_page(page, c, store_.gui_working, store_.player_working, state_);
      answer(d, 0);
      return TRUE;
    }
    // The sheet sends this when the user leaves a page and also before PSN_APPLY, so the working
    // records already hold the active page's controls when apply_ runs. The answer FALSE lets the
    // page go.
    case PSN_KILLACTIVE: {
      DialogControls c(d);
      std::lock_guard<std::mutex> hold(store_.working_lock);
      store_page(page, c, store_.gui_working, store_.player_working, state_);
      answer(d, FALSE);
      return TRUE;
    }
    // Each page created so far gets this notice: with three pages visited, apply_ runs three
    // times. The changed mark is cleared on the player page's turn alone.
    case PSN_APPLY:
      apply_();
      if (page == PAGE_PLAYER) {
        PropSheet_UnChanged(GetParent(d), d);
        store_.sheet_changed = false;
      }
      answer(d, PSNRET_NOERROR);
      return TRUE;
    case PSN_RESET:
      store_.sheet_changed = false;
      return TRUE;
  }
  return FALSE;
}

namespace {

// A file dialog for the name in edit control `edit` of page `d`, starting
// from that name; the chosen name goes back into the control.
void ask_file_name(HWND d, int edit, const char* filter, const char* title,
                   const std::string& folder, DWORD flags, bool save) {
  std::vector<char> name(MAX_PATH + 1, '\0');
  GetDlgItemTextA(d, edit, name.data(), static_cast<int>(name.size()));
  OPENFILENAMEA f = {};
  f.lStructSize = sizeof f;
  f.hwndOwner = d;
  f.lpstrFilter = filter;
  f.lpstrFile = name.data();
  f.nMaxFile = static_cast<DWORD>(name.size());
  f.lpstrTitle = title;
  // A null folder leaves the choice of starting folder to the dialog.
  f.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  f.Flags = flags;
  // Both dialogs return zero on cancel or failure, and the control then keeps its old name.
  if (save ? GetSaveFileNameA(&f) : GetOpenFileNameA(&f)) SetDlgItemTextA(d, edit, name.data());
}

}  // namespace

void PreferenceSheet::choose_config_file(HWND d) {
  // Label and pattern alternate, each ended by a null. The last written null and the literal's own
  // one together end the list.
  static const char filter[] = "config file\0*.cfg;*.config\0all files\0*.*\0";
  std::string folder;
  {
    // The lock covers just the copy, because the dialog stays up for as long as the user likes and
    // runs a message loop meanwhile.
    std::lock_guard<std::mutex> hold(store_.working_lock);
    folder = store_.gui_working.ConfigFileOpenDir;
  }
  ask_file_name(d, IDC_PREF_CONFIG_EDIT, filter, "Open Config File", folder,
                OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, false);
}

void PreferenceSheet::choose_output_file(HWND d) {
  static const char filter[] =
      "wave file\0*.wav;*.wave;*.aif;*.aiff;*.aifc;*.au;*.snd;*.audio\0all files\0*.*\0";
  ask_file_name(d, IDC_PREF_OUTPUT_NAME, filter, "Output File", "",
                OFN_EXPLORER | OFN_HIDEREADONLY, true);
}

void PreferenceSheet::delete_output(HWND d) {
  char name[EDIT_TEXT_MAX] = "";
  // The name comes from the control, not the working record, so a name just typed counts even
  // before the page is stored.
  GetDlgItemTextA(d, IDC_PREF_OUTPUT_NAME, name, static_cast<int>(sizeof name));
  std::string report;
  const char* caption = nullptr;
  if (delete_output_file(name, &report, &caption))
    MessageBoxA(nullptr, report.c_str(), caption, MB_OK);
}
