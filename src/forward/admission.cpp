#include "forward/admission.h"

#include <utility>

#include "host/codes.h"
#include "text/text.h"

namespace morvane {
namespace {

constexpr int kForwardPictures = 1;
constexpr int kForwardText = 2;

}  // namespace

void MessageAdmission::AdmitMessage(GroupMessage message) {
  try {
    admit(message);
  } catch (...) {
    // Out of memory on a huge message: the message is dropped like any other.
  }
}

void MessageAdmission::admit(GroupMessage& m) {
  if (!settings_.isOn(SwitchField::forwardOn)) return;
  if (settings_.isOn(SwitchField::scheduleOn) && gate_.get() == Gate::closed) return;
  if (!watchGroups_.get(settings_.text(TextField::watchGroups))->admits(m.group)) return;
  if (!watchMembers_.get(settings_.text(TextField::watchMembers))->admits(m.sender)) return;
  if (sensitiveWords_.get(settings_.text(TextField::sensitiveWords))->foundIn(m.text)) return;
  // Asked only now, so unwatched traffic costs no host call. A robot that
  // sees its own posts must not forward them again.
  const int64_t robot = host_.robotAccount();
  if (robot != 0 && robot == m.sender) return;

  std::string message = std::move(m.text);
  const int forwardType = settings_.choice(ChoiceField::forwardType);
  if (forwardType == kForwardPictures) {
    const int pictures = CountOccurrences(message, kImageCodeStart, false);
    log_.appendLog("次数", std::to_string(pictures));
    message = KeepImageCodes(message);
    // Nothing but the advert would be left to post.
    if (message.empty()) return;
  } else if (forwardType == kForwardText) {
    message = RemoveImageCodes(message);
  }

  replacements_.get(settings_.text(TextField::replacements))->applyTo(message);

  if (const std::string advert = settings_.text(TextField::tailAdvert); !advert.empty()) {
    message += "\r\n\r\n";
    message += advert;
  }

  std::shared_ptr<const void> pictures;
  if (settings_.hasWatermarkPicture() || !settings_.text(TextField::watermarkText).empty()) {
    ComposedMessage composed = composer_.ComposeMessagePictures(message);
    message = std::move(composed.text);
    pictures = std::move(composed.pictures);
  }

  auto groups = targetGroups_.get(settings_.text(TextField::targetGroups));
  auto friends = targetFriends_.get(settings_.text(TextField::targetFriends));
  const bool toGroups = !groups->empty();
  const bool toFriends = !friends->empty();
  if (toGroups) {
    // The last job takes the text itself; only a second job needs a copy.
    jobs_.submit({ForwardKind::groups, toFriends ? message : std::move(message), std::move(groups), m.group, pictures});
  }
  if (toFriends) jobs_.submit({ForwardKind::friends, std::move(message), std::move(friends), std::nullopt, pictures});
}

}  // namespace morvane
