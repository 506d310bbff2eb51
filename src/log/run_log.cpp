/*
 * Keeps the log rows in a deque under one mutex, counting each row's text bytes plus a fixed
 * overhead. Append builds the row outside the lock. Under the lock it then stamps the time, pushes
 * the row, tells the observer and drops rows from the front until the bound holds. Readers take
 * the same lock and get copies, so a row they hold never changes afterwards.
 */
#include "log/run_log.h"

#include <string>
#include <utility>

#include "text/text.h"

namespace morvane {
namespace {

size_t RowBytes(const LogRow& row) {
  // The same figure is added on append and subtracted on drop, so bytes_ always equals the sum
  // over the kept rows.
  return row.time.size() + row.kind.size() + row.text.size() + RunLog::kRowOverhead;
}

}  // namespace

std::string FormatLogTime(const LocalTime& time) {
  std::string out = std::to_string(time.year) + "年" + std::to_string(time.month) + "月" +
                    std::to_string(time.day) + "日";
  // The time of day is cut after its last non-zero field. For example, 9:03:00 gives 9时3分, 0:00:05
  // gives 0时0分5秒, and exact midnight gives the date alone.
  if (time.second != 0) {
    out += std::to_string(time.hour) + "时" + std::to_string(time.minute) + "分" + std::to_string(time.second) + "秒";
  } else if (time.minute != 0) {
    out += std::to_string(time.hour) + "时" + std::to_string(time.minute) + "分";
  } else if (time.hour != 0) {
    out += std::to_string(time.hour) + "时";
  }
  return out;
}

void RunLog::appendLog(std::string_view kind, std::string_view text) {
  try {
    LogRow row;
    row.kind = std::string(kind);
    // Built before the lock is taken, so the copy and replacement do not hold up other threads.
    row.text = ReplaceText(text, "\r\n", "[换行]");
    std::lock_guard lock(mutex_);
    // The clock is read under the lock so that times never run backwards down the list.
    row.time = FormatLogTime(clock_.now());
    rows_.push_back(std::move(row));
    bytes_ += RowBytes(rows_.back());
    if (observer_.appended) observer_.appended(rows_.back());
    size_t dropped = 0;
    // The size test keeps the newest row even when it alone exceeds maxBytes_; with a bound of 1,
    // every append leaves exactly one row.
    while (bytes_ > maxBytes_ && rows_.size() > 1) {
      bytes_ -= RowBytes(rows_.front());
      rows_.pop_front();
      ++dropped;
    }
    // Reported once per append with the total dropped, after the appended call, so the window
    // removes its oldest rows in the same order.
    if (dropped != 0 && observer_.droppedFront) observer_.droppedFront(dropped);
  } catch (...) {
    // Out of memory or a throwing observer: the row is lost, the caller carries on.
  }
}

std::vector<LogRow> RunLog::rows() const {
  std::lock_guard lock(mutex_);
  // A snapshot copied under the lock; later appends do not change it.
  return {rows_.begin(), rows_.end()};
}

size_t RunLog::size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

size_t RunLog::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool RunLog::rowAt(size_t index, LogRow& row) const {
  std::lock_guard lock(mutex_);
  if (index >= rows_.size()) return false;
  row = rows_[index];
  return true;
}

void RunLog::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace morvane
