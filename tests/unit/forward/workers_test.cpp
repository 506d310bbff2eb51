/*
 * Exercises the forwarding workers, which turn a submitted job (a kind, a message, a target list,
 * an optional source group and optional held pictures) into host posts and run-log rows. The pure
 * helpers come first: row texts, pause drawing, and the parsing of pause bounds and of the account
 * interval. The fixture then drives the workers on a manual clock by calling nextDue and runDue
 * itself. It records each host send and each log row, stamped with the clock time, into one event
 * list, so tests compare exact sequences. Later tests cover pacing across jobs, backlog bounds,
 * dropQueued and resume, and a real posting thread that is started and stopped.
 */
#include "forward/workers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "fakes/host_library_fake.h"
#include "forward/rules.h"
#include "forward_fakes.h"
#include "host/codes.h"
#include "host/host_api.h"

namespace morvane {
namespace {

// The account the fake login list reports; sends are checked to carry it as their robot.
constexpr int64_t kRobot = 10001;

// ---- Pure parts ----

TEST(ForwardRows, PostSkippedAndDroppedRows) {
  // Each row pairs a row the helpers built with the kind and the text it must carry.
  struct Row {
    ForwardRow made;
    const char* kind;
    const char* text;
  };
  const Row rows[] = {
      {MakeForwardRow(ForwardKind::groups, true, "111", "hi", 7), "转发群", "群号111内容:hi!,间隔7"},
      {MakeForwardRow(ForwardKind::groups, false, "111", "hi", 7), "转发群", "群号111内容:hi!,间隔7"},
      // Only the listed friend row lacks the comma.
      {MakeForwardRow(ForwardKind::friends, true, "111", "hi", 7), "转发好友", "好友111内容:hi!间隔7"},
      {MakeForwardRow(ForwardKind::friends, false, "111", "hi", 7), "转发好友", "好友111内容:hi!,间隔7"},
      {MakeSkippedRow(ForwardKind::groups, "abc"), "转发群", "群号abc不是群号,已跳过"},
      {MakeSkippedRow(ForwardKind::friends, "x"), "转发好友", "好友x不是QQ号,已跳过"},
      {MakeDroppedRow(ForwardKind::groups, "111", "hi", kDroppedDisabled), "转发群", "群号111内容:hi!,未转发:插件已停用"},
      {MakeDroppedRow(ForwardKind::friends, "5", "hi", kDroppedBacklogFull), "转发好友",
       "好友5内容:hi!,未转发:待转发过多"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.made.kind, row.kind);
    EXPECT_EQ(row.made.text, row.text);
  }
}

// Bounds below 0 are raised to 0 and reversed bounds are swapped; when the two clamped bounds are
// equal, their value is returned without asking the generator, so {-1, -9} gives 0 with no ask.
TEST(DrawPause, BoundsClampedOrderedAndInclusive) {
  struct Row {
    int32_t a, b;
    bool asks;
    int32_t lo, hi;
  };
  const Row rows[] = {
      {5, 10, true, 5, 10},  {10, 5, true, 5, 10}, {-3, 4, true, 0, 4},
      {7, 7, false, 7, 7},   {-1, -9, false, 0, 0}, {0, 0, false, 0, 0},
  };
  for (const Row& row : rows) {
    ScriptedRandom random;
    const int32_t pause = DrawPause(row.a, row.b, random);
    if (row.asks) {
      ASSERT_EQ(random.asked().size(), 1u);
      EXPECT_EQ(random.asked()[0], std::make_pair(row.lo, row.hi));
      EXPECT_EQ(pause, row.lo);  // the scripted generator answers lo
    } else {
      EXPECT_TRUE(random.asked().empty());
      EXPECT_EQ(pause, row.lo);
    }
  }
  // A generator out of its contract cannot make a pause out of bounds.
  ScriptedRandom wild({-50, 99});
  // The scripted answers -50 and 99 come back as 5 and 10, so the result is held inside the asked
  // range.
  EXPECT_EQ(DrawPause(5, 10, wild), 5);
  EXPECT_EQ(DrawPause(5, 10, wild), 10);
}

TEST(ReadPauseBound, OnlyAWrittenNumberCountsEmptyOrTextMeansTheDefault) {
  struct Row {
    const char* field;
    int32_t expected;
  };
  // A leading number is read after blanks, with a sign or full-width digits, and any text after it
  // is ignored; no leading digit gives the default 42, and an overflowing number saturates to
  // INT32_MAX.
  const Row rows[] = {
      {"0", 0},   {"7", 7},      {"10秒", 10},  {" 3", 3},          {"-2", -2},
      {"９", 9},  {"", 42},      {"abc", 42},   {"秒10", 42},       {" ", 42},
      {"-", 42},  {"99999999999", INT32_MAX},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadPauseBound(row.field, 42), row.expected) << row.field;
}

// Four hundred draws over three values are expected to hit each of 5, 6 and 7 and nothing outside
// them.
TEST(SystemPauseRandom, YieldsEveryValueOfTheRangeAndNothingElse) {
  SystemPauseRandom random;
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) seen.insert(DrawPause(5, 7, random));
  EXPECT_EQ(seen, (std::set<int32_t>{5, 6, 7}));
  EXPECT_EQ(random.between(3, 3), 3);
}

// ---- Jobs on a manual clock ----

// One line per host send and per run-log row, with the time it happened at.
class WorkerTest : public ::testing::Test {
 protected:
  // The send hook and the log observer both append "@time ..." lines to one list under
  // eventsMutex, so host calls and rows interleave in the order they happened.
  WorkerTest() {
    library.setLoginList(PackAccounts({kRobot}));
    library.setSendHook([this](const HostCall& call) {
      std::lock_guard lock(eventsMutex);
      const char* verb = call.kind == HostCall::Kind::sendGroupMsg ? "group " : "friend ";
      events.push_back("@" + std::to_string(clock.nowMs()) + " " + verb + std::to_string(call.target) + " " +
                       call.text);
    });
    log.setObserver({[this](const LogRow& row) {
                       std::lock_guard lock(eventsMutex);
                       events.push_back("@" + std::to_string(clock.nowMs()) + " row " + row.kind + " " + row.text);
                     },
                     nullptr});
    // Both pause bounds are 5, so each post is followed by exactly 5000 ms before the same job's
    // next post.
    setPauses("5", "5");
  }

