/*
 * Tests the OneBot side of the bridge: reading ids, turning message segments into the core's codes
 * and back, sorting incoming frames, reading action replies, dropping repeated messages and
 * parsing the link address. Most tests are tables of cases, each checked alone with its input
 * shown on failure. SegmentsFromMessage, CodesFromSegments and SegmentsFromCodes are chained in
 * both directions. This shows which forms come back exactly, which come back in a normal form, and
 * which are kept whole or as text rather than read as codes.
 */
#include "bridge/onebot.h"

#include <gtest/gtest.h>

namespace morvane::bridge {
namespace {

json Parse(const char* text) { return json::parse(text); }

// Only integers and digit strings with an optional minus sign are ids. Any other character, an
// empty string, a leading space, a fraction, null, an array, a string beyond 64 bits or an
// unsigned value above the signed range gives an empty result.
TEST(IdFromJson, NumbersAndDecimalStrings) {
  EXPECT_EQ(IdFromJson(json(123456789012)), 123456789012);
  EXPECT_EQ(IdFromJson(json("123456789012")), 123456789012);
  EXPECT_EQ(IdFromJson(json("-5")), -5);
  for (const json& bad : {json("12a"), json(""), json(" 1"), json(1.5), json(nullptr), json::array(),
                          json("99999999999999999999"), json(18446744073709551615ULL)}) {
    EXPECT_FALSE(IdFromJson(bad)) << bad.dump();
  }
}

// Each message is parsed into segments and then written as codes. A text's "\n" becomes "\r\n",
// and an existing "\r\n" stays as it is. An image takes its url before its file, and uses the file
// only when the file is a web address. Mentions and face ids may be strings or numbers.
TEST(SegmentsToCodes, EachKnownSegment) {
  struct Case {
    const char* message;
    const char* codes;
  };
  const Case cases[] = {
      // Plain text is escaped as the core expects; "\n" becomes "\r\n".
      {R"([{"type":"text","data":{"text":"a&b[c],d\nline😀"}}])", "a&amp;b&#91;c&#93;,d\r\nline😀"},
      {R"([{"type":"text","data":{"text":"x\r\ny"}}])", "x\r\ny"},
      // Pictures by their address: url first, file only when it is one; "&amp;" undone.
      {R"([{"type":"image","data":{"file":"a.png","url":"https://q/d?a=1&amp;b=2"}}])",
       "[ZR:image,urls=https://q/d?a=1&amp;b=2]"},
      {R"([{"type":"image","data":{"file":"http://q/x.png"}}])", "[ZR:image,urls=http://q/x.png]"},
      {R"([{"type":"at","data":{"qq":"10001"}},{"type":"at","data":{"qq":"all"}},{"type":"at","data":{"qq":10002}}])",
       "[@10001][@all][@10002]"},
      {R"([{"type":"face","data":{"id":"14"}},{"type":"face","data":{"id":0}}])", "[ZR:face,id=14][ZR:face,id=0]"},
      {R"([{"type":"reply","data":{"id":"-12"}}])", "[ZR:reply,id=-12]"},
      // Unusable data of a known type gives nothing rather than a wrong code.
      {R"([{"type":"at","data":{"qq":"x"}},{"type":"face","data":{"id":"99999999999"}}])", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodesFromSegments(SegmentsFromMessage(Parse(c.message))), c.codes) << c.message;
  }
}

// mface is not a type the bridge maps, and the image's file is no web address, so each goes out as
// a "[ZR:segment,json=...]" code. Turning the codes back without a picture lookup gives both
// segments exactly.
TEST(SegmentsToCodes, PicturesWithoutAddressAndUnknownSegmentsTravelWhole) {
  const json message = Parse(
      R"([{"type":"mface","data":{"emoji_id":"a,b]","summary":"[笑]"}},{"type":"image","data":{"file":"0123abcd"}}])");
  const std::string codes = CodesFromSegments(SegmentsFromMessage(message));
  // The brackets inside the segment are escaped: the first "]" closes the first code.
  EXPECT_EQ(codes.find(']') + 1, codes.find("[ZR:segment", 1));
  EXPECT_EQ(codes.substr(0, 18), "[ZR:segment,json={");
  const std::vector<Segment> back = SegmentsFromCodes(codes, nullptr);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(json(back[0]), message[0]);
  EXPECT_EQ(json(back[1]), message[1]);
}

TEST(CodesToSegments, RoundTripAndPostForm) {
  const std::string composed = "PNGDATA";
  const PictureLookup pictures = [&](std::string_view path) {
    return path == "/d\\合成后图片_1.png" ? composed : std::string();
  };
  struct Case {
    const char* codes;
    const char* segments;
  };
  const Case cases[] = {
      {"[@111] 恭喜您,获取权限成功", R"([{"type":"at","data":{"qq":"111"}},{"type":"text","data":{"text":" 恭喜您,获取权限成功"}}])"},
      {"a&amp;b&#91;c&#93;\r\nd", R"([{"type":"text","data":{"text":"a&b[c]\nd"}}])"},
      {"[ZR:Anonymous,isforce=1]匿名", R"([{"type":"text","data":{"text":"匿名"}}])"},
      {"[ZR:image,urls=http://h/p?a=1&amp;b=2&#44;3]", R"([{"type":"image","data":{"file":"http://h/p?a=1&b=2,3"}}])"},
      {"x[ZR:image,path=/d\\合成后图片_1.png]y",
       R"([{"type":"text","data":{"text":"x"}},{"type":"image","data":{"file":"base64://UE5HREFUQQ=="}},{"type":"text","data":{"text":"y"}}])"},
      // A composed picture that is gone, codes the bridge does not post, and stray brackets stay text.
      {"[ZR:image,path=/gone.png]", "[]"},
      {"[ZR:flashpic,path=x][@abc]a]b[", R"([{"type":"text","data":{"text":"[ZR:flashpic,path=x][@abc]a]b["}}])"},
      {"[ZR:face,id=5][ZR:reply,id=9][@all]",
       R"([{"type":"face","data":{"id":"5"}},{"type":"reply","data":{"id":"9"}},{"type":"at","data":{"qq":"all"}}])"},
      {"", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json(SegmentsFromCodes(c.codes, pictures)), Parse(c.segments)) << c.codes;
  }
}

// Text that only looks like codes or entities comes back as the same single text segment after
// segments, codes and segments again, so typed text is never taken for a code.
TEST(CodesToSegments, TextSurvivesBothWays) {
  const char* texts[] = {"😀👨‍👩‍👧 emoji", "&amp; stays literal", "[CQ:at,qq=1] typed, not a code", "a,b]c[d", "中文\n两行"};
  for (const char* t : texts) {
    const json message = json::array({json{{"type", "text"}, {"data", {{"text", t}}}}});
    EXPECT_EQ(json(SegmentsFromCodes(CodesFromSegments(SegmentsFromMessage(message)), nullptr)), message) << t;
  }
}

// Splits a CQ-code string into text and code segments, undoing entities in the text and in code
// parameters: the url gets its "&" and "," back. An unfinished "[CQ:" at the end and an empty
// "[CQ:]" stay as text, and an empty string gives no segments.
TEST(CqString, ParsedWithEntitiesUndone) {
  const std::vector<Segment> segments =
      ParseCqString("a&#91;b&#93;&amp;[CQ:image,file=x.png,url=http://h/p?k=1&amp;m=2&#44;3][CQ:at,qq=5]tail[CQ:");
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(json(segments[0]), Parse(R"({"type":"text","data":{"text":"a[b]&"}})"));
  EXPECT_EQ(segments[1].data["url"], "http://h/p?k=1&m=2,3");
  EXPECT_EQ(segments[2].data["qq"], "5");
  EXPECT_EQ(segments[3].data["text"], "tail[CQ:");
  EXPECT_TRUE(ParseCqString("").empty());
  EXPECT_EQ(json(ParseCqString("[CQ:]")), Parse(R"([{"type":"text","data":{"text":"[CQ:]"}}])"));
}

// A frame with retcode and echo is a reply. Meta events split into heartbeat and lifecycle, and
// any other post type is otherEvent. A message_sent frame, or a message whose user_id equals
// self_id, is ownMessage. A message is invalid when a needed id is missing or not numeric, when
// the chat is neither group nor private, or when no segment is usable. Bad JSON, a non-object, an
// empty text and bad bytes are invalid too.
TEST(ParseFrame, KindsAndDefinedResultsForBadInput) {
  struct Case {
    const char* text;
    FrameKind kind;
  };
  const Case cases[] = {
      {R"({"status":"ok","retcode":0,"data":null,"echo":3})", FrameKind::reply},
      {R"({"post_type":"meta_event","meta_event_type":"heartbeat","interval":5000})", FrameKind::heartbeat},
      {R"({"post_type":"meta_event","meta_event_type":"lifecycle","sub_type":"connect"})", FrameKind::lifecycle},
      {R"({"post_type":"notice","notice_type":"group_increase"})", FrameKind::otherEvent},
      {R"({"post_type":"weird"})", FrameKind::otherEvent},
      {R"({"post_type":"message_sent","message_type":"group","group_id":1,"user_id":2,"message":[]})",
       FrameKind::ownMessage},
      {R"({"post_type":"message","message_type":"group","self_id":7,"group_id":1,"user_id":7,"message":[]})",
       FrameKind::ownMessage},
      {R"({"post_type":"message","message_type":"group","group_id":"1","user_id":"2","message":"hi"})",
       FrameKind::message},
      {R"({"post_type":"message","message_type":"private","user_id":2,"message":"hi"})", FrameKind::message},
      {R"({"post_type":"message","message_type":"group","user_id":2,"message":[]})", FrameKind::invalid},
      {R"({"post_type":"message","message_type":"group","group_id":1,"user_id":"x","message":[]})", FrameKind::invalid},
      {R"({"post_type":"message","message_type":"guild","user_id":2})", FrameKind::invalid},
      // Nothing the core could forward: a watched member's would go out as the tail alone.
      {R"({"post_type":"message","message_type":"group","group_id":1,"user_id":2,"message":42})", FrameKind::invalid},
      {R"({"post_type":"message","message_type":"private","user_id":2,"message":[]})", FrameKind::invalid},
      {R"({"post_type":"message","message_type":"group","group_id":1,"user_id":2,)"
       R"("message":[{"type":"at","data":{"qq":"-1"}},{"type":"face","data":{"id":"x"}},{"type":"text","data":{}}]})",
       FrameKind::invalid},
      {"{not json", FrameKind::invalid},
      {"[1,2]", FrameKind::invalid},
      {"", FrameKind::invalid},
      {R"({"neither":1})", FrameKind::invalid},
      {"{\"post_type\":\"message\",\"message\":\"\xff\"}", FrameKind::invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFrame(c.text).kind, c.kind) << c.text;

  // Ids may be strings or numbers, and a negative message id is kept. Segments whose type is not a
  // string, that are bare numbers, or whose data is not an object are skipped, which leaves the
  // text "hi".
  const Frame frame = ParseFrame(
      R"({"post_type":"message","message_type":"group","self_id":"7","group_id":"123","user_id":456,"message_id":-9,)"
      R"("message":[{"type":"text","data":{"text":"hi"}},{"type":1},5,{"type":"text","data":"bad"}]})");
  ASSERT_EQ(frame.kind, FrameKind::message);
  EXPECT_EQ(frame.message.groupId, 123);
  EXPECT_EQ(frame.message.userId, 456);
  EXPECT_EQ(frame.message.selfId, 7);
  EXPECT_EQ(frame.message.messageId, -9);
  EXPECT_EQ(frame.message.text, "hi");
}

TEST(ParseFrame, NestingBeyondTheBoundIsInvalidNotAStackOverflow) {
  // The helper wraps the brackets in 4 levels: the frame, the message array, the segment and its
  // data. So depth plus 4 is the total nesting.
  const auto nested = [](int depth, const std::string& inner) {
    return R"({"post_type":"message","message_type":"group","group_id":1,"user_id":2,"message":[{"type":"x","data":{"a":)" +
           std::string(depth, '[') + inner + std::string(depth, ']') + "}}]}";
  };
  // Copying the segment's data recursed once per level: this overflowed the stack.
  const Frame deep = ParseFrame(nested(300000, ""));
  EXPECT_EQ(deep.kind, FrameKind::invalid);
  EXPECT_EQ(deep.reason, "nested too deep");
  EXPECT_EQ(ParseFrame(nested(kMaxJsonDepth - 4, "")).kind, FrameKind::message);  // 100 levels in all
  // One level past the bound is already rejected.
  EXPECT_EQ(ParseFrame(nested(kMaxJsonDepth - 3, "")).kind, FrameKind::invalid);
  // Brackets inside strings do not count.
  EXPECT_EQ(ParseFrame(nested(3, "\"" + std::string(1000, '[') + "\\\"{\"")).kind, FrameKind::message);
}

// An interval is kept when it is a number or a digit string from 1 to 3600000 ms. Zero, negatives,
// fractions, null and anything larger give 0, while the frame stays a heartbeat.
TEST(ParseFrame, HeartbeatIntervalOnlyWhenTheWatchdogCanCountIt) {
  const std::pair<const char*, int64_t> cases[] = {
      {"5000", 5000}, {"\"30000\"", 30000}, {"3600000", 3600000}, {"3600001", 0},
      // Twice this, counted in nanoseconds, overflowed: the link was dropped every half second.
      {"99999999999999999", 0}, {"9223372036854775807", 0}, {"0", 0}, {"-5", 0}, {"1.5", 0}, {"null", 0},
  };
  for (const auto& [interval, ms] : cases) {
    const Frame frame = ParseFrame(std::string(R"({"post_type":"meta_event","meta_event_type":"heartbeat","interval":)") +
                                   interval + "}");
    EXPECT_EQ(frame.kind, FrameKind::heartbeat) << interval;
    EXPECT_EQ(frame.heartbeatInterval, ms) << interval;
  }
}

TEST(CodesFromSegments, OnlyRealIdsAndWebAddressesBecomeCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"type":"at","data":{"qq":"123"}},{"type":"at","data":{"qq":"all"}}])", "[@123][@all]"},
      // -1 is how the core writes a mention of everyone; 0 is nobody.
      {R"([{"type":"at","data":{"qq":"-1"}},{"type":"at","data":{"qq":0}},{"type":"at","data":{"qq":"x"}}])", ""},
      {R"([{"type":"image","data":{"url":"https://h/a.png?x=1&amp;y=2"}}])", "[ZR:image,urls=https://h/a.png?x=1&amp;y=2]"},
      // A picture with no web address goes on as the segment it is, not as an address to fetch.
      {R"([{"type":"image","data":{"file":"a.png","url":"file:///etc/passwd"}}])",
       R"([ZR:segment,json={"data":{"file":"a.png"&#44;"url":"file:///etc/passwd"}&#44;"type":"image"}])"},
      {R"([{"type":"image","data":{"file":"abc","url":"base64://AAAA"}}])",
       R"([ZR:segment,json={"data":{"file":"abc"&#44;"url":"base64://AAAA"}&#44;"type":"image"}])"},
  };
  for (const auto& [segments, codes] : cases) {
    EXPECT_EQ(CodesFromSegments(Parse(segments).get<std::vector<Segment>>()), codes) << segments;
  }
  // "[@-1]" written in a text is no mention of everyone either.
  EXPECT_EQ(json(SegmentsFromCodes("[@-1][@0]", nullptr)), Parse(R"([{"type":"text","data":{"text":"[@-1][@0]"}}])"));
  // Bad bytes in a passed-through segment are replaced, not thrown on.
  const Segment bad{"mface", json{{"key", "\xff"}}};
  EXPECT_EQ(CodesFromSegments({bad}), "[ZR:segment,json={\"data\":{\"key\":\"\xef\xbf\xbd\"}&#44;\"type\":\"mface\"}]");
}

// Codes to segments to codes is exact, even with escaped commas inside a reply id or a url.
// Segments to codes to segments gives a normal form: CR LF becomes LF, neighbouring texts are
// merged, a face id becomes a string, and a url replaces the file. A second pass over the normal
// form changes nothing.
TEST(SegmentMapping, RoundTrips) {
  // codes -> segments -> codes: exact for the codes the bridge maps.
  for (const char* codes : {"a&amp;b&#91;c&#93;,d\r\ne", "[@5] x[@all][ZR:face,id=-3][ZR:reply,id=7&#44;8]",
                            "[ZR:image,urls=http://h/a.png?x=1&#44;y=2&amp;z]t", R"([ZR:segment,json={"data":{}&#44;"type":""}])"}) {
    EXPECT_EQ(CodesFromSegments(SegmentsFromCodes(codes, nullptr)), codes);
  }
  // segments -> codes -> segments: exact for well-formed ones; others take their normal form.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"type":"text","data":{"text":"a\nb"}},{"type":"at","data":{"qq":"7"}},{"type":"image","data":{"file":"http://h/p"}}])",
       nullptr},
      {R"([{"type":"text","data":{"text":"a\r\nb"}},{"type":"text","data":{"text":"c"}},{"type":"face","data":{"id":14}}])",
       R"([{"type":"text","data":{"text":"a\nbc"}},{"type":"face","data":{"id":"14"}}])"},
      {R"([{"type":"image","data":{"file":"x.png","url":"http://h/p"}}])", R"([{"type":"image","data":{"file":"http://h/p"}}])"},
  };
  for (const auto& [in, normal] : cases) {
    const std::vector<Segment> once = SegmentsFromCodes(CodesFromSegments(Parse(in).get<std::vector<Segment>>()), nullptr);
    // A null second entry means the input already is its normal form.
    EXPECT_EQ(json(once), Parse(normal ? normal : in)) << in;
    EXPECT_EQ(SegmentsFromCodes(CodesFromSegments(once), nullptr), once) << in;
  }
}

// The echo is read from an integer or a digit-only string. Anything else, including no echo at all
// or a frame that is not an object, gives no echo.
TEST(Replies, EchoIsANumberOrADecimalString) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {R"({"echo":12})", 12}, {R"({"echo":"12"})", 12}, {R"({"echo":"12x"})", std::nullopt},
      {R"({"echo":1.5})", std::nullopt}, {R"({"echo":null})", std::nullopt}, {R"({"retcode":0})", std::nullopt},
      {"[12]", std::nullopt},
  };
  for (const auto& [body, echo] : cases) EXPECT_EQ(EchoOf(Parse(body)), echo) << body;
}

// A reply is ok only with retcode 0 or 1 and a status other than "failed". The error joins the
// retcode with the wording, or with the status when there is no wording. A reply with no retcode,
// or a default one, is not ok.
TEST(Replies, RetcodesOtherThanZeroAndOneFail) {
  EXPECT_TRUE(ReplyFromFrame(Parse(R"({"retcode":0,"echo":1})")).ok());
  EXPECT_TRUE(ReplyFromFrame(Parse(R"({"retcode":1,"status":"async","echo":1})")).ok());
  const ActionReply refused = ReplyFromFrame(Parse(R"({"retcode":1200,"status":"failed","wording":"风控"})"));
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error, "retcode 1200 风控");
  EXPECT_FALSE(ReplyFromFrame(Parse(R"({"status":"ok"})")).ok());  // no retcode at all
  // A failure is a failure whatever the retcode says.
  const ActionReply failed = ReplyFromFrame(Parse(R"({"retcode":0,"status":"failed","echo":1})"));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error, "retcode 0 status failed");
  EXPECT_FALSE(ActionReply{}.ok());
  EXPECT_EQ(Parse(ActionFrame("send_group_msg", json{{"group_id", 1}}, 7).c_str()),
            Parse(R"({"action":"send_group_msg","params":{"group_id":1},"echo":7})"));
}

