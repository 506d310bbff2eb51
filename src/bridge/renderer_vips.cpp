/*
 * Decodes a picture held in memory, draws text and picture watermarks over it, and encodes the
 * result back into a byte string. Decode converts every input, the base picture and the watermark
 * picture alike, to 8-bit sRGB with alpha. Each text entry and each picture entry is then blended
 * in turn with Over at the position PlaceBox chooses. PlaceBox takes the renderer's shared Random.
 * StartPictureLibrary must succeed before any rendering.
 */
#include "bridge/renderer_vips.h"

#include <algorithm>
#include <cmath>

#include <vips/vips8>

namespace morvane::bridge {
namespace {

using vips::VImage;

std::string FamilyFor(const std::string& font) {
  // An empty name and the three listed names all map to the one family; any other name is used as
  // given.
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

std::optional<VImage> Decode(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  // A size declared in the header is checked before anything is decoded;
  // other formats are checked once libvips has read their header.
  if (PictureHeaderSize(bytes) && !PictureWithinBounds(bytes)) return std::nullopt;
  try {
    VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    // The sides are multiplied as 64-bit values so that large widths cannot overflow int before
    // the comparison with kMaxPicturePixels.
    if (static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height()) > kMaxPicturePixels) {
      return std::nullopt;
    }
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
  // Example: an overlay 100 wide at x = -30 on a base 500 wide gives left 0 and right 70, so
  // columns 30 to 99 of the overlay are used.
  const int right = std::min(x + overlay.width(), base.width());
  const int bottom = std::min(y + overlay.height(), base.height());
  if (right <= left || bottom <= top) return base;
  VImage part = overlay.extract_area(left - x, top - y, right - left, bottom - top);
  VImage under = base.extract_area(left, top, right - left, bottom - top);
  // composite2 leaves a format other than 8-bit, so the cast brings it back to uchar before
  // insert.
  VImage blended = under.composite2(part, VIPS_BLEND_MODE_OVER).cast(VIPS_FORMAT_UCHAR);
  return base.insert(blended, left, top);
}

bool Encode(VImage image, int format, std::string& out) {
  void* data = nullptr;
  size_t size = 0;
  // A format of 2 writes JPEG; every other value writes PNG.
  image.write_to_buffer(format == 2 ? ".jpg" : ".png", &data, &size);
  out.assign(static_cast<const char*>(data), size);
  // The buffer comes from libvips and is freed with g_free once it has been copied into `out`.
  g_free(data);
  return true;
}

}  // namespace

bool StartPictureLibrary(const char* argv0) {
  if (VIPS_INIT(argv0) != 0) return false;
  // A maximum of zero keeps no operations in the libvips cache.
  vips_cache_set_max(0);
  return true;
}

int VipsRenderer::Random::drawPreset() {
  // Every draw through random_ uses this one engine, so the lock serialises those draws.
  std::lock_guard lock(mutex_);
  return std::uniform_int_distribution<int>(1, 9)(engine_);
}

namespace {

// Draws one text entry; a font or text the library cannot draw leaves it undrawn.
VImage DrawText(VImage image, const TextWatermark& entry, PresetRandom& random) {
  if (entry.text.empty() || entry.size <= 0) return image;
  try {
    const std::string font = FamilyFor(entry.font) + (entry.bold ? " Bold " : " ") +
                             std::to_string(static_cast<int>(std::lround(entry.size)));
    VImage mask = VImage::text(entry.text.c_str(), VImage::option()->set("font", font.c_str())->set("dpi", 72));
    // The top byte scales the mask. With 0x80, alpha is about 0.502, so a full mask value of 255
    // becomes 128.
    const double alpha = static_cast<double>((entry.argb >> 24) & 0xFF) / 255.0;
    const std::vector<double> colour = {static_cast<double>((entry.argb >> 16) & 0xFF),
                                        static_cast<double>((entry.argb >> 8) & 0xFF),
                                        static_cast<double>(entry.argb & 0xFF)};
    VImage ink = mask.new_from_image(colour).bandjoin((mask * alpha).cast(VIPS_FORMAT_UCHAR));
    ink = ink.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const Point at = PlaceBox(entry.at, image.width(), image.height(), ink.width(), ink.height(), random);
    return Over(image, ink, at.x, at.y);
  } catch (const vips::VError&) {
    return image;
  }
}

}  // namespace

std::string VipsRenderer::RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) {
  std::optional<VImage> decoded = Decode(picture);
  if (!decoded) return {};
  std::optional<VImage> mark;
  // The mark is decoded only when both the picture bytes and at least one picture entry exist.
  if (!layout.picture.empty() && !layout.pictures.empty()) mark = Decode(layout.picture);
  if (layout.texts.empty() && !mark) return {};
  try {
    VImage image = *decoded;
    for (const TextWatermark& entry : layout.texts) image = DrawText(image, entry, random_);
    if (mark) {
      for (const PictureWatermark& entry : layout.pictures) {
        // Example: a 200×100 mark at 50 percent gives a 100×50 box. At 0.4 percent the width
        // becomes 0.8, and the entry is skipped.
        const double ww = mark->width() / 100.0 * entry.percent;
        const double wh = mark->height() / 100.0 * entry.percent;
        if (ww < 1 || wh < 1) continue;
        // At exactly 100 percent the mark is used without resampling.
        VImage scaled = entry.percent == 100
                            ? *mark
                            : mark->resize(ww / mark->width(), VImage::option()->set("vscale", wh / mark->height()));
        const Point at = PlaceBox(entry.at, image.width(), image.height(), static_cast<int>(ww),
                                  static_cast<int>(wh), random_);
        image = Over(image, Normalised(scaled), at.x, at.y);
      }
    }
    std::string encoded;
    Encode(image, format, encoded);
    return encoded;
  } catch (const vips::VError&) {
    return {};
  }
}

PictureSize VipsRenderer::MeasurePicture(std::string_view bytes) {
  if (bytes.empty()) return {};
  try {
    const VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    // Only the header size is read here; there is no normalising and no pixel limit.
    return {image.width(), image.height()};
  } catch (const vips::VError&) {
    return {};
  }
}

}  // namespace morvane::bridge
