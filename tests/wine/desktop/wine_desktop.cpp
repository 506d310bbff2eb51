// wine_desktop.exe: started by wine-env.sh, holds the prefix's desktop until
// the Wine environment stops.
//
// Wine's desktop process (explorer.exe /desktop) ends about a second after
// the last program using the desktop exits, and the next program that opens a
// window starts it again and waits only 10 s for it. Where Wine runs slowly
// (an emulated CPU) that start takes longer: the waiting program then gets a
// bare desktop window from the server, the desktop process finds the desktop
// taken and exits, and no program on that desktop can make windows until all
// of them have left it. So this program starts the desktop process itself and
// waits for it as long as it takes before it asks for the desktop window, and
// then keeps that desktop process up for every test.
//
// Prints "ready" once a top-level window can be created, "failed" if not
// within the given number of seconds. A process whose first try found no
// desktop keeps Wine's null window driver, so wine-env.sh starts a new one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Returns once the desktop process waits for input (its desktop window is
// made then), has ended (another one holds the desktop), or after limitMs.
void startDesktopProcess(DWORD limitMs) {
  char cmd[MAX_PATH + 32];
  const UINT n = ::GetSystemDirectoryA(cmd, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::snprintf(cmd + n, sizeof cmd - n, "\\explorer.exe /desktop");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "wine_desktop: cannot start %s (error %lu)\n", cmd, ::GetLastError());
    return;
  }
  const ULONGLONG start = ::GetTickCount64();
  const DWORD idle = ::WaitForInputIdle(pi.hProcess, limitMs);
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeProcess(pi.hProcess, &code);
  std::fprintf(stderr, "wine_desktop: desktop process %s after %llu ms\n",
               code != STILL_ACTIVE ? "ended" : idle == 0 ? "up" : "not up",
               ::GetTickCount64() - start);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  const ULONGLONG limitMs = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60) * 1000ULL;
  const ULONGLONG start = ::GetTickCount64();
  startDesktopProcess(static_cast<DWORD>(limitMs));
  for (;;) {
    ::GetDesktopWindow();
    HWND probe = ::CreateWindowExA(0, "STATIC", "wine_desktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
    if (probe) {
      ::DestroyWindow(probe);
      break;
    }
    if (::GetTickCount64() - start > limitMs) {
      std::puts("failed");
      std::fflush(stdout);
      return 1;
    }
    ::Sleep(500);
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
}