// The window holds 3 ids. A message's key includes its chat (the group, or the user for a private
// chat), so the same id in another chat is new. Events without an id are always new. After ids 11
// to 13 from the same group, id 10 has been pushed out and counts as new again.
TEST(RecentMessages, SameIdOnceNewIdAgainWindowBounded) {
  RecentMessages recent(3);
  MessageEvent event;
  event.groupId = 1;
  event.messageId = 10;
  EXPECT_TRUE(recent.firstTime(event));
  EXPECT_FALSE(recent.firstTime(event));
  MessageEvent other = event;
  other.groupId = 2;  // the same id in another chat is another message
  EXPECT_TRUE(recent.firstTime(other));
  MessageEvent privateChat = event;
  privateChat.group = false;
  privateChat.userId = 1;
  EXPECT_TRUE(recent.firstTime(privateChat));
  MessageEvent noId;
  EXPECT_TRUE(recent.firstTime(noId));
  EXPECT_TRUE(recent.firstTime(noId));
  for (int64_t id = 11; id <= 13; ++id) {
    MessageEvent later = event;
    later.messageId = id;
    EXPECT_TRUE(recent.firstTime(later));
  }
  EXPECT_TRUE(recent.firstTime(event));  // fell out of the window
}

// The scheme is lowercased and the host keeps its case. https defaults to port 443, the target
// defaults to "/" and keeps its query, and brackets are stripped from an IPv6 host. Rejected: no
// scheme, an unknown scheme, an empty host, port 0, 70000 or a non-numeric port, user info and an
// unclosed bracket.
TEST(ParseAddress, WebSocketAndHttpForms) {
  const auto a = ParseAddress("ws://127.0.0.1:3001");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host + " " + a->port + " " + a->target, "127.0.0.1 3001 /");
  const auto b = ParseAddress("HTTPS://Example.com/x?y=1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->scheme + " " + b->host + " " + b->port + " " + b->target, "https Example.com 443 /x?y=1");
  const auto c = ParseAddress("ws://[::1]:6700/onebot?access_token=t");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->host + " " + c->port + " " + c->target, "::1 6700 /onebot?access_token=t");
  for (const char* bad : {"", "127.0.0.1:3001", "ftp://h/", "ws://:80/", "ws://h:0/", "ws://h:70000/", "ws://h:x/",
                          "ws://u@h/", "ws://[::1/"}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvane::bridge
