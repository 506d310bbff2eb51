// The window's layout table: one control per ID and name, each inside the box
// that holds it, every setting shown by exactly one control of its own name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/window_layout.h"

namespace morvane {
namespace {

TEST(WindowLayoutTest, IdsAndNamesAreUniqueAndFound) {
  std::set<int> ids;
  std::set<std::string_view> names;
  for (const ControlSpec& control : WindowLayout()) {
    EXPECT_TRUE(ids.insert(control.id).second) << control.id;
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
    EXPECT_EQ(FindControl(control.id), &control);
    EXPECT_EQ(FindControl(control.name), &control);
  }
  EXPECT_EQ(FindControl(0), nullptr);
  EXPECT_EQ(FindControl("编辑框_不存在"), nullptr);
}

TEST(WindowLayoutTest, EachControlLiesInsideItsParentOnItsPage) {
  std::set<int> created;
  for (const ControlSpec& control : WindowLayout()) {
    SCOPED_TRACE(std::string(control.name));
    if (control.parent != 0) {
      const ControlSpec* parent = FindControl(control.parent);
      ASSERT_NE(parent, nullptr);
      EXPECT_TRUE(created.count(parent->id)) << "the parent comes first";
      EXPECT_GE(control.rect.x, 0);
      EXPECT_GE(control.rect.y, 0);
      EXPECT_LE(control.rect.x + control.rect.width, parent->rect.width);
      EXPECT_LE(control.rect.y + control.rect.height, parent->rect.height);
      if (parent->kind != ControlKind::tabs) EXPECT_EQ(control.page, parent->page);
      else EXPECT_GE(control.page, 0);
    } else {
      EXPECT_EQ(control.page, -1);
    }
    EXPECT_LT(control.page, kPageCount);
    created.insert(control.id);
  }
}

TEST(WindowLayoutTest, EverySettingHasOneControlNamedAsTheSettingsFileKey) {
  auto check = [](auto field, ControlRole role, ControlKind kind) {
    const ControlSpec* control = FindControl(ControlId(field));
    ASSERT_NE(control, nullptr) << ControlName(field);
    EXPECT_EQ(control->name, ControlName(field));
    EXPECT_EQ(control->role, role);
    EXPECT_EQ(control->kind, kind);
    EXPECT_EQ(control->field, static_cast<int>(field));
  };
  for (int i = 0; i < kTextFieldCount; ++i) check(TextField(i), ControlRole::text, ControlKind::edit);
  for (int i = 0; i < kSwitchFieldCount; ++i) check(SwitchField(i), ControlRole::switchBox, ControlKind::checkBox);
  for (int i = 0; i < kChoiceFieldCount; ++i) check(ChoiceField(i), ControlRole::choice, ControlKind::comboList);
  int bound = 0;
  for (const ControlSpec& control : WindowLayout())
    bound += control.role == ControlRole::text || control.role == ControlRole::switchBox ||
             control.role == ControlRole::choice;
  EXPECT_EQ(bound, kTextFieldCount + kSwitchFieldCount + kChoiceFieldCount);
}

TEST(WindowLayoutTest, NestedControlsAddUpTheirBoxesCorners) {
  // Tab pages start at the tab control's corner (7,8).
  const struct {
    std::string_view name;
    ControlRect rect;
  } cases[] = {
      {"高级选择夹1", {7, 8, 824, 616}},
      {"标签11", {847, 24, 296, 640}},
      {"编辑框_主人", {7 + 425 + 17, 8 + 412 + 34, 335, 32}},
      {"编辑框_广告", {7 + 18 + 95, 8 + 240 + 108, 312, 94}},
      {"选择框_星期七", {7 + 18 + 424 + 177, 8 + 240 + 183 + 136, 64, 24}},
      {"图片框_图片", {7 + 18 + 12 + 283, 8 + 240 + 225 + 15, 104, 104}},
      {"超级列表框_日志", {7 + 8, 8 + 32, 800, 568}},
  };
  for (const auto& c : cases) {
    const ControlSpec* control = FindControl(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(WindowRect(*control), c.rect) << c.name;
  }
}

TEST(WindowLayoutTest, TheWindowHoldsItsControls) {
  // The client area is the window less its frame and caption, some 8 x 32 pixels.
  for (const ControlSpec& control : WindowLayout()) {
    const ControlRect rect = WindowRect(control);
    EXPECT_LE(rect.x + rect.width, kWindowWidth - 8) << control.name;
    EXPECT_LE(rect.y + rect.height, kWindowHeight - 32) << control.name;
  }
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(WrapsLinesTest, EveryLineWithinTheLimit) {
  const std::string limit(kLongestWrappedLine, 'x'), over(kLongestWrappedLine + 1, 'x');
  const struct {
    std::string text;
    bool wraps;
  } cases[] = {
      {"", true},
      {"a\r\nb", true},
      {limit, true},
      {limit + "\r\n" + limit, true},
      {over, false},
      {"a\r\n" + over, false},
      {over + "\r\n", false},
      // A lone "\n" or "\r" does not break a line in an edit box.
      {limit + "\n" + "x", false},
      {std::string(kLongestWrappedLine - 1, 'x') + "\r", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapsLines(c.text), c.wraps) << c.text.size() << " bytes";
}

}  // namespace
}  // namespace morvane
