#include "picture/composer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/codes.h"

namespace morvane {
namespace {

const std::string kDir = "C:\\app";

std::string Composed(int n) { return kDir + "\\合成后图片_" + std::to_string(n) + ".png"; }
std::string Code(const std::string& url) { return "[ZR:image,md5=ab,urls=" + url + "]"; }

class FakeFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view url, int64_t timeLimitMs) override {
    urls.emplace_back(url);
    limits.push_back(timeLimitMs);
    if (clock) *clock += millisecondsPerFetch;
    const auto it = pages.find(std::string(url));
    return it == pages.end() ? std::string() : it->second;
  }
  std::map<std::string, std::string> pages;
  std::vector<std::string> urls;
  std::vector<int64_t> limits;
  int64_t* clock = nullptr;
  int64_t millisecondsPerFetch = 0;
};

// Pictures are texts "PIC:<name>"; anything else does not decode. The output
// names what was drawn: "<picture>+T(<text>)" and "+P".
class FakeRenderer final : public PictureRenderer {
 public:
  std::string RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) override {
    EXPECT_EQ(format, kFormatPng);
    layouts.push_back(layout);
    watermarkPictures.emplace_back(layout.picture);
    if (!picture.starts_with("PIC:") || encodesNothing) return {};
    std::string out(picture);
    for (const TextWatermark& t : layout.texts) out += "+T(" + t.text + ")";
    if (layout.picture.starts_with("PIC:")) out += "+P";
    return out == picture ? std::string() : out;
  }
  std::vector<WatermarkLayout> layouts;
  std::vector<std::string> watermarkPictures;
  bool encodesNothing = false;
};

class FakeFiles final : public PictureFiles {
 public:
  bool writeFile(std::string_view path, std::string_view bytes) override {
    if (writeFails) {
      files[std::string(path)] = std::string(bytes.substr(0, bytes.size() / 2));  // a partial file
      return false;
    }
    files[std::string(path)] = std::string(bytes);
    return true;
  }
  bool renameFile(std::string_view from, std::string_view to) override {
    const auto it = files.find(std::string(from));
    if (renameFails || it == files.end()) return false;
    files[std::string(to)] = it->second;
    files.erase(it);
    return true;
  }
  void deleteFile(std::string_view path) override { files.erase(std::string(path)); }
  std::vector<std::string> listFiles(std::string_view directory, std::string_view prefix) override {
    std::vector<std::string> out;
    const std::string start = std::string(directory) + "\\" + std::string(prefix);
    for (const auto& [path, bytes] : files)
      if (path.starts_with(start)) out.push_back(path);
    return out;
  }
  bool has(const std::string& path) const { return files.contains(path); }
  std::string read(const std::string& path) const { return has(path) ? files.at(path) : "(none)"; }
  std::map<std::string, std::string> files;
  bool writeFails = false;
  bool renameFails = false;
};

// A composer over fakes, with a manual clock.
struct Rig {
  Rig() {
    fetcher.pages["http://p/1.png"] = "PIC:one";
    fetcher.pages["http://p/2.png"] = "PIC:two";
    fetcher.pages["http://p/3.png"] = "PIC:three";
    fetcher.pages["http://p/x.png?a=1&b=2"] = "PIC:query";
    fetcher.clock = &now;
    settings.setText(TextField::watermarkText, "T");
    settings.setChoice(ChoiceField::watermarkTextPos, 1);
  }
  void pictureWatermark(std::string bytes, int pos) {
    settings.setWatermarkPicture({std::move(bytes), "C:\\wm.png"});
    settings.setChoice(ChoiceField::watermarkPicturePos, pos);
  }
  ComposedMessage compose(const std::string& message) { return composer.ComposeMessagePictures(message); }
  // The files in the folder other than composed pictures.
  std::set<std::string> paths() const {
    std::set<std::string> out;
    for (const auto& [path, bytes] : files.files) out.insert(path);
    return out;
  }

