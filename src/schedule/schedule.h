// The monitoring schedule: the time is read from a web server's "Date:"
// header and shifted to UTC+8; at each tick the gate is worked out afresh from
// that time, the chosen weekdays and the start and stop hours.
//
// scheduleTick runs on the settings window's thread (timer "时钟1") and never
// waits for the network; the gate it writes is read by admission on the
// host's threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "schedule/schedule_gate.h"
#include "settings/settings.h"

namespace morvane {

// A calendar date and time as an HTTP-date parser fills it in (UTC).
struct CalendarFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const CalendarFields&) const = default;
};

// The network time: UTC+8, with the day number 1 (Sunday) .. 7 (Saturday).
struct NetworkTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int dayNumber = 0;
  bool operator==(const NetworkTime&) const = default;
};

// The source of the network time. nullopt: the time could not be read (no
// answer, no "Date:" line, a date of the wrong shape or one the parser rejects).
class NetworkClock {
 public:
  virtual ~NetworkClock() = default;
  virtual std::optional<NetworkTime> networkTime() = 0;
};

// Every field clamped into range (year 100-9999, month 1-12, day 1-31 and then
// the month's length, hour 0-23, minute and second 0-59), then 8 hours added;
// the day number is that of the resulting date (proleptic Gregorian).
NetworkTime NetworkTimeFromUtc(const CalendarFields& utc);

// 1 (Sunday) .. 7 (Saturday).
int DayNumber(int year, int month, int day);

// The value of the header block's "Date:" line (name matched in any case, at the
// start of a line), or nullopt when there is none.
std::optional<std::string> DateHeaderValue(std::string_view headers);

// The fields of an HTTP date in the RFC 1123 form that HTTP/1.1 servers send,
// "Tue, 10 Dec 2024 03:00:00 GMT", with blanks around it allowed. Every other
// text (RFC 850 and asctime forms included) gives nullopt. The platform's parser
// accepts anything, so this decides whether a text is a date at all.
std::optional<CalendarFields> ParseHttpDate(std::string_view text);

// The platform's HTTP-date parser; nullopt when it reports failure.
using HttpDateParser = std::function<std::optional<CalendarFields>(const std::string& text)>;

// networkTime's last steps over the response headers: the "Date:" value, the
// shape check, the platform's parser, then NetworkTimeFromUtc.
std::optional<NetworkTime> NetworkTimeFromHeaders(std::string_view headers, const HttpDateParser& parser);

// The same moment `seconds` later (seconds >= 0), day number included.
NetworkTime AddSeconds(const NetworkTime& time, int64_t seconds);

// The weekdays and hours the schedule forwards in.
struct Schedule {
  // Indexed by day number - 1: [0] Sunday .. [6] Saturday.
  std::array<bool, 7> days{};
  int startHour = 0;
  int stopHour = 0;
};

// The boxes 选择框_星期一 .. 选择框_星期七 stand for Monday .. Sunday; the hours
// are read as numbers. Read at each call.
Schedule ScheduleFrom(const Settings& settings);

// Whether the schedule forwards at `time`. On a chosen day forwarding runs
// from the start hour up to the stop hour; a stop hour earlier than the start
// hour ends it on the next day, whether that day is chosen or not. Equal
// hours, or a start hour outside 0-23, give no window at all; a stop hour
// outside 0-23 ends the window at midnight.
bool ScheduleOpenAt(const Schedule& schedule, const NetworkTime& time);

// The timer handler: asks the clock (which answers at once) and sets the gate
// from that time and the settings, whether the schedule is switched on or not
// (admission asks the switch). Without any reading yet the gate is unknown.
void scheduleTick(NetworkClock& clock, const Settings& settings, ScheduleGate& gate);

// The milliseconds of a clock that only goes forward.
class ElapsedClock {
 public:
  virtual ~ElapsedClock() = default;
  virtual int64_t nowMs() = 0;
};

// One reading of the network time made away from the caller's thread.
class TimeRequest {
 public:
  virtual ~TimeRequest() = default;
  // Starts a reading unless one is running; never waits.
  virtual void start() = 0;
  // The outcome of a reading that has ended since the last call, once; nullopt
  // while none has. An inner nullopt: that reading failed.
  virtual std::optional<std::optional<NetworkTime>> takeResult() = 0;
};

// The network clock the tick uses: it answers at once with the last time
// read, moved on by the time elapsed since it was read, and starts the next
// reading. So a server that is slow or gone never holds the caller, and a
// failed reading keeps the schedule going on the last good one. nullopt until
// the first reading has succeeded.
class LastReadingClock final : public NetworkClock {
 public:
  LastReadingClock(TimeRequest& request, ElapsedClock& elapsed) : request_(request), elapsed_(elapsed) {}
  std::optional<NetworkTime> networkTime() override;

 private:
  TimeRequest& request_;
  ElapsedClock& elapsed_;
  std::mutex mutex_;
  std::optional<NetworkTime> last_;
  int64_t readAtMs_ = 0;
};

// The request the network clock makes.
inline constexpr long kClockTimeoutMs = 15000;  // resolve, connect, send, receive
inline constexpr long kClockCertificateFlags = 0x3300;
inline constexpr std::string_view kClockUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

}  // namespace morvane
