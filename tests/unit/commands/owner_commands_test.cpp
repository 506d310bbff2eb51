/*
 * Drives OwnerCommands through HandleOwnerCommand with a fake host library and an in-memory
 * Settings, checking the return value (1 when the message is consumed, 0 when it is not), the
 * settings afterwards, the group posts and the saves. OwnerCommandsTest records settings writes,
 * posts and saves in one events list, so the order change, reply, save can be checked. Snapshot
 * compares every text and switch at once. FailingSaveTest routes the save through a SettingsFile
 * over a FakeProfileStore whose faults make the save fail, then checks the extra notice, the
 * run-log row and that the stored file stays as it was. A last test runs claims and additions from
 * several threads at once.
 */
#include "commands/owner_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "fakes/host_library_fake.h"
#include "fakes/profile_store_fake.h"
#include "host/host_api.h"
#include "log/run_log.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "text/text.h"

namespace morvane {
namespace {

// The robot account listed first in the login list, and so the one expected to send every reply.
constexpr int64_t kRobot = 10001;
constexpr int64_t kGroup = 5550001;
constexpr int64_t kOwner = 111;
// Every reply to the owner starts with this mention of sender 111.
const std::string kMention = "[@111] ";

// Every text and switch value, to compare a whole Settings at once.
struct Snapshot {
  // std::map keeps the fields in enum order, so Describe prints them in a fixed order and the
  // defaulted == compares field by field.
  std::map<TextField, std::string> texts;
  std::map<SwitchField, bool> switches;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Settings& settings) {
  Snapshot s;
  // Walks the fields as the numbers 0 to count-1 cast to the enum.
  for (int i = 0; i < kTextFieldCount; ++i) s.texts[TextField(i)] = settings.text(TextField(i));
  for (int i = 0; i < kSwitchFieldCount; ++i) s.switches[SwitchField(i)] = settings.isOn(SwitchField(i));
  return s;
}

std::string Describe(const Snapshot& s) {
  std::string out;
  // Printed beside a failing comparison to show the state the code actually reached.
  for (const auto& [field, value] : s.texts) out += std::string(ControlName(field)) + "=[" + value + "] ";
  for (const auto& [field, on] : s.switches) out += std::string(ControlName(field)) + (on ? "=1 " : "=0 ");
  return out;
}

using Texts = std::vector<std::pair<TextField, std::string>>;
using Switches = std::vector<std::pair<SwitchField, bool>>;

struct OwnerCommandsTest : ::testing::Test {
  std::vector<std::string> events;  // settings writes, posts and saves, in order
  FakeHostLibrary library;
  HostApi host{library};
  Settings settings;
  int saves = 0;
  // The save hook counts its calls, appends "save" to events after the command's post, and always
  // reports success.
  OwnerCommands commands{settings, host, [this] {
                           ++saves;
                           events.push_back("save");
                           return true;
                         }};

  void SetUp() override {
    // Only the first account, kRobot, is expected as the sender of replies; 20002 is never used.
    library.setLoginList(PackAccounts({kRobot, 20002}));
    library.setSendHook([this](const HostCall&) { events.push_back("post"); });
    settings.setText(TextField::owner, std::to_string(kOwner));
    // Registered after the owner is set, and Run clears events in any case, so only the writes
    // made by the command under test are recorded.
    settings.addObserver([this](const Settings::Change&) { events.push_back("write"); });
  }

  void Apply(const Texts& texts, const Switches& switches = {}) {
    for (const auto& [field, value] : texts) settings.setText(field, value);
    // Texts go in before switches, each through its setter, so the observer logs a write for every
    // value.
    for (const auto& [field, on] : switches) settings.setOn(field, on);
  }

  // Every host send made; an owner command only ever posts to groups.
  std::vector<HostCall> Posts() const {
    std::vector<HostCall> posts = library.sends();
    // Checked on every read, so any test that looks at posts also checks their kind.
    for (const HostCall& post : posts) EXPECT_EQ(post.kind, HostCall::Kind::sendGroupMsg);
    return posts;
  }

  // Clears the events, the fake's recorded sends and the save count, so each Run sees only its own
  // command.
  int32_t Run(const std::string& msg, int64_t from = kOwner) {
    events.clear();
    library.clear();
    saves = 0;
    return commands.HandleOwnerCommand({kGroup, from, msg});
  }

  // Not consumed: no post, no save, no settings change.
  void ExpectIgnored(const std::string& msg, int64_t from = kOwner) {
    // The snapshot is taken before Run, so a change to any field at all fails the last check.
    const Snapshot before = Take(settings);
    EXPECT_EQ(Run(msg, from), 0) << msg;
    EXPECT_TRUE(Posts().empty()) << msg;
    EXPECT_EQ(saves, 0) << msg;
    EXPECT_EQ(Take(settings), before) << msg;
  }
};

// ---- Claiming and the owner check ----------------------------------------

TEST_F(OwnerCommandsTest, FirstClaimantBecomesOwnerAndASecondClaimIsNotConsumed) {
  // An empty owner is the only state in which a claim is accepted.
  settings.setText(TextField::owner, "");

  EXPECT_EQ(Run("获取权限", 222), 1);
  EXPECT_EQ(settings.text(TextField::owner), "222");
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Posts()[0].robot, kRobot);
  EXPECT_EQ(Posts()[0].target, kGroup);
  EXPECT_EQ(Posts()[0].text, "[@222] 恭喜您,获取权限成功");
  EXPECT_EQ(saves, 1);
  // The owner write comes first, then the congratulation post, then exactly one save.
  EXPECT_EQ(events, (std::vector<std::string>{"write", "post", "save"}));

