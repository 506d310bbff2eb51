// The bridge's portable stores: the INI profile store under the settings
// file, composed pictures kept in memory, and the local clock.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/run_log.h"
#include "picture/composer.h"
#include "settings/settings_file.h"

namespace morvane::bridge {

// INI files in UTF-8 ("[section]", "key=value" lines), read as the profile
// functions read them: the first matching section and key win, blanks around
// a value are trimmed and one pair of enclosing quotes is removed. Values go
// in as written; the settings file code keeps line breaks out of them.
class IniProfileStore final : public ProfileStore {
 public:
  std::string readValue(std::string_view file, std::string_view section, std::string_view key) override;
  bool writeValue(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) override;
  bool flush(std::string_view file) override;
  bool replaceFile(std::string_view from, std::string_view to) override;
  bool deleteFile(std::string_view file) override;
  std::optional<std::string> readFile(std::string_view path) override;
};

// The value of one line's "key=value" as the reader returns it.
std::string TrimProfileValue(std::string_view raw);

// Picture files kept in memory by path: the composer's scratch copy and its
// composed pictures never touch the disk, and the post reads them back from
// here. Bounded by the composer's rotation of names.
class MemoryPictureFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override;
  bool renameFile(std::string_view from, std::string_view to) override;
  void deleteFile(std::string_view path) override;
  std::vector<std::string> listFiles(std::string_view directory, std::string_view prefix) override;
  // The bytes of a file; empty when there is none.
  std::string readFile(std::string_view path);
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> files_;
};

class SystemLocalClock final : public LocalClock {
 public:
  LocalTime now() override;
};

}  // namespace morvane::bridge
