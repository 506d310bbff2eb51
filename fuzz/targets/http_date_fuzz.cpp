// The "Date:" line and the HTTP date parser: what is accepted prints back as
// the text, valid dates come back whole, and the shift to UTC+8 with its day
// number agrees with the C library's calendar.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "schedule/schedule.h"

using namespace morvane;

namespace {

// The weekday is drawn apart from the date, so the round-trip checks expect the parser to accept
// any of these names for any date.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Builds "Wdy, D Mon YYYY HH:MM:SS GMT"; with twoDigitDay the day is zero-padded. Example: "Tue",
// 2024-03-05 07:08:09 gives "Tue, 05 Mar 2024 07:08:09 GMT" or "Tue, 5 Mar 2024 07:08:09 GMT".
std::string Format(const char* weekday, const CalendarFields& f, bool twoDigitDay) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, twoDigitDay ? "%s, %02d %s %04d %02d:%02d:%02d GMT" : "%s, %d %s %04d %02d:%02d:%02d GMT",
                weekday, f.day, kMonths[(f.month - 1) % 12], f.year, f.hour, f.minute, f.second);
  return buffer;
}

// Strips only spaces and tabs, the same blanks the valid-date check wraps around the text.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// If arbitrary text parses, the trimmed text must equal one of the two printed forms of its
// fields, reusing its own first three bytes as the weekday, so nothing beyond outer blanks may
// differ.
void CheckAnyText(const std::string& text) {
  const std::optional<CalendarFields> f = ParseHttpDate(text);
  if (!f) return;
  const std::string_view t = Trimmed(text);
  const std::string weekday(t.substr(0, 3));
  FUZZ_CHECK(t == Format(weekday.c_str(), *f, false) || t == Format(weekday.c_str(), *f, true));
  FUZZ_CHECK(f->month >= 1 && f->month <= 12 && f->day >= 1 && f->day <= 31 && f->year >= 1601);
}

void CheckValidDate(FuzzedDataProvider& in) {
  CalendarFields f;
  f.year = in.ConsumeIntegralInRange<int>(1601, 9999);
  f.month = in.ConsumeIntegralInRange<int>(1, 12);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  f.day = in.ConsumeIntegralInRange<int>(1, kDays[f.month - 1]);
  // The table allows February 29 for every year; here day 29 becomes 28 in a non-leap year, e.g.
  // 1900 (divisible by 100, not by 400).
  const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
  if (f.month == 2 && f.day == 29 && !leap) f.day = 28;
  f.hour = in.ConsumeIntegralInRange<int>(0, 23);
  f.minute = in.ConsumeIntegralInRange<int>(0, 59);
  f.second = in.ConsumeIntegralInRange<int>(0, 59);
  const char* weekday = kWeekdays[in.ConsumeIntegralInRange<int>(0, 6)];
  const std::string text = Format(weekday, f, in.ConsumeBool());
  FUZZ_CHECK(ParseHttpDate(text) == f);
  FUZZ_CHECK(ParseHttpDate(" " + text + "\t") == f);

  // Found in a header block whatever the case of its name, among other lines.
  const std::string name = in.ConsumeBool() ? "Date:" : "dAtE:";
  // The "X-Date:" line comes first, so a match on a name's suffix would be caught; the value is
  // expected with its leading space kept.
  const std::string headers = "HTTP/1.1 200 OK\r\nX-Date: no\r\n" + name + " " + text + "\r\nServer: x\r\n\r\n";
  FUZZ_CHECK(DateHeaderValue(headers) == " " + text);
  const auto parser = [](const std::string& t) { return ParseHttpDate(t); };
  // The parser is passed in as a callable; the shifted result must equal converting the fields
  // directly.
  const std::optional<NetworkTime> shifted = NetworkTimeFromHeaders(headers, parser);
  FUZZ_CHECK(shifted && *shifted == NetworkTimeFromUtc(f));
}

// Any fields: clamped, shifted by 8 hours, against timegm/gmtime.
void CheckShift(FuzzedDataProvider& in) {
  CalendarFields f;
  f.year = in.ConsumeIntegralInRange<int>(-100, 12000);
  f.month = in.ConsumeIntegralInRange<int>(-2, 14);
  f.day = in.ConsumeIntegralInRange<int>(-2, 33);
  f.hour = in.ConsumeIntegralInRange<int>(-2, 25);
  f.minute = in.ConsumeIntegralInRange<int>(-2, 61);
  f.second = in.ConsumeIntegralInRange<int>(-2, 61);
  const NetworkTime t = NetworkTimeFromUtc(f);

  // The reference clamps each field as NetworkTimeFromUtc is expected to: year 100..9999, month
  // 1..12, day 1..31 and then to the month's length. Example: 2023, month 14, day 33 becomes
  // 2023-12-31.
  std::tm tm{};
  tm.tm_year = std::clamp(f.year, 100, 9999) - 1900;
  tm.tm_mon = std::clamp(f.month, 1, 12) - 1;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = tm.tm_year + 1900;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int monthDays = tm.tm_mon == 1 && leap ? 29 : kDays[tm.tm_mon];
  tm.tm_mday = std::min(std::clamp(f.day, 1, 31), monthDays);
  tm.tm_hour = std::clamp(f.hour, 0, 23);
  tm.tm_min = std::clamp(f.minute, 0, 59);
  tm.tm_sec = std::clamp(f.second, 0, 59);
  // timegm reads the fields as UTC, then 8 hours are added: 2024-12-31 20:00:00 becomes 2025-01-01
  // 04:00:00. dayNumber must be tm_wday+1, so Sunday is 1.
  const time_t at = timegm(&tm) + 8 * 3600;
  std::tm out{};
  gmtime_r(&at, &out);
  FUZZ_CHECK(t.year == out.tm_year + 1900 && t.month == out.tm_mon + 1 && t.day == out.tm_mday);
  FUZZ_CHECK(t.hour == out.tm_hour && t.minute == out.tm_min && t.second == out.tm_sec);
  FUZZ_CHECK(t.dayNumber == out.tm_wday + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: CheckValidDate(in); break;
    case 1: CheckShift(in); break;
    case 2: {
      const std::string headers = in.ConsumeRemainingBytesAsString();
      const std::optional<std::string> value = DateHeaderValue(headers);
      // Raw header bytes reach the text check only when a Date value is found in them.
      if (value) CheckAnyText(*value);
      break;
    }
    default: CheckAnyText(in.ConsumeRemainingBytesAsString()); break;
  }
  return 0;
}
