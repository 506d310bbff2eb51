/*
 * Turns a server's Date header into a UTC+8 time and decides from that time and the settings
 * whether the schedule is open. LastReadingClock::networkTime collects the last finished reading,
 * starts the next one, and moves the last good time forward by the elapsed milliseconds through
 * AddSeconds. scheduleTick passes that time, together with the Schedule read from the settings, to
 * ScheduleOpenAt and writes the gate. Date arithmetic counts days from 1970-01-01, and weekdays
 * are numbered 1 (Sunday) to 7.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <array>

#include "text/text.h"

namespace morvane {
namespace {

// Example: 2024 and 2000 are leap years, but 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1-12; callers either clamp it or take it from the month-name table.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads minWidth..maxWidth decimal digits.
bool ReadNumber(std::string_view& s, int minWidth, int maxWidth, int& value) {
  int n = 0;
  value = 0;
  // Stops at maxWidth, at the end of s or at a non-digit, and s is consumed only on success; for
  // example, "10 Dec" read with widths 1-2 gives 10 and leaves " Dec".
  while (n < maxWidth && n < static_cast<int>(s.size()) && IsDigit(s[static_cast<size_t>(n)])) {
    value = value * 10 + (s[static_cast<size_t>(n)] - '0');
    ++n;
  }
  if (n < minWidth) return false;
  s.remove_prefix(static_cast<size_t>(n));
  return true;
}

bool ReadLiteral(std::string_view& s, std::string_view literal) {
  if (s.substr(0, literal.size()) != literal) return false;
  s.remove_prefix(literal.size());
  return true;
}

template <size_t N>
int ReadName(std::string_view& s, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    // The first match in table order wins, and the match is case-sensitive.
    if (ReadLiteral(s, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March so that the leap day falls at the end of a year; an era is a 400-year
  // cycle of 146097 days. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

int DayNumber(int year, int month, int day) {
  // Sakamoto's method, 0 = Sunday.
  static constexpr std::array<int, 12> kOffsets = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the previous year. Example: 2024-12-10 gives
  // (2024+506-20+5+4+10) % 7 = 2, which is Tuesday, returned as 3.
  if (month < 3) year -= 1;
  const int weekday = (year + year / 4 - year / 100 + year / 400 + kOffsets[static_cast<size_t>(month - 1)] + day) % 7;
  return weekday + 1;
}

NetworkTime NetworkTimeFromUtc(const CalendarFields& utc) {
  NetworkTime t;
  t.year = std::clamp(utc.year, 100, 9999);
  t.month = std::clamp(utc.month, 1, 12);
  t.day = std::clamp(utc.day, 1, 31);
  t.day = std::min(t.day, DaysInMonth(t.year, t.month));
  t.hour = std::clamp(utc.hour, 0, 23);
  t.minute = std::clamp(utc.minute, 0, 59);
  t.second = std::clamp(utc.second, 0, 59);

  t.hour += 8;
  // Example: 2024-12-31 20:00 UTC gives hour 28, so 04:00 on day 32, which rolls over to
  // 2025-01-01.
  if (t.hour >= 24) {
    t.hour -= 24;
    if (++t.day > DaysInMonth(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        ++t.year;
      }
    }
  }
  t.dayNumber = DayNumber(t.year, t.month, t.day);
  return t;
}

std::optional<std::string> DateHeaderValue(std::string_view headers) {
  for (const std::string& line : SplitText(headers, "\r\n")) {
    // substr(5) drops "Date:" and keeps the blank after it, which ParseHttpDate trims.
    if (FindText(line, "Date:", 1, true) == 1) return line.substr(5);
  }
  return std::nullopt;
}

std::optional<CalendarFields> ParseHttpDate(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);

  CalendarFields f;
  // Each part must follow the one before exactly, and nothing may follow " GMT"; the weekday name
  // is only matched, not compared with the date.
  if (ReadName(s, kWeekdays) < 0 || !ReadLiteral(s, ", ")) return std::nullopt;
  if (!ReadNumber(s, 1, 2, f.day) || !ReadLiteral(s, " ")) return std::nullopt;
  const int month = ReadName(s, kMonths);
  if (month < 0 || !ReadLiteral(s, " ")) return std::nullopt;
  f.month = month + 1;
  if (!ReadNumber(s, 4, 4, f.year) || !ReadLiteral(s, " ")) return std::nullopt;
  if (!ReadNumber(s, 2, 2, f.hour) || !ReadLiteral(s, ":")) return std::nullopt;
  if (!ReadNumber(s, 2, 2, f.minute) || !ReadLiteral(s, ":")) return std::nullopt;
  if (!ReadNumber(s, 2, 2, f.second) || !ReadLiteral(s, " GMT") || !s.empty()) return std::nullopt;

  if (f.year < 1601 || f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return std::nullopt;
  // A second of 60 passes here as a leap second; NetworkTimeFromUtc later clamps it to 59.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  return f;
}

std::optional<NetworkTime> NetworkTimeFromHeaders(std::string_view headers, const HttpDateParser& parser) {
  const std::optional<std::string> text = DateHeaderValue(headers);
  // ParseHttpDate only decides whether the text is a date; the fields actually used come from the
  // platform parser, and an empty parser gives nullopt.
  if (!text || !ParseHttpDate(*text)) return std::nullopt;
  const std::optional<CalendarFields> parsed = parser ? parser(*text) : std::nullopt;
  if (!parsed) return std::nullopt;
  return NetworkTimeFromUtc(*parsed);
}

NetworkTime AddSeconds(const NetworkTime& time, int64_t seconds) {
  if (seconds <= 0) return time;
  int64_t total = time.second + int64_t{60} * (time.minute + int64_t{60} * time.hour) + seconds;
  // Zero or negative seconds return the time unchanged above. Example: 2024-12-31 23:59:30 plus 45
  // s gives a total of 86415, so one more day and 15 s: 2025-01-01 00:00:15.
  int64_t days = DaysFromCivil(time.year, time.month, time.day) + total / 86400;
  total %= 86400;
  NetworkTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(total / 3600);
  t.minute = static_cast<int>(total / 60 % 60);
  t.second = static_cast<int>(total % 60);
  t.dayNumber = DayNumber(t.year, t.month, t.day);
  return t;
}

Schedule ScheduleFrom(const Settings& settings) {
  Schedule schedule;
  for (int box = 0; box < 7; ++box) {
    // Box 0 (星期一) is Monday, day number 2; box 6 (星期七) is Sunday, day number 1.
    const auto field = static_cast<SwitchField>(static_cast<int>(SwitchField::weekday1) + box);
    // Box 5 (Saturday) gives day number 7; the SwitchField values from weekday1 on are taken to be
    // seven in a row.
    const int dayNumber = (box + 1) % 7 + 1;
    schedule.days[static_cast<size_t>(dayNumber - 1)] = settings.isOn(field);
  }
  schedule.startHour = TextToInt32(settings.text(TextField::startHour));
  schedule.stopHour = TextToInt32(settings.text(TextField::stopHour));
  return schedule;
}

bool ScheduleOpenAt(const Schedule& schedule, const NetworkTime& time) {
  const int start = schedule.startHour;
  int stop = schedule.stopHour;
  if (start < 0 || start > 23 || start == stop) return false;
  // A stop hour out of range becomes 24, which is above any valid start, so the window ends at
  // midnight.
  if (stop < 0 || stop > 23) stop = 24;
  if (time.dayNumber < 1 || time.dayNumber > 7) return false;
  const bool today = schedule.days[static_cast<size_t>(time.dayNumber - 1)];
  // The day before: day number 1 (Sunday) gives index 6 (Saturday), and day number 2 gives index
  // 0.
  const bool yesterday = schedule.days[static_cast<size_t>((time.dayNumber + 5) % 7)];
  // Example with only Friday chosen, start 22 and stop 6: Friday 23:00 and Saturday 05:00 are
  // open, but Saturday 23:00 is closed.
  if (start < stop) return today && time.hour >= start && time.hour < stop;
  // Past midnight: the evening of a chosen day, and the morning after it.
  return (today && time.hour >= start) || (yesterday && time.hour < stop);
}

void scheduleTick(NetworkClock& clock, const Settings& settings, ScheduleGate& gate) {
  const std::optional<NetworkTime> now = clock.networkTime();
  if (!now) {
    gate.set(Gate::unknown);
    return;
  }
  gate.set(ScheduleOpenAt(ScheduleFrom(settings), *now) ? Gate::open : Gate::closed);
}

std::optional<NetworkTime> LastReadingClock::networkTime() {
  std::lock_guard lock(mutex_);
  const int64_t now = elapsed_.nowMs();
  // A failed reading (inner nullopt) keeps last_; readAtMs_ is the tick on which the reading was
  // collected, not the moment the server answered.
  if (std::optional<std::optional<NetworkTime>> result = request_.takeResult(); result && *result) {
    last_ = **result;
    readAtMs_ = now;
  }
  // Started only after the result is collected; start does nothing while a reading is still
  // running.
  request_.start();
  if (!last_) return std::nullopt;
  // Counts whole elapsed seconds, truncated: a reading of 10:00:00 taken at 5000 ms and a tick at
  // 65900 ms give 60 s, so 10:01:00.
  return AddSeconds(*last_, (now - readAtMs_) / 1000);
}

}  // namespace morvane
