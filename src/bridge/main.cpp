// morvane-bridge: the Morvane core in front of a OneBot 11 implementation.
//
//   morvane-bridge --url ws://127.0.0.1:3001 --token T --data DIR
//
// Runs in the foreground and logs one line per event to standard output.
// SIGINT or SIGTERM stops it: new events and posts waiting for the link are
// dropped, a post already written gets its answer (at most the action
// time-out), queued posts are dropped and counted, then the link closes.
// Settings are saved by each owner command as a whole file, so a stop never
// leaves half a file.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge_core.h"
#include "bridge/link.h"
#include "text/text.h"

namespace {

using namespace morvane;
using namespace morvane::bridge;

constexpr const char* kUsage =
    "usage: morvane-bridge --url ws://HOST:PORT[/] --data DIR [--token TOKEN] [--action-timeout SECONDS]\n";
constexpr size_t kMaxPrintedBytes = 4000;

struct Options {
  LinkOptions link;
  std::string dataDir;
};

[[noreturn]] void ConfigError(const std::string& line) {
  std::fprintf(stderr, "morvane-bridge: %s\n%s", line.c_str(), kUsage);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::optional<std::string> url;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) ConfigError("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--url") {
      url = value;
    } else if (arg == "--token") {
      options.link.token = value;
    } else if (arg == "--data") {
      options.dataDir = value;
    } else if (arg == "--action-timeout") {
      const int64_t seconds = TextToInt(value);
      if (seconds < 1 || seconds > 55) ConfigError("--action-timeout takes 1 to 55 seconds");
      options.link.actionTimeout = std::chrono::seconds(seconds);
    } else {
      ConfigError("unknown option " + arg);
    }
  }
  if (!url) ConfigError("--url is required");
  const std::optional<Address> address = ParseAddress(*url);
  if (!address || address->scheme != "ws") ConfigError("--url must be ws://HOST:PORT/, not " + *url);
  options.link.address = *address;
  if (options.dataDir.empty()) ConfigError("--data is required");
  while (options.dataDir.size() > 1 && options.dataDir.back() == '/') options.dataDir.pop_back();
  struct stat info {};
  if (::stat(options.dataDir.c_str(), &info) != 0) {
    if (::mkdir(options.dataDir.c_str(), 0700) != 0) {
      ConfigError("cannot create the data folder " + options.dataDir + ": " + std::strerror(errno));
    }
  } else if (!S_ISDIR(info.st_mode)) {
    ConfigError(options.dataDir + " is not a folder");
  }
  return options;
}

// Cut at a character boundary so a long row stays valid UTF-8.
std::string_view Shortened(std::string_view text) {
  if (text.size() <= kMaxPrintedBytes) return text;
  size_t cut = kMaxPrintedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void PrintRow(const LogRow& row) {
  std::string line = row.time + "\t" + row.kind + "\t";
  const std::string_view text = Shortened(row.text);
  line += text;
  if (text.size() < row.text.size()) line += "…(" + std::to_string(row.text.size()) + " bytes)";
  // A worker's row follows its post on the same thread: say when that post failed.
  if (row.kind == "转发群" || row.kind == "转发好友") {
    switch (LastPostOutcomeOnThisThread()) {
      case PostOutcome::failed:
        line += "\t[未发送]";
        break;
      case PostOutcome::unanswered:
        line += "\t[待回答]";
        break;
      case PostOutcome::unknown:
        line += "\t[结果未知]";
        break;
      case PostOutcome::sent:
        break;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  if (!StartPictureLibrary(argv[0])) {
    std::fprintf(stderr, "morvane-bridge: libvips could not start\n");
    return 1;
  }

  // Signals are taken by the main thread alone, with sigtimedwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  SystemLocalClock localClock;
  RunLog log(localClock, kBridgeLogBytes);
  log.setObserver({[](const LogRow& row) { PrintRow(row); }, nullptr});

  std::atomic<bool> fatal{false};
  std::mutex fatalMutex;
  std::string fatalText;
  EventThread* events = nullptr;
  BridgeCore* core = nullptr;
  RecentMessages recent;

  LinkHandlers handlers;
  handlers.onEvent = [&](Frame& frame) {
    switch (frame.kind) {
      case FrameKind::message:
        if (!recent.firstTime(frame.message)) return;
        if (frame.message.selfId != 0 && core->host().robotAccount() == 0) {
          core->host().setRobotAccount(frame.message.selfId);
        }
        events->push(std::move(frame.message));
        return;
      case FrameKind::lifecycle:
        log.appendLog("连接", "lifecycle " + frame.body.value("sub_type", std::string()));
        return;
      case FrameKind::invalid:
        log.appendLog("事件", "无效的帧: " + frame.reason);
        return;
      default:
        return;  // the robot's own messages, notices, requests
    }
  };
  handlers.onLogin = [&](int64_t account) {
    core->host().setRobotAccount(account);
    log.appendLog("连接", "机器人账号 " + std::to_string(account));
  };
  handlers.log = [&](std::string line) { log.appendLog("连接", line); };
  handlers.onFatal = [&](std::string line) {
    std::lock_guard lock(fatalMutex);
    fatalText = std::move(line);
    fatal.store(true);
  };

  Link link(options.link, std::move(handlers));
  BridgeCore bridgeCore(options.dataDir, link, log);
  core = &bridgeCore;
  bridgeCore.start();
  EventThread eventThread(bridgeCore, log);
  events = &eventThread;
  BeastNetworkClock networkClock(bridgeCore.publisher().timeSource);
  ScheduleThread schedule(bridgeCore, networkClock);

  log.appendLog("启动", "morvane-bridge " + options.link.address.host + ":" + options.link.address.port +
                          " 数据目录 " + options.dataDir);
  link.start();

  int signal = 0;
  while (!fatal.load()) {
    const timespec wait{0, 200 * 1000 * 1000};
    signal = sigtimedwait(&stopSignals, nullptr, &wait);
    if (signal > 0) break;
  }

  log.appendLog("停止", signal > 0 ? std::string("收到 ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") : "令牌被拒绝");
  link.beginStop();
  if (const size_t dropped = eventThread.stop(); dropped > 0) {
    log.appendLog("停止", "丢弃未处理的事件 " + std::to_string(dropped) + " 个");
  }
  schedule.stop();
  bridgeCore.stopPosting();
  link.stop();
  log.appendLog("停止", "已停止");

  if (fatal.load()) {
    std::lock_guard lock(fatalMutex);
    std::fprintf(stderr, "morvane-bridge: %s\n", fatalText.c_str());
    return 3;
  }
  return 0;
}
