// The plug-in DLL itself, loaded as the host loads it: _eventEnable and
// _menuA arriving on two host threads at the same moment give one settings
// window (and with it one schedule timer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <string>

#include "time_factor.h"
#include "win32_support.h"

#ifdef MORVANE_PLUGIN_PATH
namespace morvane {
namespace {

using Export = int32_t(__stdcall*)();

BOOL CALLBACK CountIfSettingsWindow(HWND hwnd, LPARAM count) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  if (process == ::GetCurrentProcessId() && std::wstring(name) == L"MorvaneSettingsWindow") {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

int CountSettingsWindows() {
  int count = 0;
  ::EnumWindows(&CountIfSettingsWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

// Serves this thread's queue until done() holds or ms have passed.
bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    if (done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)),
                                QS_ALLINPUT);
  }
}

// What the two host threads share with the test; it outlives a test that gave
// up on them.
struct HostThreads {
  Export calls[2] = {};
  win32::ScopedKernelHandle counted{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::latch go{2};
  std::atomic<int> returned{0};
  std::atomic<bool> done[2] = {};
  HANDLE threads[2] = {};
};

struct HostThread {
  std::shared_ptr<HostThreads> shared;
  int index;
};

DWORD WINAPI RunHostThread(void* parameter) {
  std::unique_ptr<HostThread> me(static_cast<HostThread*>(parameter));
  HostThreads& s = *me->shared;
  s.go.arrive_and_wait();
  s.calls[me->index]();
  s.done[me->index] = true;
  ++s.returned;
  // The host's threads pump their messages, as the host's do, until the
  // windows have been counted: showing a window another thread created waits
  // for that thread to answer.
  HANDLE done = s.counted.get();
  while (::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return 0;
}

TEST(PluginWindow, EnableAndMenuOnTwoThreadsGiveOneWindow) {
  HMODULE plugin = ::LoadLibraryA(MORVANE_PLUGIN_PATH);
  ASSERT_NE(plugin, nullptr) << MORVANE_PLUGIN_PATH;
  auto s = std::make_shared<HostThreads>();
  s->calls[0] = reinterpret_cast<Export>(::GetProcAddress(plugin, "_eventEnable"));
  s->calls[1] = reinterpret_cast<Export>(::GetProcAddress(plugin, "_menuA"));
  ASSERT_TRUE(s->calls[0] && s->calls[1]);
  ASSERT_TRUE(s->counted);

  for (int i = 0; i < 2; ++i) {
    s->threads[i] = ::CreateThread(nullptr, 0, &RunHostThread, new HostThread{s, i}, 0, nullptr);
    ASSERT_NE(s->threads[i], nullptr);
  }
  // This thread may own windows of earlier tests: showing the settings window
  // tells them of the activation, and the window's end (with the thread that
  // made it) activates one of them, so it serves its queue while it waits.
  const DWORD limit = Scaled(60000);
  const bool returned = PumpUntil([&] { return s->returned.load() == 2; }, limit);
  if (returned) {
    EXPECT_EQ(CountSettingsWindows(), 1);
  }
  ::SetEvent(s->counted.get());
  ASSERT_TRUE(returned) << (s->done[0] ? "" : "_eventEnable ") << (s->done[1] ? "" : "_menuA ")
                        << "did not return within " << limit / 1000 << " s";
  const bool ended = PumpUntil(
      [&] { return ::WaitForMultipleObjects(2, s->threads, TRUE, 0) == WAIT_OBJECT_0; }, limit);
  if (ended) {
    for (HANDLE thread : s->threads) ::CloseHandle(thread);
  }
  ASSERT_TRUE(ended) << "the host threads did not end within " << limit / 1000 << " s of the windows being counted";
}

}  // namespace
}  // namespace morvane
#endif  // MORVANE_PLUGIN_PATH
