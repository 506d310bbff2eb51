// HostApi: the one process-wide way into the host. It keeps the authorisation
// code, decodes the host's lists and posts messages.
// Safe to call from the host's event threads and the forward workers at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/chat_host.h"
#include "host/host_library.h"
#include "host/lists.h"

namespace morvane {

class HostApi final : public ChatHost {
 public:
  explicit HostApi(HostLibrary& library) : library_(library) {}

  int32_t setAuthCode(int32_t code);
  int32_t setInitExtra(int32_t value);
  int32_t authCode() const { return authCode_.load(); }
  int32_t initExtra() const { return initExtra_.load(); }

  // The plug-in's data directory as the host reports it ("" for none).
  std::string appDirectory();

  // Each list call asks the host anew. False (list untouched) when the host
  // gives no text or a text that does not decode.
  bool loginAccounts(std::vector<int64_t>& list);
  bool groupList(int64_t robot, std::vector<GroupEntry>& list) override;
  bool friendList(int64_t robot, std::vector<FriendEntry>& list) override;
  // First logged-in account, 0 when there is none; never cached.
  int64_t robotAccount() override;

  int32_t sendGroupMessage(int64_t robot, int64_t group, std::string_view text) override;
  int32_t sendFriendMessage(int64_t robot, int64_t qq, std::string_view text) override;
  int32_t reportFatal(std::string_view text) override;

 private:
  HostLibrary& library_;
  std::atomic<int32_t> initExtra_{0};
  std::atomic<int32_t> authCode_{0};
};

}  // namespace morvane
