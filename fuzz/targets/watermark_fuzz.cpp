// Watermark layouts (text and picture) as round trips, placement inside the
// picture, and the picture addresses the composer takes from a message,
// against the codes admission finds in it.
#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/codes.h"
#include "picture/composer.h"
#include "picture/watermark.h"
#include "text/text.h"

using namespace morvane;

namespace {

// A layout field: no "," or "|" at a character start, and no half character at the end.
std::string Field(FuzzedDataProvider& in) {
  std::string t = fuzz::Text(in, 12);
  size_t i = 0;
  std::string out;
  while (i < t.size()) {
    const size_t n = static_cast<unsigned char>(t[i]) >= 0x80 ? 2 : 1;
    if (i + n > t.size()) break;
    if (t[i] != ',' && t[i] != '|') out.append(t, i, n);
    i += n;
  }
  return out;
}

void CheckTextLayout(FuzzedDataProvider& in) {
  std::vector<TextWatermark> want;
  std::string layout;
  const int n = in.ConsumeIntegralInRange<int>(1, 4);
  for (int k = 0; k < n; ++k) {
    TextWatermark w;
    w.text = Field(in);
    const int32_t x = in.ConsumeIntegral<int32_t>();
    const int32_t y = in.ConsumeIntegral<int32_t>();
    w.at = Placement::At(x, y);
    w.font = Field(in);
    const int32_t size = in.ConsumeIntegral<int32_t>();
    w.size = static_cast<float>(size);
    const int64_t colour = in.ConsumeIntegral<int64_t>();
    const int64_t alpha = in.ConsumeIntegral<int64_t>();
    w.argb = ArgbFromColour(colour, alpha);
    w.antiAlias = in.ConsumeBool();
    w.bold = in.ConsumeBool();
    if (k > 0) layout += "|";
    layout += w.text + "," + std::to_string(x) + "," + std::to_string(y) + "," + w.font + "," +
              std::to_string(size) + "," + std::to_string(colour) + "," + std::to_string(alpha) + "," +
              (w.antiAlias ? "0" : "1") + "," + (w.bold ? "0" : "2");
    want.push_back(w);
  }
  // An entry of empty texts is still nine fields; a layout "" means the default.
  if (layout.empty()) return;
  FUZZ_CHECK(ParseTextWatermarks(layout) == want);

  // Reference colour: red in the low byte of the number, blue in the third.
  const uint32_t c = static_cast<uint32_t>(in.ConsumeIntegral<int64_t>());
  const uint32_t a = static_cast<uint32_t>(in.ConsumeIntegral<int64_t>());
  const uint32_t argb = ArgbFromColour(c, a);
  FUZZ_CHECK((argb >> 24) == (a & 0xFF) && ((argb >> 16) & 0xFF) == (c & 0xFF) &&
             ((argb >> 8) & 0xFF) == ((c >> 8) & 0xFF) && (argb & 0xFF) == ((c >> 16) & 0xFF));
}

void CheckPictureLayout(FuzzedDataProvider& in) {
  std::vector<PictureWatermark> want;
  std::string layout;
  const int n = in.ConsumeIntegralInRange<int>(1, 4);
  for (int k = 0; k < n; ++k) {
    const int32_t x = in.ConsumeIntegral<int32_t>(), y = in.ConsumeIntegral<int32_t>();
    const int32_t percent = in.ConsumeIntegral<int32_t>();
    if (k > 0) layout += "|";
    layout += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(percent);
    // x -1 makes y a preset number.
    want.push_back({x == -1 ? Placement::Preset(y) : Placement::At(x, y), percent >= 1 && percent <= 100 ? percent : 100});
  }
  FUZZ_CHECK(ParsePictureWatermarks(layout) == want);
}

void CheckAnyLayout(const std::string& layout) {
  const size_t pieces = FindText(layout, "|") == kNotFound ? 1 : SplitText(layout, "|").size();
  FUZZ_CHECK(ParseTextWatermarks(layout).size() <= std::max<size_t>(pieces, 2));
  for (const PictureWatermark& p : ParsePictureWatermarks(layout)) FUZZ_CHECK(p.percent >= 1 && p.percent <= 100);
  // Header sizes: a size read is whole, and the bound agrees with it.
  const std::optional<PictureSize> size = PictureHeaderSize(layout);
  if (size) FUZZ_CHECK(size->width > 0 && size->height > 0);
  FUZZ_CHECK(PictureWithinBounds(layout) ==
             (size && static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) <= kMaxPicturePixels));
}

class FixedPreset final : public PresetRandom {
 public:
  explicit FixedPreset(int v) : v_(v) {}
  int drawPreset() override { return v_; }

 private:
  int v_;
};

