// FetchPage through the real WinINet against tests/wine/http_server.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "http/fetch.h"
#include "http/fetch_wininet_win32.h"
#include "win32_support.h"
// After <windows.h>.
#include <wininet.h>

namespace morvane {
namespace {

using testing::Pattern;
using testing::TestServer;

std::string LastRequest() {
  WinInetApi api;
  return FetchPage(api, TestServer() + "/_last");
}

// A body together with the wall time its fetch took, measured with GetTickCount64 in milliseconds
// and divided by 1000.
struct Timed {
  std::string body;
  double seconds;
};

Timed TimedFetch(const std::string& url) {
  WinInetApi api;
  const ULONGLONG start = ::GetTickCount64();
  std::string body = FetchPage(api, url);
  return {std::move(body), (::GetTickCount64() - start) / 1000.0};
}

TEST(WinInetFetch, UrlOnlyGetSendsTheDefaultRequestAndReturnsTheBodyExactly) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  const std::string url = TestServer() + "/bytes/70000";
  // The "/bytes/N" reply must come back byte for byte, with nothing cut and nothing added.
  EXPECT_EQ(FetchPage(api, url), Pattern(70000));

  // Exactly these lines, in the order WinINet chooses, and no body.
  const std::string raw = LastRequest();
  std::printf("request as received:\n%s\n", raw.c_str());
  // The request must end with the blank line, which shows no body follows it.
  ASSERT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
  std::vector<std::string> lines;
  // The loop stops before the final "\r\n\r\n", so no empty lines are produced: "A\r\nB\r\n\r\n"
  // gives "A" and "B".
  for (size_t at = 0; at < raw.size() - 4;) {
    const size_t end = raw.find("\r\n", at);
    lines.push_back(raw.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> expected = {
      "GET /bytes/70000 HTTP/1.1",
      "Host: " + TestServer().substr(7),
      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
      "Accept: */*",
      "Referer: " + url,
      "Accept-Language: zh-cn",
  };
  // The request line is checked in its own position. Both lists are then sorted, so header order
  // does not matter but the set must match exactly, with no extra or missing header.
  EXPECT_EQ(lines.front(), expected.front());
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(WinInetFetch, ErrorBodiesComeBackLikeAnyOther) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  FetchRequest request;
  request.url = TestServer() + "/missing";
  FetchResponse response;
  // The 10-byte string keeps the embedded zero and the "!" after it. A 404 still returns its full
  // body, and the body is not cut at a zero byte.
  EXPECT_EQ(FetchPage(api, request, response), std::string("not here\0!", 10));
  // returnedHeaders runs from the status line through the closing blank line.
  EXPECT_EQ(response.returnedHeaders.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << response.returnedHeaders;
  EXPECT_TRUE(response.returnedHeaders.ends_with("\r\n\r\n"));
}

TEST(WinInetFetch, SetCookieLinesAndCookiesPassed) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  {
    FetchRequest request;
    request.url = TestServer() + "/cookies";
    FetchResponse response;
    EXPECT_EQ(FetchPage(api, request, response), "ok");
    // The Set-Cookie values are joined with "; ".
    EXPECT_EQ(response.returnedCookies, "a=1; b=2");
  }
  {
    FetchRequest request;
    request.url = TestServer() + "/cookies";
    request.cookies = "a=0; k=3";
    FetchResponse response;
    EXPECT_EQ(FetchPage(api, request, response), "ok");
    // The caller sent a=0 and k=3, and the server set a=1 and b=2. The server's value replaces a,
    // and k is kept after the server's cookies. request.cookies is rewritten to the merged list,
    // so a later request sends it.
    EXPECT_EQ(response.returnedCookies, "a=1; b=2; k=3");
    EXPECT_EQ(request.cookies, "a=1; b=2; k=3");
    const std::string raw = LastRequest();
    // The request itself carried the caller's cookies as given, before the merge.
    EXPECT_NE(raw.find("\r\nCookie: a=0; k=3\r\n"), std::string::npos) << raw;
  }
}

TEST(WinInetFetch, PostSendsTheBodyAndContentType) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  FetchRequest request;
  request.url = TestServer() + "/form";
  // The value 1 selects POST here, as the request line checked below shows.
  request.method = 1;
  request.body = "q=1";
  request.headers = "x-test: yes";
  FetchResponse response;
  EXPECT_EQ(FetchPage(api, request, response), "hello");
  const std::string raw = LastRequest();
  EXPECT_EQ(raw.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << raw;
  // The header name set as "x-test" arrives capitalised.
  EXPECT_NE(raw.find("X-Test: yes\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\nq=1")) << raw;
}

TEST(WinInetFetch, UnreachablePortGivesNothing) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  FetchRequest request;
  request.url = testing::ClosedPortAddress() + "/x";
  // On a failed fetch, the headers field keeps its earlier text while the cookies field is
  // emptied.
  FetchResponse response{"", "unchanged"};
  EXPECT_EQ(FetchPage(api, request, response), "");
  EXPECT_EQ(response.returnedHeaders, "unchanged");
  EXPECT_EQ(response.returnedCookies, "");
}

TEST(WinInetFetch, TwentyMebibyteBody) {
  MORVANE_REQUIRE_HTTP_SERVER();
  // 20 << 20 is 20,971,520 bytes.
  const size_t size = 20u << 20;
  const Timed t = TimedFetch(TestServer() + "/bytes/" + std::to_string(size));
  std::printf("20 MiB in %.2f s\n", t.seconds);
  EXPECT_EQ(t.body.size(), size);
  // EXPECT_TRUE on == keeps a failure from printing two 20 MiB strings.
  EXPECT_TRUE(t.body == Pattern(size));
}

TEST(WinInetFetch, HeaderBlockOverFiveThousandBytes) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  FetchRequest request;
  request.url = TestServer() + "/big-headers/6000";
  FetchResponse response{"old=1", "unchanged"};
  // A 6000-byte header block still gives the body, but the headers are left untouched and the
  // cookies emptied, as in a failure. With 4000 bytes the cookies arrive, so the limit lies
  // between the two sizes.
  EXPECT_EQ(FetchPage(api, request, response), "ok");
  EXPECT_EQ(response.returnedHeaders, "unchanged");
  EXPECT_EQ(response.returnedCookies, "");

