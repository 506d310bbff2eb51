/*
 * Runs the forwarding backlog. submit pushes each job onto a lock-free stack from any thread, and
 * the posting thread takes that stack, expands each job's targets and moves the job into the
 * backlog under mutex_. The posting thread is threadMain, or runDue and nextDue when a caller
 * drives the clock. Each target keeps a queue of the job ids that still owe it a post, so messages
 * reach one target in submit order, and a job posts to its targets one at a time. A post is made
 * only when the job's pause, the target's pause and the account interval have all passed.
 * dropQueued with a generation counter refuses new work and discards queued work, logging a row
 * for every target not reached.
 */
#include "forward/workers.h"

#include <algorithm>

#include "host/codes.h"
#include "text/text.h"

namespace morvane {
namespace {

constexpr std::string_view kContentMarker = "内容:";
constexpr std::string_view kLineBreakMarker = "[换行]";
constexpr int64_t kMillisecondsPerSecond = 1000;

// True when, after spaces, tabs and one optional sign, the text begins with an ASCII or full-width
// digit, so a pause field that is not a number falls back to its default rather than being
// converted.
bool StartsWithNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] >= '0' && text[at] <= '9') return true;
  // A full-width digit, as TextToInt reads it.
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xA3 &&
         static_cast<unsigned char>(text[at + 1]) >= 0xB0 && static_cast<unsigned char>(text[at + 1]) <= 0xB9;
}

std::string_view TargetPrefix(ForwardKind kind) { return kind == ForwardKind::groups ? "群号" : "好友"; }
std::string_view RowKind(ForwardKind kind) { return kind == ForwardKind::groups ? "转发群" : "转发好友"; }

}  // namespace

// One job in the backlog. Changed only under the workers' mutex; the message
// is shared with the post being made, never copied per post.
struct ForwardWorkers::Job {
  uint64_t id = 0;
  ForwardKind kind = ForwardKind::groups;
  // False when the targets came from the host's group or friend list for "#"; MakeForwardRow uses
  // it to pick the friend row's suffix.
  bool listed = true;
  std::shared_ptr<const std::string> message;
  // The composed picture files the message names: they go when the last job
  // holding them leaves the backlog.
  std::shared_ptr<const void> pictures;
  std::vector<ForwardTarget> targets;
  // Index into targets of the next one to post; the job leaves the backlog once this reaches
  // targets.size().
  size_t next = 0;
  // INT64_MIN for a new job, so only the target and account pauses apply; after each post it
  // becomes the send's end time plus the drawn pause.
  int64_t readyAt = INT64_MIN;
  // Set while post runs outside the mutex, so nextPostLocked skips the job and does not hand it
  // out twice.
  bool inFlight = false;
  // Set by dropQueued, so a post already in flight leaves the cleared counters and target queues
  // alone.
  bool dropped = false;
};

// A submitted job on the lock-free stack, with the generation read at submit; next points to the
// job pushed before it.
struct ForwardWorkers::Handed {
  ForwardJob job;
  uint64_t generation = 0;
  Handed* next = nullptr;
};

SystemPauseRandom::SystemPauseRandom() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  engine_.seed(seed);
}

// Returns lo for an empty or reversed range; otherwise draws inclusively from lo to hi, with the
// mutex guarding the shared engine.
int32_t SystemPauseRandom::between(int32_t lo, int32_t hi) {
  if (lo >= hi) return lo;
  std::uniform_int_distribution<int32_t> distribution(lo, hi);
  std::lock_guard lock(mutex_);
  return distribution(engine_);
}

// Negative bounds become 0 and the bounds are ordered, so (5, -3) draws from 0..5, and (4, 4)
// returns 4 without drawing.
int32_t DrawPause(int32_t a, int32_t b, PauseRandom& random) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  const int32_t lo = std::min(a, b);
  const int32_t hi = std::max(a, b);
  if (lo == hi) return lo;
  // A generator out of contract must not turn into a negative or endless pause.
  return std::clamp(random.between(lo, hi), lo, hi);
}

