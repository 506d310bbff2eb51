/*
 * Tests BridgeHost, which turns the core's posting and list calls into OneBot actions on an
 * ActionCaller and writes failed or late answers to a RunLog. FakeCaller records every call and
 * answers from a queue, while LateCaller and LostAfterWriteCaller drive the asynchronous path,
 * where the answer comes after the post has returned or the link drops after the frame is written.
 * Each post's outcome is kept per thread, so the tests read LastPostFailedOnThisThread or
 * LastPostOutcomeOnThisThread right after the post, on the same thread. PrivateReplyHost is
 * checked to turn group posts into private ones.
 */
#include "bridge/bridge_host.h"

#include <gtest/gtest.h>

#include <deque>

namespace morvane::bridge {
namespace {

// Records each call with its arguments, then answers with the next queued reply in order.
class FakeCaller final : public ActionCaller {
 public:
  ActionReply call(std::string_view action, const json& params, bool waitForLink) override {
    calls.push_back({std::string(action), params, waitForLink});
    // An empty queue gives a default ActionReply, which is not answered; the host returns -1 for
    // it, as the failure test shows.
    if (replies.empty()) return {};
    ActionReply reply = replies.front();
    replies.pop_front();
    return reply;
  }
  struct Call {
    std::string action;
    json params;
    bool waitForLink;
  };
  std::vector<Call> calls;
  std::deque<ActionReply> replies;
};

// A fixed time keeps log rows the same on every run; the tests compare only each row's kind and
// text.
class FixedClock final : public LocalClock {
 public:
  LocalTime now() override { return {2026, 1, 2, 3, 4, 5}; }
};

// Builds an answered reply. Retcodes 0 and 1 carry no error, and any other gets "retcode N" as its
// error, which is the text the host logs: Answer(1200) shows up as "群号222:retcode 1200".
ActionReply Answer(int64_t retcode, json data = nullptr) {
  ActionReply reply;
  reply.answered = true;
  reply.retcode = retcode;
  reply.data = std::move(data);
  if (retcode != 0 && retcode != 1) reply.error = "retcode " + std::to_string(retcode);
  return reply;
}

// Member order matters: the log takes the clock, and the host takes the caller and the log, so
// each must be built before the member that uses it. The host's picture lookup returns an empty
// string for every path.
struct HostFixture : testing::Test {
  FixedClock clock;
  RunLog log{clock};
  FakeCaller caller;
  BridgeHost host{caller, log, [](std::string_view) { return std::string(); }};
};

// Both posts are answered, with retcodes 0 and 1, so both return 0 and nothing is logged. The
// mention becomes an at segment, and the following text keeps its leading space.
TEST_F(HostFixture, PostsAreActionsThatWaitForTheLink) {
  caller.replies = {Answer(0), Answer(1)};
  EXPECT_EQ(host.sendGroupMessage(0, 222, "[@111] 你好"), 0);
  // The outcome is per thread, so it is read here on the thread that posted.
  EXPECT_FALSE(LastPostFailedOnThisThread());
  EXPECT_EQ(host.sendFriendMessage(0, 444, "hi"), 0);
  ASSERT_EQ(caller.calls.size(), 2u);
  EXPECT_EQ(caller.calls[0].action, "send_group_msg");
  EXPECT_EQ(caller.calls[0].params,
            json::parse(R"({"group_id":222,"message":[{"type":"at","data":{"qq":"111"}},{"type":"text","data":{"text":" 你好"}}]})"));
  EXPECT_TRUE(caller.calls[0].waitForLink);
  EXPECT_EQ(caller.calls[1].params["user_id"], 444);
  EXPECT_TRUE(log.rows().empty());
}

// Three posts reach the caller, and the fourth is stopped before any call. A refusal returns its
// retcode (1200, 100), and an unanswered call returns -1 and logs an empty reason, because a
// default reply has no error. A message made only of the anonymous code has no segments, so it
// logs "空消息". That makes four rows in all.
TEST_F(HostFixture, FailuresAreLoggedAndNeverReportedAsSent) {
  caller.replies = {Answer(1200), ActionReply{}, Answer(100)};
  EXPECT_EQ(host.sendGroupMessage(0, 222, "a"), 1200);
  EXPECT_TRUE(LastPostFailedOnThisThread());
  EXPECT_EQ(host.sendFriendMessage(0, 444, "b"), -1);  // no answer
  EXPECT_EQ(host.sendGroupMessage(0, 333, "c"), 100);
  // Nothing to post is not posted.
  EXPECT_EQ(host.sendGroupMessage(0, 333, "[ZR:Anonymous,isforce=1]"), -1);
  EXPECT_EQ(caller.calls.size(), 3u);
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, "发送失败");
  EXPECT_EQ(rows[0].text, "群号222:retcode 1200");
  EXPECT_EQ(rows[1].text, "好友444:");
  EXPECT_EQ(rows[3].text, "群号333:空消息");
}

// Answers only when the test says so, as a silent implementation would.
class LateCaller final : public ActionCaller {
 public:
  // The host posts through callAsync. Each frame is reported written at once, and each done
  // callback is kept so the test can fire it later, in any order.
  ActionReply call(std::string_view, const json&, bool) override { return {}; }
  void callAsync(std::string_view, const json&, bool, std::function<void()> written,
                 std::function<void(ActionReply)> done) override {
    if (written) written();
    pending.push_back(std::move(done));
  }
  std::vector<std::function<void(ActionReply)>> pending;
};

// Each post returns 0 with outcome unanswered as soon as its frame is written. The callbacks are
// fired out of order (first, third, second), and rows appear in firing order: a refusal, a timeout
// whose error is logged as its text, and a success logged as "发送确认 / 回答迟到" because it came after
// the post had returned.
TEST(BridgeHost, AnswerThatComesLateIsLoggedWhenItComes) {
  FixedClock clock;
  RunLog log{clock};
  LateCaller caller;
  BridgeHost host{caller, log, [](std::string_view) { return std::string(); }};
  // The posting thread goes on without the answer, and does not call the post sent.
  EXPECT_EQ(host.sendGroupMessage(0, 222, "a"), 0);
  EXPECT_EQ(LastPostOutcomeOnThisThread(), PostOutcome::unanswered);
  EXPECT_EQ(host.sendGroupMessage(0, 333, "b"), 0);
  EXPECT_EQ(host.sendFriendMessage(0, 444, "c"), 0);
  ASSERT_EQ(caller.pending.size(), 3u);
  EXPECT_TRUE(log.rows().empty());
  caller.pending[0](Answer(1200));
  ActionReply silent;
  silent.error = "no answer within 15000 ms";
  caller.pending[2](silent);
  caller.pending[1](Answer(0));
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, "发送失败");
  EXPECT_EQ(rows[0].text, "群号222:retcode 1200");
  EXPECT_EQ(rows[1].kind, "发送失败");
  EXPECT_EQ(rows[1].text, "好友444:no answer within 15000 ms");
  EXPECT_EQ(rows[2].kind, "发送确认");
  EXPECT_EQ(rows[2].text, "群号333:回答迟到");
}

