/*
 * Implements the text helpers over GBK byte strings, or UTF-8 ones when built with
 * MORVANE_TEXT_UTF8. Every search goes through FindFrom, which walks whole characters from a byte
 * offset and compares the pattern with optional ASCII case folding. FindText, FindTextBackward,
 * ReplaceText, SplitText and CountOccurrences differ only in where they start, how far they look
 * and what they do with each hit. TextAfter, TextBefore and TextBetween turn a signed position
 * into a start for a forward or backward search, then cut the result out with TextLeft, TextRight
 * or TextMid. TextToInt reads its digits through FoldedReader, which folds full-width forms to
 * ASCII first.
 */
#include "text/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace morvane {
namespace {

// Positions are ints; a text longer than INT_MAX bytes is seen through its first INT_MAX bytes.
std::string_view Clamp(std::string_view text) {
  return text.size() > static_cast<size_t>(INT_MAX) ? text.substr(0, INT_MAX) : text;
}

// In the UTF-8 build this is always false, so every walk steps one byte at a time there.
inline bool IsLead(char c) { return kTextGbk && static_cast<unsigned char>(c) >= 0x80; }

// Only ASCII A..Z are folded; bytes of 0x80 and above, including both bytes of a GBK character,
// compare unchanged.
inline unsigned char Fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Precondition: pos + pattern.size() <= text.size(). Nothing is bounds-checked here; FindFrom
// ensures it by keeping pos <= limit - m with limit <= text.size().
inline bool MatchAt(std::string_view text, size_t pos, std::string_view pattern, bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(text.data() + pos, pattern.data(), pattern.size()) == 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (Fold(text[pos + i]) != Fold(pattern[i])) return false;
  }
  return true;
}

// First match of a non-empty pattern lying wholly in text[0, limit), walking characters
// from byte `from`; npos when none.
size_t FindFrom(std::string_view text, std::string_view pattern, size_t from, size_t limit, bool ignoreCase) {
  const size_t m = pattern.size();
  // An empty pattern, a limit past the text or a pattern longer than the limit finds nothing; this
  // also keeps limit - m below from wrapping.
  if (m == 0 || limit > text.size() || m > limit) return std::string_view::npos;
  const size_t last = limit - m;  // the last candidate offset
  const unsigned char first = static_cast<unsigned char>(pattern[0]);
  const unsigned char firstFolded = Fold(pattern[0]);
  // The first byte is folded only when it is a letter; for any other byte, an exact compare gives
  // the same answer as a folded one.
  const bool foldFirst = ignoreCase && firstFolded >= 'a' && firstFolded <= 'z';
  size_t pos = from;
  // Example: text "a中b" (4 bytes), pattern "b", limit 4, so last is 3. pos 0 holds 'a' and steps
  // to 1. Byte 1 is a lead byte, so pos steps by 2 to 3, where "b" matches. Stepping two over a
  // lead byte keeps a match from ever starting on a trail byte.
  while (pos <= last) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    const bool firstMatches = foldFirst ? Fold(static_cast<char>(c)) == firstFolded : c == first;
    if (firstMatches && MatchAt(text, pos, pattern, ignoreCase)) return pos;
    pos += (kTextGbk && c >= 0x80) ? 2 : 1;
  }
  return std::string_view::npos;
}

// Saturates rather than wraps when a long long position is handed on as int.
int ToInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

#ifdef MORVANE_TEXT_UTF8
size_t Utf8CharLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned cp = 0;
  // Bare continuation bytes and the lead bytes C0, C1 and F5..FF are refused at once. C0 and C1
  // could only begin overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not a character.
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char t = static_cast<unsigned char>(text[i]);
    if ((t & 0xC0u) != 0x80u) return 0;
    cp = cp << 6 | (t & 0x3Fu);
  }
  // Overlong three- and four-byte forms, values past U+10FFFF and surrogates are refused after
  // decoding. For example, E0 80 80 decodes to 0 and returns 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}
#endif

