/*
 * Tests the message picture composer against three fakes: a page fetcher that serves canned pages
 * and logs every address it is asked for, a renderer whose pictures are tagged texts it extends
 * with each watermark spec, and an in-memory file store. The fixture builds one composer over
 * these, the settings and a fixed directory. Each test sets a text watermark, a picture watermark
 * or both, composes a message, and checks four things: the returned text, the fetched addresses,
 * the specs the renderer received and the files left behind. Output file numbers carry over
 * between compose calls on the same composer, so tests that compose several times see them advance
 * and wrap.
 */
#include "picture/composer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/codes.h"

namespace morvane {
namespace {

const std::string kDir = "C:\\app";
// The tests show this file holds the picture a picture watermark is drawn onto, and that it is
// written only when a picture watermark is set.
const std::string kScratch = kDir + "\\背景图片.png";

// Path of the n-th composed output; numbering starts at 1 and wraps after kComposedPictureFiles,
// e.g. Composed(2) ends in "_2.png".
std::string Composed(int n) { return kDir + "\\合成后图片_" + std::to_string(n) + ".png"; }

class FakeFetcher final : public PageFetcher {
 public:
  // Logs every address, including an empty one; an unknown address yields an empty page, which the
  // composer treats as a failed download.
  std::string FetchPage(std::string_view url) override {
    urls.emplace_back(url);
    const auto it = pages.find(std::string(url));
    return it == pages.end() ? std::string() : it->second;
  }
  std::map<std::string, std::string> pages;
  std::vector<std::string> urls;
};

// Pictures are texts "PIC:<width>x<height>:<name>"; anything else does not decode.
// A text watermark appends "+T(<spec>)", a picture watermark "+P(<spec>)".
class FakeRenderer final : public PictureRenderer {
 public:
  // Also checks that the composer always asks for format 1 with no resizing; it fails the draw
  // when the input is not a tagged picture.
  bool DrawTextWatermark(const std::string& picture, std::string_view spec, int format, int newWidth, int newHeight,
                         std::string& output, std::string&) override {
    textSpecs.emplace_back(spec);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(newWidth, 0);
    EXPECT_EQ(newHeight, 0);
    if (!picture.starts_with("PIC:")) return false;
    output = picture + "+T(" + std::string(spec) + ")";
    return true;
  }
  // The two unnamed size arguments are not checked here, unlike in the text draw.
  bool DrawPictureWatermark(const std::string& picture, const std::string& watermark, std::string_view spec,
                            int format, int, int, std::string& output, std::string&) override {
    pictureSpecs.emplace_back(spec);
    EXPECT_EQ(format, 1);
    if (!picture.starts_with("PIC:") || !watermark.starts_with("PIC:")) return false;
    output = picture + "+P(" + std::string(spec) + ")";
    return true;
  }
  // Counts each call so tests can tell when the composer needed the picture size; text that does
  // not parse gives a default Size, which the tests treat as 0 x 0.
  Size MeasurePicture(const std::string& bytes) override {
    ++measures;
    int w = 0, h = 0;
    if (std::sscanf(bytes.c_str(), "PIC:%dx%d", &w, &h) != 2) return {};
    return {w, h};
  }
  std::vector<std::string> textSpecs, pictureSpecs;
  int measures = 0;
};

class FakeFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override {
    files[std::string(path)] = std::string(bytes);
    return true;
  }
  std::string readFile(std::string_view path) override {
    const auto it = files.find(std::string(path));
    return it == files.end() ? std::string() : it->second;
  }
  void deleteFile(std::string_view path) override { files.erase(std::string(path)); }
  bool has(const std::string& path) const { return files.contains(path); }
  std::map<std::string, std::string> files;
};

struct ComposerFixture : testing::Test {
  ComposerFixture() {
    fetcher.pages["http://p/1.png"] = "PIC:800x600:one";
    fetcher.pages["http://p/2.png"] = "PIC:641x480:two";
    // Clears the watermark text so a test that sets only a picture watermark gets no text draw.
    settings.setText(TextField::watermarkText, "");
  }
  void textWatermark(std::string text, int pos) {
    settings.setText(TextField::watermarkText, std::move(text));
    settings.setChoice(ChoiceField::watermarkTextPos, pos);
  }
  void pictureWatermark(std::string bytes, int pos) {
    settings.setWatermarkPicture({std::move(bytes), "C:\\wm.png"});
    settings.setChoice(ChoiceField::watermarkPicturePos, pos);
  }
  std::string compose(const std::string& message) { return composer.ComposeMessagePictures(message); }

