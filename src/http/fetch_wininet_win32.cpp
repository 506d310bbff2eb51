/*
 * Forwards each InternetApi call to the synchronous ANSI WinINet functions, casting the opaque
 * handles to HINTERNET and back. Each string_view is first copied into a std::string, because
 * WinINet needs zero-terminated text and these copies stay alive for the whole call. Reads first
 * ask how much data has arrived, and the two header queries turn WinINet's text buffers into an
 * optional number or an optional byte string.
 */
#include "http/fetch_wininet_win32.h"

#include <vector>

#include "win32_support.h"
// After <windows.h>.
#include <wininet.h>

namespace morvane {

InternetApi::Handle WinInetApi::open(std::string_view agent, uint32_t accessType, std::string_view proxyName) {
  const std::string a(agent), p(proxyName);
  // The bypass list is empty and the flags are 0, which opens a synchronous session. The proxy
  // name is passed as given, even when empty, and accessType decides whether WinINet uses it.
  return ::InternetOpenA(a.c_str(), accessType, p.c_str(), "", 0);
}

InternetApi::Handle WinInetApi::connect(Handle root, std::string_view host, uint16_t port) {
  const std::string h(host);
  // Uses an empty user name and password, no flags and context 0.
  return ::InternetConnectA(static_cast<HINTERNET>(root), h.c_str(), port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
}

InternetApi::Handle WinInetApi::openRequest(Handle connection, std::string_view verb, std::string_view path,
                                            uint32_t flags) {
  const std::string v(verb), p(path);
  // No referrer and no accept-type list are given; all header text goes in later, at send time.
  return ::HttpOpenRequestA(static_cast<HINTERNET>(connection), v.c_str(), p.c_str(), "HTTP/1.1", nullptr, nullptr,
                            flags, 0);
}

bool WinInetApi::setOption(Handle handle, uint32_t option, uint32_t value) {
  DWORD v = value;
  return ::InternetSetOptionA(static_cast<HINTERNET>(handle), option, &v, sizeof v) != FALSE;
}

bool WinInetApi::send(Handle request, std::string_view headers, std::optional<std::string_view> body) {
  std::string h(headers);
  std::string b = body ? std::string(*body) : std::string();
  // Empty headers go as a null pointer. A nullopt body sends a null pointer with size 0, while a
  // present but empty body sends a non-null pointer with size 0.
  return ::HttpSendRequestA(static_cast<HINTERNET>(request), h.empty() ? nullptr : h.c_str(),
                            static_cast<DWORD>(h.size()), body ? b.data() : nullptr,
                            static_cast<DWORD>(b.size())) != FALSE;
}

bool WinInetApi::read(Handle request, char* buffer, uint32_t size, uint32_t& got) {
  got = 0;
  // A synchronous InternetReadFile waits until the whole buffer is filled (Wine
  // does), so a server sending a byte a second would hold one read for minutes.
  // Asking for what has arrived first keeps every wait under the receive time-out.
  DWORD available = 0;
  if (!::InternetQueryDataAvailable(static_cast<HINTERNET>(request), &available, 0, 0)) return false;
  // Example: with size 1024 and 300 bytes waiting, the read asks for 300. When none are reported,
  // the full size is asked for.
  if (available > 0 && available < size) size = available;
  DWORD n = 0;
  // A count larger than the size asked for is treated as a failed read rather than trusted.
  if (!::InternetReadFile(static_cast<HINTERNET>(request), buffer, size, &n) || n > size) return false;
  got = n;
  return true;
}

std::optional<uint64_t> WinInetApi::contentLength(Handle request) {
  char text[32] = {};
  // One byte short of the buffer, so the answer always fits with its terminating zero; the length
  // that comes back excludes that zero.
  DWORD length = sizeof text - 1;
  if (!::HttpQueryInfoA(static_cast<HINTERNET>(request), HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr) ||
      length == 0) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (DWORD i = 0; i < length; ++i) {
    // Only plain digits count, so an empty, signed or spaced value gives nullopt. The bound
    // rejects any value for which value*10+9 could pass UINT64_MAX.
    if (text[i] < '0' || text[i] > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return value;
}

std::optional<std::string> WinInetApi::rawHeaders(Handle request, uint32_t capacity) {
  std::vector<char> buffer(capacity, '\0');
  DWORD length = capacity;
  if (!::HttpQueryInfoA(static_cast<HINTERNET>(request), HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length,
                        nullptr)) {
    return std::nullopt;
  }
  // The text ends at the first zero byte, or at the capacity when there is none.
  size_t n = 0;
  while (n < buffer.size() && buffer[n] != '\0') ++n;
  return std::string(buffer.data(), n);
}

void WinInetApi::close(Handle handle) { ::InternetCloseHandle(static_cast<HINTERNET>(handle)); }

// GetTickCount64 counts milliseconds since start-up and, unlike the 32-bit tick count, does not
// wrap within any real run.
int64_t WinInetApi::steadyMilliseconds() { return static_cast<int64_t>(::GetTickCount64()); }

}  // namespace morvane
