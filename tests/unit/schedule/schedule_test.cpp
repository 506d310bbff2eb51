/*
 * Checks the schedule module from the calendar value up to the gate. Raw UTC fields are clamped
 * and shifted eight hours into a NetworkTime, whose last field is a day number from 1 (Sunday) to
 * 7 (Saturday). A response's Date header is found, shape-checked as an HTTP date and only then
 * handed to a supplied parser. scheduleTick reads a NetworkClock once per call and sets a
 * ScheduleGate open or closed from the weekday boxes and hour texts in Settings, or leaves it
 * unknown when there is no reading. LastReadingClock answers at once from its last reading, moved
 * on by an ElapsedClock, while a TimeRequest fetches the next one.
 */
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

// --- The calendar value ----------------------------------------------------------

TEST(NetworkTime, ClampsEveryFieldThenAddsEightHours) {
  // Pairs raw fields (year, month, day, hour, minute, second) with the expected result, whose
  // seventh field is the day number.
  struct Row {
    CalendarFields utc;
    NetworkTime expected;
  };
  // Clamping comes before the shift. 2024-13-40 99:75:-3 becomes 2024-12-31 23:59:00, and eight
  // hours later 2025-01-01 07:59:00, a Wednesday (4). The year goes into 100..9999, so 20000-12-31
  // 23:00 lands on 1 January 10000 at 07:00. All zeros or all negatives become 100-01-01 08:00.
  const std::vector<Row> rows = {
      {{2024, 12, 10, 3, 0, 0}, {2024, 12, 10, 11, 0, 0, 3}},     // a Tuesday
      {{2024, 12, 10, 16, 0, 0}, {2024, 12, 11, 0, 0, 0, 4}},     // midnight UTC+8
      {{2024, 12, 31, 20, 5, 9}, {2025, 1, 1, 4, 5, 9, 4}},       // into the next year
      {{2024, 2, 28, 23, 59, 59}, {2024, 2, 29, 7, 59, 59, 5}},   // leap day
      {{2023, 2, 28, 23, 0, 0}, {2023, 3, 1, 7, 0, 0, 4}},
      // All zero, as a failed parse would leave them: 1 January 100, 08:00, a Friday.
      {{0, 0, 0, 0, 0, 0}, {100, 1, 1, 8, 0, 0, 6}},
      // Clamped: day to the month's length, hour, minute and second into range.
      {{2023, 2, 31, 0, 0, 0}, {2023, 2, 28, 8, 0, 0, 3}},
      {{2024, 2, 31, 0, 0, 0}, {2024, 2, 29, 8, 0, 0, 5}},
      {{1900, 2, 29, 0, 0, 0}, {1900, 2, 28, 8, 0, 0, 4}},
      {{2024, 13, 40, 99, 75, -3}, {2025, 1, 1, 7, 59, 0, 4}},
      {{-5, -1, -1, -1, -1, -1}, {100, 1, 1, 8, 0, 0, 6}},
      {{20000, 12, 31, 23, 0, 0}, {10000, 1, 1, 7, 0, 0, 7}},
  };
  for (const Row& row : rows) {
    // Names the row by its raw date as one number, 2024-12-10 giving 20241210, so a failing row
    // can be found.
    SCOPED_TRACE(row.utc.year * 10000 + row.utc.month * 100 + row.utc.day);
    EXPECT_EQ(NetworkTimeFromUtc(row.utc), row.expected);
  }
}

// Day numbers run from 1 for Sunday to 7 for Saturday: 1 January 2000 was a Saturday, so 7, and 1
// January 1970 a Thursday, so 5.
TEST(NetworkTime, DayNumbers) {
  EXPECT_EQ(DayNumber(2024, 12, 8), 1);  // Sunday
  EXPECT_EQ(DayNumber(2024, 12, 9), 2);  // Monday
  EXPECT_EQ(DayNumber(2024, 12, 14), 7);  // Saturday
  EXPECT_EQ(DayNumber(2000, 1, 1), 7);
  EXPECT_EQ(DayNumber(1970, 1, 1), 5);
  EXPECT_EQ(DayNumber(2000, 2, 29), 3);
}

