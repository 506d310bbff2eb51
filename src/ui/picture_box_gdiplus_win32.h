// The picture box's bitmap: a picture file's bytes decoded with GDI+ (Win32
// build only).
#pragma once

#include <string>

#include "win32_support.h"

namespace morvane {

// The picture drawn to fit a side x side square on `background`, keeping its
// proportions; nullptr when the bytes are empty or cannot be decoded. The
// caller owns the bitmap.
HBITMAP DecodePictureBitmap(const std::string& bytes, int side, COLORREF background);

}  // namespace morvane
