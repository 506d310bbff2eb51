#include "forward/rules.h"

#include <algorithm>
#include <charconv>

#include "host/codes.h"
#include "text/text.h"

namespace morvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The full-width digits ０-９ in GBK.
bool IsWideDigit(std::string_view text, size_t at) {
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xA3 &&
         static_cast<unsigned char>(text[at + 1]) >= 0xB0 && static_cast<unsigned char>(text[at + 1]) <= 0xB9;
}

bool IsBlankAt(std::string_view text, size_t at, size_t& width) {
  if (text[at] == ' ' || text[at] == '\t') {
    width = 1;
    return true;
  }
  // The full-width blank.
  if (at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xA1 &&
      static_cast<unsigned char>(text[at + 1]) == 0xA1) {
    width = 2;
    return true;
  }
  return false;
}

enum class Entry { blank, number, other };

Entry ClassifyEntry(std::string_view piece) {
  bool digits = false;
  bool afterDigits = false;  // only blanks may follow the digits
  for (size_t at = 0; at < piece.size();) {
    size_t width = 1;
    if (IsBlankAt(piece, at, width)) {
      if (digits) afterDigits = true;
    } else if (IsDigit(piece[at]) || IsWideDigit(piece, at)) {
      if (afterDigits) return Entry::other;
      digits = true;
      width = IsDigit(piece[at]) ? 1 : 2;
    } else {
      return Entry::other;
    }
    at += width;
  }
  if (!digits) return Entry::blank;
  const int64_t number = TextToInt(piece);
  return number > 0 && number < INT64_MAX ? Entry::number : Entry::other;
}

// Calls onCode(begin, end) for each image code; linear in the message.
template <typename OnCode>
void ForEachImageCode(std::string_view message, OnCode onCode) {
  int start = 1;
  for (;;) {
    const int open = FindText(message, kImageCodeStart, start);
    if (open == kNotFound) return;
    const int close = FindText(message, "]", open + static_cast<int>(kImageCodeStart.size()));
    // With no "]" after this one, no later "[ZR:image" can be closed either.
    if (close == kNotFound) return;
    onCode(static_cast<size_t>(open - 1), static_cast<size_t>(close));
    start = close + 1;
  }
}

// Calls onCode(begin, end) for each in-message code, as byte offsets.
template <typename OnCode>
void ForEachCode(std::string_view message, OnCode onCode) {
  const size_t n = message.size();
  for (size_t at = 0; at < n;) {
    const bool opens =
        message[at] == '[' && (message.compare(at, 4, "[ZR:") == 0 || message.compare(at, 2, "[@") == 0);
    if (opens) {
      const int close = FindText(message, "]", static_cast<int>(at) + 2);
      if (close == kNotFound) return;  // no code can close after this
      onCode(at, static_cast<size_t>(close));
      at = static_cast<size_t>(close);
      continue;
    }
    at += IsLead(message[at]) ? 2 : 1;
  }
}

}  // namespace

WatchList::WatchList(std::string_view field) {
  if (FindText(field, "#") != kNotFound) {
    all_ = true;
    return;
  }
  // The decimal text of a number has no leading zero and is no "-0", so only
  // such runs of digits can ever equal one; a "-" right before a run also
  // makes it the text of a negative number.
  for (size_t at = 0; at < field.size();) {
    if (!IsDigit(field[at])) {
      at += IsLead(field[at]) ? 2 : 1;
      continue;
    }
    size_t end = at;
    while (end < field.size() && IsDigit(field[end])) ++end;
    const std::string_view run = field.substr(at, end - at);
    const bool digitBefore = at > 0 && IsDigit(field[at - 1]);
    if (!digitBefore && (run.size() == 1 || run[0] != '0')) {
      int64_t value = 0;
      if (std::from_chars(run.data(), run.data() + run.size(), value).ec == std::errc()) numbers_.push_back(value);
      const bool minus = at > 0 && field[at - 1] == '-' && (at < 2 || !IsDigit(field[at - 2]));
      if (minus && run != "0") {
        const std::string_view signedRun = field.substr(at - 1, end - at + 1);
        if (std::from_chars(signedRun.data(), signedRun.data() + signedRun.size(), value).ec == std::errc())
          numbers_.push_back(value);
      }
    }
    at = end;
  }
  std::sort(numbers_.begin(), numbers_.end());
  numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
}

