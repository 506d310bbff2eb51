// What the settings window asks of the rest of the plug-in: the composition
// root implements it. Called on the window's thread.
#pragma once

#include <optional>
#include <string>

namespace morvane {

class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // "保存配置" clicked. True when the settings file now holds the settings.
  virtual bool saveRequested() = 0;
  // The bytes of a picture file picked in the open-file dialog (GBK path);
  // nullopt when it cannot be read.
  virtual std::optional<std::string> readPictureFile(const std::string& gbkPath) = 0;
  // The schedule timer, once a minute.
  virtual void timerTick() = 0;
};

}  // namespace morvane