// --- The "Date:" text --------------------------------------------------------------

TEST(NetworkTime, DateHeaderValue) {
  // The value is everything after the colon up to the line end, with its leading space kept. The
  // name matches in any case but only at the start of a line, so X-Date, Last-Modified or a
  // "Date:" inside another header's value are not found.
  EXPECT_EQ(DateHeaderValue("HTTP/1.1 200 OK\r\nServer: x\r\nDate: Tue, 10 Dec 2024 03:00:00 GMT\r\n\r\n"),
            " Tue, 10 Dec 2024 03:00:00 GMT");
  EXPECT_EQ(DateHeaderValue("date: x\r\n"), " x");
  // A last line without CRLF still counts, and with no space after the colon the value starts
  // straight away.
  EXPECT_EQ(DateHeaderValue("Date:x"), "x");
  EXPECT_EQ(DateHeaderValue("X-Date: a\r\nLast-Modified: Tue, 10 Dec 2024 03:00:00 GMT\r\n"), std::nullopt);
  EXPECT_EQ(DateHeaderValue("Server: Date: a\r\n"), std::nullopt);
  EXPECT_EQ(DateHeaderValue(""), std::nullopt);
}

TEST(NetworkTime, HttpDateShape) {
  // Only the form "Wkd, DD Mon YYYY HH:MM:SS GMT" passes, with whitespace allowed around it, a
  // one-digit day and a second of 60. Refused are the two other date forms, a lowercase month, a
  // two-digit year, a one-digit hour, a zone other than GMT, trailing text, and a day past the
  // month's end such as 30 February.
  const std::vector<std::pair<std::string, std::optional<CalendarFields>>> rows = {
      {" Tue, 10 Dec 2024 03:00:00 GMT", CalendarFields{2024, 12, 10, 3, 0, 0}},
      {"Sun, 06 Nov 1994 08:49:37 GMT", CalendarFields{1994, 11, 6, 8, 49, 37}},
      {"Thu, 29 Feb 2024 23:59:60 GMT \t", CalendarFields{2024, 2, 29, 23, 59, 60}},
      {"Wed, 1 Jan 2025 00:00:00 GMT", CalendarFields{2025, 1, 1, 0, 0, 0}},
      // Other forms and broken texts: not a date.
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"garbage", std::nullopt},
      {"Tue, 10 Dec 2024 03:00:00", std::nullopt},
      {"Tue, 10 Dec 2024 03:00:00 UTC", std::nullopt},
      {"Tue, 10 Dec 2024 03:00:00 GMT x", std::nullopt},
      {"Tue, 10 dec 2024 03:00:00 GMT", std::nullopt},
      {"Xyz, 10 Dec 2024 03:00:00 GMT", std::nullopt},
      {"Tue, 10 Dec 24 03:00:00 GMT", std::nullopt},
      {"Tue, 32 Dec 2024 03:00:00 GMT", std::nullopt},
      {"Tue, 00 Dec 2024 03:00:00 GMT", std::nullopt},
      {"Tue, 30 Feb 2024 03:00:00 GMT", std::nullopt},
      {"Tue, 10 Dec 2024 24:00:00 GMT", std::nullopt},
      {"Tue, 10 Dec 2024 03:60:00 GMT", std::nullopt},
      {"Tue, 10 Dec 2024 3:00:00 GMT", std::nullopt},
      {"Tue, 10 Dec 0100 03:00:00 GMT", std::nullopt},
  };
  // The text is printed in brackets so leading and trailing whitespace show up in a failure.
  for (const auto& [text, expected] : rows) EXPECT_EQ(ParseHttpDate(text), expected) << "[" << text << "]";
}

