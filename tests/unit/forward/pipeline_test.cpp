// Admission and workers together, as the plug-in wires them.
#include <gtest/gtest.h>

#include "fakes/host_library_fake.h"
#include "forward/admission.h"
#include "forward/workers.h"
#include "forward_fakes.h"
#include "host/host_api.h"

namespace morvane {
namespace {

// The robot account the fake login list reports; sends are expected to carry it, and a message it
// wrote is not forwarded.
constexpr int64_t kRobot = 10001;

class PipelineTest : public ::testing::Test {
 protected:
  // Every pipeline test starts from this setup: group 100 is watched with every member ("#"), the
  // host lists groups 100 and 300, and pauses run from 1 to 2 seconds.
  PipelineTest() {
    library.setLoginList(PackAccounts({kRobot}));
    library.setGroupList(PackGroups({100, 300}));
    settings.setText(TextField::watchGroups, "100");
    settings.setText(TextField::watchMembers, "#");
    settings.setText(TextField::pauseMin, "1");
    settings.setText(TextField::pauseMax, "2");
  }
  // Moves the manual clock to each due time, never backwards, until nextDue is empty, so every
  // queued post and pause is played out.
  void runAll() {
    for (std::optional<int64_t> due = workers.nextDue(); due; due = workers.nextDue()) {
      clock.set(std::max(clock.nowMs(), *due));
      workers.runDue(clock.nowMs());
    }
  }

  Settings settings;
  ScheduleGate gate;
  FixedLocalClock localClock;
  RunLog log{localClock};
  UnchangedPictures composer;
  FakeHostLibrary library;
  HostApi host{library};
  // The scripted draws 2 and then 1 become the first and second pauses, which are the "间隔2" and
  // "间隔1" in the expected rows.
  ScriptedRandom random{{2, 1}};
  ManualQueueClock clock;
  ConditionWakeSignal signal;
  ForwardWorkers workers{settings, host, log, random, clock, signal};
  // Declared after workers because admission is built with a reference to it, and members are
  // constructed in declaration order.
  MessageAdmission admission{settings, gate, log, composer, host, workers};
};

TEST_F(PipelineTest, WatchedMessageReachesGroupsAndFriendsInOrder) {
  // "#" asks for every group the host lists; 100 is the source and is skipped, so only 300 is
  // posted to.
  settings.setText(TextField::targetGroups, "#\r\n");
  settings.setText(TextField::targetFriends, "555");
  admission.AdmitMessage({100, 200, "hi[换行]there"});
  EXPECT_EQ(library.sends().size(), 0u);  // nothing posted on the event thread
  runAll();
  std::vector<HostCall> sends = library.sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0], (HostCall{HostCall::Kind::sendGroupMsg, 0, kRobot, 300, "hi\r\nthere"}));
  EXPECT_EQ(sends[1], (HostCall{HostCall::Kind::sendFriendMsg, 0, kRobot, 555, "hi\r\nthere"}));
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 2u);
  // The row keeps the "[换行]" marker while the post carries CRLF; the group row has a comma before
  // the pause and the listed friend row does not.
  EXPECT_EQ(rows[0].text, "群号300内容:hi[换行]there!,间隔2");
  EXPECT_EQ(rows[1].text, "好友555内容:hi[换行]there!间隔1");
}

TEST_F(PipelineTest, TheRobotsOwnPostsAreNotForwardedAgain) {
  settings.setText(TextField::targetGroups, "100\r\n300");
  admission.AdmitMessage({100, kRobot, "echo"});
  runAll();
  EXPECT_TRUE(library.sends().empty());
}

TEST_F(PipelineTest, AMessageOfCodesOnlyGoesThroughWhole) {
  settings.setText(TextField::targetGroups, "300");
  // Both keys occur only inside codes, so a message made only of codes is expected to reach the
  // host unchanged.
  settings.setText(TextField::replacements, "image=x#123=4");
  const std::string codes = "[ZR:image,urls=a][@123][ZR:face,id=1]";
  admission.AdmitMessage({100, 200, codes});
  runAll();
  ASSERT_EQ(library.sends().size(), 1u);
  EXPECT_EQ(library.sends()[0].text, codes);
}

// A blank target line posts to nobody: no "*" job, no post to 0.
TEST_F(PipelineTest, BlankTargetLinesPostNothing) {
  settings.setText(TextField::targetGroups, "\r\n");
  settings.setText(TextField::targetFriends, "\r\n\r\n");
  admission.AdmitMessage({100, 200, "hi"});
  runAll();
  EXPECT_TRUE(library.sends().empty());
  EXPECT_EQ(log.size(), 0u);
}

}  // namespace
}  // namespace morvane
