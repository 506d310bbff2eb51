#include "picture/composer.h"

#include <algorithm>
#include <map>
#include <utility>

#include "host/codes.h"
#include "text/text.h"

namespace morvane {

Placement ComposerPlacement(int index) {
  constexpr Point kMargin{30, 50};
  switch (index) {
    case 2: return Placement::Inside(Anchor::bottomLeft, kMargin);
    case 3: return Placement::Inside(Anchor::centre, kMargin);
    case 4: return Placement::Inside(Anchor::topRight, kMargin);
    case 5: return Placement::Inside(Anchor::bottomRight, kMargin);
    default: return Placement::Inside(Anchor::topLeft, kMargin);
  }
}

WatermarkLayout ComposerLayout(const Settings& settings, const std::string& watermarkPicture) {
  WatermarkLayout layout;
  if (std::string text = settings.text(TextField::watermarkText); !text.empty()) {
    layout.texts.push_back({
        .text = std::move(text),
        .at = ComposerPlacement(settings.choice(ChoiceField::watermarkTextPos)),
        .font = "微软雅黑",
        .size = 50,
        .argb = ArgbFromColour(0, 250),
        .antiAlias = true,
        .bold = true,
    });
  }
  // A picture that begins with a zero byte counts as not set.
  if (!watermarkPicture.empty() && watermarkPicture.front() != '\0') {
    layout.picture = watermarkPicture;
    layout.pictures.push_back({ComposerPlacement(settings.choice(ChoiceField::watermarkPicturePos)), 50});
  }
  return layout;
}

// The composed files that jobs still hold, with the time each was written.
class MessagePictureComposer::LiveFiles {
 public:
  explicit LiveFiles(PictureFiles& files) : files_(files) {}

  void add(const std::string& path, int64_t now) {
    const std::lock_guard lock(mutex_);
    written_[path] = now;
  }
  bool holds(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return written_.contains(path);
  }
  void release(const std::vector<std::string>& paths) {
    const std::lock_guard lock(mutex_);
    for (const std::string& path : paths) {
      if (written_.erase(path) == 1) files_.deleteFile(path);
    }
  }
  void removeOlderThan(int64_t oldest) {
    const std::lock_guard lock(mutex_);
    std::erase_if(written_, [&](const auto& entry) {
      if (entry.second >= oldest) return false;
      files_.deleteFile(entry.first);
      return true;
    });
  }

 private:
  PictureFiles& files_;
  std::mutex mutex_;
  std::map<std::string, int64_t> written_;
};

namespace {

// Held by every job that posts the message; the last one out deletes the files.
struct PicturesLease {
  std::shared_ptr<MessagePictureComposer::LiveFiles> live;
  std::vector<std::string> paths;
  ~PicturesLease() {
    try {
      live->release(paths);
    } catch (...) {
      // A file left behind goes at the age bound or the next start-up.
    }
  }
};

}  // namespace

MessagePictureComposer::MessagePictureComposer(const Settings& settings, PageFetcher& fetcher,
                                               PictureRenderer& renderer, PictureFiles& files,
                                               std::function<std::string()> appDirectory,
                                               std::function<int64_t()> steadyMilliseconds)
    : settings_(settings),
      fetcher_(fetcher),
      renderer_(renderer),
      files_(files),
      appDirectory_(std::move(appDirectory)),
      now_(std::move(steadyMilliseconds)),
      live_(std::make_shared<LiveFiles>(files)) {}

void MessagePictureComposer::removeLeftovers() {
  const std::lock_guard lock(mutex_);
  removeLeftoversIn(appDirectory_());
}

void MessagePictureComposer::removeLeftoversIn(const std::string& directory) {
  for (const std::string& path : files_.listFiles(directory, kComposedPictureStem.substr(1))) {
    if (!live_->holds(path)) files_.deleteFile(path);
  }
  files_.deleteFile(directory + std::string(kScratchPictureFile));
  cleanedDirectory_ = directory;
}

std::string MessagePictureComposer::composeOne(std::string_view code, const std::string& directory,
                                               int64_t deadline, std::vector<std::string>& written) {
  const int64_t remaining = deadline - now_();
  if (remaining <= 0) return {};
  const std::string address = ImageCodeAddress(code);
  if (address.empty()) return {};
  const std::string picture = fetcher_.FetchPage(address, remaining);
  if (picture.empty()) return {};

  const std::string watermark = settings_.watermarkPicture().bytes;
  const std::string composed = renderer_.RenderWatermarks(picture, ComposerLayout(settings_, watermark), kFormatPng);
  if (composed.empty()) return {};

  // Written under a temporary name and renamed, so the host never finds a
  // partial file under the name it posts.
  const std::string name = directory + std::string(kComposedPictureStem) + "_" + std::to_string(++sequence_);
  const std::string temporary = name + ".tmp";
  const std::string path = name + ".png";
  if (!files_.writeFile(temporary, composed) || !files_.renameFile(temporary, path)) {
    files_.deleteFile(temporary);
    return {};
  }
  live_->add(path, now_());
  written.push_back(path);
  return imagePathCode(path);
}

ComposedMessage MessagePictureComposer::ComposeMessagePictures(const std::string& message) {
  const std::lock_guard lock(mutex_);
  const int64_t start = now_();
  live_->removeOlderThan(start - kComposedPictureMaxAgeMs);
  const std::vector<CodeRange> codes = FindImageCodes(message);
  if (codes.empty()) return {message, nullptr};

  const std::string directory = appDirectory_();
  if (directory != cleanedDirectory_) removeLeftoversIn(directory);
  const int64_t deadline = start + kMessagePictureBudgetMs;
  // Made first, so the files written so far go even when a later step throws.
  auto lease = std::make_shared<PicturesLease>(PicturesLease{live_, {}});
  std::string result;
  size_t copied = 0;
  for (const CodeRange& range : codes) {
    result.append(message, copied, range.begin - copied);
    const std::string_view code = std::string_view(message).substr(range.begin, range.end - range.begin);
    const std::string pathCode = composeOne(code, directory, deadline, lease->paths);
    result += pathCode.empty() ? code : std::string_view(pathCode);
    copied = range.end;
  }
  result.append(message, copied);
  if (lease->paths.empty()) return {std::move(result), nullptr};
  return {std::move(result), std::move(lease)};
}

}  // namespace morvane