  void setPauses(const char* lo, const char* hi) {
    settings.setText(TextField::pauseMin, lo);
    settings.setText(TextField::pauseMax, hi);
  }
  void submit(ForwardKind kind, std::string_view targets, std::string message,
              std::optional<int64_t> source = std::nullopt) {
    // The parsed list is shared as const; source names the group a message came from, which the
    // workers skip as a target.
    workers.submit({kind, std::move(message), std::make_shared<const TargetList>(ParseTargets(targets)), source});
  }
  // Makes every post due up to `until`, moving the clock from due time to due time.
  void runUntil(int64_t until) {
    for (std::optional<int64_t> due = workers.nextDue(); due && *due <= until; due = workers.nextDue()) {
      clock.set(std::max(clock.nowMs(), *due));
      workers.runDue(clock.nowMs());
    }
    // The clock ends at until even when nothing was due, so the next call measures due times from
    // there.
    clock.set(std::max(clock.nowMs(), until));
  }
  std::vector<std::string> takeEvents() {
    std::lock_guard lock(eventsMutex);
    // Taking the list empties it, so each check sees only the events since the last one.
    return std::exchange(events, {});
  }
  std::vector<int64_t> sentTargets() {
    std::vector<int64_t> targets;
    for (const HostCall& call : library.sends()) targets.push_back(call.target);
    return targets;
  }

