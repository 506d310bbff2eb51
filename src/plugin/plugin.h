// The plug-in's lifecycle and event dispatch, behind the exported functions.
// The exports copy their text arguments and call in here; nothing here throws
// past the exports' guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "host/chat_events.h"
#include "host/host_api.h"
#include "ui/settings_window.h"

namespace morvane {

// The core behind the plug-in, as the composition root wires it.
class PluginCore {
 public:
  virtual ~PluginCore() = default;
  // Once, before the window is first created, on the thread creating it:
  // loads the settings and the publisher texts and starts the machinery.
  virtual void startUp() = 0;
  // 1: the message was an owner command and has been dealt with.
  virtual int32_t HandleOwnerCommand(const GroupMessage& message) = 0;
  virtual void AdmitMessage(GroupMessage message) = 0;
  // Enabled (true) lets posting go on; disabled (false) drops what is queued.
  virtual void setForwarding(bool enabled) = 0;
};

// "text (ERROR code)", the text the host's fatal-error call receives.
std::string FatalReport(int32_t code, std::string_view text);

class Plugin {
 public:
  Plugin(HostApi& hostApi, PluginCore& core, SettingsWindow& window);

  // The manifest text; valid until the next call.
  const char* AppInfo();
  int32_t Initialize(int32_t authCode, int32_t initExtra);
  int32_t eventStartup();
  int32_t eventEnable();
  int32_t eventDisable();
  int32_t menuA();
  int32_t eventGroupMsg(GroupMessage message);

  // Reports a fatal internal error to the host once Initialize has run.
  void reportFatal(int32_t code, std::string_view text);
  bool initialized() const { return initialized_.load(); }

  bool pluginActive() const { return pluginActive_.load() == 1; }
  // As the host reported it at start-up; asked again only while unknown.
  std::string appDirectory() const;

 private:
  // Enable and the menu entry may race on two host threads: one start-up and
  // one window, created by whichever comes first.
  void bringUp();

  HostApi& hostApi_;
  PluginCore& core_;
  SettingsWindow& window_;
  std::atomic<int32_t> pluginActive_{0};
  std::atomic<bool> initialized_{false};
  mutable std::mutex mutex_;  // guards appDirectory_ and manifest_
  std::string appDirectory_;
  std::string manifest_;
  std::mutex bringUpMutex_;
  bool startedUp_ = false;
};

}  // namespace morvane
