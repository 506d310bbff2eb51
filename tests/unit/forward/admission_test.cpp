/*
 * Tests MessageAdmission::AdmitMessage through a fixture that wires settings, the schedule gate, a
 * run log on a fixed clock, a recording composer, a fake host library and a recording sink. Each
 * test adjusts settings, admits messages and checks the submitted jobs, the log rows, what the
 * composer saw and what the host library was asked. By default the robot is the only logged-in
 * account, groups 100 and 101 and member 200 are watched, and groups 111 and 222 are targets.
 */
#include "host/host_api.h"
#include "forward/admission.h"

#include <gtest/gtest.h>

#include "fakes/host_library_fake.h"
#include "forward_fakes.h"

namespace morvane {
namespace {

constexpr int64_t kRobot = 10001;
constexpr int64_t kGroup = 100;
constexpr int64_t kMember = 200;

// ---- AdmitMessage ----

class AdmissionTest : public ::testing::Test {
 public:
  AdmissionTest() {
    library.setLoginList(PackAccounts({kRobot}));
    settings.setText(TextField::watchGroups, "100\r\n101");
    settings.setText(TextField::watchMembers, "200");
    settings.setText(TextField::targetGroups, "111\r\n222");
  }

  // The default group and member are both watched, so a message passes the filters unless a test
  // changes them.
  void admit(const std::string& msg, int64_t group = kGroup, int64_t qq = kMember) {
    admission.AdmitMessage({group, qq, msg});
  }
  // The message the first job carries.
  std::string forwarded() const {
    if (sink.jobs.empty()) return "<no job>";
    return sink.jobs.front().text;
  }
  static std::vector<int64_t> numbers(const ForwardJob& job) {
    std::vector<int64_t> out;
    for (const ForwardTarget& target : job.targets->listed) out.push_back(target.number);
    return out;
  }