int32_t ReadPauseBound(std::string_view field, int32_t fallback) {
  return StartsWithNumber(field) ? TextToInt32(field) : fallback;
}

// Only one to four ASCII digits are read; a missing, empty or other value gives
// kAccountPostIntervalMs, and a larger number is capped at it.
int64_t AccountPostInterval(std::optional<std::string_view> variable) {
  if (!variable || variable->empty() || variable->size() > 4) return kAccountPostIntervalMs;
  int64_t ms = 0;
  for (const char c : *variable) {
    if (c < '0' || c > '9') return kAccountPostIntervalMs;
    ms = ms * 10 + (c - '0');
  }
  return std::min(ms, kAccountPostIntervalMs);
}

ForwardRow MakeForwardRow(ForwardKind kind, bool listed, std::string_view target, std::string_view message,
                          int32_t seconds) {
  std::string text(TargetPrefix(kind));
  text += target;
  text += kContentMarker;
  text += message;
  // Only a friend job with listed targets gets the suffix without the comma.
  text += (kind == ForwardKind::friends && listed) ? "!间隔" : "!,间隔";
  text += std::to_string(seconds);
  return {std::string(RowKind(kind)), std::move(text)};
}

ForwardRow MakeSkippedRow(ForwardKind kind, std::string_view entry) {
  std::string text(TargetPrefix(kind));
  text += entry;
  text += kind == ForwardKind::groups ? "不是群号,已跳过" : "不是QQ号,已跳过";
  return {std::string(RowKind(kind)), std::move(text)};
}

ForwardRow MakeDroppedRow(ForwardKind kind, std::string_view target, std::string_view message,
                          std::string_view reason) {
  std::string text(TargetPrefix(kind));
  text += target;
  text += kContentMarker;
  text += message;
  text += "!,未转发:";
  text += reason;
  return {std::string(RowKind(kind)), std::move(text)};
}

ForwardWorkers::ForwardWorkers(Settings& settings, ChatHost& host, RunLog& log, PauseRandom& random,
                               QueueClock& clock, WakeSignal& signal, int64_t accountIntervalMs)
    : settings_(settings),
      host_(host),
      log_(log),
      random_(random),
      clock_(clock),
      signal_(signal),
      accountIntervalMs_(std::clamp<int64_t>(accountIntervalMs, 0, kAccountPostIntervalMs)) {}

// Stopping first ensures the thread no longer takes from the stack; nodes still on it are freed
// and their jobs are lost without rows.
ForwardWorkers::~ForwardWorkers() {
  stop();
  for (Handed* node = handed_.exchange(nullptr); node != nullptr;) delete std::exchange(node, node->next);
}

void ForwardWorkers::submit(ForwardJob job) {
  try {
    // An empty target list is ignored without any row.
    if (!job.targets || job.targets->empty()) return;
    // The generation is read before the switch: a job that races a disable
    // either sees it here or carries the old generation and is dropped later.
    const uint64_t generation = generation_.load();
    if (!accepting_.load()) {
      // A "#" job is named by its list; its host list is not asked for.
      const std::vector<ForwardTarget> all{{0, "#"}};
      logDropped(job.kind, job.targets->all ? all : job.targets->listed, 0, job.text, kDroppedDisabled);
      return;
    }
    // Push by compare-and-swap: a failed exchange reloads node->next with the current head and
    // tries again.
    auto* node = new Handed{std::move(job), generation, handed_.load(std::memory_order_relaxed)};
    while (!handed_.compare_exchange_weak(node->next, node)) {
    }
    const int64_t sleeping = sleepingUntil_.load();
    // The thread is woken only if it sleeps past accountReadyAt_: no new post can be due before
    // that time, so an earlier planned wake already covers it.
    if (sleeping != kAwake && sleeping > accountReadyAt_.load()) signal_.wake();
  } catch (...) {
    // Out of memory: the job is lost, as one whose thread could not start was.
  }
}

