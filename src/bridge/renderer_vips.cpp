#include "bridge/renderer_vips.h"

#include <algorithm>
#include <cmath>

#include <vips/vips8>

namespace morvane::bridge {
namespace {

using vips::VImage;

std::string FamilyFor(const std::string& font) {
  if (font.empty() || font == "微软雅黑" || font == "黑体" || font == "宋体") return "WenQuanYi Micro Hei";
  return font;
}

// 8-bit sRGB with an alpha band, whatever the picture came as.
VImage Normalised(VImage image) {
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (!image.has_alpha()) image = image.bandjoin_const({255});
  return image;
}

std::optional<VImage> Decode(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  try {
    VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    if (static_cast<long long>(image.width()) * image.height() > kMaxPicturePixels) return std::nullopt;
    return Normalised(image);
  } catch (const vips::VError&) {
    return std::nullopt;
  }
}

// Blends `overlay` (sRGB + alpha) over `base` with its top-left at (x, y);
// what falls outside the picture is clipped.
VImage Over(VImage base, VImage overlay, int x, int y) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min(x + overlay.width(), base.width());
  const int bottom = std::min(y + overlay.height(), base.height());
  if (right <= left || bottom <= top) return base;
  VImage part = overlay.extract_area(left - x, top - y, right - left, bottom - top);
  VImage under = base.extract_area(left, top, right - left, bottom - top);
  VImage blended = under.composite2(part, VIPS_BLEND_MODE_OVER).cast(VIPS_FORMAT_UCHAR);
  return base.insert(blended, left, top);
}

bool Encode(VImage image, int format, std::string& out) {
  void* data = nullptr;
  size_t size = 0;
  image.write_to_buffer(format == 2 ? ".jpg" : ".png", &data, &size);
  out.assign(static_cast<const char*>(data), size);
  g_free(data);
  return true;
}

void Resized(VImage image, int format, int width, int height, std::string& out) {
  if (width < 1 || height < 1) return;
  VImage thumb = image.resize(static_cast<double>(width) / image.width(),
                              VImage::option()->set("vscale", static_cast<double>(height) / image.height()));
  Encode(thumb, format, out);
}

}  // namespace

bool StartPictureLibrary(const char* argv0) {
  if (VIPS_INIT(argv0) != 0) return false;
  vips_cache_set_max(0);
  return true;
}

int VipsRenderer::Random::drawPreset() {
  std::lock_guard lock(mutex_);
  return std::uniform_int_distribution<int>(1, 9)(engine_);
}

bool VipsRenderer::DrawTextWatermark(const std::string& picture, std::string_view layout, int format, int newWidth,
                                     int newHeight, std::string& output, std::string& resizedOutput) {
  std::optional<VImage> decoded = Decode(picture);
  if (!decoded) return false;
  try {
    VImage image = *decoded;
    for (const TextWatermark& entry : ParseTextWatermarks(layout)) {
      if (entry.text.empty() || entry.size <= 0) continue;
      try {
        const std::string font = FamilyFor(entry.font) + (entry.bold ? " Bold " : " ") +
                                 std::to_string(static_cast<int>(std::lround(entry.size)));
        VImage mask = VImage::text(entry.text.c_str(), VImage::option()->set("font", font.c_str())->set("dpi", 72));
        const double alpha = static_cast<double>((entry.argb >> 24) & 0xFF) / 255.0;
        const std::vector<double> colour = {static_cast<double>((entry.argb >> 16) & 0xFF),
                                            static_cast<double>((entry.argb >> 8) & 0xFF),
                                            static_cast<double>(entry.argb & 0xFF)};
        VImage ink = mask.new_from_image(colour).bandjoin((mask * alpha).cast(VIPS_FORMAT_UCHAR));
        ink = ink.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        image = Over(image, ink, entry.x, entry.y);
      } catch (const vips::VError&) {
        // A font or text the library cannot draw leaves this entry undrawn.
      }
    }
    std::string encoded;
    Encode(image, format, encoded);
    std::string resized;
    Resized(image, format, newWidth, newHeight, resized);
    output = std::move(encoded);
    if (!resized.empty()) resizedOutput = std::move(resized);
    return true;
  } catch (const vips::VError&) {
    return false;
  }
}

bool VipsRenderer::DrawPictureWatermark(const std::string& picture, const std::string& watermark,
                                        std::string_view layout, int format, int newWidth, int newHeight,
                                        std::string& output, std::string& resizedOutput) {
  std::optional<VImage> decoded = Decode(picture);
  std::optional<VImage> mark = Decode(watermark);
  if (!decoded || !mark) return false;
  const std::string_view used = layout.empty() ? kDefaultPictureWatermark : layout;
  if (!PictureLayoutUsable(used)) return false;
  try {
    VImage image = *decoded;
    for (const PictureWatermark& entry : ParsePictureWatermarks(used)) {
      const double ww = mark->width() / 100.0 * entry.percent;
      const double wh = mark->height() / 100.0 * entry.percent;
      if (ww < 1 || wh < 1) continue;
      VImage scaled = entry.percent == 100 ? *mark
                                           : mark->resize(ww / mark->width(),
                                                          VImage::option()->set("vscale", wh / mark->height()));
      Point at{entry.x, entry.y};
      if (entry.x == -1) {
        at = PresetPlacement(entry.y, image.width(), image.height(), static_cast<int>(ww), static_cast<int>(wh),
                             random_);
      }
      image = Over(image, Normalised(scaled), at.x, at.y);
    }
    std::string encoded;
    Encode(image, format, encoded);
    std::string resized;
    Resized(image, format, newWidth, newHeight, resized);
    output = std::move(encoded);
    if (!resized.empty()) resizedOutput = std::move(resized);
    return true;
  } catch (const vips::VError&) {
    return false;
  }
}

PictureRenderer::Size VipsRenderer::MeasurePicture(const std::string& bytes) {
  if (bytes.empty()) return {};
  try {
    const VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    return {image.width(), image.height()};
  } catch (const vips::VError&) {
    return {};
  }
}

}  // namespace morvane::bridge
