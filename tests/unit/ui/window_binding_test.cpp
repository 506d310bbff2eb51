// The binding between the setting controls and the model: refreshes, edits
// written under the change lock, and edits that race another writer.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "ui/window_binding.h"
#include "ui/window_layout.h"

namespace morvane {
namespace {

// Native controls in memory. Like the real ones, setting a text or a check
// tells the window, which hands it to the binding as a user change would.
class FakeControls final : public ControlView {
 public:
  // The fixture sets this, so that setText can call back into the binding, as a control's change
  // notice would.
  WindowBinding* binding = nullptr;
  // Per-control state is keyed by control id; map's operator[] makes an unknown id read as empty
  // text or unchecked.
  std::map<int, std::string> texts;
  std::map<int, bool> checks;
  std::map<int, int> selection;
  std::map<int, std::vector<ComboItem>> items;
  std::string picture;
  bool decodes = true;
  // This counts every setText, so a test can tell how many text boxes a refresh rewrote.
  int textWrites = 0;

  std::string text(int id) override { return texts[id]; }
  void setText(int id, std::string_view text) override {
    ++textWrites;
    texts[id] = std::string(text);
    if (binding) binding->controlChanged(id);
  }
  bool isChecked(int id) override { return checks[id]; }
  void setChecked(int id, bool on) override { checks[id] = on; }
  // An id with no selection yet reads as -1, the same as no item chosen.
  int selected(int id) override { return selection.count(id) ? selection[id] : -1; }
  // Loading items resets the selection to -1, so a choice shows only if select is called after
  // setItems.
  void setItems(int id, const std::vector<ComboItem>& list) override {
    items[id] = list;
    selection[id] = -1;
  }
  void select(int id, int index) override {
    // An index past the end is stored as -1: selecting 6 in a six-item list gives -1.
    selection[id] = index < static_cast<int>(items[id].size()) ? index : -1;
  }
  // When decodes is false, the picture shows as empty and the call fails; an empty byte string
  // fails even when it decodes.
  bool showPicture(int, const std::string& bytes) override {
    picture = decodes ? bytes : "";
    return decodes && !bytes.empty();
  }

  // The user types `text` into the box.
  void type(int id, std::string text) {
    texts[id] = std::move(text);
    // Unlike setText, this does not count a write, so textWrites reflects only writes made by the
    // binding.
    binding->controlChanged(id);
  }
};

class WindowBindingTest : public ::testing::Test {
 protected:
  // Each model change is forwarded to the binding, and a wake-up is counted only when
  // settingChanged returns true; refreshAll then fills every control with the defaults.
  WindowBindingTest() {
    view.binding = &binding;
    settings.addObserver([this](const Settings::Change& change) {
      if (binding.settingChanged(change)) ++wakeUps;
    });
    binding.refreshAll();
  }

  // An owner command: a read-modify-write under the change lock.
  void ownerAppends(TextField field, const std::string& line) {
    // The guard keeps this read and write of the field together under the change lock.
    std::unique_lock changing = settings.beginChange();
    settings.setText(field, settings.text(field) + "\r\n" + line);
  }

