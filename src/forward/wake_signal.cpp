#include "forward/wake_signal.h"

#include <algorithm>

namespace morvane {
namespace {

// Long waits are cut into pieces so that no clock arithmetic can overflow;
// the thread just looks again.
constexpr int64_t kLongestWaitMs = 3600 * 1000;

}  // namespace

// std::chrono comes through <condition_variable>: <chrono> itself does not
// compile with a GBK execution character set (GCC 12).
int64_t SteadyQueueClock::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ConditionWakeSignal::waitFor(int64_t milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds == kForever) {
    signal_.wait(lock, [this] { return woken_; });
  } else {
    const int64_t ms = std::clamp<int64_t>(milliseconds, 0, kLongestWaitMs);
    signal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
  }
  woken_ = false;
}

void ConditionWakeSignal::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  signal_.notify_one();
}

}  // namespace morvane
