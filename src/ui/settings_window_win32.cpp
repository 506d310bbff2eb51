/*
 * Implements the settings window on Win32 as one top-level window. Every control is a direct
 * child, built from WindowLayout and kept in step with Settings through WindowBinding over the
 * Win32Controls view. settingChanged and runLogChanged only post private messages; the window
 * thread then refreshes the bound controls or the virtual run-log list. Control notifications are
 * routed by each control's layout role, either to the binding or to the save, picture, link and
 * notice actions. State is created together with the window object and reached from the window
 * procedure through GWLP_USERDATA.
 */
#include "ui/settings_window_win32.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "ui/dialogs_win32.h"
#include "ui/help_text.h"
#include "ui/links.h"
#include "ui/links_win32.h"
#include "ui/picture_box_gdiplus_win32.h"
#include "ui/save_notice.h"
#include "ui/window_binding.h"
#include "ui/window_layout.h"
#include "win32_support.h"

#include <commctrl.h>

namespace morvane {
namespace {

using win32::GbkFromWide;
using win32::WideFromGbk;

constexpr wchar_t kWindowClass[] = L"MorvaneSettingsWindow";
// Private wake-up messages for the window thread. kRunLogChanged is coalesced through
// logUpdatePending; kSettingsChanged is posted only when the binding asks for it.
constexpr UINT kRunLogChanged = WM_APP + 1;
constexpr UINT kSettingsChanged = WM_APP + 2;
constexpr UINT_PTR kScheduleTimer = 1;
// events.timerTick runs about once a minute on the window thread, whether the window is shown or
// not.
constexpr UINT kScheduleTimerPeriodMs = 60000;
// A list-only combo box is created with the height of its dropped-down list;
// the closed box takes the font's height.
constexpr int kComboListHeight = 200;

struct NativeClass {
  const wchar_t* name;
  DWORD style, exStyle;
};

// Labels, group boxes and check boxes are transparent: the tab control beneath
// paints the page.
NativeClass NativeClassOf(const ControlSpec& control, bool wrap) {
  switch (control.kind) {
    case ControlKind::tabs:
      return {WC_TABCONTROLW, WS_TABSTOP, 0};
    case ControlKind::groupBox:
      return {L"BUTTON", BS_GROUPBOX, WS_EX_TRANSPARENT};
    case ControlKind::label:
      // A one-line label is cut at its right edge rather than wrapped under the controls below it.
      return {L"STATIC", static_cast<DWORD>(((control.style & kMultiLine) ? SS_LEFT : SS_LEFTNOWORDWRAP) | SS_NOPREFIX),
              WS_EX_TRANSPARENT};
    case ControlKind::button:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::checkBox:
      return {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, WS_EX_TRANSPARENT};
    case ControlKind::edit: {
      // Multi-line boxes wrap their lines, so they scroll only vertically.
      DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
      // The multi-line style replaces the single-line one outright. When the box must not wrap,
      // ES_AUTOHSCROLL is added back, because lacking it is what makes an edit box wrap; setText
      // relies on this.
      if (control.style & kMultiLine) style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      if ((control.style & kMultiLine) && !wrap) style |= ES_AUTOHSCROLL | WS_HSCROLL;
      if (control.style & kVScroll) style |= WS_VSCROLL;
      return {L"EDIT", style, WS_EX_CLIENTEDGE};
    }
    case ControlKind::comboList:
      return {L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::picture:
      return {L"STATIC", SS_BITMAP | SS_CENTERIMAGE, WS_EX_TRANSPARENT};
    case ControlKind::reportList:
      // LVS_OWNERDATA makes the list virtual. It holds only a row count and asks for each cell
      // through LVN_GETDISPINFOW, which logCell answers.
      return {WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER, 0};
  }
  return {L"STATIC", 0, 0};
}

// Every control is a child of the window itself, so all notifications come
// there; a control "in" a tab page or group box is placed at that box's corner
// plus its own offset.
HWND CreateControl(HWND window, const ControlSpec& control, const std::string& caption, bool wrap, HFONT font) {
  HINSTANCE module = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window, GWLP_HINSTANCE));
  const NativeClass native = NativeClassOf(control, wrap);
  const ControlRect rect = WindowRect(control);
  // Only the list-only combo box takes kComboListHeight; every other control uses its layout
  // height.
  const int height = control.kind == ControlKind::comboList ? kComboListHeight : rect.height;
  HWND child = ::CreateWindowExW(native.exStyle, native.name, WideFromGbk(caption).c_str(),
                                 WS_CHILD | WS_CLIPSIBLINGS | native.style, rect.x, rect.y, rect.width, height, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), module, nullptr);
  ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The default limit would cut longer texts passed in through setText.
  if (control.kind == ControlKind::edit) ::SendMessageW(child, EM_SETLIMITTEXT, 0, 0);  // no limit
  return child;
}

