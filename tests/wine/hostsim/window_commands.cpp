/*
 * Carries out the script commands that look at and drive the host's windows: finding windows by
 * caption, clicking buttons, typing into and reading controls, checking the log list, switching
 * pages and saving screenshots. Each driving command acts through window messages sent on this
 * thread, then pumps messages and calls SyncCalls, so what the window did in response is settled
 * before the next command. Controls are resolved by Control, from a numeric ID or a name in the
 * settings window's layout. A mismatch is reported through Fail; a malformed command throws
 * ScriptError.
 */
#include "runner.h"

#include <commctrl.h>

#include "files.h"
#include "output.h"
#include "own_windows.h"
#include "waits.h"
#include "ui/window_layout.h"

namespace hostsim {

// ---- Windows -----------------------------------------------------------------------

void Runner::ExpectWindow(const Args& a) {
  // Pumps first so windows created or destroyed by earlier commands are counted as they stand now.
  PumpMessages();
  const std::string caption = a.text(0);
  auto windows = WindowsWithCaption(caption);
  // Each argument after the caption is one condition, checked in order.
  for (size_t i = 1; i < a.count(); ++i) {
    const std::string& cond = a.raw(i);
    if (cond == "absent") {
      if (!windows.empty()) Fail("a window \"" + caption + "\" exists");
    } else if (cond.rfind("count=", 0) == 0) {
      // The number after "count=" is parsed within 0 to 1000; "count=0" checks the same thing as
      // "absent".
      size_t want = static_cast<size_t>(ParseInt(cond.substr(6), 0, 1000));
      if (windows.size() != want)
        Fail(std::to_string(windows.size()) + " windows \"" + caption + "\", expected " + std::to_string(want));
    } else if (cond == "visible" || cond == "hidden" || cond == "main-thread") {
      if (windows.empty()) {
        Fail("no window \"" + caption + "\"");
        continue;
      }
      // With several windows of that caption, only the first in the list is checked.
      HWND hwnd = windows.front();
      if (cond == "visible" && !::IsWindowVisible(hwnd)) Fail("the window \"" + caption + "\" is hidden");
      if (cond == "hidden" && ::IsWindowVisible(hwnd)) Fail("the window \"" + caption + "\" is visible");
      // The thread that created the window is compared with mainThread_.
      if (cond == "main-thread" && ::GetWindowThreadProcessId(hwnd, nullptr) != mainThread_)
        Fail("the window \"" + caption + "\" belongs to another thread");
    } else {
      // An unknown condition is an error in the script, thrown rather than reported as a failed
      // expectation.
      throw ScriptError("expect-window does not know " + cond);
    }
  }
}

void Runner::CloseWindow(const Args& a) {
  auto windows = WindowsWithCaption(a.text(0));
  if (windows.empty()) {
    Fail("no window \"" + a.text(0) + "\" to close");
    return;
  }
  ::SendMessageA(windows.front(), WM_CLOSE, 0, 0);
  // WM_CLOSE was sent synchronously, so the window has handled it; the pump and SyncCalls then
  // settle whatever it posted or started while closing.
  PumpMessages();
  SyncCalls();
}

void Runner::TimerTick(const Args&) {
  auto windows = WindowsWithCaption(std::string(morvane::kWindowCaption));
  if (windows.empty()) {
    Fail("no settings window for the timer tick");
    return;
  }
  ::SendMessageA(windows.front(), WM_TIMER, 1, 0);
  // The tick went straight to the window procedure by SendMessage, so PumpMessages' filter for
  // real schedule ticks never sees it. The condition never holds, so this always waits the whole
  // 50 ms (times the time factor), running SyncCalls each round, for the work the tick started.
  PumpUntil([] { return false; }, 50, [this] { SyncCalls(); });
}

void Runner::Click(const Args& a) {
  const std::string text = a.rest(0);
  // Searches every top-level window of the process and all their descendants; the first window of
  // class Button (compared case-insensitively) whose text matches exactly is clicked.
  for (HWND top : ProcessWindows()) {
    for (HWND child : Descendants(top)) {
      if (_stricmp(ClassName(child).c_str(), "Button") == 0 && WindowText(child) == text) {
        ::SendMessageA(child, BM_CLICK, 0, 0);
        PumpMessages();
        SyncCalls();
        return;
      }
    }
  }
  // Reached only when no button matched in any window.
  Fail("no button \"" + text + "\"");
}

// A control of this process's windows by its ID; the settings window's

namespace {

// Accepts exactly "on" or "off"; any other word is a script error.
bool OnOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw ScriptError("on or off expected, not " + word);
}

// An empty word is not all digits, so it is taken as a control name.
bool AllDigits(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Resolves the first argument to a control: a word of digits is the ID itself (0 to 65535), any
// other word is looked up by name in the settings window's layout. An unknown name is a script
// error; an ID with no window is a failure and yields null, which every caller checks before going
// on.
HWND Runner::Control(const Args& a) {
  // Pumps first so a control created by an earlier step is found.
  PumpMessages();
  int id = 0;
  if (AllDigits(a.raw(0))) {
    id = static_cast<int>(ParseInt(a.raw(0), 0, 65535));
  } else {
    const morvane::ControlSpec* spec = morvane::FindControl(a.text(0));
    if (!spec) throw ScriptError("the settings window has no control " + a.text(0));
    id = spec->id;
  }
  HWND control = ControlById(id);
  if (!control) Fail("no control with the ID " + std::to_string(id) + " (" + a.text(0) + ")");
  return control;
}

void Runner::SetText(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // The script's text is GBK and the box takes UTF-16, so it is converted and sent with the wide
  // messages; selecting 0 to -1 covers the whole contents, which EM_REPLACESEL then replaces.
  const std::wstring text = WideFromGbkText(a.rest(1));
  ::SendMessageW(control, EM_SETSEL, 0, -1);
  ::SendMessageW(control, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  PumpMessages();
  SyncCalls();
}

void Runner::ExpectText(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // The box's text is read back as GBK so it compares byte for byte with the script's expected
  // text.
  const std::string text = ControlTextGbk(control), want = a.rest(1);
  if (text != want)
    Fail("control " + a.text(0) + " reads \"" + ShowText(text, 400) + "\", expected \"" + ShowText(want, 400) + "\"");
}

void Runner::CheckBox(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  ::SendMessageW(control, BM_SETCHECK, OnOff(a.raw(1)) ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(control), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
  PumpMessages();
  SyncCalls();
}

void Runner::ExpectCheck(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // Only BST_CHECKED counts as on; an indeterminate box reads as off.
  const bool on = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (on != OnOff(a.raw(1))) Fail("check box " + a.text(0) + " is " + (on ? "on" : "off"));
}

void Runner::Select(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(a.i32(1)), 0);
  ::SendMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(control), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
  PumpMessages();
  SyncCalls();
}

void Runner::ExpectSelect(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // CB_GETCURSEL gives -1 when nothing is selected, so a script expects -1 for an empty choice.
  const int selected = static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
  if (selected != a.i32(1))
    Fail("combo box " + a.text(0) + " selects " + std::to_string(selected) + ", expected " + a.raw(1));
}

void Runner::ExpectImage(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // Only a bitmap counts: a nonzero handle from STM_GETIMAGE for IMAGE_BITMAP means a picture is
  // set.
  const bool some = ::SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
  const std::string& want = a.raw(1);
  // The word is checked only after the control is found, so with a missing control the missing
  // control is what gets reported.
  if (want != "some" && want != "none") throw ScriptError("some or none expected, not " + want);
  if (some != (want == "some")) Fail("picture box " + a.text(0) + (some ? " shows a picture" : " is empty"));
}

HWND Runner::LogList() { return ControlById(morvane::kLogListId); }

// The list is filled from the run log on the window's own thread, after the
// row was written: both checks wait for it, as a user looks again.
void Runner::ExpectLogRows(const Args& a) {
  // problem is rewritten on each try, so after a timeout it describes the last look at the list.
  std::string problem;
  const auto check = [&] {
    HWND list = LogList();
    if (!list) {
      problem = "no report-view list";
      return false;
    }
    const LRESULT rows = ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    problem = "the list has " + std::to_string(rows) + " rows, expected " + a.raw(0);
    return rows == a.i64(0);
  };
  // Waits up to kLogRowWaitMs (stretched by the time factor), with SyncCalls between tries, since
  // rows can arrive after the command that wrote them.
  if (!PumpUntil(check, kLogRowWaitMs, [this] { SyncCalls(); })) Fail(problem);
}

void Runner::ExpectLogRow(const Args& a) {
  // Positive numbers count from 1 at the top, negative ones from the bottom; 0 never names a row.
  const int wanted = static_cast<int>(ParseInt(a.raw(0), -1000000, 1000000));
  std::string problem, seen;
  const auto check = [&] {
    HWND list = LogList();
    if (!list) {
      problem = "no report-view list";
      return false;
    }
    const int rows = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    // With 5 rows: 2 gives index 1, -1 gives index 4 (the last), -6 gives -1 and fails the range
    // check.
    const int row = wanted > 0 ? wanted - 1 : rows + wanted;
    if (row < 0 || row >= rows) {
      problem = "no row " + a.raw(0) + " (the list has " + std::to_string(rows) + ")";
      return false;
    }
    const std::string time = ListItemText(list, row, 0), kind = ListItemText(list, row, 1),
                      text = ListItemText(list, row, 2);
    // seen keeps the last row read (time, kind, text) for the verbose print, even when the check
    // ends in failure.
    seen = "  row " + std::to_string(row + 1) + ": " + time + " | " + kind + " | " + ShowText(text);
    // The kind is compared before the text, so a row with both wrong reports only its kind.
    if (kind != a.text(1)) {
      problem = "row " + a.raw(0) + " has the kind \"" + kind + "\", expected \"" + a.text(1) + "\"";
      return false;
    }
    if (text != a.rest(2)) {
      problem = "row " + a.raw(0) + " reads \"" + ShowText(text, 400) + "\", expected \"" + ShowText(a.rest(2), 400) +
                "\"";
      return false;
    }
    return true;
  };
  const bool found = PumpUntil(check, kLogRowWaitMs, [this] { SyncCalls(); });
  // Printed once after the wait, not on every try.
  if (verbose_ && !seen.empty()) Print("%s", seen.c_str());
  if (!found) Fail(problem);
}

// Inserts the text one character at a time at an offset: -1 appends at the end, any other value
// counts bytes of the box's GBK text from the start.
void Runner::Type(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  const int64_t at = ParseInt(a.raw(1), -1, 100000000);
  const std::wstring text = WideFromGbkText(a.rest(2));
  // The offset counts GBK bytes; the box counts UTF-16 units.
  std::wstring before = WideFromGbkText(ControlTextGbk(control));
  // The end of the text, used as is for an offset of -1.
  int position = static_cast<int>(before.size());
  if (at >= 0) {
    // Example: with the box holding "ab" and one two-byte GBK character, an offset of 4 takes all
    // four bytes, which convert to 3 UTF-16 units, so typing starts after that character. An
    // offset past the end takes the whole text.
    const std::string head = ControlTextGbk(control).substr(0, static_cast<size_t>(at));
    position = static_cast<int>(WideFromGbkText(head).size());
  }
  // Each character is its own empty selection and replacement at the caret, so the box sees one
  // change per key.
  for (wchar_t c : text) {
    const wchar_t key[2] = {c, L'\0'};
    ::SendMessageW(control, EM_SETSEL, position, position);
    ::SendMessageW(control, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(key));
    // Moves past the unit just inserted, keeping the characters in order.
    ++position;
    // A keystroke every few milliseconds, faster than the window catches up:
    // what other threads post to it waits until the last key.
    ::Sleep(3);
  }
  // Pending messages are handled only once the last key is in.
  PumpMessages();
  SyncCalls();
}

void Runner::ExpectWrap(const Args& a) {
  HWND control = Control(a);
  if (!control) return;
  // Wrapping needs a multi-line box without ES_AUTOHSCROLL and without a horizontal scroll bar;
  // each missing property is reported on its own.
  const LONG style = ::GetWindowLongW(control, GWL_STYLE);
  if (!(style & ES_MULTILINE)) Fail("control " + a.text(0) + " is a single-line box");
  if (style & ES_AUTOHSCROLL) Fail("control " + a.text(0) + " scrolls sideways (ES_AUTOHSCROLL) instead of wrapping");
  if (style & WS_HSCROLL) Fail("control " + a.text(0) + " has a horizontal scroll bar");
}

void Runner::ShowPage(const Args& a) {
  HWND tabs = ControlById(morvane::kTabsId);
  if (!tabs) {
    Fail("no settings window");
    return;
  }
  // The page number is bounded by the layout's page count.
  const int page = static_cast<int>(ParseInt(a.raw(0), 0, morvane::kPageCount - 1));
  ::SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  // TCM_SETCURSEL sends no notification; the window learns of it as from a click.
  NMHDR header{tabs, static_cast<UINT_PTR>(morvane::kTabsId), static_cast<UINT>(TCN_SELCHANGE)};
  ::SendMessageW(::GetParent(tabs), WM_NOTIFY, static_cast<WPARAM>(morvane::kTabsId),
                 reinterpret_cast<LPARAM>(&header));
  // The NMHDR lives on this stack frame, which is fine since SendMessageW returns after the parent
  // handled it. The condition never holds, so this always waits 100 ms (times the time factor) for
  // the new page to show and paint.
  PumpUntil([] { return false; }, 100, [this] { SyncCalls(); });
}

void Runner::Screenshot(const Args& a) {
  auto windows = WindowsWithCaption(std::string(morvane::kWindowCaption));
  if (windows.empty()) {
    Fail("no settings window to take a picture of");
    return;
  }
  HWND window = windows.front();
  // A hidden window is shown first, since the picture is taken from the screen.
  if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOW);
  // No forced redraw: under Wine one of the whole window leaves the
  // transparent labels unpainted; showing the page has painted it.
  PumpUntil([] { return false; }, 300, [this] { SyncCalls(); });
  RECT rect{};
  ::GetWindowRect(window, &rect);
  // Size in screen pixels of the whole window, frame included.
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // From the screen: what the user sees, every child control included.
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  // A 24-bit DIB with positive height is bottom-up, row 0 being the bottom line, the order a .bmp
  // file stores.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The DIB section exposes its pixels through bits, which are copied into the file below.
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  ::GdiFlush();
  // Each row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded to 304.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t size = stride * static_cast<size_t>(height);
  BITMAPFILEHEADER file{};
  // The bitmap file signature; the pixels start right after the two headers.
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + size);
  // The file is assembled in memory before the bitmap is deleted, since bits belongs to it;
  // GdiFlush above makes sure the BitBlt has finished writing them.
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  bytes.append(static_cast<const char*>(bits), size);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  const std::string name = a.rest(0);
  // A name with a drive letter, as "C:...", is used as given; any other is placed by AppPath.
  const bool full = name.size() > 2 && name[1] == ':';
  const std::string path = full ? name : AppPath(name);
  if (!WriteFileBytes(path, bytes)) throw ScriptError("cannot write " + path);
  Print("  screenshot: %s (%dx%d)", path.c_str(), width, height);
}

}  // namespace hostsim
