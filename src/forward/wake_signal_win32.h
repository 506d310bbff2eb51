// The forward workers' wake signal on Win32 (no <windows.h> here so that the
// plug-in's wiring can include it).
#pragma once

#include <cstdint>

#include "forward/wake_signal.h"

namespace morvane {

// A slim reader/writer lock and a condition variable (Vista and later). Both
// wait on an address: under Wine that is a futex, where a kernel event would
// be a round trip to the wine server on every wake.
class Win32WakeSignal final : public WakeSignal {
 public:
  Win32WakeSignal();
  Win32WakeSignal(const Win32WakeSignal&) = delete;
  Win32WakeSignal& operator=(const Win32WakeSignal&) = delete;

  void waitFor(int64_t milliseconds) override;
  void wake() override;

 private:
  void* lock_;       // SRWLOCK, one pointer wide
  void* condition_;  // CONDITION_VARIABLE, one pointer wide
  bool woken_ = false;
};

}  // namespace morvane
