// The GDI+ renderer under Wine: text and picture watermarks, output formats.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/codes.h"
#include "http/fetch_wininet_win32.h"
#include "http_test_server.h"
#include "picture/composer.h"
#include "picture/renderer_gdiplus_win32.h"
#include "settings/settings.h"
#include "win32_support.h"

#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

namespace morvane {
namespace {

namespace gp = Gdiplus::DllExports;

// GDI+ for the whole test program.
const GdiplusSession& Gdiplus() {
  static GdiplusSession session;
  return session;
}

std::string Save(Gdiplus::GpImage* image, const wchar_t* mime) {
  UINT count = 0, size = 0;
  gp::GdipGetImageEncodersSize(&count, &size);
  std::vector<std::byte> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  gp::GdipGetImageEncoders(count, size, codecs);
  CLSID clsid{};
  for (UINT i = 0; i < count; ++i)
    if (std::wcscmp(codecs[i].MimeType, mime) == 0) clsid = codecs[i].Clsid;
  IStream* stream = nullptr;
  ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  std::string out;
  if (gp::GdipSaveImageToStream(image, stream, &clsid, nullptr) == Gdiplus::Ok) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL block = nullptr;
    ::GetHGlobalFromStream(stream, &block);
    out.assign(static_cast<const char*>(::GlobalLock(block)), static_cast<size_t>(stat.cbSize.QuadPart));
    ::GlobalUnlock(block);
  }
  stream->Release();
  return out;
}

// A picture of one colour with an optional rectangle of another, as file bytes.
std::string MakePicture(int width, int height, Gdiplus::ARGB fill, const wchar_t* mime = L"image/png") {
  Gdiplus();
  Gdiplus::GpBitmap* bitmap = nullptr;
  gp::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
  Gdiplus::GpGraphics* g = nullptr;
  gp::GdipGetImageGraphicsContext(bitmap, &g);
  gp::GdipGraphicsClear(g, fill);
  gp::GdipDeleteGraphics(g);
  std::string bytes = Save(bitmap, mime);
  gp::GdipDisposeImage(bitmap);
  return bytes;
}

// Decoded pixels of picture bytes; empty when they do not decode.
struct Pixels {
  int width = 0, height = 0;
  std::vector<Gdiplus::ARGB> argb;
  Gdiplus::ARGB at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
};

Pixels Read(const std::string& bytes) {
  Gdiplus();
  Pixels out;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  IStream* stream = nullptr;
  ::CreateStreamOnHGlobal(block, TRUE, &stream);
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (gp::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok && bitmap) {
    UINT w = 0, h = 0;
    gp::GdipGetImageWidth(bitmap, &w);
    gp::GdipGetImageHeight(bitmap, &h);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        Gdiplus::ARGB c = 0;
        gp::GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &c);
        out.argb.push_back(c);
      }
    gp::GdipDisposeImage(bitmap);
  }
  stream->Release();
  return out;
}

bool NearBlack(Gdiplus::ARGB c) {
  return ((c >> 16) & 0xFF) < 80 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
}

int CountIn(const Pixels& p, int x0, int y0, int x1, int y1, bool (*test)(Gdiplus::ARGB)) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) n += test(p.at(x, y)) ? 1 : 0;
  return n;
}

constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kRed = 0xFFFF0000;

bool Inked(Gdiplus::ARGB c) { return NearBlack(c); }

// The smallest rectangle holding every pixel that passes the test; x1, y1 past the end.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box BoundsOf(const Pixels& p, bool (*test)(Gdiplus::ARGB)) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (test(p.at(x, y))) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

bool IsRed(Gdiplus::ARGB c) { return c == 0xFFFF0000; }

WatermarkLayout Texts(std::string_view spec) { return {ParseTextWatermarks(spec), {}, {}}; }

std::string Render(std::string_view picture, const WatermarkLayout& layout, int format = kFormatPng) {
  GdiplusRenderer renderer(Gdiplus());
  return renderer.RenderWatermarks(picture, layout, format);
}

