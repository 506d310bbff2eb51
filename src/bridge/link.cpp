/*
 * Keeps one OneBot WebSocket connection alive on its own thread and matches action replies to
 * calls by echo number. All mutable state is handled on that thread's io_context. callAsync posts
 * a call, and submit sends it, parks it until the link is up, or fails it. send files it in
 * pending_ and outbox_ with a timeout, write sends one frame at a time, and read hands each
 * message to frame(). A generation counter, raised on every connect and loss, makes handlers of
 * older streams do nothing. After a loss, retry reconnects with a doubling delay.
 */
#include "bridge/link.h"

#include <algorithm>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace morvane::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The limit for the TCP connect and, through the stream's timeout option, for the WebSocket
// handshake.
constexpr auto kStepTimeout = 10s;
// Reconnect delays start at one second and double after each attempt up to 30 s: 1, 2, 4, 8, 16,
// 30, 30 seconds.
constexpr auto kFirstRetry = 1s;
constexpr auto kLastRetry = 30s;
// Large enough for any message QQ carries, pictures included as base64.
constexpr size_t kMaxFrameBytes = 64u << 20;

// One action call's life: created by callAsync, numbered by send, and answered at most once
// through complete, by whichever of reply, timeout, loss or stop comes first.
struct Call {
  std::string action;
  json params;
  bool waitForLink = false;
  std::function<void(ActionReply)> done;
  std::function<void()> written_;  // once, after the first whole write of its frame
  // Matched against the echo of the reply, and assigned anew each time the call is sent.
  int64_t echo = 0;
  // Set when the write starts, not when it ends, so lost() treats a frame that may have partly
  // gone out as sent.
  bool written = false;
  // The action timeout, cancelled by complete and dropped when the call is requeued after a loss.
  std::unique_ptr<asio::steady_timer> timer;
};

// Builds a reply that carries only an error text.
ActionReply Failed(std::string why) {
  ActionReply reply;
  reply.error = std::move(why);
  return reply;
}

}  // namespace

class Link::Impl {
 public:
  // The work guard keeps ioc_.run() from returning while no operation is outstanding; stop
  // releases it.
  Impl(LinkOptions options, LinkHandlers handlers)
      : options_(std::move(options)),
        handlers_(std::move(handlers)),
        work_(asio::make_work_guard(ioc_)),
        resolver_(ioc_),
        retryTimer_(ioc_),
        watchdog_(ioc_) {}

  ~Impl() { stop(); }

  // connect is posted, so it runs on the link thread like every other handler.
  void start() {
    asio::post(ioc_, [this] { connect(); });
    thread_ = std::thread([this] { ioc_.run(); });
  }

  void callAsync(std::string_view action, const json& params, bool waitForLink,
                 std::function<void(ActionReply)> done, std::function<void()> written = nullptr) {
    // Checked on the caller's thread: once stop has begun, the call is answered at once without
    // touching the link's state.
    if (closed_.load()) {
      done(Failed("stopping"));
      return;
    }
    auto call = std::make_shared<Call>();
    call->action = std::string(action);
    call->params = params;
    call->waitForLink = waitForLink;
    call->done = std::move(done);
    call->written_ = std::move(written);
    // Queue state is only touched on the link thread, so the call is handed over by post.
    asio::post(ioc_, [this, call] { submit(call); });
  }

  // Unlike stop, this keeps the connection and the calls already sent running so their answers can
  // still arrive; only calls waiting for the link fail. It waits at most 5 s for the link thread
  // to do this.
  void beginStop() {
    auto doneStopping = std::make_shared<std::promise<void>>();
    auto finished = doneStopping->get_future();
    asio::post(ioc_, [this, doneStopping] {
      stopping_ = true;
      retryTimer_.cancel();
      for (auto& call : waiting_) complete(*call, Failed("stopping: not sent"));
      waiting_.clear();
      doneStopping->set_value();
    });
    if (thread_.joinable()) finished.wait_for(5s);
  }

