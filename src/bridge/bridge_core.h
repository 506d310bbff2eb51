// The core as the bridge runs it: the same settings, owner commands,
// admission, composer, workers and run log as behind the DLL's exports,
// wired to the OneBot link. The calls into the core sit in bridge_core.cpp.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_host.h"
#include "bridge/files.h"
#include "bridge/http_client.h"
#include "bridge/renderer_vips.h"
#include "commands/owner_commands.h"
#include "forward/admission.h"
#include "forward/forward_queue.h"
#include "forward/workers.h"
#include "log/run_log.h"
#include "picture/composer.h"
#include "schedule/schedule.h"
#include "settings/publisher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace morvane::bridge {

// The run log is a mirror of what goes to standard output; the journal keeps
// the history, so only the newest rows stay in memory.
inline constexpr size_t kBridgeLogRows = 64;
// A post waits for its answer (at most the action time-out) on a queue
// thread; with this many threads a few silent posts hold up no other.
inline constexpr int kBridgeQueueThreads = 16;

// "配置.ini" and "发布者.ini" in the data folder.
std::string BridgeSettingsPath(const std::string& dataDir);
std::string BridgePublisherPath(const std::string& dataDir);

class BridgeCore {
 public:
  BridgeCore(std::string dataDir, ActionCaller& caller, RunLog& log);
  ~BridgeCore();

  // Loads the settings and the publisher texts, starts the workers.
  void start();
  // Owner commands first, then admission, as the DLL's dispatch does. A
  // private message is handled as one from group 0: the owner's commands
  // answer privately, and it is watched only when 监控群 holds "#".
  void handle(const MessageEvent& event);
  // Queued posts are dropped (and counted in the log); a post in progress ends first.
  void stopPosting();

  BridgeHost& host() { return host_; }
  Settings& settings() { return settings_; }
  const PublisherTexts& publisher() const { return publisher_; }
  ScheduleGate& gate() { return gate_; }
  size_t queuedJobs() const { return queue_.queued(); }

 private:
  std::string dataDir_;
  RunLog& log_;
  Settings settings_;
  IniProfileStore store_;
  SettingsFile settingsFile_;
  PublisherTexts publisher_;
  ScheduleGate gate_;
  MemoryPictureFiles pictures_;
  BeastPageFetcher fetcher_;
  VipsRenderer renderer_;
  MessagePictureComposer composer_;
  BridgeHost host_;
  PrivateReplyHost privateHost_;
  SteadyQueueClock queueClock_;
  ConditionWaiter waiter_;
  ForwardQueue queue_;
  SystemPauseRandom random_;
  ForwardWorkers workers_;
  OwnerCommands groupCommands_;
  OwnerCommands privateCommands_;
  MessageAdmission admission_;
};

// One thread that hands message events to the core in the order they came,
// so a slow event (pictures to fetch) never holds up the link. Bounded: an
// event beyond kMaxQueuedEvents is dropped and logged.
class EventThread {
 public:
  static constexpr size_t kMaxQueuedEvents = 20000;

  EventThread(BridgeCore& core, RunLog& log);
  ~EventThread();
  void push(MessageEvent event);
  // The event being handled ends; those still queued are dropped. Gives their number.
  size_t stop();

 private:
  void run();

  BridgeCore& core_;
  RunLog& log_;
  std::mutex mutex_;
  std::condition_variable signal_;
  std::deque<MessageEvent> events_;
  bool stopping_ = false;
  size_t droppedWhileFull_ = 0;
  std::thread thread_;
};

// The network clock's ticks: once a minute while the schedule is on.
class ScheduleThread {
 public:
  ScheduleThread(BridgeCore& core, NetworkClock& clock);
  ~ScheduleThread();
  void stop();

 private:
  BridgeCore& core_;
  NetworkClock& clock_;
  std::mutex mutex_;
  std::condition_variable signal_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace morvane::bridge