  // Refused because an owner now exists, and the owner text stays 222.
  ExpectIgnored("获取权限", 333);
  EXPECT_EQ(settings.text(TextField::owner), "222");
  // The owner's own repeated claim is no command either.
  ExpectIgnored("获取权限", 222);
}

TEST_F(OwnerCommandsTest, ClaimNeedsTheExactWordAndAnEmptyOwner) {
  settings.setText(TextField::owner, "");
  // While the owner is empty, no other command works for anyone, and the claim word only counts
  // when it is the whole message, with no spaces or extra text.
  for (const char* msg : {"获取权限 ", " 获取权限", "请获取权限", "获取权限+1", "授权监控+123", "菜单", "开启直播"})
    ExpectIgnored(msg, 222);
  EXPECT_EQ(settings.text(TextField::owner), "");

  // A negative number is claimed as its decimal text.
  EXPECT_EQ(Run("获取权限", -5), 1);
  EXPECT_EQ(settings.text(TextField::owner), "-5");
  EXPECT_EQ(Posts().at(0).text, "[@-5] 恭喜您,获取权限成功");
}

TEST_F(OwnerCommandsTest, OwnerIsComparedByteForByte) {
  struct Row {
    std::string owner;
    int32_t expected;
  };
  // Only the exact text "111" matches sender 111: there is no trimming and no numeric reading, so
  // a trailing CRLF, a leading zero or plus, and full-width digits all fail.
  const std::vector<Row> rows = {
      {"111", 1},  {"111 ", 0}, {" 111", 0}, {"111\r\n", 0}, {"0111", 0},
      {"+111", 0}, {"11", 0},   {"1111", 0}, {"１１１", 0},
  };
  for (const Row& row : rows) {
    settings.setText(TextField::owner, row.owner);
    // Cleared so that the matching row adds 123 to an empty list and leaves exactly "123".
    settings.setText(TextField::watchGroups, "");
    if (row.expected == 0) {
      ExpectIgnored("授权监控+123");
    } else {
      EXPECT_EQ(Run("授权监控+123"), 1) << row.owner;
      EXPECT_EQ(settings.text(TextField::watchGroups), "123");
    }
  }
}

TEST_F(OwnerCommandsTest, NonOwnerCommandsChangeNothing) {
  Apply({{TextField::watchGroups, "1"}, {TextField::sensitiveWords, "a"}});
  for (const char* msg : {"授权监控+123", "取消监控+1", "清空直播", "关闭直播", "设置延迟1-2", "菜单", "查看直播",
                          "清空监控", "取消关键词+a=b"})
    ExpectIgnored(msg, 222);
}

// ---- Menu --------------------------------------------------------------

TEST_F(OwnerCommandsTest, MenuPostsTheHelpTextWithoutMentionOrSave) {
  const std::string help =
      "首次使用发送:获取权限\r\n"
      "授权直播/取消直播+QQ号\r\n"
      "授权转发/取消转发+群号\r\n"
      "授权监控/取消监控+群号\r\n"
      "授权敏感词/取消敏感词+敏感词(多个请用\"#\"隔开)\r\n"
      "授权小尾巴+小尾巴\r\n"
      "授权关键词替换/取消关键词+关键词=替换词(多个请用\"#\"隔开)\r\n"
      "授权文字水印+文字水印\r\n"
      "开启匿名转发/关闭匿名转发\r\n"
      "设置延迟XX-XX(秒)\r\n"
      "开启直播/关闭直播\r\n"
      "查看直播/清空直播\r\n"
      "清空监控/清空转发\r\n"
      "清空水印/清空尾巴\r\n"
      "私聊转图:发送[授权监控-QQ号]\r\n"
      "私聊必须和机器人是好友！\r\n"
      "PS：只有被监控的群里被监控的QQ\r\n"
      "发的图片会被转发到授权转发的群\r\n";
  // Compared byte for byte, including every CRLF line end.
  EXPECT_EQ(OwnerHelpText(), help);

  const Snapshot before = Take(settings);
  // The menu reply has no mention prefix, changes nothing and so saves nothing.
  EXPECT_EQ(Run("菜单"), 1);
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Posts()[0].robot, kRobot);
  EXPECT_EQ(Posts()[0].target, kGroup);
  EXPECT_EQ(Posts()[0].text, help);
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(Take(settings), before);

  // Like the claim word, the menu word must be the whole message.
  for (const char* msg : {"菜单 ", " 菜单", "菜单\r\n", "看菜单"}) ExpectIgnored(msg);
}

// ---- Each command: settings change and reply ---------------------------

