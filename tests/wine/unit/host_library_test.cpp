// KxOfferLibrary against the stand-in KXOffer.dll beside this program: the
// arguments arrive as the host's stdcall functions take them, texts come back
// copied, and first calls from many threads at once bind safely.
#include "host/host_library_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kxoffer_sim.h"

namespace morvane {
namespace {

class HostLibraryTest : public ::testing::Test {
 protected:
  // Loaded once for the whole suite; if loading fails, the ASSERT here fails the suite.
  static void SetUpTestSuite() { ASSERT_TRUE(sim().load()) << "KXOffer.dll (the stand-in) must sit beside the test"; }
  // Resetting before each test keeps calls and configured answers from leaking between tests.
  void SetUp() override { sim().reset(); }

  // A function-local static holds one binding that every test shares, created on first use.
  static SimLibrary& sim() {
    static SimLibrary library;
    return library;
  }
  // A snapshot of all recorded calls. The text pointers inside stay valid until the next reset or
  // clear.
  static std::vector<SimCall> calls() {
    std::vector<SimCall> out(static_cast<size_t>(sim().callCount()));
    for (size_t i = 0; i < out.size(); ++i) sim().getCall(static_cast<int32_t>(i), &out[i]);
    return out;
  }

  KxOfferLibrary library_;
};

TEST_F(HostLibraryTest, SendsCarryAllArgumentsInTheirWords) {
  // Values that show a swapped or truncated 64-bit word.
  struct Row {
    int32_t auth;
    int64_t robot, target;
    std::string text;
  };
  const Row rows[] = {
      {1, 10001, 111, "hello"},
      {-7, 0x123456789ALL, -2, "\xC4\xE3\xBA\xC3"},  // GBK 你好
      {0, INT64_MAX, INT64_MIN, ""},
  };
  for (const Row& row : rows) {
    sim().clearCalls();
    library_.sendGroupMsg(row.auth, row.robot, row.target, row.text);
    library_.sendFriendMsg(row.auth, row.robot, row.target, row.text);
    auto got = calls();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].function, "KX_sendGroupMsg");
    EXPECT_STREQ(got[1].function, "KX_sendFriendMsg");
    for (const SimCall& c : got) {
      EXPECT_EQ(c.authCode, row.auth);
      EXPECT_EQ(c.robot, row.robot);
      EXPECT_EQ(c.target, row.target);
      // The text is compared using the recorded length.
      EXPECT_EQ(std::string(c.text, static_cast<size_t>(c.textLength)), row.text);
      EXPECT_EQ(c.textWasNull, 0);
    }
  }
}

TEST_F(HostLibraryTest, SendResultIsHandedBack) {
  sim().setSendResult(-3);
  EXPECT_EQ(library_.sendGroupMsg(1, 2, 3, "x"), -3);
  EXPECT_EQ(library_.sendFriendMsg(1, 2, 3, "x"), -3);
}

TEST_F(HostLibraryTest, QueriesReturnCopiesAndNullAsEmpty) {
  sim().setAppDirectory("C:\\app\\");
  sim().setLoginList("AAAAAQAAAAAAACcR");
  sim().setGroupList("g");
  // A null answer from the host comes back from the library as "".
  sim().setFriendList(nullptr);
  EXPECT_EQ(library_.getAppDirectory(5), "C:\\app\\");
  EXPECT_EQ(library_.getLoginQQList(5), "AAAAAQAAAAAAACcR");
  EXPECT_EQ(library_.getGroupList(5, 10001), "g");
  EXPECT_EQ(library_.getFriendList(5, 10001), "");
  sim().setAppDirectory(nullptr);
  EXPECT_EQ(library_.getAppDirectory(5), "");

  auto got = calls();
  // Four queries plus the second getAppDirectory make five calls; index 2 is the group query.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_STREQ(got[2].function, "KX_getGroupList");
  // The robot field holds the first 64-bit argument, the 10001 passed to getGroupList.
  EXPECT_EQ(got[2].robot, 10001);
  for (const SimCall& c : got) EXPECT_EQ(c.authCode, 5);
}

TEST_F(HostLibraryTest, FatalReportReachesTheHost) {
  library_.setFatal(9, "boom (ERROR-1)");
  auto got = calls();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].function, "KX_setFatal");
  EXPECT_EQ(got[0].authCode, 9);
  EXPECT_STREQ(got[0].text, "boom (ERROR-1)");
}

// "t<thread>-<call>", built in steps: GCC 12 warns falsely (-Wrestrict) on
// "t" + std::to_string(...).
std::string CallLabel(int thread, int call) {
  std::string label = "t";
  label += std::to_string(thread);
  label += '-';
  label += std::to_string(call);
  return label;
}

TEST_F(HostLibraryTest, ManyThreadsAtOnceEachGetTheirOwnCall) {
  constexpr int kThreads = 16, kCallsEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      KxOfferLibrary library;  // every instance shares the one binding
      for (int i = 0; i < kCallsEach; ++i)
        library.sendGroupMsg(t, 1000 + t, i, CallLabel(t, i));
    });
  }
  for (auto& th : threads) th.join();
  auto got = calls();
  // 16 × 50 = 800 calls, so none may be lost.
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kCallsEach));
  std::vector<int> seen(kThreads, 0);
  for (const SimCall& c : got) {
    ASSERT_GE(c.authCode, 0);
    ASSERT_LT(c.authCode, kThreads);
    EXPECT_EQ(c.robot, 1000 + c.authCode);
    // The label is rebuilt from authCode and target, so text and numbers must come from the same
    // call.
    EXPECT_EQ(std::string(c.text), CallLabel(c.authCode, c.target));
    ++seen[static_cast<size_t>(c.authCode)];
  }
  // Each thread must account for exactly 50 of the calls.
  for (int n : seen) EXPECT_EQ(n, kCallsEach);
}

}  // namespace
}  // namespace morvane
