// "保存配置" over a settings file that cannot be written: a run-log row and
// the notice the window shows; nothing when the save goes through.
#include "ui/save_notice.h"

#include <gtest/gtest.h>

#include "fakes/profile_store_fake.h"
#include "settings/settings_file.h"

namespace morvane {
namespace {

// The clock always returns the same local time, so the run-log row's time column can be compared
// exactly.
class FixedTime final : public LocalClock {
 public:
  LocalTime now() override { return {2024, 5, 6, 9, 0, 0}; }
};

// The save is wrapped in a lambda so that SaveFromWindow can run it: a failure gives the notice
// and one log row, a success gives an empty notice and no row.
TEST(SaveNoticeTest, AFailedSaveGivesTheNoticeAndARowAndTheNextGoodSaveNothing) {
  FakeProfileStore store;
  FixedTime clock;
  RunLog log(clock);
  Settings settings;
  settings.setText(TextField::owner, "111");
  std::string path = SettingsFilePath("C:\\fake\\");
  SettingsFile file(settings, store, [&] { return path; });
  ASSERT_TRUE(file.saveSettings());
  const std::optional<std::string> before = store.fileBytes(path);
  const auto save = [&] { return file.saveSettings(); };

  settings.setText(TextField::owner, "222");
  // While the store is set to fail, the settings file must keep the bytes of the first good save.
  store.failAt(1, true);
  EXPECT_EQ(SaveFromWindow(save, log),
            "配置保存失败,设置未写入配置.ini!\r\n"
            "请检查插件数据目录是否可写、磁盘是否已满,然后再次点击\"保存配置\"。\r\n"
            "保存成功之前,当前设置只在重启前有效。");
  EXPECT_EQ(log.rows(), (std::vector<LogRow>{{"2024年5月6日9时", "保存失败", "保存配置:配置.ini 未能写入,原文件未改动"}}));
  EXPECT_EQ(store.fileBytes(path), before);

  // Once the faults are cleared, the same save goes through: there is no notice, the log still
  // holds its one row, and a reload reads owner 222.
  store.clearFaults();
  EXPECT_EQ(SaveFromWindow(save, log), "");
  EXPECT_EQ(log.size(), 1u);
  Settings back;
  SettingsFile(back, store, [&] { return path; }).loadSettings();
  EXPECT_EQ(back.text(TextField::owner), "222");
}

}  // namespace
}  // namespace morvane