struct CommandRow {
  const char* name;
  Texts textsBefore;
  std::string msg;
  Texts textsAfter;  // fields expected to differ afterwards; every other field stays
  std::string reply;  // after the mention
  Switches switchesBefore = {};
  Switches switchesAfter = {};
};

TEST_F(OwnerCommandsTest, CommandsChangeSettingsReplyAndSave) {
  // Short aliases for the fields that the rows below name.
  const TextField wg = TextField::watchGroups, wm = TextField::watchMembers, tg = TextField::targetGroups,
                  tf = TextField::targetFriends, sw = TextField::sensitiveWords, rp = TextField::replacements,
                  tail = TextField::tailAdvert, wmt = TextField::watermarkText;
  // Each row starts from reset settings. Lists hold one entry per CRLF line, and removal drops
  // only whole equal lines, so removing 111 from "111\r\n2111" leaves 2111. The argument is the
  // text after the last plus, so "授权监控+1+2" stores 2. Sensitive words are joined with "*" and
  // replacements with "#". For "设置延迟 3-7-9" the minimum is the text before the first dash, " 3",
  // and the maximum the text after the last dash, "9". When a message holds several command words,
  // the earlier table row wins, and a row whose argument is missing passes the message on.
  const std::vector<CommandRow> rows = {
      // Lists: add and remove whole lines.
      {"add to empty", {}, "授权监控+123", {{wg, "123"}}, "授权监控123,授权监控成功"},
      {"add second", {{wg, "123"}}, "授权监控+456", {{wg, "123\r\n456"}}, "授权监控456,授权监控成功"},
      {"word anywhere", {}, "请授权监控+123", {{wg, "123"}}, "授权监控123,授权监控成功"},
      {"last plus", {}, "授权监控+1+2", {{wg, "2"}}, "授权监控2,授权监控成功"},
      {"add tidies", {{wg, "1\r\n\r\n2\r\n"}}, "授权监控+3", {{wg, "1\r\n2\r\n3"}}, "授权监控3,授权监控成功"},
      {"remove whole line", {{wg, "111\r\n2111"}}, "取消监控+111", {{wg, "2111"}}, "取消监控111,取消监控成功"},
      {"remove keeps neighbours", {{wg, "2111\r\n111\r\n1112"}}, "取消监控+111", {{wg, "2111\r\n1112"}},
       "取消监控111,取消监控成功"},
      {"remove every equal line", {{wg, "111\r\n5\r\n111"}}, "取消监控+111", {{wg, "5"}}, "取消监控111,取消监控成功"},
      {"remove last line", {{wg, "111"}}, "取消监控+111", {{wg, ""}}, "取消监控111,取消监控成功"},
      {"remove absent", {{wg, "1111"}}, "取消监控+111", {}, "取消监控111,取消监控成功"},
      {"remove with #", {{wg, "#\r\n#5"}}, "取消监控+#", {{wg, "#5"}}, "取消监控#,取消监控成功"},
      {"members add", {{wm, "9"}}, "授权直播+5", {{wm, "9\r\n5"}}, "授权直播5,授权直播成功"},
      {"members remove", {{wm, "5\r\n55"}}, "取消直播+5", {{wm, "55"}}, "取消直播5,取消直播成功"},
      {"targets add", {}, "授权转发+7", {{tg, "7"}}, "授权转发7,授权转发成功"},
      {"targets remove", {{tg, "77\r\n7"}}, "取消转发+7", {{tg, "77"}}, "取消转发7,取消转发成功"},
      {"friends add", {{tf, "1"}}, "私聊转图+999", {{tf, "1\r\n999"}}, "私聊转图999,私聊转图成功"},

      // Sensitive words: "*" between words, "#" in the argument read as "*".
      {"word to empty", {}, "授权敏感词+广告", {{sw, "广告"}}, "授权敏感词广告,授权敏感词成功"},
      {"word appended", {{sw, "a"}}, "授权敏感词+b", {{sw, "a*b"}}, "授权敏感词b,授权敏感词成功"},
      {"word after separator", {{sw, "a*"}}, "授权敏感词+b", {{sw, "a*b"}}, "授权敏感词b,授权敏感词成功"},
      {"words with #", {{sw, "a"}}, "授权敏感词+x#y", {{sw, "a*x*y"}}, "授权敏感词x#y,授权敏感词成功"},
      {"no empty words", {{sw, "a"}}, "授权敏感词+#x##y#*", {{sw, "a*x*y"}}, "授权敏感词#x##y#*,授权敏感词成功"},
      {"only separators", {{sw, "a"}}, "授权敏感词+#", {}, "授权敏感词#,授权敏感词成功"},
      {"word removed", {{sw, "a*b*c"}}, "取消敏感词+b", {{sw, "a*c"}}, "取消敏感词b,取消敏感词成功"},
      {"whole words only", {{sw, "ab*b*bc"}}, "取消敏感词+b", {{sw, "ab*bc"}}, "取消敏感词b,取消敏感词成功"},
      {"several removed", {{sw, "a*b*c"}}, "取消敏感词+a#c", {{sw, "b"}}, "取消敏感词a#c,取消敏感词成功"},
      {"trailing separator kept", {{sw, "a*b*"}}, "取消敏感词+b", {{sw, "a*"}}, "取消敏感词b,取消敏感词成功"},
      {"combined word by its name", {{sw, "a#b*c"}}, "取消敏感词+a#b", {{sw, "c"}}, "取消敏感词a#b,取消敏感词成功"},
      {"last word", {{sw, "a"}}, "取消敏感词+a", {{sw, ""}}, "取消敏感词a,取消敏感词成功"},

      // Single texts.
      {"tail", {{tail, "old"}}, "授权小尾巴+新尾巴", {{tail, "新尾巴"}}, "授权小尾巴新尾巴,授权小尾巴成功"},
      {"watermark", {}, "授权文字水印+水印", {{wmt, "水印"}}, "授权文字水印水印,授权文字水印成功"},

      // Replacements: "#" between pieces.
      {"piece to empty", {}, "授权关键词替换+a=b", {{rp, "a=b"}}, "授权关键词替换a=b,授权关键词替换成功"},
      {"piece appended", {{rp, "a=b"}}, "授权关键词替换+c=d", {{rp, "a=b#c=d"}}, "授权关键词替换c=d,授权关键词替换成功"},
      {"piece after #", {{rp, "a=b#"}}, "授权关键词替换+c=d", {{rp, "a=b#c=d"}}, "授权关键词替换c=d,授权关键词替换成功"},
      {"piece removed", {{rp, "a=b#aa=bb#a=b2"}}, "取消关键词替换+a=b", {{rp, "aa=bb#a=b2"}},
       "取消关键词替换a=b,取消关键词替换成功"},
      {"pieces removed", {{rp, "a=b#x=y#c=d"}}, "取消关键词替换+a=b#c=d", {{rp, "x=y"}},
       "取消关键词替换a=b#c=d,取消关键词替换成功"},
      {"key alone removes nothing", {{rp, "a=b"}}, "取消关键词替换+a", {}, "取消关键词替换a,取消关键词替换成功"},

      // Switches.
      {"anonymous on", {}, "开启匿名转发", {}, "开启匿名转发成功", {{SwitchField::anonymous, false}},
       {{SwitchField::anonymous, true}}},
      {"anonymous off", {}, "关闭匿名转发", {}, "关闭匿名转发成功", {{SwitchField::anonymous, true}},
       {{SwitchField::anonymous, false}}},
      {"forwarding on", {}, "开启直播", {}, "开启直播成功", {{SwitchField::forwardOn, false}},
       {{SwitchField::forwardOn, true}}},
      {"forwarding off", {}, "关闭直播", {}, "关闭直播成功", {{SwitchField::forwardOn, true}},
       {{SwitchField::forwardOn, false}}},

      // Pauses, stored as written.
      {"pause", {}, "设置延迟5-10", {{TextField::pauseMin, "5"}, {TextField::pauseMax, "10"}}, "设置延迟5-10,设置延迟成功"},
      {"pause with unit", {}, "设置延迟5-10秒", {{TextField::pauseMin, "5"}, {TextField::pauseMax, "10秒"}},
       "设置延迟5-10秒,设置延迟成功"},
      {"pause bounds", {}, "设置延迟 3-7-9", {{TextField::pauseMin, " 3"}, {TextField::pauseMax, "9"}},
       "设置延迟 3-9,设置延迟成功"},

      // Show and clear.
      {"show", {{wg, "1\r\n2"}, {wm, "3"}, {tg, ""}, {tf, "#"}}, "查看直播", {},
       "监控群:1\r\n2\r\n监控成员:3\r\n转发群:\r\n转发好友:#"},
      {"clear lists", {{wg, "1"}, {wm, "2"}, {tg, "3"}, {tf, "4"}, {sw, "s"}, {tail, "t"}}, "清空直播",
       {{wg, ""}, {wm, ""}, {tg, ""}, {tf, ""}}, "清空直播成功"},
      {"clear watermark", {{wmt, "w"}}, "清空水印", {{wmt, ""}}, "清空水印成功"},
      {"clear tail", {{tail, "t"}}, "清空尾巴", {{tail, ""}}, "清空尾巴成功"},

      // The commands the help text announces.
      {"clear watched", {{wg, "1"}, {tg, "3"}}, "清空监控", {{wg, ""}}, "清空监控成功"},
      {"clear targets", {{wg, "1"}, {tg, "3"}}, "清空转发", {{tg, ""}}, "清空转发成功"},
      {"remove by short word", {{rp, "a=b#c=d"}}, "取消关键词+a=b", {{rp, "c=d"}}, "取消关键词a=b,取消关键词成功"},
      {"long word first", {{rp, "a=b#c=d"}}, "取消关键词替换+c=d", {{rp, "a=b"}},
       "取消关键词替换c=d,取消关键词替换成功"},

      // Table order: the first row that passes.
      {"row 16 before 17", {}, "关闭直播开启直播", {}, "开启直播成功", {{SwitchField::forwardOn, false}},
       {{SwitchField::forwardOn, true}}},
      {"row 1 before 2", {{wg, "5"}}, "取消监控授权监控+5", {{wg, "5\r\n5"}}, "授权监控5,授权监控成功"},
      {"no argument, next row", {}, "授权监控开启直播", {}, "开启直播成功", {{SwitchField::forwardOn, false}},
       {{SwitchField::forwardOn, true}}},
      {"no bounds, next row", {}, "设置延迟5开启直播", {}, "开启直播成功", {{SwitchField::forwardOn, false}},
       {{SwitchField::forwardOn, true}}},
      {"row 15 before the added rows", {{rp, ""}}, "设置延迟1-2清空监控", {{TextField::pauseMin, "1"},
       {TextField::pauseMax, "2清空监控"}}, "设置延迟1-2清空监控,设置延迟成功"},
  };

  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.name);
    Settings fresh;
    // Every field is reset through its setter to the default of a freshly built Settings, so rows
    // do not leak into one another.
    for (int i = 0; i < kTextFieldCount; ++i) settings.setText(TextField(i), fresh.text(TextField(i)));
    for (int i = 0; i < kSwitchFieldCount; ++i) settings.setOn(SwitchField(i), fresh.isOn(SwitchField(i)));
    // The owner is set back after the reset, which would otherwise have cleared it.
    settings.setText(TextField::owner, std::to_string(kOwner));
    Apply(row.textsBefore, row.switchesBefore);

    // The expected state is the state before the command with only the row's after-fields laid
    // over it, so any other field that changes makes the row fail.
    Snapshot expected = Take(settings);
    for (const auto& [field, value] : row.textsAfter) expected.texts[field] = value;
    for (const auto& [field, on] : row.switchesAfter) expected.switches[field] = on;

    EXPECT_EQ(Run(row.msg), 1);
    EXPECT_EQ(Take(settings), expected) << Describe(Take(settings));
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts()[0].robot, kRobot);
    EXPECT_EQ(Posts()[0].target, kGroup);
    // Every reply here carries the mention; the menu, which has none, is tested on its own.
    EXPECT_EQ(Posts()[0].text, kMention + row.reply);
    EXPECT_EQ(saves, 1);
    // Change first, then the reply, then the save.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "save");
    // Only the last two events are fixed: rows that change nothing, such as the show command or
    // removing an absent entry, record no write at all.
    EXPECT_EQ(events[events.size() - 2], "post");
  }
}

