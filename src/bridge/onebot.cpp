/*
 * Converts between OneBot 11 wire data and the core's code-form texts, in both directions.
 * Incoming, ParseFrame checks nesting depth, parses without exceptions, sorts the frame by
 * post_type and, for a chat message, builds a MessageEvent whose text comes from
 * SegmentsFromMessage and CodesFromSegments. Outgoing, SegmentsFromCodes splits a core text into
 * segments, and a PictureLookup supplies the bytes of composed pictures. ReplyFromFrame, EchoOf
 * and ActionFrame serve the action round trip, ParseAddress takes a URL apart, and RecentMessages
 * filters out events that are sent again.
 */
#include "bridge/onebot.h"

#include <charconv>

#include "host/codes.h"
#include "host/lists.h"
#include "text/text.h"

namespace morvane::bridge {
namespace {

// SegmentForCode takes a code apart by exactly this prefix (type "segment", parameter "json").
// CodeParameters unescapes the JSON when the code comes back.
constexpr std::string_view kSegmentCode = "[ZR:segment,json=";
constexpr std::string_view kReplyCode = "[ZR:reply,id=";

// A segment kept whole inside the core's text. Bad bytes cannot come from a
// parsed frame; should any get in, they are replaced rather than thrown on.
std::string SegmentCodeFor(const Segment& segment) {
  return std::string(kSegmentCode) +
         escapeText(json(segment).dump(-1, ' ', false, json::error_handler_t::replace), true) + "]";
}

// Nesting of arrays and objects no deeper than `limit`, strings skipped.
// Copying and writing out JSON recurse once per level: a frame nested a few
// hundred thousand deep would overflow the stack.
bool NestedWithin(std::string_view text, int limit) {
  // Only a cheap filter ahead of json::parse, which still rejects malformed text. A stray closer
  // can push depth below zero without failing. Example: {"a":"[[["} reaches depth 1, because the
  // brackets sit inside a string.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" inside a string does not end it.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned values,
// and get<int64_t> would wrap a value above INT64_MAX. Floats, booleans, null, arrays and objects
// give "".
std::string JsonText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return {};
}

// A missing key, or a value JsonText cannot render, reads as "". nlohmann's find returns end() on
// a non-object.
std::string Field(const json& data, const char* key) {
  const auto it = data.find(key);
  return it == data.end() ? std::string() : JsonText(*it);
}

// The whole text must be decimal. "-5" gives -5, while "+5", " 5", "5a", "" and out-of-range
// values give nullopt, since from_chars rejects a plus sign and reports overflow.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only a bare \n gains a \r, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and nothing is doubled.
std::string LineBreaksToCore(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Only \r\n pairs shrink. A lone \r passes through unchanged.
std::string LineBreaksToQq(std::string_view text) { return ReplaceText(text, "\r\n", "\n"); }

bool StartsWithHttp(std::string_view text) {
  return text.substr(0, 7) == "http://" || text.substr(0, 8) == "https://";
}

// Merges into a preceding text segment, so the result never holds two text segments in a row.
// Empty text adds nothing.
void AppendText(std::vector<Segment>& segments, std::string text) {
  if (text.empty()) return;
  if (!segments.empty() && segments.back().type == "text") {
    segments.back().data["text"] = segments.back().data["text"].get<std::string>() + text;
    return;
  }
  segments.push_back({"text", json{{"text", std::move(text)}}});
}

}  // namespace

void to_json(json& j, const Segment& segment) { j = json{{"type", segment.type}, {"data", segment.data}}; }

void from_json(const json& j, Segment& segment) {
  segment = {};
  if (!j.is_object()) {
    segment.type = "text";
    segment.data = json{{"text", ""}};
    return;
  }
  const auto type = j.find("type");
  const auto data = j.find("data");
  if (type == j.end() || !type->is_string()) {
    segment.type = "text";
    segment.data = json{{"text", ""}};
    return;
  }
  segment.type = type->get<std::string>();
  segment.data = (data != j.end() && data->is_object()) ? *data : json::object();
}

// Floats and booleans give nullopt, as do unsigned values above INT64_MAX, which are rejected
// rather than wrapped. A string must be plain decimal, so "10001" gives 10001 and "1e4" gives
// nullopt.
std::optional<int64_t> IdFromJson(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_string()) return ParseDecimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::string UnescapeCq(std::string_view text) { return unescapeText(text); }

// Example: "hi[CQ:at,qq=123]!" gives text "hi", at {qq:"123"} and text "!". A "[CQ:" with no later
// ']' makes the rest plain text. Pairs without '=' are skipped, and a repeated key keeps its last
// value.
std::vector<Segment> ParseCqString(std::string_view text) {
  std::vector<Segment> segments;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("[CQ:", pos);
    // The body ends at the first ']', so a value can only hold one in escaped form.
    const size_t close = open == std::string_view::npos ? open : text.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      AppendText(segments, UnescapeCq(text.substr(pos)));
      break;
    }
    AppendText(segments, UnescapeCq(text.substr(pos, open - pos)));
    const std::string_view body = text.substr(open + 4, close - open - 4);
    Segment segment;
    const size_t comma = body.find(',');
    // When there is no comma, npos takes the whole body as the type.
    segment.type = std::string(body.substr(0, comma));
    if (comma != std::string_view::npos) {
      for (const std::string& pair : SplitText(body.substr(comma + 1), ",")) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        segment.data[pair.substr(0, eq)] = UnescapeCq(std::string_view(pair).substr(eq + 1));
      }
    }
    if (segment.type.empty()) {
      // A code with no type, such as "[CQ:,a=1]", is kept as its literal text.
      AppendText(segments, UnescapeCq(text.substr(open, close - open + 1)));
    } else {
      segments.push_back(std::move(segment));
    }
    pos = close + 1;
  }
  return segments;
}

