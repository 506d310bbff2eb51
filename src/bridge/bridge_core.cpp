/*
 * Runs the core for the bridge. BridgeCore builds and wires the settings, composer, hosts,
 * workers, owner commands and admission; it loads state in start() and sends each message event
 * through the owner commands before admission. EventThread queues events from the link and hands
 * them to the core one at a time on its own thread. ScheduleThread reruns the schedule tick once a
 * minute, or whenever a setting changes. Both threads keep a reference to the core and join in
 * stop(), which their destructors also call.
 */
#include "bridge/bridge_core.h"

#include <chrono>

namespace morvane::bridge {

// Both paths append "/" to the folder and pass that prefix to the shared path helpers.
std::string BridgeSettingsPath(const std::string& dataDir) { return SettingsFilePath(dataDir + "/"); }
std::string BridgePublisherPath(const std::string& dataDir) { return PublisherFilePath(dataDir + "/"); }

// Members are built in their header order, so each member passed by reference is already built.
// The lambdas read dataDir_ and queueClock_ only when called, not here.
BridgeCore::BridgeCore(std::string dataDir, ActionCaller& caller, RunLog& log)
    : dataDir_(std::move(dataDir)),
      log_(log),
      settingsFile_(settings_, store_, [this] { return BridgeSettingsPath(dataDir_); }),
      composer_(settings_, fetcher_, renderer_, pictures_, [this] { return dataDir_; },
                [this] { return queueClock_.nowMs(); }),
      host_(caller, log, [this](std::string_view path) { return pictures_.readFile(path); }),
      privateHost_(host_),
      workers_(settings_, host_, log, random_, queueClock_, wakeSignal_),
      groupCommands_(settings_, host_, [this] { return settingsFile_.saveSettings(); }, &log),
      privateCommands_(settings_, privateHost_, [this] { return settingsFile_.saveSettings(); }, &log),
      admission_(settings_, gate_, log, composer_, host_, workers_) {}

// The workers were given the settings, host, clock and wake signal held here, so they stop before
// any member is destroyed.
BridgeCore::~BridgeCore() { workers_.stop(); }

// Settings load first, the composer's leftovers are removed before the workers can compose, and
// the workers start last. A failed start is only logged.
void BridgeCore::start() {
  settingsFile_.loadSettings();
  const std::string publisherFile = BridgePublisherPath(dataDir_);
  // Publisher texts are read through the same profile store that serves the settings.
  publisher_ = ReadPublisherTexts([&](std::string_view section, std::string_view key) {
    return store_.readValue(publisherFile, section, key);
  });
  composer_.removeLeftovers();
  if (!workers_.start()) log_.appendLog("错误", "转发线程无法启动");
}

void BridgeCore::handle(const MessageEvent& event) {
  // A private message carries group 0. When the owner commands return 1, the message goes no
  // further.
  GroupMessage message{event.group ? event.groupId : 0, event.userId, event.text};
  if (event.group) {
    if (groupCommands_.HandleOwnerCommand(message) == 1) return;
    admission_.AdmitMessage(std::move(message));
    return;
  }
  // The reply target is set before the commands run, so any reply sent through privateHost_ goes
  // to this sender.
  privateHost_.replyTo(event.userId);
  if (privateCommands_.HandleOwnerCommand(message) == 1) return;
  admission_.AdmitMessage(std::move(message));
}

void BridgeCore::stopPosting() {
  // The post being made ends first, so what is counted here is exactly what
  // will not be posted; each of those gets its own "未转发" row.
  workers_.stop();
  if (const size_t queued = workers_.queuedPosts(); queued > 0) {
    log_.appendLog("停止", "丢弃未到时的转发任务 " + std::to_string(queued) + " 个");
  }
  workers_.dropQueued();
}

EventThread::EventThread(BridgeCore& core, RunLog& log) : core_(core), log_(log) {
  // thread_ is the last member, so the mutex, queue and flags exist before run() touches them.
  thread_ = std::thread([this] { run(); });
}

EventThread::~EventThread() { stop(); }

void EventThread::push(MessageEvent event) {
  {
    std::lock_guard lock(mutex_);
    // After stop(), new events are ignored without a row.
    if (stopping_) return;
    if (events_.size() >= kMaxQueuedEvents) {
      // Logged once per burst, not per event.
      if (droppedWhileFull_++ == 0) log_.appendLog("事件", "事件积压,丢弃新事件");
      return;
    }
    // Accepting an event resets the count, so the next time the queue fills, a new row is logged.
    droppedWhileFull_ = 0;
    events_.push_back(std::move(event));
  }
  signal_.notify_one();
}

size_t EventThread::stop() {
  size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    // A second call finds the thread already joined and returns 0, so the destructor after an
    // explicit stop() does nothing.
    if (stopping_ && !thread_.joinable()) return 0;
    stopping_ = true;
    // Only events still queued are counted. The one run() is handling is not among them, and it
    // finishes before join() returns.
    dropped = events_.size();
    events_.clear();
  }
  signal_.notify_one();
  if (thread_.joinable()) thread_.join();
  return dropped;
}

void EventThread::run() {
  for (;;) {
    MessageEvent event;
    {
      std::unique_lock lock(mutex_);
      signal_.wait(lock, [this] { return stopping_ || !events_.empty(); });
      if (stopping_) return;
      // The event is moved out under the lock and handled without it, so a slow handle() never
      // blocks push().
      event = std::move(events_.front());
      events_.pop_front();
    }
    try {
      core_.handle(event);
    } catch (...) {
      // The core does not throw; an allocation failure here loses this event only.
    }
  }
}

ScheduleThread::ScheduleThread(BridgeCore& core, NetworkClock& clock) : core_(core), clock_(clock) {
  // The observer only raises changed_; the tick itself always runs on the schedule thread.
  observer_ = core_.settings().addObserver([this](const Settings::Change&) {
    {
      std::lock_guard lock(mutex_);
      changed_ = true;
    }
    signal_.notify_one();
  });
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // Cleared before the tick, so a setting changed during the tick ends the next wait at once
      // for another pass.
      changed_ = false;
      if (core_.settings().isOn(SwitchField::scheduleOn)) {
        // Unlocked around the tick, so the observer and stop() are not held up by the network
        // clock.
        lock.unlock();
        scheduleTick(clock_, core_.settings(), core_.gate());
        lock.lock();
      }
      signal_.wait_for(lock, std::chrono::minutes(1), [this] { return stopping_ || changed_; });
    }
  });
}

ScheduleThread::~ScheduleThread() { stop(); }

void ScheduleThread::stop() {
  // The observer is removed first, so no callback touches changed_ after the join. Zero marks it
  // removed for a second stop().
  if (observer_ != 0) {
    core_.settings().removeObserver(observer_);
    observer_ = 0;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace morvane::bridge
