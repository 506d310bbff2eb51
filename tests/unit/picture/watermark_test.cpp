/*
 * Tests the watermark layout helpers. They cover parsing of text and picture watermark specs into
 * entries, packing a colour and alpha into ARGB, and placing a box by preset, anchor or fixed
 * point. They also cover reading the size from picture headers, the pixel bound and choosing an
 * output format identifier by number. Preset 10 draws its place from a PresetRandom, which
 * FixedPreset replaces with a fixed value and a count of draws. Small byte builders make PNG, BMP
 * and JPEG headers so each header reader can be fed exact sizes and cut or broken inputs.
 */
#include "picture/watermark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

// --- Text watermark layout ----------------------------------------------

TEST(TextWatermarkLayout, ComposerEntryReadsEveryField) {
  const auto entries = ParseTextWatermarks("T,30,50,微软雅黑,50,0,250,0,0");
  ASSERT_EQ(entries.size(), 1u);
  // Nine comma fields: text, x, y, font, size, colour, alpha and two flags; colour 0 with alpha
  // 250 gives 0xFA000000, and each flag field "0" reads as true.
  EXPECT_EQ(entries[0], (TextWatermark{"T", Placement::At(30, 50), "微软雅黑", 50.0f, 0xFA000000u, true, true}));
}

TEST(TextWatermarkLayout, EmptyGivesTheTwoDefaultEntries) {
  // An empty spec falls back to these two entries: alpha 100 gives the top byte 0x64, and colour
  // 16777215 with alpha 255 gives 0xFFFFFFFF.
  EXPECT_EQ(DefaultTextWatermark(), "测试水印1,100,100,微软雅黑,60,0,100,0,0|测试水印2,100,200,黑体,60,16777215,255,0,0");
  const auto entries = ParseTextWatermarks("");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            (TextWatermark{"测试水印1", Placement::At(100, 100), "微软雅黑", 60.0f, 0x64000000u, true, true}));
  EXPECT_EQ(entries[1], (TextWatermark{"测试水印2", Placement::At(100, 200), "黑体", 60.0f, 0xFFFFFFFFu, true, true}));
}

TEST(TextWatermarkLayout, FlagsAreExactlyZeroOrNot) {
  // Only the exact text "0" makes a flag true: "1", "00" and "x" all give false. Colour 255 is red
  // in the low byte, so it moves to 0x00FF0000.
  const auto entries = ParseTextWatermarks("a,1,2,f,3,255,255,1,1|b,1,2,f,3,0,0,00,x");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].antiAlias);
  EXPECT_FALSE(entries[0].bold);
  EXPECT_EQ(entries[0].argb, 0xFFFF0000u);
  EXPECT_FALSE(entries[1].antiAlias);
  EXPECT_FALSE(entries[1].bold);
}

