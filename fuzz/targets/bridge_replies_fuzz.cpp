// Action frames and their answers: an action frame is always valid JSON and
// carries its echo back; an answer is matched by its echo alone (a number or
// a decimal string), and is a done post exactly when its retcode is 0 or 1
// and its status is not "failed". A usable answer has no error; any other
// has one, so a failure is never reported as a post made.
#include <cstdint>
#include <string>

#include "bridge/onebot.h"
#include "fuzz_support.h"

using namespace morvane::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t echo = in.ConsumeIntegral<int64_t>();
  const std::string action = fuzz::Text(in, 24);
  const std::string value = fuzz::Text(in, 24);

  // Our frame, whatever the bytes in it: JSON, with the same echo and action
  // when they were valid UTF-8.
  const json params{{"group_id", echo}, {"message", json::array({{{"type", "text"}, {"data", {{"text", value}}}}})}};
  const json sent = json::parse(ActionFrame(action, params, echo), nullptr, false);
  FUZZ_CHECK(sent.is_object());
  FUZZ_CHECK(EchoOf(sent) == echo);
  if (!json::parse("\"" + action + "\"", nullptr, false).is_discarded() && action.find('"') == std::string::npos &&
      action.find('\\') == std::string::npos) {
    FUZZ_CHECK(sent["action"] == action);
  }

  // The answer comes back with the echo as a number or as a string.
  const bool asText = in.ConsumeBool();
  json answer = json::parse(in.ConsumeRemainingBytesAsString(), nullptr, false);
  if (!answer.is_object()) answer = json::object();
  answer.erase("post_type");
  answer["echo"] = asText ? json(std::to_string(echo)) : json(echo);
  const Frame frame = ParseFrame(answer.dump(-1, ' ', false, json::error_handler_t::replace));
  FUZZ_CHECK(frame.kind == FrameKind::reply);
  FUZZ_CHECK(EchoOf(frame.body) == echo);

  const ActionReply reply = ReplyFromFrame(frame.body);
  FUZZ_CHECK(reply.answered);
  const auto retcode = frame.body.contains("retcode") ? IdFromJson(frame.body["retcode"]) : std::nullopt;
  FUZZ_CHECK(reply.retcode == retcode.value_or(-1));
  const bool statusFailed = frame.body.contains("status") && frame.body["status"] == "failed";
  FUZZ_CHECK(reply.ok() == ((reply.retcode == 0 || reply.retcode == 1) && !statusFailed));
  FUZZ_CHECK(reply.ok() == reply.error.empty());

  // An echo that is not a whole number matches nothing.
  json other = frame.body;
  other["echo"] = std::to_string(echo) + "x";
  FUZZ_CHECK(!EchoOf(other));
  other["echo"] = 0.5;
  FUZZ_CHECK(!EchoOf(other));
  FUZZ_CHECK(!EchoOf(json::array({frame.body})));
  return 0;
}
