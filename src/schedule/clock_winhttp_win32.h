// The network clock over the WinHTTP request object (Win32 build only).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "schedule/schedule.h"

namespace morvane {

// The response headers of one HEAD request to `address` made through
// "WinHttp.WinHttpRequest.5.1" on the calling thread; nullopt when the object
// cannot be made or the request gets no answer. Blocks for as long as the
// object's time-outs allow (enforced on Windows, not under Wine).
std::optional<std::string> RequestTimeHeaders(const std::string& address);

// The platform's HTTP-date parser (InternetTimeToSystemTimeA).
std::optional<CalendarFields> PlatformHttpDate(const std::string& text);

// Each reading runs RequestTimeHeaders on a thread of its own, so the caller
// (the window's thread) never waits for the network; at most one runs at a
// time. A reading still running when this object goes ends on its own.
class WinHttpTimeRequest final : public TimeRequest {
 public:
  explicit WinHttpTimeRequest(std::string address);
  ~WinHttpTimeRequest() override;
  WinHttpTimeRequest(const WinHttpTimeRequest&) = delete;
  WinHttpTimeRequest& operator=(const WinHttpTimeRequest&) = delete;

  void start() override;
  std::optional<std::optional<NetworkTime>> takeResult() override;
  // Waits at most `ms` for the running reading to end; true when none runs.
  bool waitUntilIdle(unsigned long ms);

 private:
  struct Exchange;
  std::string address_;
  std::shared_ptr<Exchange> exchange_;
};

// GetTickCount64.
class Win32ElapsedClock final : public ElapsedClock {
 public:
  int64_t nowMs() override;
};

}  // namespace morvane