TEST(GdiplusRenderer, TextAtACornerDrawsBlackTextThere) {
  const std::string output = Render(MakePicture(300, 200, kWhite), Texts("TT,30,50,微软雅黑,50,0,250,0,0"));
  ASSERT_GE(output.size(), 8u);
  EXPECT_EQ(output.substr(0, 4), "\x89PNG");
  const Pixels p = Read(output);
  ASSERT_EQ(p.width, 300);
  ASSERT_EQ(p.height, 200);
  EXPECT_GT(CountIn(p, 30, 50, 130, 110, NearBlack), 100);
  // Nothing above or left of the layout rectangle.
  EXPECT_EQ(CountIn(p, 0, 0, 300, 45, NearBlack), 0);
  EXPECT_EQ(CountIn(p, 0, 0, 25, 200, NearBlack), 0);
}

TEST(GdiplusRenderer, TheTextIsDrawnWholeWhateverItHolds) {
  // "," and "|" once broke the comma form; the structure carries them.
  WatermarkLayout layout;
  layout.texts.push_back({"a,b|c", Placement::At(5, 5), "黑体", 40, 0xFF000000u, true, true});
  const Pixels p = Read(Render(MakePicture(300, 80, kWhite), layout));
  const Box ink = BoundsOf(p, Inked);
  ASSERT_FALSE(ink.empty());
  EXPECT_GT(ink.x1 - ink.x0, 60);  // five characters, not one
}

TEST(GdiplusRenderer, AMissingFontDrawsNothingForItsEntryOnly) {
  const std::string white = MakePicture(200, 120, kWhite);
  const Pixels none = Read(Render(white, Texts("TT,30,50,NoSuchFontAnywhere,50,0,250,0,0")));
  ASSERT_EQ(none.width, 200);
  EXPECT_EQ(CountIn(none, 0, 0, 200, 120, NearBlack), 0);
  const Pixels p = Read(Render(white, Texts("A,5,5,NoSuchFontAnywhere,40,0,255,0,0|B,100,40,黑体,40,0,255,0,0")));
  EXPECT_EQ(CountIn(p, 0, 0, 95, 120, NearBlack), 0);
  EXPECT_GT(CountIn(p, 100, 40, 200, 120, NearBlack), 20);
}

TEST(GdiplusRenderer, PictureWatermarkIsScaledAndPlaced) {
  const std::string mark = MakePicture(100, 80, kRed);
  const Pixels p = Read(Render(MakePicture(200, 150, kWhite), {{}, mark, ParsePictureWatermarks("30,50,50")}));
  ASSERT_EQ(p.width, 200);
  ASSERT_EQ(p.height, 150);
  // 50 x 40 at (30, 50): inside red, around it white.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{31, 51}, {78, 51}, {31, 88}, {78, 88}, {55, 70}})
    EXPECT_EQ(p.at(x, y), kRed) << x << "," << y;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{28, 70}, {82, 70}, {55, 48}, {55, 92}, {0, 0}, {199, 149}})
    EXPECT_EQ(p.at(x, y), kWhite) << x << "," << y;

  // Preset 9 at 150 percent (read as 100): 100 x 80 at (350, 260).
  const Pixels q = Read(Render(MakePicture(800, 600, kWhite), {{}, mark, ParsePictureWatermarks("-1,9,150")}));
  EXPECT_EQ(q.at(351, 261), kRed);
  EXPECT_EQ(q.at(448, 338), kRed);
  EXPECT_EQ(q.at(347, 300), kWhite);
  EXPECT_EQ(q.at(452, 300), kWhite);
}

TEST(GdiplusRenderer, OutputFormats) {
  const std::string picture = MakePicture(64, 48, kWhite);
  struct Row {
    int format;
    std::string head;
  };
  // No icon encoder: an empty result, which counts as a failure.
  for (const Row& row : std::vector<Row>{{1, "\x89PNG"}, {2, "\xFF\xD8"}, {7, "BM"}, {0, "BM"}, {3, ""}}) {
    const std::string output = Render(picture, Texts("x,1,1,黑体,10,0,255,0,0"), row.format);
    if (row.head.empty()) {
      EXPECT_TRUE(output.empty()) << row.format;
    } else {
      EXPECT_EQ(output.substr(0, row.head.size()), row.head) << row.format;
    }
  }
}

