// The plug-in's one composition root (Win32 build only): it owns the host
// access, the core objects and the Win32 adapters, constructed in the order
// they depend on one another, and brings them up at the first enable or menu
// call: settings and publisher texts, the network clock, the queue, then the
// window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/owner_commands.h"
#include "forward/admission.h"
#include "forward/wake_signal.h"
#include "forward/wake_signal_win32.h"
#include "forward/workers.h"
#include "host/host_api.h"
#include "host/host_library_win32.h"
#include "http/fetch_wininet_win32.h"
#include "log/local_clock_win32.h"
#include "log/run_log.h"
#include "picture/composer.h"
#include "picture/renderer_gdiplus_win32.h"
#include "plugin/plugin.h"
#include "schedule/clock_winhttp_win32.h"
#include "schedule/schedule.h"
#include "schedule/schedule_gate.h"
#include "settings/profile_store_win32.h"
#include "settings/publisher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/settings_window.h"
#include "ui/settings_window_win32.h"
#include "ui/window_events.h"

namespace morvane {

class App final : private PluginCore, private SettingsWindow, private WindowEvents {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Plugin& plugin() { return plugin_; }

 private:
  // PluginCore: on the host's threads.
  void startUp() override;
  int32_t HandleOwnerCommand(const GroupMessage& message) override;
  void AdmitMessage(GroupMessage message) override;
  void setForwarding(bool enabled) override;

  // SettingsWindow for Plugin: the window startUp made.
  bool exists() override;
  void create() override;
  void show() override;

  // WindowEvents: on the window's thread.
  bool saveRequested() override;
  std::optional<std::string> readPictureFile(const std::string& gbkPath) override;
  void timerTick() override;

  std::string settingsPath() const;
  // The account's post interval: the usual one unless a test set its variable.
  static int64_t PostInterval();

  // Host access first: everything below may call the host.
  KxOfferLibrary library_;
  HostApi hostApi_{library_};

  Win32LocalClock localClock_;
  RunLog runLog_{localClock_};
  Settings settings_;
  Win32ProfileStore profiles_;
  SettingsFile settingsFile_{settings_, profiles_, [this] { return settingsPath(); }};
  PublisherTexts publisher_;  // written once, by startUp, before the window exists

  ScheduleGate scheduleGate_;
  Win32ElapsedClock elapsedClock_;
  std::unique_ptr<WinHttpTimeRequest> timeRequest_;  // made by startUp: the address is the publisher's
  std::unique_ptr<LastReadingClock> networkClock_;

  SteadyQueueClock queueClock_;
  GdiplusSession gdiplus_;
  WinInetApi internet_;
  InternetPageFetcher pictureFetcher_{internet_};
  GdiplusRenderer pictureRenderer_{gdiplus_};
  Win32PictureFiles pictureFiles_;
  MessagePictureComposer composer_{settings_, pictureFetcher_, pictureRenderer_, pictureFiles_,
                                   [this] { return plugin_.appDirectory(); },
                                   [this] { return queueClock_.nowMs(); }};

  Win32WakeSignal wakeSignal_;
  SystemPauseRandom pauseRandom_;
  ForwardWorkers workers_{settings_, hostApi_, runLog_, pauseRandom_, queueClock_, wakeSignal_, PostInterval()};
  MessageAdmission admission_{settings_, scheduleGate_, runLog_, composer_, hostApi_, workers_};
  OwnerCommands commands_{settings_, hostApi_, [this] { return settingsFile_.saveSettings(); }, &runLog_};

  // Made by startUp, once the publisher texts it shows are loaded; read from
  // any thread by the observers.
  std::unique_ptr<Win32SettingsWindow> window_;
  std::atomic<Win32SettingsWindow*> windowPointer_{nullptr};
  Plugin plugin_{hostApi_, *this, *this};
};

// Created on first use, on whichever host thread comes first.
App& TheApp();

// Reports through the host once Initialize has run; silent before.
void ReportFatal(int32_t code, std::string_view text);
// Hooks the fatal paths (std::terminate, failed allocations, unhandled
// exceptions raised in this module) to ReportFatal. Idempotent.
void InstallFatalReporter();

}  // namespace morvane
