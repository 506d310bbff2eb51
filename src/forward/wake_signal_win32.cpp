/*
 * Implements the wake signal with a slim reader/writer lock and a condition variable held in
 * pointer-sized fields. wake sets a flag under the lock, and waitFor sleeps only while that flag
 * is clear.
 */
#include "forward/wake_signal_win32.h"

#include <algorithm>

#include "win32_support.h"

namespace morvane {
namespace {

// The lock and the condition variable live in the header's void* fields, so each must be exactly
// one pointer wide.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

}  // namespace

Win32WakeSignal::Win32WakeSignal() : lock_(nullptr), condition_(nullptr) {
  ::InitializeSRWLock(reinterpret_cast<SRWLOCK*>(&lock_));
  ::InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_));
}

void Win32WakeSignal::waitFor(int64_t milliseconds) {
  auto* lock = reinterpret_cast<SRWLOCK*>(&lock_);
  auto* condition = reinterpret_cast<CONDITION_VARIABLE*>(&condition_);
  // INFINITE is 0xFFFFFFFF; a finite wait stays below it.
  const DWORD timeout =
      milliseconds == kForever ? INFINITE : static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, 0x7FFFFFFF));
  ::AcquireSRWLockExclusive(lock);
  // There is one sleep and no loop, so a timeout or a spurious return also ends the wait and
  // clears the flag.
  if (!woken_) ::SleepConditionVariableSRW(condition, lock, timeout, 0);
  woken_ = false;
  ::ReleaseSRWLockExclusive(lock);
}

void Win32WakeSignal::wake() {
  ::AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&lock_));
  woken_ = true;
  ::ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&lock_));
  ::WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_));
}

}  // namespace morvane
