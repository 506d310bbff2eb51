// ScheduleGate: what the schedule says about forwarding now. Written by the
// schedule tick on the window's thread, read whole by admission on the host's
// event threads.
#pragma once

#include <atomic>

namespace morvane {

enum class Gate {
  unknown,  // no clock reading since the start: messages pass
  open,
  closed,
};

class ScheduleGate {
 public:
  Gate get() const { return value_.load(); }
  void set(Gate value) { value_.store(value); }

 private:
  std::atomic<Gate> value_{Gate::unknown};
};

}  // namespace morvane