  Settings settings;
  FakeFetcher fetcher;
  FakeRenderer renderer;
  FakeFiles files;
  // Declared after the settings and fakes, so members that are declared earlier are built before
  // it; the lambda fixes the output directory.
  MessagePictureComposer composer{settings, fetcher, renderer, files, [] { return kDir; }};
};

TEST_F(ComposerFixture, OneCodeWithTextWatermark) {
  textWatermark("T", 1);
  const std::string out = compose("看[ZR:image,md5=ab,urls=http://p/1.png]图");
  EXPECT_EQ(out, "看" + imagePathCode(Composed(1)) + "图");
  EXPECT_EQ(fetcher.urls, std::vector<std::string>{"http://p/1.png"});
  // The text spec carries the text, the placement for position 1, then fixed font, size 50, colour
  // 0, alpha 250 and two flag fields.
  EXPECT_EQ(renderer.textSpecs, std::vector<std::string>{"T,30,50,微软雅黑,50,0,250,0,0"});
  EXPECT_TRUE(renderer.pictureSpecs.empty());
  // Position 1 does not depend on the picture size, so nothing is measured; with only a text
  // watermark no scratch file is written.
  EXPECT_EQ(renderer.measures, 0);
  EXPECT_FALSE(files.has(kScratch));
  EXPECT_EQ(files.readFile(Composed(1)), "PIC:800x600:one+T(T,30,50,微软雅黑,50,0,250,0,0)");
}

TEST_F(ComposerFixture, TextPlacementByIndexMeasuresOnlyTwoToFive) {
  struct Row {
    int pos;
    std::string url;
    std::string xy;
    int measures;
  };
  const std::vector<Row> rows = {
      {0, "http://p/1.png", "30,50", 0},    {1, "http://p/1.png", "30,50", 0},
      {2, "http://p/1.png", "30,550", 1},   {3, "http://p/1.png", "400,300", 1},
      {3, "http://p/2.png", "320.5,240", 1}, {4, "http://p/1.png", "770,50", 1},
      {5, "http://p/1.png", "770,550", 1},
      // A picture that cannot be measured counts as 0 x 0.
      {2, "http://p/none", "30,-50", 1},    {3, "http://p/none", "0,0", 1},
      {4, "http://p/none", "-30,50", 1},
  };
  for (const Row& row : rows) {
    textWatermark("T", row.pos);
    // Assigning a fresh renderer clears the recorded specs and measure count before each row.
    renderer = FakeRenderer();
    compose("[ZR:image,urls=" + row.url + "]");
    // Position 2 on 800 x 600 gives y = 600 - 50 = 550; on an unmeasured 0 x 0 picture the same
    // rule gives -50.
    EXPECT_EQ(renderer.textSpecs, std::vector<std::string>{"T," + row.xy + ",微软雅黑,50,0,250,0,0"}) << row.pos;
    EXPECT_EQ(renderer.measures, row.measures) << row.pos;
    EXPECT_FALSE(files.has(kScratch));
  }
}

TEST_F(ComposerFixture, PictureWatermarkOnlyKeepsTheScratchFile) {
  pictureWatermark("PIC:100x80:wm", 5);
  const std::string out = compose("[ZR:image,urls=http://p/1.png]");
  EXPECT_EQ(out, imagePathCode(Composed(1)));
  EXPECT_TRUE(renderer.textSpecs.empty());
  // Position 5 on 800 x 600 gives 800 - 30, 600 - 50; the trailing 50 is the last field of the
  // picture spec.
  EXPECT_EQ(renderer.pictureSpecs, std::vector<std::string>{"770,550,50"});
  EXPECT_EQ(files.readFile(kScratch), "PIC:800x600:one");
  EXPECT_EQ(files.readFile(Composed(1)), "PIC:800x600:one+P(770,550,50)");
}

TEST_F(ComposerFixture, BothWatermarksDrawThePictureOnTheTextedPicture) {
  textWatermark("T", 1);
  pictureWatermark("PIC:100x80:wm", 3);
  compose("[ZR:image,urls=http://p/1.png]");
  const std::string texted = "PIC:800x600:one+T(T,30,50,微软雅黑,50,0,250,0,0)";
  // With both watermarks the scratch file holds the picture after the text draw, and the picture
  // watermark is stamped onto that.
  EXPECT_EQ(files.readFile(kScratch), texted);
  EXPECT_EQ(renderer.pictureSpecs, std::vector<std::string>{"400,300,50"});
  EXPECT_EQ(files.readFile(Composed(1)), texted + "+P(400,300,50)");
}

TEST_F(ComposerFixture, TwoCodesEachReplacedWhereItStandsInItsOwnFile) {
  textWatermark("T", 1);
  const std::string out = compose("a[ZR:image,urls=http://p/1.png]b[zr:IMAGE,x]c[ZR:image,urls=http://p/2.png]d");
  // The lower-case code is counted but never found: the third pass finds nothing and fetches nothing.
  EXPECT_EQ(out, "a" + imagePathCode(Composed(1)) + "b[zr:IMAGE,x]c" + imagePathCode(Composed(2)) + "d");
  // Each found code is fetched once, in message order, and gets the next file number.
  EXPECT_EQ(fetcher.urls, (std::vector<std::string>{"http://p/1.png", "http://p/2.png"}));
  EXPECT_EQ(files.readFile(Composed(1)), "PIC:800x600:one+T(T,30,50,微软雅黑,50,0,250,0,0)");
  EXPECT_EQ(files.readFile(Composed(2)), "PIC:641x480:two+T(T,30,50,微软雅黑,50,0,250,0,0)");
}

TEST_F(ComposerFixture, NoCodeLeavesTheMessage) {
  textWatermark("T", 1);
  EXPECT_EQ(compose("just text [ZR:face,id=1]"), "just text [ZR:face,id=1]");
  EXPECT_TRUE(fetcher.urls.empty());
  // A code other than an image code is left alone and causes no fetch or file write.
  EXPECT_TRUE(files.files.empty());
}

TEST_F(ComposerFixture, CodeWithoutAddressOrBracket) {
  textWatermark("T", 1);
  // No "urls=": an empty address gives no picture, so the code stays as it is.
  EXPECT_EQ(compose("x[ZR:image,path=C:\\a.png]"), "x[ZR:image,path=C:\\a.png]");
  // The composer still asks the fetcher for the empty address before giving up.
  EXPECT_EQ(fetcher.urls.back(), "");
  EXPECT_FALSE(files.has(Composed(1)));
  // No "]": nothing to replace, so nothing is downloaded.
  const size_t fetched = fetcher.urls.size();
  EXPECT_EQ(compose("x[ZR:image,urls=http://p/1.png"), "x[ZR:image,urls=http://p/1.png");
  EXPECT_EQ(compose("x[zr:IMAGE,urls=http://p/1.png]"), "x[zr:IMAGE,urls=http://p/1.png]");
  EXPECT_EQ(fetcher.urls.size(), fetched);
  // The last "urls=" counts, taken as it stands.
  compose("[ZR:image,urls=http://q/,urls=http://p/2.png?a&amp;b]");
  // The address is passed on unchanged, with "&amp;" not turned back into "&".
  EXPECT_EQ(fetcher.urls.back(), "http://p/2.png?a&amp;b");
}

TEST_F(ComposerFixture, TrailByteLikeABracketDoesNotEndTheCode) {
  textWatermark("T", 1);
  // "乗" is 0x81 0x5D in GBK: its trail byte is "]".
  const std::string url = "http://p/\x81\x5D.png";
  fetcher.pages[url] = "PIC:10x10:gbk";
  // The scanner must step over a double-byte character as a whole, or it would cut the address at
  // the trail byte and leave "png]" behind.
  EXPECT_EQ(compose("[ZR:image,urls=" + url + "]!"), imagePathCode(Composed(1)) + "!");
  EXPECT_EQ(fetcher.urls.back(), url);
}

TEST_F(ComposerFixture, APictureThatCannotBeFetchedKeepsItsOwnCode) {
  textWatermark("T", 1);
  pictureWatermark("PIC:100x80:wm", 1);
  // Neither an empty file nor the previous code's picture stamped again: the
  // codes whose download fails are forwarded as they came.
  const std::string out =
      compose("[ZR:image,urls=http://p/none][ZR:image,urls=http://p/1.png][ZR:image,urls=http://p/gone]");
  EXPECT_EQ(out, "[ZR:image,urls=http://p/none]" + imagePathCode(Composed(1)) + "[ZR:image,urls=http://p/gone]");
  // Both watermarks use position 1, so the text and the picture land at 30,50.
  EXPECT_EQ(files.readFile(Composed(1)), "PIC:800x600:one+T(T,30,50,微软雅黑,50,0,250,0,0)+P(30,50,50)");
  // A failed download uses no file number: the one good picture gets Composed(1).
  EXPECT_FALSE(files.has(Composed(2)));
}

TEST_F(ComposerFixture, EachCompositionStartsEmptyAndFilesGoRound) {
  textWatermark("T", 1);
  compose("[ZR:image,urls=http://p/1.png]");
  // A new call does not reuse the last call's picture.
  EXPECT_EQ(compose("[ZR:image,urls=http://p/none]"), "[ZR:image,urls=http://p/none]");
  EXPECT_FALSE(files.has(Composed(2)));
  // These calls write Composed(2) up to Composed(kComposedPictureFiles), so the next call wraps
  // back to number 1.
  for (int i = 2; i <= kComposedPictureFiles; ++i) compose("[ZR:image,urls=http://p/2.png]");
  EXPECT_EQ(compose("[ZR:image,urls=http://p/1.png]"), imagePathCode(Composed(1)));
  // Text-only composing leaves no scratch file, so the store holds exactly one file per number.
  EXPECT_EQ(files.files.size(), static_cast<size_t>(kComposedPictureFiles));
}

TEST_F(ComposerFixture, WatermarkPictureStartingWithZeroCountsAsUnset) {
  // The explicit length keeps the bytes after the leading NUL, so the check rests on the first
  // byte alone.
  pictureWatermark(std::string("\0PIC:1x1", 8), 1);
  compose("[ZR:image,urls=http://p/1.png]");
  EXPECT_TRUE(renderer.pictureSpecs.empty());
  EXPECT_FALSE(files.has(kScratch));
}

// Two host threads compose at once: the second waits for the first, and each
// picture still gets its own file.
class SlowFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view) override {
    // Counts the calls inside the fetch at once and raises maxInFlight to the highest count seen;
    // the compare-exchange loop retries only while another thread holds a lower maximum.
    const int now = ++inFlight;
    int seen = maxInFlight.load();
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    // The sleep widens the window in which an overlapping call would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inFlight;
    return "PIC:10x10:slow";
  }
  std::atomic<int> inFlight{0}, maxInFlight{0};
};

