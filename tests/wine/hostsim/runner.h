// The runner: reads a scenario and plays the host for the plug-in, one
// command at a time (the commands and their language: commands.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blocks.h"
#include "dialogs.h"
#include "event_thread.h"
#include "files.h"
#include "kxoffer_sim.h"
#include "output.h"
#include "plugin.h"
#include "script.h"

namespace hostsim {

// One scenario line: its number in the file, the text as read, and the words split from it.
// words[0] is the command name, and each word's start is a byte offset into text, which Args::rest
// uses to take the tail of the line unchanged.
struct Line {
  int number = 0;
  std::string text;  // UTF-8, as in the file
  std::vector<Word> words;
};

class Runner;

// The arguments of one command: argument 0 is the first word after its name.
class Args {
 public:
  explicit Args(const Line& line) : line_(line) {}
  // This is the number of words minus the command name; for example, "wait 5 x" has three words,
  // so count() is 2.
  size_t count() const { return line_.words.size() - 1; }
  // This is the word as SplitWords kept it, with its quote marks dropped and its backslash escapes
  // still in place. at() throws std::out_of_range past the last argument.
  const std::string& raw(size_t i) const { return line_.words.at(i + 1).raw; }
  std::string text(size_t i) const { return DecodeText(raw(i)); }
  // The line from argument i on, quotes and all; empty when there is none.
  std::string rest(size_t i) const { return i < count() ? DecodeText(restRaw(line_.words[i + 1].start)) : ""; }
  // This takes a byte offset into the line, not an argument index. It drops only trailing spaces
  // and tabs, so inner spacing and quote marks stay as written.
  std::string restRaw(size_t offset) const {
    std::string r = line_.text.substr(offset);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
    return r;
  }
  // The range checks happen in ParseInt, which throws ScriptError for text that is not a number or
  // is out of range. ms accepts 0 to 600000.
  int64_t i64(size_t i) const { return ParseInt(raw(i), INT64_MIN, INT64_MAX); }
  int32_t i32(size_t i) const { return static_cast<int32_t>(ParseInt(raw(i), INT32_MIN, INT32_MAX)); }
  int32_t ms(size_t i) const { return static_cast<int32_t>(ParseInt(raw(i), 0, 600000)); }
  const Line& line() const { return line_; }

 private:
  // This is a reference, so an Args must not outlive the Line it was built on.
  const Line& line_;
};

struct HostCall {
  int32_t sequence = 0;
  uint32_t threadId = 0;
  int64_t timeMs = 0;
  std::string function;
  int32_t authCode = 0;
  int64_t robot = 0, target = 0;
  std::string text;
  bool textWasNull = false;
  std::string extra;
};

// One entry of the command table. minArgs and maxArgs bound Args::count(), and run is the Runner
// member that carries the command out.
struct Command {
  const char* name;
  const char* usage;
  int minArgs, maxArgs;  // maxArgs -1: no limit
  bool needsStandIn;
  void (Runner::*run)(const Args&);
};

extern const Command kCommands[];
extern const size_t kCommandCount;

const Command* FindCommand(const std::string& name);  // nullptr when unknown

// What a restarted run replays from before its first line: the stand-in's
// answers and hostsim's own settings, no plug-in calls.
bool IsHostSetUp(const Command& command);

// "KX_" added when left out.
std::string FunctionName(const std::string& name);

// Soak multiplies this by TimeFactor() to get its limit for a call that does not return and for a
// stretch without posts.
inline constexpr DWORD kEventTimeoutMs = 30000;
// How long the log page may lag behind the run log (stretched by the time factor).
inline constexpr DWORD kLogRowWaitMs = 10000;

class Runner {
 public:
  Runner(bool verbose, bool keep) : verbose_(verbose), keep_(keep) {}

  // A restarted run: the run folder is the parent's, and lines before
  // fromLine only replay the host set-up.
  void continueRun(const std::string& runDir, int fromLine) {
    // The trailing backslash lets file names be appended to the folder directly.
    borrowedRunDir_ = runDir;
    if (!borrowedRunDir_.empty() && borrowedRunDir_.back() != '\\') borrowedRunDir_ += '\\';
    fromLine_ = fromLine;
  }

  int run(const std::string& scenarioPath, const std::string& pluginPath);