// The injected parser is reached only for a value that already passes ParseHttpDate, and it gets
// that value as found, leading space included.
TEST(NetworkTime, FromHeadersChecksTheShapeBeforeTheParser) {
  std::vector<std::string> parsed;
  // Like the platform's parser: accepts anything.
  const HttpDateParser lenient = [&](const std::string& text) -> std::optional<CalendarFields> {
    parsed.push_back(text);
    return CalendarFields{2024, 12, 10, 3, 0, 0};
  };
  // The parser's 03:00 UTC comes back as 11:00 on day 3, the same eight-hour shift as
  // NetworkTimeFromUtc.
  EXPECT_EQ(NetworkTimeFromHeaders("HTTP/1.1 200 OK\r\nDate: Tue, 10 Dec 2024 03:00:00 GMT\r\n", lenient),
            (NetworkTime{2024, 12, 10, 11, 0, 0, 3}));
  EXPECT_EQ(parsed, std::vector<std::string>{" Tue, 10 Dec 2024 03:00:00 GMT"});

  parsed.clear();
  EXPECT_EQ(NetworkTimeFromHeaders("HTTP/1.1 200 OK\r\nServer: x\r\n", lenient), std::nullopt);
  EXPECT_EQ(NetworkTimeFromHeaders("Date: soon\r\n", lenient), std::nullopt);
  EXPECT_EQ(NetworkTimeFromHeaders("", lenient), std::nullopt);
  EXPECT_TRUE(parsed.empty());

  // A value of the right shape still yields nothing when the parser refuses it.
  const HttpDateParser refusing = [](const std::string&) -> std::optional<CalendarFields> { return std::nullopt; };
  EXPECT_EQ(NetworkTimeFromHeaders("Date: Tue, 10 Dec 2024 03:00:00 GMT\r\n", refusing), std::nullopt);
}

