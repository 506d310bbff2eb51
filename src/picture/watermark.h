// Watermark layouts, placement and picture headers: the portable half of the renderer.
//
// Inside the process a layout is a structure (WatermarkLayout), so a watermark
// text reaches the renderer whole whatever characters it holds. The comma form
// is only read at the edge:
// a text watermark layout is entries joined by "|", each nine fields
// joined by ",": text, x, y, font, size, colour, alpha, renderFlag, weightFlag.
// A picture watermark layout is entries of three fields: x, y, percent.
// Malformed entries are skipped; numbers are read with TextToInt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The places the settings offer, for a watermark's own box.
enum class Anchor { topLeft, bottomLeft, centre, topRight, bottomRight };

// Where a watermark goes: a top-left corner used as given, an anchor inside the
// picture with margins, or a preset number of the renderer's table (0..10).
struct Placement {
  enum class Kind { corner, anchor, preset };
  Kind kind = Kind::corner;
  Point corner;
  Anchor anchor = Anchor::topLeft;
  Point margin;  // anchor: distance from the named left/right and top/bottom borders
  int preset = 0;
  bool operator==(const Placement&) const = default;

  static Placement At(int x, int y) { return {Kind::corner, {x, y}, Anchor::topLeft, {}, 0}; }
  static Placement Inside(Anchor anchor, Point margin) { return {Kind::anchor, {}, anchor, margin, 0}; }
  static Placement Preset(int preset) { return {Kind::preset, {}, Anchor::topLeft, {}, preset}; }
};

struct TextWatermark {
  std::string text;  // GBK, any characters
  Placement at;
  std::string font;  // GBK family name
  float size = 0;    // em size in pixels
  uint32_t argb = 0;
  bool antiAlias = false;  // renderFlag "0": AntiAliasGridFit, else SystemDefault
  bool bold = false;       // weightFlag "0": bold, else regular
  bool operator==(const TextWatermark&) const = default;
};

struct PictureWatermark {
  Placement at;
  int percent = 100;  // 1..100; anything else was read as 100
  bool operator==(const PictureWatermark&) const = default;
};

// Everything drawn on one picture: the texts first, then the picture copies.
struct WatermarkLayout {
  std::vector<TextWatermark> texts;
  std::string_view picture;  // the watermark picture's file bytes; empty: none
  std::vector<PictureWatermark> pictures;
};

// Used when a text layout is empty.
std::string DefaultTextWatermark();
// Used when a picture layout is empty: a random preset place at full size.
inline constexpr std::string_view kDefaultPictureWatermark = "-1,10,100";

// The well-formed entries in order; an empty layout gives the default two.
std::vector<TextWatermark> ParseTextWatermarks(std::string_view layout);
// The well-formed entries in order; an empty layout gives the default. x -1
// makes y a preset number. A layout without "," gives nothing.
std::vector<PictureWatermark> ParsePictureWatermarks(std::string_view layout);

// The ARGB value GDI+ takes from a colour number (red in the low byte) and an
// opacity of which only the low byte counts. ArgbFromColour(0, 250) == 0xFA000000.
uint32_t ArgbFromColour(int64_t colour, int64_t alpha);

// Draws the place for preset 10: a whole number from 1 to 9.
class PresetRandom {
 public:
  virtual ~PresetRandom() = default;
  virtual int drawPreset() = 0;
};

// Top-left corner of a w x h watermark on a W x H picture for presets 0..9;
// 10 draws one of 1..9; any other number gives (10, 10).
Point PresetPlacement(int preset, int W, int H, int w, int h, PresetRandom& random);

// Top-left corner of a w x h box for a placement on a W x H picture. Anchors
// and presets keep the box inside the picture, clipped only along a side where
// the picture is smaller than the box; a corner is used as given.
Point PlaceBox(const Placement& at, int W, int H, int w, int h, PresetRandom& random);

// Image format GUID text ("{...}", upper-case) for an output format number:
// 1 PNG, 2 JPEG, 3 icon, anything else BMP.
std::string_view ImageFormatGuid(int format);
inline constexpr int kFormatPng = 1;

// The pixel size a PNG, JPEG, GIF or BMP file declares in its header, read
// without decoding; nothing for other bytes, a cut header or a zero side.
std::optional<PictureSize> PictureHeaderSize(std::string_view bytes);

// A decoded picture is held as 32-bit pixels, at least twice over while it is
// drawn and encoded, inside the host's 32-bit address space. 25 million pixels
// (100 MB per copy) lets every camera photo through and stops a few-KB file
// that declares 30000 x 30000 from asking GDI+ for gigabytes.
inline constexpr uint64_t kMaxPicturePixels = 25'000'000;
// True when the header declares a size within kMaxPicturePixels.
bool PictureWithinBounds(std::string_view bytes);

}  // namespace morvane