  Settings settings;
  ScheduleGate gate;
  FixedLocalClock clock;
  RunLog log{clock};
  RecordingComposer composer;
  FakeHostLibrary library;
  HostApi host{library};
  RecordingSink sink;
  MessageAdmission admission{settings, gate, log, composer, host, sink};
};

TEST_F(AdmissionTest, DropsLeaveNoTrace) {
  struct Case {
    const char* name;
    std::function<void(AdmissionTest&)> arrange;
    int64_t group = kGroup;
    int64_t qq = kMember;
  };
  // The group-10 case checks that a watched number must match whole, not as part of 100. The robot
  // case sends from kRobot with the watched-members field set to "#".
  const Case cases[] = {
      {"forwarding off", [](AdmissionTest& t) { t.settings.setOn(SwitchField::forwardOn, false); }},
      {"schedule closed",
       [](AdmissionTest& t) {
         t.settings.setOn(SwitchField::scheduleOn, true);
         t.gate.set(Gate::closed);
       }},
      {"group not watched", [](AdmissionTest&) {}, 999},
      {"group inside a longer number", [](AdmissionTest&) {}, 10},
      {"member not watched", [](AdmissionTest&) {}, kGroup, 20},
      {"empty watched groups", [](AdmissionTest& t) { t.settings.setText(TextField::watchGroups, ""); }},
      {"empty watched members", [](AdmissionTest& t) { t.settings.setText(TextField::watchMembers, ""); }},
      {"sensitive word", [](AdmissionTest& t) { t.settings.setText(TextField::sensitiveWords, "x*广告"); }},
      {"the robot itself",
       [](AdmissionTest& t) { t.settings.setText(TextField::watchMembers, "#"); }, kGroup, kRobot},
  };
  for (const Case& c : cases) {
    AdmissionTest& t = *this;
    // Every case resets a passing baseline because the cases share one fixture. Forward type 1
    // would log a count row, so an empty log shows the drop came before counting.
    t.settings.setOn(SwitchField::forwardOn, true);
    t.settings.setOn(SwitchField::scheduleOn, false);
    t.settings.setText(TextField::sensitiveWords, "");
    t.settings.setText(TextField::watchGroups, "100\r\n101");
    t.settings.setText(TextField::watchMembers, "200");
    t.settings.setText(TextField::targetGroups, "111");
    t.settings.setText(TextField::targetFriends, "333");
    t.settings.setChoice(ChoiceField::forwardType, 1);  // would log 次数
    t.gate.set(Gate::unknown);
    c.arrange(t);
    // The message holds one picture code, so it would otherwise produce jobs under type 1.
    admit("广告[ZR:image,urls=A]", c.group, c.qq);
    EXPECT_TRUE(sink.jobs.empty()) << c.name;
    EXPECT_EQ(log.size(), 0u) << c.name;
    EXPECT_TRUE(composer.seen.empty()) << c.name;
    EXPECT_TRUE(library.sends().empty()) << c.name;
  }
}

TEST_F(AdmissionTest, ScheduleGateOnlyClosesWhenItSaysSo) {
  struct Case {
    bool scheduleOn;
    Gate gateValue;
    bool passes;
  };
  // Only the pair of schedule on and gate closed blocks; unknown counts as open.
  const Case cases[] = {{true, Gate::unknown, true},
                        {true, Gate::open, true},
                        {true, Gate::closed, false},
                        {false, Gate::closed, true}};
  for (const Case& c : cases) {
    sink.jobs.clear();
    settings.setOn(SwitchField::scheduleOn, c.scheduleOn);
    gate.set(c.gateValue);
    admit("hi");
    EXPECT_EQ(sink.jobs.size(), c.passes ? 1u : 0u) << c.scheduleOn << " " << static_cast<int>(c.gateValue);
  }
}

TEST_F(AdmissionTest, RobotAccountIsAskedOnlyForWatchedTraffic) {
  // Neither an unwatched group nor an unwatched member triggers the login-list query; one watched
  // message triggers exactly one.
  admit("hi", 999);
  admit("hi", kGroup, 999);
  EXPECT_EQ(library.countOf(HostCall::Kind::getLoginQQList), 0u);
  admit("hi");
  EXPECT_EQ(library.countOf(HostCall::Kind::getLoginQQList), 1u);
  EXPECT_EQ(sink.jobs.size(), 1u);
}

TEST_F(AdmissionTest, NoLoginListDropsNothing) {
  // An empty login list means no robot to exclude, and the message still goes out.
  library.setLoginList("");
  admit("hi", kGroup, kMember);
  EXPECT_EQ(sink.jobs.size(), 1u);
}

TEST_F(AdmissionTest, ForwardTypes) {
  const std::string message = "see[ZR:image,urls=A]and[ZR:IMAGE,urls=C][ZR:image,urls=B]";
  struct Case {
    int type;
    std::string expected;
    std::vector<LogRow> rows;
  };
  const Case cases[] = {
      {0, message, {}},
      // The count folds case; the codes kept are the exact ones.
      {1, "[ZR:image,urls=A][ZR:image,urls=B]", {{"2024年5月6日9时3分7秒", "次数", "3"}}},
      {2, "seeand[ZR:IMAGE,urls=C]", {}},
      {-1, message, {}},  // no selection
  };
  for (const Case& c : cases) {
    sink.jobs.clear();
    // A fresh log and admission per case keep each case's rows separate.
    RunLog fresh(clock);
    MessageAdmission withFreshLog(settings, gate, fresh, composer, host, sink);
    settings.setChoice(ChoiceField::forwardType, c.type);
    // setChoice cannot express "nothing selected", so the combo state is set with selected = -1;
    // it behaves like type 0.
    if (c.type == -1) {
      ComboState none = Settings::DefaultCombo(ChoiceField::forwardType);
      none.selected = -1;
      settings.setCombo(ChoiceField::forwardType, none);
    }
    withFreshLog.AdmitMessage({kGroup, kMember, message});
    EXPECT_EQ(forwarded(), c.expected) << c.type;
    EXPECT_EQ(fresh.rows(), c.rows) << c.type;
  }
}

// Only the advert would be left: the message is counted and dropped.
TEST_F(AdmissionTest, PicturesOnlyWithoutPicturesPostsNothing) {
  settings.setChoice(ChoiceField::forwardType, 1);
  settings.setText(TextField::tailAdvert, "AD");
  settings.setText(TextField::watermarkText, "mark");
  for (const char* message : {"just words", "[ZR:face,id=1][@5]", "[ZR:image,no close"}) {
    sink.jobs.clear();
    admit(message);
    EXPECT_TRUE(sink.jobs.empty()) << message;
  }
  EXPECT_TRUE(composer.seen.empty());
  ASSERT_EQ(log.size(), 3u);
  // "just words" logs "0", and "[ZR:image,no close" logs "1". No job or composition follows, even
  // with an advert and a watermark set.
  EXPECT_EQ(log.rows()[0].text, "0");
  EXPECT_EQ(log.rows()[2].text, "1");  // counted as the host writes it, though not a whole code
}

TEST_F(AdmissionTest, ReplacementsThenAdvertThenWatermark) {
  settings.setText(TextField::replacements, "a=b=c#x=");
  settings.setText(TextField::tailAdvert, "ax");  // the advert is not rewritten
  admit("xaxa");
  // The rules turn "xaxa" into "cc", and the advert follows after CRLF CRLF without being
  // rewritten.
  EXPECT_EQ(forwarded(), "cc\r\n\r\nax");
  EXPECT_TRUE(composer.seen.empty());

  sink.jobs.clear();
  settings.setText(TextField::watermarkText, "mark");
  admit("xaxa");
  // With watermark text, the composer gets the text with the advert already attached, and its
  // result becomes the job text.
  ASSERT_EQ(composer.seen.size(), 1u);
  EXPECT_EQ(composer.seen[0], "cc\r\n\r\nax");
  EXPECT_EQ(forwarded(), "W(cc\r\n\r\nax)");
  // Every job holds the composed files until it ends.
  for (const ForwardJob& job : sink.jobs) EXPECT_EQ(job.pictures, composer.pictures);

  sink.jobs.clear();
  settings.setText(TextField::watermarkText, "");
  // A watermark picture alone also triggers composition.
  settings.setWatermarkPicture({"\x89PNG", "C:\\mark.png"});
  admit("a");
  EXPECT_EQ(composer.seen.size(), 2u);
  EXPECT_EQ(forwarded(), "W(c\r\n\r\nax)");
}

TEST_F(AdmissionTest, JobsCarryTargetsMessageAndSource) {
  settings.setText(TextField::targetGroups, "111\r\n222\r\n");
  settings.setText(TextField::targetFriends, "333");
  // A trailing CRLF in the target field adds no target. The group job comes first and carries the
  // source group; the friend job carries none.
  admit("a内容:b", 101);
  ASSERT_EQ(sink.jobs.size(), 2u);
  EXPECT_EQ(sink.jobs[0].kind, ForwardKind::groups);
  EXPECT_EQ(numbers(sink.jobs[0]), (std::vector<int64_t>{111, 222}));
  EXPECT_EQ(sink.jobs[0].text, "a内容:b");  // a message quoting "内容:" stays whole
  EXPECT_EQ(sink.jobs[0].sourceGroup, std::optional<int64_t>(101));
  EXPECT_EQ(sink.jobs[1].kind, ForwardKind::friends);
  EXPECT_EQ(numbers(sink.jobs[1]), (std::vector<int64_t>{333}));
  EXPECT_EQ(sink.jobs[1].text, "a内容:b");
  EXPECT_EQ(sink.jobs[1].sourceGroup, std::nullopt);
}

// The lists are parsed once per change of their text: jobs of messages under
// the same settings share one list, and a change reaches the next message.
TEST_F(AdmissionTest, RulesAreCompiledOncePerChangeAndTakeEffectAtOnce) {
  admit("one");
  admit("two");
  ASSERT_EQ(sink.jobs.size(), 2u);
  // Equal pointers show both messages shared one compiled target list.
  EXPECT_EQ(sink.jobs[0].targets, sink.jobs[1].targets);

  settings.setText(TextField::targetGroups, "333");
  settings.setText(TextField::sensitiveWords, "坏");
  settings.setText(TextField::replacements, "three=3");
  admit("three");
  admit("坏");
  settings.setText(TextField::watchMembers, "201");
  admit("four");
  // "坏" is dropped by the new sensitive word and "four" by the new watched member, so only "three"
  // adds a job.
  ASSERT_EQ(sink.jobs.size(), 3u);
  EXPECT_NE(sink.jobs[2].targets, sink.jobs[1].targets);
  EXPECT_EQ(numbers(sink.jobs[2]), (std::vector<int64_t>{333}));
  EXPECT_EQ(sink.jobs[2].text, "3");
}

// Target fields with nothing to post to give no job; entries that are not
// numbers travel with the job so the workers can say they were skipped.
TEST_F(AdmissionTest, TargetFieldsWithoutTargets) {
  // Fields holding only blanks or line breaks give no targets and so no jobs. "abc" gives a job
  // with an empty target list and "abc" among the skipped entries.
  settings.setText(TextField::targetGroups, "\r\n");
  settings.setText(TextField::targetFriends, "  ");
  admit("hi");
  EXPECT_TRUE(sink.jobs.empty());
  settings.setText(TextField::targetGroups, "abc");
  admit("hi");
  ASSERT_EQ(sink.jobs.size(), 1u);
  EXPECT_EQ(sink.jobs[0].targets->skipped, (std::vector<std::string>{"abc"}));
}

TEST_F(AdmissionTest, NoTargetsStillTransforms) {
  settings.setText(TextField::targetGroups, "");
  settings.setChoice(ChoiceField::forwardType, 1);
  settings.setText(TextField::watermarkText, "mark");
  // The picture count is logged and the watermark composed even though no job follows.
  admit("[ZR:image,urls=A]");
  EXPECT_TRUE(sink.jobs.empty());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(composer.seen.size(), 1u);
}

TEST_F(AdmissionTest, EachSettingIsReadWhenItsStepRuns) {
  settings.setText(TextField::watermarkText, "mark");
  // The hook changes the targets during composition, and the job gets 999, so targets are read
  // after the composer runs.
  composer.hook = [this] { settings.setText(TextField::targetGroups, "999"); };
  admit("hi");
  ASSERT_EQ(sink.jobs.size(), 1u);
  EXPECT_EQ(numbers(sink.jobs[0]), (std::vector<int64_t>{999}));
  EXPECT_EQ(sink.jobs[0].text, "W(hi)");
}

TEST_F(AdmissionTest, BadInputGivesDefinedResults) {
  // 1 MiB of codes only, in every forward type.
  std::string codes;
  while (codes.size() < (1u << 20)) codes += "[ZR:image,urls=http://x/y.png]";
  const std::string unbalanced = "a[ZR:image,urls=A" + std::string(1u << 20, 'b');
  struct Case {
    int type;
    const std::string* message;
    std::string expected;
  };
  const Case cases[] = {
      {0, &codes, codes}, {1, &codes, codes}, {2, &codes, ""}, {2, &unbalanced, unbalanced},
  };
  for (const Case& c : cases) {
    sink.jobs.clear();
    settings.setChoice(ChoiceField::forwardType, c.type);
    admit(*c.message);
    ASSERT_EQ(sink.jobs.size(), 1u) << c.type;
    EXPECT_TRUE(forwarded() == c.expected) << c.type;
  }
  const size_t count = codes.size() / std::string("[ZR:image,urls=http://x/y.png]").size();
  // Type 0 logs nothing, so the first row is the type-1 count, one per whole code in the 1 MiB
  // text.
  EXPECT_EQ(log.rows()[0].text, std::to_string(count));
}

}  // namespace
}  // namespace morvane