  Settings settings;
  FixedLocalClock localClock;
  RunLog log{localClock};
  FakeHostLibrary library;
  HostApi host{library};
  // With no script it answers the lower bound of each ask, which keeps pauses predictable.
  ScriptedRandom random;
  ManualQueueClock clock;
  ConditionWakeSignal signal;
  // Built after everything it holds references to, since members are constructed in declaration
  // order.
  ForwardWorkers workers{settings, host, log, random, clock, signal};
  std::mutex eventsMutex;
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// One runDue at 0 posts only to 111; the 5-second pause drawn after it makes 222 due at 5000 and
// nothing earlier.
TEST_F(WorkerTest, ListedGroupsPostRowPauseInOrder) {
  submit(ForwardKind::groups, "111\r\n222", "hi");
  workers.runDue(0);
  EXPECT_EQ(takeEvents(), (Events{"@0 group 111 hi", "@0 row 转发群 群号111内容:hi!,间隔5"}));
  EXPECT_EQ(workers.nextDue(), std::optional<int64_t>(5000));
  runUntil(4999);
  EXPECT_TRUE(takeEvents().empty());
  runUntil(5000);
  EXPECT_EQ(takeEvents(), (Events{"@5000 group 222 hi", "@5000 row 转发群 群号222内容:hi!,间隔5"}));
  // queuedPosts counts posts not yet made; it is 0 once the last target has had its post.
  EXPECT_EQ(workers.queuedPosts(), 0u);
  for (const HostCall& call : library.sends()) EXPECT_EQ(call.robot, kRobot);
}

// The shared int stands for the job's pictures; the weak pointer shows they live while a post of
// the job is pending and are released after the last post, or after the job is dropped.
TEST_F(WorkerTest, ComposedPicturesAreKeptUntilTheJobEnds) {
  auto pictures = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = pictures;
  workers.submit({ForwardKind::groups, "hi", std::make_shared<const TargetList>(ParseTargets("111\r\n222")),
                  std::nullopt, std::move(pictures)});
  workers.runDue(0);
  EXPECT_FALSE(watch.expired());  // the post to 222 still names the files
  runUntil(5000);
  EXPECT_TRUE(watch.expired());

  auto dropped = std::make_shared<int>(0);
  const std::weak_ptr<int> watchDropped = dropped;
  workers.submit({ForwardKind::groups, "hi", std::make_shared<const TargetList>(ParseTargets("333")), std::nullopt,
                  std::move(dropped)});
  workers.runDue(clock.nowMs());
  // Dropping the queue must also release what the job held, or the pictures would be kept by
  // disabled workers.
  workers.dropQueued();
  runUntil(20000);
  EXPECT_TRUE(watchDropped.expired());
}

TEST_F(WorkerTest, PauseStartsWhenThePostHasBeenMade) {
  // Each send moves the clock 700 ms on, so the next post is due at 700 + 5000 = 5700: the pause
  // counts from the send's return.
  library.setSendHook([this](const HostCall&) { clock.set(clock.nowMs() + 700); });  // a slow host
  submit(ForwardKind::friends, "1\r\n2", "x");
  workers.runDue(0);
  EXPECT_EQ(workers.nextDue(), std::optional<int64_t>(5700));
}

TEST_F(WorkerTest, MessageLineBreaksAndAQuotedContentMarker) {
  // In the post, "[换行]" becomes CRLF; the row keeps the raw message, including its own "内容:".
  submit(ForwardKind::friends, "111", "a内容:b[换行]c");
  workers.runDue(0);
  EXPECT_EQ(takeEvents(),
            (Events{"@0 friend 111 a内容:b\r\nc", "@0 row 转发好友 好友111内容:a内容:b[换行]c!间隔5"}));
}

// Entries that are no numbers are named in a row and posted to by nobody;
// blank entries are nothing.
TEST_F(WorkerTest, EntriesThatAreNotNumbersAreSkippedWithARow) {
  setPauses("0", "0");
  // The blank line is no entry, and "abc" and "12x" each give a skipped row before the one post to
  // 111.
  submit(ForwardKind::groups, "abc\r\n\r\n111\r\n12x", "hi");
  // "**" splits into empty pieces only, so the friend job yields no posts and no rows.
  submit(ForwardKind::friends, "**", "hi");
  runUntil(10000);
  EXPECT_EQ(sentTargets(), (std::vector<int64_t>{111}));
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "群号abc不是群号,已跳过");
  EXPECT_EQ(rows[1].text, "群号12x不是群号,已跳过");
  EXPECT_EQ(rows[2].text, "群号111内容:hi!,间隔0");
}

// The anonymous switch is read when a group job starts; friend jobs get no marker.
TEST_F(WorkerTest, AnonymousMarkerForGroupsOnlyReadOncePerJob) {
  settings.setOn(SwitchField::anonymous, true);
  submit(ForwardKind::groups, "111\r\n222", "hi");
  submit(ForwardKind::friends, "333", "hi");
  workers.runDue(0);
  // Turning it off here does not change 222's post, which was already queued with the marker.
  settings.setOn(SwitchField::anonymous, false);  // the queued group job keeps its marker
  runUntil(10000);
  const std::string marked = std::string(kAnonymousMarker) + "hi";
  const std::vector<HostCall> sends = library.sends();
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0].text, marked);
  EXPECT_EQ(sends[1].text, "hi");  // friend
  EXPECT_EQ(sends[2].text, marked);
  EXPECT_EQ(log.rows()[0].text, "群号111内容:" + marked + "!,间隔5");
}

