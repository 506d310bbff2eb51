// Saves of the settings file under attack: a saving process killed at random
// points, a data folder that is read-only, a disk that is full. Whatever
// happens, the file on disk loads as a whole set of settings: the last one
// saved, or the one being saved when the process died.
//
// These run in their own CTest test (save_crash_tests.sh), which prepares the
// folders; in the plain unit-test run they are disabled or skip themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "settings/profile_store_win32.h"
#include "settings/settings_file.h"
#include "text/text.h"
#include "time_factor.h"
#include "win32_support.h"

namespace morvane {
namespace {

using win32::GbkFromWide;
using win32::WideFromGbk;

constexpr wchar_t kDirVariable[] = L"MORVANE_KILL_DIR";
constexpr wchar_t kProgress[] = L"Local\\MorvaneSaveProgress";
constexpr wchar_t kReady[] = L"Local\\MorvaneSaveReady";

// Every text field says which generation of settings it belongs to; the
// switches and the choice follow the generation too, so a file mixing two
// generations cannot load as one.
void FillGeneration(Settings& s, int generation) {
  for (int i = 0; i < kTextFieldCount; ++i) {
    s.setText(TextField(i), "第" + std::to_string(generation) + "代\r\n" + std::string(1500 + 7 * i, 'x'));
  }
  for (int i = 0; i < kSwitchFieldCount; ++i) s.setOn(SwitchField(i), (generation + i) % 2 == 0);
  s.setChoice(ChoiceField::forwardType, generation % 3);
}

// The generation the loaded settings hold whole, or -1 when they are not one.
int GenerationOf(const Settings& s) {
  const std::string first = s.text(TextField(0));
  if (first.substr(0, 2) != "第") return -1;
  const int generation = static_cast<int>(TextToInt32(first.substr(2)));
  Settings expected;
  FillGeneration(expected, generation);
  for (int i = 0; i < kTextFieldCount; ++i)
    if (s.text(TextField(i)) != expected.text(TextField(i))) return -1;
  for (int i = 0; i < kSwitchFieldCount; ++i)
    if (s.isOn(SwitchField(i)) != expected.isOn(SwitchField(i))) return -1;
  if (s.choice(ChoiceField::forwardType) != expected.choice(ChoiceField::forwardType)) return -1;
  return generation;
}

int LoadGeneration(ProfileStore& store, const std::string& path) {
  Settings back;
  SettingsFile(back, store, [&] { return path; }).loadSettings();
  return GenerationOf(back);
}

std::string Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(name, value, MAX_PATH) == 0) return {};
  return GbkFromWide(value);
}

// What the saving child publishes: the generation it began saving and the
// last one whose save reported success.
struct Progress {
  volatile LONG started;
  volatile LONG done;
};

// ---- The saving child ------------------------------------------------------

TEST(SaveKilled, DISABLED_ChildSavesUntilKilled) {
  const std::string dir = Variable(kDirVariable);
  if (dir.empty()) GTEST_SKIP();
  const win32::ScopedKernelHandle mapping(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProgress));
  const win32::ScopedKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kReady));
  ASSERT_TRUE(mapping && ready);
  auto* progress = static_cast<Progress*>(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(Progress)));
  ASSERT_NE(progress, nullptr);

  Win32ProfileStore store;
  const std::string path = SettingsFilePath(dir);
  int generation = LoadGeneration(store, path);
  Settings s;
  SettingsFile file(s, store, [&] { return path; });
  ::SetEvent(ready.get());
  const ULONGLONG until = ::GetTickCount64() + Scaled(20000);  // never outlive a parent that died
  while (::GetTickCount64() < until) {
    FillGeneration(s, ++generation);
    ::InterlockedExchange(&progress->started, generation);
    if (file.saveSettings()) ::InterlockedExchange(&progress->done, generation);
  }
  ::UnmapViewOfFile(progress);
}

// ---- 200 kills -------------------------------------------------------------

