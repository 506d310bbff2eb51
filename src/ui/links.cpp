/*
 * Builds the support chat address, and chooses between opening a link and showing a notice.
 */
#include "ui/links.h"

namespace morvane {

std::string SupportChatAddress(std::string_view supportContact) {
  std::string address = "http://wpa.qq.com/msgrd?v=3&uin=";
  address += supportContact;
  address += "&site=qq&menu=yes";
  return address;
}

LinkAction LinkOrNotice(std::string_view link, std::string_view supportContact) {
  // A non-empty link wins. The notice is built only when there is no link.
  if (!link.empty()) return {std::string(link), {}};
  std::string notice = "作者还未添加,请联系作者添加!客服qq";
  notice += supportContact;
  return {{}, notice};
}

}  // namespace morvane