// The frame goes out, then the link is lost before its answer.
class LostAfterWriteCaller final : public ActionCaller {
 public:
  // The link is reported lost inside callAsync itself, after the written callback, so the host
  // sees the failure before the post returns.
  ActionReply call(std::string_view, const json&, bool) override { return {}; }
  void callAsync(std::string_view, const json&, bool, std::function<void()> written,
                 std::function<void(ActionReply)> done) override {
    if (written) written();
    ActionReply lost;
    lost.error = "link lost after sending: 结果未知";
    done(lost);
  }
};

// The frame went out before the loss, so the outcome is unknown, not failed, yet the post still
// returns -1 and logs the error under the group's prefix.
TEST(BridgeHost, PostLostAfterItsFrameWentOutIsOfUnknownOutcome) {
  FixedClock clock;
  RunLog log{clock};
  LostAfterWriteCaller caller;
  BridgeHost host{caller, log, [](std::string_view) { return std::string(); }};
  EXPECT_EQ(host.sendGroupMessage(0, 222, "a"), -1);
  // Neither "sent" nor "not sent": the implementation may have posted it.
  EXPECT_EQ(LastPostOutcomeOnThisThread(), PostOutcome::unknown);
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "发送失败");
  EXPECT_EQ(rows[0].text, "群号222:link lost after sending: 结果未知");
}

// For groups, a string id is parsed, and entries with a non-numeric id, a non-object or no id are
// dropped, which leaves 222 and 333. For friends, the entry without user_id is dropped. A refused
// list call returns false and leaves the caller's vector as it was.
TEST_F(HostFixture, ListsAcceptStringIdsAndSkipBadEntries) {
  caller.replies = {Answer(0, json::parse(R"([{"group_id":"222","group_name":"甲"},{"group_id":333},{"group_id":"x"},5,{}])")),
                    Answer(0, json::parse(R"([{"user_id":444,"nickname":"乙"},{"nickname":"no id"}])")), Answer(1200)};
  std::vector<GroupEntry> groups;
  ASSERT_TRUE(host.groupList(0, groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].groupNumber, 222);
  EXPECT_EQ(groups[0].text, "甲");
  EXPECT_EQ(groups[1].groupNumber, 333);
  std::vector<FriendEntry> friends;
  ASSERT_TRUE(host.friendList(0, friends));
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0].qq, 444);
  std::vector<GroupEntry> untouched{GroupEntry{}};
  EXPECT_FALSE(host.groupList(0, untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

// After replyTo(900), a group post goes to user 900 as send_private_msg, whatever group id is
// passed (0 here). The leading "[@900] " mention and the space after it are dropped. A post with
// no mention goes through as written.
TEST_F(HostFixture, PrivateRepliesGoToTheSenderWithoutTheMention) {
  PrivateReplyHost reply(host);
  reply.replyTo(900);
  caller.replies = {Answer(0), Answer(0)};
  reply.sendGroupMessage(0, 0, "[@900] 授权转发222,授权转发成功");
  reply.sendGroupMessage(0, 0, "首次使用");
  ASSERT_EQ(caller.calls.size(), 2u);
  EXPECT_EQ(caller.calls[0].action, "send_private_msg");
  EXPECT_EQ(caller.calls[0].params,
            json::parse(R"({"user_id":900,"message":[{"type":"text","data":{"text":"授权转发222,授权转发成功"}}]})"));
  EXPECT_EQ(caller.calls[1].params["message"][0]["data"]["text"], "首次使用");
}

}  // namespace
}  // namespace morvane::bridge