// Null, objects and numbers give no segments. ParseFrame then marks the message as having no
// content.
std::vector<Segment> SegmentsFromMessage(const json& message) {
  if (message.is_string()) return ParseCqString(message.get_ref<const std::string&>());
  std::vector<Segment> segments;
  if (!message.is_array()) return segments;
  segments.reserve(message.size());
  // Non-object elements become empty text segments through from_json, and CodesFromSegments writes
  // nothing for them.
  for (const json& element : message) segments.push_back(element.get<Segment>());
  return segments;
}

std::string CodesFromSegments(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& segment : segments) {
    const json& data = segment.data;
    if (segment.type == "text") {
      out += escapeText(LineBreaksToCore(Field(data, "text")), false);
    } else if (segment.type == "image") {
      // Some implementations leave "&amp;" in the address; no real address holds it.
      // Only a web address is fetched; anything else goes on as the segment it is.
      std::string url = UnescapeCq(Field(data, "url"));
      // The url is unescaped before the check. The file field is checked as it stands and
      // unescaped only when it is used.
      if (!StartsWithHttp(url)) url.clear();
      if (url.empty() && StartsWithHttp(Field(data, "file"))) url = UnescapeCq(Field(data, "file"));
      if (!url.empty()) {
        out += imageUrlCode(url);
      } else {
        out += SegmentCodeFor(segment);
      }
    } else if (segment.type == "at") {
      // "all" maps to -1. Zero, negative or non-decimal ids produce nothing, so that mention is
      // dropped.
      const std::string qq = Field(data, "qq");
      if (qq == "all") {
        out += atCode(-1, true);
      } else if (const auto id = ParseDecimal(qq); id && *id > 0) {
        // Not -1: the core writes a mention of everyone as that.
        out += atCode(*id, true);
      }
    } else if (segment.type == "face") {
      // A face id outside int32 range is dropped rather than narrowed.
      if (const auto id = ParseDecimal(Field(data, "id")); id && *id >= INT32_MIN && *id <= INT32_MAX) {
        out += faceCode(static_cast<int32_t>(*id));
      }
    } else if (segment.type == "reply") {
      out += kReplyCode;
      // The id is carried as escaped text and comes back as a string in SegmentForCode.
      out += escapeText(Field(data, "id"), true);
      out += ']';
    } else {
      out += SegmentCodeFor(segment);
    }
  }
  return out;
}

