#include "settings/profile_store_win32.h"

#include <atomic>
#include <vector>

#include "win32_support.h"

namespace morvane {
namespace {

using win32::GbkFromWide;
using win32::WideFromGbk;

// Beyond this a value is given back cut; no settings value comes near it.
constexpr size_t kMaxValueChars = size_t{1} << 26;

win32::ScopedFileHandle OpenExisting(std::string_view path, DWORD access) {
  return win32::ScopedFileHandle(::CreateFileW(WideFromGbk(path).c_str(), access,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadProfile(const std::wstring& file, std::string_view section, std::string_view key) {
  const std::wstring wideSection = WideFromGbk(section);
  const std::wstring wideKey = WideFromGbk(key);
  std::vector<wchar_t> buffer(4096);
  for (;;) {
    const DWORD n = ::GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), L"", buffer.data(),
                                               static_cast<DWORD>(buffer.size()), file.c_str());
    // A value that does not fit comes back cut to size - 1 characters: grow until it fits.
    if (n + 1 < buffer.size() || buffer.size() >= kMaxValueChars) {
      return GbkFromWide(std::wstring_view(buffer.data(), n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool WriteProfile(const std::wstring& file, std::string_view section, std::string_view key, std::string_view value) {
  // The wide function: the ANSI one goes through a Unicode string of 16-bit
  // length and fails (under Wine: reports success and stores garbage) for
  // values of 32,767 bytes or more.
  return ::WritePrivateProfileStringW(WideFromGbk(section).c_str(), WideFromGbk(key).c_str(),
                                      WideFromGbk(value).c_str(), file.c_str()) != 0;
}

std::optional<std::string> ReadAll(const std::wstring& path) {
  const win32::ScopedFileHandle handle(::CreateFileW(path.c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return std::nullopt;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    if (!::ReadFile(handle.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

bool WriteAll(const std::wstring& path, std::string_view bytes) {
  const win32::ScopedFileHandle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(handle.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

// A UTF-16 copy (with its byte-order mark) of a GBK file, under a fresh name
// in the temporary folder, deleted with this object.
class UnicodeCopy {
 public:
  // `gbk`: the file's bytes; nullopt makes an empty copy.
  explicit UnicodeCopy(const std::optional<std::string>& gbk) {
    // A name never used before in this process: the profile functions may
    // keep a file they have read in a cache of their own.
    static std::atomic<unsigned> counter{0};
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return;
    path_ = std::wstring(folder) + L"morvane-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L".ini";
    std::wstring text = L"\xFEFF" + WideFromGbk(gbk.value_or(std::string()));
    ok_ = WriteAll(path_, std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
  }
  ~UnicodeCopy() {
    if (path_.empty()) return;
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());  // out of any profile cache
    ::DeleteFileW(path_.c_str());
  }
  UnicodeCopy(const UnicodeCopy&) = delete;
  UnicodeCopy& operator=(const UnicodeCopy&) = delete;

  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }

  // The copy's text in GBK, without the byte-order mark.
  std::optional<std::string> gbk() const {
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
    const std::optional<std::string> bytes = ReadAll(path_);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / 2);
    if (!text.empty() && text.front() == L'\xFEFF') text.remove_prefix(1);
    return GbkFromWide(text);
  }

 private:
  std::wstring path_;
  bool ok_ = false;
};

}  // namespace

Win32ProfileStore::Win32ProfileStore(Conversion conversion)
    : direct_(conversion == Conversion::direct ||
              (conversion == Conversion::automatic && ::GetACP() == win32::kGbkCodePage)) {}

std::string Win32ProfileStore::readValue(std::string_view file, std::string_view section, std::string_view key) {
  try {
    if (direct_) return ReadProfile(WideFromGbk(file), section, key);
    const std::optional<std::string> bytes = ReadAll(WideFromGbk(file));
    if (!bytes) return {};
    const UnicodeCopy copy(bytes);
    return copy.ok() ? ReadProfile(copy.path(), section, key) : std::string();
  } catch (...) {
    return {};
  }
}

bool Win32ProfileStore::writeValue(std::string_view file, std::string_view section, std::string_view key,
                                   std::string_view value) {
  try {
    const std::wstring wideFile = WideFromGbk(file);
    if (direct_) return WriteProfile(wideFile, section, key, value);
    const UnicodeCopy copy(ReadAll(wideFile));
    if (!copy.ok() || !WriteProfile(copy.path(), section, key, value)) return false;
    const std::optional<std::string> text = copy.gbk();
    return text && WriteAll(wideFile, *text);
  } catch (...) {
    return false;
  }
}

bool Win32ProfileStore::flush(std::string_view file) {
  try {
    // Writes out the profile cache where the system keeps one, then the file's own buffers.
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, WideFromGbk(file).c_str());
    const win32::ScopedFileHandle handle = OpenExisting(file, GENERIC_READ | GENERIC_WRITE);
    return handle && ::FlushFileBuffers(handle.get()) != 0;
  } catch (...) {
    return false;
  }
}

bool Win32ProfileStore::replaceFile(std::string_view from, std::string_view to) {
  try {
    return ::MoveFileExW(WideFromGbk(from).c_str(), WideFromGbk(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  } catch (...) {
    return false;
  }
}

bool Win32ProfileStore::deleteFile(std::string_view file) {
  try {
    if (::DeleteFileW(WideFromGbk(file).c_str()) != 0) return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> Win32ProfileStore::readFile(std::string_view path) {
  try {
    if (path.empty()) return std::nullopt;
    return ReadAll(WideFromGbk(path));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvane
