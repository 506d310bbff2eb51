/*
 * Keeps the setting controls and the Settings model in step in both directions. User changes come
 * in through controlChanged, pictureChosen and pictureCleared, and each writes the model while
 * holding the lock from beginChange. Model changes from any thread only set one bit per control in
 * marks_. The window thread later takes all set bits at once and rewrites just those controls,
 * recording what each one showed so that later edits can be merged.
 */
#include "ui/window_binding.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "ui/window_layout.h"

namespace morvane {
namespace {

// One mark per setting control.
constexpr int kFirstSwitchMark = kTextFieldCount;
constexpr int kFirstChoiceMark = kFirstSwitchMark + kSwitchFieldCount;
constexpr int kPictureMark = kFirstChoiceMark + kChoiceFieldCount;
// Each mark is one bit of the 32-bit marks_, and the picture's bit is the highest, so it must stay
// below 32; shifting 1u by 32 or more is undefined.
static_assert(kPictureMark < 32);

// The run of `changed` that differs from `base`: base[begin, end) became
// changed[begin, end + grown).
struct Run {
  size_t begin, end;
  std::string_view replacement;
};

// Trims the longest common prefix, then the longest common suffix, with the suffix kept from
// reaching into the prefix of the shorter string. Example: base "abcd" and changed "abXd" give
// prefix 2 and suffix 1, so the result is {2, 3, "X"}.
Run ChangedRun(std::string_view base, std::string_view changed) {
  const size_t shorter = std::min(base.size(), changed.size());
  size_t prefix = 0;
  while (prefix < shorter && base[prefix] == changed[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < shorter - prefix && base[base.size() - 1 - suffix] == changed[changed.size() - 1 - suffix]) ++suffix;
  return {prefix, base.size() - suffix, changed.substr(prefix, changed.size() - suffix - prefix)};
}

}  // namespace

std::string MergeEdits(std::string_view base, std::string_view mine, std::string_view theirs) {
  if (mine == base || mine == theirs) return std::string(theirs);
  if (theirs == base) return std::string(mine);
  Run first = ChangedRun(base, mine), second = ChangedRun(base, theirs);
  // Two pure insertions at one offset do not conflict: they skip the ordering and touch test, and
  // `mine` stays as the first run.
  const bool sameInsertion = first.begin == first.end && second.begin == second.end && first.begin == second.begin;
  if (!sameInsertion) {
    if (second.begin < first.begin) std::swap(first, second);
    // Runs that touch could split a double-byte character between them.
    if (first.end >= second.begin) return std::string(theirs);
  }
  // Example: base "abc", mine "aXbc" and theirs "abcY" give runs {1,1,"X"} and {3,3,"Y"}, merged
  // as "a" + "X" + "bc" + "Y" + "" = "aXbcY".
  std::string merged(base.substr(0, first.begin));
  merged += first.replacement;
  merged += base.substr(first.end, second.begin - first.end);
  merged += second.replacement;
  merged += base.substr(second.end);
  return merged;
}

void WindowBinding::controlChanged(int id) {
  if (refreshing_) return;
  const ControlSpec* control = FindControl(id);
  if (!control) return;
  const int index = control->field;
  switch (control->role) {
    case ControlRole::text: {
      const TextField field = TextField(index);
      std::string typed = view_.text(id);
      std::string& shown = shownTexts_[static_cast<size_t>(index)];
      std::unique_lock changing = settings_.beginChange();
      const std::string current = settings_.text(field);
      // The lock is held from reading current until the write, so no other writer gets in between.
      // If the model still equals what the box last showed, the typed text simply wins.
      std::string merged = current == shown ? typed : MergeEdits(shown, typed, current);
      // The box now holds `typed`; the next edit is measured from it.
      shown = std::move(typed);
      // Skips the model write when the result is the value the model already holds.
      if (merged != current) settings_.setText(field, std::move(merged));
      break;
    }
    case ControlRole::switchBox: {
      const bool on = view_.isChecked(id);
      std::unique_lock changing = settings_.beginChange();
      settings_.setOn(SwitchField(index), on);
      break;
    }
    case ControlRole::choice: {
      const int selected = view_.selected(id);
      shownCombos_[static_cast<size_t>(index)].selected = selected;
      std::unique_lock changing = settings_.beginChange();
      settings_.setChoice(ChoiceField(index), selected);
      break;
    }
    default:
      break;
  }
}

void WindowBinding::pictureChosen(std::string path, std::string bytes) {
  std::unique_lock changing = settings_.beginChange();
  settings_.setWatermarkPicture({std::move(bytes), std::move(path)});
}

void WindowBinding::pictureCleared() {
  std::unique_lock changing = settings_.beginChange();
  settings_.setWatermarkPicture({});
}

bool WindowBinding::settingChanged(const Settings::Change& change) {
  int mark = kPictureMark;
  if (change.kind == Settings::Change::Kind::text) mark = change.index;
  else if (change.kind == Settings::Change::Kind::switchBox) mark = kFirstSwitchMark + change.index;
  else if (change.kind == Settings::Change::Kind::choice) mark = kFirstChoiceMark + change.index;
  // fetch_or returns the bits from before this call, so only a mark added to an empty set reports
  // true, and one wake-up covers a burst of changes. Example: a text change with index 2 sets bit
  // 2, and a switch with index 1 sets bit kFirstSwitchMark + 1.
  return marks_.fetch_or(1u << mark) == 0;
}

// exchange takes and clears the marks in one step, so a mark set during the refresh finds zero and
// asks for another wake-up.
void WindowBinding::refreshPending() { refresh(marks_.exchange(0)); }

void WindowBinding::refreshAll() {
  // Pending marks are dropped because every control is refreshed anyway.
  marks_.store(0);
  refresh(~0u);
}

void WindowBinding::refresh(uint32_t marks) {
  refreshing_ = true;
  for (int i = 0; i < kTextFieldCount; ++i)
    if (marks & (1u << i)) refreshText(i);
  for (int i = 0; i < kSwitchFieldCount; ++i)
    if (marks & (1u << (kFirstSwitchMark + i))) refreshSwitch(i);
  for (int i = 0; i < kChoiceFieldCount; ++i)
    if (marks & (1u << (kFirstChoiceMark + i))) refreshChoice(i);
  if (marks & (1u << kPictureMark)) refreshPicture();
  refreshing_ = false;
}

void WindowBinding::refreshText(int index) {
  const int id = ControlId(TextField(index));
  std::string value = settings_.text(TextField(index));
  // Typing lands here too: the box shows the value already.
  if (view_.text(id) != value) view_.setText(id, value);
  shownTexts_[static_cast<size_t>(index)] = std::move(value);
}

void WindowBinding::refreshSwitch(int index) {
  const SwitchField field = SwitchField(index);
  view_.setChecked(ControlId(field), settings_.isOn(field));
}

void WindowBinding::refreshChoice(int index) {
  const ChoiceField field = ChoiceField(index);
  ComboState& shown = shownCombos_[static_cast<size_t>(index)];
  ComboState state = settings_.combo(field);
  // The item list is replaced only when it differs, but the selection is set on every refresh.
  if (state.items != shown.items) view_.setItems(ControlId(field), state.items);
  view_.select(ControlId(field), state.selected);
  shown = std::move(state);
}

void WindowBinding::refreshPicture() {
  WatermarkPicture value = settings_.watermarkPicture();
  // A picture that could not be decoded is tried again with the next change.
  if (value.bytes == shownPicture_ && (pictureShown_ || value.bytes.empty())) return;
  pictureShown_ = view_.showPicture(kPictureId, value.bytes);
  shownPicture_ = std::move(value.bytes);
}

}  // namespace morvane