TEST_F(OwnerCommandsTest, MessagesThatAreNoCommandAreNotConsumed) {
  Apply({{TextField::watchGroups, "1"}, {TextField::replacements, "a=b"}});
  // A command word with no argument or an empty one, a trailing plus, pause text missing a side of
  // the dash, bare words, a space inside a command word, and a lone lead byte right before the
  // plus all return 0 and change nothing.
  for (const char* msg : {"", "hello", "授权监控", "授权监控+", "授权监控+1+", "设置延迟5", "设置延迟-10", "设置延迟5-",
                          "设置延迟", "5-10", "取消关键词替换", "取消关键词", "清空", "私聊转图", "获取权限",
                          "菜单 ", "授权 监控+1", "授权监控\x81+123"})
    ExpectIgnored(msg);
}

// ---- Robot account and undoing -----------------------------------------

TEST_F(OwnerCommandsTest, ReplyUsesTheRobotAccountAskedAnew) {
  EXPECT_EQ(Run("开启直播"), 1);
  EXPECT_EQ(Posts().at(0).robot, kRobot);

  // The robot account is read from the login list again for each reply rather than kept from
  // earlier.
  library.setLoginList(PackAccounts({30003}));
  EXPECT_EQ(Run("开启直播"), 1);
  EXPECT_EQ(Posts().at(0).robot, 30003);

  // No login list: robot 0, the command is still carried out and saved.
  library.setLoginList("");
  EXPECT_EQ(Run("关闭直播"), 1);
  // With no login list, the reply still goes out, with robot 0.
  EXPECT_EQ(Posts().at(0).robot, 0);
  EXPECT_FALSE(settings.isOn(SwitchField::forwardOn));
  EXPECT_EQ(saves, 1);
}

