// A chat host that records what the core asks of it, and settings drawn from
// the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/chat_host.h"
#include "settings/settings.h"

namespace fuzz {

// One recorded send: the robot account passed in, the group or friend number it went to, and a
// copy of the text.
struct Sent {
  int64_t robot;
  int64_t target;
  std::string text;
};

// Appends every group and friend send to `sent` in call order and returns 0 for it; both list
// queries return false without touching the vector, and fatal reports are dropped with 0.
class RecordingHost final : public morvane::ChatHost {
 public:
  // Reported by robotAccount; the owner-command target checks that each reply was sent from this
  // account.
  int64_t robot = 10000;
  std::vector<Sent> sent;
  int64_t robotAccount() override { return robot; }
  bool groupList(int64_t, std::vector<morvane::GroupEntry>&) override { return false; }
  bool friendList(int64_t, std::vector<morvane::FriendEntry>&) override { return false; }
  int32_t sendGroupMessage(int64_t r, int64_t group, std::string_view text) override {
    sent.push_back({r, group, std::string(text)});
    return 0;
  }
  // Friend sends land in the same vector as group sends, so a Sent does not tell which kind of
  // target it names.
  int32_t sendFriendMessage(int64_t r, int64_t qq, std::string_view text) override {
    sent.push_back({r, qq, std::string(text)});
    return 0;
  }
  int32_t reportFatal(std::string_view) override { return 0; }
};

// A list field that often names `number`, with line breaks, "#" and noise.
inline std::string ListField(FuzzedDataProvider& in, int64_t number) {
  std::string field;
  // From zero to three entries joined by "\r\n"; each entry is the number for pick 0, "#" for pick
  // 1, and up to 12 random bytes for picks 2 and 3. Example: n=2 with picks 0 then 1 gives
  // "<number>\r\n#".
  const int n = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < n; ++i) {
    if (i > 0) field += "\r\n";
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: field += std::to_string(number); break;
      case 1: field += "#"; break;
      default: field += Text(in, 12); break;
    }
  }
  return field;
}

// Every field of the settings from the input; the watched numbers are likely watched.
inline void RandomSettings(FuzzedDataProvider& in, morvane::Settings& s, int64_t group, int64_t qq) {
  using morvane::TextField;
  using morvane::SwitchField;
  // The watch lists are built around the message's own group and sender, so messages are often
  // watched; the target lists use unrelated random numbers.
  s.setText(TextField::watchGroups, ListField(in, group));
  s.setText(TextField::watchMembers, ListField(in, qq));
  s.setText(TextField::targetGroups, ListField(in, in.ConsumeIntegral<int32_t>()));
  s.setText(TextField::targetFriends, ListField(in, in.ConsumeIntegral<int32_t>()));
  for (TextField f : {TextField::pauseMin, TextField::pauseMax, TextField::startHour, TextField::stopHour,
                      TextField::watermarkText, TextField::tailAdvert, TextField::sensitiveWords,
                      TextField::replacements}) {
    s.setText(f, Text(in, 16));
  }
  // The owner equals the sender on a true bool, so owner-only paths are reached about half the
  // time.
  s.setText(TextField::owner, in.ConsumeBool() ? std::to_string(qq) : Text(in, 8));
  // Casting 0..count-1 to the enums assumes the fields are numbered from zero; choices are drawn
  // from -2 to 6, so negative values reach setChoice as well.
  for (int i = 0; i < morvane::kSwitchFieldCount; ++i) s.setOn(SwitchField(i), in.ConsumeBool());
  for (int i = 0; i < morvane::kChoiceFieldCount; ++i) {
    s.setChoice(morvane::ChoiceField(i), in.ConsumeIntegralInRange<int>(-2, 6));
  }
}

}  // namespace fuzz
