// soak: the plug-in under a long, mixed load, measured as it goes.
//
// Several threads of the host deliver watched messages (group 111, member
// 666) as fast as the account takes their posts, with pauses of 0-1 ms: texts
// of 300-1700 bytes, and every <pictures>-th one a picture from the loopback
// server, which the plug-in downloads and watermarks. After every
// <commands>-th message the owner (555, group 333) sends a command. The
// scenario sets the rest up beforehand: targets, pauses of 0, the watermark,
// and the plug-in's test interval between posts (MORVANE_TEST_POST_INTERVAL_MS).
//
// Each time <sample> messages have been delivered and all their posts made,
// the run stops for a moment and prints the process's handles, GDI and USER
// objects, threads and private bytes as a "soak-sample" line
// (scripts/soak.sh turns them into a table), and which kinds of handle came
// or went since the last one. A sample with more threads than the last waits
// up to 5 s for the extra ones to end. Checked along the way: every
// message reaches the host exactly <posts> times with its own text (a picture
// as a composed file of the app directory), every post has its run-log row
// in order, every command one reply, no call and no post waits longer than
// the event time-out, and no composed file is left at the end.
#include <windows.h>
#include <winternl.h>
#include <commctrl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "output.h"
#include "own_windows.h"
#include "runner.h"
#include "waits.h"