  // The request is reset because FetchPage may have rewritten its cookies.
  request = FetchRequest{};
  request.url = TestServer() + "/big-headers/4000";
  EXPECT_EQ(FetchPage(api, request, response), "ok");
  EXPECT_EQ(response.returnedCookies, "big=1");
}

TEST(WinInetFetch, UrlOfTenThousandBytes) {
  MORVANE_REQUIRE_HTTP_SERVER();
  // The query alone is 10,000 bytes of 'q'.
  const std::string url = TestServer() + "/bytes/10?" + std::string(10000, 'q');
  const Timed t = TimedFetch(url);
  std::printf("10,000-byte URL: %zu body bytes in %.2f s\n", t.body.size(), t.seconds);
  EXPECT_EQ(t.body, Pattern(10));
  // The whole query reached the server.
  EXPECT_NE(LastRequest().find("?" + std::string(10000, 'q') + " HTTP/1.1\r\n"), std::string::npos);
}

TEST(WinInetFetch, ABodyCutShortGivesNothing) {
  MORVANE_REQUIRE_HTTP_SERVER();
  // What WinINet hands over: the server declares 100000 bytes, sends 1000 of
  // them and closes.
  WinInetApi api;
  // The raw WinINet calls are made without FetchPage, to show what the API itself hands over for
  // the cut-short body.
  void* root = api.open(kDefaultUserAgent, inet::kOpenTypeDirect, "");
  // The port comes from the MORVANE_HTTP_PORT environment variable.
  void* connection = api.connect(root, "127.0.0.1", static_cast<uint16_t>(testing::EnvPort("MORVANE_HTTP_PORT")));
  void* request = api.openRequest(connection, "GET", "/close-mid-body", RequestFlags(false, true, false, true));
  ASSERT_TRUE(api.send(request, "", std::nullopt));
  EXPECT_EQ(api.contentLength(request), std::optional<uint64_t>(100000));
  std::string received;
  char buffer[1024];
  uint32_t got = 0;
  bool ok = true;
  while ((ok = api.read(request, buffer, sizeof buffer, got)) && got > 0) received.append(buffer, got);
  std::printf("closed mid-body: %zu bytes, last read %s\n", received.size(), ok ? "ended" : "failed");
  // The raw API delivers the 1000 bytes that were sent.
  EXPECT_EQ(received, std::string(1000, 'x'));
  api.close(request);
  api.close(connection);
  api.close(root);

  // FetchPage takes that for what it is: no body.
  const Timed t = TimedFetch(TestServer() + "/close-mid-body");
  // FetchPage gives an empty body rather than the 1000 partial bytes.
  EXPECT_EQ(t.body, "");
  InternetPageFetcher pictures(api);
  EXPECT_EQ(pictures.FetchPage(TestServer() + "/truncated-picture/64/48", 5000), "");
  // The untruncated picture starts with the PNG signature, which shows that only the truncation
  // empties the result above.
  EXPECT_EQ(pictures.FetchPage(TestServer() + "/picture/64/48", 5000).substr(0, 4), "\x89PNG");
}

TEST(WinInetFetch, APictureOverTheByteBoundGivesNothing) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  InternetPageFetcher pictures(api);
  // 52428800 is 50 << 20. One path announces its size and one does not; both must come back empty.
  for (const char* path : {"/big-body/52428800", "/big-body-unsized/52428800"}) {
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(pictures.FetchPage(TestServer() + path, 15000), "") << path;
    std::printf("%s: nothing after %.2f s\n", path, (::GetTickCount64() - start) / 1000.0);
  }
}

