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
#include "forward/wake_signal.h"
#include "forward/workers.h"
#include "log/run_log.h"
#include "picture/composer.h"
#include "schedule/schedule.h"
#include "settings/publisher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace morvane::bridge {

// The run log is a mirror of what goes to standard output; the journal keeps
// the history, so only the newest rows stay in memory: a few hundred rows,
// far below the DLL's RunLog::kMaxBytes, so memory stays flat however long
// the bridge runs.
inline constexpr size_t kBridgeLogBytes = 64u << 10;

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
  // Queued posts are dropped, each with its row; a post in progress ends first.
  void stopPosting();

  BridgeHost& host() { return host_; }
  Settings& settings() { return settings_; }
  const PublisherTexts& publisher() const { return publisher_; }
  ScheduleGate& gate() { return gate_; }
  size_t queuedPosts() { return workers_.queuedPosts(); }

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
  ConditionWakeSignal wakeSignal_;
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

// The schedule's ticks: the gate is worked out from the network time once a
// minute while the schedule is on, and at once when a setting changes (the
// schedule switched on, other hours or days). With the schedule off the clock
// is not asked: no traffic for nothing.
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
  bool changed_ = false;
  Settings::ObserverId observer_ = 0;
  std::thread thread_;
};

}  // namespace morvane::bridge