TEST_F(WorkerTest, AllGroupsFromTheHostListSkippingTheSource) {
  setPauses("0", "0");
  library.setGroupList(PackGroups({100, 300, 400}));
  // "#" in the list means every host group, so the listed 111 is not posted to; source 100 is
  // skipped.
  submit(ForwardKind::groups, "111\r\n#", "hi", 100);
  runUntil(10000);
  // With zero pauses, the second post still waits one account interval after the first.
  const std::string next = "@" + std::to_string(kAccountPostIntervalMs);
  EXPECT_EQ(takeEvents(), (Events{"@0 group 300 hi", "@0 row 转发群 群号300内容:hi!,间隔0", next + " group 400 hi",
                                  next + " row 转发群 群号400内容:hi!,间隔0"}));
  // robotAccount once for the list, then anew before each post.
  EXPECT_EQ(library.countOf(HostCall::Kind::getLoginQQList), 3u);
  const std::vector<HostCall> calls = library.calls();
  // The group list request is the second host call, made with the robot account read just before
  // it.
  EXPECT_EQ(calls[1].kind, HostCall::Kind::getGroupList);
  EXPECT_EQ(calls[1].robot, kRobot);
}

TEST_F(WorkerTest, AllFriendsFromTheHostList) {
  setPauses("0", "0");
  library.setFriendList(PackFriends({100, 500}));
  submit(ForwardKind::friends, "#", "hi");
  runUntil(10000);
  const std::string next = "@" + std::to_string(kAccountPostIntervalMs);
  EXPECT_EQ(takeEvents(), (Events{"@0 friend 100 hi", "@0 row 转发好友 好友100内容:hi!,间隔0", next + " friend 500 hi",
                                  next + " row 转发好友 好友500内容:hi!,间隔0"}));
}

TEST_F(WorkerTest, ListedSourceGroupIsSkippedWithoutRowOrPause) {
  // Source 100 appears twice and both entries are skipped, with no row and no pause, so only 111
  // is posted to.
  submit(ForwardKind::groups, "100\r\n111\r\n100", "hi", 100);
  runUntil(60000);
  EXPECT_EQ(takeEvents(), (Events{"@0 group 111 hi", "@0 row 转发群 群号111内容:hi!,间隔5"}));
}

