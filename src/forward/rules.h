// Compiled rules: the settings admission tests every message against, parsed
// once per change of their text into immutable values that any number of
// threads read at once.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "forward/forward_job.h"

namespace morvane {

// A watched-groups or watched-members field. "#" anywhere watches all;
// otherwise a number is watched when its decimal text occurs in the field with
// no decimal digit directly before or after it, so 123456 does not watch
// 12345. An empty field watches none.
class WatchList {
 public:
  explicit WatchList(std::string_view field);
  bool admits(int64_t number) const;

 private:
  bool all_ = false;
  std::vector<int64_t> numbers_;  // sorted
};

// Words searched in a text the way FindText searches: at character starts,
// exact bytes. One pass over the text finds every word that occurs.
class WordIndex {
 public:
  explicit WordIndex(std::vector<std::string> words);
  size_t size() const { return words_.size(); }
  const std::string& word(size_t index) const { return words_[index]; }
  bool anyIn(std::string_view text) const;
  // found[i] is set when word i occurs in text.
  void whichIn(std::string_view text, std::vector<bool>& found) const;
  // Every occurrence as (byte offset, word), by offset.
  void matchesIn(std::string_view text, std::vector<std::pair<size_t, uint32_t>>& matches) const;

 private:
  template <typename OnMatch>
  void scan(std::string_view text, OnMatch onMatch) const;

  std::vector<std::string> words_;
  std::array<std::vector<uint32_t>, 256> single_;  // one-byte words by their byte
  std::bitset<256> singleSeen_;
  // Longer words: the lengths of those starting with each two bytes, and the
  // words by their text (a word may be listed twice).
  std::unordered_map<uint16_t, std::vector<size_t>> lengths_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> byText_;
  std::bitset<65536> pairSeen_;
};

// Sensitive words: separated by "*" (a field without "*" is one word); empty
// pieces are ignored.
class SensitiveWords {
 public:
  explicit SensitiveWords(std::string_view field);
  bool foundIn(std::string_view message) const { return index_.anyIn(message); }

 private:
  WordIndex index_;
};

// "key=value" pieces separated by "#", applied in order to the text between
// in-message codes: key before the first "=", value after the last; a piece
// with an empty key changes nothing. Codes ("[ZR:...]", "[@...]") are left
// exactly as they are, so a key inside a picture address cannot break it.
class Replacements {
 public:
  explicit Replacements(std::string_view field);
  bool empty() const { return index_.size() == 0; }
  // Leaves `message` alone (no copy) when no key occurs.
  void applyTo(std::string& message) const;

 private:
  using Matches = std::vector<std::pair<size_t, uint32_t>>;
  // The text with its keys replaced, given where they occur.
  std::string applyMatches(std::string_view text, const Matches& matches) const;

  WordIndex index_;
  std::vector<std::string> values_;
  // Whether replacing key i can make a later key appear, so the text must be
  // searched again for them.
  std::vector<bool> searchAgain_;
};

// The target field: entries are lines (or "*"-separated pieces); an entry is a
// target when it is a positive number, blanks around it allowed.
TargetList ParseTargets(std::string_view field);

// Byte ranges [begin, end) of the in-message codes: "[ZR:" or "[@" up to and
// including the next "]". An opening with no "]" after it is text.
std::vector<std::pair<size_t, size_t>> InMessageCodes(std::string_view message);

// Image codes: "[ZR:image" up to and including the next "]", taken left to
// right without overlap. A "[ZR:image" with no "]" after it is not a code.
std::string KeepImageCodes(std::string_view message);    // the codes, joined
std::string RemoveImageCodes(std::string_view message);  // everything else

// The value compiled from a setting's text, rebuilt only when the text
// differs from the one it was built from. Safe to call from any thread.
template <typename Rule>
class CompiledRule {
 public:
  std::shared_ptr<const Rule> get(const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      if (rule_ && source_ == text) return rule_;
    }
    std::shared_ptr<const Rule> rule;
    if constexpr (std::is_constructible_v<Rule, std::string_view>) {
      rule = std::make_shared<const Rule>(std::string_view(text));
    } else {
      rule = std::make_shared<const Rule>(ParseTargets(text));
    }
    std::lock_guard lock(mutex_);
    source_ = text;
    rule_ = rule;
    return rule;
  }

 private:
  std::mutex mutex_;
  std::string source_;
  std::shared_ptr<const Rule> rule_;
};

}  // namespace morvane
