// The settings window as the plug-in's lifecycle sees it. create() runs on the
// calling thread (top-level, non-modal, no owner); the window then lives until
// the library is unloaded, and closing it only hides it.
#pragma once

namespace morvane {

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual bool exists() = 0;
  virtual void create() = 0;
  virtual void show() = 0;
};

}  // namespace morvane