TEST_F(WorkerTest, HostListsThatDoNotDecodePostNothing) {
  std::string negative;
  AppendBigEndian(negative, -1, 4);
  AppendBigEndian(negative, 7, 8);
  // Lists that do not decode: empty, not base64, too short, an empty packed list, and one whose
  // first field is negative.
  const std::string lists[] = {"", "!!!not base64", "AAAA", PackGroups({}), EncodeBase64(negative)};
  for (const std::string& list : lists) {
    library.setGroupList(list);
    library.setFriendList(list);
    submit(ForwardKind::groups, "#", "hi", 1);
    submit(ForwardKind::friends, "#", "hi");
    // Each round moves the clock a second on; no round may post, write a row or leave anything
    // queued.
    runUntil(clock.nowMs() + 1000);
    EXPECT_TRUE(takeEvents().empty()) << list;
    EXPECT_EQ(workers.queuedPosts(), 0u);
  }
}

TEST_F(WorkerTest, NoLoginListSendsWithRobotZero) {
  // With no login list, the send is still made, with robot 0.
  library.setLoginList("");
  submit(ForwardKind::groups, "111", "hi");
  workers.runDue(0);
  ASSERT_EQ(library.sends().size(), 1u);
  EXPECT_EQ(library.sends()[0].robot, 0);
}

// The bounds are read after each post; an empty or unreadable field means its
// default (5 and 10 seconds), only a written 0 means no pause.
TEST_F(WorkerTest, PauseBoundsAreReadAfterEachPost) {
  submit(ForwardKind::groups, "1\r\n2\r\n3\r\n4", "hi");
  workers.runDue(0);
  EXPECT_EQ(workers.nextDue(), std::optional<int64_t>(5000));
  // Reversed bounds are asked as (10, 20); the scripted 10 puts the next post at 5000 + 10000 =
  // 15000.
  setPauses("20", "10");  // reversed
  runUntil(5000);
  EXPECT_EQ(random.asked().back(), std::make_pair(10, 20));
  EXPECT_EQ(workers.nextDue(), std::optional<int64_t>(15000));
  // Neither "abc" nor an empty field is a number, so the defaults are asked for, and the scripted
  // lower default shows in the row as 5.
  setPauses("abc", "");
  runUntil(15000);
  EXPECT_EQ(random.asked().back(), std::make_pair(kDefaultPauseMin, kDefaultPauseMax));
  EXPECT_EQ(log.rows().back().text, "群号3内容:hi!,间隔5");
  // A written 0 for both bounds gives no pause, and the row says so.
  setPauses("0", "0");
  runUntil(20000);
  EXPECT_EQ(log.rows().back().text, "群号4内容:hi!,间隔0");
}

TEST_F(WorkerTest, HugeMessage) {
  setPauses("0", "0");
  // A 1 MiB message must reach both targets whole, and its row must start with the text.
  const std::string big(1u << 20, 'x');
  submit(ForwardKind::groups, "12\r\n13", big);
  runUntil(10000);
  const std::vector<HostCall> sends = library.sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_TRUE(sends[1].text == big);
  EXPECT_EQ(log.rows()[0].text.substr(0, 14), "群号12内容:xxx");
}

// ---- Pacing across jobs ----

// Three quick messages to one group: each post waits for the pause drawn
// after the one before, whichever job made it.
TEST_F(WorkerTest, OneTargetNeverGetsPostsCloserThanThePause) {
  // Three jobs to one group: each post waits the 5 s drawn after the previous post to 111,
  // whichever job made that post.
  for (const char* text : {"A", "B", "C"}) submit(ForwardKind::groups, "111", text);
  runUntil(60000);
  EXPECT_EQ(takeEvents(), (Events{"@0 group 111 A", "@0 row 转发群 群号111内容:A!,间隔5", "@5000 group 111 B",
                                  "@5000 row 转发群 群号111内容:B!,间隔5", "@10000 group 111 C",
                                  "@10000 row 转发群 群号111内容:C!,间隔5"}));
}

