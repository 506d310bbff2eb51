// burst_pacing: a burst of watched messages through the real forward workers
// on a simulated clock. Every message reaches the same targets; the program
// prints, per target, the gaps between its posts, and the account's posting
// rate over the whole burst.
//
//   burst_pacing [messages] [targets] [pauseMin] [pauseMax]    (100 20 5 10)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "forward/rules.h"
#include "forward/workers.h"

namespace morvane {
namespace {

// Workers read the time from `now`, which Run moves forward to each due time, so the burst is
// simulated without real waiting.
class SimulatedClock final : public QueueClock {
 public:
  int64_t nowMs() override { return now; }
  int64_t now = 0;
};

class FixedLocalClock final : public LocalClock {
 public:
  LocalTime now() override { return {2024, 5, 6, 9, 3, 7}; }
};

// Run drives time itself, so waiting returns at once and a wake does nothing.
class NoWaiting final : public WakeSignal {
 public:
  void waitFor(int64_t) override {}
  void wake() override {}
};

struct Post {
  int64_t timeMs;
  int64_t target;
};

// Records every post with the simulated time it was made and the group or QQ it went to; each send
// reports 0.
class RecordingHost final : public ChatHost {
 public:
  explicit RecordingHost(SimulatedClock& clock) : clock_(clock) {}
  int64_t robotAccount() override { return 10001; }
  bool groupList(int64_t, std::vector<GroupEntry>&) override { return false; }
  bool friendList(int64_t, std::vector<FriendEntry>&) override { return false; }
  int32_t sendGroupMessage(int64_t, int64_t group, std::string_view) override {
    posts.push_back({clock_.now, group});
    return 0;
  }
  int32_t sendFriendMessage(int64_t, int64_t qq, std::string_view) override {
    posts.push_back({clock_.now, qq});
    return 0;
  }
  int32_t reportFatal(std::string_view) override { return 0; }
  std::vector<Post> posts;

 private:
  SimulatedClock& clock_;
};

double Seconds(int64_t ms) { return static_cast<double>(ms) / 1000.0; }

int Run(int messages, int targets, const std::string& pauseMin, const std::string& pauseMax) {
  Settings settings;
  settings.setText(TextField::pauseMin, pauseMin);
  settings.setText(TextField::pauseMax, pauseMax);
  FixedLocalClock localClock;
  RunLog log(localClock);
  SimulatedClock clock;
  RecordingHost host(clock);
  SystemPauseRandom random;
  NoWaiting signal;
  // The workers take their pauses from the pauseMin and pauseMax text settings and their time from
  // the simulated clock.
  ForwardWorkers workers(settings, host, log, random, clock, signal);

  std::string field;
  // Targets are 700000001 up to 700000000 plus targets, one per line ending in "\r\n".
  for (int t = 1; t <= targets; ++t) field += std::to_string(700000000 + t) + "\r\n";
  CompiledRule<TargetList> compiled;
  for (int m = 0; m < messages; ++m) {
    workers.submit({ForwardKind::groups, "突发消息" + std::to_string(m), compiled.get(field), std::nullopt});
  }
  // Each pass jumps the clock to the next due time (std::max keeps it from going back) and runs
  // what is due; the loop ends when nextDue has nothing left.
  for (std::optional<int64_t> due = workers.nextDue(); due; due = workers.nextDue()) {
    clock.now = std::max(clock.now, *due);
    workers.runDue(clock.now);
  }

  // A message the workers did not forward is counted by the log rows whose text holds the "未转发"
  // marker.
  size_t dropped = 0;
  for (const LogRow& row : log.rows())
    if (row.text.find("未转发") != std::string::npos) ++dropped;
  const std::vector<Post>& posts = host.posts;
  std::printf("burst: %d messages x %d targets at once, pauses %s-%s s, account interval %lld ms, backlog bound %zu posts "
              "(%zu per target)\n",
              messages, targets, pauseMin.c_str(), pauseMax.c_str(), static_cast<long long>(kAccountPostIntervalMs),
              kMaxQueuedPosts, kMaxQueuedPerTarget);
  std::printf("posts made %zu, dropped with a row %zu, last post at %.1f s\n", posts.size(), dropped,
              posts.empty() ? 0.0 : Seconds(posts.back().timeMs));
  if (posts.empty()) return 0;

  // std::map keeps the targets in ascending order for the table.
  std::map<int64_t, std::vector<int64_t>> byTarget;
  for (const Post& post : posts) byTarget[post.target].push_back(post.timeMs);
  std::printf("\n%-12s %6s %10s %10s %10s\n", "target", "posts", "min gap s", "median s", "max gap s");
  // Stays INT64_MAX when no target got two posts, which the check before the last line relies on.
  int64_t smallestTargetGap = INT64_MAX;
  for (const auto& [target, times] : byTarget) {
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    // A target with a single post has no gaps, so its gap columns print as dashes.
    if (gaps.empty()) {
      std::printf("%-12lld %6zu %10s %10s %10s\n", static_cast<long long>(target), times.size(), "-", "-", "-");
      continue;
    }
    smallestTargetGap = std::min(smallestTargetGap, gaps.front());
    // The median is gaps[size / 2], the upper middle for an even count: with 4 gaps it is the
    // third smallest.
    std::printf("%-12lld %6zu %10.1f %10.1f %10.1f\n", static_cast<long long>(target), times.size(),
                Seconds(gaps.front()), Seconds(gaps[gaps.size() / 2]), Seconds(gaps.back()));
  }

  int64_t smallestGap = INT64_MAX;
  size_t busiestMinute = 0;
  // Sliding window: first moves up while the window spans 60 s or more, so i - first + 1 counts
  // the posts within less than a minute ending at post i. With posts at 0, 30000, 59999 and 60000
  // ms, at the last post first moves to 1 and the count is 3.
  for (size_t i = 0, first = 0; i < posts.size(); ++i) {
    if (i > 0) smallestGap = std::min(smallestGap, posts[i].timeMs - posts[i - 1].timeMs);
    while (posts[i].timeMs - posts[first].timeMs >= 60000) ++first;
    busiestMinute = std::max(busiestMinute, i - first + 1);
  }
  // The average rate counts intervals, not posts: 11 posts over 100 s give 10 intervals, so 6
  // posts per minute.
  const int64_t span = posts.back().timeMs - posts.front().timeMs;
  std::printf("\naccount: %zu posts in %.1f s = %.1f posts/min on average; busiest minute %zu posts; "
              "closest two posts %.1f s apart\n",
              posts.size(), Seconds(span), span > 0 ? 60000.0 * static_cast<double>(posts.size() - 1) / static_cast<double>(span) : 0.0,
              busiestMinute, posts.size() > 1 ? Seconds(smallestGap) : 0.0);
  if (smallestTargetGap != INT64_MAX)
    std::printf("closest two posts to one target: %.1f s apart\n", Seconds(smallestTargetGap));
  return 0;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so std::max raises such counts to 1; the pause
  // arguments go to the settings as text.
  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int targets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::string pauseMin = argc > 3 ? argv[3] : "5";
  const std::string pauseMax = argc > 4 ? argv[4] : "10";
  return morvane::Run(messages, targets, pauseMin, pauseMax);
}
