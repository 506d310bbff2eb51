// ChatHost over a OneBot 11 connection: what admission, the owner commands
// and the workers ask of the host becomes actions on the link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/onebot.h"
#include "host/chat_host.h"
#include "log/run_log.h"

namespace morvane::bridge {

// Sends one action and waits for its answer. `waitForLink`: while the link is
// down the action waits for it (posts); otherwise it fails at once. Never
// throws; blocks the calling thread, which must not be the link's own.
class ActionCaller {
 public:
  virtual ~ActionCaller() = default;
  virtual ActionReply call(std::string_view action, const json& params, bool waitForLink) = 0;
  // The same action without waiting: `written` runs once its frame is on the
  // link (not at all when it never gets there), `done` once with its answer
  // or failure, both on the link's thread. By default it runs `call` on the
  // calling thread.
  virtual void callAsync(std::string_view action, const json& params, bool waitForLink,
                         std::function<void()> written, std::function<void(ActionReply)> done) {
    ActionReply reply = call(action, params, waitForLink);
    if (reply.answered && written) written();
    done(std::move(reply));
  }
};

// How long the posting thread waits for a post's answer once its frame is on
// the link. Under the account's post interval, so a silent implementation
// slows the pace of posts by a second at most; the answer that comes later
// (or its time-out) is logged when it comes.
inline constexpr std::chrono::milliseconds kPostAnswerWait{1000};

// What became of the last post made on the calling thread; the run-log
// printer marks the worker's row for that post with it.
// `unknown`: the frame went out and no answer will come (the link was lost),
// so the post may or may not have been made.
enum class PostOutcome { sent, failed, unanswered, unknown };
PostOutcome LastPostOutcomeOnThisThread();
// True when the last post made on the calling thread is not known to be sent.
inline bool LastPostFailedOnThisThread() { return LastPostOutcomeOnThisThread() == PostOutcome::failed; }

class BridgeHost final : public ChatHost {
 public:
  BridgeHost(ActionCaller& caller, RunLog& log, PictureLookup pictures)
      : caller_(caller), log_(log), pictures_(std::move(pictures)) {}

  // The robot's account, from get_login_info or the events' self_id.
  void setRobotAccount(int64_t account) { robot_.store(account); }

  int64_t robotAccount() override { return robot_.load(); }
  bool groupList(int64_t robot, std::vector<GroupEntry>& list) override;
  bool friendList(int64_t robot, std::vector<FriendEntry>& list) override;
  // 0 when the implementation took the post, or when its answer is still
  // awaited after kPostAnswerWait (the post's outcome is then "unanswered");
  // its retcode, or -1 without an answer, when not. A failure is logged as
  // "发送失败", also when a late answer says so or never comes.
  int32_t sendGroupMessage(int64_t robot, int64_t group, std::string_view text) override;
  int32_t sendFriendMessage(int64_t robot, int64_t qq, std::string_view text) override;
  int32_t reportFatal(std::string_view text) override;

 private:
  int32_t post(const char* action, const char* idKey, int64_t id, std::string_view shown, std::string_view text);

  ActionCaller& caller_;
  RunLog& log_;
  PictureLookup pictures_;
  std::atomic<int64_t> robot_{0};
};

// The owner's commands in a private chat: the reply goes back to the sender
// privately, without the mention. Used from one thread at a time.
class PrivateReplyHost final : public ChatHost {
 public:
  explicit PrivateReplyHost(ChatHost& inner) : inner_(inner) {}
  void replyTo(int64_t qq) { replyTo_ = qq; }

  int64_t robotAccount() override { return inner_.robotAccount(); }
  bool groupList(int64_t robot, std::vector<GroupEntry>& list) override { return inner_.groupList(robot, list); }
  bool friendList(int64_t robot, std::vector<FriendEntry>& list) override { return inner_.friendList(robot, list); }
  int32_t sendGroupMessage(int64_t robot, int64_t group, std::string_view text) override;
  int32_t sendFriendMessage(int64_t robot, int64_t qq, std::string_view text) override {
    return inner_.sendFriendMessage(robot, qq, text);
  }
  int32_t reportFatal(std::string_view text) override { return inner_.reportFatal(text); }

 private:
  ChatHost& inner_;
  int64_t replyTo_ = 0;
};

}  // namespace morvane::bridge
