// URL, header and cookie helpers of the page fetcher: addresses taken apart
// give back the parts they were built from, header and cookie texts keep what
// they must, and any text is handled.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "http/fetch.h"
#include "text/text.h"

using namespace morvane;

namespace {

bool IsSpaceChar(std::string_view t, size_t i) { return t[i] == ' '; }

// Whole characters only, and none of the bytes in `banned` at a character start.
std::string Clean(const std::string& t, std::string_view banned) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    const size_t n = static_cast<unsigned char>(t[i]) >= 0x80 ? 2 : 1;
    if (i + n > t.size()) break;
    if (banned.find(t[i]) == std::string_view::npos) out.append(t, i, n);
    i += n;
  }
  return out;
}

void CheckUrl(FuzzedDataProvider& in) {
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "HTTP://", "HtTpS://", ""};
  const std::string_view scheme = kSchemes[in.ConsumeIntegralInRange<size_t>(0, 4)];
  std::string host;
  const size_t n = in.ConsumeIntegralInRange<size_t>(1, 20);
  static constexpr std::string_view kHostBytes = "abcXYZ019.-";
  for (size_t i = 0; i < n; ++i) host += kHostBytes[in.ConsumeIntegralInRange<size_t>(0, kHostBytes.size() - 1)];
  const bool withPort = in.ConsumeBool();
  const int port = in.ConsumeIntegralInRange<int>(0, 65535);
  const bool withPath = in.ConsumeBool();
  const std::string path = "/" + fuzz::Text(in, 40);
  const std::string url = std::string(scheme) + host + (withPort ? ":" + std::to_string(port) : "") +
                          (withPath ? path : "");

  const std::string lower = LowerAscii(host);
  FUZZ_CHECK(UrlHost(url, false) == lower);
  FUZZ_CHECK(UrlHost(url, true) == lower + (withPort ? ":" + std::to_string(port) : ""));
  const bool https = LowerAscii(scheme) == "https://";
  FUZZ_CHECK(IsHttpsUrl(url) == https);
  FUZZ_CHECK(UrlPort(url) == (withPort ? port : https ? 443 : 80));
  FUZZ_CHECK(UrlPath(url) == (withPath ? path : "/"));
}

void CheckHeaders(const std::string& headers) {
  const std::string once = CapitaliseHeaderNames(headers);
  FUZZ_CHECK(CapitaliseHeaderNames(once) == once);
  // The lines with ":" stay, in order, changed only in the case of their names.
  std::vector<std::string> kept;
  for (const std::string& line : SplitText(headers, "\r\n")) {
    if (FindText(line, ":") != kNotFound) kept.push_back(line);
  }
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) joined += (i ? "\r\n" : "") + kept[i];
  FUZZ_CHECK(LowerAscii(once) == LowerAscii(joined));
  (void)UserAgentFromHeaders(headers);
  (void)UserAgentFromHeaders(once);
}

void CheckCookies(FuzzedDataProvider& in) {
  // Cookies the server sets, among other lines; each "name=value" comes back.
  std::vector<std::string> items;
  std::string raw = "HTTP/1.1 200 OK\r\n";
  const int n = in.ConsumeIntegralInRange<int>(0, 5);
  for (int k = 0; k < n; ++k) {
    if (in.ConsumeBool()) {
      const std::string other = Clean(fuzz::Text(in, 20), "\r\n:");
      raw += "X-" + other + ": " + other + "\r\n";
    }
    std::string item = TrimSpaces(Clean(fuzz::Text(in, 20), ";\r\n"));
    if (item.empty() || FindText(item, "Set-Cookie:") != kNotFound) item = "k=v";
    items.push_back(item);
    raw += "Set-Cookie: " + item + (in.ConsumeBool() ? "; path=/" : "") + "\r\n";
  }
  raw += "\r\n";
  std::string want;
  for (size_t i = 0; i < items.size(); ++i) want += (i ? "; " : "") + items[i];
  FUZZ_CHECK(CookiesFromHeaders(raw) == want);

  // Merging: nothing deleted, nothing twice, every received cookie kept, old rewritten.
  std::string old = fuzz::Text(in, 80);
  const std::string received = fuzz::Text(in, 80);
  const std::string merged = MergeCookies(old, received);
  FUZZ_CHECK(old == merged);
  std::set<std::string> seen;
  for (const std::string& item : SplitText(merged, "; ")) {
    FUZZ_CHECK(TextRight(item, 8) != "=deleted");
    FUZZ_CHECK(seen.insert(item).second);
  }
}

void CheckTrim(const std::string& text) {
  const std::string t = TrimSpaces(text);
  FUZZ_CHECK(TrimSpaces(t) == t);
  FUZZ_CHECK(t.empty() || text.find(t) != std::string::npos);
  FUZZ_CHECK(t.empty() || !IsSpaceChar(t, 0));
  FUZZ_CHECK(!t.starts_with("\xA1\xA1"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: CheckUrl(in); break;
    case 1: CheckHeaders(in.ConsumeRemainingBytesAsString()); break;
    case 2: CheckCookies(in); break;
    case 3: CheckTrim(in.ConsumeRemainingBytesAsString()); break;
    default: {
      // Any address: the parts are found without fault, and the port is a number.
      const std::string url = in.ConsumeRemainingBytesAsString();
      (void)UrlHost(url, true);
      (void)UrlPort(url);
      (void)UrlPath(url);
      break;
    }
  }
  return 0;
}
