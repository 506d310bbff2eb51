/*
 * Turns the comma-and-bar layout text into watermark structures, decides where each watermark box
 * lands on a picture, and reads a picture's pixel size straight from its file header. The parsers
 * feed PlaceBox, which resolves a corner, an anchor or a preset through PresetPlacement and then
 * keeps the box inside the picture. PictureWithinBounds lets a caller refuse an oversized picture
 * before anything decodes it. No state is shared between calls; the only outside dependency is the
 * PresetRandom passed in for preset 10.
 */
#include "picture/watermark.h"

#include <algorithm>

#include "text/text.h"

namespace morvane {
namespace {

// The whole layout when it holds no "|", otherwise its pieces.
std::vector<std::string> Entries(std::string_view layout) {
  if (FindText(layout, "|") == kNotFound) return {std::string(layout)};
  return SplitText(layout, "|");
}

}  // namespace

std::string DefaultTextWatermark() {
  return std::string("测试水印1,100,100,微软雅黑,60,") + "0" + ",100,0,0|" + "测试水印2,100,200,黑体,60," +
         "16777215" + ",255,0,0";
}

std::vector<TextWatermark> ParseTextWatermarks(std::string_view layout) {
  // An empty layout is replaced by the default text before splitting, so the default passes
  // through the same checks as any setting.
  const std::string used = layout.empty() ? DefaultTextWatermark() : std::string(layout);
  std::vector<TextWatermark> out;
  for (const std::string& entry : Entries(used)) {
    if (FindText(entry, ",") == kNotFound) continue;
    const std::vector<std::string> f = SplitText(entry, ",");
    // An entry needs exactly nine fields; a watermark text holding a comma splits into more and is
    // skipped.
    if (f.size() != 9) continue;
    out.push_back({
        .text = f[0],
        .at = Placement::At(TextToInt32(f[1]), TextToInt32(f[2])),
        .font = f[3],
        .size = static_cast<float>(TextToInt(f[4])),
        .argb = ArgbFromColour(TextToInt(f[5]), TextToInt(f[6])),
        .antiAlias = f[7] == "0",
        .bold = f[8] == "0",
    });
  }
  return out;
}

std::vector<PictureWatermark> ParsePictureWatermarks(std::string_view layout) {
  if (layout.empty()) layout = kDefaultPictureWatermark;
  std::vector<PictureWatermark> out;
  // Checked once for the whole layout, so a layout with no comma at all yields nothing, not a
  // default.
  if (FindText(layout, ",") == kNotFound) return out;
  for (const std::string& entry : Entries(layout)) {
    const std::vector<std::string> f = SplitText(entry, ",");
    if (f.size() != 3) continue;
    int percent = TextToInt32(f[2]);
    // Example: "5,5,0" or "5,5,250" both draw at 100 percent.
    if (percent < 1 || percent > 100) percent = 100;
    const int x = TextToInt32(f[0]);
    const int y = TextToInt32(f[1]);
    // "-1,10,100", the default, becomes preset 10 at full size.
    out.push_back({x == -1 ? Placement::Preset(y) : Placement::At(x, y), percent});
  }
  return out;
}

uint32_t ArgbFromColour(int64_t colour, int64_t alpha) {
  const uint32_t c = static_cast<uint32_t>(colour);
  // The colour keeps red in its low byte; GDI+ wants it in bits 16..23, so red and blue bytes swap
  // while green stays. Example: colour 0xFF with alpha 255 gives 0xFFFF0000.
  return (static_cast<uint32_t>(alpha) & 0xFFu) << 24 | (c & 0xFFu) << 16 | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

Point PresetPlacement(int preset, int W, int H, int w, int h, PresetRandom& random) {
  if (preset == 10) {
    preset = random.drawPreset();
    // A draw outside 1..9 falls back to the top-left preset.
    if (preset < 1 || preset > 9) preset = 1;
  }
  // Integer division truncates toward zero, as the placement table asks.
  switch (preset) {
    case 0:
    case 1: return {5, 5};
    case 2: return {W / 2 - w / 2, 5};
    case 3: return {W - w - 5, 5};
    case 4: return {W - w - 5, H / 2 - h / 2 - 5};
    // Example: preset 5 with W 800, H 600, w 200, h 100 gives (595, 495).
    case 5: return {W - w - 5, H - h - 5};
    case 6: return {W / 2 - w / 2, H - h - 5};
    case 7: return {5, H - h - 5};
    case 8: return {5, H / 2 - h / 2};
    case 9: return {W / 2 - w / 2, H / 2 - h / 2};
    default: return {10, 10};
  }
}

namespace {

// v within the range that keeps a box of `box` inside `whole`; where the box is
// larger, within the range that covers the whole picture.
int Clamp(int v, int whole, int box) {
  // Example: W 100, w 30 allows 0..70; W 20, w 30 allows -10..0, so the box still covers the
  // picture.
  const int lo = std::min(0, whole - box);
  const int hi = std::max(0, whole - box);
  return std::clamp(v, lo, hi);
}

}  // namespace

Point PlaceBox(const Placement& at, int W, int H, int w, int h, PresetRandom& random) {
  Point p;
  switch (at.kind) {
    // Returned before clamping, so a corner may lie partly or wholly outside the picture.
    case Placement::Kind::corner: return at.corner;
    case Placement::Kind::preset: p = PresetPlacement(at.preset, W, H, w, h, random); break;
    case Placement::Kind::anchor:
      switch (at.anchor) {
        case Anchor::topLeft: p = {at.margin.x, at.margin.y}; break;
        case Anchor::bottomLeft: p = {at.margin.x, H - at.margin.y - h}; break;
        case Anchor::centre: p = {W / 2 - w / 2, H / 2 - h / 2}; break;
        case Anchor::topRight: p = {W - at.margin.x - w, at.margin.y}; break;
        case Anchor::bottomRight: p = {W - at.margin.x - w, H - at.margin.y - h}; break;
      }
      break;
  }
  // Both axes are clamped after the preset or anchor is resolved, so a negative margin cannot push
  // the box out.
  return {Clamp(p.x, W, w), Clamp(p.y, H, h)};
}

std::string_view ImageFormatGuid(int format) {
  switch (format) {
    case 1: return "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}";
    case 2: return "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}";
    case 3: return "{B96B3CB5-0728-11D3-9D7B-0000F81EF32E}";
    default: return "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}";
  }
}

}  // namespace morvane

namespace morvane {
namespace {

uint32_t Byte(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t Be16(std::string_view b, size_t i) { return Byte(b, i) << 8 | Byte(b, i + 1); }
uint32_t Le16(std::string_view b, size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }
uint32_t Be32(std::string_view b, size_t i) { return Be16(b, i) << 16 | Be16(b, i + 2); }
uint32_t Le32(std::string_view b, size_t i) { return Le16(b, i) | Le16(b, i + 2) << 16; }

std::optional<PictureSize> Sized(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

// The first frame header (SOFn) after the segments before it.
std::optional<PictureSize> JpegSize(std::string_view b) {
  // Starts after the two-byte start-of-image marker checked by PictureHeaderSize.
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (Byte(b, i) != 0xFF) return std::nullopt;
    const uint32_t marker = Byte(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // Scan data or end-of-image before any frame header means no size can be read from the header
    // alone.
    if (marker == 0xD9 || marker == 0xDA || i + 2 > b.size()) return std::nullopt;
    const uint32_t length = Be16(b, i);
    // Of C0..CF, C4, C8 and CC are not frame headers and are skipped like other segments; in a
    // frame header the height sits three bytes past the length and the width five.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 7 > b.size()) return std::nullopt;
      return Sized(Be16(b, i + 5), Be16(b, i + 3));
    }
    // A length below 2 would not move i past this segment, so it ends the scan.
    if (length < 2) return std::nullopt;
    i += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> PictureHeaderSize(std::string_view b) {
  // After the eight-byte signature comes the first chunk's length and type; IHDR holds width at 16
  // and height at 20.
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n" && b.substr(12, 4) == "IHDR") {
    return Sized(Be32(b, 16), Be32(b, 20));
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return Sized(Le16(b, 6), Le16(b, 8));
  }
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    // A 12-byte info header stores 16-bit sides; larger headers store signed 32-bit ones.
    if (Le32(b, 14) == 12) return Sized(Le16(b, 18), Le16(b, 20));
    // A negative height is a top-down picture of that many rows.
    const int64_t height = static_cast<int32_t>(Le32(b, 22));
    return Sized(static_cast<int32_t>(Le32(b, 18)), height < 0 ? -height : height);
  }
  if (b.size() >= 4 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8) return JpegSize(b);
  return std::nullopt;
}

bool PictureWithinBounds(std::string_view bytes) {
  const std::optional<PictureSize> size = PictureHeaderSize(bytes);
  // Both sides are at most INT32_MAX, so the product fits in 64 bits without overflow.
  return size && static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) <= kMaxPicturePixels;
}

}  // namespace morvane