TEST(NetworkTime, AddSecondsCarriesIntoDaysMonthsAndYears) {
  struct Row {
    NetworkTime from;
    int64_t seconds;
    NetworkTime expected;
  };
  // Negative seconds leave the time as it was. Carries pass through days, month ends, 29 February
  // in leap years and the year end, and the day number moves with each day: 366 days from Monday 1
  // January 2024 (2) reach Wednesday 1 January 2025 (4), while 7 days and 90 seconds keep day 3.
  const std::vector<Row> rows = {
      {{2024, 12, 10, 11, 0, 0, 3}, 0, {2024, 12, 10, 11, 0, 0, 3}},
      {{2024, 12, 10, 11, 0, 0, 3}, -5, {2024, 12, 10, 11, 0, 0, 3}},
      {{2024, 12, 10, 11, 59, 59, 3}, 1, {2024, 12, 10, 12, 0, 0, 3}},
      {{2024, 12, 10, 23, 30, 0, 3}, 3600, {2024, 12, 11, 0, 30, 0, 4}},
      {{2024, 2, 28, 23, 0, 0, 4}, 3600, {2024, 2, 29, 0, 0, 0, 5}},
      {{2023, 2, 28, 23, 0, 0, 3}, 3600, {2023, 3, 1, 0, 0, 0, 4}},
      {{2024, 12, 31, 23, 59, 0, 3}, 60, {2025, 1, 1, 0, 0, 0, 4}},
      {{2024, 12, 10, 11, 0, 0, 3}, 7 * 86400 + 90, {2024, 12, 17, 11, 1, 30, 3}},
      {{2024, 1, 1, 0, 0, 0, 2}, 366 * 86400, {2025, 1, 1, 0, 0, 0, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(AddSeconds(row.from, row.seconds), row.expected);
  }
}

// --- The gate ------------------------------------------------------------------------

class ScriptedClock final : public NetworkClock {
 public:
  // Answers are handed out in order, one per call; once the queue is empty every call answers
  // nullopt. asked counts every call, answered or not.
  std::deque<std::optional<NetworkTime>> answers;
  int asked = 0;
  std::optional<NetworkTime> networkTime() override {
    ++asked;
    if (answers.empty()) return std::nullopt;
    std::optional<NetworkTime> t = answers.front();
    answers.pop_front();
    return t;
  }
};

// 2024-12-08 is a Sunday (day 1); the week runs to Saturday 2024-12-14 (day 7).
NetworkTime At(int dayNumber, int hour, int minute = 0) {
  // Day number d maps to 7 + d December 2024, so At(4, 7, 30) is Wednesday 11 December 07:30.
  return NetworkTime{2024, 12, 7 + dayNumber, hour, minute, 0, dayNumber};
}

// The boxes by the day they name: "1" is 选择框_星期一 (Monday) .. "7" is
// 选择框_星期七 (Sunday).
void Configure(Settings& settings, const std::string& boxes, const std::string& start, const std::string& stop,
               bool on = true) {
  settings.setOn(SwitchField::scheduleOn, on);
  for (int box = 1; box <= 7; ++box) {
    // Takes the weekday switches as consecutive enumerators from weekday1, so box 7 is weekday7. A
    // box is on when its digit appears anywhere in boxes.
    const auto field = static_cast<SwitchField>(static_cast<int>(SwitchField::weekday1) + box - 1);
    settings.setOn(field, boxes.find(static_cast<char>('0' + box)) != std::string::npos);
  }
  settings.setText(TextField::startHour, start);
  settings.setText(TextField::stopHour, stop);
}

// The gate at every hour of the week, one line per day from Sunday (day 1) to
// Saturday (day 7), one character per hour: 'x' open, '.' closed.
std::vector<std::string> WeekOfGates(const Settings& settings) {
  std::vector<std::string> week;
  for (int day = 1; day <= 7; ++day) {
    std::string line;
    for (int hour = 0; hour < 24; ++hour) {
      // A fresh clock and gate for every hour keep each result free of what the previous hour
      // left; the reading is taken at half past.
      ScriptedClock clock;
      clock.answers = {At(day, hour, 30)};
      ScheduleGate gate;
      scheduleTick(clock, settings, gate);
      // '?' marks a gate still unknown after the tick, which no row expects.
      line += gate.get() == Gate::open ? 'x' : gate.get() == Gate::closed ? '.' : '?';
    }
    week.push_back(line);
  }
  return week;
}

const std::string kClosedDay(24, '.');

TEST(ScheduleGateRules, EveryWeekdayAndHour) {
  struct Row {
    const char* what;
    std::string boxes, start, stop;
    std::vector<std::string> week;  // Sunday first
  };
  // With start 8 and stop 22, hours 8 to 21 are open; the stop hour itself is closed.
  const std::string workday = "........xxxxxxxxxxxxxx..";  // 08:00 to 21:59
  // A window belongs to the day it starts on. A start after the stop runs past midnight into the
  // next morning whether or not that day is checked. A day's own early hours open only through the
  // previous day's box, so Saturday's early hours stay closed because Friday is not checked.
  const std::vector<Row> rows = {
      {"Monday to Friday, 8 to 22", "12345", "8", "22",
       {kClosedDay, workday, workday, workday, workday, workday, kClosedDay}},
      {"Monday only, 22 to 8: through Tuesday morning, which is not chosen", "1", "22", "8",
       {kClosedDay, "......................xx", "xxxxxxxx................", kClosedDay, kClosedDay, kClosedDay,
        kClosedDay}},
      {"Saturday and Sunday, 20 to 2: Sunday night runs into Monday", "67", "20", "2",
       {"xx..................xxxx", "xx......................", kClosedDay, kClosedDay, kClosedDay, kClosedDay,
        "....................xxxx"}},
      {"every day, 23 to 0", "1234567", "23", "0",
       {".......................x", ".......................x", ".......................x",
        ".......................x", ".......................x", ".......................x",
        ".......................x"}},
      {"equal hours: no window", "1234567", "9", "9",
       {kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay}},
      {"empty start hour reads 0", "3", "", "2",
       {kClosedDay, kClosedDay, kClosedDay, "xx......................", kClosedDay, kClosedDay, kClosedDay}},
      {"hours read as numbers, full-width too", "3", " 08点", "\xA3\xB1\xA3\xB0",
       {kClosedDay, kClosedDay, kClosedDay, "........xx..............", kClosedDay, kClosedDay, kClosedDay}},
      {"a stop hour past 23 ends the window at midnight", "3", "20", "24",
       {kClosedDay, kClosedDay, kClosedDay, "....................xxxx", kClosedDay, kClosedDay, kClosedDay}},
      {"a start hour past 23 never opens", "1234567", "24", "8",
       {kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay}},
      {"no box checked", "", "8", "22",
       {kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay, kClosedDay}},
  };
  // Each row gets fresh settings, so nothing from an earlier row carries over. The 23-to-0 row
  // shows that a stop of 0 ends the window at midnight instead of opening the next morning.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Settings settings;
    Configure(settings, row.boxes, row.start, row.stop);
    EXPECT_EQ(WeekOfGates(settings), row.week);
  }
}

TEST(ScheduleGateRules, EachDayBoxActsOnTheDayItNames) {
  // Box (星期一 .. 星期七) -> day number (1 Sunday .. 7 Saturday).
  const std::vector<std::pair<char, int>> rows = {{'1', 2}, {'2', 3}, {'3', 4}, {'4', 5},
                                                  {'5', 6}, {'6', 7}, {'7', 1}};
  for (const auto& [box, day] : rows) {
    SCOPED_TRACE(box);
    Settings settings;
    // Hours 0 to 24 open the whole chosen day, so each box shows as one full line; box 7 lands on
    // Sunday, day 1.
    Configure(settings, std::string(1, box), "0", "24");
    const std::vector<std::string> week = WeekOfGates(settings);
    // d - 1 turns the day number into the index of that day's line.
    for (int d = 1; d <= 7; ++d) EXPECT_EQ(week[static_cast<size_t>(d - 1)], d == day ? std::string(24, 'x') : kClosedDay) << d;
  }
}

TEST(ScheduleGateRules, NothingBeforeTheFirstReadingThenOnlyTheTimeCounts) {
  Settings settings;
  Configure(settings, "12345", "8", "22");
  ScriptedClock clock;
  // The first answer is a failed reading; the rest fall on Wednesday, the last one right on the
  // stop hour.
  clock.answers = {std::nullopt, At(4, 7, 30), At(4, 8, 0), At(4, 22, 0)};
  ScheduleGate gate;  // as after a load
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::unknown);  // messages pass until the clock has been read
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::closed);   // Wednesday 07:30, before any start hour was seen
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::open);
  scheduleTick(clock, settings, gate);
  // 22:00 is the stop hour and already closed.
  EXPECT_EQ(gate.get(), Gate::closed);
}