TEST(TextWatermarkLayout, MalformedEntriesAreSkipped) {
  struct Row {
    std::string spec;
    std::vector<std::string> texts;
  };
  // Entries are split on "|" and must have exactly nine comma fields; any other entry is dropped
  // while its neighbours are kept.
  const std::vector<Row> rows = {
      {"a,1,2,f,3,0,0,0", {}},                  // 8 fields
      {"a,1,2,f,3,0,0,0,0,0", {}},              // 10 fields
      {"a,b,1,2,f,3,0,0,0,0", {}},              // a text holding ","
      {"no commas", {}},
      {"x|a,1,2,f,3,0,0,0,0", {"a"}},           // a text holding "|": only the part after it
      {"a,1,2,f,3,0,0,0,0|bad|b,1,2,f,3,0,0,0,0", {"a", "b"}},
      {"320.5 wide,320.5,240,f,3,0,0,0,0", {"320.5 wide"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> texts;
    for (const auto& e : ParseTextWatermarks(row.spec)) texts.push_back(e.text);
    EXPECT_EQ(texts, row.texts) << row.spec;
  }
  // A fractional coordinate is truncated: 320.5 becomes 320.
  EXPECT_EQ(ParseTextWatermarks("t,320.5,240,f,3,0,0,0,0")[0].at, Placement::At(320, 240));
}

// --- Picture watermark layout ---------------------------------------------

TEST(PictureWatermarkLayout, FieldsPercentClampAndDefault) {
  struct Row {
    std::string spec;
    std::vector<PictureWatermark> entries;
  };
  // Each entry is x, y, percent. A percent of 0 or above 100 becomes 100, an x of -1 makes y a
  // preset number, and an empty spec gives preset 10 at 100.
  const std::vector<Row> rows = {
      {"30,50,50", {{Placement::At(30, 50), 50}}},
      {"770,550,50", {{Placement::At(770, 550), 50}}},
      {"1,2,0", {{Placement::At(1, 2), 100}}},
      {"1,2,150", {{Placement::At(1, 2), 100}}},
      {"1,2,1|3,4,100", {{Placement::At(1, 2), 1}, {Placement::At(3, 4), 100}}},
      {"", {{Placement::Preset(10), 100}}},
      {"-1,9,40", {{Placement::Preset(9), 40}}},
      {"1,2|3,4,5,6|7,8,9", {{Placement::At(7, 8), 9}}},
      {"nocomma", {}},
      {"12|3", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(ParsePictureWatermarks(row.spec), row.entries) << row.spec;
}

// --- Colour --------------------------------------------------------------------------

TEST(ArgbFromColour, SwapsRedAndBlueAndTakesTheLowByteOfAlpha) {
  struct Row {
    int64_t colour, alpha;
    uint32_t argb;
  };
  // The low 24 bits are read as blue, green, red and reversed, and only the low byte of alpha is
  // kept: 0x123456 with 0x180 gives 0x80 then 56 34 12. The colour's top byte, 0x7F here, is
  // dropped.
  const std::vector<Row> rows = {
      {0, 250, 0xFA000000u},       {255, 255, 0xFFFF0000u},     {0x00FF00, 255, 0xFF00FF00u},
      {0xFF0000, 255, 0xFF0000FFu}, {0x123456, 0x180, 0x80563412u}, {0x7F123456, 1, 0x01563412u},
      {-1, -1, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) EXPECT_EQ(ArgbFromColour(row.colour, row.alpha), row.argb) << row.colour;
}

// --- Preset places ---------------------------------------------------------------------

class FixedPreset final : public PresetRandom {
 public:
  explicit FixedPreset(int value) : value_(value) {}
  int drawPreset() override {
    ++draws;
    return value_;
  }
  int draws = 0;

 private:
  int value_;
};

// Presets 1 to 9 place a 100 x 80 box 5 pixels in from the edges, or centred: 800 - 100 - 5 = 695
// and (800 - 100) / 2 = 350. Preset 0 acts as 1, other numbers give 10,10, and none of them draws.
TEST(PresetPlacement, EveryRowOn800x600With100x80) {
  FixedPreset random(9);
  struct Row {
    int preset;
    Point at;
  };
  const std::vector<Row> rows = {
      {0, {5, 5}},     {1, {5, 5}},       {2, {350, 5}},     {3, {695, 5}},     {4, {695, 255}},  {5, {695, 515}},
      {6, {350, 515}}, {7, {5, 515}},     {8, {5, 260}},     {9, {350, 260}},   {42, {10, 10}},   {-1, {10, 10}},
      {11, {10, 10}},
  };
  for (const Row& row : rows) EXPECT_EQ(PresetPlacement(row.preset, 800, 600, 100, 80, random), row.at) << row.preset;
  EXPECT_EQ(random.draws, 0);
}

TEST(PresetPlacement, OddSizesTruncateTowardZero) {
  FixedPreset random(1);
  // Each half is truncated on its own: 641 / 2 = 320 and 51 / 2 = 25, so x is 295, not (641 - 51)
  // / 2.
  EXPECT_EQ(PresetPlacement(9, 641, 481, 51, 41, random), (Point{320 - 25, 240 - 20}));
  EXPECT_EQ(PresetPlacement(9, 10, 10, 51, 41, random), (Point{5 - 25, 5 - 20}));
}

TEST(PresetPlacement, TenDrawsAPlaceFromOneToNine) {
  for (int drawn = 1; drawn <= 9; ++drawn) {
    FixedPreset random(drawn), direct(drawn);
    // Preset 10 draws exactly once and then places the box as the drawn preset would.
    EXPECT_EQ(PresetPlacement(10, 800, 600, 100, 80, random), PresetPlacement(drawn, 800, 600, 100, 80, direct));
    EXPECT_EQ(random.draws, 1);
  }
}

// --- Boxes inside the picture -------------------------------------------------------------

// Every anchor and preset on a wide, a tall and a tiny picture: along each side
// the box lies inside, or, where the picture is smaller than the box, covers it.
TEST(PlaceBox, AnchorsAndPresetsKeepTheBoxInside) {
  const std::vector<PictureSize> pictures = {{1920, 400}, {300, 1200}, {40, 30}};
  const PictureSize box{200, 60};
  std::vector<Placement> placements;
  for (Anchor a : {Anchor::topLeft, Anchor::bottomLeft, Anchor::centre, Anchor::topRight, Anchor::bottomRight})
    placements.push_back(Placement::Inside(a, {30, 50}));
  for (int preset = -1; preset <= 11; ++preset) placements.push_back(Placement::Preset(preset));
  // When the box fits along a side it must lie wholly inside. When it does not fit, it must cover
  // the whole picture along that side.
  auto inside = [](int at, int whole, int size) {
    return size <= whole ? at >= 0 && at + size <= whole : at <= 0 && at + size >= whole;
  };
  for (int drawn = 1; drawn <= 9; ++drawn) {
    FixedPreset random(drawn);
    for (const PictureSize& picture : pictures) {
      for (const Placement& at : placements) {
        const Point p = PlaceBox(at, picture.width, picture.height, box.width, box.height, random);
        SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height << " anchor "
                                        << static_cast<int>(at.anchor) << " preset " << at.preset);
        EXPECT_TRUE(inside(p.x, picture.width, box.width)) << p.x;
        EXPECT_TRUE(inside(p.y, picture.height, box.height)) << p.y;
      }
    }
  }
}

TEST(PlaceBox, AnchorsKeepTheirMarginsAndCornersAreUsedAsGiven) {
  FixedPreset random(1);
  struct Row {
    Placement at;
    Point expected;
  };
  const Point m{30, 50};
  // A 200 x 60 box on 800 x 600.
  const std::vector<Row> rows = {
      {Placement::Inside(Anchor::topLeft, m), {30, 50}},
      {Placement::Inside(Anchor::bottomLeft, m), {30, 490}},
      {Placement::Inside(Anchor::centre, m), {300, 270}},
      {Placement::Inside(Anchor::topRight, m), {570, 50}},
      {Placement::Inside(Anchor::bottomRight, m), {570, 490}},
      {Placement::Preset(5), {595, 535}},
      {Placement::At(770, 550), {770, 550}},
      {Placement::At(-40, 9000), {-40, 9000}},
  };
  // The anchors keep the 30,50 margins on a 200 x 60 box: bottomLeft y = 600 - 60 - 50 = 490,
  // topRight x = 800 - 200 - 30 = 570. A fixed point is returned as given, even outside the
  // picture.
  for (const Row& row : rows) EXPECT_EQ(PlaceBox(row.at, 800, 600, 200, 60, random), row.expected);
  // On a picture narrower than the box: the named side's end shows.
  EXPECT_EQ(PlaceBox(Placement::Inside(Anchor::bottomRight, m), 100, 600, 200, 60, random), (Point{-100, 490}));
  EXPECT_EQ(PlaceBox(Placement::Inside(Anchor::topLeft, m), 100, 40, 200, 60, random), (Point{0, 0}));
  // Centring on the smaller picture gives (100 - 200) / 2 = -50 and (40 - 60) / 2 = -10.
  EXPECT_EQ(PlaceBox(Placement::Inside(Anchor::centre, m), 100, 40, 200, 60, random), (Point{-50, -10}));
}

// --- Picture headers ------------------------------------------------------------------------

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }

// PNG start with the IHDR width and height written big-endian.
std::string Png(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + Be32(w) + Be32(h) + std::string("\x08\x03\0\0\0", 5);
}
// BMP start with the info header size at its fixed place. A 12-byte core header stores 16-bit
// sizes and larger headers store 32-bit ones; a negative height stands for a top-down picture.
std::string Bmp(uint32_t infoSize, int32_t w, int32_t h) {
  std::string b = "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(infoSize);
  if (infoSize == 12) return b + Le16(static_cast<uint32_t>(w)) + Le16(static_cast<uint32_t>(h)) + Le32(0);
  return b + Le32(static_cast<uint32_t>(w)) + Le32(static_cast<uint32_t>(h)) + Le32(0);
}
// SOI, an APP0 segment, fill bytes, then a baseline (C0) or progressive (C2) frame.
std::string Jpeg(uint32_t w, uint32_t h, char frame = '\xC0') {
  std::string app0 = std::string("\xFF\xE0\0\x10JFIF\0", 9) + std::string(9, '\1');
  std::string sof = std::string("\xFF\xFF\xFF", 3) + frame + std::string("\0\x11\x08", 3) +
                    std::string{char(h >> 8), char(h), char(w >> 8), char(w)} + std::string(12, '\1');
  return std::string("\xFF\xD8", 2) + app0 + std::string("\xFF\xC4\0\x04\1\1", 6) + sof;
}

TEST(PictureHeaderSize, FormatsTheHostsPicturesComeIn) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<PictureSize> size;
  };
  // Rows check that a zero or over-INT32_MAX size is rejected. They also check that a cut header,
  // a scan before any frame or a segment length of 0 gives no size, and that a top-down BMP height
  // comes back positive.
  const std::vector<Row> rows = {
      {"png", Png(641, 481), PictureSize{641, 481}},
      {"png 30000 x 30000", Png(30000, 30000), PictureSize{30000, 30000}},
      {"png cut in IHDR", Png(641, 481).substr(0, 20), std::nullopt},
      {"png zero width", Png(0, 481), std::nullopt},
      {"png width over INT32_MAX", Png(0x80000000u, 1), std::nullopt},
      {"gif", std::string("GIF89a") + Le16(320) + Le16(200) + std::string(4, '\0'), PictureSize{320, 200}},
      {"gif87a", std::string("GIF87a") + Le16(1) + Le16(2) + std::string(4, '\0'), PictureSize{1, 2}},
      {"bmp", Bmp(40, 800, 600), PictureSize{800, 600}},
      {"bmp top-down", Bmp(40, 800, -600), PictureSize{800, 600}},
      {"bmp core header", Bmp(12, 64, 48), PictureSize{64, 48}},
      {"jpeg baseline", Jpeg(1920, 1080), PictureSize{1920, 1080}},
      {"jpeg progressive", Jpeg(4000, 3000, '\xC2'), PictureSize{4000, 3000}},
      {"jpeg cut before its frame", Jpeg(1920, 1080).substr(0, 30), std::nullopt},
      {"jpeg scan before a frame", std::string("\xFF\xD8\xFF\xDA\0\x02", 6), std::nullopt},
      {"jpeg segment length 0", std::string("\xFF\xD8\xFF\xE0\0\0\xFF\xC0", 8), std::nullopt},
      {"html", "<html>not here</html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(PictureHeaderSize(row.bytes), row.size) << row.name;
}

TEST(PictureWithinBounds, PixelBoundFromTheHeader) {
  EXPECT_TRUE(PictureWithinBounds(Png(5000, 5000)));  // exactly kMaxPicturePixels
  EXPECT_FALSE(PictureWithinBounds(Png(5000, 5001)));
  EXPECT_FALSE(PictureWithinBounds(Png(30000, 30000)));
  EXPECT_FALSE(PictureWithinBounds(Png(65535, 65535)));  // no overflow in the product
  // 8000 x 3000 is 24,000,000 pixels, below the 5000 x 5000 bound.
  EXPECT_TRUE(PictureWithinBounds(Jpeg(8000, 3000)));
  EXPECT_FALSE(PictureWithinBounds("GIF89a"));           // size unknown: not decoded
  EXPECT_FALSE(PictureWithinBounds("II*\0 a TIFF file"));  // not a format pictures come in
}

// --- Output formats ----------------------------------------------------------------------

TEST(ImageFormatGuid, FourFormatsAndBmpForTheRest) {
  EXPECT_EQ(ImageFormatGuid(0), "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}");
  EXPECT_EQ(ImageFormatGuid(1), "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}");
  EXPECT_EQ(ImageFormatGuid(2), "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}");
  EXPECT_EQ(ImageFormatGuid(3), "{B96B3CB5-0728-11D3-9D7B-0000F81EF32E}");
  // Numbers 0 to 3 each have their own identifier; any other number, negative or large, gets
  // format 0's.
  for (int other : {-1, 4, 7, 1000}) EXPECT_EQ(ImageFormatGuid(other), ImageFormatGuid(0)) << other;
}

}  // namespace
}  // namespace morvane