// Turns a handed job into a backlog job. It replaces line-break markers with CRLF and, for groups
// with the anonymous switch on, prefixes the marker. It logs one row per skipped entry and leaves
// out the job's sourceGroup as a group target.
std::shared_ptr<ForwardWorkers::Job> ForwardWorkers::prepare(ForwardJob& handed) {
  auto job = std::make_shared<Job>();
  job->kind = handed.kind;
  const bool groups = handed.kind == ForwardKind::groups;
  const TargetList& list = *handed.targets;

  std::string message = std::move(handed.text);
  // Searched first so that a message without the marker is not copied.
  if (FindText(message, kLineBreakMarker) != kNotFound) message = ReplaceText(message, kLineBreakMarker, "\r\n");
  if (groups && settings_.isOn(SwitchField::anonymous)) message.insert(0, kAnonymousMarker);
  job->message = std::make_shared<const std::string>(std::move(message));
  job->pictures = std::move(handed.pictures);

  for (const std::string& entry : list.skipped) {
    const ForwardRow row = MakeSkippedRow(handed.kind, entry);
    log_.appendLog(row.kind, row.text);
  }
  const auto fromSource = [&](int64_t number) { return groups && handed.sourceGroup == number; };
  if (!list.all) {
    for (const ForwardTarget& target : list.listed)
      if (!fromSource(target.number)) job->targets.push_back(target);
    return job;
  }
  // A "#" list is expanded from the host's current group or friend list, read once for each job.
  job->listed = false;
  const int64_t robot = host_.robotAccount();
  if (groups) {
    std::vector<GroupEntry> entries;
    host_.groupList(robot, entries);
    for (const GroupEntry& entry : entries)
      if (!fromSource(entry.groupNumber)) job->targets.push_back({entry.groupNumber, std::to_string(entry.groupNumber)});
  } else {
    std::vector<FriendEntry> entries;
    host_.friendList(robot, entries);
    for (const FriendEntry& entry : entries) job->targets.push_back({entry.qq, std::to_string(entry.qq)});
  }
  return job;
}

// Logs one row per target from index from onward, so targets already posted get no drop row.
void ForwardWorkers::logDropped(ForwardKind kind, const std::vector<ForwardTarget>& targets, size_t from,
                                const std::string& message, std::string_view reason) {
  for (size_t i = from; i < targets.size(); ++i) {
    const ForwardRow row = MakeDroppedRow(kind, targets[i].shown, message, reason);
    log_.appendLog(row.kind, row.text);
  }
}

void ForwardWorkers::enqueue(std::shared_ptr<Job> job, uint64_t generation) {
  if (job->targets.empty()) return;
  std::string_view dropped;
  {
    std::lock_guard lock(mutex_);
    // The generation check catches a disable that happened after submit read it.
    if (generation != generation_.load() || !accepting_.load()) {
      dropped = kDroppedDisabled;
    } else {
      // The job is refused whole: if its posts would push the total over kMaxQueuedPosts, or any
      // one target already has kMaxQueuedPerTarget jobs waiting. With room for 3 posts, a 4-target
      // job is dropped.
      bool full = queuedPosts_ + job->targets.size() > kMaxQueuedPosts;
      for (const ForwardTarget& target : job->targets) {
        const auto found = targets_.find({static_cast<int>(job->kind), target.number});
        if (found != targets_.end() && found->second.waiting.size() >= kMaxQueuedPerTarget) full = true;
      }
      if (full) {
        dropped = kDroppedBacklogFull;
      } else {
        job->id = nextId_++;
        // Ids only grow, so each target's queue lists its jobs oldest first.
        for (const ForwardTarget& target : job->targets)
          targets_[{static_cast<int>(job->kind), target.number}].waiting.push_back(job->id);
        queuedPosts_ += job->targets.size();
        backlog_.push_back(std::move(job));
        return;
      }
    }
  }
  // Rows are logged after the mutex is released.
  logDropped(job->kind, job->targets, 0, *job->message, dropped);
}