namespace hostsim {
namespace {

constexpr int64_t kWatchedGroup = 111;
constexpr int64_t kWatchedMember = 666;
constexpr int64_t kOwner = 555;
constexpr int64_t kOwnerGroup = 333;
// Messages handed over whose posts are not all made: the plug-in holds at
// most 60 posts for one target, so the soak stays well below.
constexpr int kMaxInFlight = 40;

struct Options {
  int messages = 1000;
  int posts = 1;
  int threads = 4;
  int pictureEvery = 10;
  int commandEvery = 25;
  int sampleEvery = 1000;
  std::string picture;  // address prefix: /<width>/<height> is added
};

Options ReadOptions(const Args& a) {
  Options o;
  for (size_t i = 0; i < a.count(); ++i) {
    const std::string word = a.text(i);
    const size_t equals = word.find('=');
    if (equals == std::string::npos) throw ScriptError("soak: expected name=value, got " + word);
    const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
    auto number = [&](int lo, int hi) { return static_cast<int>(ParseInt(value, lo, hi)); };
    if (name == "messages") o.messages = number(1, 10000000);
    else if (name == "posts") o.posts = number(1, 50);
    else if (name == "threads") o.threads = number(1, 16);
    else if (name == "pictures") o.pictureEvery = number(0, 10000000);
    else if (name == "commands") o.commandEvery = number(0, 10000000);
    else if (name == "sample") o.sampleEvery = number(1, 10000000);
    else if (name == "picture") o.picture = value;
    else throw ScriptError("soak: unknown option " + name);
  }
  if (o.pictureEvery > 0 && o.picture.empty()) throw ScriptError("soak: pictures need picture=<address>");
  return o;
}

bool IsPicture(const Options& o, int n) { return o.pictureEvery > 0 && n % o.pictureEvery == 0; }
bool HasCommand(const Options& o, int n) { return o.commandEvery > 0 && n % o.commandEvery == 0; }

std::string Tag(int n) { return "soak" + std::to_string(n); }

// 300 to 1699 bytes of GBK text; the same n always gives the same text.
std::string TextMessage(int n) {
  static const char* const kPieces[] = {"转发测试", "abc ", "中文消息,", "0123456789", "长时间运行。", "xyz!"};
  const size_t length = 300 + static_cast<size_t>((static_cast<int64_t>(n) * 7919) % 1400);
  std::string text = Tag(n) + ":";
  for (size_t k = static_cast<size_t>(n); text.size() < length; ++k) text += kPieces[k % 6];
  return text;
}

std::string PictureMessage(const Options& o, int n) {
  return Tag(n) + "图[ZR:image,urls=" + o.picture + "/" + std::to_string(120 + n % 97) + "/" +
         std::to_string(80 + n % 61) + "]尾";
}

std::string OwnerCommand(const Options& o, int n) {
  switch (n / o.commandEvery % 4) {
    case 0: return "授权文字水印+S" + std::to_string(n);
    case 1: return "查看直播";
    case 2: return "设置延迟0-0";
    default: return "菜单";
  }
}

// The number after "soak" at the start of a posted text; 0 when there is none.
int TagOf(const std::string& text) {
  if (text.rfind("soak", 0) != 0) return 0;
  int n = 0;
  for (size_t i = 4; i < text.size() && i < 14 && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

uint64_t Hash(std::string_view text) {
  uint64_t h = 1469598103934665603ULL;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}

struct Sample {
  DWORD handles = 0, gdi = 0, user = 0;
  int threads = 0;
  uint64_t privateKib = 0;
  uint64_t heapKib = 0;  // in use in the process's heaps
};

// The bytes of the busy blocks of every heap of the process: a leak makes
// this grow, a heap that only spreads out grows the private bytes alone.
uint64_t HeapInUseKib() {
  std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
  const DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  uint64_t busy = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    if (!::HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (::HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    ::HeapUnlock(heaps[i]);
  }
  return busy / 1024;
}

// Wine (8.0) answers some of the documented calls with nothing: the
// handle count is 0, GetGuiResources fails with ERROR_CALL_NOT_IMPLEMENTED,
// PrivateUsage stays 0. There the soak counts another way, and says so once:
// - handles: this process's entries in NtQuerySystemInformation's handle list;
// - GDI objects: the used entries of the process's GDI handle table, which
//   Wine lays out as 64-bit Windows does and names in the PEB;
// - USER objects: the process's windows (Wine keeps its other USER handles
//   out of reach), which is what the plug-in makes of them;
// - private bytes: PagefileUsage, which Windows documents as the same commit
//   charge and Wine fills in.
struct Counting {
  bool handleList = false, gdiTable = false, windows = false, pagefile = false;
};

struct SystemHandle {
  USHORT processId;
  USHORT creatorBackTrace;
  UCHAR type;
  UCHAR flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};

std::vector<char>& SystemHandleList() {
  static std::vector<char> buffer(1 << 20);
  return buffer;
}

DWORD HandlesFromSystemList() {
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<char>& buffer = SystemHandleList();
  *reinterpret_cast<ULONG*>(buffer.data()) = 0;
  if (!query) return 0;
  ULONG length = 0;
  LONG status;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
         kInfoLengthMismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) {
    *reinterpret_cast<ULONG*>(buffer.data()) = 0;
    return 0;
  }
  const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
  const auto* entries = reinterpret_cast<const SystemHandle*>(buffer.data() + sizeof(ULONG_PTR));
  DWORD mine = 0;
  for (ULONG i = 0; i < count; ++i)
    if (entries[i].processId == static_cast<USHORT>(::GetCurrentProcessId())) ++mine;
  return mine;
}

// This process's handles by type name ("Event", "File", ...), for telling
// where a growing count comes from.
std::map<std::string, int> HandleTypes() {
  HandlesFromSystemList();  // fills the list
  std::map<std::string, int> types;
  using QueryObjectFn = LONG(WINAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  static const auto queryObject = reinterpret_cast<QueryObjectFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  if (!queryObject) return types;
  const std::vector<char>& list = SystemHandleList();
  const ULONG count = *reinterpret_cast<const ULONG*>(list.data());
  const auto* entries = reinterpret_cast<const SystemHandle*>(list.data() + sizeof(ULONG_PTR));
  alignas(8) char info[1024];
  for (ULONG i = 0; i < count; ++i) {
    if (entries[i].processId != static_cast<USHORT>(::GetCurrentProcessId())) continue;
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entries[i].handle));
    std::string name = "?";
    if (queryObject(h, ObjectTypeInformation, info, sizeof(info), nullptr) == 0) {
      const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info);
      name.clear();
      for (USHORT k = 0; k < type->TypeName.Length / 2; ++k) name += static_cast<char>(type->TypeName.Buffer[k]);
    }
    ++types[name];
  }
  return types;
}

struct GdiTableEntry {
  UINT64 object;
  ULONG owner;
  USHORT unique;
  UCHAR type;
  UCHAR flags;
  UINT64 user;
};

const GdiTableEntry* GdiTable() {
  using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic = {};
  if (!query || query(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0 ||
      !basic.PebBaseAddress)
    return nullptr;
  // GdiSharedHandleTable in the 32-bit PEB.
  const auto* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  return *reinterpret_cast<const GdiTableEntry* const*>(peb + 0x94);
}

DWORD GdiFromTable() {
  const GdiTableEntry* table = GdiTable();
  DWORD used = 0;
  for (int i = 0; table && i < 0x10000; ++i)
    if (table[i].type != 0) ++used;
  return used;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<DWORD*>(count);
  return TRUE;
}

BOOL CALLBACK CountOwnWindow(HWND hwnd, LPARAM count) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  if (process != ::GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<DWORD*>(count);
  ::EnumChildWindows(hwnd, CountChild, count);
  return TRUE;
}

DWORD OwnWindows() {
  DWORD count = 0;
  ::EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&count));
  for (HWND h = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); h;
       h = ::FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr))
    CountOwnWindow(h, reinterpret_cast<LPARAM>(&count));
  return count;
}

