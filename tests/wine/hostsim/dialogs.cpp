/*
 * Answers the plug-in's modal dialogs from the watcher's own thread, and carries out the script
 * commands that steer and check those answers. loop scans this process's windows and hands each
 * new visible dialog to answer. answer records the dialog's caption and static texts, picks a
 * reply from the mode that DialogAnswer set, and posts that reply as WM_COMMAND. The records
 * collect in seen_ under mutex_, and ExpectDialog and ExpectNoDialog consume them in order through
 * next.
 */
#include "dialogs.h"

#include "files.h"
#include "output.h"
#include "own_windows.h"
#include "runner.h"
#include "waits.h"

namespace hostsim {

// Each pass holds scanMutex_ from start to end, so a caller of pause() waits out at most one pass
// and then keeps the watcher still; the sleep runs outside the lock, which leaves it free between
// passes.
void DialogWatcher::loop() {
  while (!stop_) {
    {
      std::lock_guard hold(scanMutex_);
      // handled_.insert succeeds only the first time a handle is seen, so a dialog is answered
      // once even when later passes still find it visible while it closes.
      for (HWND hwnd : ProcessWindows())
        if (ClassName(hwnd) == "#32770" && ::IsWindowVisible(hwnd) && handled_.insert(hwnd).second) answer(hwnd);
    }
    ::Sleep(10);
  }
}

void DialogWatcher::answer(HWND dialog) {
  Seen seen;
  seen.caption = WindowText(dialog);
  // The texts of the Static controls are taken in enumeration order and joined with newlines;
  // empty labels are skipped.
  for (HWND child : Descendants(dialog)) {
    if (_stricmp(ClassName(child).c_str(), "Static") != 0) continue;
    std::string text = WindowText(child);
    if (text.empty()) continue;
    if (!seen.text.empty()) seen.text += "\n";
    seen.text += text;
  }
  Mode mode;
  std::string value;
  {
    // Mode and value are copied under the lock, so a setAnswer from the script's thread cannot
    // change them halfway through this answer.
    std::lock_guard lock(mutex_);
    mode = mode_;
    value = value_;
  }
  WPARAM command = IDCANCEL;
  LPARAM from = 0;
  seen.answer = "cancel";
  if (mode == Mode::kOk) {
    command = IDOK;
    seen.answer = "ok";
  } else if (mode == Mode::kButton) {
    // The loop does not break: when several buttons carry the text, the last one enumerated wins;
    // with none, the command stays IDCANCEL.
    for (HWND child : Descendants(dialog)) {
      if (_stricmp(ClassName(child).c_str(), "Button") == 0 && WindowText(child) == value) {
        command = MAKEWPARAM(::GetDlgCtrlID(child), BN_CLICKED);
        from = reinterpret_cast<LPARAM>(child);
        seen.answer = "button " + value;
      }
    }
    if (!from) seen.answer = "cancel (no button \"" + value + "\")";
  } else if (mode == Mode::kFile) {
    // The old-style dialog has the edit box edt1, the Explorer style the combo box cmb13.
    HWND name = ::GetDlgItem(dialog, 0x480);
    if (!name) name = ::GetDlgItem(dialog, 0x47C);
    if (name) {
      ::SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
      command = IDOK;
      seen.answer = "file " + value;
    } else {
      seen.answer = "cancel (no file name box)";
    }
  }
  Print("  dialog> \"%s\": \"%s\" -> %s", seen.caption.c_str(), ShowText(seen.text, 400).c_str(),
        seen.answer.c_str());
  {
    // The record is stored before the post: the script's thread leaves the dialog's message loop
    // only after the WM_COMMAND arrives, so ExpectDialog then finds the record.
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
  }
  ::PostMessageA(dialog, WM_COMMAND, command, from);
}

// "button" and "file" need text after the word; a bare "button", a bare "file" or any other word
// throws the usage message.
void Runner::DialogAnswer(const Args& a) {
  const std::string& how = a.raw(0);
  if (how == "cancel") dialogs_->setAnswer(DialogWatcher::Mode::kCancel, "");
  else if (how == "ok") dialogs_->setAnswer(DialogWatcher::Mode::kOk, "");
  else if (how == "button" && a.count() > 1) dialogs_->setAnswer(DialogWatcher::Mode::kButton, a.rest(1));
  else if (how == "file" && a.count() > 1) dialogs_->setAnswer(DialogWatcher::Mode::kFile, a.rest(1));
  else throw ScriptError("dialog-answer cancel|ok|button <text...>|file <path...>");
}

void Runner::ExpectDialog(const Args& a) {
  DialogWatcher::Seen seen;
  // Waits up to 2000 ms (stretched by the time factor) for an unchecked record, then takes the
  // oldest one, so a dialog that was never checked is matched before later ones.
  if (!PumpUntil([&] { return dialogs_->unchecked() > 0; }, 2000) || !dialogs_->next(seen)) {
    Fail("no dialog appeared");
    return;
  }
  if (seen.caption != a.text(0)) Fail("a dialog \"" + seen.caption + "\" appeared, expected \"" + a.text(0) + "\"");
  // The text is compared only when it is given after the caption.
  if (a.count() > 1 && seen.text != a.rest(1))
    Fail("the dialog says \"" + ShowText(seen.text, 400) + "\", expected \"" + ShowText(a.rest(1), 400) + "\"");
}

void Runner::ExpectNoDialog(const Args&) {
  // One pump runs the pending messages; then every record not yet checked is consumed and
  // reported, one failure each.
  PumpMessages();
  DialogWatcher::Seen seen;
  while (dialogs_->next(seen)) Fail("a dialog appeared: \"" + seen.caption + "\": \"" + ShowText(seen.text) + "\"");
}

void Runner::ExpectCwdUnchanged(const Args&) {
  // An empty remembered directory counts as never remembered.
  if (rememberedCwd_.empty()) throw ScriptError("expect-cwd-unchanged without remember-cwd");
  const std::string now = CurrentDirectory();
  if (now != rememberedCwd_) Fail("the current directory is " + now + ", expected " + rememberedCwd_);
}

}  // namespace hostsim