bool WatchList::admits(int64_t number) const {
  return all_ || std::binary_search(numbers_.begin(), numbers_.end(), number);
}

WordIndex::WordIndex(std::vector<std::string> words) : words_(std::move(words)) {
  for (uint32_t i = 0; i < words_.size(); ++i) {
    const std::string& word = words_[i];
    if (word.empty()) continue;
    const auto b0 = static_cast<unsigned char>(word[0]);
    if (word.size() == 1) {
      single_[b0].push_back(i);
      singleSeen_.set(b0);
      continue;
    }
    const auto key = static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(word[1]));
    std::vector<size_t>& lengths = lengths_[key];
    if (std::find(lengths.begin(), lengths.end(), word.size()) == lengths.end()) lengths.push_back(word.size());
    pairSeen_.set(key);
    // words_ is never changed again, so its texts can be the keys.
    byText_[std::string_view(word)].push_back(i);
  }
}

template <typename OnMatch>
void WordIndex::scan(std::string_view text, OnMatch onMatch) const {
  // onMatch(word, offset) gives false to stop.
  if (words_.empty()) return;  // a long message costs nothing without words
  const size_t n = text.size();
  for (size_t at = 0; at < n; at += IsLead(text[at]) ? 2 : 1) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (singleSeen_.test(b0)) {
      for (uint32_t i : single_[b0])
        if (!onMatch(i, at)) return;
    }
    if (at + 1 >= n) continue;
    const auto key = static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(text[at + 1]));
    if (!pairSeen_.test(key)) continue;
    for (size_t length : lengths_.find(key)->second) {
      if (length > n - at) continue;
      const auto found = byText_.find(text.substr(at, length));
      if (found == byText_.end()) continue;
      for (uint32_t i : found->second)
        if (!onMatch(i, at)) return;
    }
  }
}

bool WordIndex::anyIn(std::string_view text) const {
  bool found = false;
  scan(text, [&](uint32_t, size_t) {
    found = true;
    return false;
  });
  return found;
}

void WordIndex::whichIn(std::string_view text, std::vector<bool>& found) const {
  found.assign(words_.size(), false);
  scan(text, [&](uint32_t i, size_t) {
    found[i] = true;
    return true;
  });
}

void WordIndex::matchesIn(std::string_view text, std::vector<std::pair<size_t, uint32_t>>& matches) const {
  matches.clear();
  scan(text, [&](uint32_t i, size_t at) {
    matches.emplace_back(at, i);
    return true;
  });
}

