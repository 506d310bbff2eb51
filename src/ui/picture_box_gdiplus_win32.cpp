/*
 * Decodes picture bytes through the GDI+ flat API from an in-memory stream. The picture is drawn
 * centred on a square canvas filled with the background colour, and the canvas is returned as a
 * GDI bitmap.
 */
#include "ui/picture_box_gdiplus_win32.h"

#include <algorithm>

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

namespace morvane {

HBITMAP DecodePictureBitmap(const std::string& bytes, int side, COLORREF background) {
  namespace gp = Gdiplus;
  namespace flat = Gdiplus::DllExports;
  if (bytes.empty()) return nullptr;
  // Started once and kept for the life of the process (the module is pinned).
  static const bool started = [] {
    ULONG_PTR token = 0;
    gp::GdiplusStartupInput input;
    return gp::GdiplusStartup(&token, &input, nullptr) == gp::Ok;
  }();
  if (!started) return nullptr;
  IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  HBITMAP result = nullptr;
  gp::GpBitmap* image = nullptr;
  if (flat::GdipCreateBitmapFromStream(stream, &image) == gp::Ok && image) {
    UINT width = 0, height = 0;
    flat::GdipGetImageWidth(image, &width);
    flat::GdipGetImageHeight(image, &height);
    gp::GpBitmap* canvas = nullptr;
    if (width > 0 && height > 0 &&
        flat::GdipCreateBitmapFromScan0(side, side, 0, PixelFormat32bppARGB, nullptr, &canvas) == gp::Ok) {
      // COLORREF keeps red in its low byte, while ARGB wants red in bits 16..23. The channels are
      // moved into place and alpha is set opaque.
      const gp::ARGB back = 0xFF000000u | (static_cast<gp::ARGB>(GetRValue(background)) << 16) |
                            (static_cast<gp::ARGB>(GetGValue(background)) << 8) | GetBValue(background);
      gp::GpGraphics* graphics = nullptr;
      if (flat::GdipGetImageGraphicsContext(canvas, &graphics) == gp::Ok) {
        flat::GdipGraphicsClear(graphics, back);
        flat::GdipSetInterpolationMode(graphics, gp::InterpolationModeHighQualityBicubic);
        // The smaller ratio fits the longer side. A 400x200 picture in a 100 square scales by 0.25
        // to 100x50 and is drawn at (0, 25).
        const double scale = std::min(double(side) / width, double(side) / height);
        const int w = std::max(1, int(width * scale + 0.5)), h = std::max(1, int(height * scale + 0.5));
        flat::GdipDrawImageRectI(graphics, image, (side - w) / 2, (side - h) / 2, w, h);
        flat::GdipDeleteGraphics(graphics);
        // The HBITMAP is a separate GDI object, so both GDI+ images can be disposed afterwards.
        flat::GdipCreateHBITMAPFromBitmap(canvas, &result, back);
      }
      flat::GdipDisposeImage(canvas);
    }
    flat::GdipDisposeImage(image);
  }
  stream->Release();
  return result;
}

}  // namespace morvane