// A start below 1 counts as 1. Computing in long long keeps start - 1 from overflowing at INT_MIN.
// Example: text "abcab", pattern "ab", start 2 gives b = 1; FindFrom finds offset 3, and the
// result is 4.
int FindText(std::string_view text, std::string_view pattern, int start, bool ignoreCase) {
  text = Clamp(text);
  const long long b = std::max<long long>(static_cast<long long>(start) - 1, 0);
  // A start past the end finds nothing, even for an empty pattern.
  if (b >= static_cast<long long>(text.size())) return kNotFound;
  if (pattern.empty()) return 1;
  const size_t found = FindFrom(text, pattern, static_cast<size_t>(b), text.size(), ignoreCase);
  return found == std::string_view::npos ? kNotFound : static_cast<int>(found) + 1;
}

// Built from repeated forward searches so that it steps over characters exactly as FindText does;
// the last hit wins.
int FindTextBackward(std::string_view text, std::string_view pattern, int start, bool ignoreCase) {
  text = Clamp(text);
  size_t limit = text.size();
  if (start != kWholeText) {
    if (start <= 1) return kNotFound;
    // limit is the number of leading bytes the match must lie in. Start 5 gives limit 4, so bytes
    // 1..4 are searched. Start <= 1 has already returned, so start - 1 is never negative here.
    limit = std::min(static_cast<size_t>(start - 1), text.size());
  }
  if (limit == 0) return kNotFound;
  // As in FindText, an empty pattern gives 1 as soon as any byte can be searched.
  if (pattern.empty()) return 1;
  size_t last = std::string_view::npos;
  for (size_t pos = 0;;) {
    const size_t found = FindFrom(text, pattern, pos, limit, ignoreCase);
    if (found == std::string_view::npos) break;
    last = found;
    // Resume with the character after the match's first one, as a walk that does not stop would.
    pos = found + (IsLead(text[found]) ? 2 : 1);
  }
  return last == std::string_view::npos ? kNotFound : static_cast<int>(last) + 1;
}

std::string TextLeft(std::string_view text, int n) {
  if (n <= 0) return {};
  // substr stops at the text's end, so an n past the length gives the whole text.
  return std::string(text.substr(0, static_cast<size_t>(n)));
}

std::string TextRight(std::string_view text, int n) {
  if (n <= 0) return {};
  // k is capped at the length so that text.size() - k cannot wrap.
  const size_t k = std::min(static_cast<size_t>(n), text.size());
  return std::string(text.substr(text.size() - k));
}

std::string TextMid(std::string_view text, int start, int n) {
  text = Clamp(text);
  // start is 1-based, and an n reaching past the end is cut by substr. TextMid("abcdef", 3, 10)
  // gives "cdef".
  if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0) return {};
  return std::string(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

std::string ReplaceText(std::string_view text, std::string_view old, std::string_view replacement, int start,
                        int count, bool caseSensitive) {
  text = Clamp(text);
  const long long b = std::max<long long>(static_cast<long long>(start) - 1, 0);
  // The clamped text comes back unchanged when there is nothing to search or count is 0. A start
  // below 1 counts from 1.
  if (text.empty() || old.empty() || b >= static_cast<long long>(text.size()) || count == 0) {
    return std::string(text);
  }
  // Any negative count means every occurrence.
  long long left = count < 0 ? LLONG_MAX : count;
  std::string out;
  out.reserve(text.size());
  size_t pos = static_cast<size_t>(b);
  // Bytes before start are copied as they are and are never replaced.
  out.append(text.substr(0, pos));
  while (left > 0) {
    const size_t found = FindFrom(text, old, pos, text.size(), !caseSensitive);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(replacement);
    // The search resumes after the whole match and runs on the input, not on out, so replacements
    // never overlap and never see replaced text. "aaa" with "aa" replaced by "b" gives "ba".
    pos = found + old.size();
    --left;
  }
  out.append(text.substr(pos));
  return out;
}

// The match is case-sensitive. Adjacent separators yield an empty piece, and so does a leading
// separator, but an empty rest is dropped: "a,,b," split on "," gives "a", "" and "b". An empty
// text gives no pieces.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t cut = 0;
  for (;;) {
    const size_t found = FindFrom(text, separator, cut, text.size(), false);
    if (found == std::string_view::npos) break;
    pieces.emplace_back(text.substr(cut, found - cut));
    cut = found + separator.size();
  }
  if (cut < text.size()) pieces.emplace_back(text.substr(cut));
  return pieces;
}