// Pictures leave no trace in the user's WinINet cache or cookie jar; other
// requests keep the store as they always did.
TEST(WinInetFetch, PictureDownloadsStayOutOfTheCacheAndTheCookieJar) {
  MORVANE_REQUIRE_HTTP_SERVER();
  WinInetApi api;
  InternetPageFetcher pictures(api);
  // With a null buffer, GetUrlCacheEntryInfoA fails with ERROR_INSUFFICIENT_BUFFER only when an
  // entry exists. A missing entry fails with another error.
  auto cached = [](const std::string& url) {
    DWORD size = 0;
    ::GetUrlCacheEntryInfoA(url.c_str(), nullptr, &size);
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  };
  // Reads the cookies for the server root into a zeroed 4096-byte buffer, so a failed call gives
  // an empty string.
  auto jar = [] {
    char cookies[4096] = {};
    DWORD size = sizeof cookies;
    ::InternetGetCookieA((TestServer() + "/").c_str(), nullptr, cookies, &size);
    return std::string(cookies);
  };
  const std::string general = TestServer() + "/set-cookie/generaljar";
  EXPECT_EQ(FetchPage(api, general).substr(0, 4), "\x89PNG");
  // The general path stores a cache entry and a cookie; the picture path below must store neither.
  EXPECT_TRUE(cached(general));
  EXPECT_NE(jar().find("generaljar=1"), std::string::npos) << jar();

  const std::string picture = TestServer() + "/set-cookie/picturejar";
  EXPECT_EQ(pictures.FetchPage(picture, 5000).substr(0, 4), "\x89PNG");
  EXPECT_FALSE(cached(picture));
  EXPECT_EQ(jar().find("picturejar"), std::string::npos) << jar();
}

TEST(WinInetFetch, SilentServerReleasesTheCallerWithinTheTimeouts) {
  MORVANE_REQUIRE_HTTP_SERVER();
  const Timed t = TimedFetch(TestServer() + "/silent");
  std::printf("silent server: %zu bytes after %.2f s\n", t.body.size(), t.seconds);
  EXPECT_EQ(t.body, "");
  // 35 s bounds the whole fetch, so a server that never answers cannot hold the caller
  // indefinitely.
  EXPECT_LT(t.seconds, 35.0);
}

TEST(WinInetFetch, DribblingServerIsCutAtTheDeadline) {
  MORVANE_REQUIRE_HTTP_SERVER();
  const Timed t = TimedFetch(TestServer() + "/dribble");
  std::printf("dribbling server: %zu bytes after %.2f s\n", t.body.size(), t.seconds);
  // Bytes do arrive from "/dribble", yet a fetch cut at the deadline gives nothing rather than a
  // partial body.
  EXPECT_EQ(t.body, "");
  EXPECT_LT(t.seconds, 35.0);
}

}  // namespace
}  // namespace morvane
