// The settings model: design defaults, control names, list-only combo boxes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "text/text.h"

namespace morvane {
namespace {

// Compares every text, switch and choice of a freshly built Settings with its design defaults, and
// checks that no watermark picture is set.
TEST(SettingsTest, DesignDefaults) {
  const Settings s;
  const std::vector<std::pair<TextField, std::string>> texts = {
      {TextField::watchGroups, ""}, {TextField::watchMembers, ""},   {TextField::targetGroups, ""},
      {TextField::targetFriends, ""}, {TextField::pauseMin, "5"},    {TextField::pauseMax, "10"},
      {TextField::startHour, "8"},  {TextField::stopHour, "22"},     {TextField::watermarkText, ""},
      {TextField::tailAdvert, ""},  {TextField::sensitiveWords, ""}, {TextField::replacements, ""},
      {TextField::owner, ""},
  };
  // Tying the table's size to kTextFieldCount means a newly added text field fails here until its
  // default is listed, instead of being skipped.
  ASSERT_EQ(texts.size(), static_cast<size_t>(kTextFieldCount));
  // ControlName is streamed into the failure message so that a wrong default names its control.
  for (const auto& [field, value] : texts) EXPECT_EQ(s.text(field), value) << ControlName(field);
  for (int i = 0; i < kSwitchFieldCount; ++i) {
    // The loop casts each index from 0 to kSwitchFieldCount-1 to a SwitchField, so it covers every
    // switch only while the enum runs contiguously from zero; of them all, only forwardOn starts
    // checked.
    EXPECT_EQ(s.isOn(SwitchField(i)), SwitchField(i) == SwitchField::forwardOn) << ControlName(SwitchField(i));
  }
  const ComboState type = s.combo(ChoiceField::forwardType);
  ASSERT_EQ(type.items.size(), 3u);
  // The whole ComboItem is compared, so the third item's second member must also be 0, not just
  // its text.
  EXPECT_EQ(type.items[2], (ComboItem{"文字", 0}));
  // currentText reads the text of the selected item, so the default selection lands on 原文.
  EXPECT_EQ(type.currentText(), "原文");
  // Both watermark position combos must carry the same six-item list, from 无 to 右下, with 无
  // selected.
  for (ChoiceField field : {ChoiceField::watermarkTextPos, ChoiceField::watermarkPicturePos}) {
    const ComboState pos = s.combo(field);
    ASSERT_EQ(pos.items.size(), 6u);
    EXPECT_EQ(pos.items[0].text, "无");
    EXPECT_EQ(pos.items[5].text, "右下");
    EXPECT_EQ(pos.selected, 0);
  }
  EXPECT_FALSE(s.hasWatermarkPicture());
  EXPECT_EQ(s.watermarkPicture().path, "");
}

// Each field maps to the name of its window control, and the names do not follow the field names:
// pauseMax is 编辑框_间隔1.
TEST(SettingsTest, ControlNames) {
  EXPECT_EQ(ControlName(TextField::watchMembers), "编辑框_监控群成员");
  EXPECT_EQ(ControlName(TextField::pauseMax), "编辑框_间隔1");
  EXPECT_EQ(ControlName(TextField::owner), "编辑框_主人");
  EXPECT_EQ(ControlName(SwitchField::forwardOn), "选择框_转图开关");
  EXPECT_EQ(ControlName(SwitchField::weekday1), "选择框_星期一");
  EXPECT_EQ(ControlName(SwitchField::weekday7), "选择框_星期七");
  EXPECT_EQ(ControlName(ChoiceField::watermarkPicturePos), "组合框_图片");
  // A value outside every known field gives an empty name instead of failing.
  EXPECT_EQ(ControlName(static_cast<TextField>(99)), "");
}

// With three items, a list-only combo box keeps the selection inside the list: 3 or 1000 clamps to
// the last index 2, while any negative index, such as -2, becomes -1 (nothing selected).
TEST(SettingsTest, ListOnlyComboClampsTheSelection) {
  Settings s;
  struct Row {
    int asked, selected;
  };
  for (const Row row : {Row{2, 2}, Row{3, 2}, Row{1000, 2}, Row{-1, -1}, Row{-2, -1}, Row{0, 0}}) {
    s.setChoice(ChoiceField::forwardType, row.asked);
    EXPECT_EQ(s.choice(ChoiceField::forwardType), row.selected) << row.asked;
  }
  // An empty item list leaves no valid index, so selection 0 turns into -1 and currentText reads
  // empty.
  s.setCombo(ChoiceField::forwardType, {{}, 0});
  EXPECT_EQ(s.choice(ChoiceField::forwardType), -1);
  EXPECT_EQ(s.combo(ChoiceField::forwardType).currentText(), "");
}

// A selection change racing a new item list never brings the old items back.
TEST(SettingsTest, SelectionChangeKeepsConcurrentlyReplacedItems) {
  Settings s;
  s.setText(TextField::pauseMax, "5");
  std::atomic<bool> stop{false};
  // This thread keeps flipping the selection between 0 and 1. If setChoice copied the whole combo
  // and stored it back, a copy taken before setCombo would restore the old items, and the reads
  // below count each such revert.
  std::thread chooser([&] {
    for (int i = 0; !stop; ++i) s.setChoice(ChoiceField::watermarkTextPos, i % 2);
  });
  int reverted = 0;
  for (int k = 0; k < 20000; ++k) {
    // Each round's first item is unique to k, so any list read later that differs from it must be
    // an older one.
    const std::vector<ComboItem> items = {{std::to_string(k), 0}, {"乙", 0}};
    s.setCombo(ChoiceField::watermarkTextPos, {items, 0});
    // Reading three times per round lets a stale write that lands after setCombo be seen; each
    // failed comparison adds 1.
    for (int read = 0; read < 3; ++read) reverted += s.combo(ChoiceField::watermarkTextPos).items != items;
  }
  stop = true;
  chooser.join();
  EXPECT_EQ(reverted, 0);
}

// With two observers registered, each of the four kinds of write must reach both, in order, tagged
// with its kind and field index; the picture reports index 0.
TEST(SettingsTest, EveryObserverHearsEveryWriteUntilRemoved) {
  Settings s;
  using K = Settings::Change::Kind;
  std::vector<std::pair<K, int>> window, rules;
  s.addObserver([&](const Settings::Change& c) { window.emplace_back(c.kind, c.index); });
  const Settings::ObserverId second = s.addObserver([&](const Settings::Change& c) { rules.emplace_back(c.kind, c.index); });
  s.setText(TextField::owner, "1");
  s.setOn(SwitchField::weekday3, true);
  s.setChoice(ChoiceField::watermarkPicturePos, 2);
  s.setWatermarkPicture({"x", "p"});
  const std::vector<std::pair<K, int>> all = {{K::text, static_cast<int>(TextField::owner)},
                                              {K::switchBox, static_cast<int>(SwitchField::weekday3)},
                                              {K::choice, static_cast<int>(ChoiceField::watermarkPicturePos)},
                                              {K::picture, 0}};
  EXPECT_EQ(window, all);
  EXPECT_EQ(rules, all);

  // Removing the second observer by its id stops only that one: the first still hears the next
  // write, while rules keeps just the four earlier changes.
  s.removeObserver(second);
  s.setText(TextField::owner, "2");
  EXPECT_EQ(window.size(), all.size() + 1);
  EXPECT_EQ(rules, all);
}

TEST(SettingsTest, AnObserverMayWriteAndAddObservers) {
  // Observers run outside the lock: one that writes back or adds another must not deadlock.
  Settings s;
  int heard = 0;
  // Only the first owner write triggers the nested calls: this observer registers another and
  // writes 2, which calls observers again. The second call sees owner 2 and stops, so heard ends
  // at 2.
  s.addObserver([&](const Settings::Change& c) {
    ++heard;
    if (c.kind == Settings::Change::Kind::text && s.text(TextField::owner) == "1") {
      s.addObserver([](const Settings::Change&) {});
      s.setText(TextField::owner, "2");
    }
  });
  s.setText(TextField::owner, "1");
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(s.text(TextField::owner), "2");
}

TEST(SettingsTest, SnapshotIsOneMomentWhileAnotherThreadWrites) {
  // The writer sets the lower pause, then the upper one to the same number: a
  // snapshot sees them equal or the lower one a step ahead, never further apart.
  // Both start where the writer's first step continues from.
  Settings s;
  s.setText(TextField::pauseMin, "0");
  s.setText(TextField::pauseMax, "0");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The guard from beginChange lives until the end of each iteration and groups both pause
      // writes.
      const auto change = s.beginChange();
      s.setText(TextField::pauseMin, std::to_string(i));
      s.setText(TextField::pauseMax, std::to_string(i));
    }
  });
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    const SettingsSnapshot snap = s.snapshot();
    // texts is indexed by the field's enum value, and every value compared comes from the single
    // snapshot taken above.
    const auto& min = snap.texts[static_cast<size_t>(TextField::pauseMin)];
    const auto& max = snap.texts[static_cast<size_t>(TextField::pauseMax)];
    // For example, min 7 with max 6 passes as one step ahead, while min 7 with max 5, or min 6
    // with max 7, counts as torn.
    if (TextToInt(min) != TextToInt(max) && TextToInt(min) != TextToInt(max) + 1) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace morvane