Counting ChooseCounting() {
  Counting c;
  HANDLE self = ::GetCurrentProcess();
  DWORD handles = 0;
  c.handleList = !::GetProcessHandleCount(self, &handles) || handles == 0;
  ::SetLastError(0);
  c.gdiTable = ::GetGuiResources(self, GR_GDIOBJECTS) == 0 && ::GetLastError() == ERROR_CALL_NOT_IMPLEMENTED &&
               GdiTable() != nullptr;
  ::SetLastError(0);
  c.windows = ::GetGuiResources(self, GR_USEROBJECTS) == 0 && ::GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof(memory);
  c.pagefile = ::GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)) &&
               memory.PrivateUsage == 0;
  if (c.handleList) Print("  soak: GetProcessHandleCount gives 0 here; handles counted in the system's handle list");
  if (c.gdiTable) Print("  soak: GetGuiResources is not implemented here; GDI objects counted in the GDI handle table");
  if (c.windows) Print("  soak: GetGuiResources is not implemented here; USER objects counted as the process's windows");
  if (c.pagefile) Print("  soak: PrivateUsage is 0 here; private bytes read as PagefileUsage (the same commit charge)");
  return c;
}

Sample TakeSample(const Counting& c) {
  Sample s;
  HANDLE self = ::GetCurrentProcess();
  if (c.handleList) s.handles = HandlesFromSystemList();
  else ::GetProcessHandleCount(self, &s.handles);
  s.gdi = c.gdiTable ? GdiFromTable() : ::GetGuiResources(self, GR_GDIOBJECTS);
  s.user = c.windows ? OwnWindows() : ::GetGuiResources(self, GR_USEROBJECTS);
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof(memory);
  if (::GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)))
    s.privateKib = (c.pagefile ? memory.PagefileUsage : memory.PrivateUsage) / 1024;
  s.heapKib = HeapInUseKib();
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
      if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++s.threads;
    ::CloseHandle(snapshot);
  }
  return s;
}

