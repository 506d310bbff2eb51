/*
 * Wraps the settings window's two modal Win32 dialogs. GBK texts are converted to UTF-16 for the
 * wide API, and the chosen path is converted back to GBK.
 */
#include "ui/dialogs_win32.h"

#include <algorithm>

#include <commdlg.h>

namespace morvane {

using win32::GbkFromWide;
using win32::WideFromGbk;

std::string PickPictureFile(HWND owner) {
  std::wstring filter = WideFromGbk("图片文件|*.jpg;*.gif;*.bmp;*.png;*.jpeg|所有文件|*.*");
  // The dialog wants its filter as zero-terminated strings, ended by an empty one, so each '|'
  // becomes a zero.
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');  // with the string's own terminator: the double zero
  const std::wstring title = WideFromGbk("上传图片");

  std::wstring directory(MAX_PATH, L'\0');
  DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
  // A result at or above the buffer size is the size needed, so the call is repeated once with
  // that much room. A result of 0 leaves the directory empty.
  if (length >= directory.size()) {
    directory.assign(length + 1, L'\0');
    length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
  }
  directory.resize(length);

  wchar_t path[512] = {};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = 512;
  dialog.lpstrInitialDir = directory.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = 0;
  const BOOL picked = ::GetOpenFileNameW(&dialog);
  // The dialog may move the current directory. It is put back only if it was read in the first
  // place.
  if (length > 0) ::SetCurrentDirectoryW(directory.c_str());
  if (!picked) return {};
  return GbkFromWide(path);
}

void ShowNotice(HWND owner, const std::string& text, const std::string& caption) {
  ::MessageBoxW(owner, WideFromGbk(text).c_str(), WideFromGbk(caption).c_str(), MB_OK);
}

}  // namespace morvane
