// The settings window's modal dialogs (Win32 build only).
#pragma once

#include <string>

#include "win32_support.h"

namespace morvane {

// "上传图片": the standard open-file dialog for a picture, owned by `owner`,
// starting in the current directory, which is put back afterwards whether the
// user confirms or cancels. The chosen path (GBK), or "" when cancelled.
std::string PickPictureFile(HWND owner);

// A message box with a single OK button.
void ShowNotice(HWND owner, const std::string& text, const std::string& caption);

}  // namespace morvane
