// HandleOwnerCommand over a recording host with random settings: a message
// that is not consumed changes nothing and sends nothing; a consumed one
// sends exactly one reply into its group (with a mention of the sender,
// except the menu) and saves once (except the menu).
#include <cstdint>
#include <string>

#include "commands/owner_commands.h"
#include "fuzz_host.h"
#include "host/codes.h"

using namespace morvane;

namespace {

struct Snapshot {
  std::string texts[kTextFieldCount];
  bool switches[kSwitchFieldCount];
  ComboState combos[kChoiceFieldCount];
  explicit Snapshot(const Settings& s) {
    for (int i = 0; i < kTextFieldCount; ++i) texts[i] = s.text(TextField(i));
    for (int i = 0; i < kSwitchFieldCount; ++i) switches[i] = s.isOn(SwitchField(i));
    for (int i = 0; i < kChoiceFieldCount; ++i) combos[i] = s.combo(ChoiceField(i));
  }
  bool operator==(const Snapshot& o) const {
    for (int i = 0; i < kTextFieldCount; ++i)
      if (texts[i] != o.texts[i]) return false;
    for (int i = 0; i < kSwitchFieldCount; ++i)
      if (switches[i] != o.switches[i]) return false;
    for (int i = 0; i < kChoiceFieldCount; ++i)
      if (!(combos[i] == o.combos[i])) return false;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t group = in.ConsumeIntegral<int64_t>();
  const int64_t qq = in.ConsumeIntegral<int64_t>();
  Settings settings;
  fuzz::RandomSettings(in, settings, group, qq);
  fuzz::RecordingHost host;
  int saves = 0;
  // A save that fails must add exactly one reply, never hide the usual one.
  const bool savesWork = in.ConsumeBool();
  OwnerCommands commands(settings, host, [&] {
    ++saves;
    return savesWork;
  });

  static constexpr std::string_view kWords[] = {
      "获取权限", "菜单", "授权监控+", "取消监控+", "授权直播+", "取消直播+", "授权转发+", "取消转发+",
      "授权敏感词+", "取消敏感词+", "授权小尾巴+", "授权关键词替换+", "取消关键词替换+", "授权文字水印+",
      "开启匿名转发", "关闭匿名转发", "设置延迟", "开启直播", "关闭直播", "查看直播", "清空直播",
      "清空水印", "清空尾巴", "私聊转图+", "清空监控", "清空转发", "取消关键词+"};
  // Up to three messages in a row, each a command word with an argument or any text.
  for (int round = 0; round < 3 && in.remaining_bytes() > 0; ++round) {
    const std::string msg = fuzz::OneOf(in, kWords, 32) + fuzz::Text(in, 48);
    const bool isOwner = settings.text(TextField::owner) == std::to_string(qq);
    const bool canClaim = settings.text(TextField::owner).empty() && msg == "获取权限";
    const Snapshot before(settings);
    const size_t sentBefore = host.sent.size();
    const int savesBefore = saves;

    const int32_t r = commands.HandleOwnerCommand(GroupMessage{group, qq, msg});
    FUZZ_CHECK(r == 0 || r == 1);
    if (r == 0) {
      FUZZ_CHECK(Snapshot(settings) == before);
      FUZZ_CHECK(host.sent.size() == sentBefore && saves == savesBefore);
      continue;
    }
    FUZZ_CHECK(isOwner || canClaim);
    const bool saved = msg == "菜单" || savesWork;
    FUZZ_CHECK(host.sent.size() == sentBefore + (saved ? 1 : 2));
    if (!saved) {
      const fuzz::Sent& notice = host.sent.back();
      FUZZ_CHECK(notice.robot == host.robot && notice.target == group);
      FUZZ_CHECK(notice.text == atCode(qq, false) + std::string(kSaveFailedReply));
    }
    const fuzz::Sent& reply = host.sent[sentBefore];
    FUZZ_CHECK(reply.robot == host.robot && reply.target == group);
    if (msg == "菜单") {
      FUZZ_CHECK(reply.text == OwnerHelpText() && saves == savesBefore && Snapshot(settings) == before);
    } else {
      FUZZ_CHECK(reply.text.starts_with(atCode(qq, false)));
      FUZZ_CHECK(saves == savesBefore + 1);
    }
    if (canClaim) FUZZ_CHECK(settings.text(TextField::owner) == std::to_string(qq));
  }
  return 0;
}
