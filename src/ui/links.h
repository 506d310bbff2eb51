// What the settings window's support and link buttons do, decided from the
// publisher's texts. Opening the address and showing the notice are the
// window's.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// "咨询": the QQ web chat page for the support contact (an empty contact
// gives an empty "uin=").
std::string SupportChatAddress(std::string_view supportContact);

struct LinkAction {
  std::string address;  // opened when not empty
  std::string notice;   // otherwise shown in a message box captioned kNoticeCaption
};
inline constexpr std::string_view kNoticeCaption = "温馨提示";

// "更新地址" and "视频教程": the link, or the notice naming the support contact.
LinkAction LinkOrNotice(std::string_view link, std::string_view supportContact);

}  // namespace morvane