  int64_t now = 1000;
  Settings settings;
  FakeFetcher fetcher;
  FakeRenderer renderer;
  FakeFiles files;
  MessagePictureComposer composer{settings, fetcher, renderer, files, [] { return kDir; }, [this] { return now; }};
};

struct ComposerTest : testing::Test, Rig {};

TEST_F(ComposerTest, EachPictureInItsOwnFileWhereItsCodeStood) {
  const ComposedMessage out =
      compose("看" + Code("http://p/x.png?a=1&amp;b=2") + "和" + Code("http://p/2.png") + "图" + Code("http://p/3.png"));
  EXPECT_EQ(out.text, "看" + imagePathCode(Composed(1)) + "和" + imagePathCode(Composed(2)) + "图" +
                          imagePathCode(Composed(3)));
  // The address is unescaped before it is fetched.
  EXPECT_EQ(fetcher.urls, (std::vector<std::string>{"http://p/x.png?a=1&b=2", "http://p/2.png", "http://p/3.png"}));
  EXPECT_EQ(files.read(Composed(1)), "PIC:query+T(T)");
  EXPECT_EQ(files.read(Composed(2)), "PIC:two+T(T)");
  EXPECT_EQ(files.read(Composed(3)), "PIC:three+T(T)");
  EXPECT_EQ(paths(), (std::set<std::string>{Composed(1), Composed(2), Composed(3)}));  // no scratch, no .tmp
  EXPECT_NE(out.pictures, nullptr);
}

TEST_F(ComposerTest, LayoutFromTheSettings) {
  settings.setText(TextField::watermarkText, "a,b|c");  // reaches the renderer whole
  settings.setChoice(ChoiceField::watermarkTextPos, 5);
  pictureWatermark("PIC:wm", 3);
  const ComposedMessage held = compose(Code("http://p/1.png"));
  ASSERT_EQ(renderer.layouts.size(), 1u);
  const WatermarkLayout& layout = renderer.layouts[0];
  ASSERT_EQ(layout.texts.size(), 1u);
  EXPECT_EQ(layout.texts[0], (TextWatermark{"a,b|c", Placement::Inside(Anchor::bottomRight, {30, 50}), "微软雅黑",
                                            50.0f, 0xFA000000u, true, true}));
  EXPECT_EQ(renderer.watermarkPictures[0], "PIC:wm");
  EXPECT_EQ(layout.pictures, (std::vector<PictureWatermark>{{Placement::Inside(Anchor::centre, {30, 50}), 50}}));
  EXPECT_EQ(files.read(Composed(1)), "PIC:one+T(a,b|c)+P");
}

TEST_F(ComposerTest, WatermarkPictureStartingWithZeroCountsAsUnset) {
  pictureWatermark(std::string("\0PIC:wm", 7), 1);
  compose(Code("http://p/1.png"));
  EXPECT_TRUE(renderer.layouts[0].pictures.empty());
  EXPECT_EQ(renderer.watermarkPictures[0], "");
}

TEST(ComposerPlacement, IndexToPlace) {
  const Point margin{30, 50};
  const std::vector<std::pair<int, Placement>> rows = {
      {-1, Placement::Inside(Anchor::topLeft, margin)},    {0, Placement::Inside(Anchor::topLeft, margin)},
      {1, Placement::Inside(Anchor::topLeft, margin)},     {2, Placement::Inside(Anchor::bottomLeft, margin)},
      {3, Placement::Inside(Anchor::centre, margin)},      {4, Placement::Inside(Anchor::topRight, margin)},
      {5, Placement::Inside(Anchor::bottomRight, margin)}, {6, Placement::Inside(Anchor::topLeft, margin)},
  };
  for (const auto& [index, placement] : rows) EXPECT_EQ(ComposerPlacement(index), placement) << index;
}

// --- What stays as it came ------------------------------------------------------------