void ForwardWorkers::takeHandedJobs() {
  // Taking the whole stack in one exchange lets submit keep pushing without the mutex.
  Handed* node = handed_.exchange(nullptr);
  if (node == nullptr) return;
  // Newest first on the stack: turn it round so jobs keep their order.
  Handed* oldest = nullptr;
  while (node != nullptr) {
    Handed* next = node->next;
    node->next = oldest;
    oldest = node;
    node = next;
  }
  while (oldest != nullptr) {
    // The unique_ptr frees each node even when prepare or enqueue throws.
    std::unique_ptr<Handed> handed(std::exchange(oldest, oldest->next));
    try {
      enqueue(prepare(handed->job), handed->generation);
    } catch (...) {
      // Out of memory: this job is lost; the others go on.
    }
  }
}

// A job is eligible only if it is not in flight and is at the front of its current target's queue.
// The earliest max(job pause, target pause) wins, with ties going to the older job. For a job
// ready at 100 and a target at 250, with the account at 300, the post is due at 300.
std::pair<std::shared_ptr<ForwardWorkers::Job>, int64_t> ForwardWorkers::nextPostLocked() {
  std::shared_ptr<Job> best;
  int64_t bestAt = 0;
  for (const std::shared_ptr<Job>& job : backlog_) {
    if (job->inFlight) continue;
    const TargetState& target = targets_[{static_cast<int>(job->kind), job->targets[job->next].number}];
    // An older message still owes this target a post.
    if (target.waiting.empty() || target.waiting.front() != job->id) continue;
    const int64_t at = std::max(job->readyAt, target.readyAt);
    if (!best || at < bestAt) {
      best = job;
      bestAt = at;
    }
  }
  // Applied after choosing, since the account time is the same for every job.
  if (best) bestAt = std::max(bestAt, accountReadyAt_.load());
  return {best, bestAt};
}

void ForwardWorkers::post(const std::shared_ptr<Job>& job) {
  const ForwardTarget& target = job->targets[job->next];
  const int64_t robot = host_.robotAccount();
  if (job->kind == ForwardKind::groups) {
    host_.sendGroupMessage(robot, target.number, *job->message);
  } else {
    host_.sendFriendMessage(robot, target.number, *job->message);
  }
  // Bounds are read from the settings at each post, so a changed pause applies from the next post.
  const int32_t pause =
      DrawPause(ReadPauseBound(settings_.text(TextField::pauseMin), kDefaultPauseMin),
                ReadPauseBound(settings_.text(TextField::pauseMax), kDefaultPauseMax), random_);
  const ForwardRow row = MakeForwardRow(job->kind, job->listed, target.shown, *job->message, pause);
  log_.appendLog(row.kind, row.text);

  const int64_t done = clock_.nowMs();
  // The pause is in seconds: finishing at 10000 ms with a pause of 5 makes the job ready at 15000.
  const int64_t readyAt = done + pause * kMillisecondsPerSecond;
  std::lock_guard lock(mutex_);
  accountReadyAt_.store(done + accountIntervalMs_);
  TargetState& state = targets_[{static_cast<int>(job->kind), target.number}];
  // Target readiness only grows, so a short pause from another job cannot shorten a longer one.
  state.readyAt = std::max(state.readyAt, readyAt);
  job->inFlight = false;
  // dropQueued already removed and counted out this job; only the target pause recorded above is
  // kept.
  if (job->dropped) return;
  if (!state.waiting.empty() && state.waiting.front() == job->id) state.waiting.pop_front();
  job->readyAt = readyAt;
  --queuedPosts_;
  // After its last target the job leaves the backlog; the caller's shared_ptr keeps it alive until
  // post returns.
  if (++job->next == job->targets.size()) backlog_.erase(std::find(backlog_.begin(), backlog_.end(), job));
}