namespace {

// "key=value" parameters of a code body after its type word, values unescaped.
json CodeParameters(std::string_view params) {
  // The same key=value splitting as in ParseCqString, but with values unescaped into JSON strings.
  // Later duplicates win.
  json out = json::object();
  for (const std::string& pair : SplitText(params, ",")) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    out[pair.substr(0, eq)] = unescapeText(std::string_view(pair).substr(eq + 1));
  }
  return out;
}

// The segment for one "[ZR:...]" code, or nullopt to keep it as text.
std::optional<Segment> SegmentForCode(std::string_view code, const PictureLookup& pictures, bool& drop) {
  drop = false;
  // The caller guarantees the code starts with "[ZR:" and ends with ']', so it is at least 5 bytes
  // and this substr stays in range.
  const std::string_view body = code.substr(4, code.size() - 5);  // without "[ZR:" and "]"
  const size_t comma = body.find(',');
  const std::string_view type = body.substr(0, comma);
  const json params = CodeParameters(comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1));
  // Each parameter is a string from unescapeText, and a missing key reads as "".
  const auto param = [&](const char* key) { return params.contains(key) ? params[key].get<std::string>() : ""; };
  if (type == "Anonymous") {
    drop = true;
    return std::nullopt;
  }
  if (type == "image") {
    // A path takes precedence over urls. Without a lookup, or with no bytes, the picture is
    // dropped. An image code with neither parameter returns nullopt without drop, so it stays as
    // text.
    if (params.contains("path")) {
      const std::string bytes = pictures ? pictures(param("path")) : std::string();
      // A local path means nothing to the chat: a picture that is gone is left out.
      drop = bytes.empty();
      if (drop) return std::nullopt;
      return Segment{"image", json{{"file", "base64://" + EncodeBase64(bytes)}}};
    }
    if (params.contains("urls")) return Segment{"image", json{{"file", param("urls")}}};
    return std::nullopt;
  }
  if (type == "face") return Segment{"face", json{{"id", param("id")}}};
  if (type == "reply") return Segment{"reply", json{{"id", param("id")}}};
  if (type == "segment") {
    const std::string text = param("json");
    // A parse failure returns a discarded value, which is not an object. The code is then dropped
    // rather than shown as raw JSON.
    const json parsed = NestedWithin(text, kMaxJsonDepth) ? json::parse(text, nullptr, false) : json();
    if (parsed.is_object() && parsed.contains("type") && parsed["type"].is_string()) return parsed.get<Segment>();
    drop = true;
    return std::nullopt;
  }
  // Any other ZR type is not mapped and stays as text.
  return std::nullopt;
}

}  // namespace

// Example: "a[@123]b" gives text "a", at {qq:"123"} and text "b". Escaped text builds up in plain
// and is flushed before each segment, so the order is kept and unescaping happens once over the
// joined run.
std::vector<Segment> SegmentsFromCodes(std::string_view text, const PictureLookup& pictures) {
  std::vector<Segment> segments;
  std::string plain;  // escaped text not yet flushed
  const auto flush = [&] {
    AppendText(segments, LineBreaksToQq(unescapeText(plain)));
    plain.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('[', pos);
    if (open == std::string_view::npos) {
      plain.append(text.substr(pos));
      break;
    }
    plain.append(text.substr(pos, open - pos));
    const size_t close = text.find(']', open);
    if (close == std::string_view::npos) {
      plain.append(text.substr(open));
      break;
    }
    const std::string_view code = text.substr(open, close - open + 1);
    pos = close + 1;
    if (code.substr(0, 2) == "[@") {
      // "[@]" gives an empty target, which matches neither test and stays as text. "[@0]" stays as
      // text too.
      const std::string_view target = code.substr(2, code.size() - 3);
      if (const auto qq = ParseDecimal(target); target == "all" || (qq && *qq > 0)) {
        flush();
        // qq is sent as the string written in the code, for example "all" or "123".
        segments.push_back({"at", json{{"qq", std::string(target)}}});
        continue;
      }
    } else if (code.substr(0, 4) == "[ZR:") {
      bool drop = false;
      if (std::optional<Segment> segment = SegmentForCode(code, pictures, drop)) {
        flush();
        segments.push_back(std::move(*segment));
        continue;
      }
      // A dropped code adds nothing, not even to the surrounding text.
      if (drop) continue;
    }
    // Not a code the bridge maps: shown as the text it is.
    plain.append(escapeText(code, false));
  }
  flush();
  return segments;
}

