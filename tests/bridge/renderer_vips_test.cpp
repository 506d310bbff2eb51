/*
 * Checks VipsRenderer by building PNG pictures in memory with libvips, drawing text or picture
 * watermarks on them from comma-form layouts, and decoding the result to measure its pixels. Png
 * and Decode are the two ends of every round trip. DrawText and DrawPicture parse a layout into a
 * WatermarkLayout and render it to PNG. Darkest reads the darkest pixel of a box. The tests cover
 * where text lands, that bad or oversized input gives an empty result, and where a picture
 * watermark is placed and how it is scaled.
 */
#include "bridge/renderer_vips.h"

#include <gtest/gtest.h>

#include <vips/vips8>

namespace morvane::bridge {
namespace {

using vips::VImage;

std::string Png(int width, int height, std::vector<double> rgba) {
  // A black four-band image whose every pixel is set to the rgba constant; the sRGB interpretation
  // and the cast to uchar make the PNG an 8-bit RGBA file.
  VImage image = VImage::black(width, height, VImage::option()->set("bands", 4)).new_from_image(rgba);
  image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).cast(VIPS_FORMAT_UCHAR);
  void* data = nullptr;
  size_t size = 0;
  // write_to_buffer hands back a GLib allocation, so the bytes are copied into the string before
  // g_free.
  image.write_to_buffer(".png", &data, &size);
  std::string out(static_cast<const char*>(data), size);
  g_free(data);
  return out;
}

// The empty option string leaves libvips to detect the format from the bytes themselves.
VImage Decode(const std::string& bytes) { return VImage::new_from_buffer(bytes.data(), bytes.size(), ""); }

// The layouts in their comma form, as the settings hold them.
std::string DrawText(VipsRenderer& renderer, const std::string& picture, std::string_view layout) {
  WatermarkLayout drawn;
  drawn.texts = ParseTextWatermarks(layout);
  return renderer.RenderWatermarks(picture, drawn, kFormatPng);
}

std::string DrawPicture(VipsRenderer& renderer, const std::string& picture, const std::string& watermark,
                        std::string_view layout) {
  WatermarkLayout drawn;
  drawn.picture = watermark;
  drawn.pictures = ParsePictureWatermarks(layout);
  return renderer.RenderWatermarks(picture, drawn, kFormatPng);
}

// The darkest pixel sum (r + g + b) in a rectangle.
double Darkest(const VImage& image, int x, int y, int w, int h) {
  // The mean of the first three bands times three is r+g+b for each pixel, and min takes the
  // darkest one, so white gives 765 and black gives 0.
  return image.extract_area(x, y, w, h).extract_band(0, VImage::option()->set("n", 3)).bandmean().min() * 3;
}

TEST(VipsRenderer, TextWatermarkLandsAtItsPlace) {
  VipsRenderer renderer;
  const std::string white = Png(300, 200, {255, 255, 255, 255});
  const std::string out = DrawText(renderer, white, "水印,30,50,微软雅黑,50,0,250,0,0");
  ASSERT_FALSE(out.empty());
  const VImage image = Decode(out);
  EXPECT_EQ(image.width(), 300);
  EXPECT_EQ(image.height(), 200);
  // The layout puts the text at x 30, y 50, so the box starting there holds dark pixels while the
  // strips above and to the left stay pure white.
  EXPECT_LT(Darkest(image, 30, 50, 110, 70), 100);     // black text there
  EXPECT_EQ(Darkest(image, 0, 0, 300, 45), 255 * 3);   // nothing above it
  EXPECT_EQ(Darkest(image, 0, 0, 28, 200), 255 * 3);   // nothing left of it
}

TEST(VipsRenderer, BadInputKeepsOutputAndSaysSo) {
  VipsRenderer renderer;
  // Three bad inputs: no bytes at all, plain text, and a bare PNG signature followed by no chunks.
  for (const std::string& picture : {std::string(), std::string("not a picture"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    EXPECT_TRUE(DrawText(renderer, picture, "T,0,0,x,10,0,255,0,0").empty());
    EXPECT_TRUE(DrawPicture(renderer, picture, Png(4, 4, {0, 0, 0, 255}), "0,0,100").empty());
    // A picture that cannot be read measures as width 0.
    EXPECT_EQ(renderer.MeasurePicture(picture).width, 0);
  }
  // A malformed entry, an empty text or a font that does not exist draws nothing but still succeeds.
  const std::string white = Png(50, 40, {255, 255, 255, 255});
  // The entries are split on "|": "a,b" has too few fields, the second has an empty text, and the
  // third names an unknown font.
  const std::string out = DrawText(renderer, white, "a,b|,1,1,x,10,0,255,0,0|T,1,1,NoSuchFont,10,0,0,0,0");
  ASSERT_FALSE(out.empty());
  // The output is still a picture, and every pixel of it is white.
  EXPECT_EQ(Darkest(Decode(out), 0, 0, 50, 40), 255 * 3);
  // A picture layout without a comma makes the whole render fail with empty output, unlike the
  // malformed text entries above.
  EXPECT_TRUE(DrawPicture(renderer, white, white, "no comma").empty());
}

TEST(VipsRenderer, PictureWatermarkPlacementAndScale) {
  VipsRenderer renderer;
  const std::string white = Png(800, 600, {255, 255, 255, 255});
  const std::string black = Png(100, 80, {0, 0, 0, 255});
  struct Case {
    const char* layout;
    int x, y, w, h;
  };
  // The scale 50 halves the 100x80 watermark to 50x40; "-1,9,100" centres it at (800-100)/2=350
  // and (600-80)/2=260; "790,590" runs off the edge, so only a 10x10 corner is checked.
  const Case cases[] = {{"30,50,50", 30, 50, 50, 40}, {"-1,9,100", 350, 260, 100, 80}, {"-1,4,0", 695, 255, 100, 80},
                        {"-1,42,100", 10, 10, 100, 80}, {"790,590,100", 790, 590, 10, 10}};
  for (const Case& c : cases) {
    const std::string out = DrawPicture(renderer, white, black, c.layout);
    ASSERT_FALSE(out.empty()) << c.layout;
    const VImage image = Decode(out);
    EXPECT_EQ(Darkest(image, c.x, c.y, c.w, c.h), 0) << c.layout;
    // The red band averaging 0 means the whole box is covered, not just the single darkest pixel.
    EXPECT_EQ(image.extract_area(c.x, c.y, c.w, c.h).extract_band(0).avg(), 0) << c.layout;
    if (c.x > 0) {
      // Nothing of the watermark may spill into the strip to the left of its box.
      EXPECT_EQ(Darkest(image, 0, 0, c.x, 600), 255 * 3) << c.layout;
    }
  }
  EXPECT_EQ(renderer.MeasurePicture(white).width, 800);
  EXPECT_EQ(renderer.MeasurePicture(white).height, 600);
}

TEST(VipsRenderer, PictureOverTheBoundIsNotDrawn) {
  VipsRenderer renderer;
  // A few bytes that declare more pixels than kMaxPicturePixels are never decoded.
  std::string huge = Png(8, 8, {255, 255, 255, 255});
  // Bytes 16 to 23 of a PNG hold the IHDR width and height as big-endian 32-bit values; only those
  // bytes are rewritten here.
  huge[16] = huge[20] = 0;
  huge[17] = huge[21] = 0;
  huge[18] = huge[22] = 0x27;  // 10000 x 10000
  huge[19] = huge[23] = 0x10;
  EXPECT_TRUE(DrawText(renderer, huge, "T,0,0,x,10,0,255,0,0").empty());
}

}  // namespace
}  // namespace morvane::bridge