// Different targets with no pause still go one post per account interval.
TEST_F(WorkerTest, TheAccountPostsAtMostOncePerInterval) {
  setPauses("0", "0");
  submit(ForwardKind::groups, "1\r\n2\r\n3", "g");
  submit(ForwardKind::friends, "4", "f");
  runUntil(60000);
  std::vector<std::string> sends;
  for (const std::string& event : takeEvents())
    if (event.find(" row ") == std::string::npos) sends.push_back(event);
  const auto at = [](int64_t n) { return "@" + std::to_string(n * kAccountPostIntervalMs); };
  // Posts fall at n times the account interval; the friend job takes the second slot, ahead of the
  // group job's later targets.
  EXPECT_EQ(sends, (Events{at(0) + " group 1 g", at(1) + " friend 4 f", at(2) + " group 2 g", at(3) + " group 3 g"}));
}

// The soak's shorter interval paces the account the same way; nothing it is
// given can make the account post faster than the test asked or slower than usual.
TEST_F(WorkerTest, AShorterAccountIntervalPacesTheSameWay) {
  setPauses("0", "0");
  // The extra argument sets the account interval to 250 ms, so posts fall at 0, 250 and 500.
  ForwardWorkers quick{settings, host, log, random, clock, signal, 250};
  quick.submit({ForwardKind::groups, "g", std::make_shared<const TargetList>(ParseTargets("1\r\n2\r\n3")), {}});
  for (std::optional<int64_t> due = quick.nextDue(); due; due = quick.nextDue()) {
    clock.set(std::max(clock.nowMs(), *due));
    quick.runDue(clock.nowMs());
  }
  std::vector<std::string> sends;
  for (const std::string& event : takeEvents())
    if (event.find(" row ") == std::string::npos) sends.push_back(event);
  EXPECT_EQ(sends, (Events{"@0 group 1 g", "@250 group 2 g", "@500 group 3 g"}));
}

TEST(AccountPostInterval, OnlyAWholeNumberUpToTheUsualIntervalCounts) {
  struct Row {
    std::optional<std::string_view> variable;
    int64_t expected;
  };
  // Only plain decimal digits with a value not above the usual interval count; an absent value, an
  // empty one, signs, blanks, suffixes, hex and larger numbers all give kAccountPostIntervalMs.
  const Row rows[] = {
      {std::nullopt, kAccountPostIntervalMs}, {"", kAccountPostIntervalMs},   {"0", 0},
      {"5", 5},                               {"2000", 2000},                {"1999", 1999},
      {"2001", kAccountPostIntervalMs},       {"99999", kAccountPostIntervalMs}, {"-1", kAccountPostIntervalMs},
      {" 5", kAccountPostIntervalMs},         {"5ms", kAccountPostIntervalMs}, {"0x10", kAccountPostIntervalMs},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AccountPostInterval(row.variable), row.expected) << (row.variable ? *row.variable : "(absent)");
}

// A later message never reaches a target before an earlier one, even when its
// own list names the targets in another order.
TEST_F(WorkerTest, EachTargetGetsMessagesInTheirOrder) {
  setPauses("1", "1");
  // With a 1 s pause, A reaches 1 and then 2; B follows its own list, 2 first, and neither target
  // sees B before A.
  submit(ForwardKind::groups, "1\r\n2", "A");
  submit(ForwardKind::groups, "2\r\n1", "B");
  runUntil(60000);
  std::vector<std::string> order;
  for (const HostCall& call : library.sends()) order.push_back(std::to_string(call.target) + call.text);
  EXPECT_EQ(order, (std::vector<std::string>{"1A", "2A", "2B", "1B"}));
}

