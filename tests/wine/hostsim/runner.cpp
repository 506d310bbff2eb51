#include "runner.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "blocks.h"
#include "files.h"
#include "output.h"
#include "waits.h"

namespace hostsim {

const Command* FindCommand(const std::string& name) {
  for (size_t i = 0; i < kCommandCount; ++i)
    if (name == kCommands[i].name) return &kCommands[i];
  return nullptr;
}

// What a restarted run replays from before its first line: the stand-in's
// answers and hostsim's own settings, no plug-in calls.
bool IsHostSetUp(const Command& command) {
  static const std::set<std::string> kSetUp = {
      "appdir",    "appdir-result", "accounts",   "groups",      "friends",
      "raw-login", "raw-groups",    "raw-friends", "hex-login",  "hex-groups",
      "hex-friends", "send-delay",  "send-result", "dialog-answer"};
  return kSetUp.count(command.name) > 0;
}

std::string FunctionName(const std::string& name) { return name.rfind("KX_", 0) == 0 ? name : "KX_" + name; }

// ---- Host configuration ------------------------------------------------------

void Runner::MakeAppDir(const std::string& nameGbk) {
  const bool fullPath = nameGbk.size() > 2 && nameGbk[1] == ':';
  std::string dir = fullPath ? nameGbk : runDir_ + nameGbk;
  if (fullPath && dir.back() == '\\') dir.pop_back();
  if (!::CreateDirectoryA(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    throw ScriptError("cannot create the app directory " + dir);
  appDir_ = dir + "\\";
  ::SetEnvironmentVariableA("HOSTSIM_APPDIR", appDir_.c_str());
  if (withStandIn_) sim_.setAppDirectory(appDir_.c_str());
}

void Runner::AppDir(const Args& a) { MakeAppDir(a.text(0)); }

void Runner::Accounts(const Args& a) {
  PackedBlock block;
  block.int32(static_cast<int32_t>(a.count()));
  for (size_t i = 0; i < a.count(); ++i) block.int64(a.i64(i));
  sim_.setLoginList(block.base64().c_str());
}

namespace {
// "<number>[:<name>]"
std::pair<int64_t, std::string> NumberAndName(const std::string& raw, const char* defaultPrefix) {
  size_t colon = raw.find(':');
  int64_t number = ParseInt(raw.substr(0, colon), INT64_MIN, INT64_MAX);
  std::string name = colon == std::string::npos ? std::string(defaultPrefix) + std::to_string(number)
                                                : DecodeText(raw.substr(colon + 1));
  return {number, name};
}
}  // namespace

void Runner::Groups(const Args& a) {
  PackedBlock block;
  block.int32(static_cast<int32_t>(a.count()));
  for (size_t i = 0; i < a.count(); ++i) {
    auto [group, name] = NumberAndName(a.raw(i), "群");  // GBK literal
    // A first number unlike the group, so a plug-in that posts to it shows.
    block.int64(900000000000LL + group).int64(group).text(name);
  }
  sim_.setGroupList(block.base64().c_str());
}

void Runner::Friends(const Args& a) {
  PackedBlock block;
  block.int32(static_cast<int32_t>(a.count()));
  for (size_t i = 0; i < a.count(); ++i) {
    auto [qq, name] = NumberAndName(a.raw(i), "好友");
    block.int64(qq).text(name);
  }
  sim_.setFriendList(block.base64().c_str());
}

std::string Runner::HexBytes(const Args& a) const {
  std::string digits;
  for (size_t i = 0; i < a.count(); ++i) digits += a.raw(i);
  if (digits.size() % 2) throw ScriptError("hex bytes need an even number of digits");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ScriptError(std::string("not a hex digit: ") + c);
  };
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) bytes += static_cast<char>(digit(digits[i]) * 16 + digit(digits[i + 1]));
  return bytes;
}

// ---- Calling the plug-in ------------------------------------------------------

CallOutcome Runner::CallOn(bool eventThread, int index, const ArgWords& args) {
  if (!plugin_.loaded()) throw ScriptError("the plug-in is not loaded");
  if (!plugin_.has(index)) {
    Fail(std::string("the plug-in does not export ") + kExports[index].name);
    return {};
  }
  CallOutcome out;
  if (eventThread) {
    auto done = events_->post([&] { out = plugin_.call(index, args); });
    if (!PumpUntil([&] { return done->load(); }, kEventTimeoutMs, [this] { SyncCalls(); })) {
      Fail(std::string(kExports[index].name) + " did not return within 30 s");
      SyncCalls();
      Print("RESULT: FAIL (the event thread is stuck)");
      std::fflush(stdout);
      ::ExitProcess(1);
    }
  } else {
    out = plugin_.call(index, args);
  }
  Check(index, out);
  SyncCalls();
  return out;
}

void Runner::Check(int index, const CallOutcome& out) {
  lastReturn_ = out.result;
  haveReturn_ = true;
  if (!out.widthOk())
    Fail(std::string(kExports[index].name) + " removed " + std::to_string(out.removed) + " stack bytes, expected " +
         std::to_string(out.expected));
}

void Runner::Load(const Args&) {
  if (plugin_.loaded()) throw ScriptError("the plug-in is loaded already");
  std::string error;
  std::unique_lock<std::mutex> still;
  if (dialogs_) still = dialogs_->pause();
  if (!plugin_.load(pluginPath_, error)) Fail("cannot load " + pluginPath_ + ": " + error);
  if (still) still.unlock();
  for (int i = 0; i < kExportCount && plugin_.loaded(); ++i)
    if (!plugin_.has(i)) Fail(std::string("export missing: ") + kExports[i].name);
}

void Runner::Unload(const Args&) {
  if (!plugin_.loaded()) throw ScriptError("the plug-in is not loaded");
  auto still = dialogs_->pause();
  plugin_.unload();
  enabled_ = false;
}

// restart: the plug-in pins itself in memory, so unload + load keeps its
// state; a restart of the host needs a new process. `restart` waits for the
// event thread, then starts hostsim.exe again with the same plug-in, -v, the
// same run folder (--run-dir, which the child never removes) and --from-line
// <the next line>. The child replays the host set-up commands before that
// line (appdir, appdir-result, accounts, groups, friends, raw-*, hex-*,
// send-delay, send-result, dialog-answer), then runs the rest of the script
// against a freshly loaded plug-in: initialize, startup and enable are the
// script's to call again, and the record of host calls starts empty. The
// child writes to the same stdout; the parent waits for it and exits with its
// code (1 at least when the parent had failures of its own).
void Runner::Restart(const Args&) {
  if (!PumpUntil([this] { return events_->idle(); }, kEventTimeoutMs, [this] { SyncCalls(); }))
    Fail("the event thread is still busy at the restart");
  char exe[MAX_PATH * 4] = {};
  ::GetModuleFileNameA(nullptr, exe, sizeof(exe));
  const std::string runDir = runDir_.substr(0, runDir_.size() - 1);
  std::string commandLine = "\"" + std::string(exe) + "\"" + (verbose_ ? " -v" : "") + " --plugin \"" + pluginPath_ +
                            "\" --run-dir \"" + runDir + "\" --from-line " + std::to_string(gCurrentLine.load() + 1) +
                            " \"" + scenarioPath_ + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  // The child goes with this process, should the time limit end it.
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  Print("  restart: a new hostsim process continues from line %d", gCurrentLine.load() + 1);
  std::fflush(stdout);
  PROCESS_INFORMATION child = {};
  if (!::CreateProcessA(exe, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &child)) {
    const DWORD error = ::GetLastError();
    if (job) ::CloseHandle(job);
    throw ScriptError("cannot start " + std::string(exe) + " (error " + std::to_string(error) + ")");
  }
  if (job) ::AssignProcessToJobObject(job, child.hProcess);
  ::ResumeThread(child.hThread);
  // This process's windows stay served meanwhile: a message sent to them must not hold up the child.
  PumpUntil([&] { return ::WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0; }, INFINITE);
  DWORD code = 2;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  if (job) ::CloseHandle(job);
  childCode_ = static_cast<int>(code);
  restartLine_ = gCurrentLine.load();
}

void Runner::AppInfo(const Args&) {
  CallOutcome out = CallMain("AppInfo", ArgWords());
  if (!out.called) return;
  const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint32_t>(out.result)));
  if (!text) {
    Fail("AppInfo returned a null pointer");
    return;
  }
  manifests_.push_back(text);
  const std::string shown = ShowText(manifests_.back(), 4096);
  Print("  manifest (%zu bytes): %s", manifests_.back().size(), verbose_ ? PrettyManifest(shown).c_str() : shown.c_str());
}

