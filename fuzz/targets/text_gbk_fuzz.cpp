// The GBK text helpers: character stepping against the C library's iconv GBK
// decoder, and agreement between finding, counting, replacing and splitting.
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/text.h"

using namespace morvane;

namespace {

// The character boundaries iconv finds in the longest prefix it decodes. The
// prefix also stops before a lone 0x80, which iconv takes as the euro sign and
// the helpers as a lead byte (the text model: 0x80 and above start two bytes).
struct Decoded {
  std::string prefix;
  std::vector<size_t> starts;  // offsets of the characters, ascending
};

Decoded IconvCharacters(const std::string& text) {
  static iconv_t cd = iconv_open("UTF-32LE", "GBK");
  Decoded d;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) == 0x80) break;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data() + pos);
    size_t inLeft = text.size() - pos;
    char out[4];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const size_t used = static_cast<size_t>(in - (text.data() + pos));
    // Room for one character only: E2BIG after it, or success at the end.
    if (used == 0 || (r == static_cast<size_t>(-1) && errno != E2BIG)) break;
    d.starts.push_back(pos);
    pos += used;
  }
  d.prefix = text.substr(0, pos);
  return d;
}

// Matches of `pattern` beginning at a character start, as iconv sees them.
std::vector<size_t> MatchesAtStarts(const Decoded& d, const std::string& pattern) {
  std::vector<size_t> at;
  for (size_t s : d.starts) {
    if (d.prefix.compare(s, pattern.size(), pattern) == 0 && s + pattern.size() <= d.prefix.size()) at.push_back(s);
  }
  return at;
}

void CheckAgainstIconv(const std::string& text, FuzzedDataProvider& in) {
  const Decoded d = IconvCharacters(text);
  if (d.starts.empty()) return;
  // A pattern of whole characters from the prefix, and a pattern of any bytes.
  const size_t first = in.ConsumeIntegralInRange<size_t>(0, d.starts.size() - 1);
  const size_t count = in.ConsumeIntegralInRange<size_t>(1, 3);
  const size_t from = d.starts[first];
  const size_t to = first + count < d.starts.size() ? d.starts[first + count] : d.prefix.size();
  const std::string patterns[] = {d.prefix.substr(from, to - from), fuzz::Text(in, 4)};
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    const std::vector<size_t> at = MatchesAtStarts(d, pattern);
    const int forward = FindText(d.prefix, pattern);
    const int backward = FindTextBackward(d.prefix, pattern);
    FUZZ_CHECK(forward == (at.empty() ? kNotFound : static_cast<int>(at.front()) + 1));
    FUZZ_CHECK(backward == (at.empty() ? kNotFound : static_cast<int>(at.back()) + 1));
    // Counting restarts after each match; only for a pattern of whole
    // characters is that a character start again.
    if (&pattern != &patterns[0]) continue;
    int greedy = 0;
    size_t next = 0;
    for (size_t s : at) {
      if (s >= next) {
        ++greedy;
        next = s + pattern.size();
      }
    }
    FUZZ_CHECK(CountOccurrences(d.prefix, pattern, true) == greedy);
  }
}

// Full-width forms folded as the number reader documents, then strtoll.
long long ReferenceNumber(const std::string& text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) break;
    if (c < 0x80) {
      folded += static_cast<char>(c);
      continue;
    }
    const unsigned char t = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    ++i;
    if (c == 0xA3 && t >= 0xA1 && t <= 0xFE) {
      folded += static_cast<char>(t - 0x80);
    } else if (c == 0xA1 && t == 0xA1) {
      folded += ' ';
    } else if (c == 0xA1 && t == 0xAB) {
      folded += '~';
    } else if (c == 0xA1 && (t == 0xEE || t == 0xEF)) {
      folded += '*';
    } else {
      folded += 'x';
    }
  }
  errno = 0;
  return std::strtoll(folded.c_str(), nullptr, 10);
}

