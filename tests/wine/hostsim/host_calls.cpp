#include "runner.h"

#include "output.h"
#include "waits.h"

namespace hostsim {

// ---- Host calls ---------------------------------------------------------------

void Runner::SyncCalls() {
  if (!withStandIn_) return;
  const int32_t count = sim_.callCount();
  for (int32_t i = static_cast<int32_t>(calls_.size()); i < count; ++i) {
    SimCall raw = {};
    // A record that cannot be read ends this pass, and the next sync tries it again.
    if (!sim_.getCall(i, &raw)) break;
    HostCall c;
    c.sequence = raw.sequence;
    c.threadId = raw.threadId;
    c.timeMs = raw.timeMs;
    c.function = raw.function;
    c.authCode = raw.authCode;
    c.robot = raw.robot;
    c.target = raw.target;
    c.text.assign(raw.text, static_cast<size_t>(raw.textLength));
    c.textWasNull = raw.textWasNull != 0;
    c.extra = raw.extra;
    calls_.push_back(std::move(c));
  }
  if (verbose_) {
    // printed_ counts the records already shown, so each call is printed once.
    for (; printed_ < calls_.size(); ++printed_) PrintCall(calls_[printed_]);
  }
}

void Runner::PrintCall(const HostCall& c) {
  // A call is labelled "event" only once the event thread exists; calls from any other thread are
  // shown by their thread ID.
  std::string thread = c.threadId == mainThread_               ? "main"
                       : events_ && c.threadId == events_->threadId() ? "event"
                                                                      : "thread " + std::to_string(c.threadId);
  std::string line = "  host> #" + std::to_string(c.sequence) + " " + c.function + " auth=" + std::to_string(c.authCode);
  // KX_send calls always show robot, target and text, even when these are zero or empty; other
  // calls show them only when set.
  const bool numbers = c.robot || c.target || c.function.rfind("KX_send", 0) == 0;
  if (numbers) line += " robot=" + std::to_string(c.robot) + " target=" + std::to_string(c.target);
  if (c.textWasNull) line += " text=(null)";
  else if (!c.text.empty() || c.function.rfind("KX_send", 0) == 0) line += " text=\"" + ShowText(c.text) + "\"";
  if (!c.extra.empty()) line += " " + c.extra;
  line += "  [" + thread + ", " + std::to_string(c.timeMs) + " ms]";
  Print("%s", line.c_str());
}

void Runner::DumpCalls() {
  // With -v, SyncCalls has printed every call already.
  if (verbose_) return;  // printed already
  Print("  host calls so far: %zu", calls_.size());
  for (const HostCall& c : calls_) PrintCall(c);
}

std::vector<const HostCall*> Runner::CallsOf(const std::string& function) const {
  std::vector<const HostCall*> found;
  // An empty name selects all calls. A trailing '*' makes the rest of the name a prefix: "send*"
  // becomes "KX_send*" and matches every function starting with "KX_send".
  const bool prefix = !function.empty() && function.back() == '*';
  const std::string_view stem(function.data(), function.size() - (prefix ? 1 : 0));
  for (const HostCall& c : calls_)
    if (function.empty() || (prefix ? c.function.rfind(stem, 0) == 0 : c.function == function)) found.push_back(&c);
  return found;
}

void Runner::Pump(const Args& a) {
  // done never holds, so the pump runs for the full time and syncs calls as it goes.
  PumpUntil([] { return false; }, static_cast<DWORD>(a.ms(0)), [this] { SyncCalls(); });
}

void Runner::WaitCalls(const Args& a) {
  const size_t want = static_cast<size_t>(ParseInt(a.raw(0), 0, 1000000));
  // The function filter is the third argument, after the count and the time limit.
  const std::string function = a.count() > 2 ? FunctionName(a.raw(2)) : "";
  // The wait ends as soon as at least want calls match, so more than want still passes.
  if (!PumpUntil([&] { return CallsOf(function).size() >= want; }, static_cast<DWORD>(a.ms(1)),
                 [this] { SyncCalls(); })) {
    Fail("waited for " + std::to_string(want) + " host calls" + (function.empty() ? "" : " of " + function) +
         ", got " + std::to_string(CallsOf(function).size()));
    DumpCalls();
  }
}

void Runner::ClearCalls(const Args&) {
  SyncCalls();
  sim_.clearCalls();
  // The cleared count is kept so that the final result line still counts every call of the run.
  clearedCalls_ += calls_.size();
  calls_.clear();
  printed_ = 0;
  // Cursors point into the old list, so they start over too.
  cursors_.clear();
}

void Runner::ExpectCalls(const Args& a) {
  SyncCalls();
  const size_t want = static_cast<size_t>(ParseInt(a.raw(0), 0, 1000000));
  const std::string function = a.count() > 1 ? FunctionName(a.raw(1)) : "";
  size_t got = CallsOf(function).size();
  if (got != want) {
    Fail("expected " + std::to_string(want) + " host calls" + (function.empty() ? "" : " of " + function) +
         ", got " + std::to_string(got));
    DumpCalls();
  }
}

void Runner::ExpectNoCalls(const Args& a) {
  SyncCalls();
  const std::string function = a.count() > 0 ? FunctionName(a.raw(0)) : "";
  if (!CallsOf(function).empty()) {
    Fail("expected no host calls" + (function.empty() ? "" : " of " + function) + ", got " +
         std::to_string(CallsOf(function).size()));
    DumpCalls();
  }
}

void Runner::ExpectCall(const Args& a) {
  SyncCalls();
  size_t i = 0;
  size_t ordinal = 0;  // 1-based; 0: the next one
  if (a.raw(0).rfind('#', 0) == 0) {
    ordinal = static_cast<size_t>(ParseInt(a.raw(0).substr(1), 1, 1000000));
    ++i;
  }
  if (i >= a.count()) throw ScriptError("expect-call needs a function name");
  const std::string function = FunctionName(a.raw(i++));
  // Example: two unnumbered "expect-call send" lines check KX_send #1 and #2; "expect-call #5
  // send" sets the cursor to 5, so the next unnumbered line checks #6.
  if (ordinal == 0) ordinal = cursors_[function] + 1;
  // The cursor moves even when the call is missing or fails its checks.
  cursors_[function] = ordinal;
  auto calls = CallsOf(function);
  if (ordinal > calls.size()) {
    Fail("expected call #" + std::to_string(ordinal) + " of " + function + ", there are " +
         std::to_string(calls.size()));
    DumpCalls();
    return;
  }
  const HostCall& c = *calls[ordinal - 1];
  std::vector<std::string> problems;
  auto number = [&](const char* key, int64_t actual, const std::string& want) {
    if (ParseInt(want, INT64_MIN, INT64_MAX) != actual)
      problems.push_back(std::string(key) + " is " + std::to_string(actual) + ", expected " + want);
  };
  for (; i < a.count(); ++i) {
    const std::string& w = a.raw(i);
    // text= and text*= take the rest of the line, so they end the options: anything after them
    // belongs to the text.
    if (w.rfind("text=", 0) == 0 || w.rfind("text*=", 0) == 0) {
      // w[4] is '*' for "text*=" and '=' for "text=".
      const bool part = w[4] == '*';
      // Argument i is words[i + 1], because word 0 is the command. The raw text starts past the 5-
      // or 6-byte prefix, quotes and all, and is decoded after that.
      std::string want = DecodeText(a.restRaw(a.line().words[i + 1].start + (part ? 6 : 5)));
      if (c.textWasNull) problems.push_back("text pointer is null");
      else if (part ? c.text.find(want) == std::string::npos : c.text != want)
        problems.push_back("text is \"" + ShowText(c.text, 400) + "\", expected " + (part ? "a part " : "") + "\"" +
                           ShowText(want, 400) + "\"");
      break;
    }
    size_t eq = w.find('=');
    std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
    if (key == "auth") number("auth", c.authCode, value);
    else if (key == "robot") number("robot", c.robot, value);
    else if (key == "target") number("target", c.target, value);
    else if (key == "null-text") {
      if (!c.textWasNull) problems.push_back("text pointer is not null");
    } else if (key == "thread") {
      bool onMain = c.threadId == mainThread_, onEvent = c.threadId == events_->threadId();
      if ((value == "main" && !onMain) || (value == "event" && !onEvent) || (value == "other" && (onMain || onEvent)))
        problems.push_back("made on another thread than " + value);
      // This check runs after the comparison, so an unknown value throws rather than adding a
      // problem.
      if (value != "main" && value != "event" && value != "other") throw ScriptError("thread=main|event|other");
    } else {
      throw ScriptError("expect-call does not know " + w);
    }
  }
  // All the problems of one call go into a single failure line.
  if (!problems.empty()) {
    std::string message = function + " #" + std::to_string(ordinal) + ":";
    for (const auto& p : problems) message += " " + p + ";";
    Fail(message);
    DumpCalls();
  }
}

void Runner::ExpectGap(const Args& a) {
  SyncCalls();
  auto calls = CallsOf(FunctionName(a.raw(0)));
  size_t i = static_cast<size_t>(ParseInt(a.raw(1), 1, 1000000)), j = static_cast<size_t>(ParseInt(a.raw(2), 1, 1000000));
  int64_t lo = a.i64(3), hi = a.i64(4);
  // Example: lo 100 and hi 200 with a time factor of 3 give a range of 100..400; lo is never
  // lowered.
  hi = lo + (hi - lo) * static_cast<int64_t>(TimeFactor());  // a slow machine adds to a gap, never shortens it
  if (i > calls.size() || j > calls.size()) {
    Fail("not enough calls of " + FunctionName(a.raw(0)));
    return;
  }
  // i and j are 1-based; when j comes before i, the gap is negative and fails any minimum that is
  // not negative.
  int64_t gap = calls[j - 1]->timeMs - calls[i - 1]->timeMs;
  if (gap < lo || gap > hi)
    Fail("the gap is " + std::to_string(gap) + " ms, expected " + std::to_string(lo) + ".." + std::to_string(hi));
}

void Runner::ExpectManifest(const Args& a) {
  if (manifests_.empty()) throw ScriptError("call appinfo first");
  std::string want = a.rest(0);
  const std::string& got = manifests_.back();
  if (got == want) return;
  // Example: "abcd" against "abXd" stops at 2 and shows "cd" against "Xd"; when one text is a
  // prefix of the other, at is the shorter length.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  Fail("the manifest differs from byte " + std::to_string(at) + ": got \"" + ShowText(got.substr(at), 80) +
       "\", expected \"" + ShowText(want.substr(std::min(at, want.size())), 80) + "\"");
}

void Runner::ExpectManifestRepeat(const Args&) {
  if (manifests_.size() < 2) throw ScriptError("call appinfo twice first");
  // Only the last two manifests are compared.
  if (manifests_.back() != manifests_[manifests_.size() - 2]) Fail("the second AppInfo gave another text");
}

}  // namespace hostsim