class TempFolder {
 public:
  TempFolder() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = GbkFromWide(temp) + "莫尔文杀" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryW(WideFromGbk(path_).c_str(), nullptr);
  }
  ~TempFolder() {
    for (const char* name : {"配置.ini", "配置.ini.new"}) ::DeleteFileW(WideFromGbk(path_ + name).c_str());
    ::RemoveDirectoryW(WideFromGbk(path_).c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(SaveKilled, DISABLED_FileIsTheOldOrTheNewSettingsAfterEachOf200Kills) {
  TempFolder dir;
  Win32ProfileStore store;
  const std::string path = SettingsFilePath(dir.path());
  {
    Settings s;
    FillGeneration(s, 0);
    ASSERT_TRUE(SettingsFile(s, store, [&] { return path; }).saveSettings());
  }
  const win32::ScopedKernelHandle mapping(
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Progress), kProgress));
  const win32::ScopedKernelHandle ready(::CreateEventW(nullptr, FALSE, FALSE, kReady));
  ASSERT_TRUE(mapping && ready);
  auto* progress = static_cast<Progress*>(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(Progress)));
  ASSERT_NE(progress, nullptr);

  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = std::wstring(L"\"") + self +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=SaveKilled.DISABLED_ChildSavesUntilKilled";
  ASSERT_TRUE(::SetEnvironmentVariableW(kDirVariable, WideFromGbk(dir.path()).c_str()));
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const win32::ScopedKernelHandle nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        &inherit, OPEN_EXISTING, 0, nullptr));

  std::mt19937 random(14);
  int previous = 0, asOld = 0, asNew = 0, saves = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(::testing::Message() << "kill " << round + 1);
    const int onDisk = LoadGeneration(store, path);
    progress->started = onDisk;
    progress->done = onDisk;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nowhere.get();
    startup.hStdError = nowhere.get();
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &child));
    ASSERT_EQ(::WaitForSingleObject(ready.get(), Scaled(30000)), WAIT_OBJECT_0);
    // From at once to several saves later: the kill lands anywhere in a save.
    ::Sleep(Scaled(random() % 300));
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, Scaled(10000));
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);

    const int started = progress->started, done = progress->done;
    const int generation = LoadGeneration(store, path);
    ASSERT_TRUE(generation == done || generation == started)
        << "file holds " << generation << ", last save done " << done << ", in progress " << started;
    ASSERT_GE(generation, previous);
    (generation == done ? asOld : asNew) += 1;
    saves += started - onDisk;
    previous = generation;
  }
  ::UnmapViewOfFile(progress);
  ::SetEnvironmentVariableW(kDirVariable, nullptr);
  std::printf("200 kills survived during %d saves: the file held the last finished save %d times, "
              "the save in progress (complete on disk, not yet reported) %d times\n",
              saves, asOld, asNew);
  EXPECT_GT(saves, 200) << "the kills did not land inside saves";
}

// ---- A read-only folder and a full disk --------------------------------------
// MORVANE_READONLY_DIR names a folder whose files can be read but not written
// (a read-only mount), MORVANE_READONLY_WRITABLE the same folder writable (to
// put the old file there), MORVANE_FULL_DIR a small file system with room for
// one settings file and little more.

void ExpectOldFileKept(ProfileStore& store, const std::string& path, const std::string& before) {
  EXPECT_TRUE(store.readFile(path) == before);
  EXPECT_EQ(LoadGeneration(store, path), 1);
}

TEST(SaveRefused, ReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
  const std::string readOnly = Variable(L"MORVANE_READONLY_DIR");
  const std::string writable = Variable(L"MORVANE_READONLY_WRITABLE");
  if (readOnly.empty() || writable.empty()) GTEST_SKIP() << "needs the folders save_crash_tests.sh prepares";
  Win32ProfileStore store;
  Settings s;
  FillGeneration(s, 1);
  ASSERT_TRUE(SettingsFile(s, store, [&] { return SettingsFilePath(writable); }).saveSettings());
  const std::string path = SettingsFilePath(readOnly);
  const std::string before = store.readFile(path).value_or("");
  ASSERT_FALSE(before.empty());

  FillGeneration(s, 2);
  SettingsFile file(s, store, [&] { return path; });
  EXPECT_FALSE(file.saveSettings());
  ExpectOldFileKept(store, path, before);
  EXPECT_EQ(store.readFile(path + ".new"), std::nullopt);
}

TEST(SaveRefused, FullDiskFailsTheSaveAndKeepsTheOldFile) {
  const std::string dir = Variable(L"MORVANE_FULL_DIR");
  if (dir.empty()) GTEST_SKIP() << "needs the folder save_crash_tests.sh prepares";
  Win32ProfileStore store;
  const std::string path = SettingsFilePath(dir);
  Settings s;
  FillGeneration(s, 1);
  SettingsFile file(s, store, [&] { return path; });
  ASSERT_TRUE(file.saveSettings());
  const std::string before = store.readFile(path).value_or("");

  // Fill what is left, leaving a few kilobytes: a save needs more than that.
  const std::wstring filler = WideFromGbk(dir + "填充.bin");
  {
    HANDLE opened = ::CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    const win32::ScopedKernelHandle h(opened);
    const std::string block(4096, 'f');
    DWORD written = 0;
    while (::WriteFile(h.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
           written == block.size()) {
    }
  }
  ULARGE_INTEGER freeBytes = {};
  ASSERT_TRUE(::GetDiskFreeSpaceExW(WideFromGbk(dir).c_str(), &freeBytes, nullptr, nullptr));
  ASSERT_LT(freeBytes.QuadPart, before.size());

  FillGeneration(s, 2);
  EXPECT_FALSE(file.saveSettings());
  ExpectOldFileKept(store, path, before);

  // Room again: the next save goes through.
  ::DeleteFileW(filler.c_str());
  EXPECT_TRUE(file.saveSettings());
  EXPECT_EQ(LoadGeneration(store, path), 2);
}

}  // namespace
}  // namespace morvane
