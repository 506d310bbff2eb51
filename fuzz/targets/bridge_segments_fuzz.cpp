// Segments <-> the core's codes, both ways.
//
// codes -> segments -> codes is exact for every message made of the core's
// codes the bridge maps (escaped text with "\r\n" line breaks, mentions,
// faces, pictures by address, replies, passed-through segments).
//
// segments -> codes -> segments is exact for well-formed segments: text
// neither empty nor next to another text and without "\r" (QQ breaks lines
// with "\n"), pictures as {"file": web address}, ids written as decimals.
// Other segments come back in that form after one trip (text merged, ids
// normalised, "\r\n" folded, an "url" becoming "file"), and a second trip
// changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/onebot.h"
#include "fuzz_support.h"
#include "host/codes.h"
#include "text/text.h"

using namespace morvane;
using namespace morvane::bridge;

namespace {

// Text as QQ carries it: no "\r".
std::string QqText(FuzzedDataProvider& in) {
  std::string text = fuzz::Text(in, 48);
  std::erase(text, '\r');
  return text;
}

// A web address that unescaping leaves as it is.
std::string WebAddress(FuzzedDataProvider& in) {
  std::string address = (in.ConsumeBool() ? "https://" : "http://") + fuzz::Text(in, 40);
  return unescapeText(address) == address ? address : std::string("http://127.0.0.1/a.png?x=1&y=2");
}

// A segment the core has no code for, with some data; valid JSON by construction.
Segment Other(FuzzedDataProvider& in) {
  static constexpr std::string_view kTypes[] = {"mface", "record", "video", "file", "json", "forward", ""};
  Segment segment;
  segment.type = std::string(kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)]);
  const json data = json::parse(fuzz::Text(in, 64), nullptr, false);
  if (data.is_object()) segment.data = data;
  return segment;
}

std::string SegmentCode(const Segment& segment) {
  return "[ZR:segment,json=" + escapeText(json(segment).dump(), true) + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  // A message of the core's codes, and the well-formed segments it stands for.
  std::string codes;
  std::vector<Segment> segments;
  const int pieces = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < pieces; ++i) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        std::string text = QqText(in);
        if (text.empty() || (!segments.empty() && segments.back().type == "text")) break;
        codes += escapeText(ReplaceText(text, "\n", "\r\n"), false);
        segments.push_back({"text", json{{"text", text}}});
        break;
      }
      case 1: {
        const int64_t qq = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int64_t>(1, INT64_MAX);
        codes += atCode(qq, true);
        segments.push_back({"at", json{{"qq", qq == -1 ? std::string("all") : std::to_string(qq)}}});
        break;
      }
      case 2: {
        const int32_t id = in.ConsumeIntegral<int32_t>();
        codes += faceCode(id);
        segments.push_back({"face", json{{"id", std::to_string(id)}}});
        break;
      }
      case 3: {
        const std::string address = WebAddress(in);
        codes += imageUrlCode(address);
        segments.push_back({"image", json{{"file", address}}});
        break;
      }
      case 4: {
        const std::string id = fuzz::Text(in, 12);
        codes += "[ZR:reply,id=" + escapeText(id, true) + "]";
        segments.push_back({"reply", json{{"id", id}}});
        break;
      }
      default: {
        const Segment other = Other(in);
        codes += SegmentCode(other);
        segments.push_back(other);
        break;
      }
    }
  }
  FUZZ_CHECK(SegmentsFromCodes(codes, nullptr) == segments);
  FUZZ_CHECK(CodesFromSegments(segments) == codes);
  FUZZ_CHECK(CodesFromSegments(SegmentsFromCodes(codes, nullptr)) == codes);

  // Any message field at all: one trip gives the normal form.
  const std::string rest = in.ConsumeRemainingBytesAsString();
  const json message = json::parse(rest, nullptr, false);
  if (message.is_discarded()) return 0;
  const std::vector<Segment> once = SegmentsFromCodes(CodesFromSegments(SegmentsFromMessage(message)), nullptr);
  FUZZ_CHECK(SegmentsFromCodes(CodesFromSegments(once), nullptr) == once);
  for (size_t i = 0; i < once.size(); ++i) {
    if (once[i].type != "text") continue;
    FUZZ_CHECK(!once[i].data["text"].get<std::string>().empty());
    FUZZ_CHECK(i + 1 == once.size() || once[i + 1].type != "text");
  }
  // Posted, any message is valid JSON again (bad bytes replaced, not thrown on).
  FUZZ_CHECK(!json::parse(ActionFrame("send_group_msg", json{{"group_id", 1}, {"message", once}}, 1), nullptr, false)
                  .is_discarded());
  return 0;
}
