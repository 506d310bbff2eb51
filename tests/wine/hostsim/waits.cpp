#include "waits.h"

#include <algorithm>
#include <cstdlib>

namespace hostsim {

void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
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
