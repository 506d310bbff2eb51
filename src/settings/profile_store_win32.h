// The settings file through the Win32 profile-string functions (Win32 build only).
#pragma once

#include "settings/settings_file.h"

namespace morvane {

// Names, paths, values and the file itself are GBK (code page 936), an INI
// file without a byte-order mark, whatever the machine's ANSI code page. The
// profile functions read and write such a file in the ANSI code page; where
// that is not 936 every Chinese key and value would become "?". There each
// call works on a UTF-16 copy of the file in the temporary folder (the profile
// functions keep a file with a byte-order mark in UTF-16), converted from and
// back to GBK with code page 936.
class Win32ProfileStore final : public ProfileStore {
 public:
  enum class Conversion {
    automatic,       // directly when the ANSI code page is 936, else through a copy
    direct,          // the profile functions on the file itself
    throughUnicode,  // the profile functions on a UTF-16 copy
  };
  explicit Win32ProfileStore(Conversion conversion = Conversion::automatic);

  std::string readValue(std::string_view file, std::string_view section, std::string_view key) override;
  bool writeValue(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) override;
  bool flush(std::string_view file) override;
  bool replaceFile(std::string_view from, std::string_view to) override;
  bool deleteFile(std::string_view file) override;
  std::optional<std::string> readFile(std::string_view path) override;

 private:
  bool direct_;
};

}  // namespace morvane