// The gate follows the settings as they stand at each tick: an edited start hour or a moved day
// box changes it on the very next tick.
TEST(ScheduleGateRules, LoadsSwitchesAndEditsActAtTheNextTick) {
  Settings settings;
  ScriptedClock clock;
  ScheduleGate gate;
  gate.set(Gate::closed);  // whatever an earlier day left

  // The switch is off: the gate is still worked out, admission asks the switch.
  Configure(settings, "3", "8", "22", false);
  clock.answers = {At(4, 12)};
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::open);

  settings.setOn(SwitchField::scheduleOn, true);
  clock.answers = {At(4, 12)};
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::open);

  settings.setText(TextField::startHour, "13");  // an edit inside the window
  clock.answers = {At(4, 12, 1)};
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::closed);

  // Box 3 is Wednesday (day 4) and box 4 is Thursday (day 5), so the window follows the newly
  // checked day.
  settings.setOn(SwitchField::weekday3, false);  // the day taken away
  settings.setOn(SwitchField::weekday4, true);
  settings.setText(TextField::startHour, "8");
  clock.answers = {At(4, 12, 2)};
  scheduleTick(clock, settings, gate);
  // Still Wednesday, and closed at once because its box is now off.
  EXPECT_EQ(gate.get(), Gate::closed);
  clock.answers = {At(5, 12)};
  scheduleTick(clock, settings, gate);
  EXPECT_EQ(gate.get(), Gate::open);
}