TEST(GdiplusRenderer, NothingComesOfBytesThatAreNoPictureOrTooLarge) {
  const std::string good = MakePicture(20, 20, kWhite);
  // A PNG whose header says 30000 x 30000: refused before GDI+ sees it.
  std::string huge = good;
  const std::string side("\0\0\x75\x30", 4);
  huge.replace(16, 4, side);
  huge.replace(20, 4, side);
  for (const std::string& bad : {std::string(), std::string("not a picture at all"), good.substr(0, 10), huge}) {
    EXPECT_EQ(Render(bad, Texts("x,1,1,黑体,10,0,255,0,0")), "") << bad.size();
    EXPECT_EQ(Render(good, {{}, bad, ParsePictureWatermarks("1,1,100")}), "") << bad.size();
  }
  EXPECT_EQ(Render(good, {}), "");  // nothing to draw
}

// A white picture of 8-bit palette indices, 200 x 100.
const std::string kPalettePng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\xC8\x00\x00\x00\x64"
    "\x08\x03\x00\x00\x00\xF4\x58\x8F\x39\x00\x00\x00\x06\x50\x4C\x54\x45\xFF\xFF\xFF\x80\x80\x80\x62"
    "\xCC\xD3\x95\x00\x00\x00\x29\x49\x44\x41\x54\x78\xDA\xED\xC1\x01\x01\x00\x00\x00\x82\x20\xFF\xAF"
    "\x6E\x48\x40\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF0\x62"
    "\x4E\x84\x00\x01\x40\xC2\x49\x2D\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    116);

// A white 16-bit (5-5-5) BMP, 200 x 100.
std::string White16BitBmp() {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  const uint32_t w = 200, h = 100, pixels = w * h * 2;
  std::string b = "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4);
  b += le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2) + le(16, 2) + le(0, 4) + le(pixels, 4) + le(2835, 4) +
       le(2835, 4) + le(0, 4) + le(0, 4);
  for (uint32_t i = 0; i < w * h; ++i) b += le(0x7FFF, 2);
  return b;
}

TEST(GdiplusRenderer, PaletteAndSixteenBitPicturesGetTheirText) {
  for (const std::string& picture : {kPalettePng, White16BitBmp()}) {
    const Pixels source = Read(picture);
    ASSERT_EQ(source.width, 200);
    ASSERT_EQ(source.at(100, 50) | 0x00070707u, 0xFFFFFFFFu);
    const Pixels p = Read(Render(picture, Texts("TT,30,20,微软雅黑,50,0,250,0,0")));
    ASSERT_EQ(p.width, 200);
    EXPECT_GT(CountIn(p, 30, 20, 130, 80, NearBlack), 100);
  }
}

