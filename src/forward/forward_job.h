// ForwardJob: what admission hands to the forward workers for one target kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

enum class ForwardKind { groups, friends };

struct ForwardTarget {
  int64_t number = 0;
  std::string shown;  // what the run-log row names: the entry as written, or the number
  bool operator==(const ForwardTarget&) const = default;
};

// A target field read once: "#" anywhere means every group (or friend) the
// host lists; otherwise the entries that are numbers, in order. Entries that
// are not account or group numbers are kept apart so a row can say they were
// skipped; blank entries are nothing at all.
struct TargetList {
  bool all = false;
  std::vector<ForwardTarget> listed;
  std::vector<std::string> skipped;
  bool empty() const { return !all && listed.empty() && skipped.empty(); }
};

struct ForwardJob {
  ForwardKind kind = ForwardKind::groups;
  // The message as admission left it; the workers add the anonymous marker
  // and turn "[换行]" into line breaks.
  std::string text;
  // Shared and never changed: every job made while the field stays the same
  // holds the same list.
  std::shared_ptr<const TargetList> targets;
  // The group the message came from; a group job never posts back into it.
  std::optional<int64_t> sourceGroup;
  // The composed picture files the message names: deleted once every job
  // holding them has ended.
  std::shared_ptr<const void> pictures = nullptr;
};

// Takes jobs over; submit() returns at once and never throws.
class ForwardJobSink {
 public:
  virtual ~ForwardJobSink() = default;
  virtual void submit(ForwardJob job) = 0;
};

}  // namespace morvane
