// The plug-in's lifecycle and event dispatch, behind the exported functions.
// The exports copy their text arguments and call in here; nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "host/chat_events.h"
#include "host/host_api.h"
#include "ui/settings_window.h"

namespace morvane {

// "text (ERROR code)", the text the host's fatal-error call receives.
std::string FatalReport(int32_t code, std::string_view text);

class Plugin {
 public:
  using OwnerCommandHandler = std::function<int32_t(const GroupMessage& message)>;
  using MessageAdmitter = std::function<void(GroupMessage message)>;
  // Told when the plug-in is enabled (true) or disabled (false).
  using ForwardingSwitch = std::function<void(bool enabled)>;

  Plugin(HostLibrary& library, SettingsWindow& window);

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

  HostApi& hostApi() { return hostApi_; }
  bool pluginActive() const { return pluginActive_.load() == 1; }
  std::string appDirectory() const;

  // Filled by the start-up wiring; an empty handler passes the message on.
  void setOwnerCommandHandler(OwnerCommandHandler handler) { handleOwnerCommand_ = std::move(handler); }
  void setMessageAdmitter(MessageAdmitter admitter) { admitMessage_ = std::move(admitter); }
  void setForwardingSwitch(ForwardingSwitch forwarding) { forwarding_ = std::move(forwarding); }

 private:
  HostApi hostApi_;
  SettingsWindow& window_;
  std::atomic<int32_t> pluginActive_{0};
  std::atomic<bool> initialized_{false};
  mutable std::mutex mutex_;  // guards appDirectory_, manifest_ and window creation
  std::string appDirectory_;
  std::string manifest_;
  OwnerCommandHandler handleOwnerCommand_;
  MessageAdmitter admitMessage_;
  ForwardingSwitch forwarding_;
};

}  // namespace morvane
