// Admission: decides whether a group message is forwarded, rewrites it and
// hands one job per target kind to the forward workers.
//
// Steps, in order, each reading its setting at the moment it runs: forwarding
// switch, schedule gate, watched group, watched member, sensitive words, the
// robot's own messages, forward type, replacements, tail advert, watermarks,
// the group job, the friend job. A dropped message leaves no trace, with one
// exception: under 图片 the picture count row is written first.
//
// The list-like settings are compiled once per change of their text (see
// rules.h); a message reads the text as it stands and gets the compiled
// value for it, so a change takes effect with the next message.
#pragma once

#include <cstdint>
#include <string>

#include "forward/forward_job.h"
#include "forward/rules.h"
#include "host/chat_events.h"
#include "host/chat_host.h"
#include "log/run_log.h"
#include "picture/composer.h"
#include "schedule/schedule_gate.h"
#include "settings/settings.h"

namespace morvane {

class MessageAdmission {
 public:
  MessageAdmission(Settings& settings, ScheduleGate& gate, RunLog& log, PictureComposer& composer, ChatHost& host,
                   ForwardJobSink& jobs)
      : settings_(settings), gate_(gate), log_(log), composer_(composer), host_(host), jobs_(jobs) {}

  // Never throws; returns once the jobs are handed over. The message's text
  // becomes the jobs' text, so pass it by move to save a copy.
  void AdmitMessage(GroupMessage message);

 private:
  void admit(GroupMessage& message);

  Settings& settings_;
  ScheduleGate& gate_;
  RunLog& log_;
  PictureComposer& composer_;
  ChatHost& host_;
  ForwardJobSink& jobs_;
  CompiledRule<WatchList> watchGroups_;
  CompiledRule<WatchList> watchMembers_;
  CompiledRule<SensitiveWords> sensitiveWords_;
  CompiledRule<Replacements> replacements_;
  CompiledRule<TargetList> targetGroups_;
  CompiledRule<TargetList> targetFriends_;
};

}  // namespace morvane
