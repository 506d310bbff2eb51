// The compiled rules admission reads: watch lists, sensitive words,
// replacements, target lists and in-message codes.
#include "forward/rules.h"

#include <gtest/gtest.h>

#include <thread>

#include "text/text.h"

namespace morvane {
namespace {

// ---- Watched groups and members: whole numbers only ----

// The rule as first written: a search over the field for each message.
bool WatchedBySearch(std::string_view field, int64_t number) {
  if (field.empty()) return false;
  if (FindText(field, "#") != kNotFound) return true;
  const std::string key = std::to_string(number);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (int start = 1;;) {
    const int found = FindText(field, key, start);
    if (found == kNotFound) return false;
    const size_t begin = static_cast<size_t>(found - 1);
    const size_t end = begin + key.size();
    if ((begin == 0 || !digit(field[begin - 1])) && (end >= field.size() || !digit(field[end]))) return true;
    start = found + 1;
  }
}

struct WatchRow {
  const char* field;
  int64_t number;
  bool admitted;
};

TEST(WatchList, MatchesWholeNumbersOnly) {
  const WatchRow rows[] = {
      // A longer number does not watch the numbers inside it.
      {"123456", 12345, false},
      {"123456", 123456, true},
      {"123456", 23456, false},
      {"987654321", 54321, false},
      {"1234512345", 12345, false},
      // Lines, blanks, commas and text between entries.
      {"12345\r\n678", 678, true},
      {"12345\r\n678", 12345, true},
      {"12345\r\n678", 1234, false},
      {"111 222", 222, true},
      {"111,222", 111, true},
      {"111，222", 222, true},  // full-width comma
      {"群12345号", 12345, true},
      {"12345\r\n", 12345, true},
      // A later whole occurrence counts when an earlier one is part of a longer number.
      {"123456\r\n12345", 12345, true},
      {"512345 12345", 12345, true},
      // "#" anywhere watches everyone; an empty field watches nobody.
      {"#", 5, true},
      {"abc#def", 5, true},
      {"111\r\n#", 999, true},
      {"", 5, false},
      {"\r\n", 5, false},
      {"0", 0, true},
      // Leading zeros, signs and numbers beyond 64 bits.
      {"007", 7, false},
      {"-5", -5, true},
      {"-5", 5, true},
      {"1-5", -5, false},
      {"1-5", 5, true},
      {"-0", 0, true},
      {"9223372036854775807", INT64_MAX, true},
      {"-9223372036854775808", INT64_MIN, true},
      {"99999999999999999999", INT64_MAX, false},
  };
  for (const WatchRow& row : rows) {
    EXPECT_EQ(WatchList(row.field).admits(row.number), row.admitted) << row.field << " / " << row.number;
    EXPECT_EQ(WatchedBySearch(row.field, row.number), row.admitted) << row.field << " / " << row.number;
  }
}

// The compiled list answers as the search does, for every number a field names.
TEST(WatchList, AgreesWithTheSearchOverMixedFields) {
  const char* fields[] = {
      "100\r\n101\r\n", "1,22,333 4444", "-7 7 -70 07 0", "群\x81" "12号3\r\n45", "\xB2\x31\x32\x33 123",
      "12\r\n\r\n012\r\n120", "a1b22c333", "９９ 99",
  };
  const int64_t numbers[] = {0, 1, 3, 4, 7, -7, 12, 22, 23, 45, 70, -70, 99, 100, 101, 120, 123, 333, 4444, 10};
  for (const char* field : fields) {
    const WatchList list(field);
    for (int64_t number : numbers)
      EXPECT_EQ(list.admits(number), WatchedBySearch(field, number)) << field << " / " << number;
  }
}

// ---- Sensitive words ----

struct WordRow {
  const char* words;
  const char* message;
  bool found;
};

TEST(SensitiveWords, OneWordOrStarSeparatedPiecesIgnoringEmptyOnes) {
  const WordRow rows[] = {
      {"广告", "这是广告", true},
      {"广告", "hello", false},
      {"广告", "", false},
      {"a*b", "xbx", true},
      {"a*b", "xax", true},
      {"a*b", "cc", false},
      {"A", "a", false},  // exact, case matters
      // Empty pieces would match every message; they are ignored.
      {"*a", "hello", false},
      {"*a", "a", true},
      {"a**b", "c", false},
      {"a**b", "b", true},
      {"a*", "zzz", false},
      {"*", "anything", false},
      {"**", "x", false},
      {"", "x", false},
      // Words start at characters, never on the second byte of one.
      {"\xB0\xA1", "\x81\xB0\xA1\x40", false},
      {"\xB0\xA1", "a\xB0\xA1", true},
      {"]", "\x81]", false},
      {"]", "\x81]]", true},
      // Words sharing their first bytes, and one at the very end.
      {"违禁词1*违禁词2*违禁", "说违禁词2", true},
      {"违禁词1*违禁词2", "违禁词", false},
      {"ab*abc", "xab", true},
  };
  for (const WordRow& row : rows) {
    EXPECT_EQ(SensitiveWords(row.words).foundIn(row.message), row.found) << row.words << " / " << row.message;
  }
}

// ---- Image codes ----

struct CodeRow {
  std::string message;
  std::string kept;
  std::string removed;
};

TEST(ImageCodes, KeptOrRemovedLeftToRight) {
  const CodeRow rows[] = {
      {"see[ZR:image,urls=A]and[ZR:image,urls=B]", "[ZR:image,urls=A][ZR:image,urls=B]", "seeand"},
      {" x [ZR:image,urls=A] y ", "[ZR:image,urls=A]", " x  y "},
      {"no pictures", "", "no pictures"},
      {"", "", ""},
      {"[ZR:image,a][ZR:image,a]", "[ZR:image,a][ZR:image,a]", ""},
      {"[ZR:face,id=1][ZR:image,a]", "[ZR:image,a]", "[ZR:face,id=1]"},
      // Unbalanced: a "[ZR:image" without "]" after it is not a code.
      {"[ZR:image,urls=A", "", "[ZR:image,urls=A"},
      {"[ZR:image,a]t[ZR:image,b", "[ZR:image,a]", "t[ZR:image,b"},
      // Only the exact type word is a code.
      {"[ZR:IMAGE,a]", "", "[ZR:IMAGE,a]"},
      // GBK: a "]" that is the second byte of a character does not close the code.
      {"图[ZR:image,urls=\x81]]文", "[ZR:image,urls=\x81]]", "图文"},
      {"图[ZR:image,urls=中]文", "[ZR:image,urls=中]", "图文"},
  };
  for (const CodeRow& row : rows) {
    EXPECT_EQ(KeepImageCodes(row.message), row.kept) << row.message;
    EXPECT_EQ(RemoveImageCodes(row.message), row.removed) << row.message;
  }
}

TEST(InMessageCodes, PicturesMentionsAndOtherCodesUpToTheirBracket) {
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(InMessageCodes("a[ZR:image,x]b[@123]c"), (Ranges{{1, 13}, {14, 20}}));
  EXPECT_EQ(InMessageCodes("[ZR:face,id=1]"), (Ranges{{0, 14}}));
  EXPECT_EQ(InMessageCodes("[ZR:open"), Ranges{});
  EXPECT_EQ(InMessageCodes("[x] [Z"), Ranges{});
  // A "[" that is the second byte of a character opens nothing.
  EXPECT_EQ(InMessageCodes("\x81[@1]"), Ranges{});
}

// ---- Replacements ----

struct ReplaceRow {
  const char* field;
  const char* message;
  const char* expected;
};

TEST(Replacements, KeyBeforeFirstEqualsValueAfterLast) {
  const ReplaceRow rows[] = {
      {"a=b=c", "aXa", "cXc"},
      {"x=", "xyx", "y"},
      {"=y", "abc", "abc"},  // empty key: nothing
      {"noequals", "noequals", "noequals"},
      {"", "abc", "abc"},
      {"a=b#b=c", "a", "c"},  // later pieces see earlier results
      {"b=c#a=b", "a", "b"},
      {"a=b##c=d", "ac", "bd"},  // an empty piece changes nothing
      {"A=z", "a", "a"},         // case-sensitive
      {"广告=", "看广告", "看"},
      {"旧=新", "旧旧", "新新"},
      // A later key made by an earlier replacement: inside the value, across
      // its edges, or across the gap a deletion closed.
      {"a=xbcx#bc=Y", "a", "xYx"},
      {"a=xb#bc=Y", "ac", "xY"},
      {"a=cx#bc=Y", "ba", "Yx"},
      {"-=#ab=Y", "a-b", "Y"},
      {"a=b#bb=Y", "ab", "Y"},
      {"关=键#键键=Y", "键关", "Y"},
  };
  for (const ReplaceRow& row : rows) {
    std::string message = row.message;
    Replacements(row.field).applyTo(message);
    EXPECT_EQ(message, row.expected) << row.field << " / " << row.message;
  }
}

TEST(Replacements, InMessageCodesAreLeftWhole) {
  const ReplaceRow rows[] = {
      {"example.com=例子", "看example.com[ZR:image,urls=http://example.com/a.png]",
       "看例子[ZR:image,urls=http://example.com/a.png]"},
      {"123=x", "[@123] 123", "[@123] x"},
      {"face=脸", "[ZR:face,id=1]face", "[ZR:face,id=1]脸"},
      // A key that would reach into a code is not found there.
      {"a[=b", "a[@1]", "a[@1]"},
      {"]b=c", "[@1]b", "[@1]b"},
      // An opening without its "]" is text.
      {"ZR=zr", "[ZR:image", "[zr:image"},
      {"a=b", "[ZR:image,a]a[ZR:image,a", "[ZR:image,a]b[ZR:imbge,b"},
  };
  for (const ReplaceRow& row : rows) {
    std::string message = row.message;
    Replacements(row.field).applyTo(message);
    EXPECT_EQ(message, row.expected) << row.field << " / " << row.message;
  }
}

// The rule as first written, on each stretch of text between codes: every
// piece in turn replaced everywhere with ReplaceText.
std::string ReplacedOneByOne(std::string_view field, std::string_view message) {
  const auto apply = [&](std::string text) {
    if (field.empty()) return text;
    for (const std::string& piece : SplitText(field, "#")) {
      const std::string key = TextBefore(piece, "=");
      if (!key.empty()) text = ReplaceText(text, key, TextAfter(piece, "="));
    }
    return text;
  };
  std::string out;
  size_t copied = 0;
  for (const auto& [begin, end] : InMessageCodes(message)) {
    out += apply(std::string(message.substr(copied, begin - copied)));
    out += message.substr(begin, end - begin);
    copied = end;
  }
  return out + apply(std::string(message.substr(copied)));
}

// Keys that overlap, repeat, make each other or vanish, from a few letters.
TEST(Replacements, AgreeWithReplacingOneByOne) {
  const char* letters[] = {"a", "b", "中", "[@1]"};
  uint32_t seed = 12345;
  const auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const auto word = [&](uint32_t most, uint32_t kinds) {
    std::string text;
    for (uint32_t i = next(most + 1); i > 0; --i) text += letters[next(kinds)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string field;
    for (uint32_t i = next(4) + 1; i > 0; --i) field += (field.empty() ? "" : "#") + word(3, 3) + "=" + word(2, 3);
    const std::string message = word(12, 4);
    std::string replaced = message;
    Replacements(field).applyTo(replaced);
    ASSERT_EQ(replaced, ReplacedOneByOne(field, message)) << field << " / " << message;
  }
}

// ---- Target lists ----

TEST(ParseTargets, NumbersInOrderOtherEntriesSkippedBlankOnesIgnored) {
  struct Row {
    const char* field;
    bool all;
    std::vector<ForwardTarget> listed;
    std::vector<std::string> skipped;
  };
  const Row rows[] = {
      {"111\r\n222", false, {{111, "111"}, {222, "222"}}, {}},
      {"111\r\n222\r\n", false, {{111, "111"}, {222, "222"}}, {}},
      {"111\r\n\r\n222", false, {{111, "111"}, {222, "222"}}, {}},
      {"111*222", false, {{111, "111"}, {222, "222"}}, {}},
      // A blank line is no entry at all: no post to 0, no "*" target.
      {"\r\n", false, {}, {}},
      {"  \r\n\t", false, {}, {}},
      {"", false, {}, {}},
      // Blanks around a number are allowed; full-width digits read as digits.
      {" 7 ", false, {{7, " 7 "}}, {}},
      {"９９", false, {{99, "９９"}}, {}},
      // Not an account or group number.
      {"abc\r\n12x\r\n1 2\r\n0\r\n-5\r\n99999999999999999999", false, {}, {"abc", "12x", "1 2", "0", "-5",
                                                                           "99999999999999999999"}},
      {"群111", false, {}, {"群111"}},
      // "#" anywhere: every group or friend the host lists.
      {"#", true, {}, {}},
      {"111\r\n#", true, {}, {}},
  };
  for (const Row& row : rows) {
    const TargetList list = ParseTargets(row.field);
    EXPECT_EQ(list.all, row.all) << row.field;
    EXPECT_EQ(list.listed, row.listed) << row.field;
    EXPECT_EQ(list.skipped, row.skipped) << row.field;
    EXPECT_EQ(list.empty(), !row.all && row.listed.empty() && row.skipped.empty()) << row.field;
  }
}

// ---- Compiling once per change ----

TEST(CompiledRule, RebuiltOnlyWhenTheTextChanges) {
  CompiledRule<WatchList> rule;
  const auto first = rule.get("100");
  EXPECT_EQ(rule.get("100"), first);
  const auto second = rule.get("200");
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->admits(200));
  EXPECT_FALSE(second->admits(100));
  EXPECT_TRUE(first->admits(100));  // a reader holding the old one keeps it whole

  CompiledRule<TargetList> targets;
  EXPECT_EQ(targets.get("1\r\n2"), targets.get("1\r\n2"));
  EXPECT_EQ(targets.get("1\r\n2")->listed.size(), 2u);
}

// Readers on many threads while the text changes: each gets a rule for one
// of the texts, never a torn one.
TEST(CompiledRule, ReadersOnManyThreads) {
  CompiledRule<WatchList> rule;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&rule, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string text = (i + t) % 2 ? "1" : "2";
        const auto list = rule.get(text);
        ASSERT_TRUE(list->admits((i + t) % 2 ? 1 : 2));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace morvane
