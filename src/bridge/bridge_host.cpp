#include "bridge/bridge_host.h"

#include "host/codes.h"

namespace morvane::bridge {
namespace {

thread_local bool lastPostFailed = false;

}  // namespace

bool LastPostFailedOnThisThread() { return lastPostFailed; }

bool BridgeHost::groupList(int64_t, std::vector<GroupEntry>& list) {
  const ActionReply reply = caller_.call("get_group_list", json::object(), true);
  if (!reply.ok() || !reply.data.is_array()) return false;
  list.clear();
  for (const json& entry : reply.data) {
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
  lastPostFailed = true;
  std::string why;
  int32_t result = -1;
  try {
    const std::vector<Segment> segments = SegmentsFromCodes(text, pictures_);
    if (segments.empty()) {
      why = "空消息";
    } else {
      const ActionReply reply = caller_.call(action, json{{idKey, id}, {"message", segments}}, true);
      if (reply.ok()) {
        lastPostFailed = false;
        return 0;
      }
      why = reply.error;
      if (reply.answered) result = static_cast<int32_t>(reply.retcode);
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  log_.appendLog("发送失败", std::string(shown) + std::to_string(id) + ":" + why);
  return result == 0 ? -1 : result;
}

int32_t BridgeHost::sendGroupMessage(int64_t, int64_t group, std::string_view text) {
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
  if (text.substr(0, mention.size()) == mention) text.remove_prefix(mention.size());
  return inner_.sendFriendMessage(robot, replyTo_, text);
}

}  // namespace morvane::bridge
