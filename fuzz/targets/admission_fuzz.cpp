// AdmitMessage with random settings and messages: each job's targets are the
// target field as parsed, the group and friend jobs carry the same message,
// and a message that fails a gate makes no job.
#include <cstdint>
#include <string>
#include <vector>

#include "forward/admission.h"
#include "forward/rules.h"
#include "fuzz_host.h"
#include "host/codes.h"
#include "log/run_log.h"
#include "text/text.h"

using namespace morvane;

namespace {

// Takes the jobs instead of the workers' posting thread.
class Sink final : public ForwardJobSink {
 public:
  void submit(ForwardJob job) override { jobs.push_back(std::move(job)); }
  std::vector<ForwardJob> jobs;
};

class Clock final : public LocalClock {
 public:
  LocalTime now() override { return {2024, 5, 6, 9, 3, 7}; }
};

bool SameTargets(const TargetList& a, const TargetList& b) {
  return a.all == b.all && a.listed == b.listed && a.skipped == b.skipped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t group = in.ConsumeIntegral<int64_t>();
  const int64_t qq = in.ConsumeIntegral<int64_t>();
  Settings settings;
  fuzz::RandomSettings(in, settings, group, qq);
  settings.setText(TextField::watermarkText, "");
  ScheduleGate gate;
  if (in.ConsumeBool()) gate.set(in.ConsumeBool() ? Gate::open : Gate::closed);
  Clock clock;
  RunLog log(clock);
  // Leaves the message as it is, so the job's message can be predicted.
  UnchangedPictures composer;
  fuzz::RecordingHost host;
  host.robot = in.ConsumeBool() ? qq : 10000;
  Sink sink;
  MessageAdmission admission(settings, gate, log, composer, host, sink);

  static constexpr std::string_view kParts[] = {"[ZR:image,urls=http://p/1.png]", "[ZR:image", "]", "内容:",
                                                "\r\n", "[换行]", "#", "*", "="};
  std::string msg;
  while (in.remaining_bytes() > 0 && msg.size() < 512) msg += fuzz::OneOf(in, kParts, 16);

  admission.AdmitMessage(GroupMessage{group, qq, msg});
  FUZZ_CHECK(host.sent.empty());

  const int type = settings.choice(ChoiceField::forwardType);
  const bool passes = settings.isOn(SwitchField::forwardOn) &&
                      !(settings.isOn(SwitchField::scheduleOn) && gate.get() == Gate::closed) &&
                      WatchList(settings.text(TextField::watchGroups)).admits(group) &&
                      WatchList(settings.text(TextField::watchMembers)).admits(qq) &&
                      !SensitiveWords(settings.text(TextField::sensitiveWords)).foundIn(msg) &&
                      !(host.robot != 0 && host.robot == qq) &&
                      // Under 图片 a message without pictures has nothing to post.
                      !(type == 1 && KeepImageCodes(msg).empty());
  const TargetList groupTargets = ParseTargets(settings.text(TextField::targetGroups));
  const TargetList friendTargets = ParseTargets(settings.text(TextField::targetFriends));
  const size_t want = passes ? (groupTargets.empty() ? 0 : 1) + (friendTargets.empty() ? 0 : 1) : 0;
  FUZZ_CHECK(sink.jobs.size() == want);

  // Without replacements the message is the forward type's part of it, then the advert.
  std::string expected = type == 1 ? KeepImageCodes(msg) : type == 2 ? RemoveImageCodes(msg) : msg;
  if (const std::string advert = settings.text(TextField::tailAdvert); !advert.empty()) {
    expected += "\r\n\r\n" + advert;
  }
  const bool predictable = Replacements(settings.text(TextField::replacements)).empty();

  for (const ForwardJob& job : sink.jobs) {
    const TargetList& field = job.kind == ForwardKind::groups ? groupTargets : friendTargets;
    FUZZ_CHECK(job.targets != nullptr && SameTargets(*job.targets, field));
    FUZZ_CHECK(job.sourceGroup == (job.kind == ForwardKind::groups ? std::optional<int64_t>(group) : std::nullopt));
    FUZZ_CHECK(job.text == sink.jobs.front().text);
    FUZZ_CHECK(job.pictures == nullptr);
    if (predictable) FUZZ_CHECK(job.text == expected);
    // The forward type keeps pictures or text only.
    if (type == 1 && settings.text(TextField::replacements).empty() && settings.text(TextField::tailAdvert).empty()) {
      FUZZ_CHECK(RemoveImageCodes(job.text).empty());
    }
  }
  if (sink.jobs.size() == 2) FUZZ_CHECK(sink.jobs[0].kind == ForwardKind::groups && sink.jobs[1].kind == ForwardKind::friends);
  return 0;
}
