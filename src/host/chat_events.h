// The chat events the core handles, as plain values. Every host adapter (the
// DLL's exports, any other) copies the host's event data into these before
// the core sees it.
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// A message posted in a group the robot is in. `text` holds in-message codes.
struct GroupMessage {
  int64_t group = 0;
  int64_t sender = 0;
  std::string text;
};

}  // namespace morvane