// The composer's places: the text's ink and the watermark picture inside the
// picture, at the named place, on a large and a small picture.
TEST(GdiplusRenderer, ComposerPlacesPutTheInkInsideAtTheNamedPlace) {
  const std::string mark = MakePicture(100, 80, kRed);
  for (auto [W, H] : std::vector<std::pair<int, int>>{{800, 600}, {400, 300}, {150, 110}}) {
    SCOPED_TRACE(::testing::Message() << W << "x" << H);
    const std::string white = MakePicture(W, H, kWhite);
    Settings settings;
    settings.setText(TextField::watermarkText, "水印TT");
    settings.setChoice(ChoiceField::watermarkTextPos, 5);  // 右下
    settings.setChoice(ChoiceField::watermarkPicturePos, 3);  // 中间
    const Pixels p = Read(Render(white, ComposerLayout(settings, mark)));
    ASSERT_EQ(p.width, W);
    const Box ink = BoundsOf(p, Inked);
    ASSERT_FALSE(ink.empty());
    const Box red = BoundsOf(p, IsRed);
    ASSERT_FALSE(red.empty());
    // 中间: the 50 x 40 picture centred.
    EXPECT_NEAR((red.x0 + red.x1) / 2.0, W / 2.0, 2);
    EXPECT_NEAR((red.y0 + red.y1) / 2.0, H / 2.0, 2);
    EXPECT_NEAR(red.x1 - red.x0, 50, 2);
    if (W >= 400) {
      // 右下: the text ends 30 px or more from the right and 50 px or more from
      // the bottom, and lies in the bottom-right part of the picture.
      EXPECT_LE(ink.x1, W - 30);
      EXPECT_GE(ink.x1, W - 60);
      EXPECT_LE(ink.y1, H - 50);
      EXPECT_GE(ink.y1, H - 90);
      EXPECT_GT(ink.x0, W / 2);
    } else {
      // Too small for the margins: the margins give way; the text shows its
      // right end, with nothing cut off at the top or bottom.
      EXPECT_GE(ink.x1, W - 20);
      EXPECT_GT(ink.y0, 0);
      EXPECT_LT(ink.y1, H);
    }

    settings.setChoice(ChoiceField::watermarkTextPos, 3);  // 中间
    const Box centred = BoundsOf(Read(Render(white, ComposerLayout(settings, ""))), Inked);
    ASSERT_FALSE(centred.empty());
    EXPECT_NEAR((centred.x0 + centred.x1) / 2.0, W / 2.0, 12);
    EXPECT_NEAR((centred.y0 + centred.y1) / 2.0, H / 2.0, 16);
  }
}