void Runner::Initialize(const Args& a) {
  authCode_ = a.i32(0);
  initExtra_ = a.i32(1);
  CallMain("Initialize", ArgWords().i(authCode_).i(initExtra_));
}

void Runner::CallAny(const Args& a) {
  int index = Index(a.raw(0).c_str());
  CallOn(false, index, PlainArgs(index, false));
}

void Runner::DeliverGroupMsg(int64_t group, int64_t qq, std::string msg, bool nullMsg, bool wait) {
  static int32_t messageId = 0;
  ++messageId;
  int index = Index("_eventGroupMsg");
  if (!plugin_.has(index)) {
    Fail("the plug-in does not export _eventGroupMsg");
    return;
  }
  if (wait) {
    ArgWords args;
    args.i(1).i(1).i(messageId).i(0).i(0).q(group).q(qq).s("").s(nullMsg ? nullptr : msg.c_str()).s("").i(0);
    CallOn(true, index, args);
    return;
  }
  // Asynchronous: the message text travels with the task.
  events_->post([this, index, group, qq, msg = std::move(msg), id = messageId] {
    ArgWords args;
    args.i(1).i(1).i(id).i(0).i(0).q(group).q(qq).s("").s(msg.c_str()).s("").i(0);
    CallOutcome out = plugin_.call(index, args);
    if (!out.widthOk())
      Fail("_eventGroupMsg removed " + std::to_string(out.removed) + " stack bytes, expected " +
           std::to_string(out.expected));
  });
}

