// The plug-in's one composition root (Win32 build only): it owns the core
// objects and hands each the Win32 adapters it needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/owner_commands.h"
#include "forward/admission.h"
#include "forward/wake_signal.h"
#include "forward/wake_signal_win32.h"
#include "forward/workers.h"
#include "host/host_library_win32.h"
#include "picture/composer.h"
#include "http/fetch_wininet_win32.h"
#include "picture/renderer_gdiplus_win32.h"
#include "plugin/plugin.h"
#include "schedule/clock_winhttp_win32.h"
#include "settings/publisher.h"
#include "schedule/schedule_gate.h"
#include "log/local_clock_win32.h"
#include "settings/profile_store_win32.h"
#include "log/run_log.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/settings_window_win32.h"
#include "ui/window_events.h"

namespace morvane {

struct App final : WindowEvents {
  App();

  KxOfferLibrary library;
  Win32LocalClock localClock;
  Settings settings;
  RunLog runLog{localClock};
  Win32ProfileStore profiles;
  ScheduleGate scheduleGate;
  GdiplusSession gdiplus;
  WinInetApi internet;
  InternetPageFetcher pictureFetcher{internet};
  GdiplusRenderer pictureRenderer{gdiplus};
  Win32PictureFiles pictureFiles;
  MessagePictureComposer composer{settings, pictureFetcher, pictureRenderer, pictureFiles,
                                  [this] { return plugin.appDirectory(); },
                                  [this] { return queueClock.nowMs(); }};

  SteadyQueueClock queueClock;
  Win32WakeSignal wakeSignal;
  SystemPauseRandom pauseRandom;

  // Made on first enable or menu, after the settings and the publisher texts
  // are loaded (see startWindow).
  class WindowStarter final : public SettingsWindow {
   public:
    explicit WindowStarter(App& app) : app_(app) {}
    bool exists() override;
    void create() override;
    void show() override;

   private:
    App& app_;
  };
  WindowStarter windowStarter{*this};
  std::unique_ptr<Win32SettingsWindow> window;
  std::atomic<Win32SettingsWindow*> shownWindow{nullptr};
  std::mutex windowMutex;
  Plugin plugin;
  SettingsFile settingsFile;
  ForwardWorkers workers;
  MessageAdmission admission;
  OwnerCommands commands;

  // Made before the window, from the publisher file in appDirectory.
  PublisherTexts publisher;
  std::unique_ptr<WinHttpClock> networkClock;

 private:
  void startWindow();
  void saveRequested() override;
  std::optional<std::string> readPictureFile(const std::string& gbkPath) override;
  void timerTick() override;
};

// Created on first use, on whichever host thread comes first.
App& TheApp();

// Reports through the host once Initialize has run; silent before.
void ReportFatal(int32_t code, std::string_view text);
// Hooks the fatal paths (std::terminate, failed allocations, unhandled
// exceptions raised in this module) to ReportFatal. Idempotent.
void InstallFatalReporter();

}  // namespace morvane