TEST_F(ComposerTest, CodesThatAreNotPicturesOrCannotBeComposedStay) {
  struct Row {
    const char* name;
    std::string code;
    std::function<void(Rig&)> setUp;
    size_t fetches;
  };
  const std::vector<Row> rows = {
      {"lower-case type: not a code", "[zr:image,urls=http://p/1.png]", nullptr, 0},
      {"no urls", "[ZR:image,path=C:\\a.png]", nullptr, 0},
      {"urls only inside another value", "[ZR:image,file=xurls=http://p/1.png]", nullptr, 0},
      {"download fails", Code("http://p/404"), nullptr, 1},
      {"not a picture", Code("http://p/text"), [](Rig& t) { t.fetcher.pages["http://p/text"] = "<html>"; }, 1},
      {"encoder gives nothing", Code("http://p/1.png"), [](Rig& t) { t.renderer.encodesNothing = true; }, 1},
      {"write fails", Code("http://p/1.png"), [](Rig& t) { t.files.writeFails = true; }, 1},
      {"rename fails", Code("http://p/1.png"), [](Rig& t) { t.files.renameFails = true; }, 1},
  };
  for (const Row& row : rows) {
    Rig t;
    if (row.setUp) row.setUp(t);
    const std::string message = "a" + row.code + "b" + Code("http://p/2.png");
    const ComposedMessage out = t.compose(message);
    if (t.files.writeFails || t.files.renameFails) {
      EXPECT_EQ(out.text, message) << row.name;
      EXPECT_TRUE(t.files.files.empty()) << row.name;  // no partial or temporary file left
      EXPECT_EQ(out.pictures, nullptr) << row.name;
      continue;
    }
    if (t.renderer.encodesNothing) {
      EXPECT_EQ(out.text, message) << row.name;
      continue;
    }
    EXPECT_EQ(out.text, "a" + row.code + "b" + imagePathCode(Composed(1))) << row.name;
    EXPECT_EQ(t.fetcher.urls.size(), row.fetches + 1) << row.name;
    EXPECT_EQ(t.paths(), std::set<std::string>{Composed(1)}) << row.name;
  }
}

TEST_F(ComposerTest, AnUnclosedCodeIsText) {
  const std::string message = Code("http://p/1.png") + "x[ZR:image,urls=http://p/2.png";
  EXPECT_EQ(compose(message).text, imagePathCode(Composed(1)) + "x[ZR:image,urls=http://p/2.png");
  EXPECT_EQ(fetcher.urls, std::vector<std::string>{"http://p/1.png"});
}

TEST_F(ComposerTest, TrailByteLikeABracketDoesNotEndTheCode) {
  // "乗" is 0x81 0x5D in GBK: its trail byte is "]".
  const std::string url = "http://p/\x81\x5D.png";
  fetcher.pages[url] = "PIC:gbk";
  EXPECT_EQ(compose(Code(url) + "!").text, imagePathCode(Composed(1)) + "!");
  EXPECT_EQ(fetcher.urls.back(), url);
}

TEST_F(ComposerTest, NoCodeLeavesTheMessageAndWritesNothing) {
  const ComposedMessage out = compose("just text [ZR:face,id=1]");
  EXPECT_EQ(out.text, "just text [ZR:face,id=1]");
  EXPECT_EQ(out.pictures, nullptr);
  EXPECT_TRUE(fetcher.urls.empty());
  EXPECT_TRUE(files.files.empty());
}

// --- The time budget ---------------------------------------------------------------------

TEST_F(ComposerTest, PicturesShareOneBudgetAndTheRestStayWhenItIsSpent) {
  fetcher.millisecondsPerFetch = 6000;
  const std::string third = Code("http://p/3.png");
  const ComposedMessage out = compose(Code("http://p/1.png") + Code("http://p/2.png") + third + Code("http://p/1.png"));
  EXPECT_EQ(out.text, imagePathCode(Composed(1)) + imagePathCode(Composed(2)) + imagePathCode(Composed(3)) +
                          Code("http://p/1.png"));
  // Each download may take what is left of the budget, and no more.
  EXPECT_EQ(fetcher.limits, (std::vector<int64_t>{kMessagePictureBudgetMs, kMessagePictureBudgetMs - 6000,
                                                  kMessagePictureBudgetMs - 12000}));
  // The next message has a budget of its own.
  fetcher.limits.clear();
  compose(Code("http://p/1.png"));
  EXPECT_EQ(fetcher.limits, std::vector<int64_t>{kMessagePictureBudgetMs});
}