TEST(MessagePictureComposerThreads, OverlappingCallsAreSerialised) {
  Settings settings;
  settings.setText(TextField::watermarkText, "T");
  SlowFetcher fetcher;
  FakeRenderer renderer;
  FakeFiles files;
  MessagePictureComposer composer(settings, fetcher, renderer, files, [] { return kDir; });
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = composer.ComposeMessagePictures("[ZR:image,urls=u]"); });
  for (auto& t : threads) t.join();
  // A maximum of 1 shows that no two fetches overlapped, so the calls ran one after another.
  EXPECT_EQ(fetcher.maxInFlight.load(), 1);
  // Four distinct results show each call was given its own file number.
  EXPECT_EQ(std::set<std::string>(results.begin(), results.end()).size(), results.size());
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(files.has(Composed(n))) << n;
}

// --- Placement texts --------------------------------------------------------------

TEST(ComposerPlacement, TableAndHalves) {
  struct Row {
    int index, W, H;
    PlacementText at;
  };
  const std::vector<Row> rows = {
      {0, 800, 600, {"30", "50"}},   {1, 800, 600, {"30", "50"}},     {2, 800, 600, {"30", "550"}},
      {3, 641, 480, {"320.5", "240"}}, {3, 641, 481, {"320.5", "240.5"}}, {4, 800, 600, {"770", "50"}},
      {5, 800, 600, {"770", "550"}}, {-1, 800, 600, {"30", "50"}},     {6, 800, 600, {"30", "50"}},
  };
  // Position 3 halves each side and prints a half as ".5": 641 x 481 gives 320.5, 240.5; indexes
  // outside 0 to 5 fall back to 30,50.
  for (const Row& row : rows) EXPECT_EQ(ComposerPlacement(row.index, row.W, row.H), row.at) << row.index;
  // Only positions 2 to 5 depend on the picture size, which is why the composer measures just for
  // those.
  for (int i = -1; i <= 6; ++i) EXPECT_EQ(PlacementNeedsSize(i), i >= 2 && i <= 5) << i;
}

}  // namespace
}  // namespace morvane