namespace {

// Reads the next character with full-width forms folded to ASCII. A two-byte
// character that does not fold comes out as 0x80, which no rule below accepts.
class FoldedReader {
 public:
  explicit FoldedReader(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  // Must not be called when done(), because text_[pos_] is read unchecked. A lone lead byte at the
  // end reads as 0x80.
  unsigned char peek() const {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) return c;
    if constexpr (!kTextGbk) return PeekUtf8();
    if (pos_ + 1 >= text_.size()) return 0x80;
    const unsigned char t = static_cast<unsigned char>(text_[pos_ + 1]);
    // The trail byte minus 0x80 is returned, so A3 B1 gives 0x31, the digit 1.
    if (c == 0xA3 && t >= 0xA1 && t <= 0xFE) return static_cast<unsigned char>(t - 0x80);
    // In this row only three fixed pairs fold, to a blank, a tilde and an asterisk. Every other
    // pair reads as 0x80.
    if (c == 0xA1) {
      if (t == 0xA1) return ' ';
      if (t == 0xAB) return '~';
      if (t == 0xEE || t == 0xEF) return '*';
    }
    return 0x80;
  }
  void next() {
    if constexpr (!kTextGbk) {
      // A byte that starts no valid character is passed over alone, so the reader always moves
      // forward.
      pos_ += std::max<size_t>(Utf8CharLength(text_.substr(pos_)), 1);
      return;
    }
    // A lead byte always takes its trail byte along, even when peek read the pair as 0x80. After a
    // lone lead byte, pos_ passes the end by one, which is why done() tests >=.
    pos_ += IsLead(text_[pos_]) ? 2 : 1;
  }