TEST_F(OwnerCommandsTest, WorksWithoutASaveFunction) {
  // An empty save function: the command still changes the settings and still returns 1.
  OwnerCommands unsaved(settings, host, {});
  EXPECT_EQ(unsaved.HandleOwnerCommand({kGroup, kOwner, "授权监控+1"}), 1);
  EXPECT_EQ(settings.text(TextField::watchGroups), "1");
}

// ---- A save that fails ----------------------------------------------------
// The settings file cannot be written (folder gone or read-only, disk full):
// the command still holds in memory and its usual reply is unchanged, but the
// sender is told in a second reply that it lasts only until restart, and the
// run log gets a row. The old file stays as it was.

class FixedTime final : public LocalClock {
 public:
  // A fixed local time, so the time text of the run-log row can be checked exactly.
  LocalTime now() override { return {2024, 5, 6, 9, 3, 7}; }
};

struct FailingSaveTest : ::testing::Test {
  FakeHostLibrary library;
  HostApi host{library};
  Settings settings;
  FakeProfileStore store;
  FixedTime clock;
  RunLog log{clock};
  std::string path = SettingsFilePath("C:\\fake\\");
  // The path is read through a lambda over the member, so a fault can point it at a folder that
  // does not exist.
  SettingsFile file{settings, store, [this] { return path; }};
  // Saves go through the real SettingsFile, and failures are written to this run log.
  OwnerCommands commands{settings, host, [this] { return file.saveSettings(); }, &log};

