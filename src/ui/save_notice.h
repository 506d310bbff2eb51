// What "保存配置" tells the user. A save that failed (the data folder
// read-only, the disk full) leaves the old file as it was and must not look
// like success: it gets a run-log row and a message box; a save that went
// through shows nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "log/run_log.h"

namespace morvane {

// The message box's text; its caption is kNoticeCaption ("温馨提示").
inline constexpr std::string_view kSaveFailedNotice =
    "配置保存失败,设置未写入配置.ini!\r\n"
    "请检查插件数据目录是否可写、磁盘是否已满,然后再次点击\"保存配置\"。\r\n"
    "保存成功之前,当前设置只在重启前有效。";

// Runs `save`; when it fails, appends the run-log row and returns the notice
// to show. "" when the settings were saved.
std::string SaveFromWindow(const std::function<bool()>& save, RunLog& log);

}  // namespace morvane
