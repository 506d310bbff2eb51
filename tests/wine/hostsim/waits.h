// Waiting as the host's main thread does: its windows stay served meanwhile.
#pragma once

#include <windows.h>

#include <functional>

namespace hostsim {

// Dispatches every message waiting for this thread.
void PumpMessages();

// Pumps until done() holds or ms have passed; tick() runs in between. True
// when done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD ms, const std::function<void()>& tick = {});

}  // namespace hostsim