  void stop() {
    // closed_.exchange lets only the first stop proceed, and without a running thread there is
    // nothing to shut down.
    if (!thread_.joinable() || closed_.exchange(true)) return;
    asio::post(ioc_, [this] {
      stopping_ = true;
      retryTimer_.cancel();
      watchdog_.cancel();
      resolver_.cancel();
      for (auto& call : waiting_) complete(*call, Failed("stopping: not sent"));
      waiting_.clear();
      failPending("stopping");
      // Releasing the guard lets run() return once the close below has finished.
      work_.reset();
      if (ws_ && connected_) {
        connected_ = false;
        // Raising the generation makes this stream's read and write handlers do nothing when the
        // close cancels them.
        ++generation_;
        // The close handshake is bounded to 2 s, and its handler then stops the context.
        beast::get_lowest_layer(*ws_).expires_after(2s);
        ws_->async_close(websocket::close_code::normal, [this](beast::error_code) { ioc_.stop(); });
      } else {
        ioc_.stop();
      }
    });
    // A close that hangs is cut short.
    auto joined = std::async(std::launch::async, [this] { thread_.join(); });
    // If the thread has not ended after 3 s, stopping the context forces run() to return.
    if (joined.wait_for(3s) != std::future_status::ready) {
      ioc_.stop();
      joined.wait();
    }
    // Actions posted while the thread was ending still get their answer.
    ioc_.restart();
    ioc_.poll();
  }

 private:
  using Stream = websocket::stream<beast::tcp_stream>;

  void log(std::string line) {
    if (handlers_.log) handlers_.log(std::move(line));
  }

  // Swapping out the callback makes a second completion a no-op, for example a reply that arrives
  // as the timeout fires.
  void complete(Call& call, ActionReply reply) {
    if (call.timer) call.timer->cancel();
    if (auto done = std::exchange(call.done, nullptr)) done(std::move(reply));
  }

  void failPending(const std::string& why) {
    for (auto& [echo, call] : pending_) complete(*call, Failed(why));
    pending_.clear();
    // Every outbox entry is also in pending_, so failing pending_ already covers them.
    outbox_.clear();
  }

  // While the link is down, calls that do not wait for it fail at once with "link down".
  void submit(const std::shared_ptr<Call>& call) {
    if (stopping_) {
      complete(*call, Failed("stopping: not sent"));
    } else if (connected_) {
      send(call);
    } else if (call->waitForLink) {
      waiting_.push_back(call);
    } else {
      complete(*call, Failed("link down"));
    }
  }

  void send(const std::shared_ptr<Call>& call) {
    // Echo numbers start at 1 and are never reused, even across reconnects, so a late reply to a
    // call from a lost connection matches nothing.
    call->echo = ++nextEcho_;
    call->written = false;
    pending_[call->echo] = call;
    call->timer = std::make_unique<asio::steady_timer>(ioc_, options_.actionTimeout);
    // The timer acts only if this call is still pending under this echo; it then drops the call
    // from both queues and fails it.
    call->timer->async_wait([this, call, echo = call->echo](beast::error_code ec) {
      if (ec) return;
      const auto it = pending_.find(echo);
      if (it == pending_.end() || it->second != call) return;
      pending_.erase(it);
      std::erase(outbox_, call);
      complete(*call, Failed("no answer within " + std::to_string(options_.actionTimeout.count()) + " ms"));
    });
    outbox_.push_back(call);
    write();
  }

  void write() {
    // Only one async_write may be outstanding on a Beast WebSocket stream, so writes are chained
    // through writing_.
    if (writing_ || outbox_.empty() || !connected_) return;
    writing_ = true;
    auto call = outbox_.front();
    call->written = true;
    auto frame = std::make_shared<std::string>(ActionFrame(call->action, call->params, call->echo));
    ws_->text(true);
    ws_->async_write(asio::buffer(*frame), [this, frame, call, generation = generation_](beast::error_code ec,
                                                                                          size_t) {
      // A completion from a replaced connection must not touch the current queues.
      if (generation != generation_) return;
      writing_ = false;
      std::erase(outbox_, call);
      // The call has left outbox_ but stays in pending_, so lost() fails it as possibly sent.
      if (ec) return lost("write: " + ec.message());
      // The written callback runs once, and only after a complete write.
      if (auto written = std::exchange(call->written_, nullptr)) written();
      write();
    });
  }

  void connect() {
    if (stopping_) return;
    // The new generation silences every handler still queued for the previous stream.
    const uint64_t generation = ++generation_;
    // Old streams are kept alive because their cancelled handlers may still run and refer to them;
    // only the four most recent are kept.
    if (ws_) graveyard_.push_back(std::move(ws_));
    if (graveyard_.size() > 4) graveyard_.erase(graveyard_.begin());
    ws_ = std::make_unique<Stream>(ioc_);
    resolver_.async_resolve(
        options_.address.host, options_.address.port,
        [this, generation](beast::error_code ec, tcp::resolver::results_type results) {
          if (generation != generation_) return;
          if (ec) return retry("resolve: " + ec.message());
          beast::get_lowest_layer(*ws_).expires_after(kStepTimeout);
          beast::get_lowest_layer(*ws_).async_connect(
              results, [this, generation](beast::error_code ec, const tcp::endpoint&) {
                if (generation != generation_) return;
                if (ec) return retry("connect: " + ec.message());
                handshake(generation);
              });
        });
  }