void Runner::WaitEvents(const Args& a) {
  if (!PumpUntil([this] { return events_->idle(); }, static_cast<DWORD>(a.ms(0)), [this] { SyncCalls(); }))
    Fail("the event thread is still busy");
}

void Runner::CheckStackWidths(const Args&) {
  int bad = 0;
  for (int i = 0; i < kExportCount; ++i) {
    ArgWords args = PlainArgs(i, false);
    if (std::strcmp(kExports[i].name, "Initialize") == 0) args = ArgWords().i(authCode_).i(initExtra_);
    int before = failures_;
    CallOutcome out = CallOn(false, i, args);
    if (failures_ != before) ++bad;
    if (verbose_ && out.called) Print("  %-34s removed %2d bytes", kExports[i].name, out.removed);
  }
  // _eventDisable ran after _eventEnable above; put the state back.
  if (enabled_) CallMain("_eventEnable", ArgWords());
  Print("  stack widths: %d of %d exports right", kExportCount - bad, kExportCount);
}

void Runner::NullArgs(const Args&) {
  for (int i = 0; i < kExportCount; ++i)
    if (std::strchr(kExports[i].layout, 's')) CallOn(true, i, PlainArgs(i, true));
}

void Runner::ExpectReturn(const Args& a) {
  if (!haveReturn_) throw ScriptError("no export has been called yet");
  if (lastReturn_ != a.i32(0)) Fail("the export returned " + std::to_string(lastReturn_) + ", expected " + a.raw(0));
}

// ---- Running a scenario --------------------------------------------------------------

std::vector<Line> ReadScenario(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) throw ScriptError("cannot read " + path);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::vector<Line> lines;
  std::istringstream in(bytes);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    Line line;
    line.number = number;
    line.text = text;
    try {
      line.words = SplitWords(text);
    } catch (const ScriptError& e) {
      throw ScriptError("line " + std::to_string(number) + ": " + e.what());
    }
    const Command* command = FindCommand(line.words[0].raw);
    if (!command) throw ScriptError("line " + std::to_string(number) + ": unknown command " + line.words[0].raw);
    int args = static_cast<int>(line.words.size()) - 1;
    if (args < command->minArgs || (command->maxArgs >= 0 && args > command->maxArgs))
      throw ScriptError("line " + std::to_string(number) + ": usage: " + command->name + " " + command->usage);
    lines.push_back(std::move(line));
  }
  return lines;
}