Frame ParseFrame(std::string_view text) {
  // kind starts as invalid, so each early return that sets only a reason yields an invalid frame.
  Frame frame;
  try {
    if (!NestedWithin(text, kMaxJsonDepth)) {
      frame.reason = "nested too deep";
      return frame;
    }
    frame.body = json::parse(text, nullptr, false);
    if (frame.body.is_discarded() || !frame.body.is_object()) {
      frame.body = json();
      frame.reason = "not a JSON object";
      return frame;
    }
    const json& body = frame.body;
    const auto postType = body.find("post_type");
    if (postType == body.end()) {
      // A frame with no post_type counts as an answer only if it carries an echo.
      if (body.contains("echo")) {
        frame.kind = FrameKind::reply;
      } else {
        frame.reason = "neither an event nor an answer";
      }
      return frame;
    }
    // A non-string post_type reads as "", which falls through to otherEvent.
    const std::string type = postType->is_string() ? postType->get<std::string>() : std::string();
    if (type == "meta_event") {
      const std::string meta = Field(body, "meta_event_type");
      if (meta == "heartbeat") {
        frame.kind = FrameKind::heartbeat;
        if (const auto interval = body.find("interval"); interval != body.end()) {
          // The interval may be a number or a decimal string. For example, 5000 is kept, while 0,
          // 4000000 or 2.5 become 0.
          const int64_t ms = IdFromJson(*interval).value_or(0);
          frame.heartbeatInterval = ms >= 1 && ms <= kMaxHeartbeatMs ? ms : 0;
        }
      } else if (meta == "lifecycle") {
        frame.kind = FrameKind::lifecycle;
      } else {
        frame.kind = FrameKind::otherEvent;
      }
      return frame;
    }
    if (type == "message_sent") {
      frame.kind = FrameKind::ownMessage;
      return frame;
    }
    if (type != "message") {
      frame.kind = FrameKind::otherEvent;
      return frame;
    }
    MessageEvent& event = frame.message;
    const std::string messageType = Field(body, "message_type");
    if (messageType != "group" && messageType != "private") {
      frame.reason = "message_type neither group nor private";
      return frame;
    }
    event.group = messageType == "group";
    const auto id = [&](const char* key) -> std::optional<int64_t> {
      const auto it = body.find(key);
      return it == body.end() ? std::nullopt : IdFromJson(*it);
    };
    const auto user = id("user_id");
    const auto group = id("group_id");
    // A group message needs both ids. A private message needs only user_id, and its groupId is 0.
    if (!user || (event.group && !group)) {
      frame.reason = "message without usable user_id/group_id";
      return frame;
    }
    event.userId = *user;
    event.groupId = event.group ? *group : 0;
    // A missing self_id is 0, and the own-message test below then never matches.
    event.selfId = id("self_id").value_or(0);
    // Left empty when absent, and RecentMessages lets such events through every time.
    event.messageId = id("message_id");
    const auto message = body.find("message");
    event.text = CodesFromSegments(message == body.end() ? std::vector<Segment>() : SegmentsFromMessage(*message));
    frame.kind = (event.selfId != 0 && event.selfId == event.userId) ? FrameKind::ownMessage : FrameKind::message;
    // Only a foreign message with empty text turns invalid. The robot's own empty message stays
    // ownMessage.
    if (frame.kind == FrameKind::message && event.text.empty()) {
      // Nothing the core could forward or read a command from: a watched
      // member's empty message would otherwise go out as the tail alone.
      frame.kind = FrameKind::invalid;
      frame.reason = "message without content";
    }
    return frame;
  } catch (const std::exception& e) {
    // An exception from any step above resets the whole frame, so no partial event or body leaks
    // out.
    frame = {};
    frame.reason = e.what();
    return frame;
  }
}