std::string ReferenceTidy(std::string_view text) {
  if (text.substr(0, 2) == "\r\n") text.remove_prefix(2);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  static const std::regex re("(?:^\r|\n$)",
                             std::regex::ECMAScript | std::regex::multiline | std::regex::icase);
  return std::regex_replace(std::string(text), re, "");
}

void CheckHelpers(const std::string& text, FuzzedDataProvider& in) {
  static constexpr std::string_view kMarkers[] = {"*", "#", "\r\n", "=", "+", "[ZR:image", "]", "内容:", "a", "Aa"};
  const std::string marker = fuzz::OneOf(in, kMarkers, 6);
  const std::string replacement = fuzz::Text(in, 6);
  const int start = in.ConsumeIntegralInRange<int>(-3, static_cast<int>(text.size()) + 3);

  if (!marker.empty()) {
    // Before the first occurrence + marker + after it gives the text back, and the same for the last one.
    if (FindText(text, marker) != kNotFound) {
      FUZZ_CHECK(TextBefore(text, marker, 0) + marker + TextAfter(text, marker, -1) == text);
    }
    if (FindTextBackward(text, marker) != kNotFound) {
      FUZZ_CHECK(TextBefore(text, marker, -1) + marker + TextAfter(text, marker, 0) == text);
    }
    // A match found from any start is a match, and lies at or after the start.
    const int f = FindText(text, marker, start);
    if (f != kNotFound) {
      FUZZ_CHECK(f >= std::max(start, 1) && text.compare(static_cast<size_t>(f - 1), marker.size(), marker) == 0);
    }
    const int b = FindTextBackward(text, marker, start);
    if (b != kNotFound) {
      FUZZ_CHECK(b + static_cast<long long>(marker.size()) - 1 <= start - 1);
      FUZZ_CHECK(text.compare(static_cast<size_t>(b - 1), marker.size(), marker) == 0);
    }
    // Replacing changes the length by one difference per counted occurrence, either case mode.
    for (const bool caseSensitive : {true, false}) {
      const long long n = CountOccurrences(text, marker, caseSensitive);
      const std::string replaced = ReplaceText(text, marker, replacement, 1, kAllOccurrences, caseSensitive);
      FUZZ_CHECK(static_cast<long long>(replaced.size()) ==
                 static_cast<long long>(text.size()) +
                     n * (static_cast<long long>(replacement.size()) - static_cast<long long>(marker.size())));
      if (caseSensitive && n == 0) FUZZ_CHECK(replaced == text);
    }
    // The pieces joined by the separator give the text back (a trailing separator leaves no piece).
    const std::vector<std::string> pieces = SplitText(text, marker);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? marker : "") + pieces[i];
    const int separators = CountOccurrences(text, marker, true);
    if (!text.empty()) {
      FUZZ_CHECK(separators == static_cast<int>(pieces.size()) || separators + 1 == static_cast<int>(pieces.size()));
      if (separators == static_cast<int>(pieces.size())) joined += marker;
      FUZZ_CHECK(joined == text);
    } else {
      FUZZ_CHECK(pieces.empty());
    }
  }

  // Slices stay inside the text.
  const int n = in.ConsumeIntegralInRange<int>(-2, static_cast<int>(text.size()) + 2);
  FUZZ_CHECK(TextLeft(text, n) == text.substr(0, static_cast<size_t>(std::max(n, 0))));
  if (n >= 0 && n <= static_cast<int>(text.size())) {
    FUZZ_CHECK(TextLeft(text, n) + TextRight(text, static_cast<int>(text.size()) - n) == text);
  }
  const std::string mid = TextMid(text, start, n);
  FUZZ_CHECK(mid.empty() || text.compare(static_cast<size_t>(start - 1), mid.size(), mid) == 0);

  FUZZ_CHECK(TextToInt(text) == ReferenceNumber(text));
  if (text.size() <= 2048) FUZZ_CHECK(TidyLineBreaks(text) == ReferenceTidy(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(4096);
  CheckAgainstIconv(text, in);
  CheckHelpers(text, in);
  return 0;
}
