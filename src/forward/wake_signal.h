// Time and waiting for the forward workers' thread, behind small interfaces
// so that tests drive the workers on a manual clock without threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace morvane {

// Monotonic milliseconds.
class QueueClock {
 public:
  virtual ~QueueClock() = default;
  virtual int64_t nowMs() = 0;
};

class SteadyQueueClock final : public QueueClock {
 public:
  int64_t nowMs() override;
};

// Blocks one thread until woken or a time has passed. A wake() that finds no
// waiter is kept for the next wait, so a wake between deciding to wait and
// waiting is never lost. Waits may end early.
class WakeSignal {
 public:
  static constexpr int64_t kForever = -1;
  virtual ~WakeSignal() = default;
  virtual void waitFor(int64_t milliseconds) = 0;
  virtual void wake() = 0;
};

// Mutex and condition variable: address waits where the platform has them
// (futexes on Linux), no kernel object per wake.
class ConditionWakeSignal final : public WakeSignal {
 public:
  void waitFor(int64_t milliseconds) override;
  void wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool woken_ = false;
};

}  // namespace morvane
