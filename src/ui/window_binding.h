// WindowBinding: keeps the settings window's setting controls and the Settings
// model in step, both ways, over a small view of the native controls.
//
// A control the user changes writes into the model at once, under
// Settings::beginChange(), so it serialises with owner commands. An edit box
// whose field another writer changed since the box last showed it gets a
// merge: the user's edit is applied to the model's new value, so neither
// change is lost (see MergeEdits). Model writes from any thread mark their
// control; the window's thread then refreshes the marked controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace morvane {

// The native controls, addressed by their IDs (ui/window_layout.h). Texts are
// GBK. Window thread only.
class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual std::string text(int id) = 0;
  virtual void setText(int id, std::string_view text) = 0;
  virtual bool isChecked(int id) = 0;
  virtual void setChecked(int id, bool on) = 0;
  virtual int selected(int id) = 0;  // -1: none
  virtual void setItems(int id, const std::vector<ComboItem>& items) = 0;
  virtual void select(int id, int index) = 0;
  // Shows the picture held in `bytes` (empty: none); false when it could not
  // be decoded, in which case the box is empty.
  virtual bool showPicture(int id, const std::string& bytes) = 0;
};

// `base` changed into `mine` by one writer and into `theirs` by another: both
// changes, when each is one run of bytes replaced and the runs do not overlap
// (two insertions at one place put `mine` first). Otherwise `theirs`.
std::string MergeEdits(std::string_view base, std::string_view mine, std::string_view theirs);

class WindowBinding {
 public:
  WindowBinding(Settings& settings, ControlView& view) : settings_(settings), view_(view) {}

  // Window thread: the user changed the control `id` (typing, a click, a
  // selection). Ignored for controls that are no setting and while a refresh
  // of this binding is writing to the controls.
  void controlChanged(int id);
  void pictureChosen(std::string path, std::string bytes);
  void pictureCleared();

  // Any thread: the model changed. True when this is the first mark since the
  // last refresh, i.e. when the window's thread must be woken to refresh.
  bool settingChanged(const Settings::Change& change);
  // Window thread: brings the marked controls, or all of them, up to the model.
  void refreshPending();
  void refreshAll();

 private:
  void refresh(uint32_t marks);
  void refreshText(int index);
  void refreshSwitch(int index);
  void refreshChoice(int index);
  void refreshPicture();

  Settings& settings_;
  ControlView& view_;
  std::atomic<uint32_t> marks_{0};
  // What each control last showed of the model; window thread only.
  std::array<std::string, kTextFieldCount> shownTexts_;
  std::array<ComboState, kChoiceFieldCount> shownCombos_;
  std::string shownPicture_;
  bool pictureShown_ = false;
  bool refreshing_ = false;
};

}  // namespace morvane