TEST(ScheduleGateRules, TheClockIsAskedOnEveryTickEvenWhenOff) {
  Settings settings;
  Configure(settings, "1234567", "8", "22", false);
  ScriptedClock clock;
  ScheduleGate gate;
  // The clock has no answers, so no tick gets a reading, yet every tick still asks.
  for (int i = 0; i < 3; ++i) scheduleTick(clock, settings, gate);
  EXPECT_EQ(clock.asked, 3);
}

// --- The clock the tick reads ---------------------------------------------------------

class ManualElapsed final : public ElapsedClock {
 public:
  // Elapsed milliseconds, set by hand in the test.
  int64_t now = 0;
  int64_t nowMs() override { return now; }
};

class ScriptedRequest final : public TimeRequest {
 public:
  int started = 0;
  bool running = false;
  // The outer optional says whether a finished reading waits to be taken; the inner one holds the
  // time, or nullopt for a failed reading.
  std::optional<std::optional<NetworkTime>> ended;
  void start() override {
    // A start while running is ignored, so started counts only real starts.
    if (running) return;
    running = true;
    ++started;
  }
  // Hands out a finished result once; later calls get nothing until finish runs again.
  std::optional<std::optional<NetworkTime>> takeResult() override { return std::exchange(ended, std::nullopt); }
  // Ends the reading as if the request had completed and leaves its result to be taken.
  void finish(std::optional<NetworkTime> time) {
    running = false;
    ended = time;
  }
};

TEST(LastReadingClock, AnswersAtOnceWithTheLastReadingMovedOn) {
  ManualElapsed elapsed;
  ScriptedRequest request;
  LastReadingClock clock(request, elapsed);

  EXPECT_EQ(clock.networkTime(), std::nullopt);  // nothing read yet; a reading starts
  EXPECT_EQ(request.started, 1);
  elapsed.now = 60'000;
  EXPECT_EQ(clock.networkTime(), std::nullopt);  // still running: not started twice
  EXPECT_EQ(request.started, 1);

  request.finish(At(3, 21, 59));
  elapsed.now = 61'000;
  // Taking the finished result at 61,000 ms returns it as read and starts the next reading. The
  // reading is pinned to the elapsed time at which it was taken, not to when its request started.
  EXPECT_EQ(clock.networkTime(), At(3, 21, 59));
  EXPECT_EQ(request.started, 2);

  // The next reading fails: the last good one goes on, past midnight too.
  request.finish(std::nullopt);
  elapsed.now = 61'000 + 2 * 60'000 + 500;
  // 120,500 ms after the reading was taken, only whole seconds count: 21:59:00 plus 120 s is
  // 22:01:00, and the half second is dropped.
  EXPECT_EQ(clock.networkTime(), (NetworkTime{2024, 12, 10, 22, 1, 0, 3}));
  elapsed.now = 61'000 + 3 * 3600'000;
  // Three hours on, 21:59 becomes 00:59 on the next day, and the day number moves from 3 to 4.
  EXPECT_EQ(clock.networkTime(), (NetworkTime{2024, 12, 11, 0, 59, 0, 4}));

  // A new reading replaces it.
  request.finish(At(5, 9));
  // Taken with no elapsed time since, the new reading comes back unchanged.
  EXPECT_EQ(clock.networkTime(), At(5, 9));
}

}  // namespace
}  // namespace morvane
