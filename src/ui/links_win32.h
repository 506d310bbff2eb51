// Opening an address with the system's default handler (Win32 build only).
#pragma once

#include <string>

#include "win32_support.h"

namespace morvane {

// Never reports an error: a link that cannot be opened does nothing.
void OpenAddress(HWND owner, const std::string& gbkAddress);

}  // namespace morvane