  int savingCalls = 0;  // the changes one save makes

  void SetUp() override {
    library.setLoginList(PackAccounts({kRobot}));
    settings.setText(TextField::owner, std::to_string(kOwner));
    settings.setText(TextField::watchGroups, "100");
    store.clearFaults();
    // A good file is written first, so each test has stored bytes to compare against.
    ASSERT_TRUE(file.saveSettings());
    // Counted after a clean save, so a fault can target one call of the save by its number.
    savingCalls = store.changingCalls();
  }

  // Clears only the fake's sends; this fixture keeps no event list or save count.
  int32_t Run(const std::string& msg, int64_t from = kOwner) {
    library.clear();
    return commands.HandleOwnerCommand({kGroup, from, msg});
  }

  std::vector<std::string> PostTexts() const {
    std::vector<std::string> texts;
    // Every post, the notice included, must be a group message from kRobot to kGroup.
    for (const HostCall& post : library.sends()) {
      EXPECT_EQ(post.kind, HostCall::Kind::sendGroupMsg);
      EXPECT_EQ(post.robot, kRobot);
      EXPECT_EQ(post.target, kGroup);
      texts.push_back(post.text);
    }
    return texts;
  }

  std::string Stored(TextField field) {
    Settings back;
    // Loads the store into a new Settings, showing what a restart would read rather than what
    // memory holds.
    SettingsFile(back, store, [this] { return path; }).loadSettings();
    return back.text(field);
  }
};

TEST_F(FailingSaveTest, TheUsualReplyThenTheNoticeAndALogRowWhileTheOldFileStays) {
  // The notice uses the same mention as the usual reply.
  const std::string notice = kMention + "配置保存失败,当前设置只在重启前有效,请检查插件数据目录是否可写、磁盘是否已满";
  const struct {
    const char* name;
    std::function<void(FakeProfileStore&, std::string&)> fault;
  } faults[] = {
      {"every change refused", [](FakeProfileStore& s, std::string&) { s.failAt(1, true); }},
      {"one write refused", [](FakeProfileStore& s, std::string&) { s.failAt(12); }},
      // The last change a save makes is the replace.
      {"replace refused", [this](FakeProfileStore& s, std::string&) { s.failAt(savingCalls); }},
      {"folder gone", [](FakeProfileStore&, std::string& p) { p = SettingsFilePath("C:\\gone\\"); }},
  };
  const struct {
    std::string msg, reply, logText;
  } commandsRun[] = {
      {"授权监控+123", "授权监控123,授权监控成功", "授权监控:配置.ini 未能写入,原文件未改动"},
      {"开启匿名转发", "开启匿名转发成功", "开启匿名转发:配置.ini 未能写入,原文件未改动"},
      // Changes nothing, yet saves: a refused save is told all the same.
      {"查看直播", "监控群:100\r\n监控成员:\r\n转发群:\r\n转发好友:", "查看直播:配置.ini 未能写入,原文件未改动"},
  };
  // Every fault is tried with every command, 4 × 3 runs in all.
  for (const auto& fault : faults) {
    for (const auto& command : commandsRun) {
      SCOPED_TRACE(std::string(fault.name) + " / " + command.msg);
      const std::string goodPath = path;
      // The stored bytes before the command, to show that a failed save leaves them untouched.
      const std::optional<std::string> before = store.fileBytes(path);
      const size_t rowsBefore = log.size();
      fault.fault(store, path);

      EXPECT_EQ(Run(command.msg), 1);
      // The usual reply comes first and the failure notice second.
      EXPECT_EQ(PostTexts(), (std::vector<std::string>{kMention + command.reply, notice}));
      ASSERT_EQ(log.size(), rowsBefore + 1);
      // The row's time comes from FixedTime, and its text starts with the command word.
      EXPECT_EQ(log.rows().back(), (LogRow{"2024年5月6日9时3分7秒", "保存失败", command.logText}));
      EXPECT_EQ(store.fileBytes(goodPath), before);
      // A failed save leaves no half-written ".new" file beside the old one.
      EXPECT_EQ(store.fileBytes(goodPath + ".new"), std::nullopt);

      // Undo the fault, the path and the changes, then save again, so the next pair starts from
      // the same stored file with watchGroups at 100.
      store.clearFaults();
      path = goodPath;
      settings.setOn(SwitchField::anonymous, false);
      settings.setText(TextField::watchGroups, "100");
      ASSERT_TRUE(file.saveSettings());
    }
  }
}