// Example: retcode 100 with wording "x" gives error "retcode 100 x". retcode 0 with status
// "failed" gives "retcode 0 status failed". A missing or unreadable retcode stays -1, which is
// never ok.
ActionReply ReplyFromFrame(const json& body) {
  ActionReply reply;
  reply.answered = true;
  if (const auto it = body.find("retcode"); it != body.end()) reply.retcode = IdFromJson(*it).value_or(-1);
  reply.status = Field(body, "status");
  // data is kept even when the action failed.
  if (const auto it = body.find("data"); it != body.end()) reply.data = *it;
  if (!reply.ok()) {
    reply.error = "retcode " + std::to_string(reply.retcode);
    if (reply.retcode == 0 || reply.retcode == 1) reply.error += " status " + reply.status;
    if (const std::string wording = Field(body, "wording"); !wording.empty()) reply.error += " " + wording;
  }
  return reply;
}

// Non-objects, a missing echo, or an echo that IdFromJson cannot read give nullopt.
std::optional<int64_t> EchoOf(const json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("echo");
  return it == body.end() ? std::nullopt : IdFromJson(*it);
}

std::string ActionFrame(std::string_view action, const json& params, int64_t echo) {
  // The replace handler turns invalid UTF-8 in params into U+FFFD instead of throwing.
  return json{{"action", action}, {"params", params}, {"echo", echo}}.dump(-1, ' ', false,
                                                                           json::error_handler_t::replace);
}

std::optional<Address> ParseAddress(std::string_view url) {
  Address address;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  // Only ASCII capitals are lowered.
  for (char c : url.substr(0, colon)) address.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (address.scheme != "ws" && address.scheme != "http" && address.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const size_t slash = rest.find_first_of("/?");
  address.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (address.target.front() == '?') address.target.insert(0, "/");
  std::string_view authority = rest.substr(0, slash);
  // An address carrying user info is refused.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t end = authority.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    address.host = std::string(authority.substr(1, end - 1));
    if (end + 1 < authority.size()) {
      // After ']' only ":port" may follow.
      if (authority[end + 1] != ':') return std::nullopt;
      port = authority.substr(end + 2);
    }
  } else {
    // The last colon separates the port. Without a colon, the whole authority is the host.
    const size_t portColon = authority.rfind(':');
    address.host = std::string(authority.substr(0, portColon));
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
  }
  if (address.host.empty()) return std::nullopt;
  if (port.empty()) {
    address.port = address.scheme == "https" ? "443" : "80";
  } else {
    const auto number = ParseDecimal(port);
    // A port of 0, above 65535, or not plain decimal is refused. Leading zeros are normalised
    // through to_string.
    if (!number || *number < 1 || *number > 65535) return std::nullopt;
    address.port = std::to_string(*number);
  }
  return address;
}

bool RecentMessages::firstTime(const MessageEvent& event) {
  if (!event.messageId) return true;
  // The chat kind and id are part of the key, so equal message ids in different chats do not
  // collide, for example "g123:45" and "p123:45".
  std::string key = (event.group ? "g" : "p") + std::to_string(event.group ? event.groupId : event.userId) + ":" +
                    std::to_string(*event.messageId);
  if (seen_.contains(key)) return false;
  seen_.insert(key);
  order_.push_back(std::move(key));
  // Eviction goes by first-seen order, and seeing a key again does not refresh it. With capacity
  // 0, each key is evicted at once and every event passes.
  if (order_.size() > capacity_) {
    seen_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace morvane::bridge
