// wine_desktop.exe: started by wine-env.sh, holds the prefix's desktop until
// the Wine environment stops.
//
// Wine's desktop process (explorer.exe /desktop) ends about a second after
// the last program using the desktop exits, and the next program that opens a
// window starts it again and waits only 10 s for it. Where Wine runs slowly
// (an emulated CPU) that start takes longer, and the program gets no usable
// desktop: its windows and message boxes are never created. Holding the
// desktop from here keeps one desktop process up for every test.
//
// Prints "ready" once a top-level window can be created, "failed" if not
// within the given number of seconds. A process whose first try found no
// desktop keeps Wine's null window driver, so wine-env.sh starts a new one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const ULONGLONG limitMs = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60) * 1000ULL;
  const ULONGLONG start = ::GetTickCount64();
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
