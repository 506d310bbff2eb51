/*
 * Performs blocking GET and HEAD requests over TCP or TLS with Beast, running each hop on a fresh
 * io_context that the calling thread drives itself. HttpRequest follows redirects within one
 * overall deadline. RequestOnce resolves, connects, does the TLS handshake for https and hands the
 * stream to Exchange. Step runs each asynchronous operation until it completes or its deadline
 * passes. Failures show only as an HttpResult whose answered flag stays false, and the page
 * fetcher and network clock merely set limits and interpret that result.
 */
#include "bridge/http_client.h"

#include <algorithm>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <cctype>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "bridge/onebot.h"
#include "host/codes.h"
#include "text/text.h"

namespace morvane::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Runs one asynchronous step on the caller's own io_context until it ends or
// the deadline passes. Objects of an abandoned step are closed by their owners.
template <typename Start>
bool Step(asio::io_context& ioc, Clock::time_point deadline, Start start) {
  bool done = false;
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  // A previous run that ran out of work leaves the context stopped; restart lets run_one_until
  // process handlers again.
  ioc.restart();
  while (!done && Clock::now() < deadline) {
    // run_one_until returns 0 when the deadline passes or no work remains, and either way the step
    // is abandoned with done still false.
    if (ioc.run_one_until(deadline) == 0) break;
  }
  // Returns true only when the completion handler ran and reported no error.
  return done && !result;
}

template <typename Stream>
bool Exchange(asio::io_context& ioc, Stream& stream, const Address& address, bool head, const HttpLimits& limits,
              Clock::time_point deadline, HttpResult& result) {
  auto& lowest = beast::get_lowest_layer(stream);
  http::request<http::empty_body> request{head ? http::verb::head : http::verb::get, address.target, 11};
  request.set(http::field::host, address.host);
  request.set(http::field::user_agent, std::string(kClockUserAgent));
  request.set(http::field::accept, "*/*");
  request.set(http::field::connection, "close");
  // Sending gets the shorter of one step timeout and the overall deadline. The read below is
  // bounded only by the overall deadline, so a slow body may use all the remaining time.
  lowest.expires_at(std::min(Clock::now() + limits.stepTimeout, deadline));
  if (!Step(ioc, deadline, [&](auto handler) { http::async_write(stream, request, handler); })) return false;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(limits.maxBody);
  parser.header_limit(64 * 1024);
  // HEAD answers may carry a Content-Length without any body, so the parser must not wait for one.
  if (head) parser.skip(true);
  lowest.expires_at(deadline);
  if (!Step(ioc, deadline, [&](auto handler) { http::async_read(stream, buffer, parser, handler); })) return false;
  const auto& response = parser.get();
  // Set only after a whole response was parsed; a failed or timed-out read, or a body over
  // maxBody, leaves it false.
  result.answered = true;
  result.status = response.result_int();
  // Headers are flattened to "Name: value\r\n" lines so that HeaderValue and the clock code can
  // search them as text.
  for (const auto& field : response) {
    result.headers += std::string(field.name_string());
    result.headers += ": ";
    result.headers += std::string(field.value());
    result.headers += "\r\n";
  }
  result.body = response.body();
  return true;
}

HttpResult RequestOnce(const Address& address, bool head, const HttpLimits& limits, Clock::time_point deadline) {
  HttpResult result;
  // Each attempt has its own io_context, so nothing left from an abandoned hop can run during the
  // next one.
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  tcp::resolver::results_type endpoints;
  if (!Step(ioc, deadline, [&](auto handler) {
        resolver.async_resolve(address.host, address.port,
                               [&endpoints, handler](beast::error_code ec, tcp::resolver::results_type found) mutable {
                                 endpoints = std::move(found);
                                 handler(ec);
                               });
      })) {
    return result;
  }
  // Connecting gets its own step budget, counted from the end of the resolve.
  const auto stepDeadline = std::min(Clock::now() + limits.stepTimeout, deadline);
  if (address.scheme == "https") {
    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    context.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, context);
    // Sets the SNI name so the server can choose the certificate for this host. A failure here
    // ends the attempt unanswered.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str())) return result;
    // Besides the chain check against the default store, the certificate must name the requested
    // host.
    stream.set_verify_callback(ssl::host_name_verification(address.host));
    beast::get_lowest_layer(stream).expires_at(stepDeadline);
    if (!Step(ioc, deadline, [&](auto handler) {
          beast::get_lowest_layer(stream).async_connect(
              endpoints, [handler](beast::error_code ec, const tcp::endpoint&) mutable { handler(ec); });
        })) {
      return result;
    }
    beast::get_lowest_layer(stream).expires_at(std::min(Clock::now() + limits.stepTimeout, deadline));
    if (!Step(ioc, deadline, [&](auto handler) { stream.async_handshake(ssl::stream_base::client, handler); })) {
      return result;
    }
    // The outcome is carried in result, so Exchange's return value is not needed here.
    Exchange(ioc, stream, address, head, limits, deadline, result);
    return result;
  }
  beast::tcp_stream stream(ioc);
  stream.expires_at(stepDeadline);
  if (!Step(ioc, deadline, [&](auto handler) {
        stream.async_connect(endpoints, [handler](beast::error_code ec, const tcp::endpoint&) mutable { handler(ec); });
      })) {
    return result;
  }
  Exchange(ioc, stream, address, head, limits, deadline, result);
  return result;
}