 private:
  // U+FF01..U+FF5E fold to "!".."~", U+3000 to a blank.
  unsigned char PeekUtf8() const {
    const std::string_view rest = text_.substr(pos_);
    if (Utf8CharLength(rest) != 3) return 0x80;
    const unsigned cp = (static_cast<unsigned char>(rest[0]) & 0x0Fu) << 12 |
                        (static_cast<unsigned char>(rest[1]) & 0x3Fu) << 6 | (static_cast<unsigned char>(rest[2]) & 0x3Fu);
    if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<unsigned char>(cp - 0xFF01 + '!');
    if (cp == 0x3000) return ' ';
    return 0x80;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Space, tab, line feed, vertical tab, form feed and carriage return. A full-width blank arrives
// here already folded to ' '.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Examples: " -42x" gives -42, "abc" gives 0, and a sign with no digits gives 0. Leading blanks
// are skipped, but none are allowed between the sign and the digits.
int64_t TextToInt(std::string_view text) {
  FoldedReader in(text);
  while (!in.done() && IsBlank(in.peek())) in.next();
  bool negative = false;
  if (!in.done() && (in.peek() == '+' || in.peek() == '-')) {
    negative = in.peek() == '-';
    in.next();
  }
  // Magnitude saturates at 2^63, which is INT64_MIN's magnitude.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  while (!in.done()) {
    const unsigned char c = in.peek();
    if (c < '0' || c > '9') break;
    const uint64_t digit = c - '0';
    // This tests magnitude * 10 + digit > kLimit in a form that cannot overflow. Once saturated,
    // magnitude stays at kLimit for every later digit.
    magnitude = (magnitude > (kLimit - digit) / 10) ? kLimit : magnitude * 10 + digit;
    in.next();
  }
  // Exactly 2^63 fits only as INT64_MIN. Unsigned, "9223372036854775808" gives INT64_MAX.
  if (negative) return magnitude >= kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return magnitude >= kLimit ? INT64_MAX : static_cast<int64_t>(magnitude);
}

int32_t TextToInt32(std::string_view text) {
  return static_cast<int32_t>(std::clamp<int64_t>(TextToInt(text), INT32_MIN, INT32_MAX));
}

std::string TextAfter(std::string_view text, std::string_view marker, int position, bool ignoreCase) {
  text = Clamp(text);
  const long long length = static_cast<long long>(text.size());
  int found;
  // Position 0 finds the last marker; a positive position also excludes that many final bytes. -1
  // finds the first marker. Any other negative p searches forward from byte -p.
  if (position >= 0) {
    // Start <= 1 searches nothing; keep clear of the kWholeText sentinel.
    found = FindTextBackward(text, marker, ToInt(std::max(length - position + 1, 1LL)), ignoreCase);
  } else if (position == -1) {
    found = FindText(text, marker, 1, ignoreCase);
  } else {
    found = FindText(text, marker, ToInt(-static_cast<long long>(position)), ignoreCase);
  }
  if (found == kNotFound) return {};
  // Returns the bytes after the match, that is, length - marker size - (found - 1) of them.
  // Example: "a=b=c" with "=" at position 0 finds 4, which keeps 1 byte, "c"; position -1 finds 2,
  // which keeps "b=c".
  return TextRight(text, ToInt(length - static_cast<long long>(marker.size()) - found + 1));
}

std::string TextBefore(std::string_view text, std::string_view marker, int position, bool ignoreCase) {
  text = Clamp(text);
  const long long length = static_cast<long long>(text.size());
  int found;
  // Position 0 or 1 finds the first marker, and a larger one searches from that byte. -1 finds the
  // last marker. Another negative p finds the last match in the first length + p + 1 bytes...
  // counted as start length + p + 1, so p = -3 on 10 bytes searches bytes 1..7.
  if (position >= 0) {
    found = FindText(text, marker, std::max(position, 1), ignoreCase);
  } else if (position == -1) {
    found = FindTextBackward(text, marker, kWholeText, ignoreCase);
  } else {
    found = FindTextBackward(text, marker, ToInt(std::max(length + position + 1, 1LL)), ignoreCase);
  }
  if (found == kNotFound) return {};
  // The found - 1 bytes before the match. "a=b=c" gives "a" at position 0 and "a=b" at -1.
  return TextLeft(text, found - 1);
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, int position,
                        bool ignoreCase) {
  text = Clamp(text);
  static constexpr std::string_view kQuoteWord = "#引号";
  // The word "#引号" in either marker stands for a double quote, as in stored edit values.
  const std::string l = ReplaceText(left, kQuoteWord, "\"");
  const std::string r = ReplaceText(right, kQuoteWord, "\"");
  const int p = FindText(text, l, std::max(position, 1), ignoreCase);
  if (p == kNotFound) return {};
  // s is the 1-based byte just after the left marker. The long long keeps the sum from overflowing
  // int.
  const long long s = static_cast<long long>(p) + static_cast<long long>(l.size());
  if (s > INT_MAX) return {};
  const int e = FindText(text, r, static_cast<int>(s), ignoreCase);
  if (e == kNotFound) return {};
  // Example: "x[ab]y" with "[" and "]" gives p 2, s 3 and e 5, so TextMid(3, 2) returns "ab".
  return TextMid(text, static_cast<int>(s), ToInt(e - s));
}

int CountOccurrences(std::string_view text, std::string_view marker, bool caseSensitive) {
  text = Clamp(text);
  if (text.empty() || marker.empty()) return 0;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    const size_t found = FindFrom(text, marker, pos, text.size(), !caseSensitive);
    if (found == std::string_view::npos) break;
    ++count;
    // Counting resumes after the whole match, so "aaaa" holds "aa" twice.
    pos = found + marker.size();
  }
  return count;
}

std::string TidyLineBreaks(std::string_view text) {
  // Only one leading and one trailing pair are removed here; any further ones are left to the
  // loop.
  if (text.substr(0, 2) == "\r\n") text.remove_prefix(2);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  // One pass over the text left by the two steps above; each byte is judged by its
  // neighbours there, so removals never affect one another.
  const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  // Example: "a\r\n\r\nb" becomes "a\r\nb". The first '\n' comes before a break and the second
  // '\r' comes after one, so both are dropped. A '\r' at the start and a '\n' at the end are
  // always dropped.
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\r' && (i == 0 || isBreak(text[i - 1]))) continue;
    if (c == '\n' && (i + 1 == n || isBreak(text[i + 1]))) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace morvane
