/*
 * Tests the plugin's entry points against a counting host library, a fake core and a fake settings
 * window. Areas covered: the manifest text, the auth code from Initialize travelling with host
 * calls, and the active flag gating group messages. Also covered: owner commands taking precedence
 * over the message pipeline, the forwarding switch on enable and disable, one start-up and one
 * window even when enable and the menu race, caching of the app directory and fatal reports. The
 * core and the window append to one shared Events list, so a test can check the order of start-up
 * and window creation.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_library.h"
#include "plugin/manifest.h"

namespace morvane {
namespace {

class CountingLibrary final : public HostLibrary {
 public:
  std::string getAppDirectory(int32_t auth) override {
    ++calls;
    auths.push_back(auth);
    return directory;
  }
  // The comma expression counts the call, then returns an empty result.
  std::string getLoginQQList(int32_t) override { return ++calls, std::string(); }
  std::string getGroupList(int32_t, int64_t) override { return ++calls, std::string(); }
  std::string getFriendList(int32_t, int64_t) override { return ++calls, std::string(); }
  int32_t sendGroupMsg(int32_t, int64_t, int64_t, std::string_view) override { return ++calls, 0; }
  int32_t sendFriendMsg(int32_t, int64_t, int64_t, std::string_view) override { return ++calls, 0; }
  int32_t setFatal(int32_t auth, std::string_view text) override {
    ++calls;
    fatal.push_back(std::to_string(auth) + ":" + std::string(text));
    return 0;
  }
  int calls = 0;
  std::string directory;
  std::vector<int32_t> auths;
  std::vector<std::string> fatal;
};

// Both record into one list, so the order of start-up and window creation shows.
struct Events {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(event));
  }
};

class FakeWindow final : public SettingsWindow {
 public:
  explicit FakeWindow(Events& events) : events_(events) {}
  // Reports the window only after create() has finished its delay, so a racing caller relying on
  // exists() alone would create a second one.
  bool exists() override { return created.load() > 0; }
  void create() override {
    // Creation takes a while, as a real window's does: a second caller that
    // only checked exists() would come in meanwhile.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    events_.add("create");
    ++created;
  }
  void show() override { ++shown; }
  std::atomic<int> created{0};
  std::atomic<int> shown{0};

 private:
  Events& events_;
};

class FakeCore final : public PluginCore {
 public:
  explicit FakeCore(Events& events) : events_(events) {}
  void startUp() override { events_.add("startUp"); }
  int32_t HandleOwnerCommand(const GroupMessage& m) override {
    commands.push_back(std::to_string(m.group) + "/" + std::to_string(m.sender) + "/" + m.text);
    return commandResult;
  }
  void AdmitMessage(GroupMessage m) override {
    admitted.push_back(std::to_string(m.group) + "/" + std::to_string(m.sender) + "/" + m.text);
  }
  void setForwarding(bool enabled) override {
    // Records whether the plugin already counted itself active when the switch came.
    switches.push_back(std::string(enabled ? "on" : "off") + (plugin && plugin->pluginActive() ? " active" : " inactive"));
  }
  const Plugin* plugin = nullptr;
  std::vector<std::string> commands, admitted, switches;
  int commandResult = 0;

 private:
  Events& events_;
};

struct PluginTest : ::testing::Test {
  CountingLibrary library;
  HostApi hostApi{library};
  Events events;
  FakeCore core{events};
  FakeWindow window{events};
  Plugin plugin{hostApi, core, window};
  // Aliases into the core's records keep the test bodies short.
  std::vector<std::string>& commands = core.commands;
  std::vector<std::string>& admitted = core.admitted;
  int& commandResult = core.commandResult;
};

TEST(Manifest, IsTheCompactGbkJsonTheHostReads) {
  const std::string expected =
      "{\"ret\":1,\"apiver\":2018,\"appid\":\"com.tavrel\",\"name\":\"Morvane\",\"version\":\"1.0.5\","
      "\"version_id\":1,\"author\":\"Tavrel\",\"description\":\"多功能Morvane机器人\",\"event\":["
      "{\"id\":1001,\"type\":1001,\"name\":\"KX启动事件\",\"function\":\"_eventStartup\",\"priority\":30000},"
      "{\"id\":1002,\"type\":1002,\"name\":\"KX关闭事件\",\"function\":\"_eventExit\",\"priority\":30000},"
      "{\"id\":1003,\"type\":1003,\"name\":\"应用已被启用\",\"function\":\"_eventEnable\",\"priority\":30000},"
      "{\"id\":1004,\"type\":1004,\"name\":\"应用将被停用\",\"function\":\"_eventDisable\",\"priority\":30000},"
      "{\"id\":1,\"type\":166,\"name\":\"私聊消息处理\",\"function\":\"_eventPrivateMsg\",\"priority\":30000},"
      "{\"id\":2,\"type\":82,\"name\":\"群消息处理\",\"function\":\"_eventGroupMsg\",\"priority\":30000},"
      "{\"id\":3,\"type\":83,\"name\":\"讨论组消息处理\",\"function\":\"_eventDiscussMsg\",\"priority\":30000},"
      "{\"id\":4,\"type\":101,\"name\":\"推送消息事件\",\"function\":\"_eventPushMsgEvent\",\"priority\":30000},"
      "{\"id\":5,\"type\":102,\"name\":\"群管理变动事件处理\",\"function\":\"_eventSystem_GroupAdmin\","
      "\"priority\":30000},"
      "{\"id\":6,\"type\":103,\"name\":\"群成员减少事件处理\",\"function\":\"_eventSystem_GroupMemberDecrease\","
      "\"priority\":30000},"
      "{\"id\":7,\"type\":104,\"name\":\"群成员增加事件处理\",\"function\":\"_eventSystem_GroupMemberIncrease\","
      "\"priority\":30000},"
      "{\"id\":8,\"type\":201,\"name\":\"好友事件处理\",\"function\":\"_eventFriendEvent\",\"priority\":30000},"
      "{\"id\":9,\"type\":301,\"name\":\"好友添加请求处理\",\"function\":\"_eventRequest_AddFriend\","
      "\"priority\":30000},"
      "{\"id\":10,\"type\":302,\"name\":\"群添加请求处理\",\"function\":\"_eventRequest_AddGroup\","
      "\"priority\":30000}],"
      "\"menu\":[{\"name\":\"设置中心\",\"function\":\"_menuA\"}],"
      "\"auth\":[101,102,103,104,105,110,111,112,113,114,115]}";
  // The manifest is compact, with no spaces between tokens.
  EXPECT_EQ(BuildManifest(), expected);
  // GBK, not UTF-8: "多" is the two bytes B6 E0.
  EXPECT_NE(BuildManifest().find("\xB6\xE0"), std::string::npos);
}

TEST_F(PluginTest, AppInfoHandsOutAFreshCopyWithTheSameContent) {
  const std::string first = plugin.AppInfo();
  const char* second = plugin.AppInfo();
  EXPECT_EQ(first, second);
  // The pointer from the second call is compared by its text with the first result and with
  // BuildManifest().
  EXPECT_EQ(second, BuildManifest());
}

TEST_F(PluginTest, EveryHostCallCarriesTheCodeInitializeGave) {
  plugin.eventStartup();
  EXPECT_EQ(plugin.Initialize(-7, 99), 0);
  plugin.eventStartup();
  EXPECT_EQ(hostApi.initExtra(), 99);
  EXPECT_EQ(plugin.Initialize(12, 0), 0);
  plugin.eventStartup();
  // A start-up before Initialize carries 0. Each later host call carries the most recent code, and
  // initExtra() returns the second argument.
  EXPECT_EQ(library.auths, (std::vector<int32_t>{0, -7, 12}));
}

TEST_F(PluginTest, GroupMessagesAreIgnoredUnlessActive) {
  plugin.eventGroupMsg({1, 2, "before enable"});
  plugin.eventEnable();
  plugin.eventDisable();
  plugin.eventGroupMsg({1, 2, "after disable"});
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(admitted.empty());
  // Messages outside the enabled span reach neither the command handler nor the pipeline, and
  // enable and disable make no host calls here.
  EXPECT_EQ(library.calls, 0);
}

// Disable drops the queued posts once no new message can be admitted;
// enable lets the workers take jobs before the first message comes.
TEST_F(PluginTest, EnableAndDisableSwitchTheForwarding) {
  core.plugin = &plugin;
  plugin.eventEnable();
  plugin.eventDisable();
  plugin.eventEnable();
  // Forwarding is turned on while the plugin is not yet active, and turned off after it has
  // stopped being active.
  EXPECT_EQ(core.switches, (std::vector<std::string>{"on inactive", "off inactive", "on inactive"}));
}

TEST_F(PluginTest, AConsumedCommandNeverReachesThePipeline) {
  plugin.eventEnable();
  for (int result : {1, 0, 2, -1}) {
    commands.clear();
    admitted.clear();
    commandResult = result;
    plugin.eventGroupMsg({111, 222, "m"});
    EXPECT_EQ(commands, std::vector<std::string>{"111/222/m"});
    // Only a command result of 1 consumes the message; 0, 2 and -1 all pass it on to AdmitMessage.
    EXPECT_EQ(admitted.size(), result == 1 ? 0u : 1u) << "command result " << result;
  }
}

TEST_F(PluginTest, EnableCreatesTheWindowOnceAndTheMenuShowsIt) {
  plugin.eventEnable();
  plugin.eventEnable();
  // The first enable starts the core before creating the window; the second enable repeats
  // neither.
  EXPECT_EQ(events.list, (std::vector<std::string>{"startUp", "create"}));
  EXPECT_EQ(window.created, 1);
  EXPECT_EQ(window.shown, 0);
  // The menu shows the existing window without creating another.
  plugin.menuA();
  EXPECT_EQ(window.created, 1);
  EXPECT_EQ(window.shown, 1);
}

TEST_F(PluginTest, MenuBeforeEnableCreatesAndShowsTheWindow) {
  plugin.menuA();
  EXPECT_EQ(window.created, 1);
  EXPECT_EQ(window.shown, 1);
  // Opening the menu first does not make the plugin active.
  EXPECT_FALSE(plugin.pluginActive());
}

TEST(PluginRace, EnableAndMenuOnTwoThreadsGiveOneStartUpAndOneWindow) {
  for (int round = 0; round < 200; ++round) {
    CountingLibrary library;
    HostApi hostApi{library};
    Events events;
    FakeCore core{events};
    FakeWindow window{events};
    Plugin plugin{hostApi, core, window};
    // The latch releases both threads together, so each round races enable against the menu.
    std::latch go(2);
    std::thread enable([&] {
      go.arrive_and_wait();
      plugin.eventEnable();
    });
    std::thread menu([&] {
      go.arrive_and_wait();
      plugin.menuA();
    });
    enable.join();
    menu.join();
    // ASSERT stops at the first failing round so its number is the one reported.
    ASSERT_EQ(events.list, (std::vector<std::string>{"startUp", "create"})) << "round " << round;
    EXPECT_EQ(window.shown, 1);
    EXPECT_TRUE(plugin.pluginActive());
  }
}

TEST_F(PluginTest, StartupAsksForTheDirectoryUntilTheHostHasOne) {
  plugin.eventStartup();
  // The host has no directory yet, so none is kept and the next start-up asks again.
  EXPECT_EQ(plugin.appDirectory(), "");
  library.directory = "C:\\host\\app\\";
  plugin.eventStartup();
  EXPECT_EQ(plugin.appDirectory(), "C:\\host\\app\\");
  library.directory = "elsewhere";
  plugin.eventStartup();  // kept once known
  EXPECT_EQ(plugin.appDirectory(), "C:\\host\\app\\");
  // Two calls in all: the third start-up did not ask, since a directory was already known.
  EXPECT_EQ(library.calls, 2);
}

TEST_F(PluginTest, FatalErrorsAreReportedOnlyAfterInitialize) {
  plugin.reportFatal(5, "early");
  EXPECT_TRUE(library.fatal.empty());
  plugin.Initialize(42, 0);
  plugin.reportFatal(-12, "坏了");
  plugin.reportFatal(0, "");
  // Each text gets " (ERROR<code>)" appended and is sent with the auth code from Initialize; -12
  // gives "坏了 (ERROR-12)", and an empty text still gets the suffix.
  EXPECT_EQ(library.fatal, (std::vector<std::string>{"42:坏了 (ERROR-12)", "42: (ERROR0)"}));
}

}  // namespace
}  // namespace morvane
