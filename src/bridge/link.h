// The forward WebSocket link to a OneBot 11 implementation: one session on
// its own io_context thread (connect, handshake with the token, read frames,
// write actions one at a time), reconnecting with backoff from 1 s doubling
// to 30 s. Two heartbeat intervals without a frame count as a dead link.
//
// Actions are matched to their answers by "echo". An action gets no more than
// the action time-out for its answer. A post that falls due while the link is
// down waits for it and goes out once after the reconnect. A frame once
// written is never written again: without its answer (time-out, or the link
// lost) the post may or may not have been made, OneBot 11 gives no way to
// ask, and sending it again could post it twice. It is a failed post whose
// outcome is unknown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/onebot.h"

namespace morvane::bridge {

struct LinkOptions {
  Address address;
  std::string token;
  std::chrono::milliseconds actionTimeout{15000};
};

struct LinkHandlers {
  // Every frame that is not an answer or a heartbeat, on the link's thread.
  std::function<void(Frame&)> onEvent;
  // get_login_info's user_id after each handshake.
  std::function<void(int64_t)> onLogin;
  // One line about the link ("连接" rows).
  std::function<void(std::string)> log;
  // The server refused the token: the link stops for good.
  std::function<void(std::string)> onFatal;
};

class Link final : public ActionCaller {
 public:
  Link(LinkOptions options, LinkHandlers handlers);
  ~Link() override;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void start();
  ActionReply call(std::string_view action, const json& params, bool waitForLink) override;
  void callAsync(std::string_view action, const json& params, bool waitForLink, std::function<void()> written,
                 std::function<void(ActionReply)> done) override;
  // Refuses new actions and fails those waiting for the link; actions already
  // written keep their chance of an answer.
  void beginStop();
  // Closes the link and joins its thread. Idempotent.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::bridge