  // Commands.
  void NoKxOffer(const Args&) { throw ScriptError("no-kxoffer must be the first command"); }
  void AppDir(const Args& a);
  void AppDirResult(const Args& a) { SetVerbatim(sim_.setAppDirectory, a.raw(0)); }
  void Accounts(const Args& a);
  void Groups(const Args& a);
  void Friends(const Args& a);
  void RawLogin(const Args& a) { SetVerbatim(sim_.setLoginList, a.raw(0)); }
  void RawGroups(const Args& a) { SetVerbatim(sim_.setGroupList, a.raw(0)); }
  void RawFriends(const Args& a) { SetVerbatim(sim_.setFriendList, a.raw(0)); }
  void HexLogin(const Args& a) { sim_.setLoginList(EncodeBase64(HexBytes(a)).c_str()); }
  void HexGroups(const Args& a) { sim_.setGroupList(EncodeBase64(HexBytes(a)).c_str()); }
  void HexFriends(const Args& a) { sim_.setFriendList(EncodeBase64(HexBytes(a)).c_str()); }
  void SendDelay(const Args& a) { sim_.setSendDelayMs(a.ms(0)); }
  void SendResult(const Args& a) { sim_.setSendResult(a.i32(0)); }
  // Arguments 0 to 2 are numbers, and the rest of the line from argument 3 is the text.
  void SendReenters(const Args& a) { sim_.setReentrantGroupMsg(a.i32(0), a.i64(1), a.i64(2), a.rest(3).c_str()); }

  void Load(const Args&);
  void Unload(const Args&);
  void Restart(const Args&);
  void AppInfo(const Args&);
  void Initialize(const Args& a);
  // Each lifecycle event runs with no arguments through CallMain, whose Index call throws
  // ScriptError when the plug-in lacks that export.
  void Startup(const Args&) { CallMain("_eventStartup", ArgWords()); }
  void Exit(const Args&) { CallMain("_eventExit", ArgWords()); }
  void Enable(const Args&) { CallMain("_eventEnable", ArgWords()); }
  void Disable(const Args&) { CallMain("_eventDisable", ArgWords()); }
  void Menu(const Args&) { CallMain("_menuA", ArgWords()); }
  void CallAny(const Args& a);
  // These three differ only in the last two flags, nullMsg and wait. GroupMsgNull passes empty
  // text with nullMsg set.
  void GroupMsg(const Args& a) { DeliverGroupMsg(a.i64(0), a.i64(1), a.rest(2), false, true); }
  void GroupMsgAsync(const Args& a) { DeliverGroupMsg(a.i64(0), a.i64(1), a.rest(2), false, false); }
  void GroupMsgNull(const Args& a) { DeliverGroupMsg(a.i64(0), a.i64(1), "", true, true); }
  void WaitEvents(const Args& a);
  void CheckStackWidths(const Args&);
  void NullArgs(const Args&);
  void ExpectReturn(const Args& a);
  void Soak(const Args& a);  // soak.cpp
  // The variable is set in this process, where later ${NAME} escapes in DecodeText read it.
  void SetEnv(const Args& a) { ::SetEnvironmentVariableA(a.text(0).c_str(), a.rest(1).c_str()); }

  void Pump(const Args& a);
  void WaitCalls(const Args& a);
  void ClearCalls(const Args&);
  void ExpectCalls(const Args& a);
  void ExpectNoCalls(const Args& a);
  void ExpectCall(const Args& a);
  void ExpectGap(const Args& a);
  void ExpectManifest(const Args& a);
  void ExpectManifestRepeat(const Args&);

