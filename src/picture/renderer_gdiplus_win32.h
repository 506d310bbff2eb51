// The picture renderer over GDI+ and whole-file access (Win32 build only).
#pragma once

#include <cstdint>

#include "picture/composer.h"
#include "picture/watermark.h"

namespace morvane {

// GDI+ for the process. The plug-in owns one, made before anything decodes or
// draws and kept while the module is loaded: shutting GDI+ down after a call
// would pull it from under any other thread drawing. Not in DllMain.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool started() const { return token_ != 0; }
  // True while some session is started.
  static bool running();

 private:
  uintptr_t token_ = 0;
};

// Preset 10: re-seeded from the tick count on every draw.
class TickPresetRandom final : public PresetRandom {
 public:
  int drawPreset() override;
};

// Draws on a 24-bit copy of the picture (32-bit when it has alpha), so palette
// and 16-bit pictures take the watermark like any other.
class GdiplusRenderer final : public PictureRenderer {
 public:
  explicit GdiplusRenderer(const GdiplusSession& gdiplus) : gdiplus_(gdiplus) {}
  std::string RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) override;

 private:
  const GdiplusSession& gdiplus_;
  TickPresetRandom random_;
};

class Win32PictureFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override;
  bool renameFile(std::string_view from, std::string_view to) override;
  void deleteFile(std::string_view path) override;
  std::vector<std::string> listFiles(std::string_view directory, std::string_view prefix) override;
};

}  // namespace morvane
