/*
 * Runs a save and turns its failure into a run-log row plus the notice text.
 */
#include "ui/save_notice.h"

#include "settings/settings_file.h"

namespace morvane {

std::string SaveFromWindow(const std::function<bool()>& save, RunLog& log) {
  if (save()) return {};
  log.appendLog(kSaveFailedLogKind, SaveFailedLogText("保存配置"));
  return std::string(kSaveFailedNotice);
}

}  // namespace morvane
