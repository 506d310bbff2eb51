/*
 * Fetches a web server's response headers with a HEAD request through the WinHTTP request COM
 * object, driven by late-bound IDispatch calls, and turns them into a network time away from the
 * caller's thread. WinHttpTimeRequest::start launches a detached thread that runs
 * RequestTimeHeaders and NetworkTimeFromHeaders and leaves the outcome in a shared Exchange.
 * takeResult collects that outcome once, and waitUntilIdle waits for the thread to finish. Both
 * the object and the thread hold the Exchange through a shared_ptr, so a thread that outlives its
 * WinHttpTimeRequest still writes to live state.
 */
#include "schedule/clock_winhttp_win32.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "win32_support.h"
// After <windows.h>.
#include <oleauto.h>
#include <wininet.h>

namespace morvane {
namespace {

// IWinHttpRequest dispatch ids (mingw ships no httprequest.h).
constexpr DISPID kOpen = 1;
constexpr DISPID kSetRequestHeader = 2;
constexpr DISPID kGetAllResponseHeaders = 4;
constexpr DISPID kSend = 5;
constexpr DISPID kOption = 6;
constexpr DISPID kStatus = 7;
constexpr DISPID kResponseBody = 10;
constexpr DISPID kSetTimeouts = 16;
constexpr long kOptionSslErrorIgnoreFlags = 4;

// A VARIANT that clears itself.
struct Variant {
  VARIANT v;
  Variant() { ::VariantInit(&v); }
  explicit Variant(long value) : Variant() {
    v.vt = VT_I4;
    v.lVal = value;
  }
  explicit Variant(bool value) : Variant() {
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  explicit Variant(std::string_view gbk) : Variant() {
    const std::wstring wide = win32::WideFromGbk(gbk);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  // A VT_ERROR holding DISP_E_PARAMNOTFOUND is the COM way to leave out an optional argument; Send
  // gets it in place of a body.
  static Variant Missing() {
    Variant m;
    m.v.vt = VT_ERROR;
    m.v.scode = DISP_E_PARAMNOTFOUND;
    return m;
  }
  // Moving takes the VARIANT's bits and re-initialises the source, so only one of the two clears
  // the BSTR it may own.
  Variant(Variant&& other) noexcept : v(other.v) { ::VariantInit(&other.v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { ::VariantClear(&v); }
};

class Request {
 public:
  explicit Request(IDispatch* object) : object_(object) {}
  explicit operator bool() const { return static_cast<bool>(object_); }

  // Arguments in their natural order.
  bool call(DISPID id, std::vector<Variant> args, VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
    // These are bitwise copies still owned by args, which lives until Invoke returns; IDispatch
    // expects positional arguments from last to first, hence the reversal.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    // COM requires the value of a property put to be passed as the named argument
    // DISPID_PROPERTYPUT.
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    return SUCCEEDED(object_.get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr));
  }
  bool get(DISPID id, VARIANT* result) { return call(id, {}, result, DISPATCH_PROPERTYGET); }

 private:
  win32::ScopedCom<IDispatch> object_;
};

// Returns an IDispatch whose single reference passes to the caller (Request wraps it), or nullptr
// when the ProgID cannot be resolved or creation fails.
IDispatch* CreateRequestObject() {
  CLSID clsid;
  if (FAILED(::CLSIDFromProgID(L"WinHttp.WinHttpRequest.5.1", &clsid))) return nullptr;
  IDispatch* object = nullptr;
  if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return object;
}

}  // namespace

std::optional<std::string> RequestTimeHeaders(const std::string& address) {
  win32::ComApartment apartment;
  std::optional<std::string> headers;
  {
    Request request(CreateRequestObject());
    if (!request) return std::nullopt;
    const long t = kClockTimeoutMs;
    // All four time-outs get kClockTimeoutMs; the result is ignored, so if this fails the object
    // keeps its own defaults.
    request.call(kSetTimeouts, [&] {
      std::vector<Variant> a;
      for (int i = 0; i < 4; ++i) a.emplace_back(t);
      return a;
    }());
    std::vector<Variant> open;
    open.emplace_back(std::string_view("HEAD"));
    open.emplace_back(std::string_view(address));
    // The third Open argument, false, makes the request synchronous, so Send below blocks until an
    // answer arrives or a time-out passes.
    open.emplace_back(false);
    if (!request.call(kOpen, std::move(open))) return std::nullopt;
    std::vector<Variant> option;
    option.emplace_back(kOptionSslErrorIgnoreFlags);
    option.emplace_back(kClockCertificateFlags);
    // The certificate option and the request headers are best effort: a failure in either does not
    // stop the request.
    request.call(kOption, std::move(option), nullptr, DISPATCH_PROPERTYPUT);
    const std::pair<std::string_view, std::string_view> lines[] = {
        {"Accept", "*/*"},
        {"Referer", address},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kClockUserAgent},
    };
    for (const auto& [name, value] : lines) {
      std::vector<Variant> header;
      header.emplace_back(name);
      header.emplace_back(value);
      request.call(kSetRequestHeader, std::move(header));
    }
    std::vector<Variant> send;
    send.push_back(Variant::Missing());
    if (!request.call(kSend, std::move(send))) return std::nullopt;
    Variant body, status, all;
    request.get(kResponseBody, &body.v);
    request.get(kStatus, &status.v);
    // Only a non-null BSTR is kept; its length comes from SysStringLen, and the text is converted
    // to GBK for NetworkTimeFromHeaders.
    if (request.call(kGetAllResponseHeaders, {}, &all.v) && all.v.vt == VT_BSTR && all.v.bstrVal != nullptr) {
      headers = win32::GbkFromWide(std::wstring_view(all.v.bstrVal, ::SysStringLen(all.v.bstrVal)));
    }
  }  // the object goes before the apartment
  return headers;
}

std::optional<CalendarFields> PlatformHttpDate(const std::string& text) {
  SYSTEMTIME st{};
  // The SYSTEMTIME weekday is not used, because the day number is computed again from the date
  // later.
  if (!::InternetTimeToSystemTimeA(text.c_str(), &st, 0)) return std::nullopt;
  return CalendarFields{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

struct WinHttpTimeRequest::Exchange {
  std::mutex mutex;
  std::condition_variable idle;
  bool running = false;
  // An outer nullopt means nothing has ended since the last takeResult, and an inner nullopt means
  // that reading failed; a new result overwrites one that was never taken.
  std::optional<std::optional<NetworkTime>> result;
};

WinHttpTimeRequest::WinHttpTimeRequest(std::string address)
    : address_(std::move(address)), exchange_(std::make_shared<Exchange>()) {}

WinHttpTimeRequest::~WinHttpTimeRequest() = default;

void WinHttpTimeRequest::start() {
  std::lock_guard lock(exchange_->mutex);
  if (exchange_->running) return;
  exchange_->running = true;
  try {
    // The thread copies the shared Exchange and the address, so nothing it touches belongs to this
    // object; it waits on the mutex until start returns.
    std::thread([exchange = exchange_, address = address_] {
      std::optional<NetworkTime> time;
      try {
        if (const std::optional<std::string> headers = RequestTimeHeaders(address)) {
          time = NetworkTimeFromHeaders(*headers, PlatformHttpDate);
        }
      } catch (...) {
        time.reset();
      }
      std::lock_guard done(exchange->mutex);
      exchange->result = time;
      exchange->running = false;
      exchange->idle.notify_all();
    }).detach();
  } catch (...) {
    exchange_->running = false;  // no thread: the next tick tries again
  }
}

std::optional<std::optional<NetworkTime>> WinHttpTimeRequest::takeResult() {
  std::lock_guard lock(exchange_->mutex);
  // std::exchange hands the result out and empties the slot, so each reading is returned only
  // once.
  return std::exchange(exchange_->result, std::nullopt);
}

bool WinHttpTimeRequest::waitUntilIdle(unsigned long ms) {
  std::unique_lock lock(exchange_->mutex);
  // The predicate guards against spurious wake-ups; false means the time-out passed while a
  // reading was still running.
  return exchange_->idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !exchange_->running; });
}

int64_t Win32ElapsedClock::nowMs() { return static_cast<int64_t>(::GetTickCount64()); }

}  // namespace morvane
