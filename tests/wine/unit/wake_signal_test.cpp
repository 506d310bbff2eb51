// The forward workers' wake signal on the real slim lock and condition
// variable, and the workers' posting thread driven by it.
#include "forward/wake_signal_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "forward/rules.h"
#include "forward/workers.h"
#include "win32_support.h"

namespace morvane {
namespace {

TEST(Win32WakeSignal, KeepsAnEarlyWakeAndEndsWaitsFromOtherThreads) {
  Win32WakeSignal signal;
  // A wake before the wait is kept for it: this returns.
  signal.wake();
  signal.waitFor(WakeSignal::kForever);
  // A timed wait with nobody waking returns.
  signal.waitFor(1);
  signal.waitFor(0);

  // Woken from another thread, whether the wake comes before or during the wait.
  for (int round = 0; round < 200; ++round) {
    std::thread waker([&signal] { signal.wake(); });
    signal.waitFor(WakeSignal::kForever);
    waker.join();
  }
}

// Records the posts; tells the test thread when it has seen enough.
class CountingHost final : public ChatHost {
 public:
  CountingHost() : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CountingHost() override { ::CloseHandle(done_); }
  int64_t robotAccount() override { return 10001; }
  bool groupList(int64_t, std::vector<GroupEntry>&) override { return false; }
  bool friendList(int64_t, std::vector<FriendEntry>&) override { return false; }
  int32_t sendGroupMessage(int64_t, int64_t, std::string_view) override { return count(); }
  int32_t sendFriendMessage(int64_t, int64_t, std::string_view) override { return count(); }
  int32_t reportFatal(std::string_view) override { return 0; }

  std::atomic<int> posts{0};
  int expected = 0;
  HANDLE done_;

 private:
  int32_t count() {
    if (++posts == expected) ::SetEvent(done_);
    return 0;
  }
};

class FixedLocalClock final : public LocalClock {
 public:
  LocalTime now() override { return {2024, 5, 6, 9, 3, 7}; }
};

// Jobs handed over from several threads while the posting thread sleeps or
// works all get posted.
TEST(Win32WakeSignal, DrivesThePostingThread) {
  Settings settings;
  settings.setText(TextField::pauseMin, "0");
  settings.setText(TextField::pauseMax, "0");
  FixedLocalClock localClock;
  RunLog log(localClock);
  CountingHost host;
  host.expected = 3;
  SystemPauseRandom random;
  SteadyQueueClock clock;
  Win32WakeSignal signal;
  ForwardWorkers workers(settings, host, log, random, clock, signal);
  ASSERT_TRUE(workers.start());
  std::vector<std::thread> threads;
  for (int t = 1; t <= 3; ++t) {
    threads.emplace_back([&workers, t] {
      workers.submit({ForwardKind::groups, "hi", std::make_shared<const TargetList>(ParseTargets(std::to_string(t))),
                      std::nullopt});
    });
  }
  for (auto& thread : threads) thread.join();
  // Three posts two account intervals apart; a minute is far beyond them.
  EXPECT_EQ(::WaitForSingleObject(host.done_, 60000), WAIT_OBJECT_0);
  workers.stop();
  EXPECT_EQ(host.posts.load(), 3);
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace morvane