int Runner::run(const std::string& scenarioPath, const std::string& pluginPath) {
  pluginPath_ = pluginPath;
  scenarioPath_ = scenarioPath;
  std::vector<Line> lines;
  try {
    lines = ReadScenario(scenarioPath);
  } catch (const ScriptError& e) {
    Print("SCENARIO ERROR: %s", e.what());
    return 2;
  }
  size_t first = 0;
  if (!lines.empty() && lines[0].words[0].raw == "no-kxoffer") {
    withStandIn_ = false;
    first = 1;
    char found[MAX_PATH];
    if (::SearchPathA(nullptr, "KXOffer.dll", nullptr, MAX_PATH, found, nullptr)) {
      Print("SET-UP ERROR: no-kxoffer, but KXOffer.dll is found at %s; run from a folder without it", found);
      return 2;
    }
    Print("running without KXOffer.dll");
  } else if (!sim_.load()) {
    Print("SET-UP ERROR: cannot load the stand-in KXOffer.dll beside hostsim.exe (error %lu)", ::GetLastError());
    return 2;
  }

  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  runDir_ = std::string(temp) + "hostsim-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64()) + "\\";
  if (!borrowedRunDir_.empty()) {
    runDir_ = borrowedRunDir_;
  } else if (!::CreateDirectoryA(runDir_.c_str(), nullptr)) {
    Print("SET-UP ERROR: cannot create %s", runDir_.c_str());
    return 2;
  }
  if (withStandIn_) sim_.reset();
  // The run folder is the current directory too: a path the plug-in builds
  // from an empty app directory lands there, not in the build tree.
  ::SetCurrentDirectoryA(runDir_.c_str());
  MakeAppDir("com.tavrel");
  events_ = std::make_unique<EventThread>();
  Print("plug-in: %s", pluginPath_.c_str());
  Print("app directory: %s", appDir_.c_str());

  int code = 0;
  try {
    Line loadLine;
    loadLine.words.push_back(Word{"load", 0});
    Load(Args(loadLine));
    if (!plugin_.loaded()) throw ScriptError("the plug-in did not load");
    dialogs_ = std::make_unique<DialogWatcher>();
    int replayed = 0;
    for (size_t i = first; i < lines.size() && childCode_ < 0; ++i) {
      const Line& line = lines[i];
      gCurrentLine = line.number;
      const Command* command = FindCommand(line.words[0].raw);
      if (line.number < fromLine_) {
        if (!IsHostSetUp(*command)) continue;
        ++replayed;
      } else if (replayed >= 0) {
        if (fromLine_ > 0) Print("  (replayed %d host set-up lines)", replayed);
        replayed = -1;
      }
      if (line.number >= fromLine_ && command->run != &Runner::Echo)
        Print("[%d] %s", line.number, ShowText(GbkFromUtf8Lossy(line.text), 200).c_str());
      if (command->needsStandIn && !withStandIn_) throw ScriptError("needs KXOffer.dll, and this run has none");
      try {
        (this->*command->run)(Args(line));
      } catch (const ScriptError& e) {
        throw ScriptError("line " + std::to_string(line.number) + ": " + e.what());
      }
      const std::string& name = line.words[0].raw;
      if (name == "enable") enabled_ = true;
      if (name == "disable") enabled_ = false;
      PumpMessages();
      SyncCalls();
    }
    const int failures = failures_.load();
    if (childCode_ >= 0) {
      code = childCode_;
      if (failures) {
        Print("RESULT: FAIL (%d failure%s before the restart at line %d)", failures, failures == 1 ? "" : "s",
              restartLine_);
        code = std::max(code, 1);
      }
    } else {
      if (!PumpUntil([this] { return events_->idle(); }, kEventTimeoutMs, [this] { SyncCalls(); }))
        Fail("the event thread is still busy at the end");
      const int all = failures_.load();
      code = all ? 1 : 0;
      Print("RESULT: %s (%d failure%s, %zu host calls)", all ? "FAIL" : "PASS", all, all == 1 ? "" : "s",
            clearedCalls_ + calls_.size());
    }
  } catch (const std::exception& e) {
    Print("SCENARIO ERROR: %s", e.what());
    code = 2;
  }
  if (!keep_ && borrowedRunDir_.empty()) {
    ::SetCurrentDirectoryA(temp);  // the current directory cannot be removed
    RemoveTree(runDir_.substr(0, runDir_.size() - 1));
  }
  return code;
}

}  // namespace hostsim
