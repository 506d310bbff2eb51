// The forward workers: every job posts its message to its targets one after
// the other, with one run-log row and a random pause after each post, on one
// posting thread that paces all jobs together:
//
// - a job waits its pause (drawn from pauseMin/pauseMax as they stand after
//   each post) before its next post;
// - a target gets no post sooner than the pause drawn after its last post,
//   whichever job made it, and its posts come in the order of their messages;
// - the robot account posts at most once every kAccountPostIntervalMs;
// - the backlog is bounded: a message whose posts would not fit is dropped
//   whole, and each post not made gets a row saying so.
//
// submit() comes from the host's event threads and never waits for the
// posting thread: the job goes onto a lock-free hand-off list, and the posting
// thread is woken only when it sleeps longer than the new job could have to
// wait. dropQueued() (the plug-in being disabled) drops every queued post with
// a row each; a post whose host call has begun is completed and gets its
// usual row, and no other post is made until resume().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "forward/forward_job.h"
#include "forward/wake_signal.h"
#include "host/chat_host.h"
#include "log/run_log.h"
#include "settings/settings.h"

namespace morvane {

// One post every two seconds at most for the whole account (30 a minute). A
// job with the default pauses posts every 5-10 s, so this only holds back
// jobs that overlap: a burst to many groups goes out at a steady pace instead
// of the flood of sends that gets robot accounts muted.
inline constexpr int64_t kAccountPostIntervalMs = 2000;
// The soak under Wine sends tens of thousands of messages through the real
// plug-in, which would take a day at the account's pace. It sets this
// environment variable in the host's process to a shorter interval; unset, or
// anything but a whole number from 0 to kAccountPostIntervalMs, leaves the
// account's pace as it is. Read once, when the plug-in starts.
inline constexpr std::string_view kTestPostIntervalVariable = "MORVANE_TEST_POST_INTERVAL_MS";
// The interval the variable's value asks for (absent: nullopt), as above.
int64_t AccountPostInterval(std::optional<std::string_view> variable);
// At most this many posts wait: twenty minutes at the account's pace. Older
// news than that is not worth posting, and the texts they hold stay bounded.
inline constexpr size_t kMaxQueuedPosts = 600;
// At most this many posts wait for one target: about seven minutes of its
// posts at the default pauses.
inline constexpr size_t kMaxQueuedPerTarget = 60;

// Pause bounds used when a pause field holds no number.
inline constexpr int32_t kDefaultPauseMin = 5;
inline constexpr int32_t kDefaultPauseMax = 10;

// Whole numbers from lo to hi, both included; callable from any thread.
class PauseRandom {
 public:
  virtual ~PauseRandom() = default;
  virtual int32_t between(int32_t lo, int32_t hi) = 0;
};

class SystemPauseRandom final : public PauseRandom {
 public:
  SystemPauseRandom();
  int32_t between(int32_t lo, int32_t hi) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// The pause in seconds for the bounds a and b: negative counts as 0, the
// bounds may come in either order, both are included.
int32_t DrawPause(int32_t a, int32_t b, PauseRandom& random);

// A pause field read as a number of seconds ("10秒" is 10); a field with no
// number at its start (empty, "abc") gives `fallback`. Only a written 0 is 0.
int32_t ReadPauseBound(std::string_view field, int32_t fallback);

struct ForwardRow {
  std::string kind;
  std::string text;
};
// The row for one post. `listed` is false for a "#" job; only the friend row
// for a listed target lacks the comma before 间隔.
ForwardRow MakeForwardRow(ForwardKind kind, bool listed, std::string_view target, std::string_view message,
                          int32_t seconds);
// A target entry that is not a group or account number.
ForwardRow MakeSkippedRow(ForwardKind kind, std::string_view entry);
// A post that will not be made, and why.
ForwardRow MakeDroppedRow(ForwardKind kind, std::string_view target, std::string_view message,
                          std::string_view reason);

inline constexpr std::string_view kDroppedDisabled = "插件已停用";
inline constexpr std::string_view kDroppedBacklogFull = "待转发过多";

class ForwardWorkers final : public ForwardJobSink {
 public:
  ForwardWorkers(Settings& settings, ChatHost& host, RunLog& log, PauseRandom& random, QueueClock& clock,
                 WakeSignal& signal, int64_t accountIntervalMs = kAccountPostIntervalMs);
  ~ForwardWorkers() override;  // stop()
  ForwardWorkers(const ForwardWorkers&) = delete;
  ForwardWorkers& operator=(const ForwardWorkers&) = delete;

  void submit(ForwardJob job) override;

  // Disabled: every queued post is dropped with a row, and so is every job
  // submitted until resume().
  void dropQueued();
  void resume();

  // Starts the posting thread (once). False when it could not be started.
  bool start();
  // Ends the posting thread after the post it is making; nothing more is posted.
  void stop();

  // For tests without the thread: makes, on the calling thread, every post
  // due at or before `now`, reading the clock after each. Returns the posts made.
  size_t runDue(int64_t now);
  // When the next post is due, if any is queued.
  std::optional<int64_t> nextDue();
  size_t queuedPosts();

 private:
  struct Handed;
  struct Job;
  struct TargetState {
    int64_t readyAt = INT64_MIN;
    std::deque<uint64_t> waiting;  // ids of the jobs that still owe it a post, oldest first
  };
  using TargetKey = std::pair<int, int64_t>;

  void takeHandedJobs();
  std::shared_ptr<Job> prepare(ForwardJob& job);
  void enqueue(std::shared_ptr<Job> job, uint64_t generation);
  // Caller holds mutex_. The job whose post comes first, and when.
  std::pair<std::shared_ptr<Job>, int64_t> nextPostLocked();
  void post(const std::shared_ptr<Job>& job);
  void logDropped(ForwardKind kind, const std::vector<ForwardTarget>& targets, size_t from,
                  const std::string& message, std::string_view reason);
  void threadMain();

  Settings& settings_;
  ChatHost& host_;
  RunLog& log_;
  PauseRandom& random_;
  QueueClock& clock_;
  WakeSignal& signal_;
  const int64_t accountIntervalMs_;

  // The hand-off from the event threads: a lock-free stack, newest first.
  std::atomic<Handed*> handed_{nullptr};
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> accepting_{true};
  // What the posting thread sleeps until (kAwake while it runs) and when the
  // account may post next: a submit wakes it only when the new job might
  // have to wait less.
  static constexpr int64_t kAwake = INT64_MIN;
  static constexpr int64_t kIdle = INT64_MAX;
  std::atomic<int64_t> sleepingUntil_{kAwake};
  std::atomic<int64_t> accountReadyAt_{INT64_MIN};

  std::mutex mutex_;  // everything below
  std::deque<std::shared_ptr<Job>> backlog_;
  std::map<TargetKey, TargetState> targets_;
  size_t queuedPosts_ = 0;
  uint64_t nextId_ = 0;
  bool stopping_ = false;

  std::mutex threadMutex_;  // start/stop
  std::thread thread_;
};

}  // namespace morvane