  Settings settings;
  FakeControls view;
  // The binding is declared after settings and view, so both are already built when it is
  // constructed from them.
  WindowBinding binding{settings, view};
  std::atomic<int> wakeUps{0};
  const int watchGroups = ControlId(TextField::watchGroups);
};

TEST_F(WindowBindingTest, ARefreshShowsEveryControlsValue) {
  EXPECT_EQ(view.texts[ControlId(TextField::pauseMax)], "10");
  EXPECT_EQ(view.texts[ControlId(TextField::stopHour)], "22");
  EXPECT_TRUE(view.checks[ControlId(SwitchField::forwardOn)]);
  EXPECT_FALSE(view.checks[ControlId(SwitchField::weekday7)]);
  ASSERT_EQ(view.items[ControlId(ChoiceField::watermarkTextPos)].size(), 6u);
  EXPECT_EQ(view.selection[ControlId(ChoiceField::forwardType)], 0);
}

// After a model write, settingChanged is called by hand; the refresh that follows puts 999 into
// the owner box. That setText calls controlChanged, which must not write back to the model, so
// writes stays 0.
TEST_F(WindowBindingTest, ARefreshDoesNotWriteItsOwnTextsBack) {
  int writes = 0;
  settings.addObserver([&](const Settings::Change&) { ++writes; });
  settings.setText(TextField::owner, "999");
  writes = 0;
  binding.settingChanged({Settings::Change::Kind::text, static_cast<int>(TextField::owner)});
  binding.refreshPending();
  EXPECT_EQ(view.texts[ControlId(TextField::owner)], "999");
  EXPECT_EQ(writes, 0);
}

// Three writes before any refresh wake the window only once. The refresh then touches just their
// controls and rewrites a single text box, and the first write after it wakes the window again.
TEST_F(WindowBindingTest, ModelWritesWakeTheWindowOnceAndRefreshOnlyTheirControls) {
  const int before = view.textWrites;
  settings.setText(TextField::owner, "999");
  settings.setOn(SwitchField::anonymous, true);
  settings.setChoice(ChoiceField::forwardType, 2);
  EXPECT_EQ(wakeUps, 1);
  binding.refreshPending();
  EXPECT_EQ(view.texts[ControlId(TextField::owner)], "999");
  EXPECT_TRUE(view.checks[ControlId(SwitchField::anonymous)]);
  EXPECT_EQ(view.selection[ControlId(ChoiceField::forwardType)], 2);
  EXPECT_EQ(view.textWrites, before + 1);
  settings.setText(TextField::owner, "1000");
  EXPECT_EQ(wakeUps, 2);
}

TEST_F(WindowBindingTest, UserChangesGoIntoTheModel) {
  view.type(watchGroups, "111\r\n222");
  EXPECT_EQ(settings.text(TextField::watchGroups), "111\r\n222");

  view.checks[ControlId(SwitchField::forwardOn)] = false;
  binding.controlChanged(ControlId(SwitchField::forwardOn));
  EXPECT_FALSE(settings.isOn(SwitchField::forwardOn));

  view.selection[ControlId(ChoiceField::watermarkPicturePos)] = 5;
  binding.controlChanged(ControlId(ChoiceField::watermarkPicturePos));
  EXPECT_EQ(settings.choice(ChoiceField::watermarkPicturePos), 5);

  // Buttons and labels are no settings.
  binding.controlChanged(kSaveButtonId);
  binding.controlChanged(kAnnouncementId);
  binding.controlChanged(-1);
}

// The box still shows 111 when the owner appends 555, so typing 2 is merged against 111, the last
// text shown, giving 1112\r\n555.
TEST_F(WindowBindingTest, TypingWhileAnOwnerCommandChangedTheFieldKeepsBoth) {
  view.type(watchGroups, "111");
  binding.refreshPending();
  ownerAppends(TextField::watchGroups, "555");  // not yet shown in the box
  view.type(watchGroups, "1112");
  EXPECT_EQ(settings.text(TextField::watchGroups), "1112\r\n555");
  binding.refreshPending();
  EXPECT_EQ(view.texts[watchGroups], "1112\r\n555");
  // Typing on, before and after the box caught up.
  ownerAppends(TextField::watchGroups, "666");
  // This is typed before the refresh shows 666, so its base is still 1112\r\n555, and the owner's
  // new line is kept in the merge.
  view.type(watchGroups, "01112\r\n555");
  binding.refreshPending();
  view.type(watchGroups, "01112\r\n555\r\n6667");
  EXPECT_EQ(settings.text(TextField::watchGroups), "01112\r\n555\r\n6667");
}

// The owner cuts the text to 111 while the box still shows 222. The user's edit touches the
// removed part, so the owner's value wins, and the refresh shows it.
TEST_F(WindowBindingTest, AnEditOfWhatTheOwnerRemovedLeavesTheOwnersValue) {
  view.type(watchGroups, "111\r\n222");
  binding.refreshPending();
  {
    std::unique_lock changing = settings.beginChange();
    settings.setText(TextField::watchGroups, "111");
  }
  view.type(watchGroups, "111\r\n2223");
  EXPECT_EQ(settings.text(TextField::watchGroups), "111");
  binding.refreshPending();
  EXPECT_EQ(view.texts[watchGroups], "111");
}

TEST_F(WindowBindingTest, OwnerCommandsOnAnotherThreadWhileTheUserTypes) {
  view.type(watchGroups, "111");
  binding.refreshPending();
  constexpr int kLines = 200, kKeys = 200;
  // While the owner thread appends 200 lines, the main thread prepends one x per key to whatever
  // the box shows, which can lag behind the model until a refresh.
  std::thread owner([&] {
    for (int i = 0; i < kLines; ++i) ownerAppends(TextField::watchGroups, "L" + std::to_string(i));
  });
  for (int k = 0; k < kKeys; ++k) {
    view.type(watchGroups, "x" + view.texts[watchGroups]);
    // Refreshing only on every third key leaves the box behind the model between refreshes, so
    // many edits must be merged.
    if (k % 3 == 0) binding.refreshPending();
  }
  owner.join();
  binding.refreshPending();
  const std::string value = settings.text(TextField::watchGroups);
  // All 200 x's come before 111 and every owner line follows it, so no key and no line was lost.
  EXPECT_EQ(value.find("111"), static_cast<size_t>(kKeys)) << "every key typed";
  EXPECT_EQ(value.substr(0, kKeys), std::string(kKeys, 'x'));
  for (int i = 0; i < kLines; ++i) EXPECT_NE(value.find("\r\nL" + std::to_string(i)), std::string::npos) << i;
  EXPECT_EQ(view.texts[watchGroups], value);
}

TEST_F(WindowBindingTest, ReplacedComboItemsAreShownAgain) {
  // New items, with selection 1, set through setCombo must reach the combo box on the next
  // refresh.
  settings.setCombo(ChoiceField::forwardType, {{{"原文", 0}, {"图片", 0}}, 1});
  binding.refreshPending();
  EXPECT_EQ(view.items[ControlId(ChoiceField::forwardType)].size(), 2u);
  EXPECT_EQ(view.selection[ControlId(ChoiceField::forwardType)], 1);
}

TEST_F(WindowBindingTest, PictureChosenClearedAndRetriedWhenUndecodable) {
  binding.pictureChosen("C:\\a.png", "PNG");
  EXPECT_EQ(settings.watermarkPicture().path, "C:\\a.png");
  EXPECT_EQ(settings.watermarkPicture().bytes, "PNG");
  binding.refreshPending();
  EXPECT_EQ(view.picture, "PNG");

  view.decodes = false;
  binding.pictureChosen("C:\\b.png", "BAD");
  binding.refreshPending();
  EXPECT_EQ(view.picture, "");
  view.decodes = true;
  // The same picture is set again, and the next refresh shows it now that decoding works.
  settings.setWatermarkPicture({"BAD", "C:\\b.png"});
  binding.refreshPending();
  EXPECT_EQ(view.picture, "BAD");

  binding.pictureCleared();
  binding.refreshPending();
  EXPECT_EQ(settings.watermarkPicture().path, "");
  EXPECT_EQ(view.picture, "");
}

// base, the user's text, the other writer's text, and what the model gets.
TEST(MergeEditsTest, NonOverlappingChangesBothSurvive) {
  const struct {
    std::string_view base, mine, theirs, merged;
  } cases[] = {
      // One side unchanged, or both alike.
      {"111", "111", "111\r\n555", "111\r\n555"},
      {"111", "1112", "111", "1112"},
      {"111", "1112", "1112", "1112"},
      // Both insert at one place: the user's text first.
      {"111", "1112", "111\r\n555", "1112\r\n555"},
      {"", "a", "b", "ab"},
      {"中", "中文", "中\r\n1", "中文\r\n1"},
      // Apart.
      {"111\r\n222", "0111\r\n222", "111", "0111"},
      {"111\r\n222\r\n333", "111\r\n2x22\r\n333", "111\r\n222", "111\r\n2x22"},
      {"abcdef", "Xbcdef", "abcdeY", "XbcdeY"},
      // Overlapping or touching: the other writer's text.
      {"111\r\n222", "111\r\n2223", "111", "111"},
      {"abc", "aXc", "aYc", "aYc"},
      {"abcd", "aXcd", "abYd", "abYd"},
      {"abc", "", "abcd", "abcd"},
  };
  // In abc, both aXc and aYc replace b, so the other writer's aYc is taken. In abcdef, the two
  // edits sit at opposite ends, so XbcdeY keeps both.
  for (const auto& c : cases)
    EXPECT_EQ(MergeEdits(c.base, c.mine, c.theirs), c.merged) << c.base << " | " << c.mine << " | " << c.theirs;
}

}  // namespace
}  // namespace morvane
