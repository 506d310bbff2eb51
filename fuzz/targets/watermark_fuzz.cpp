// Watermark layouts (text and picture) as round trips, placement inside the
// picture, and the picture addresses the composer takes from a message,
// against the codes admission finds in it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "forward/admission.h"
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
    w.x = in.ConsumeIntegral<int32_t>();
    w.y = in.ConsumeIntegral<int32_t>();
    w.font = Field(in);
    const int32_t size = in.ConsumeIntegral<int32_t>();
    w.size = static_cast<float>(size);
    const int64_t colour = in.ConsumeIntegral<int64_t>();
    const int64_t alpha = in.ConsumeIntegral<int64_t>();
    w.argb = ArgbFromColour(colour, alpha);
    w.antiAlias = in.ConsumeBool();
    w.bold = in.ConsumeBool();
    if (k > 0) layout += "|";
    layout += w.text + "," + std::to_string(w.x) + "," + std::to_string(w.y) + "," + w.font + "," +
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
    want.push_back({x, y, percent >= 1 && percent <= 100 ? percent : 100});
  }
  FUZZ_CHECK(ParsePictureWatermarks(layout) == want);
}

void CheckAnyLayout(const std::string& layout) {
  const size_t pieces = FindText(layout, "|") == kNotFound ? 1 : SplitText(layout, "|").size();
  FUZZ_CHECK(ParseTextWatermarks(layout).size() <= std::max<size_t>(pieces, 2));
  for (const PictureWatermark& p : ParsePictureWatermarks(layout)) FUZZ_CHECK(p.percent >= 1 && p.percent <= 100);
  FUZZ_CHECK(ParsePictureWatermarks(layout).empty() || PictureLayoutUsable(layout));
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
}

// Composition with every picture fetched and drawn: the addresses asked for
// are those of the codes admission finds, in order, and each code becomes a
// path code.
class RecordingFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view url) override {
    urls.emplace_back(url);
    return "PIC";
  }
  std::vector<std::string> urls;
};

class StampingRenderer final : public PictureRenderer {
 public:
  bool DrawTextWatermark(const std::string& picture, std::string_view, int, int, int, std::string& output,
                         std::string&) override {
    output = picture + "+T";
    return true;
  }
  bool DrawPictureWatermark(const std::string& picture, const std::string&, std::string_view, int, int, int,
                            std::string& output, std::string&) override {
    output = picture + "+P";
    return true;
  }
  Size MeasurePicture(const std::string&) override { return {640, 480}; }
};

class MemoryFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override {
    files[std::string(path)] = std::string(bytes);
    return true;
  }
  std::string readFile(std::string_view path) override { return files[std::string(path)]; }
  void deleteFile(std::string_view path) override { files.erase(std::string(path)); }
  std::map<std::string, std::string> files;
};

void CheckAddresses(const std::string& message) {
  Settings settings;
  settings.setText(TextField::watermarkText, "水印");
  RecordingFetcher fetcher;
  StampingRenderer renderer;
  MemoryFiles files;
  MessagePictureComposer composer(settings, fetcher, renderer, files, [] { return std::string("C:\\app"); });
  const std::string result = composer.ComposeMessagePictures(message);

  // The codes as admission sees them: "[ZR:image" up to the next "]".
  std::vector<std::string> wantUrls;
  std::string want;
  int n = 0;
  int start = 1;
  size_t copied = 0;
  for (;;) {
    const int open = FindText(message, kImageCodeStart, start);
    if (open == kNotFound) break;
    const int close = FindText(message, "]", open + static_cast<int>(kImageCodeStart.size()));
    if (close == kNotFound) break;
    const std::string code = message.substr(static_cast<size_t>(open - 1), static_cast<size_t>(close - open + 1));
    wantUrls.push_back(TextAfter(code.substr(0, code.size() - 1), "urls="));
    want += message.substr(copied, static_cast<size_t>(open - 1) - copied);
    want += imagePathCode("C:\\app\\合成后图片_" + std::to_string(++n) + ".png");
    copied = static_cast<size_t>(close);
    start = close + 1;
  }
  want += message.substr(copied);
  FUZZ_CHECK(fetcher.urls == wantUrls);
  FUZZ_CHECK(result == want);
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
