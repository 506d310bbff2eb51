#include "plugin/plugin.h"

#include "plugin/manifest.h"

namespace morvane {

std::string FatalReport(int32_t code, std::string_view text) {
  return std::string(text) + " (ERROR" + std::to_string(code) + ")";
}

Plugin::Plugin(HostApi& hostApi, PluginCore& core, SettingsWindow& window)
    : hostApi_(hostApi), core_(core), window_(window) {}

const char* Plugin::AppInfo() {
  std::lock_guard lock(mutex_);
  manifest_ = BuildManifest();
  return manifest_.c_str();
}

int32_t Plugin::Initialize(int32_t authCode, int32_t initExtra) {
  if (int32_t code = hostApi_.setAuthCode(authCode); code != 0) return code;
  if (int32_t code = hostApi_.setInitExtra(initExtra); code != 0) return code;
  initialized_.store(true);
  return 0;
}

int32_t Plugin::eventStartup() {
  {
    std::lock_guard lock(mutex_);
    if (!appDirectory_.empty()) return 0;
  }
  std::string directory = hostApi_.appDirectory();
  std::lock_guard lock(mutex_);
  if (appDirectory_.empty()) appDirectory_ = std::move(directory);
  return 0;
}

std::string Plugin::appDirectory() const {
  std::lock_guard lock(mutex_);
  return appDirectory_;
}

void Plugin::bringUp() {
  // Held while the window is created: the second caller waits and then finds
  // it. Creating a hidden window sends messages only to this thread.
  std::lock_guard lock(bringUpMutex_);
  if (!startedUp_) {
    core_.startUp();
    startedUp_ = true;
  }
  if (!window_.exists()) window_.create();
}

int32_t Plugin::eventEnable() {
  bringUp();
  core_.setForwarding(true);
  pluginActive_.store(1);
  return 0;
}

int32_t Plugin::eventDisable() {
  pluginActive_.store(0);
  // Queued posts are dropped; nothing more is posted until enabled again.
  core_.setForwarding(false);
  return 0;
}

int32_t Plugin::menuA() {
  // The menu entry is the user asking for the window: a window created here is shown too.
  bringUp();
  window_.show();
  return 0;
}

int32_t Plugin::eventGroupMsg(GroupMessage message) {
  if (pluginActive_.load() != 1) return 0;
  if (core_.HandleOwnerCommand(message) == 1) return 0;
  core_.AdmitMessage(std::move(message));
  return 0;
}

void Plugin::reportFatal(int32_t code, std::string_view text) {
  if (!initialized_.load()) return;
  hostApi_.reportFatal(FatalReport(code, text));
}

}  // namespace morvane
