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

// Pictures above this many pixels are not decoded: they keep their segment.
inline constexpr long long kMaxPicturePixels = 64LL << 20;

// Call once in main before any picture is drawn; false when libvips cannot start.
bool StartPictureLibrary(const char* argv0);

class VipsRenderer final : public PictureRenderer {
 public:
  bool DrawTextWatermark(const std::string& picture, std::string_view layout, int format, int newWidth,
                         int newHeight, std::string& output, std::string& resizedOutput) override;
  bool DrawPictureWatermark(const std::string& picture, const std::string& watermark, std::string_view layout,
                            int format, int newWidth, int newHeight, std::string& output,
                            std::string& resizedOutput) override;
  Size MeasurePicture(const std::string& bytes) override;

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