void CheckPlacement(FuzzedDataProvider& in) {
  const int W = in.ConsumeIntegralInRange<int>(10, 1 << 15), H = in.ConsumeIntegralInRange<int>(10, 1 << 15);
  const int w = in.ConsumeIntegralInRange<int>(0, W - 10), h = in.ConsumeIntegralInRange<int>(0, H - 10);
  FixedPreset random(in.ConsumeIntegralInRange<int>(-1, 11));
  const int preset = in.ConsumeIntegralInRange<int>(-1, 11);
  const Point p = PresetPlacement(preset, W, H, w, h, random);
  // A watermark that fits with a margin is placed wholly inside the picture.
  FUZZ_CHECK(p.x >= 0 && p.y >= 0 && p.x + w <= W && p.y + h <= H);

  // Anchors and presets keep any box that fits inside the picture, whatever the margins.
  const int bw = in.ConsumeIntegralInRange<int>(0, W), bh = in.ConsumeIntegralInRange<int>(0, H);
  const Point margin{in.ConsumeIntegralInRange<int>(-100000, 100000), in.ConsumeIntegralInRange<int>(-100000, 100000)};
  const Placement at = in.ConsumeBool()
                           ? Placement::Preset(in.ConsumeIntegralInRange<int>(-1, 11))
                           : Placement::Inside(static_cast<Anchor>(in.ConsumeIntegralInRange<int>(0, 4)), margin);
  const Point b = PlaceBox(at, W, H, bw, bh, random);
  FUZZ_CHECK(b.x >= 0 && b.y >= 0 && b.x + bw <= W && b.y + bh <= H);
  // A corner is used as given.
  const Point corner{in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()};
  FUZZ_CHECK(PlaceBox(Placement::At(corner.x, corner.y), W, H, bw, bh, random) == corner);
}

// Composition with every picture fetched and drawn: the addresses asked for
// are those of the codes admission finds, in order, and each code becomes a
// path code.
class RecordingFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view url, int64_t) override {
    urls.emplace_back(url);
    return "PIC";
  }
  std::vector<std::string> urls;
};

class StampingRenderer final : public PictureRenderer {
 public:
  std::string RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int) override {
    FUZZ_CHECK(layout.texts.size() == 1 && layout.texts[0].text == "水印");
    return std::string(picture) + "+T";
  }
};

class MemoryFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override {
    files[std::string(path)] = std::string(bytes);
    return true;
  }
  bool renameFile(std::string_view from, std::string_view to) override {
    auto it = files.find(std::string(from));
    if (it == files.end()) return false;
    files[std::string(to)] = it->second;
    files.erase(std::string(from));
    return true;
  }
  void deleteFile(std::string_view path) override { files.erase(std::string(path)); }
  std::vector<std::string> listFiles(std::string_view, std::string_view) override { return {}; }
  std::map<std::string, std::string> files;
};

// The address of a picture code: the value of its "urls" parameter, cut at
// the next "," (or the closing "]"), unescaped.
std::string WantAddress(const std::string& code) {
  const std::string inner = code.substr(0, code.size() - 1);
  const int at = FindText(inner, ",urls=");
  if (at == kNotFound) return {};
  const std::string value = inner.substr(static_cast<size_t>(at - 1) + 6);
  const int comma = FindText(value, ",");
  return unescapeText(comma == kNotFound ? value : value.substr(0, static_cast<size_t>(comma - 1)));
}

void CheckAddresses(const std::string& message) {
  Settings settings;
  settings.setText(TextField::watermarkText, "水印");
  RecordingFetcher fetcher;
  StampingRenderer renderer;
  MemoryFiles files;
  std::vector<std::string> wantUrls;
  std::string want;
  {
    MessagePictureComposer composer(settings, fetcher, renderer, files, [] { return std::string("C:\\app"); },
                                    [] { return int64_t{0}; });
    const ComposedMessage result = composer.ComposeMessagePictures(message);

    // The codes as admission sees them: "[ZR:image" up to the next "]".
    std::vector<CodeRange> wantCodes;
    int n = 0;
    int start = 1;
    size_t copied = 0;
    for (;;) {
      const int open = FindText(message, kImageCodeStart, start);
      if (open == kNotFound) break;
      const int close = FindText(message, "]", open + static_cast<int>(kImageCodeStart.size()));
      if (close == kNotFound) break;
      wantCodes.push_back({static_cast<size_t>(open - 1), static_cast<size_t>(close)});
      const std::string code = message.substr(static_cast<size_t>(open - 1), static_cast<size_t>(close - open + 1));
      FUZZ_CHECK(ImageCodeAddress(code) == WantAddress(code));
      want += message.substr(copied, static_cast<size_t>(open - 1) - copied);
      // A code without an address stays as it is.
      if (const std::string url = WantAddress(code); !url.empty()) {
        wantUrls.push_back(url);
        want += imagePathCode("C:\\app\\合成后图片_" + std::to_string(++n) + ".png");
      } else {
        want += code;
      }
      copied = static_cast<size_t>(close);
      start = close + 1;
    }
    want += message.substr(copied);
    FUZZ_CHECK(FindImageCodes(message) == wantCodes);
    FUZZ_CHECK(fetcher.urls == wantUrls);
    FUZZ_CHECK(result.text == want);
    // One composed file per picture, held while the message is.
    FUZZ_CHECK(files.files.size() == static_cast<size_t>(n));
    FUZZ_CHECK((result.pictures != nullptr) == (n > 0));
  }
  // Once the message is let go, its files go too.
  FUZZ_CHECK(files.files.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: CheckTextLayout(in); break;
    case 1: CheckPictureLayout(in); break;
    case 2: CheckPlacement(in); break;
    case 3: CheckAnyLayout(in.ConsumeRemainingBytesAsString()); break;
    default: CheckAddresses(in.ConsumeRemainingBytesAsString()); break;
  }
  return 0;
}