// The burst of the muted robot: 3 messages x 20 targets, pauses 5-10 s.
// Every gap at one target is at least the pause drawn before it, and no two
// posts of the account are closer than the interval.
TEST_F(WorkerTest, ABurstKeepsEveryTargetsPauseAndTheAccountRate) {
  // Real draws between 5 and 10 seconds; the checks use only 5000, the lowest pause any draw can
  // give.
  SystemPauseRandom real;
  ForwardWorkers paced{settings, host, log, real, clock, signal};
  setPauses("5", "10");
  std::string targets;
  for (int t = 1; t <= 20; ++t) targets += std::to_string(t) + "\r\n";
  for (int m = 0; m < 3; ++m) {
    paced.submit({ForwardKind::groups, "m" + std::to_string(m), std::make_shared<const TargetList>(ParseTargets(targets)),
                  std::nullopt});
  }
  std::vector<std::pair<int64_t, int64_t>> posts;  // time, target
  // Records each send's time and target, in the order the sends were made.
  library.setSendHook([&](const HostCall& call) { posts.emplace_back(clock.nowMs(), call.target); });
  for (std::optional<int64_t> due = paced.nextDue(); due; due = paced.nextDue()) {
    clock.set(std::max(clock.nowMs(), *due));
    paced.runDue(clock.nowMs());
  }
  // Three messages to 20 targets each make 60 posts.
  ASSERT_EQ(posts.size(), 60u);
  std::map<int64_t, int64_t> last;
  for (size_t i = 0; i < posts.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(posts[i].first - posts[i - 1].first, kAccountPostIntervalMs);
    }
    if (auto found = last.find(posts[i].second); found != last.end()) {
      EXPECT_GE(posts[i].first - found->second, 5000);
    }
    last[posts[i].second] = posts[i].first;
  }
}

TEST_F(WorkerTest, ABacklogTooLongDropsWholeMessagesWithARowPerPost) {
  // Many targets: the bound on all posts.
  std::string targets;
  for (int t = 1; t <= 100; ++t) targets += std::to_string(t) + "\r\n";
  // fit whole messages of 100 posts fill the bound; the one after them is dropped whole, with a
  // row for each of its 100 targets.
  const size_t fit = kMaxQueuedPosts / 100;
  for (size_t m = 0; m <= fit; ++m) submit(ForwardKind::groups, targets, "m" + std::to_string(m));
  EXPECT_EQ(workers.queuedPosts(), fit * 100);
  std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front().text, "群号1内容:m" + std::to_string(fit) + "!,未转发:待转发过多");
  EXPECT_EQ(rows.back().text, "群号100内容:m" + std::to_string(fit) + "!,未转发:待转发过多");
}

TEST_F(WorkerTest, ABacklogTooLongForOneTarget) {
  // One message more than a single target may hold: the last is dropped, with one row.
  for (size_t m = 0; m <= kMaxQueuedPerTarget; ++m) submit(ForwardKind::friends, "7", "m" + std::to_string(m));
  EXPECT_EQ(workers.queuedPosts(), kMaxQueuedPerTarget);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.rows()[0].text, "好友7内容:m" + std::to_string(kMaxQueuedPerTarget) + "!,未转发:待转发过多");
  // Once the target has caught up, its messages are taken again.
  runUntil(static_cast<int64_t>(kMaxQueuedPerTarget) * 5000);
  submit(ForwardKind::friends, "7", "later");
  EXPECT_EQ(workers.queuedPosts(), 1u);
}

// ---- Disable and enable ----