TEST_F(FailingSaveTest, TheChangeHoldsAndTheNextSaveThatWorksStoresItWithoutNotice) {
  // Refused from the first change on, the same fault as "every change refused" above.
  store.failAt(1, true);
  EXPECT_EQ(Run("授权监控+123"), 1);
  EXPECT_EQ(settings.text(TextField::watchGroups), "100\r\n123");
  // Memory holds the new line while the file still holds only 100.
  EXPECT_EQ(Stored(TextField::watchGroups), "100");
  EXPECT_EQ(PostTexts().size(), 2u);

  store.clearFaults();
  EXPECT_EQ(Run("授权转发+7"), 1);
  // A save that works gives the single usual reply and no notice.
  EXPECT_EQ(PostTexts(), (std::vector<std::string>{kMention + "授权转发7,授权转发成功"}));
  // No new log row either; the one row comes from the earlier failure.
  EXPECT_EQ(log.size(), 1u);
  // The working save writes all the settings, including the change an earlier save failed to
  // store.
  EXPECT_EQ(Stored(TextField::watchGroups), "100\r\n123");
  EXPECT_EQ(Stored(TextField::targetGroups), "7");
}

TEST_F(FailingSaveTest, ClaimingOwnershipIsToldToo) {
  settings.setText(TextField::owner, "");
  store.failAt(1, true);
  // The claim saves too, and its failure is reported with the claimant's mention.
  EXPECT_EQ(Run("获取权限", 222), 1);
  EXPECT_EQ(settings.text(TextField::owner), "222");
  EXPECT_EQ(PostTexts(),
            (std::vector<std::string>{"[@222] 恭喜您,获取权限成功",
                                      "[@222] 配置保存失败,当前设置只在重启前有效,请检查插件数据目录是否可写、磁盘是否已满"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.rows()[0].text, "获取权限:配置.ini 未能写入,原文件未改动");
  // The menu saves nothing, so it never warns.
  EXPECT_EQ(Run("菜单", 222), 1);
  // Only the help text is posted, with no notice after it.
  EXPECT_EQ(PostTexts(), std::vector<std::string>{OwnerHelpText()});
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(FailingSaveTest, WithoutARunLogTheSenderIsStillTold) {
  // Built without a run log pointer.
  OwnerCommands unlogged(settings, host, [this] { return file.saveSettings(); });
  store.failAt(1, true);
  library.clear();
  EXPECT_EQ(unlogged.HandleOwnerCommand({kGroup, kOwner, "开启直播"}), 1);
  EXPECT_EQ(PostTexts().size(), 2u);
  // The fixture's log gets no row, because this instance was given none.
  EXPECT_EQ(log.size(), 0u);
}

// Adding an argument and removing the same argument gives the field back.
TEST_F(OwnerCommandsTest, RemovingWhatWasAddedRestoresTheField) {
  struct Row {
    TextField field;
    std::string before, add, remove, argument;
  };
  // Each row adds an argument and then removes the same one. "11" matches neither 111 nor 2111 as
  // a whole line; "3\r\n4" adds two lines and removes both; the last row adds with the long
  // replacement word and removes with the short one.
  const std::vector<Row> rows = {
      {TextField::watchGroups, "111\r\n2111", "授权监控+", "取消监控+", "11"},
      {TextField::watchGroups, "111\r\n2111", "授权监控+", "取消监控+", "3\r\n4"},
      {TextField::sensitiveWords, "a*b", "授权敏感词+", "取消敏感词+", "c#d"},
      {TextField::sensitiveWords, "敏感*词", "授权敏感词+", "取消敏感词+", "广告"},
      {TextField::replacements, "a=b", "授权关键词替换+", "取消关键词替换+", "c=d#e=f"},
      {TextField::replacements, "a=b", "授权关键词替换+", "取消关键词+", "a=c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.add + row.argument);
    settings.setText(row.field, row.before);
    ASSERT_EQ(Run(row.add + row.argument), 1);
    EXPECT_NE(settings.text(row.field), row.before);
    ASSERT_EQ(Run(row.remove + row.argument), 1);
    EXPECT_EQ(settings.text(row.field), row.before);
  }
}

// ---- Bad input -----------------------------------------------------------

TEST_F(OwnerCommandsTest, LongArgumentsWithSpecialCharactersAreStoredAsWritten) {
  // 100 KiB of lines holding the characters that codes, entities and the
  // separators use, GBK text and lone bytes; no empty lines, so tidying keeps it.
  const std::string line = "x[ZR:image,urls=a&amp;]&#91;=#*\r\xD6\xD0\x81z\nq\r\n";
  std::string big;
  while (big.size() < 100 * 1024) big += line;
  // Ends in "end", so the last line is not empty and has no line break after it.
  big += "end";

  EXPECT_EQ(Run("授权小尾巴+" + big), 1);
  EXPECT_EQ(settings.text(TextField::tailAdvert), big);
  // The reply repeats the whole 100 KiB argument between the command word and the success text.
  EXPECT_EQ(Posts().at(0).text, kMention + "授权小尾巴" + big + ",授权小尾巴成功");

  settings.setText(TextField::watchGroups, "1");
  EXPECT_EQ(Run("授权监控+" + big), 1);
  // The argument is appended after a CRLF, as lines of its own.
  EXPECT_EQ(settings.text(TextField::watchGroups), "1\r\n" + big);
  // The argument went in as several lines; naming it again takes them all out.
  EXPECT_EQ(Run("取消监控+" + big), 1);
  EXPECT_EQ(settings.text(TextField::watchGroups), "1");

  settings.setText(TextField::replacements, "k=v");
  EXPECT_EQ(Run("授权关键词替换+" + big), 1);
  // Joined to the existing piece with "#", the big text stored unchanged after it.
  EXPECT_EQ(settings.text(TextField::replacements), "k=v#" + big);
  EXPECT_EQ(Run("取消关键词替换+" + big), 1);
  EXPECT_EQ(settings.text(TextField::replacements), "k=v");

  settings.setText(TextField::sensitiveWords, "w");
  EXPECT_EQ(Run("授权敏感词+" + big), 1);
  // Here "#" in the argument reads as "*", so only the full round trip is checked, not the stored
  // text in between.
  EXPECT_EQ(Run("取消敏感词+" + big), 1);
  EXPECT_EQ(settings.text(TextField::sensitiveWords), "w");

  // Cut between two lines, so that the "-" is not read as part of a character.
  const size_t cut = line.size() * 1000;
  // cut is exactly 1000 copies of line, so the first part ends in "\n"; line contains no dash, so
  // the inserted one is the only dash in the message.
  EXPECT_EQ(Run("设置延迟" + big.substr(0, cut) + "-" + big.substr(cut)), 1);
  EXPECT_EQ(settings.text(TextField::pauseMin), big.substr(0, cut));
  EXPECT_EQ(settings.text(TextField::pauseMax), big.substr(cut));
}

TEST_F(OwnerCommandsTest, SplitCharactersAndLineBreaks) {
  struct Row {
    const char* name;
    Texts before;
    std::string msg;
    Texts after;
  };
  const TextField wg = TextField::watchGroups, sw = TextField::sensitiveWords, tail = TextField::tailAdvert;
  // For these rows, a lone byte such as \x81 or \xD6 stays in the text as written, and removing
  // one matches only a line equal to it. After a lead byte, "*" is read as part of that character,
  // so in "\x81*b" the b is no word of its own and nothing is removed.
  const std::vector<Row> rows = {
      {"lone lead byte at the end", {}, "授权小尾巴+abc\x81", {{tail, "abc\x81"}}},
      {"half a character removes only its equal", {{wg, "\xD6\xD0\r\n\xD6"}}, "取消监控+\xD6", {{wg, "\xD6\xD0"}}},
      {"separator hidden in a character", {{sw, "\x81*b"}}, "取消敏感词+b", {}},
      {"line break argument adds lines", {{wg, "1"}}, "授权监控+2\r\n3", {{wg, "1\r\n2\r\n3"}}},
      {"empty lines vanish", {{wg, "1"}}, "授权监控+\r\n\r\n2\r\n", {{wg, "1\r\n2"}}},
      // The tidying rule leaves the CR of a line break that ends the text.
      {"only a line break", {{wg, "1"}}, "授权监控+\r\n", {{wg, "1\r"}}},
      {"lone CR and LF stay", {{wg, ""}}, "授权监控+a\rb\nc", {{wg, "a\rb\nc"}}},
      {"removal of only line breaks", {{wg, "1\r\n2"}}, "取消监控+\r\n", {}},
  };
  // The rows share one fixture and nothing is reset between them: each sets only its
  // before-fields, so leftovers from earlier rows simply carry into its expected snapshot.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [field, value] : row.before) settings.setText(field, value);
    Snapshot expected = Take(settings);
    for (const auto& [field, value] : row.after) expected.texts[field] = value;
    EXPECT_EQ(Run(row.msg), 1);
    EXPECT_EQ(Take(settings), expected) << Describe(Take(settings));
  }
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Commands arrive on several host threads at once: one claim wins, and no
// added entry is lost to another command's read-modify-write.
TEST(OwnerCommandsConcurrency, OneClaimWinsAndNoChangeIsLost) {
  FakeHostLibrary library;
  library.setLoginList(PackAccounts({kRobot}));
  HostApi host{library};
  // A fresh Settings has no owner, so the first claim to get through wins.
  Settings settings;
  // Atomic because the save hook runs on several threads.
  std::atomic<int> saves{0};
  OwnerCommands commands{settings, host, [&] {
    ++saves;
    return true;
  }};

  constexpr int kThreads = 8;
  std::atomic<int> claimed{0};
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { claimed += commands.HandleOwnerCommand({kGroup, 100 + t, "获取权限"}); });
    for (std::thread& thread : threads) thread.join();
  }
  // Exactly one of the eight claims is consumed.
  EXPECT_EQ(claimed.load(), 1);
  // Reads the winner back; it must be one of the claimants.
  const int64_t owner = TextToInt(settings.text(TextField::owner));
  EXPECT_GE(owner, 100);
  EXPECT_LT(owner, 100 + kThreads);

  constexpr int kPerThread = 50;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i)
          commands.HandleOwnerCommand({kGroup, owner, "授权监控+" + std::to_string(t * 1000 + i)});
      });
    for (std::thread& thread : threads) thread.join();
  }
  const std::vector<std::string> lines = SplitText(settings.text(TextField::watchGroups), "\r\n");
  // 8 × 50 = 400 lines, so none of them was lost.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size());
  // One save for the claim plus one for each addition: 401 in all.
  EXPECT_EQ(saves.load(), 1 + kThreads * kPerThread);
}

}  // namespace
}  // namespace morvane
