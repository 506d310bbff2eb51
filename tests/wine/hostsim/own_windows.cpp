#include "own_windows.h"

#include <commctrl.h>

#include <algorithm>

namespace hostsim {

namespace {

BOOL CALLBACK CollectOwnWindow(HWND hwnd, LPARAM param) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == ::GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> ProcessWindows() {
  std::vector<HWND> found;
  ::EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  ::EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string WindowText(HWND hwnd) {
  int n = ::GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  n = ::GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

std::string ClassName(HWND hwnd) {
  char name[256] = {};
  ::GetClassNameA(hwnd, name, sizeof(name));
  return name;
}

std::vector<HWND> WindowsWithCaption(const std::string& caption) {
  std::vector<HWND> found;
  for (HWND hwnd : ProcessWindows())
    if (WindowText(hwnd) == caption) found.push_back(hwnd);
  return found;
}

std::string ListItemText(HWND list, int row, int column) {
  std::string buffer(4096, '\0');
  for (;;) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    LRESULT n = ::SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    if (static_cast<size_t>(n) + 1 < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 4);
  }
}

HWND ControlById(int id) {
  for (HWND top : ProcessWindows())
    for (HWND child : Descendants(top))
      if (::GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

std::wstring WideFromGbkText(const std::string& gbk) {
  if (gbk.empty()) return {};
  int n = ::MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
  return wide;
}

std::string ControlTextGbk(HWND hwnd) {
  int n = ::GetWindowTextLengthW(hwnd);
  std::wstring wide(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
  n = ::GetWindowTextW(hwnd, wide.data(), static_cast<int>(wide.size()));
  if (n <= 0) return {};
  int m = ::WideCharToMultiByte(936, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string gbk(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(936, 0, wide.data(), n, gbk.data(), m, nullptr, nullptr);
  return gbk;
}

}  // namespace hostsim
