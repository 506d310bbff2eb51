// A small HTTP(S) client on Beast for the two things the bridge fetches: the
// pictures of a message and the network clock's "Date:" header.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/fetch.h"
#include "schedule/schedule.h"

namespace morvane::bridge {

struct HttpLimits {
  // Each connect, send and receive, and the whole call (redirects included).
  std::chrono::milliseconds stepTimeout{10000};
  std::chrono::milliseconds wholeTimeout{20000};
  size_t maxBody = kMaxBodyBytes;
  int maxRedirects = 5;
};

struct HttpResult {
  bool answered = false;  // a whole response arrived
  unsigned status = 0;
  std::string headers;  // "Name: value\r\n" lines
  std::string body;
};

// GET or HEAD; redirects followed. Certificates are checked against the
// system's store. Never throws.
HttpResult HttpRequest(std::string_view url, bool head, const HttpLimits& limits = {});

// The picture download: the address as the core holds it (escaped in the
// code) is unescaped first; anything but a 2xx answer gives empty bytes, so
// the picture keeps its own segment.
class BeastPageFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view url, int64_t timeLimitMs) override;
};

// networkTime over a HEAD request to the time source.
class BeastNetworkClock final : public NetworkClock {
 public:
  explicit BeastNetworkClock(std::string address) : address_(std::move(address)) {}
  std::optional<NetworkTime> networkTime() override;

 private:
  std::string address_;
};

}  // namespace morvane::bridge
