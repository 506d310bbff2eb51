/*
 * Carries the ChatHost calls out as OneBot actions. The group and friend lists come from blocking
 * calls. Each post goes out through callAsync while the posting thread waits, first for its frame
 * to be written and then for at most kPostAnswerWait for its answer. A PostWait shared with the
 * link's callbacks holds one post's state, and the outcome is left in a thread-local for the
 * caller to read. PrivateReplyHost turns a reply to a group into a friend message to the sender it
 * was told to answer.
 */
#include "bridge/bridge_host.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "host/codes.h"

namespace morvane::bridge {
namespace {

// thread_local, so each posting thread reads only the outcome of its own last post.
thread_local PostOutcome lastPost = PostOutcome::sent;

// What the posting thread and the link's thread share about one post.
struct PostWait {
  // Guards every field below. The struct is held by shared_ptr in both callbacks, so it outlives
  // post() when the answer comes after the thread gave up.
  std::mutex mutex;
  std::condition_variable signal;
  bool written = false;
  std::optional<ActionReply> reply;
  bool abandoned = false;  // the posting thread returned without the answer
};

}  // namespace

PostOutcome LastPostOutcomeOnThisThread() { return lastPost; }

bool BridgeHost::groupList(int64_t, std::vector<GroupEntry>& list) {
  const ActionReply reply = caller_.call("get_group_list", json::object(), true);
  // The list is cleared only once a valid array has arrived, so a failure leaves the caller's list
  // as it was.
  if (!reply.ok() || !reply.data.is_array()) return false;
  list.clear();
  for (const json& entry : reply.data) {
    // Entries that are not objects, lack an id, or have an id IdFromJson rejects are skipped. A
    // name that is not a string is not copied.
    if (!entry.is_object() || !entry.contains("group_id")) continue;
    if (const auto id = IdFromJson(entry["group_id"])) {
      GroupEntry group;
      group.groupNumber = *id;
      if (entry.contains("group_name") && entry["group_name"].is_string()) group.text = entry["group_name"];
      list.push_back(std::move(group));
    }
  }
  return true;
}

bool BridgeHost::friendList(int64_t, std::vector<FriendEntry>& list) {
  const ActionReply reply = caller_.call("get_friend_list", json::object(), true);
  if (!reply.ok() || !reply.data.is_array()) return false;
  list.clear();
  for (const json& entry : reply.data) {
    if (!entry.is_object() || !entry.contains("user_id")) continue;
    if (const auto id = IdFromJson(entry["user_id"])) {
      FriendEntry person;
      person.qq = *id;
      if (entry.contains("nickname") && entry["nickname"].is_string()) person.text = entry["nickname"];
      list.push_back(std::move(person));
    }
  }
  return true;
}

int32_t BridgeHost::post(const char* action, const char* idKey, int64_t id, std::string_view shown,
                         std::string_view text) {
  // Set to failed first, so an empty message or an exception leaves that outcome.
  lastPost = PostOutcome::failed;
  std::string why;
  int32_t result = -1;
  // The label in log rows, the shown word followed by the number: "群号" and 12345 give "群号12345".
  const std::string named = std::string(shown) + std::to_string(id);
  try {
    const std::vector<Segment> segments = SegmentsFromCodes(text, pictures_);
    if (segments.empty()) {
      why = "空消息";
    } else {
      auto wait = std::make_shared<PostWait>();
      // The callback captures the RunLog itself rather than this, since it can run after post()
      // has returned.
      RunLog& log = log_;
      caller_.callAsync(
          action, json{{idKey, id}, {"message", segments}}, true,
          [wait] {
            {
              std::lock_guard lock(wait->mutex);
              wait->written = true;
            }
            wait->signal.notify_all();
          },
          [wait, &log, named](ActionReply reply) {
            {
              std::lock_guard lock(wait->mutex);
              // The abandoned check and the handover share the lock the poster holds when it gives
              // up, so each reply is either handed over or logged as late, never both.
              if (!wait->abandoned) {
                wait->reply = std::move(reply);
                wait->signal.notify_all();
                return;
              }
            }
            // The worker's row already said the answer was awaited.
            if (reply.ok()) {
              log.appendLog("发送确认", named + ":回答迟到");
            } else {
              log.appendLog("发送失败", named + ":" + reply.error);
            }
          });
      std::unique_lock lock(wait->mutex);
      // While the link is down the post waits for it, so the posts that fall
      // due meanwhile still go out one at a time at the workers' pace.
      wait->signal.wait(lock, [&] { return wait->written || wait->reply.has_value(); });
      // A reply that arrived without a write ends the first wait and passes this one at once.
      wait->signal.wait_for(lock, kPostAnswerWait, [&] { return wait->reply.has_value(); });
      if (!wait->reply) {
        // Set under the lock, so the late callback logs the answer itself. The caller gets 0 with
        // the outcome unanswered.
        wait->abandoned = true;
        lastPost = PostOutcome::unanswered;
        return 0;
      }
      const ActionReply& reply = *wait->reply;
      if (reply.ok()) {
        lastPost = PostOutcome::sent;
        return 0;
      }
      why = reply.error;
      // The retcode is used only when the implementation answered; otherwise result stays -1.
      if (reply.answered) result = static_cast<int32_t>(reply.retcode);
      // Written but unanswered means the post may have been made, so the outcome is unknown rather
      // than failed.
      if (!reply.answered && wait->written) lastPost = PostOutcome::unknown;
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  log_.appendLog("发送失败", named + ":" + why);
  // A failure answered with retcode 0 still returns -1, so the caller never reads it as taken.
  // Retcode 100 returns 100.
  return result == 0 ? -1 : result;
}

int32_t BridgeHost::sendGroupMessage(int64_t, int64_t group, std::string_view text) {
  // The robot argument is unused; the action and id key choose group or private posting.
  return post("send_group_msg", "group_id", group, "群号", text);
}

int32_t BridgeHost::sendFriendMessage(int64_t, int64_t qq, std::string_view text) {
  return post("send_private_msg", "user_id", qq, "好友", text);
}

int32_t BridgeHost::reportFatal(std::string_view text) {
  log_.appendLog("错误", text);
  return 0;
}

int32_t PrivateReplyHost::sendGroupMessage(int64_t robot, int64_t, std::string_view text) {
  // The reply opens with the sender's mention, which means nothing in a private chat.
  const std::string mention = atCode(replyTo_, false);
  // Only a leading mention of this sender is cut. The text then goes to replyTo_, and the group
  // argument is ignored.
  if (text.substr(0, mention.size()) == mention) text.remove_prefix(mention.size());
  return inner_.sendFriendMessage(robot, replyTo_, text);
}

}  // namespace morvane::bridge