// Matches the first header line whose name equals the given one, ignoring case, and is followed
// directly by ':'. Leading spaces of the value are dropped. For "Location", "location: /a" gives
// "/a", while "Location : /a" does not match.
std::string HeaderValue(std::string_view headers, std::string_view name) {
  for (const std::string& line : SplitText(headers, "\r\n")) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
      std::string_view value = std::string_view(line).substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

}  // namespace

HttpResult HttpRequest(std::string_view url, bool head, const HttpLimits& limits) {
  try {
    const auto deadline = Clock::now() + limits.wholeTimeout;
    std::string current(url);
    // A maxRedirects of 5 allows up to six requests. A redirect on the sixth ends the loop with an
    // empty result.
    for (int hop = 0; hop <= limits.maxRedirects; ++hop) {
      const std::optional<Address> address = ParseAddress(current);
      // Unparseable addresses and WebSocket addresses give an empty, unanswered result.
      if (!address || address->scheme == "ws") return {};
      HttpResult result = RequestOnce(*address, head, limits, deadline);
      // Any status outside 3xx, and any attempt with no answer, is returned as it is.
      if (!result.answered || result.status < 300 || result.status >= 400) return result;
      const std::string location = HeaderValue(result.headers, "Location");
      // A redirect without a Location header is returned as the final answer.
      if (location.empty()) return result;
      if (location.front() == '/') {
        current = address->scheme + "://" + address->host + ":" + address->port + location;
      } else {
        current = location;
      }
    }
    return {};
  } catch (...) {
    return {};
  }
}

std::string BeastPageFetcher::FetchPage(std::string_view url, int64_t timeLimitMs) {
  // The same bounds as the DLL's picture request: the whole call within the
  // composer's remaining time and at most kReadDeadlineMs, the body within kMaxBodyBytes.
  HttpLimits limits;
  // Example: a limit of 0 or less becomes 1 ms, and one above kReadDeadlineMs is cut to it. Each
  // step gets at most kStepTimeoutMs and never more than the whole call.
  const int64_t whole = std::clamp<int64_t>(timeLimitMs, 1, kReadDeadlineMs);
  limits.wholeTimeout = std::chrono::milliseconds(whole);
  limits.stepTimeout = std::chrono::milliseconds(std::min<int64_t>(whole, kStepTimeoutMs));
  limits.maxBody = kMaxBodyBytes;
  HttpResult result = HttpRequest(unescapeText(url), false, limits);
  // Any non-2xx answer gives empty bytes, including a redirect answer returned after the hops ran
  // out.
  if (!result.answered || result.status < 200 || result.status >= 300) return {};
  return std::move(result.body);
}

std::optional<NetworkTime> BeastNetworkClock::networkTime() {
  HttpLimits limits;
  limits.stepTimeout = std::chrono::milliseconds(kClockTimeoutMs);
  limits.wholeTimeout = std::chrono::milliseconds(kClockTimeoutMs);
  const HttpResult result = HttpRequest(address_, true, limits);
  // Any status counts here: the Date header is read from error responses too.
  if (!result.answered) return std::nullopt;
  return NetworkTimeFromHeaders(result.headers, [](const std::string& text) { return ParseHttpDate(text); });
}

}  // namespace morvane::bridge
