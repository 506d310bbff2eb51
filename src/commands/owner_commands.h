// OwnerCommands: the chat commands through which the robot's owner claims the
// robot and changes the settings.
//
// HandleOwnerCommand looks at every group message first. The first sender of
// "获取权限" while no owner is set becomes the owner; afterwards only a sender
// whose number as decimal text equals the owner field byte for byte can
// command. A command changes Settings, replies in the same group with a
// mention of the sender, then saves; the result is 1. Everything else gives 0
// and leaves the settings as they were, so the message goes on to forwarding.
// When the save fails, the change holds in memory only: the sender gets a
// second reply saying so, and the run log a row.
//
// Removal commands take out whole entries only: whole lines of the list
// fields, whole "*" words of the sensitive words, whole "#" pieces of the
// replacements. Arguments are stored as written; nothing is validated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/chat_events.h"
#include "host/chat_host.h"
#include "log/run_log.h"
#include "settings/settings.h"

namespace morvane {

// The reply to "菜单": eighteen lines, each ended by "\r\n".
std::string OwnerHelpText();

// Posted (after the mention) behind a command's usual reply when its save failed.
inline constexpr std::string_view kSaveFailedReply =
    "配置保存失败,当前设置只在重启前有效,请检查插件数据目录是否可写、磁盘是否已满";

class OwnerCommands {
 public:
  // True when the settings file now holds the settings.
  using SaveSettings = std::function<bool()>;

  // `saveSettings` is called after every command carried out (may be empty);
  // `log` (may be null) gets a row for each save that failed.
  OwnerCommands(Settings& settings, ChatHost& host, SaveSettings saveSettings, RunLog* log = nullptr)
      : settings_(settings), host_(host), saveSettings_(std::move(saveSettings)), log_(log) {}

  // 1 when the message was consumed as a command, 0 otherwise. Never throws.
  int32_t HandleOwnerCommand(const GroupMessage& message);

 private:
  void reply(int64_t fromGroup, int64_t fromQQ, std::string_view text);
  // Saves after the command `word`; a failure is told to the sender and logged.
  void save(int64_t fromGroup, int64_t fromQQ, std::string_view word);

  Settings& settings_;
  ChatHost& host_;
  SaveSettings saveSettings_;
  RunLog* log_;
};

}  // namespace morvane
