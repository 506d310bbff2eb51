// The plug-in DLL itself, loaded as the host loads it: _eventEnable and
// _menuA arriving on two host threads at the same moment give one settings
// window (and with it one schedule timer).
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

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

TEST(PluginWindow, EnableAndMenuOnTwoThreadsGiveOneWindow) {
  HMODULE plugin = ::LoadLibraryA(MORVANE_PLUGIN_PATH);
  ASSERT_NE(plugin, nullptr) << MORVANE_PLUGIN_PATH;
  const auto enable = reinterpret_cast<Export>(::GetProcAddress(plugin, "_eventEnable"));
  const auto menu = reinterpret_cast<Export>(::GetProcAddress(plugin, "_menuA"));
  ASSERT_TRUE(enable && menu);

  // The host's threads pump their messages, as the host's do, until the
  // windows have been counted: showing a window another thread created waits
  // for that thread to answer.
  win32::ScopedKernelHandle counted(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(counted);
  std::latch go(2), called(3);
  auto host = [&](Export call) {
    return std::thread([&, call] {
      go.arrive_and_wait();
      call();
      called.count_down();
      HANDLE done = counted.get();
      while (::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      }
    });
  };
  std::thread a = host(enable), b = host(menu);
  // This thread may own windows of earlier tests: showing the settings window
  // tells them of the activation, so it pumps too.
  called.count_down();
  while (!called.try_wait()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  EXPECT_EQ(CountSettingsWindows(), 1);
  ::SetEvent(counted.get());
  a.join();
  b.join();
}

}  // namespace
}  // namespace morvane
#endif  // MORVANE_PLUGIN_PATH