namespace {

std::vector<std::string> SensitivePieces(std::string_view field) {
  if (field.empty()) return {};
  if (FindText(field, "*") == kNotFound) return {std::string(field)};
  std::vector<std::string> words;
  for (std::string& word : SplitText(field, "*"))
    if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

SensitiveWords::SensitiveWords(std::string_view field) : index_(SensitivePieces(field)) {}

namespace {

std::vector<std::string> Keys(std::string_view field, std::vector<std::string>& values) {
  std::vector<std::string> keys;
  if (field.empty()) return keys;
  for (const std::string& piece : SplitText(field, "#")) {
    std::string key = TextBefore(piece, "=");
    if (key.empty()) continue;
    values.push_back(TextAfter(piece, "="));
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

namespace {

// Whether putting `value` in place of some text can make `key` occur where it
// did not: the key then overlaps the value, or spans the gap a deletion closed.
bool CanCreate(std::string_view key, std::string_view value) {
  if (value.empty()) return key.size() >= 2;
  if (key.find(value) != std::string_view::npos || value.find(key) != std::string_view::npos) return true;
  for (size_t n = 1; n < key.size() && n <= value.size(); ++n) {
    if (key.substr(key.size() - n) == value.substr(0, n)) return true;  // the key runs into the value
    if (key.substr(0, n) == value.substr(value.size() - n)) return true;  // the value runs into the key
  }
  return false;
}

}  // namespace

Replacements::Replacements(std::string_view field) : index_({}) {
  std::vector<std::string> keys = Keys(field, values_);
  searchAgain_.assign(keys.size(), false);
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size() && !searchAgain_[i]; ++j) searchAgain_[i] = CanCreate(keys[j], values_[i]);
  index_ = WordIndex(std::move(keys));
}

std::string Replacements::applyMatches(std::string_view text, const Matches& matches) const {
  const bool oneWalk = std::none_of(matches.begin(), matches.end(), [&](const auto& m) { return searchAgain_[m.second]; });
  if (!oneWalk) {
    // A replacement may make later keys: one key after the other, as written.
    std::vector<bool> found;
    index_.whichIn(text, found);
    std::string out(text);
    for (size_t i = 0; i < index_.size(); ++i) {
      if (!found[i]) continue;
      out = ReplaceText(out, index_.word(i), values_[i]);
      if (searchAgain_[i]) index_.whichIn(out, found);
    }
    return out;
  }
  // No replacement makes a key, so the result of replacing one key after the
  // other is known from the first search: key by key, each takes its
  // occurrences left to right that no earlier key has taken a byte of.
  std::vector<std::pair<size_t, size_t>> taken;  // offset, key
  for (size_t key = 0; key < index_.size(); ++key) {
    size_t freeFrom = 0;
    for (const auto& match : matches) {
      // Plain names, not a structured binding: the lambda below uses them.
      const size_t at = match.first;
      if (match.second != key || at < freeFrom) continue;
      const size_t end = at + index_.word(key).size();
      const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
        return at < t.first + index_.word(t.second).size() && t.first < end;
      });
      if (overlaps) continue;
      taken.emplace_back(at, key);
      freeFrom = end;
    }
  }
  std::sort(taken.begin(), taken.end());
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const auto& [at, key] : taken) {
    out.append(text.substr(copied, at - copied));
    out += values_[key];
    copied = at + index_.word(key).size();
  }
  out.append(text.substr(copied));
  return out;
}

void Replacements::applyTo(std::string& message) const {
  if (empty()) return;
  Matches matches;
  std::string out;
  bool changed = false;
  // Text between codes: the copy is made only once a key is found.
  const auto text = [&](size_t begin, size_t end) {
    const std::string_view piece = std::string_view(message).substr(begin, end - begin);
    index_.matchesIn(piece, matches);
    if (matches.empty()) {
      if (changed) out.append(piece);
      return;
    }
    if (!changed) out.assign(message, 0, begin);
    changed = true;
    out += applyMatches(piece, matches);
  };
  size_t copied = 0;
  if (message.find('[') != std::string::npos) {
    ForEachCode(message, [&](size_t begin, size_t end) {
      text(copied, begin);
      if (changed) out.append(message, begin, end - begin);
      copied = end;
    });
  }
  text(copied, message.size());
  if (changed) message = std::move(out);
}

TargetList ParseTargets(std::string_view field) {
  TargetList list;
  if (FindText(field, "#") != kNotFound) {
    list.all = true;
    return list;
  }
  for (std::string& piece : SplitText(ReplaceText(field, "\r\n", "*"), "*")) {
    switch (ClassifyEntry(piece)) {
      case Entry::blank:
        break;
      case Entry::number:
        list.listed.push_back({TextToInt(piece), std::move(piece)});
        break;
      case Entry::other:
        list.skipped.push_back(std::move(piece));
        break;
    }
  }
  return list;
}

std::vector<std::pair<size_t, size_t>> InMessageCodes(std::string_view message) {
  std::vector<std::pair<size_t, size_t>> codes;
  ForEachCode(message, [&](size_t begin, size_t end) { codes.emplace_back(begin, end); });
  return codes;
}

std::string KeepImageCodes(std::string_view message) {
  std::string codes;
  ForEachImageCode(message, [&](size_t begin, size_t end) { codes.append(message.substr(begin, end - begin)); });
  return codes;
}

std::string RemoveImageCodes(std::string_view message) {
  std::string rest;
  size_t copied = 0;
  ForEachImageCode(message, [&](size_t begin, size_t end) {
    rest.append(message.substr(copied, begin - copied));
    copied = end;
  });
  rest.append(message.substr(copied));
  return rest;
}

}  // namespace morvane