class OnePicture final : public PageFetcher {
 public:
  explicit OnePicture(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string FetchPage(std::string_view, int64_t) override { return bytes_; }

 private:
  std::string bytes_;
};

std::string ReadWholeFile(const std::string& path) {
  std::string out;
  HANDLE file = ::CreateFileW(win32::WideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  ::CloseHandle(file);
  return out;
}

std::string TempFolder(const char* name) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name;
  ::CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

TEST(MessagePictureComposer, BothWatermarksInAFileThatGoesWithItsLastJob) {
  Gdiplus();
  const std::string dir = TempFolder("合成测试");
  Settings settings;
  settings.setText(TextField::watermarkText, "TT");
  settings.setChoice(ChoiceField::watermarkTextPos, 1);
  settings.setWatermarkPicture({MakePicture(100, 80, kRed), "C:\\wm.png"});
  settings.setChoice(ChoiceField::watermarkPicturePos, 5);
  OnePicture fetcher(MakePicture(400, 300, kWhite));
  GdiplusRenderer renderer(Gdiplus());
  Win32PictureFiles files;
  MessagePictureComposer composer(settings, fetcher, renderer, files, [&] { return dir; },
                                  [] { return static_cast<int64_t>(::GetTickCount64()); });

  const std::string composedPath = dir + "\\合成后图片_1.png";
  ComposedMessage out = composer.ComposeMessagePictures("a[ZR:image,urls=http://x/1.png]b");
  EXPECT_EQ(out.text, "a" + imagePathCode(composedPath) + "b");
  const Pixels p = Read(ReadWholeFile(composedPath));
  ASSERT_EQ(p.width, 400);
  ASSERT_EQ(p.height, 300);
  EXPECT_GT(CountIn(p, 30, 50, 130, 110, NearBlack), 100);
  // 右下 on 400 x 300: the 50 x 40 copy 30 px from the right, 50 px from the bottom.
  const Box red = BoundsOf(p, IsRed);
  EXPECT_EQ(red.x1, 370);
  EXPECT_EQ(red.y1, 250);
  EXPECT_EQ(red.x0, 320);
  EXPECT_EQ(red.y0, 210);
  EXPECT_EQ(files.listFiles(dir, ""), std::vector<std::string>{dir + "\\合成后图片_1.png"});  // no scratch, no .tmp

  out.pictures.reset();
  EXPECT_TRUE(files.listFiles(dir, "").empty());
  ::RemoveDirectoryA(dir.c_str());
}

// The whole road through the real fetcher, from the loopback picture server:
// 右下 and 中间 put the ink inside the picture at the named place, and a palette
// picture gets its text.
TEST(LoopbackPictures, StampedInsideAtTheNamedPlace) {
  MORVANE_REQUIRE_HTTP_SERVER();
  const std::string dir = TempFolder("回环图片测试");
  Settings settings;
  settings.setText(TextField::watermarkText, "水印TT");
  settings.setWatermarkPicture({MakePicture(100, 80, kRed), "C:\\wm.png"});
  settings.setChoice(ChoiceField::watermarkPicturePos, 3);  // 中间
  WinInetApi internet;
  InternetPageFetcher fetcher(internet);
  GdiplusRenderer renderer(Gdiplus());
  Win32PictureFiles files;
  MessagePictureComposer composer(settings, fetcher, renderer, files, [&] { return dir; },
                                  [] { return static_cast<int64_t>(::GetTickCount64()); });
  auto composeOne = [&](const std::string& path) {
    const ComposedMessage out =
        composer.ComposeMessagePictures("[ZR:image,urls=" + testing::TestServer() + path + "]");
    const std::vector<std::string> written = files.listFiles(dir, "合成后图片");
    return written.size() == 1 ? Read(ReadWholeFile(written[0])) : Pixels{};
  };

  settings.setChoice(ChoiceField::watermarkTextPos, 5);  // 右下
  Pixels p = composeOne("/picture/400/300");
  ASSERT_EQ(p.width, 400);
  const Box ink = BoundsOf(p, Inked), red = BoundsOf(p, IsRed);
  ASSERT_FALSE(ink.empty());
  EXPECT_GT(ink.x0, 200);
  EXPECT_LE(ink.x1, 370);
  EXPECT_GT(ink.y0, 150);
  EXPECT_LE(ink.y1, 250);
  EXPECT_EQ(red.x0, 175);
  EXPECT_EQ(red.y0, 130);
  EXPECT_EQ(red.x1, 225);
  EXPECT_EQ(red.y1, 170);

  settings.setChoice(ChoiceField::watermarkTextPos, 3);  // 中间
  settings.setWatermarkPicture({});
  p = composeOne("/picture/400/300");
  const Box centred = BoundsOf(p, Inked);
  ASSERT_FALSE(centred.empty());
  EXPECT_NEAR((centred.x0 + centred.x1) / 2.0, 200, 12);
  EXPECT_NEAR((centred.y0 + centred.y1) / 2.0, 150, 16);

  p = composeOne("/palette/200/100");
  ASSERT_EQ(p.width, 200);
  EXPECT_GT(CountIn(p, 0, 0, 200, 100, NearBlack), 100);
  EXPECT_TRUE(files.listFiles(dir, "").empty());
  ::RemoveDirectoryA(dir.c_str());
}

TEST(Win32PictureFiles, WriteRenameListDeleteWithChineseNames) {
  Win32PictureFiles files;
  const std::string dir = TempFolder("图片文件测试");
  const std::string a = dir + "\\合成后图片_1.tmp", b = dir + "\\合成后图片_1.png";
  const std::string bytes("\x89PNG\0\x01\x02", 7);
  ASSERT_TRUE(files.writeFile(a, bytes));
  ASSERT_TRUE(files.writeFile(b, "old"));
  ASSERT_TRUE(files.renameFile(a, b));  // replaces
  EXPECT_EQ(ReadWholeFile(b), bytes);
  ASSERT_TRUE(files.writeFile(dir + "\\配置.ini", ""));
  EXPECT_EQ(files.listFiles(dir, "合成后图片"), std::vector<std::string>{b});
  EXPECT_EQ(files.listFiles(dir, "").size(), 2u);
  files.deleteFile(b);
  files.deleteFile(dir + "\\配置.ini");
  EXPECT_TRUE(files.listFiles(dir, "").empty());
  EXPECT_TRUE(files.listFiles(dir + "\\no such folder", "").empty());
  EXPECT_FALSE(files.writeFile(dir + "\\no\\such\\folder\\x.png", bytes));
  EXPECT_FALSE(files.renameFile(a, b));
  ::RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace morvane