// A composed picture file (or its temporary) in the app directory.
bool AnyComposedFile(const std::string& appDir) {
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA((appDir + "合成后图片_*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return true;
}

// What each host thread of the soak is doing, for the stuck-call check.
struct SoakThread {
  std::atomic<ULONGLONG> busySince{0};  // 0: not inside the plug-in
  std::atomic<int> message{0};
  std::thread thread;
};

}  // namespace

void Runner::Soak(const Args& a) {
  const Options o = ReadOptions(a);
  if (!enabled_) throw ScriptError("soak: enable the plug-in first");
  if (!sim_.forgetCalls) throw ScriptError("soak: the stand-in KXOffer.dll has no Sim_forgetCalls");
  const int index = Index("_eventGroupMsg");
  const ULONGLONG timeLimit = kEventTimeoutMs * TimeFactor();
  ClearCalls(a);

  // Shared with the host threads.
  std::atomic<int> nextMessage{0};         // the last message number taken
  std::atomic<int> released{std::min(o.sampleEvery, o.messages)};
  std::atomic<int> returned{0};            // messages (and their command) delivered
  std::atomic<int> commandsReturned{0};
  std::atomic<int> completed{0};           // messages with all their posts made
  std::atomic<bool> stopping{false};
  bool gaveUp = false;
  std::vector<SoakThread> threads(static_cast<size_t>(o.threads));

  // The main thread's record.
  std::vector<uint8_t> postsOf(static_cast<size_t>(o.messages) + 1, 0);
  std::vector<uint64_t> expectedRows;  // this stretch's posts, as their run-log rows hash
  int64_t posts = 0, replies = 0, calls = 0, pictures = 0;
  ULONGLONG lastProgress = ::GetTickCount64();

  auto deliver = [&](SoakThread& self, int64_t group, int64_t qq, const std::string& text) {
    static std::atomic<int32_t> messageId{1000000};
    ArgWords args;
    args.i(1).i(1).i(++messageId).i(0).i(0).q(group).q(qq).s("").s(text.c_str()).s("").i(0);
    self.busySince.store(::GetTickCount64());
    const CallOutcome out = plugin_.call(index, args);
    self.busySince.store(0);
    if (!out.widthOk())
      Fail("_eventGroupMsg removed " + std::to_string(out.removed) + " stack bytes, expected " +
           std::to_string(out.expected));
  };
  auto hostThread = [&](SoakThread& self, unsigned seed) {
    std::minstd_rand pause(seed);
    for (;;) {
      const int n = ++nextMessage;
      if (n > o.messages) {
        // Alive to the end, so that every sample counts the same threads.
        while (!stopping) ::Sleep(1);
        return;
      }
      self.message.store(n);
      while (!stopping && (n > released.load() || n - completed.load() > kMaxInFlight)) ::Sleep(1);
      if (stopping) return;
      deliver(self, kWatchedGroup, kWatchedMember, IsPicture(o, n) ? PictureMessage(o, n) : TextMessage(n));
      if (HasCommand(o, n)) {
        deliver(self, kOwnerGroup, kOwner, OwnerCommand(o, n));
        ++commandsReturned;
      }
      ++returned;
      ::Sleep(pause() % 2);
    }
  };

  auto checkPost = [&](const SimCall& call) {
    const std::string text(call.text, static_cast<size_t>(call.textLength));
    const bool group = std::strcmp(call.function, "KX_sendGroupMsg") == 0;
    if (group && call.target == kOwnerGroup) {
      ++replies;
      return;
    }
    const int n = TagOf(text);
    if (n < 1 || n > o.messages || (group && call.target == kWatchedGroup)) {
      Fail(std::string(call.function) + " to " + std::to_string(call.target) + " not from the soak: " +
           ShowText(text, 200));
      return;
    }
    bool right;
    if (IsPicture(o, n)) {
      const std::string head = Tag(n) + "图[ZR:image,path=" + appDir_ + "\\合成后图片_";
      const std::string tail = ".png]尾";
      right = text.rfind(head, 0) == 0 && text.size() > head.size() + tail.size() &&
              text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    } else {
      right = text == TextMessage(n);
    }
    if (!right) Fail("message " + std::to_string(n) + " was posted as " + ShowText(text, 300));
    if (++postsOf[static_cast<size_t>(n)] > o.posts) Fail("message " + std::to_string(n) + " posted too often");
    if (postsOf[static_cast<size_t>(n)] == o.posts) ++completed;
    ++posts;
    const std::string row = std::string(group ? "群号" : "好友") + std::to_string(call.target) + "内容:" + text +
                            (group ? "!,间隔0" : "!间隔0");
    expectedRows.push_back(Hash(std::string(group ? "转发群" : "转发好友") + "|" + row));
  };
  auto drain = [&] {
    const int32_t count = sim_.callCount();
    for (int32_t i = 0; i < count; ++i) {
      SimCall call = {};
      if (!sim_.getCall(i, &call)) break;
      if (std::strncmp(call.function, "KX_send", 7) == 0) checkPost(call);
    }
    if (count > 0) {
      sim_.forgetCalls(count);
      calls += count;
      lastProgress = ::GetTickCount64();
    }
  };
  // The last rows of the run log are this stretch's posts, in order.
  auto checkRows = [&] {
    PumpMessages();
    HWND list = LogList();
    const int rows = list ? static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    const int want = static_cast<int>(expectedRows.size());
    if (rows < want) {
      Fail("the run log has " + std::to_string(rows) + " rows, expected " + std::to_string(want) + " new ones");
    } else {
      for (int k = 0; k < want; ++k) {
        const int row = rows - want + k;
        if (Hash(ListItemText(list, row, 1) + "|" + ListItemText(list, row, 2)) != expectedRows[static_cast<size_t>(k)]) {
          Fail("run-log row " + std::to_string(row + 1) + " is not the row of its post: " +
               ShowText(ListItemText(list, row, 2), 200));
          break;
        }
      }
    }
    expectedRows.clear();
  };
  const Counting counting = ChooseCounting();
  std::map<std::string, int> handleTypes;
  int lastThreads = -1;
  auto sample = [&](int messages, ULONGLONG started) {
    Sample s = TakeSample(counting);
    // Threads that come and go (the window's minute tick reads the network
    // clock on a thread of its own) get up to 5 s to go; a leak stays.
    for (int k = 0; k < 10 && messages > o.sampleEvery && s.threads > lastThreads; ++k) {
      PumpUntil([] { return false; }, 500);
      s = TakeSample(counting);
    }
    lastThreads = s.threads;
    Print("soak-sample messages=%d handles=%lu gdi=%lu user=%lu threads=%d private_kib=%llu heap_kib=%llu seconds=%.1f",
          messages, s.handles, s.gdi, s.user, s.threads, static_cast<unsigned long long>(s.privateKib),
          static_cast<unsigned long long>(s.heapKib), static_cast<double>(::GetTickCount64() - started) / 1000.0);
    // Which kinds of handle came or went since the last sample.
    std::map<std::string, int> types = HandleTypes();
    std::string changes;
    for (const auto& [name, count] : types)
      if (handleTypes[name] != count) changes += " " + name + "=" + std::to_string(count);
    for (const auto& [name, count] : handleTypes)
      if (count != 0 && !types.contains(name)) changes += " " + name + "=0";
    if (!changes.empty() && messages > 0) Print("  soak: handles by type at %d:%s", messages, changes.c_str());
    handleTypes = std::move(types);
  };
  auto stuck = [&](const std::string& what) {
    Fail(what);
    Print("RESULT: FAIL (the soak is stuck)");
    std::fflush(stdout);
    ::ExitProcess(1);
  };

  const ULONGLONG started = ::GetTickCount64();
  sample(0, started);
  for (size_t t = 0; t < threads.size(); ++t)
    threads[t].thread = std::thread(hostThread, std::ref(threads[t]), static_cast<unsigned>(t + 1));

  for (;;) {
    PumpMessages();
    drain();
    const ULONGLONG now = ::GetTickCount64();
    for (SoakThread& t : threads) {
      const ULONGLONG since = t.busySince.load();
      if (since != 0 && now > since && now - since > timeLimit)
        stuck("_eventGroupMsg with message " + std::to_string(t.message.load()) + " did not return within " +
              std::to_string(timeLimit / 1000) + " s");
    }
    const int upTo = released.load();
    if (returned.load() == upTo && completed.load() == upTo && replies == commandsReturned.load()) {
      checkRows();
      sample(upTo, started);
      lastProgress = ::GetTickCount64();
      if (upTo == o.messages) {
        stopping = true;
        break;
      }
      released.store(std::min(upTo + o.sampleEvery, o.messages));
    } else if (now - lastProgress > timeLimit) {
      stuck("no post for " + std::to_string(timeLimit / 1000) + " s: " + std::to_string(completed.load()) + " of " +
            std::to_string(returned.load()) + " delivered messages posted, " + std::to_string(replies) + " of " +
            std::to_string(commandsReturned.load()) + " commands answered");
    }
    if (failures_.load() > 20) {
      Print("  soak: too many failures, stopping");
      gaveUp = true;
      stopping = true;
      break;
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  for (SoakThread& t : threads) t.thread.join();

  const int commands = commandsReturned.load();
  for (int n = 1; n <= o.messages && !gaveUp; ++n) {
    if (IsPicture(o, n)) ++pictures;
    if (postsOf[static_cast<size_t>(n)] != o.posts) {
      Fail("message " + std::to_string(n) + " was posted " + std::to_string(postsOf[static_cast<size_t>(n)]) +
           " times, expected " + std::to_string(o.posts));
      break;
    }
  }
  // A composed file goes as its last post returns.
  if (!PumpUntil([&] { return !AnyComposedFile(appDir_); }, 5000)) Fail("composed picture files were left behind");
  Print("  soak: %d messages (%lld pictures), %lld posts, %d owner commands, %lld replies, %lld host calls in %.1f s",
        o.messages, static_cast<long long>(pictures), static_cast<long long>(posts), commands,
        static_cast<long long>(replies), static_cast<long long>(calls),
        static_cast<double>(::GetTickCount64() - started) / 1000.0);
  clearedCalls_ += static_cast<size_t>(calls);
}

}  // namespace hostsim
