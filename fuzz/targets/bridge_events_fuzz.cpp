// OneBot 11 event frames from arbitrary bytes: ParseFrame never throws and
// always gives a defined frame; a message event carries the ids it was sent
// with, its text is the core's form of its segments, and that text maps to
// segments and back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/onebot.h"
#include "fuzz_support.h"
#include "host/codes.h"
#include "text/text.h"

using namespace morvane::bridge;

namespace {

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Frame frame;
  try {
    frame = ParseFrame(text);
  } catch (...) {
    FUZZ_CHECK(!"ParseFrame threw");
  }
  FUZZ_CHECK((frame.kind == FrameKind::invalid) == !frame.reason.empty());
  FUZZ_CHECK(frame.heartbeatInterval >= 0 && frame.heartbeatInterval <= kMaxHeartbeatMs);
  if (frame.kind != FrameKind::heartbeat) FUZZ_CHECK(frame.heartbeatInterval == 0);
  if (frame.kind == FrameKind::invalid) return 0;
  FUZZ_CHECK(frame.body.is_object());
  const json& body = frame.body;
  FUZZ_CHECK((frame.kind == FrameKind::reply) == !body.contains("post_type"));

  if (frame.kind != FrameKind::message) return 0;
  const MessageEvent& event = frame.message;
  FUZZ_CHECK(body["post_type"] == "message");
  FUZZ_CHECK(IdFromJson(body["user_id"]) == event.userId);
  FUZZ_CHECK(event.group == (body["message_type"] == "group"));
  if (event.group) FUZZ_CHECK(IdFromJson(body["group_id"]) == event.groupId);
  else FUZZ_CHECK(event.groupId == 0);
  FUZZ_CHECK(event.selfId == 0 || event.selfId != event.userId);
  FUZZ_CHECK(!event.text.empty());
  // The parser only lets valid UTF-8 in, and the mapping only cuts at ASCII.
  FUZZ_CHECK(ValidUtf8(event.text));
  // The core's text of a message is what its segments give, and it survives
  // being posted: codes -> segments -> codes is the identity on it.
  const auto message = body.find("message");
  const std::vector<Segment> segments =
      message == body.end() ? std::vector<Segment>() : SegmentsFromMessage(*message);
  FUZZ_CHECK(CodesFromSegments(segments) == event.text);
  // Posting it gives its normal form at once: a second trip changes nothing.
  // It is the text itself unless QQ's text held a "\r" (the trip folds it
  // into a line break) or a picture address still unescapes (once only).
  const std::string posted = CodesFromSegments(SegmentsFromCodes(event.text, nullptr));
  FUZZ_CHECK(CodesFromSegments(SegmentsFromCodes(posted, nullptr)) == posted);
  bool canonical = json(segments).dump(-1, ' ', false, json::error_handler_t::replace).find("\\r") == std::string::npos;
  for (const morvane::CodeRange& range : morvane::FindImageCodes(event.text)) {
    const std::string address =
        morvane::ImageCodeAddress(std::string_view(event.text).substr(range.begin, range.end - range.begin));
    canonical = canonical && morvane::unescapeText(address) == address;
  }
  if (canonical) FUZZ_CHECK(posted == event.text);

  // The same message id in the same chat is a duplicate; a new id is not.
  RecentMessages recent(2);
  FUZZ_CHECK(recent.firstTime(event));
  FUZZ_CHECK(!recent.firstTime(event) == event.messageId.has_value());
  return 0;
}