  void handshake(uint64_t generation) {
    // The TCP timeout is turned off because from here the WebSocket timeout option below governs
    // the handshake.
    beast::get_lowest_layer(*ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kStepTimeout;
    // There is no idle timeout and no pinging: liveness is judged by watch() from the server's
    // heartbeat frames.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_->set_option(timeouts);
    ws_->set_option(websocket::stream_base::decorator([token = options_.token](websocket::request_type& request) {
      request.set(http::field::user_agent, "morvane-bridge");
      if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
    }));
    ws_->read_message_max(kMaxFrameBytes);
    // Cleared so that the status read on a refused upgrade belongs to this handshake.
    response_ = {};
    const std::string host = options_.address.host + ":" + options_.address.port;
    ws_->async_handshake(response_, host, options_.address.target, [this, generation](beast::error_code ec) {
      if (generation != generation_) return;
      if (ec == websocket::error::upgrade_declined) {
        const unsigned status = response_.result_int();
        // A 401 or 403 means the token is missing or wrong, which retrying cannot change. So
        // reconnecting stops and onFatal is told.
        if (status == 401 || status == 403) {
          stopping_ = true;
          if (handlers_.onFatal) {
            handlers_.onFatal("the server refused the token (HTTP " + std::to_string(status) +
                              (status == 401 ? ": no token given" : ": wrong token") + ")");
          }
          return;
        }
        return retry("handshake refused with HTTP " + std::to_string(status));
      }
      if (ec) return retry("handshake: " + ec.message());
      connected(generation);
    });
  }

  void connected(uint64_t generation) {
    connected_ = true;
    // A successful connection resets the reconnect delay to 1 s.
    backoff_ = kFirstRetry;
    // Zero disables the heartbeat check until a heartbeat frame gives an interval.
    heartbeatMs_ = 0;
    lastHeard_ = Clock::now();
    log("已连接 " + options_.address.host + ":" + options_.address.port);
    buffer_.clear();
    read(generation);
    watch(generation);

    // get_login_info goes out first on every connection so the account id reaches onLogin. A
    // failure is only logged.
    auto login = std::make_shared<Call>();
    login->action = "get_login_info";
    login->params = json::object();
    login->done = [this](ActionReply reply) {
      if (!reply.ok() || !reply.data.is_object() || !reply.data.contains("user_id")) {
        log("get_login_info 失败: " + reply.error);
        return;
      }
      if (const auto id = IdFromJson(reply.data["user_id"]); id && handlers_.onLogin) handlers_.onLogin(*id);
    };
    send(login);
    // Calls that waited for the link are sent after the login call, in the order they arrived.
    std::deque<std::shared_ptr<Call>> due;
    due.swap(waiting_);
    for (auto& call : due) send(call);
  }

  void read(uint64_t generation) {
    ws_->async_read(buffer_, [this, generation](beast::error_code ec, size_t) {
      if (generation != generation_) return;
      if (ec) return lost("read: " + ec.message());
      // Each message is copied out and the buffer emptied before dispatch, so the next read starts
      // from an empty buffer.
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      frame(text);
      // Reading continues only if handling this frame did not end or replace the connection.
      if (generation == generation_) read(generation);
    });
  }

  void frame(std::string_view text) {
    // Any frame, not only a heartbeat, counts as a sign of life for watch().
    lastHeard_ = Clock::now();
    Frame parsed = ParseFrame(text);
    if (parsed.kind == FrameKind::reply) {
      const auto echo = EchoOf(parsed.body);
      const auto it = echo ? pending_.find(*echo) : pending_.end();
      if (it == pending_.end()) return;  // late answer to an action already given up
      auto call = it->second;
      pending_.erase(it);
      complete(*call, ReplyFromFrame(parsed.body));
      return;
    }
    if (parsed.kind == FrameKind::heartbeat) {
      if (parsed.heartbeatInterval > 0) heartbeatMs_ = parsed.heartbeatInterval;
      return;
    }
    if (handlers_.onEvent) handlers_.onEvent(parsed);
  }

  // Checks every 500 ms. With a 5000 ms interval, the link is dropped once more than 10 s pass
  // without any frame, detected up to about 500 ms late.
  void watch(uint64_t generation) {
    watchdog_.expires_after(500ms);
    watchdog_.async_wait([this, generation](beast::error_code ec) {
      if (ec || generation != generation_) return;
      if (heartbeatMs_ > 0 && Clock::now() - lastHeard_ > 2 * std::chrono::milliseconds(heartbeatMs_)) {
        return lost("no heartbeat for two intervals");
      }
      watch(generation);
    });
  }

  void lost(const std::string& why) {
    // The generation is raised first, so this stream's handlers that run after the close do
    // nothing.
    ++generation_;
    connected_ = false;
    writing_ = false;
    watchdog_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
    log("连接断开: " + why);
    // Frames never written go out after the reconnect; written ones may have been posted.
    for (auto& call : outbox_) {
      if (call->written) continue;
      pending_.erase(call->echo);
      if (call->timer) call->timer->cancel();
      call->timer.reset();
      if (call->waitForLink && !stopping_) {
        waiting_.push_back(call);
      } else {
        complete(*call, Failed("link lost: not sent"));
      }
    }
    outbox_.clear();
    // Written but unanswered: the implementation may well have taken it, and
    // OneBot 11 gives no way to ask. Sending it again could post it twice, so
    // it ends as a failed post whose outcome is unknown.
    for (auto& [echo, call] : pending_) complete(*call, Failed("link lost after sending: 结果未知"));
    pending_.clear();
    // An empty reason skips the failure log line and leaves only the wait message.
    retry(std::string());
  }

  void retry(const std::string& why) {
    // This also stops reconnecting after a refused token, because that path sets stopping_.
    if (stopping_) return;
    if (!why.empty()) log("连接失败: " + why);
    // The delay is logged in whole seconds.
    log("重连等待 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(backoff_).count()) + " 秒");
    retryTimer_.expires_after(backoff_);
    // The delay doubles after being armed, so this attempt uses the current value; 16 s is
    // followed by 30 s, not 32 s.
    backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, kLastRetry);
    retryTimer_.async_wait([this](beast::error_code ec) {
      if (!ec) connect();
    });
  }

  LinkOptions options_;
  LinkHandlers handlers_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  tcp::resolver resolver_;
  asio::steady_timer retryTimer_;
  asio::steady_timer watchdog_;
  std::unique_ptr<Stream> ws_;
  std::vector<std::unique_ptr<Stream>> graveyard_;  // closed streams whose handlers may still run
  beast::flat_buffer buffer_;
  websocket::response_type response_;
  std::thread thread_;
  // The only member that callers' threads read.
  std::atomic<bool> closed_{false};

  // Touched on the link's thread only.
  bool connected_ = false;
  bool stopping_ = false;
  bool writing_ = false;
  uint64_t generation_ = 0;
  int64_t nextEcho_ = 0;
  std::chrono::milliseconds backoff_ = kFirstRetry;
  int64_t heartbeatMs_ = 0;
  Clock::time_point lastHeard_;
  std::map<int64_t, std::shared_ptr<Call>> pending_;
  std::deque<std::shared_ptr<Call>> waiting_;
  std::deque<std::shared_ptr<Call>> outbox_;
};

Link::Link(LinkOptions options, LinkHandlers handlers)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handlers))) {}

Link::~Link() = default;

void Link::start() { impl_->start(); }

// Blocks the calling thread until the call's done callback runs. It must not be used from the
// link's own handlers, because that thread produces the answer.
ActionReply Link::call(std::string_view action, const json& params, bool waitForLink) {
  auto promise = std::make_shared<std::promise<ActionReply>>();
  auto future = promise->get_future();
  impl_->callAsync(action, params, waitForLink, [promise](ActionReply reply) { promise->set_value(std::move(reply)); });
  return future.get();
}

// The same as Impl::callAsync, with the two callbacks passed in the other order.
void Link::callAsync(std::string_view action, const json& params, bool waitForLink, std::function<void()> written,
                     std::function<void(ActionReply)> done) {
  impl_->callAsync(action, params, waitForLink, std::move(done), std::move(written));
}

void Link::beginStop() { impl_->beginStop(); }

void Link::stop() { impl_->stop(); }

}  // namespace morvane::bridge