// GetWindowTextLengthW may overstate the length. The buffer gets room for the terminator and is
// then cut to what GetWindowTextW actually copied.
std::string ControlText(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return GbkFromWide(text);
}

// The window's controls as the binding sees them.
class Win32Controls final : public ControlView {
 public:
  // Must come before any other call, because item() looks controls up under window_.
  void attach(HWND window) { window_ = window; }
  ~Win32Controls() override {
    // The view owns the last bitmap it handed to the picture box and deletes it along with itself.
    if (bitmap_) ::DeleteObject(bitmap_);
  }

  std::string text(int id) override { return ControlText(item(id)); }
  void setText(int id, std::string_view text) override {
    HWND box = item(id);
    const ControlSpec* spec = FindControl(id);
    if (spec && spec->kind == ControlKind::edit && (spec->style & kMultiLine)) {
      // Only multi-line edit boxes are checked. When WrapsLines for the new text differs from the
      // box's current mode, the box is rebuilt before the text is set.
      const bool wrap = WrapsLines(text);
      // A box wraps exactly when it lacks ES_AUTOHSCROLL, as NativeClassOf builds it.
      const bool wraps = !(::GetWindowLongW(box, GWL_STYLE) & ES_AUTOHSCROLL);
      // An edit box cannot change between wrapping and not once created.
      if (wrap != wraps) box = recreate(box, *spec, wrap);
    }
    ::SetWindowTextW(box, WideFromGbk(text).c_str());
  }
  bool isChecked(int id) override { return ::SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void setChecked(int id, bool on) override {
    ::SendMessageW(item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected.
  int selected(int id) override { return static_cast<int>(::SendMessageW(item(id), CB_GETCURSEL, 0, 0)); }
  void setItems(int id, const std::vector<ComboItem>& items) override {
    HWND combo = item(id);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const ComboItem& entry : items) {
      const std::wstring text = WideFromGbk(entry.text);
      // The box has no CBS_SORT, so an item's index follows insertion order. A negative result
      // means the item was not added, and it gets no value.
      const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (at >= 0) ::SendMessageW(combo, CB_SETITEMDATA, at, static_cast<LPARAM>(entry.value));
    }
  }
  // An index of -1 clears the selection.
  void select(int id, int index) override {
    ::SendMessageW(item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  bool showPicture(int id, const std::string& bytes) override {
    HWND box = item(id);
    const ControlSpec* spec = FindControl(id);
    // The bitmap is a square whose side is the layout width of the box.
    HBITMAP bitmap = DecodePictureBitmap(bytes, spec ? spec->rect.width : 0, ::GetSysColor(COLOR_BTNFACE));
    ::SendMessageW(box, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    // The new bitmap is set before the old one is deleted, so the box never holds a deleted
    // handle. A nullptr bitmap empties the box.
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = bitmap;
    ::InvalidateRect(box, nullptr, TRUE);
    // False when the bytes were empty or did not decode; the box is then shown empty.
    return bitmap != nullptr;
  }

 private:
  HWND item(int id) const { return ::GetDlgItem(window_, id); }

  // The same box in the same place, with the same page state and z-order.
  HWND recreate(HWND old, const ControlSpec& spec, bool wrap) {
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(old, WM_GETFONT, 0, 0));
    // The old font carries over. The new box starts empty, because setText fills it right after.
    HWND box = CreateControl(window_, spec, "", wrap, font);
    ::SetWindowPos(box, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (::IsWindowVisible(old)) ::ShowWindow(box, SW_SHOW);
    if (::GetFocus() == old) ::SetFocus(box);
    ::DestroyWindow(old);
    return box;
  }

  HWND window_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace

// Shared by the window thread and the callers of the public methods. window and logUpdatePending
// are atomics because exists, show, settingChanged and runLogChanged read or change them without
// the window thread.
struct Win32SettingsWindow::State {
  Settings& settings;
  RunLog& runLog;
  WindowEvents& events;
  const PublisherTexts publisher;
  Win32Controls controls;
  // Declared after controls, so it is built with a fully constructed view.
  WindowBinding binding{settings, controls};

  std::atomic<HWND> window{nullptr};
  std::atomic<bool> logUpdatePending{false};
  // Window thread only from here on.
  HWND tabs = nullptr;
  HWND logList = nullptr;
  std::wstring logText;  // keeps the text handed to the list alive until its next request

  State(Settings& s, RunLog& r, WindowEvents& e, PublisherTexts p)
      : settings(s), runLog(r), events(e), publisher(std::move(p)) {}

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void command(HWND hwnd, int id, int code);
  void createControls(HWND hwnd);
  std::string captionOf(const ControlSpec& control) const;
  void showPage(int page);
  void syncLogList();
  void logCell(NMLVDISPINFOW& info);
  void pickPicture(HWND hwnd);
  void openLink(HWND hwnd, const std::string& link);
};

// The State pointer also becomes the window's creation parameter, so the window procedure reaches
// it through GWLP_USERDATA for as long as the window exists.
Win32SettingsWindow::Win32SettingsWindow(Settings& settings, RunLog& runLog, WindowEvents& events,
                                         PublisherTexts publisher)
    : state_(new State(settings, runLog, events, std::move(publisher))) {}

Win32SettingsWindow::~Win32SettingsWindow() {
  // The window belongs to its thread and cannot be destroyed from here; the
  // state it points at is left to the process.
}

// True only once WM_CREATE has stored the handle, that is, after the controls were built and
// refreshed.
bool Win32SettingsWindow::exists() { return state_->window.load() != nullptr; }

// CreateWindowExW sends WM_CREATE before it returns, so the controls exist and are filled when
// create returns. There is no WS_VISIBLE, so the window stays hidden until show.
void Win32SettingsWindow::create() {
  HMODULE module = win32::ThisModule();
  // The tab, list-view and standard classes must be registered before createControls uses them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &State::Procedure;
  wc.hInstance = module;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);  // fails harmlessly when already registered

  ::CreateWindowExW(0, kWindowClass, WideFromGbk(kWindowCaption).c_str(),
                    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, kWindowX, kWindowY,
                    kWindowWidth, kWindowHeight, nullptr, nullptr, module, state_);
}

// Does nothing before create. SetForegroundWindow also brings an already visible window to the
// front.
void Win32SettingsWindow::show() {
  HWND hwnd = state_->window.load();
  if (!hwnd) return;
  ::ShowWindow(hwnd, SW_SHOW);
  ::SetForegroundWindow(hwnd);
}

void Win32SettingsWindow::settingChanged(const Settings::Change& change) {
  // One wake-up for a burst of writes; before creation, creation shows them all.
  HWND hwnd = state_->window.load();
  // A message is posted only when the binding returns true and the window exists.
  if (state_->binding.settingChanged(change) && hwnd) ::PostMessageW(hwnd, kSettingsChanged, 0, 0);
}

void Win32SettingsWindow::runLogChanged() {
  HWND hwnd = state_->window.load();
  // exchange sets the flag and posts only if it was clear, so several changes give one message.
  if (hwnd && !state_->logUpdatePending.exchange(true)) ::PostMessageW(hwnd, kRunLogChanged, 0, 0);
}

LRESULT CALLBACK Win32SettingsWindow::State::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries the creation parameter. Messages before it go to
  // DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!state) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return state->handle(hwnd, message, wParam, lParam);
}

LRESULT Win32SettingsWindow::State::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The order matters. attach lets the view resolve ids, and then the controls are built. Once
      // window is stored, changes post messages; refreshAll then shows every value written before
      // that.
      controls.attach(hwnd);
      createControls(hwnd);
      window.store(hwnd);
      binding.refreshAll();
      ::SetTimer(hwnd, kScheduleTimer, kScheduleTimerPeriodMs, nullptr);
      return 0;
    case WM_CTLCOLORSTATIC:
      // Transparent labels, check boxes and the empty picture box show the page beneath them.
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    case WM_CLOSE:
      ::ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_TIMER:
      if (wParam == kScheduleTimer) events.timerTick();
      return 0;
    case WM_COMMAND:
      command(hwnd, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case kRunLogChanged:
      // Cleared before syncing, so a change that arrives during the sync posts a fresh message.
      logUpdatePending.store(false);
      syncLogList();
      return 0;
    case kSettingsChanged:
      binding.refreshPending();
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Only the tab change and the virtual list's cell requests are handled. Because every
      // control is a direct child, both arrive here.
      if (header->hwndFrom == tabs && header->code == TCN_SELCHANGE)
        showPage(static_cast<int>(::SendMessageW(tabs, TCM_GETCURSEL, 0, 0)));
      else if (header->hwndFrom == logList && header->code == LVN_GETDISPINFOW)
        logCell(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Bound controls report to the binding only on their own change notification; other notifications
// for them are ignored. All other roles act only on a click.
void Win32SettingsWindow::State::command(HWND hwnd, int id, int code) {
  const ControlSpec* control = FindControl(id);
  if (!control) return;
  switch (control->role) {
    case ControlRole::text:
      if (code == EN_CHANGE) binding.controlChanged(id);
      return;
    case ControlRole::switchBox:
      if (code == BN_CLICKED) binding.controlChanged(id);
      return;
    case ControlRole::choice:
      if (code == CBN_SELCHANGE) binding.controlChanged(id);
      return;
    default:
      break;
  }
  if (code != BN_CLICKED) return;
  switch (control->role) {
    case ControlRole::save: {
      // The save runs on the window thread and blocks it. A non-empty notice means the save failed
      // and the row has already been logged.
      const std::string notice = SaveFromWindow([this] { return events.saveRequested(); }, runLog);
      if (!notice.empty()) ShowNotice(hwnd, notice, std::string(kNoticeCaption));
      break;
    }
    case ControlRole::pickPicture:
      pickPicture(hwnd);
      break;
    case ControlRole::clearPicture:
      binding.pictureCleared();
      break;
    case ControlRole::supportChat:
      OpenAddress(hwnd, SupportChatAddress(publisher.supportContact));
      break;
    case ControlRole::updateLink:
      openLink(hwnd, publisher.updateLink);
      break;
    case ControlRole::tutorialLink:
      openLink(hwnd, publisher.tutorialLink);
      break;
    default:
      break;
  }
}

// Captions not fixed in the layout. The help text and the publisher texts are filled in here, and
// the run-log list gets its name as its window text.
std::string Win32SettingsWindow::State::captionOf(const ControlSpec& control) const {
  switch (control.role) {
    case ControlRole::helpText:
      return WindowHelpText();
    case ControlRole::announcement:
      return publisher.announcementText;
    case ControlRole::supportContact:
      return publisher.supportContact;
    case ControlRole::runLog:
      return std::string(control.name);
    default:
      return std::string(control.caption);
  }
}

namespace {

// 宋体 9 pt, the Chinese system font: the blanks the labels "转发间隔        --"
// and "开始时间           (小时)--停止时间          (小时)" leave for their edit
// boxes are measured in its half-width Latin letters. It is also what the
// default GUI font is on a Chinese Windows; elsewhere that one has no Chinese
// letters of its own.
HFONT WindowFont() {
  // Created once and kept for the process, shared by all controls. Height -12 asks for a 12-pixel
  // character height. If creation fails, the stock GUI font is used.
  static const HFONT font = [] {
    HFONT made = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               WideFromGbk("宋体").c_str());
    return made ? made : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }();
  return font;
}

}  // namespace

void Win32SettingsWindow::State::createControls(HWND hwnd) {
  for (const ControlSpec& control : WindowLayout()) {
    // Every edit box starts out wrapping. setText rebuilds a multi-line box when its text needs
    // the other mode.
    HWND child = CreateControl(hwnd, control, captionOf(control), true, WindowFont());
    // If the layout held several controls of these kinds, the last of each would be kept.
    if (control.kind == ControlKind::tabs) tabs = child;
    if (control.kind == ControlKind::reportList) logList = child;
  }

  // A tab's index is its page number, which showPage compares with control.page.
  for (int i = 0; i < kPageCount; ++i) {
    std::wstring title = WideFromGbk(kPageNames[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title.data();
    ::SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  ::SendMessageW(logList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  int column = 0;
  // Column i is sub-item i. logCell maps 0 to the time, 1 to the kind and any other column to the
  // text.
  for (const LogColumn& spec : kLogColumns) {
    std::wstring title = WideFromGbk(spec.title);
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    item.pszText = title.data();
    item.cx = spec.width;
    item.iSubItem = column;
    ::SendMessageW(logList, LVM_INSERTCOLUMNW, column++, reinterpret_cast<LPARAM>(&item));
  }

  // Later controls lie on top of earlier ones (the tab control, then group
  // boxes, then what they hold); with WS_CLIPSIBLINGS none paints over another.
  for (const ControlSpec& control : WindowLayout())
    ::SetWindowPos(::GetDlgItem(hwnd, control.id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Until the first TCN_SELCHANGE, only page 0's controls and those on no page are visible.
  showPage(0);
  syncLogList();
}

void Win32SettingsWindow::State::showPage(int page) {
  // The parent is found through tabs, so this needs createControls to have created the tab
  // control.
  HWND hwnd = ::GetParent(tabs);
  for (const ControlSpec& control : WindowLayout())
    ::ShowWindow(::GetDlgItem(hwnd, control.id), control.page < 0 || control.page == page ? SW_SHOW : SW_HIDE);
}

void Win32SettingsWindow::State::syncLogList() {
  // Only the count is handed over, and rows are fetched by logCell as they are painted.
  // LVSICF_NOSCROLL keeps the view still, and then the last row is scrolled into view.
  const size_t count = runLog.size();
  ::SendMessageW(logList, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL);
  ::InvalidateRect(logList, nullptr, FALSE);
  if (count > 0) ::SendMessageW(logList, LVM_ENSUREVISIBLE, count - 1, FALSE);
}

void Win32SettingsWindow::State::logCell(NMLVDISPINFOW& info) {
  if (!(info.item.mask & LVIF_TEXT)) return;
  LogRow row;
  // Cleared first, so a row that rowAt no longer has shows an empty cell.
  logText.clear();
  if (runLog.rowAt(static_cast<size_t>(info.item.iItem), row)) {
    const std::string& cell = info.item.iSubItem == 0 ? row.time : info.item.iSubItem == 1 ? row.kind : row.text;
    logText = WideFromGbk(cell);
  }
  info.item.pszText = logText.data();
}

void Win32SettingsWindow::State::pickPicture(HWND hwnd) {
  std::string path = PickPictureFile(hwnd);
  // Cancelling leaves the current picture as it was.
  if (path.empty()) return;
  // A file that cannot be read gives an empty picture; the path is kept all the same.
  std::string bytes = events.readPictureFile(path).value_or(std::string());
  binding.pictureChosen(std::move(path), std::move(bytes));
}

void Win32SettingsWindow::State::openLink(HWND hwnd, const std::string& link) {
  const LinkAction action = LinkOrNotice(link, publisher.supportContact);
  // LinkOrNotice sets exactly one of address and notice.
  if (!action.address.empty()) OpenAddress(hwnd, action.address);
  else ShowNotice(hwnd, action.notice, std::string(kNoticeCaption));
}

}  // namespace morvane
