/*
 * Reads, writes and removes files for the harness, and carries out the script's file, ini and HTTP
 * commands. The free helpers take full paths. The Runner commands build their paths with AppPath,
 * so every name is relative to the app directory; they report mismatches with Fail and throw
 * ScriptError when a file cannot be written. HostPath and ExeFolder turn command-line and module
 * paths into Windows folders the run can use.
 */
#include "files.h"

#include <windows.h>
#include <wininet.h>

#include "output.h"
#include "runner.h"

namespace hostsim {

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // Sharing read, write and delete lets the file be read while another handle still holds it open.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char chunk[65536];
  // Reading goes in 64 KiB chunks until ReadFile fails or returns 0 bytes at the end; an error
  // midway still returns true with the bytes read so far.
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(file);
  return true;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, and with no sharing the open fails while another
  // handle holds the file.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // A short write counts as a failure too.
  return ok && written == bytes.size();
}

// Works depth first: each subfolder is emptied and removed before its parent, and files are set to
// normal attributes first so that read-only ones can be deleted. Failures are ignored, so a file
// that cannot be deleted stays behind along with its folders.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(dir.c_str());
}

std::string HostPath(const std::string& arg) {
  using ToDos = WCHAR*(CDECL*)(const char*);
  // Only paths starting with '/' are converted; any other path passes through unchanged.
  if (arg.empty() || arg[0] != '/') return arg;
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  // wine_get_dos_file_name is exported only under Wine; elsewhere the lookup gives null and the
  // path is returned as it is.
  if (!toDos) return arg;
  WCHAR* wide = toDos(arg.c_str());
  if (!wide) return arg;
  // The wide result comes from the process heap and is freed there once it has been converted.
  char path[MAX_PATH * 4] = {};
  ::WideCharToMultiByte(CP_ACP, 0, wide, -1, path, sizeof(path), nullptr, nullptr);
  ::HeapFree(::GetProcessHeap(), 0, wide);
  return path;
}

std::string ExeFolder() {
  char path[MAX_PATH * 4] = {};
  ::GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string folder = path;
  // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, which gives an empty
  // folder.
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string CurrentDirectory() {
  char path[MAX_PATH * 2] = {};
  DWORD length = ::GetCurrentDirectoryA(sizeof(path), path);
  // When the buffer is too small, GetCurrentDirectoryA returns the size it needs rather than a
  // length; that result, and 0 on failure, both give an empty string.
  return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string();
}

// ---- Files -------------------------------------------------------------------------

void Runner::WriteFile(const Args& a) {
  // rest(1) is empty when no text follows the name, so "write-file name" makes an empty file.
  if (!WriteFileBytes(AppPath(a.text(0)), a.rest(1))) throw ScriptError("cannot write " + AppPath(a.text(0)));
}

void Runner::FillDisk(const Args& a) {
  const std::string path = AppPath(a.text(0));
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw ScriptError("cannot create " + path);
  // Ever smaller blocks, down to one byte: the last free byte is taken too.
  constexpr DWORD kBlock = 65536;
  constexpr unsigned long long kMost = 256ull << 20;
  const std::string block(kBlock, 'f');
  unsigned long long total = 0;
  // Example: on a full disk the 64 KiB blocks run until one write is short, then 32 KiB, 16 KiB
  // and so on down to 1 byte; the loop ends when the size halves from 1 to 0, or once 256 MiB are
  // written.
  for (DWORD size = kBlock; size > 0 && total < kMost;) {
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, block.data(), size, &written, nullptr);
    // A partial write still adds its bytes, so total is the exact amount taken.
    total += written;
    if (!ok || written < size) size /= 2;
  }
  ::CloseHandle(file);
  // Reaching the 256 MiB limit ends the command with a ScriptError instead of the filled-disk
  // report.
  if (total >= kMost) throw ScriptError("the disk of " + path + " took 256 MiB and is not full: not a small file system");
  ULARGE_INTEGER freeBytes = {};
  ::GetDiskFreeSpaceExA(appDir_.c_str(), &freeBytes, nullptr, nullptr);
  Print("  disk filled: %llu bytes written, %llu bytes free", total, static_cast<unsigned long long>(freeBytes.QuadPart));
}

