// The watermark renderer on libvips: decode, draw and encode on buffers,
// with the same layouts and placements as the DLL's GDI+ renderer. Family
// names the system lacks ("微软雅黑", "黑体", "宋体") are drawn in
// WenQuanYi Micro Hei, which has the CJK glyphs.
#pragma once

#include <mutex>
#include <random>

#include "picture/composer.h"
#include "picture/watermark.h"

namespace morvane::bridge {

// Call once in main before any picture is drawn; false when libvips cannot start.
bool StartPictureLibrary(const char* argv0);

class VipsRenderer final : public PictureRenderer {
 public:
  std::string RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) override;
  // The decoded size of a picture; zero sides when it cannot be decoded.
  PictureSize MeasurePicture(std::string_view bytes);

 private:
  class Random final : public PresetRandom {
   public:
    int drawPreset() override;

   private:
    std::mutex mutex_;
    std::mt19937 engine_{std::random_device{}()};
  };
  Random random_;
};

}  // namespace morvane::bridge
