// MORVANE_TIME_FACTOR (set by the test bed; 1 when absent) stretches the
// waits that depend on the machine's speed, as under software emulation.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace morvane {

inline DWORD TimeFactor() {
  char value[16] = {};
  const DWORD n = ::GetEnvironmentVariableA("MORVANE_TIME_FACTOR", value, sizeof(value));
  return static_cast<DWORD>(n > 0 && n < sizeof(value) ? std::clamp(std::atoi(value), 1, 100) : 1);
}

inline DWORD Scaled(DWORD ms) { return ms * TimeFactor(); }

}  // namespace morvane
