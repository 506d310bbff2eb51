// The plug-in's modal dialogs, answered from a thread of hostsim's own.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hostsim {

// ---- Modal dialogs -------------------------------------------------------------

// Answers the plug-in's modal dialogs (message boxes, the open-file dialog)
// from a thread of its own: the script's thread is stuck in the dialog's
// message loop until somebody closes it. Every dialog is recorded.
class DialogWatcher {
 public:
  struct Seen {
    std::string caption, text, answer;
  };
  enum class Mode { kCancel, kOk, kButton, kFile };

  DialogWatcher() : thread_([this] { loop(); }) {}
  ~DialogWatcher() {
    stop_ = true;
    thread_.join();
  }

  void setAnswer(Mode mode, std::string value) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    value_ = std::move(value);
  }
  bool next(Seen& seen) {
    std::lock_guard lock(mutex_);
    if (checked_ >= seen_.size()) return false;
    seen = seen_[checked_++];
    return true;
  }
  size_t unchecked() {
    std::lock_guard lock(mutex_);
    return seen_.size() - checked_;
  }
  // Holds the watcher still: a scan running while the loader maps the
  // plug-in (and its DLLs initialise) now and then deadlocks under Wine.
  std::unique_lock<std::mutex> pause() { return std::unique_lock(scanMutex_); }

 private:
  void loop();
  void answer(HWND dialog);

  std::atomic<bool> stop_{false};
  std::mutex scanMutex_;
  std::mutex mutex_;
  Mode mode_ = Mode::kCancel;
  std::string value_;
  std::vector<Seen> seen_;
  size_t checked_ = 0;
  std::set<HWND> handled_;  // the watcher's own
  std::thread thread_;
};

}  // namespace hostsim
