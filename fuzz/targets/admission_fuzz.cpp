// AdmitMessage with random settings and messages, and the job text the
// workers take apart: each job's targets and message come back whole, the
// group and friend jobs carry the same message, and a message that fails a
// gate makes no job.
#include <cstdint>
#include <string>
#include <vector>

#include "forward/admission.h"
#include "forward/workers.h"
#include "fuzz_host.h"
#include "log/run_log.h"
#include "text/text.h"

using namespace morvane;

namespace {

class Sink final : public ForwardJobSink {
 public:
  void submit(ForwardJob job) override { jobs.push_back(std::move(job)); }
  std::vector<ForwardJob> jobs;
};

class Clock final : public LocalClock {
 public:
  LocalTime now() override { return {2024, 5, 6, 9, 3, 7}; }
};

// Leaves the message as it is, so the job's message can be predicted.
class Unchanged final : public PictureComposer {
 public:
  std::string ComposeMessagePictures(const std::string& message) override { return message; }
};

// A target field as the window or a command stores it: text that is no
// half character at the end and holds no "内容:" (the job's marker).
bool StorableTargets(const std::string& field) {
  size_t i = 0;
  while (i < field.size()) i += static_cast<unsigned char>(field[i]) >= 0x80 ? 2 : 1;
  return i == field.size() && FindText(field, "内容:") == kNotFound;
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
  if (in.ConsumeBool()) gate.set(in.ConsumeBool() ? kGateOpen : kGateClosed);
  Clock clock;
  RunLog log(clock);
  Unchanged composer;
  fuzz::RecordingHost host;
  host.robot = in.ConsumeBool() ? qq : 10000;
  Sink sink;
  MessageAdmission admission(settings, gate, log, composer, host, sink);

  static constexpr std::string_view kParts[] = {"[ZR:image,urls=http://p/1.png]", "[ZR:image", "]", "内容:",
                                                "\r\n", "[换行]", "#", "*", "="};
  std::string msg;
  while (in.remaining_bytes() > 0 && msg.size() < 512) msg += fuzz::OneOf(in, kParts, 16);

  admission.AdmitMessage(group, qq, msg);
  FUZZ_CHECK(host.sent.empty());

  const bool passes = settings.isOn(SwitchField::forwardOn) &&
                      !(settings.isOn(SwitchField::scheduleOn) && gate.get() == kGateClosed) &&
                      WatchListAdmits(settings.text(TextField::watchGroups), group) &&
                      WatchListAdmits(settings.text(TextField::watchMembers), qq) &&
                      !ContainsSensitiveWord(msg, settings.text(TextField::sensitiveWords)) &&
                      !(host.robot != 0 && host.robot == qq);
  const std::string groupTargets = settings.text(TextField::targetGroups);
  const std::string friendTargets = settings.text(TextField::targetFriends);
  const size_t want = passes ? (groupTargets.empty() ? 0 : 1) + (friendTargets.empty() ? 0 : 1) : 0;
  FUZZ_CHECK(sink.jobs.size() == want);

  std::string message;
  for (const ForwardJob& job : sink.jobs) {
    const std::string& field = job.kind == ForwardKind::groups ? groupTargets : friendTargets;
    FUZZ_CHECK(job.sourceGroup == (job.kind == ForwardKind::groups ? std::optional<int64_t>(group) : std::nullopt));
    if (!StorableTargets(field)) continue;
    const JobParts parts = SplitForwardJob(job.text);
    FUZZ_CHECK(parts.targets == ReplaceText(field, "\r\n", "*"));
    if (message.empty()) message = parts.content;
    FUZZ_CHECK(parts.content == message);
    // The forward type keeps pictures or text only.
    const int type = settings.choice(ChoiceField::forwardType);
    if (type == 1 && settings.text(TextField::replacements).empty() && settings.text(TextField::tailAdvert).empty()) {
      FUZZ_CHECK(RemoveImageCodes(parts.content).empty());
    }
  }
  return 0;
}