// --- Files: kept while a job holds them, and no longer -----------------------------------

TEST_F(ComposerTest, FilesGoWhenTheLastJobLetsThemGo) {
  ComposedMessage out = compose(Code("http://p/1.png") + Code("http://p/2.png"));
  std::shared_ptr<const void> groupJob = out.pictures, friendJob = out.pictures;
  out.pictures.reset();
  groupJob.reset();
  EXPECT_TRUE(files.has(Composed(1)));
  EXPECT_TRUE(files.has(Composed(2)));
  friendJob.reset();
  EXPECT_TRUE(files.files.empty());

  // A message whose pictures all stay as they came holds nothing.
  EXPECT_EQ(compose(Code("http://p/404")).pictures, nullptr);
}

TEST_F(ComposerTest, AFileHeldPastTheAgeBoundGoesAtTheNextComposition) {
  const ComposedMessage stuck = compose(Code("http://p/1.png"));
  now += kComposedPictureMaxAgeMs;
  const ComposedMessage next = compose(Code("http://p/2.png"));
  EXPECT_TRUE(files.has(Composed(1)));  // exactly at the bound: kept
  now += 1;
  compose("no pictures");
  EXPECT_FALSE(files.has(Composed(1)));
  EXPECT_TRUE(files.has(Composed(2)));
}

TEST_F(ComposerTest, LeftoversOfEarlierRunsAreRemoved) {
  const std::set<std::string> earlier = {kDir + "\\合成后图片_7.png", kDir + "\\合成后图片.png",
                                         kDir + "\\合成后图片_3.tmp", kDir + "\\背景图片.png"};
  for (const std::string& path : earlier) files.files[path] = "old";
  files.files[kDir + "\\配置.ini"] = "[x]";
  composer.removeLeftovers();
  EXPECT_EQ(paths(), std::set<std::string>{kDir + "\\配置.ini"});

  // The first composition in a folder removes them too, but never a file a job holds.
  for (const std::string& path : earlier) files.files[path] = "old";
  MessagePictureComposer fresh{settings, fetcher, renderer, files, [] { return kDir; }, [this] { return now; }};
  const ComposedMessage held = fresh.ComposeMessagePictures(Code("http://p/1.png"));
  EXPECT_EQ(paths(), (std::set<std::string>{kDir + "\\配置.ini", Composed(1)}));
  fresh.removeLeftovers();
  EXPECT_TRUE(files.has(Composed(1)));
}

// --- Threads --------------------------------------------------------------------------------

// Two host threads compose at once: the second waits for the first, and each
// picture still gets its own file.
class SlowFetcher final : public PageFetcher {
 public:
  std::string FetchPage(std::string_view, int64_t) override {
    const int now = ++inFlight;
    int seen = maxInFlight.load();
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inFlight;
    return "PIC:slow";
  }
  std::atomic<int> inFlight{0}, maxInFlight{0};
};

TEST(MessagePictureComposerThreads, OverlappingCallsAreSerialised) {
  Settings settings;
  settings.setText(TextField::watermarkText, "T");
  SlowFetcher fetcher;
  FakeRenderer renderer;
  FakeFiles files;
  MessagePictureComposer composer(settings, fetcher, renderer, files, [] { return kDir; }, [] { return int64_t{0}; });
  std::vector<ComposedMessage> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = composer.ComposeMessagePictures("[ZR:image,urls=u]"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(fetcher.maxInFlight.load(), 1);
  std::set<std::string> texts;
  for (const ComposedMessage& r : results) texts.insert(r.text);
  EXPECT_EQ(texts.size(), results.size());
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(files.has(Composed(n))) << n;
}

}  // namespace
}  // namespace morvane
