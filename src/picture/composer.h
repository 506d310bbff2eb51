// The step that watermarks every picture of a message before it is forwarded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/fetch.h"
#include "picture/watermark.h"
#include "settings/settings.h"

namespace morvane {

// A message with its pictures swapped for composed files. `pictures` keeps the
// files: each job that posts the text holds a copy, and the files are deleted
// when the last copy is let go (null when the text names no composed file).
struct ComposedMessage {
  std::string text;
  std::shared_ptr<const void> pictures;
};

class PictureComposer {
 public:
  virtual ~PictureComposer() = default;
  // The message with each picture code that could be downloaded and stamped
  // replaced by a code for a local, watermarked PNG; every other code, and all
  // text, stays as it is.
  virtual ComposedMessage ComposeMessagePictures(const std::string& message) = 0;
};

// Leaves every message as it is.
class UnchangedPictures final : public PictureComposer {
 public:
  ComposedMessage ComposeMessagePictures(const std::string& message) override { return {message, nullptr}; }
};

// Decoding, drawing and encoding of pictures given as file bytes.
class PictureRenderer {
 public:
  virtual ~PictureRenderer() = default;
  // The picture with the layout drawn (texts, then picture copies), encoded in
  // `format`. Empty when the picture cannot be decoded or is over
  // kMaxPicturePixels, when the layout has no text and its watermark picture
  // cannot be decoded, or when encoding gives no bytes.
  virtual std::string RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) = 0;
};

// Whole-file access by GBK path.
class PictureFiles {
 public:
  virtual ~PictureFiles() = default;
  // True only when every byte was written.
  virtual bool writeFile(std::string_view path, std::string_view bytes) = 0;
  // Replaces `to` when it exists.
  virtual bool renameFile(std::string_view from, std::string_view to) = 0;
  virtual void deleteFile(std::string_view path) = 0;
  // Full paths of the files in `directory` whose names begin with `prefix`.
  virtual std::vector<std::string> listFiles(std::string_view directory, std::string_view prefix) = 0;
};

// Composed pictures are "\合成后图片_<n>.png", written as "…_<n>.tmp" first.
inline constexpr std::string_view kComposedPictureStem = "\\合成后图片";
// Earlier versions left a scratch copy and one shared "\合成后图片.png" in the
// data folder; both go on start-up with the files of earlier runs.
inline constexpr std::string_view kScratchPictureFile = "\\背景图片.png";

// All pictures of one message share this much time on the host's thread, which
// holds the composition lock meanwhile, so later messages queue behind it. A
// picture server answers in well under a second; codes still waiting when the
// time is up stay as they are.
inline constexpr int64_t kMessagePictureBudgetMs = 15000;
// A composed file is deleted when its jobs let it go; one that outlives this
// (a job left behind by a stopped queue) is deleted at the next composition.
// Longer than any real job: 200 targets with 5-minute pauses take under 17 hours.
inline constexpr int64_t kComposedPictureMaxAgeMs = 24LL * 60 * 60 * 1000;

// What the composer stamps: the settings' text in 微软雅黑 50 px, black at alpha
// 250, bold and anti-aliased, 30 px from the left or right and 50 px from the top
// or bottom border; the watermark picture at half its size with the same margins.
// Placement index 0..5: 无, 左上, 左下, 中间, 右上, 右下; 无 and unknown place like 左上.
Placement ComposerPlacement(int index);
WatermarkLayout ComposerLayout(const Settings& settings, const std::string& watermarkPicture);

// Downloads every picture of a message, stamps the configured watermarks on it,
// saves it as a PNG of its own in the app directory and swaps its code for a
// path code. Compositions are serialised.
class MessagePictureComposer final : public PictureComposer {
 public:
  MessagePictureComposer(const Settings& settings, PageFetcher& fetcher, PictureRenderer& renderer,
                         PictureFiles& files, std::function<std::string()> appDirectory,
                         std::function<int64_t()> steadyMilliseconds);
  ComposedMessage ComposeMessagePictures(const std::string& message) override;

  // Deletes composed and scratch files of earlier runs from the app directory.
  void removeLeftovers();

  class LiveFiles;

 private:
  void removeLeftoversIn(const std::string& directory);
  // The path code for the picture, or nothing when it stays as it came.
  std::string composeOne(std::string_view code, const std::string& directory, int64_t deadline,
                         std::vector<std::string>& written);

  const Settings& settings_;
  PageFetcher& fetcher_;
  PictureRenderer& renderer_;
  PictureFiles& files_;
  std::function<std::string()> appDirectory_;
  std::function<int64_t()> now_;
  std::shared_ptr<LiveFiles> live_;
  std::mutex mutex_;
  uint64_t sequence_ = 0;       // composed pictures so far, under mutex_
  std::string cleanedDirectory_;  // leftovers removed from it, under mutex_
};

}  // namespace morvane
