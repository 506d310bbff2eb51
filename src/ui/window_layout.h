// The settings window "Morvane机器人" as data: every control with its ID, kind,
// page, place and caption, and the role it plays. The Win32 window creates its
// controls from this table; the host simulator finds controls by these IDs and
// names. Portable: no platform types.
//
// Control IDs are stable for tests and tools:
//   2000 + TextField index    edit boxes        (编辑框_监控群 = 2000 ... 编辑框_主人 = 2012)
//   2100 + SwitchField index  check boxes       (选择框_转图开关 = 2100 ... 选择框_星期七 = 2109)
//   2200 + ChoiceField index  combo boxes       (组合框_类型 = 2200, 组合框_文字 = 2201, 组合框_图片 = 2202)
//   2300 图片框_图片, 2301 透明标签_公告, 2302 透明标签_客服qq
//   1001 保存配置, 1002 the tab control, 1003 超级列表框_日志,
//   1010 加水印图, 1011 清空水印图, 1012 咨询, 1013 更新地址, 1014 视频教程
//   3000 and up: group boxes and labels, which nothing addresses.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "settings/settings.h"

namespace morvane {

inline constexpr std::string_view kWindowCaption = "Morvane机器人";
inline constexpr int kWindowX = 50, kWindowY = 50, kWindowWidth = 1169, kWindowHeight = 712;
inline constexpr int kPageCount = 3;
inline constexpr std::string_view kPageNames[kPageCount] = {"首页", "转发内容设置", "日志"};

struct LogColumn {
  std::string_view title;
  int width;
};
inline constexpr LogColumn kLogColumns[] = {{"时间", 200}, {"类型", 100}, {"事件", 480}};

inline constexpr int kSaveButtonId = 1001;
inline constexpr int kTabsId = 1002;
inline constexpr int kLogListId = 1003;
inline constexpr int kAddPictureId = 1010;
inline constexpr int kClearPictureId = 1011;
inline constexpr int kSupportChatId = 1012;
inline constexpr int kUpdateLinkId = 1013;
inline constexpr int kTutorialLinkId = 1014;
inline constexpr int kPictureId = 2300;
inline constexpr int kAnnouncementId = 2301;
inline constexpr int kSupportContactId = 2302;

constexpr int ControlId(TextField field) { return 2000 + static_cast<int>(field); }
constexpr int ControlId(SwitchField field) { return 2100 + static_cast<int>(field); }
constexpr int ControlId(ChoiceField field) { return 2200 + static_cast<int>(field); }

enum class ControlKind { tabs, groupBox, label, button, checkBox, edit, comboList, picture, reportList };

// Style bits that differ between controls of one kind.
enum ControlStyle : unsigned {
  kPlain = 0,
  kMultiLine = 1u << 0,  // edit box or label of several lines; edit boxes wrap
  kVScroll = 1u << 1,    // vertical scroll bar
};

// What a control does for the window.
enum class ControlRole {
  decoration,      // group boxes, fixed labels, the tab control
  text,            // edit box bound to a TextField
  switchBox,       // check box bound to a SwitchField
  choice,          // combo box bound to a ChoiceField
  picture,         // the watermark picture
  helpText,        // 标签11
  announcement,    // publisher's announcementText
  supportContact,  // publisher's supportContact
  runLog,          // the run log list
  save,
  pickPicture,
  clearPicture,
  supportChat,
  updateLink,
  tutorialLink,
};

struct ControlRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ControlRect&) const = default;
};

struct ControlSpec {
  int id;
  std::string_view name;
  ControlKind kind;
  int parent;  // the enclosing control's ID, 0 for the window itself
  int page;    // tab page index, -1 for a control on the window
  ControlRect rect;  // relative to the parent; tab pages start at the tab control's corner
  std::string_view caption;
  unsigned style = kPlain;
  ControlRole role = ControlRole::decoration;
  int field = 0;  // the bound field's enum value, for text, switchBox and choice
};

// Every control, parents before their children, in creation order.
std::span<const ControlSpec> WindowLayout();

// The multi-line edit boxes wrap their lines, but the edit control's wrapping
// takes time that grows with the square of a line's length, on the window's
// thread, which is the host's (measured under Wine: 4 KiB 0.2 s, 16 KiB 3 s,
// 32 KiB 12 s). A text holding a longer line is shown unwrapped, with a
// horizontal scroll bar.
inline constexpr size_t kLongestWrappedLine = 4096;
// True when every "\r\n"-separated line of `text` is at most kLongestWrappedLine bytes.
bool WrapsLines(std::string_view text);

// nullptr when there is none.
const ControlSpec* FindControl(int id);
const ControlSpec* FindControl(std::string_view name);

// The control's place in the window's client area.
ControlRect WindowRect(const ControlSpec& control);

}  // namespace morvane