void Runner::AppendFile(const Args& a) {
  std::string bytes;
  // The read result is ignored, so a missing file reads as empty and appending to it creates it
  // with just the text.
  ReadFileBytes(AppPath(a.text(0)), bytes);
  if (!WriteFileBytes(AppPath(a.text(0)), bytes + a.rest(1))) throw ScriptError("cannot write " + AppPath(a.text(0)));
}

void Runner::ExpectFile(const Args& a) {
  std::string bytes;
  std::string want = a.rest(1);
  // With no text after the name, want is empty, and only an empty file passes.
  if (!ReadFileBytes(AppPath(a.text(0)), bytes)) Fail("no file " + AppPath(a.text(0)));
  else if (bytes != want)
    Fail("the file holds \"" + ShowText(bytes, 400) + "\", expected \"" + ShowText(want, 400) + "\"");
}

void Runner::ExpectFileContains(const Args& a) {
  std::string bytes;
  std::string want = a.rest(1);
  if (!ReadFileBytes(AppPath(a.text(0)), bytes)) Fail("no file " + AppPath(a.text(0)));
  else if (bytes.find(want) == std::string::npos)
    Fail("the file holds \"" + ShowText(bytes, 400) + "\", without \"" + ShowText(want, 400) + "\"");
}

void Runner::ExpectNoFile(const Args& a) {
  // Any attributes count as existing, so a folder of that name fails the check too.
  if (::GetFileAttributesA(AppPath(a.text(0)).c_str()) != INVALID_FILE_ATTRIBUTES)
    Fail("the file " + AppPath(a.text(0)) + " exists");
}

void Runner::ExpectIni(const Args& a) {
  const std::string path = AppPath("配置.ini");  // literals are GBK here
  const std::string section = a.text(0), key = a.text(1);
  const bool wantMissing = a.count() > 2 && a.raw(2) == "@missing";
  const std::string want = wantMissing ? "" : a.rest(2);
  // GetPrivateProfileStringA copies this default when the section or key is absent, so comparing
  // with it tells a missing key from an empty value.
  const char kAbsent[] = "\x01(absent)";
  std::string value(65536, '\0');
  for (;;) {
    DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, value.data(),
                                         static_cast<DWORD>(value.size()), path.c_str());
    // On a buffer that is too small, GetPrivateProfileStringA truncates and returns size - 1 (or
    // size - 2), so n + 2 below the size proves the whole value fit; otherwise the buffer grows
    // fourfold, 65536 to 262144 and on.
    if (n + 2 < value.size()) {
      value.resize(n);
      break;
    }
    value.assign(value.size() * 4, '\0');
  }
  const bool missing = value == kAbsent;
  if (wantMissing && !missing) Fail("[" + section + "] " + key + " = \"" + ShowText(value, 400) + "\", expected none");
  if (!wantMissing && missing) Fail("[" + section + "] " + key + " is missing from " + path);
  // A key that is expected but missing reports only the missing key, not a mismatch as well.
  if (!wantMissing && !missing && value != want)
    Fail("[" + section + "] " + key + " = \"" + ShowText(value, 400) + "\", expected \"" + ShowText(want, 400) + "\"");
}

void Runner::HttpGet(const Args& a) {
  const std::string url = a.text(0);
  HINTERNET session = ::InternetOpenA("hostsim", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  // The flags ask for a direct connection, a fresh fetch, no cache write, no cookies and no UI.
  HINTERNET request = session ? ::InternetOpenUrlA(session, url.c_str(), nullptr, 0,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                       INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI,
                                                   0)
                              : nullptr;
  if (!request) {
    Fail("GET " + url + " failed (error " + std::to_string(::GetLastError()) + ")");
    if (session) ::InternetCloseHandle(session);
    return;
  }
  // If the status query fails, status stays 0, and the check below reports the answer as 0.
  DWORD status = 0, size = sizeof(status);
  ::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
  std::string body;
  char chunk[4096];
  DWORD got = 0;
  while (::InternetReadFile(request, chunk, sizeof(chunk), &got) && got > 0) body.append(chunk, got);
  ::InternetCloseHandle(request);
  ::InternetCloseHandle(session);
  // The body is compared only after a 200, and only when one is given.
  if (status != 200) Fail("GET " + url + " answered " + std::to_string(status));
  else if (a.count() > 1 && body != a.rest(1))
    Fail("GET " + url + " gave \"" + ShowText(body, 400) + "\", expected \"" + ShowText(a.rest(1), 400) + "\"");
}

}  // namespace hostsim