  void WriteFile(const Args& a);
  void AppendFile(const Args& a);
  // The result of DeleteFileA is ignored, so removing a file that does not exist is not a failure.
  void RemoveFile(const Args& a) { ::DeleteFileA(AppPath(a.text(0)).c_str()); }
  void FillDisk(const Args& a);
  void ExpectFile(const Args& a);
  void ExpectFileContains(const Args& a);
  void ExpectNoFile(const Args& a);
  void ExpectIni(const Args& a);
  void ExpectWindow(const Args& a);
  void CloseWindow(const Args& a);
  void TimerTick(const Args&);
  void HttpGet(const Args& a);
  void Click(const Args& a);
  void SetText(const Args& a);
  void ExpectText(const Args& a);
  void CheckBox(const Args& a);
  void ExpectCheck(const Args& a);
  void Select(const Args& a);
  void ExpectSelect(const Args& a);
  void ExpectImage(const Args& a);
  void Type(const Args& a);
  void ExpectWrap(const Args& a);
  void ShowPage(const Args& a);
  void Screenshot(const Args& a);
  void ExpectLogRows(const Args& a);
  void ExpectLogRow(const Args& a);
  void Echo(const Args& a) { Print("-- %s", a.rest(0).c_str()); }
  void DialogAnswer(const Args& a);
  void ExpectDialog(const Args& a);
  void ExpectNoDialog(const Args&);
  // ExpectCwdUnchanged compares against this.
  void RememberCwd(const Args&) { rememberedCwd_ = CurrentDirectory(); }
  void ExpectCwdUnchanged(const Args&);
  // Argument 0 is the title, and the rest of the line from argument 1 is the message.
  void ShowMessageBox(const Args& a) { ::MessageBoxA(nullptr, a.rest(1).c_str(), a.text(0).c_str(), MB_OK); }

 private:
  // This counts and prints a failure without stopping the script. failures_ is atomic because
  // Soak's host threads call Fail too, and Soak gives up after more than 20.
  void Fail(const std::string& message) {
    ++failures_;
    Print("  FAIL (line %d): %s", gCurrentLine.load(), message.c_str());
  }

  void SetVerbatim(SimSetTextFn set, const std::string& raw) {
    if (raw == "@null") {
      set(nullptr);
    } else {
      set(DecodeText(raw).c_str());
    }
  }
  std::string HexBytes(const Args& a) const;
  // The name is appended to appDir_ unchanged, and it is expected to be GBK already, as the ANSI
  // file calls take it.
  std::string AppPath(const std::string& nameGbk) const { return appDir_ + nameGbk; }
  void MakeAppDir(const std::string& nameGbk);

  CallOutcome CallOn(bool eventThread, int index, const ArgWords& args);
  // Passing false runs the export through CallOn on the main thread rather than the event thread.
  CallOutcome CallMain(const char* name, const ArgWords& args) { return CallOn(false, Index(name), args); }
  // A missing export becomes a ScriptError naming it, so the scenario fails at that line instead
  // of calling through a bad index.
  int Index(const char* name) const {
    int i = ExportIndex(name);
    if (i < 0) throw ScriptError(std::string("no such export: ") + name);
    return i;
  }
  void Check(int index, const CallOutcome& out);
  void DeliverGroupMsg(int64_t group, int64_t qq, std::string msg, bool nullMsg, bool wait);

  void SyncCalls();
  void PrintCall(const HostCall& c);
  std::vector<const HostCall*> CallsOf(const std::string& function) const;
  void DumpCalls();
  HWND LogList();
  HWND Control(const Args& a);  // the control argument 0 names by ID or name

  bool verbose_, keep_;
  std::string scenarioPath_;
  std::string borrowedRunDir_;  // a restarted run's: never removed here
  std::string rememberedCwd_;
  int fromLine_ = 0;
  int childCode_ = -1;          // after restart: the child's exit code
  int restartLine_ = 0;
  bool withStandIn_ = true;
  SimLibrary sim_;
  Plugin plugin_;
  std::string pluginPath_;
  std::unique_ptr<EventThread> events_;
  std::unique_ptr<DialogWatcher> dialogs_;
  // This is initialised when the Runner is built, so it holds the id of the constructing thread.
  DWORD mainThread_ = ::GetCurrentThreadId();
  std::string runDir_, appDir_;
  std::vector<HostCall> calls_;
  size_t printed_ = 0;
  size_t clearedCalls_ = 0;  // calls forgotten by clear-calls, for the total
  std::map<std::string, size_t> cursors_;  // function -> calls already checked in order
  std::vector<std::string> manifests_;
  int32_t lastReturn_ = 0;
  // This tells whether lastReturn_ holds a value yet.
  bool haveReturn_ = false;
  int32_t authCode_ = 0, initExtra_ = 0;
  bool enabled_ = false;
  std::atomic<int> failures_{0};
};

}  // namespace hostsim
