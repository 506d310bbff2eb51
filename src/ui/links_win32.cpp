/*
 * Converts a GBK address to UTF-16 and hands it to the shell's open verb.
 */
#include "ui/links_win32.h"

#include <shellapi.h>

namespace morvane {

void OpenAddress(HWND owner, const std::string& gbkAddress) {
  ::ShellExecuteW(owner, L"open", win32::WideFromGbk(gbkAddress).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace morvane
