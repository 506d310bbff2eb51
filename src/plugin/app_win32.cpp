#include "plugin/app_win32.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "settings/publisher_win32.h"
#include "win32_support.h"

namespace morvane {

App::App() {
  runLog_.setObserver({
      .appended = [this](const LogRow&) {
        if (Win32SettingsWindow* window = windowPointer_.load()) window->runLogChanged();
      },
      .droppedFront = [this](size_t) {
        if (Win32SettingsWindow* window = windowPointer_.load()) window->runLogChanged();
      },
  });
  settings_.addObserver([this](const Settings::Change& change) {
    if (Win32SettingsWindow* window = windowPointer_.load()) window->settingChanged(change);
  });
}

int64_t App::PostInterval() {
  char value[16] = {};
  const DWORD length = ::GetEnvironmentVariableA(std::string(kTestPostIntervalVariable).c_str(), value, sizeof value);
  if (length == 0 || length >= sizeof value) return AccountPostInterval(std::nullopt);
  return AccountPostInterval(std::string_view(value, length));
}

std::string App::settingsPath() const { return SettingsFilePath(plugin_.appDirectory()); }

void App::startUp() {
  publisher_ = LoadPublisherTexts(plugin_.appDirectory());
  settingsFile_.loadSettings();
  timeRequest_ = std::make_unique<WinHttpTimeRequest>(publisher_.timeSource);
  networkClock_ = std::make_unique<LastReadingClock>(*timeRequest_, elapsedClock_);
  composer_.removeLeftovers();
  workers_.start();
  WindowEvents& events = *this;
  window_ = std::make_unique<Win32SettingsWindow>(settings_, runLog_, events, publisher_);
  windowPointer_.store(window_.get());
}

bool App::exists() { return window_ && window_->exists(); }

void App::create() {
  if (window_) window_->create();
}

void App::show() {
  if (window_) window_->show();
}

int32_t App::HandleOwnerCommand(const GroupMessage& message) { return commands_.HandleOwnerCommand(message); }

void App::AdmitMessage(GroupMessage message) { admission_.AdmitMessage(std::move(message)); }

void App::setForwarding(bool enabled) {
  if (enabled) {
    workers_.resume();
  } else {
    workers_.dropQueued();
  }
}

bool App::saveRequested() { return settingsFile_.saveSettings(); }

std::optional<std::string> App::readPictureFile(const std::string& gbkPath) { return profiles_.readFile(gbkPath); }

// Once a minute on the window's thread; never waits for the network.
void App::timerTick() {
  if (networkClock_) scheduleTick(*networkClock_, settings_, scheduleGate_);
}

App& TheApp() {
  // Never destroyed, and the module is pinned for the life of the process: the
  // settings window's procedure and the forward threads run this module's code
  // at any time, so unloading it under them would crash the host. The window
  // and the threads end with the process.
  static App* app = [] {
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&TheApp), &pinned);
    return new App();
  }();
  return *app;
}

void ReportFatal(int32_t code, std::string_view text) { TheApp().plugin().reportFatal(code, text); }

namespace {

std::atomic<bool> gInstalled{false};
std::terminate_handler gPreviousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;

void OnTerminate() {
  ReportFatal(-3, "程序异常终止");
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

// A failed allocation is reported, then surfaces as std::bad_alloc, which the
// exports catch: the host's call returns instead of the process ending.
void OnOutOfMemory() {
  std::set_new_handler(nullptr);  // reporting itself may allocate
  ReportFatal(-2, "内存分配失败");
  std::set_new_handler(&OnOutOfMemory);
  throw std::bad_alloc();
}

// Reports crashes whose address lies in this module, then lets whatever
// filter the host had installed decide.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  HMODULE faulting = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(info->ExceptionRecord->ExceptionAddress), &faulting);
  if (faulting == win32::ThisModule()) {
    char text[64];
    std::snprintf(text, sizeof text, "未处理的异常 0x%08lX", info->ExceptionRecord->ExceptionCode);
    ReportFatal(static_cast<int32_t>(info->ExceptionRecord->ExceptionCode), text);
  }
  return gPreviousFilter ? gPreviousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallFatalReporter() {
  if (gInstalled.exchange(true)) return;
  gPreviousTerminate = std::set_terminate(&OnTerminate);
  std::set_new_handler(&OnOutOfMemory);
  gPreviousFilter = ::SetUnhandledExceptionFilter(&OnUnhandledException);
}

}  // namespace morvane
