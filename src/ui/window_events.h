// The settings window and the plug-in, as each sees the other. The window
// shows and edits the Settings, lists the RunLog, and asks everything else of
// WindowEvents; the plug-in creates it and shows it through SettingsWindow.
#pragma once

#include <string>

#include "settings/publisher.h"

namespace morvane {

// What the window asks of the plug-in. Called on the window's thread.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // The "保存配置" button.
  virtual void saveRequested() = 0;
  // "加水印图": the user chose this picture file (GBK path).
  virtual void picturePicked(const std::string& path) = 0;
  // The timer "时钟1", once a minute from the window's creation on.
  virtual void timerTick() = 0;
  // The texts of the labels and the support buttons, loaded before the window is created.
  virtual const PublisherTexts& publisherTexts() = 0;
};

// The window as the lifecycle sees it. create() runs on the calling thread
// (top-level, non-modal, no owner); the window then lives until the library
// is unloaded, and closing it only hides it.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual bool exists() = 0;
  virtual void create() = 0;
  virtual void show() = 0;
};

}  // namespace morvane
