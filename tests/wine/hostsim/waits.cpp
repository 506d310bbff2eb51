#include "waits.h"

#include <algorithm>

namespace hostsim {

void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms, const std::function<void()>& tick) {
  const ULONGLONG end = ::GetTickCount64() + ms;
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