TEST_F(WorkerTest, DisableDropsEveryQueuedPostWithARowAndEnableStartsAfresh) {
  submit(ForwardKind::groups, "1\r\n2", "A");
  submit(ForwardKind::friends, "3", "B");
  workers.runDue(0);  // 1 gets A
  takeEvents();
  // Each queued post is dropped with a "disabled" row, in job order; the post already made to 1
  // gets none.
  workers.dropQueued();
  EXPECT_EQ(takeEvents(), (Events{"@0 row 转发群 群号2内容:A!,未转发:插件已停用",
                                  "@0 row 转发好友 好友3内容:B!,未转发:插件已停用"}));
  // Jobs handed over while disabled are dropped too.
  submit(ForwardKind::groups, "4", "C");
  // A dropped "#" job is not expanded into the host list; its one row names "#" as the target.
  submit(ForwardKind::friends, "#", "E");
  runUntil(60000);
  EXPECT_EQ(takeEvents(), (Events{"@0 row 转发群 群号4内容:C!,未转发:插件已停用",
                                  "@0 row 转发好友 好友#内容:E!,未转发:插件已停用"}));
  EXPECT_EQ(sentTargets(), (std::vector<int64_t>{1}));

  // resume lifts the disabled state, and the next job is posted as usual.
  workers.resume();
  submit(ForwardKind::groups, "5", "D");
  runUntil(120000);
  EXPECT_EQ(sentTargets(), (std::vector<int64_t>{1, 5}));
}

// A post whose host call has begun when disable comes is completed with its
// usual row; nothing after it is posted.
TEST_F(WorkerTest, APostInFlightIsCompleted) {
  setPauses("0", "0");
  bool disabled = false;
  // The first send disables the workers from inside the host call; later sends leave the state as
  // it is.
  library.setSendHook([&](const HostCall&) {
    if (!disabled) {
      disabled = true;
      workers.dropQueued();
    }
  });
  submit(ForwardKind::groups, "1\r\n2\r\n3", "A");
  runUntil(60000);
  EXPECT_EQ(sentTargets(), (std::vector<int64_t>{1}));
  const std::vector<LogRow> rows = log.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "群号2内容:A!,未转发:插件已停用");
  EXPECT_EQ(rows[1].text, "群号3内容:A!,未转发:插件已停用");
  // The rows for the dropped 2 and 3 come first, and the in-flight post's own row is written only
  // after its send returns.
  EXPECT_EQ(rows[2].text, "群号1内容:A!,间隔0");
}

// ---- The posting thread ----

// A clock ten seconds on at every reading: the thread never waits.
class RacingClock final : public QueueClock {
 public:
  // fetch_add returns the reading before the step, so each reading is 10 s after the last and any
  // pause is already over at the next one.
  int64_t nowMs() override { return now_.fetch_add(10000); }

 private:
  std::atomic<int64_t> now_{0};
};

// Four threads submit 25 jobs each, each to a different single target, so 100 distinct posts are
// expected.
TEST(ForwardWorkersThread, TakesJobsFromManyThreadsAndStops) {
  Settings settings;
  settings.setText(TextField::pauseMin, "0");
  settings.setText(TextField::pauseMax, "0");
  FixedLocalClock localClock;
  RunLog log{localClock};
  FakeHostLibrary library;
  HostApi host{library};
  SystemPauseRandom random;
  RacingClock clock;
  ConditionWakeSignal signal;
  std::mutex mutex;
  std::condition_variable posted;
  size_t count = 0;
  // Counts sends under the mutex and wakes the waiting test after each one.
  library.setSendHook([&](const HostCall&) {
    std::lock_guard lock(mutex);
    ++count;
    posted.notify_all();
  });
  ForwardWorkers workers{settings, host, log, random, clock, signal};
  // The first start launches the posting thread and reports true.
  ASSERT_TRUE(workers.start());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        workers.submit({ForwardKind::groups, "m", std::make_shared<const TargetList>(ParseTargets(std::to_string(t * 100 + i + 1))),
                        std::nullopt});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  {
    std::unique_lock lock(mutex);
    // A guard against a hang, far beyond what the posts need.
    ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(120), [&] { return count == 100; })) << count;
  }
  workers.stop();
  std::set<int64_t> targets;
  for (const HostCall& call : library.sends()) targets.insert(call.target);
  EXPECT_EQ(targets.size(), 100u);
  // After stop, start reports false, so the workers cannot be restarted.
  EXPECT_FALSE(workers.start());  // stopped for good
}

}  // namespace
}  // namespace morvane
