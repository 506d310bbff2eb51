// The network clock through the real WinHTTP request object against
// tests/wine/http_server.py, and the publisher file through the profile functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "http_test_server.h"
#include "http/fetch.h"
#include "http/fetch_wininet_win32.h"
#include "schedule/clock_winhttp_win32.h"
#include "settings/publisher_win32.h"
#include "win32_support.h"

namespace morvane {
namespace {

using testing::TestServer;

// Fetches the test server's "/_last" page, the raw text of a request it received. Each test calls
// this right after the request it checks.
std::string LastRequest() {
  WinInetApi api;
  return FetchPage(api, TestServer() + "/_last");
}

// One reading through the worker thread, waited for.
std::optional<NetworkTime> ReadOnce(const std::string& address) {
  // The reading runs on the worker thread. The 60 s wait bounds a stuck request, after which
  // takeResult may hold nothing.
  WinHttpTimeRequest request(address);
  request.start();
  EXPECT_TRUE(request.waitUntilIdle(60000));
  // The outer optional tells whether the worker finished; the inner one tells whether the time
  // could be read. Both empty cases collapse to nullopt on return.
  const std::optional<std::optional<NetworkTime>> result = request.takeResult();
  EXPECT_TRUE(result.has_value());
  return result ? *result : std::nullopt;
}

TEST(WinHttpClock, ReadsTheDateHeaderAsUtcPlusEight) {
  MORVANE_REQUIRE_HTTP_SERVER();
  const std::string address = TestServer() + "/date";
  // The server's Date of 03:00 GMT comes back as hour 11, eight hours later, on the same day.
  EXPECT_EQ(ReadOnce(address), (NetworkTime{2024, 12, 10, 11, 0, 0, 3}));

  const std::string raw = LastRequest();
  std::printf("request as received:\n%s\n", raw.c_str());
  // rfind at position 0 acts as a starts-with test. HEAD asks the server for headers only.
  EXPECT_EQ(raw.rfind("HEAD /date HTTP/1.1\r\n", 0), 0u) << raw;
  for (const std::string& line :
       {std::string("Accept: */*\r\n"), "Referer: " + address + "\r\n", std::string("Accept-Language: zh-cn\r\n"),
        std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n")}) {
    EXPECT_NE(raw.find(line), std::string::npos) << line;
  }
}

TEST(WinHttpClock, HeadersCarryTheDateLine) {
  MORVANE_REQUIRE_HTTP_SERVER();
  const std::optional<std::string> headers = RequestTimeHeaders(TestServer() + "/date");
  ASSERT_TRUE(headers.has_value());
  EXPECT_NE(headers->find("Date: Tue, 10 Dec 2024 03:00:00 GMT\r\n"), std::string::npos) << *headers;
}

TEST(WinHttpClock, UnreadableTimesGiveNoReading) {
  MORVANE_REQUIRE_HTTP_SERVER();
  // Three routes to failure: no Date header, an unparseable one, and a refused connection on a
  // closed port. Each must give no reading rather than a wrong time.
  for (const std::string& address : {TestServer() + "/no-date", TestServer() + "/bad-date",
                                    testing::ClosedPortAddress() + "/"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(ReadOnce(address), std::nullopt);
  }
}

TEST(WinHttpClock, PlatformParserAcceptsAnythingSoTheShapeIsCheckedFirst) {
  // The leading space is what follows "Date:" in a header line.
  EXPECT_EQ(PlatformHttpDate(" Tue, 10 Dec 2024 03:00:00 GMT"), (CalendarFields{2024, 12, 10, 3, 0, 0}));
  const std::optional<CalendarFields> garbage = PlatformHttpDate("soon");
  // The platform result for "soon" is only printed, not checked.
  std::printf("InternetTimeToSystemTimeA(\"soon\") %s\n", garbage ? "succeeds" : "fails");
  // NetworkTimeFromHeaders must reject "soon" by its shape, whatever the platform parser answers.
  EXPECT_EQ(NetworkTimeFromHeaders("Date: soon\r\n", PlatformHttpDate), std::nullopt);
}

TEST(WinHttpClock, TheTickNeverWaitsForASilentServer) {
  MORVANE_REQUIRE_HTTP_SERVER();
  // The reading is still running when each tick returns: no result, one request.
  WinHttpTimeRequest request(TestServer() + "/silent");
  Win32ElapsedClock elapsed;
  LastReadingClock clock(request, elapsed);
  Settings settings;
  ScheduleGate gate;
  // "/silent" never answers during these ticks. The gate stays unknown, and waitUntilIdle(0)
  // returning false shows the request is still in flight.
  for (int tick = 0; tick < 3; ++tick) {
    scheduleTick(clock, settings, gate);
    EXPECT_EQ(gate.get(), Gate::unknown);
    EXPECT_FALSE(request.waitUntilIdle(0));
  }
  // The request is still running, so there is nothing to take.
  EXPECT_EQ(request.takeResult(), std::nullopt);
}

TEST(PublisherFile, ReadThroughTheProfileFunctions) {
  char temp[MAX_PATH];
  ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
  const std::string directory = std::string(temp) + "morvane-publisher-test\\";
  ::CreateDirectoryA(directory.c_str(), nullptr);
  const std::string file = PublisherFilePath(directory);
  ::DeleteFileA(file.c_str());

  EXPECT_EQ(LoadPublisherTexts(directory), PublisherTexts{});

  ASSERT_TRUE(::WritePrivateProfileStringA("时间", "地址", "http://127.0.0.1:1/", file.c_str()));
  ASSERT_TRUE(::WritePrivateProfileStringA("发布者", "公告", "欢迎><br><使用", file.c_str()));
  ASSERT_TRUE(::WritePrivateProfileStringA("发布者", "客服qq", "10000", file.c_str()));
  const PublisherTexts texts = LoadPublisherTexts(directory);
  EXPECT_EQ(texts.timeSource, "http://127.0.0.1:1/");
  // The file's "><br><" becomes CRLF: "欢迎><br><使用" reads back as "欢迎\r\n使用". Keys never written,
  // such as the update link, read back empty.
  EXPECT_EQ(texts.announcementText, "欢迎\r\n使用");
  EXPECT_EQ(texts.supportContact, "10000");
  EXPECT_EQ(texts.updateLink, "");
  ::DeleteFileA(file.c_str());
  ::RemoveDirectoryA(directory.c_str());
}

}  // namespace
}  // namespace morvane
