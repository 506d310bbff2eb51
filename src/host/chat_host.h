// ChatHost: everything the core asks of the chat host it serves. Admission,
// the owner commands and the forward workers see only this, so the same core
// runs behind the DLL's exports (HostApi over KXOffer.dll) and behind any
// other host adapter. Every call may come from any thread at any time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/lists.h"

namespace morvane {

class ChatHost {
 public:
  virtual ~ChatHost() = default;

  // The robot's own account, 0 when none is logged in; asked anew at each use.
  virtual int64_t robotAccount() = 0;
  // Each list call asks the host anew. False (list untouched) when the host
  // gives no list.
  virtual bool groupList(int64_t robot, std::vector<GroupEntry>& list) = 0;
  virtual bool friendList(int64_t robot, std::vector<FriendEntry>& list) = 0;

  // A message in the in-message code form; the host's own result code.
  virtual int32_t sendGroupMessage(int64_t robot, int64_t group, std::string_view text) = 0;
  virtual int32_t sendFriendMessage(int64_t robot, int64_t qq, std::string_view text) = 0;
  // A fatal internal error, in the host's words for it.
  virtual int32_t reportFatal(std::string_view text) = 0;
};

}  // namespace morvane
