/*
 * Implements the bridge's disk-backed profile store, the in-memory picture store and the local
 * clock. The INI store reads the whole file on every call and splits it into lines. A read scans
 * for the section and key. A write rereads the file, edits the list of lines and rewrites the
 * whole file in place, so calls on the same file see each other only through the disk. Picture
 * files live in a mutex-guarded ordered map keyed by path, so listing by prefix is a range scan.
 */
#include "bridge/files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::bridge {
namespace {

// Returns the whole file, or nullopt when it cannot be opened or the read hits a stream error. An
// existing empty file gives an empty string, not nullopt.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Truncates and rewrites the file in one write. Returns false when opening or writing fails.
bool WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Strips spaces and tabs at both ends and carriage returns at the end, so CRLF leftovers never
// reach a key or value.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Splits on '\n' and drops one trailing '\r' per line. Text ending in '\n' yields no final empty
// line: "a\nb\n" gives two lines, while "a\n\nb" keeps its empty middle line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// An exact, case-sensitive match on a trimmed "[section]" line. For section "main", " [main] "
// matches, but "[main ]" and "[Main]" do not.
bool IsSection(std::string_view line, std::string_view section) {
  line = TrimBlanks(line);
  return line.size() == section.size() + 2 && line.front() == '[' && line.back() == ']' &&
         line.substr(1, section.size()) == section;
}

// Any trimmed line starting with '[' ends the current section, even without a closing bracket.
bool IsAnySection(std::string_view line) {
  line = TrimBlanks(line);
  return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line, trimmed; nullopt for other lines.
std::optional<std::string_view> KeyOf(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(0, eq));
}

}  // namespace

// Example: '  "a b"  ' trims to '"a b"' and then loses its quotes, giving 'a b'. Mismatched quotes
// such as '"a' stay as written, and so does a lone quote character, because the size must be at
// least 2.
std::string TrimProfileValue(std::string_view raw) {
  std::string_view value = TrimBlanks(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Every section with this name is searched in file order, and the first matching key wins. A
// missing file, section or key gives the same empty string as an empty value.
std::string IniProfileStore::readValue(std::string_view file, std::string_view section, std::string_view key) {
  const std::optional<std::string> content = ReadWhole(std::string(file));
  if (!content) return {};
  bool inSection = false;
  for (const std::string& line : Lines(*content)) {
    if (IsAnySection(line)) {
      inSection = IsSection(line, section);
      continue;
    }
    if (!inSection) continue;
    // The value is everything after the first '=', so a value may itself contain '='.
    if (const auto name = KeyOf(line); name && *name == key) return TrimProfileValue(line.substr(line.find('=') + 1));
  }
  return {};
}

bool IniProfileStore::writeValue(std::string_view file, std::string_view section, std::string_view key,
                                 std::string_view value) {
  const std::string path(file);
  // A missing file is treated as empty, so the first write creates it.
  std::vector<std::string> lines = Lines(ReadWhole(path).value_or(std::string()));
  const std::string entry = std::string(key) + "=" + std::string(value);
  // Only the first section with this name is edited; any later duplicates are left alone.
  size_t header = 0;
  while (header < lines.size() && !IsSection(lines[header], section)) ++header;
  // When the section is absent, it is appended to the end of the file together with the entry.
  if (header == lines.size()) {
    // Built in steps: GCC 12 warns falsely (-Wrestrict) on "[" + std::string(...).
    std::string heading = "[";
    heading += section;
    heading += ']';
    lines.push_back(std::move(heading));
    lines.push_back(entry);
  } else {
    // New keys go after the section's last non-blank line, so blank lines separating sections stay
    // below them. In "[s]\na=1\n\n[t]", adding b puts "b=2" directly after "a=1".
    size_t insertAt = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < lines.size() && !IsAnySection(lines[i]); ++i) {
      // An existing key is overwritten in place, and only its first occurrence in the section
      // changes.
      if (const auto name = KeyOf(lines[i]); name && *name == key) {
        lines[i] = entry;
        replaced = true;
        break;
      }
      if (!TrimBlanks(lines[i]).empty()) insertAt = i + 1;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  }
  // Every line, the last included, is written with '\n', so CRLF files come back with LF endings.
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return WriteWhole(path, out);
}

bool IniProfileStore::flush(std::string_view file) {
  // Opens the file read-only just to fsync its data to disk. Returns false when the file cannot be
  // opened or fsync fails.
  const int fd = ::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool IniProfileStore::replaceFile(std::string_view from, std::string_view to) {
  return std::rename(std::string(from).c_str(), std::string(to).c_str()) == 0;
}

bool IniProfileStore::deleteFile(std::string_view file) {
  // A file that is already gone counts as deleted, so deleting twice succeeds.
  return std::remove(std::string(file).c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> IniProfileStore::readFile(std::string_view path) { return ReadWhole(std::string(path)); }

bool MemoryPictureFiles::writeFile(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Overwrites any earlier bytes at the same path.
  files_.insert_or_assign(std::string(path), std::string(bytes));
  return true;
}

std::string MemoryPictureFiles::readFile(std::string_view path) {
  std::lock_guard lock(mutex_);
  // A string_view lookup needs no temporary string because the map's std::less<> comparator is
  // transparent.
  const auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

bool MemoryPictureFiles::renameFile(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(from);
  if (it == files_.end()) return false;
  // The bytes are moved out before the entry is erased, and any existing file at the target is
  // replaced.
  std::string bytes = std::move(it->second);
  files_.erase(it);
  files_.insert_or_assign(std::string(to), std::move(bytes));
  return true;
}

std::vector<std::string> MemoryPictureFiles::listFiles(std::string_view directory, std::string_view prefix) {
  // The composer joins a directory and a name with "\\".
  const std::string start = std::string(directory) + "\\" + std::string(prefix);
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  // Keys sharing the prefix sit together in the sorted map, so the scan starts at lower_bound and
  // stops at the first key without the prefix. A further backslash after the prefix marks a deeper
  // path, which is skipped: with directory "D" and prefix "p", "D\p1" is listed but "D\p\x" is
  // not.
  for (auto it = files_.lower_bound(start); it != files_.end() && it->first.starts_with(start); ++it) {
    if (it->first.find('\\', start.size()) == std::string::npos) found.push_back(it->first);
  }
  return found;
}

void MemoryPictureFiles::deleteFile(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (const auto it = files_.find(path); it != files_.end()) files_.erase(it);
}

size_t MemoryPictureFiles::count() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

LocalTime SystemLocalClock::now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // std::tm counts years from 1900 and months from 0, hence the +1900 and the +1.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace morvane::bridge
