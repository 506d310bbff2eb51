// OneBot 11 at the edge: frames, message events and segments, and the mapping
// between segments and the core's in-message codes ("[ZR:image,urls=...]",
// "[@123]", ...), so admission, the owner commands and the workers see the
// same texts as behind the DLL, in UTF-8.
//
// Incoming, a segment the core has no code for (record, video, file, json,
// forward, mface, ...) travels through the core as "[ZR:segment,json=...]"
// holding the segment itself, and goes out again unchanged: a forward shows
// what was said, and an implementation that cannot resend it answers with a
// retcode, which is logged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane::bridge {

using json = nlohmann::json;

struct Segment {
  std::string type;
  json data = json::object();
  bool operator==(const Segment&) const = default;
};
void to_json(json& j, const Segment& segment);
// A frame element that is not an object with a string "type" becomes a
// "text" segment holding nothing; data that is not an object becomes {}.
void from_json(const json& j, Segment& segment);

// An account or group id given as a number or as a decimal string.
std::optional<int64_t> IdFromJson(const json& value);

// The CQ-code string form: "[CQ:type,k=v,...]" and text, entities undone.
std::vector<Segment> ParseCqString(std::string_view text);
// "&amp;", "&#91;", "&#93;", "&#44;" undone in one pass ("&amp;" last).
std::string UnescapeCq(std::string_view text);

// A message field in either form: an array of segments or a CQ string.
std::vector<Segment> SegmentsFromMessage(const json& message);

// The core's text for a message. Plain text is escaped as the core expects
// and "\n" becomes "\r\n"; a picture keeps its address (url, or file when it
// is one), unescaped.
std::string CodesFromSegments(const std::vector<Segment>& segments);

// Composed pictures by the path the core names them with; empty when unknown.
using PictureLookup = std::function<std::string(std::string_view path)>;

// The segments to post for a core text: "\r\n" becomes "\n", a composed
// picture goes as "base64://", the anonymous marker is dropped (OneBot 11 has
// no anonymous send), codes the bridge does not know stay as text.
std::vector<Segment> SegmentsFromCodes(std::string_view text, const PictureLookup& pictures);

// A message event as the bridge hands it on.
struct MessageEvent {
  bool group = true;  // else private
  int64_t selfId = 0;
  int64_t userId = 0;
  int64_t groupId = 0;  // 0 for private messages
  std::optional<int64_t> messageId;
  std::string text;  // in code form
};

// What a frame is.
enum class FrameKind {
  reply,        // an answer to an action (has "echo", no "post_type")
  message,      // post_type "message"
  ownMessage,   // post_type "message_sent", or "message" from the robot itself
  heartbeat,    // meta_event heartbeat
  lifecycle,    // meta_event lifecycle
  otherEvent,   // notices, requests, unknown post types
  invalid,      // not JSON, not an object, or a message event without usable ids or content
};

// A heartbeat interval beyond this (or below 1 ms) is ignored: twice it must
// still be a time the link's watchdog can count.
inline constexpr int64_t kMaxHeartbeatMs = 3600 * 1000;

struct Frame {
  FrameKind kind = FrameKind::invalid;
  json body;
  MessageEvent message;           // for FrameKind::message
  int64_t heartbeatInterval = 0;  // ms, for FrameKind::heartbeat; 0 when absent or out of range
  std::string reason;             // for invalid frames
};

// Events nest a few levels deep (forwarded nodes a few more); a frame nested
// deeper than this is invalid.
inline constexpr int kMaxJsonDepth = 100;

// Never throws.
Frame ParseFrame(std::string_view text);

// An action's answer.
struct ActionReply {
  bool answered = false;  // false: time-out, link lost, stopping
  int64_t retcode = -1;
  std::string status;
  json data;
  std::string error;  // why there is no usable answer
  // retcode 0 (done) or 1 (accepted asynchronously), and no "failed" status.
  bool ok() const { return answered && (retcode == 0 || retcode == 1) && status != "failed"; }
};
ActionReply ReplyFromFrame(const json& body);
// The echo an answer carries, as a number or a decimal string.
std::optional<int64_t> EchoOf(const json& body);

std::string ActionFrame(std::string_view action, const json& params, int64_t echo);

// A "ws://", "http://" or "https://" address taken apart. Port defaults to
// 80 (443 for https); target defaults to "/".
struct Address {
  std::string scheme;  // lower case
  std::string host;
  std::string port;
  std::string target;
};
std::optional<Address> ParseAddress(std::string_view url);

// Message ids seen recently; an implementation resends recent events after a
// reconnect. Remembers the last `capacity` keys.
class RecentMessages {
 public:
  explicit RecentMessages(size_t capacity = 4096) : capacity_(capacity) {}
  // True the first time a key is seen within the window.
  bool firstTime(const MessageEvent& event);

 private:
  size_t capacity_;
  std::unordered_set<std::string> seen_;
  std::deque<std::string> order_;
};

}  // namespace morvane::bridge
