// The settings window "Morvane机器人" (Win32 build only): creates the controls
// that ui/window_layout.h lists and forwards their messages. WindowBinding keeps
// the setting controls and the model in step; the run log list reads the
// RunLog row by row. Created on the thread that calls create(), served by that
// thread's message loop; closing it only hides it.
#pragma once

#include "log/run_log.h"
#include "settings/publisher.h"
#include "settings/settings.h"
#include "ui/settings_window.h"
#include "ui/window_events.h"

namespace morvane {

class Win32SettingsWindow final : public SettingsWindow {
 public:
  Win32SettingsWindow(Settings& settings, RunLog& runLog, WindowEvents& events, PublisherTexts publisher);
  ~Win32SettingsWindow() override;

  bool exists() override;
  void create() override;
  void show() override;

  // Any thread: the model or the run log changed; the window catches up on its
  // own thread.
  void settingChanged(const Settings::Change& change);
  void runLogChanged();

  struct State;

 private:
  State* state_;
};

}  // namespace morvane
