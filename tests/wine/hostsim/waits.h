// Waiting as the host's main thread does: its windows stay served meanwhile.
#pragma once

#include <windows.h>

#include <functional>

namespace hostsim {

// Dispatches every message waiting for this thread.
void PumpMessages();

// MORVANE_TIME_FACTOR (set by the test bed; 1 when absent) stretches every
// wait that depends on the machine's speed, as under software emulation.
ULONGLONG TimeFactor();

// Pumps until done() holds or ms (stretched by the time factor) have passed;
// tick() runs in between. True when done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD ms, const std::function<void()>& tick = {});

}  // namespace hostsim
