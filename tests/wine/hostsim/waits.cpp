#include "waits.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "ui/window_layout.h"

namespace hostsim {
namespace {

// The settings window's own schedule timer (id 1, once a minute). Scenarios
// tick it by hand (timer-tick); its real ticks would read the clock at times
// that depend on how fast the machine runs the scenario.
bool IsRealScheduleTick(const MSG& msg) {
  if (msg.message != WM_TIMER || msg.wParam != 1 || msg.lParam != 0 || !msg.hwnd) return false;
  char caption[64] = {};
  const int n = ::GetWindowTextA(msg.hwnd, caption, sizeof(caption));
  return std::string_view(caption, n > 0 ? n : 0) == morvane::kWindowCaption;
}

}  // namespace

void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT || IsRealScheduleTick(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

ULONGLONG TimeFactor() {
  static const ULONGLONG factor = [] {
    char value[16] = {};
    DWORD n = ::GetEnvironmentVariableA("MORVANE_TIME_FACTOR", value, sizeof(value));
    int f = n > 0 && n < sizeof(value) ? std::atoi(value) : 1;
    return static_cast<ULONGLONG>(std::clamp(f, 1, 100));
  }();
  return factor;
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms, const std::function<void()>& tick) {
  const ULONGLONG end = ms == INFINITE ? ~0ULL : ::GetTickCount64() + ms * TimeFactor();
  for (;;) {
    PumpMessages();
    if (tick) tick();
    if (done()) return true;
    ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 5)),
                                QS_ALLINPUT);
  }
}

}  // namespace hostsim