void ForwardWorkers::dropQueued() {
  // Both are changed before the lock is taken, so enqueue, which checks them under the lock,
  // refuses every job submitted earlier.
  accepting_.store(false);
  generation_.fetch_add(1);
  std::deque<std::shared_ptr<Job>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(backlog_);
    for (const std::shared_ptr<Job>& job : dropped) job->dropped = true;
    targets_.clear();
    queuedPosts_ = 0;
  }
  for (const std::shared_ptr<Job>& job : dropped) {
    // A post in flight is the host's already; it keeps its own row.
    logDropped(job->kind, job->targets, job->next + (job->inFlight ? 1 : 0), *job->message, kDroppedDisabled);
  }
  // Jobs handed over but not yet taken carry the old generation: the posting
  // thread drops them with their rows when it takes them.
  signal_.wake();
}

// Only new submits are accepted again; jobs dropped while disabled are not brought back.
void ForwardWorkers::resume() { accepting_.store(true); }

// Posts every job due at or before now, re-reading the stack and the choice after each post, and
// returns how many were made.
size_t ForwardWorkers::runDue(int64_t now) {
  size_t posts = 0;
  for (;;) {
    takeHandedJobs();
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mutex_);
      int64_t at = 0;
      std::tie(job, at) = nextPostLocked();
      if (!job || at > now) return posts;
      job->inFlight = true;
    }
    post(job);
    ++posts;
  }
}

std::optional<int64_t> ForwardWorkers::nextDue() {
  takeHandedJobs();
  std::lock_guard lock(mutex_);
  const auto [job, at] = nextPostLocked();
  if (!job) return std::nullopt;
  return at;
}

size_t ForwardWorkers::queuedPosts() {
  takeHandedJobs();
  std::lock_guard lock(mutex_);
  return queuedPosts_;
}

// threadMutex_ keeps start and stop in order; once stop has set stopping_, which nothing here
// clears, start refuses.
bool ForwardWorkers::start() {
  std::lock_guard lifecycle(threadMutex_);
  if (thread_.joinable()) return true;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
  }
  try {
    thread_ = std::thread([this] { threadMain(); });
  } catch (...) {
    return false;
  }
  return true;
}

void ForwardWorkers::stop() {
  std::lock_guard lifecycle(threadMutex_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_.wake();
  // The wake ends a pending wait, so the thread sees stopping_ and returns before the join.
  if (thread_.joinable()) thread_.join();
}

void ForwardWorkers::threadMain() {
  for (;;) {
    try {
      takeHandedJobs();
    } catch (...) {
    }
    std::shared_ptr<Job> job;
    int64_t wait = WakeSignal::kForever;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      const int64_t now = clock_.nowMs();
      int64_t at = 0;
      std::tie(job, at) = nextPostLocked();
      // Due now: marked in flight under the lock, then posted outside it.
      if (job && at <= now) {
        job->inFlight = true;
      } else {
        if (job) wait = at - now;
        // Published before waiting, so submit can tell whether its job comes due before the thread
        // wakes.
        sleepingUntil_.store(job ? at : kIdle);
        job.reset();
      }
    }
    if (job) {
      try {
        post(job);
      } catch (...) {
        // Out of memory in a row: the post is made; the job goes on.
        std::lock_guard lock(mutex_);
        // Without this the job would stay marked in flight and would never be chosen again.
        job->inFlight = false;
      }
      continue;
    }
    // A job handed over after the look above is seen now, or its submit saw
    // sleepingUntil_ and wakes the signal, which keeps the wake for this wait.
    if (handed_.load() == nullptr) signal_.waitFor(wait);
    // Marked awake so that submits stop waking the signal until the next wait is planned.
    sleepingUntil_.store(kAwake);
  }
}

}  // namespace morvane
