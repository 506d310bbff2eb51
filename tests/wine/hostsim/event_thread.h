// The host's event thread: chat events are delivered on it, one after the
// other, as the host does.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace hostsim {

class EventThread {
 public:
  EventThread() : thread_([this] { loop(); }) {}
  ~EventThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (idle()) {
      thread_.join();
    } else {
      thread_.detach();  // stuck in an export: the process is about to end anyway
    }
  }

  // Queues the task; the returned flag turns true when it has run.
  std::shared_ptr<std::atomic<bool>> post(std::function<void()> task) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back([task = std::move(task), done] {
        task();
        done->store(true);
      });
      ++pending_;
    }
    wake_.notify_all();
    return done;
  }

  bool idle() const { return pending_.load() == 0; }
  DWORD threadId() const { return id_.load(); }

 private:
  void loop() {
    id_.store(::GetCurrentThreadId());
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      --pending_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<int> pending_{0};
  std::atomic<DWORD> id_{0};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace hostsim
