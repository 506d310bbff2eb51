/*
 * Holds the settings window's control table and the lookups run on it. Each entry gives a
 * control's ID, name, kind, parent, tab page, rectangle, caption, style, role and, for setting
 * controls, the field it binds. The small constructors fill in the fixed parts for each kind, and
 * OnPage sets the page. Rectangles are relative to the parent entry, so WindowRect adds up the
 * chain of parents to place a control in the window. FindControl maps an ID or a name to its
 * entry, and WrapsLines measures each line of a text against kLongestWrappedLine.
 */
#include "ui/window_layout.h"

#include <algorithm>
#include <array>

namespace morvane {
namespace {

using K = ControlKind;
using R = ControlRole;

// A setting control's ID comes from its field through ControlId, and the field's number is stored
// too, so a spec leads back to its TextField, SwitchField or ChoiceField. The -1 is the page,
// which stays until OnPage replaces it.
constexpr ControlSpec Edit(TextField field, std::string_view name, int parent, ControlRect rect, unsigned style = kPlain) {
  return {ControlId(field), name, K::edit, parent, -1, rect, {}, style, R::text, static_cast<int>(field)};
}
constexpr ControlSpec Check(SwitchField field, std::string_view name, int parent, ControlRect rect,
                            std::string_view caption) {
  return {ControlId(field), name, K::checkBox, parent, -1, rect, caption, kPlain, R::switchBox, static_cast<int>(field)};
}
constexpr ControlSpec Combo(ChoiceField field, std::string_view name, int parent, ControlRect rect) {
  return {ControlId(field), name, K::comboList, parent, -1, rect, {}, kPlain, R::choice, static_cast<int>(field)};
}
// Groups, labels and buttons are bound to no field; any member left out keeps ControlSpec's
// default.
constexpr ControlSpec Group(int id, std::string_view name, int parent, ControlRect rect, std::string_view caption) {
  return {id, name, K::groupBox, parent, -1, rect, caption};
}
constexpr ControlSpec Label(int id, std::string_view name, int parent, ControlRect rect, std::string_view caption,
                            unsigned style = kPlain) {
  return {id, name, K::label, parent, -1, rect, caption, style};
}
constexpr ControlSpec Button(int id, std::string_view name, int parent, ControlRect rect, std::string_view caption,
                             ControlRole role) {
  return {id, name, K::button, parent, -1, rect, caption, kPlain, role};
}
// Takes the spec by value and returns it with the page set, so the whole table stays one constant
// expression.
constexpr ControlSpec OnPage(int page, ControlSpec control) {
  control.page = page;
  return control;
}

// IDs for the group boxes, used within this table as the parents of the controls they enclose.
constexpr int kGroup17 = 3001, kGroup18 = 3002, kGroup19 = 3003, kGroup20 = 3004, kGroup2 = 3005, kGroup5 = 3006,
              kGroup6 = 3007, kGroup1 = 3008;

// Page -1 marks the entries outside the tab pages: the tabs themselves, the save button and the
// help-text label. Pages 0 to 2 hold the front page, the forwarding settings and the log. kGroup6
// and kGroup1 have kGroup5 as their parent, so the rectangles of their children pass through three
// offsets before reaching the tabs.
constexpr auto kLayout = std::to_array<ControlSpec>({
    {kTabsId, "高级选择夹1", K::tabs, 0, -1, {7, 8, 824, 616}, {}},
    Button(kSaveButtonId, "按钮1", 0, {8, 639, 824, 32}, "保存配置", R::save),
    {3000, "标签11", K::label, 0, -1, {847, 24, 296, 640}, {}, kMultiLine, R::helpText},

    // 首页
    OnPage(0, Group(kGroup17, "分组框17", kTabsId, {9, 36, 788, 356}, "公告")),
    OnPage(0, {kAnnouncementId, "透明标签_公告", K::label, kGroup17, -1, {84, 28, 636, 296}, {}, kMultiLine,
               R::announcement}),
    OnPage(0, Group(kGroup18, "分组框18", kTabsId, {9, 410, 392, 96}, "应用维护")),
    OnPage(0, Label(3010, "透明标签4", kGroup18, {32, 30, 74, 40}, "应用维护:")),
    OnPage(0, {kSupportContactId, "透明标签_客服qq", K::label, kGroup18, -1, {104, 29, 184, 40}, {}, kPlain,
               R::supportContact}),
    OnPage(0, Button(kSupportChatId, "超级按钮2", kGroup18, {293, 36, 50, 29}, "咨询", R::supportChat)),
    OnPage(0, Group(kGroup19, "分组框19", kTabsId, {425, 412, 372, 96}, "主人设置")),
    OnPage(0, Edit(TextField::owner, "编辑框_主人", kGroup19, {17, 34, 335, 32})),
    OnPage(0, Group(kGroup20, "分组框20", kTabsId, {9, 512, 788, 48}, {})),
    OnPage(0, Button(kUpdateLinkId, "超级按钮1", kGroup20, {75, 12, 85, 29}, "更新地址", R::updateLink)),
    OnPage(0, Button(kTutorialLinkId, "超级按钮4", kGroup20, {352, 12, 85, 29}, "视频教程", R::tutorialLink)),
    OnPage(0, Label(3011, "透明标签15", kTabsId, {8, 565, 809, 40},
                    "如果使用者利用该软件传递违法或违规信息等操作,一切后果均由使用者承担,与作者无关")),

    // 转发内容设置
    OnPage(1, Group(kGroup2, "分组框2", kTabsId, {17, 32, 784, 200}, {})),
    OnPage(1, Label(3020, "标签1", kGroup2, {8, 10, 104, 24}, "授权监控群")),
    OnPage(1, Edit(TextField::watchGroups, "编辑框_监控群", kGroup2, {11, 34, 178, 152}, kMultiLine | kVScroll)),
    OnPage(1, Label(3021, "标签2", kGroup2, {208, 8, 104, 24}, "授权监控群成员")),
    OnPage(1, Edit(TextField::watchMembers, "编辑框_监控群成员", kGroup2, {205, 32, 178, 152}, kMultiLine | kVScroll)),
    OnPage(1, Label(3022, "标签3", kGroup2, {400, 8, 104, 24}, "转发到群")),
    OnPage(1, Edit(TextField::targetGroups, "编辑框_转发群", kGroup2, {400, 32, 178, 152}, kMultiLine | kVScroll)),
    OnPage(1, Label(3023, "标签4", kGroup2, {592, 8, 104, 24}, "转发到好友")),
    OnPage(1, Edit(TextField::targetFriends, "编辑框_转发好友", kGroup2, {592, 32, 178, 152}, kMultiLine | kVScroll)),

    OnPage(1, Group(kGroup5, "分组框5", kTabsId, {18, 240, 783, 368}, "转发内容设置(可空)")),
    OnPage(1, Label(3030, "透明标签22", kGroup5, {8, 24, 95, 24}, "敏感词不转发")),
    OnPage(1, Edit(TextField::sensitiveWords, "编辑框_敏感", kGroup5, {96, 24, 312, 20})),
    OnPage(1, Label(3031, "标签5", kGroup5, {424, 22, 127, 24}, "多个敏感词用\"*\"隔开")),
    OnPage(1, Label(3032, "透明标签8", kGroup5, {8, 64, 96, 24}, "关键词替换")),
    OnPage(1, Edit(TextField::replacements, "编辑框_替换", kGroup5, {95, 65, 312, 20})),
    OnPage(1, Label(3033, "标签6", kGroup5, {423, 63, 263, 24}, "格式：关键词1=替换词1#关键词2=替换词2")),
    OnPage(1, Label(3034, "透明标签_", kGroup5, {12, 106, 103, 24}, "尾部广告")),
    OnPage(1, Edit(TextField::tailAdvert, "编辑框_广告", kGroup5, {95, 108, 312, 94}, kMultiLine)),
    OnPage(1, Label(3035, "透明标签17", kGroup5, {588, 23, 56, 24}, "转发类型")),
    OnPage(1, Combo(ChoiceField::forwardType, "组合框_类型", kGroup5, {655, 26, 88, 20})),
    OnPage(1, Check(SwitchField::forwardOn, "选择框_转图开关", kGroup5, {663, 88, 96, 24}, "选择框")),
    OnPage(1, Check(SwitchField::anonymous, "选择框_群匿名", kGroup5, {425, 103, 176, 24}, "群匿名转发(需要群开启匿名)")),
    OnPage(1, Label(3036, "透明标签10", kGroup5, {425, 138, 112, 24}, "转发间隔        --")),
    OnPage(1, Edit(TextField::pauseMin, "编辑框_间隔", kGroup5, {488, 140, 27, 20})),
    OnPage(1, Edit(TextField::pauseMax, "编辑框_间隔1", kGroup5, {541, 140, 27, 20})),
    OnPage(1, Label(3037, "透明标签11", kGroup5, {579, 138, 24, 24}, "秒")),

    OnPage(1, Group(kGroup6, "分组框6", kGroup5, {424, 183, 336, 171}, "监控时间设置")),
    OnPage(1, Check(SwitchField::scheduleOn, "选择框_时间开关", kGroup6, {16, 24, 105, 24}, "开启时间监控")),
    OnPage(1, Label(3040, "标签10", kGroup6, {15, 60, 314, 24}, "开始时间           (小时)--停止时间          (小时)")),
    OnPage(1, Edit(TextField::startHour, "编辑框_开始", kGroup6, {70, 62, 40, 20})),
    OnPage(1, Edit(TextField::stopHour, "编辑框_停止", kGroup6, {235, 63, 31, 20})),
    OnPage(1, Check(SwitchField::weekday1, "选择框_星期一", kGroup6, {17, 104, 64, 24}, "星期一")),
    OnPage(1, Check(SwitchField::weekday2, "选择框_星期二", kGroup6, {97, 104, 64, 24}, "星期二")),
    OnPage(1, Check(SwitchField::weekday3, "选择框_星期三", kGroup6, {177, 104, 64, 24}, "星期三")),
    OnPage(1, Check(SwitchField::weekday4, "选择框_星期四", kGroup6, {257, 104, 64, 24}, "星期四")),
    OnPage(1, Check(SwitchField::weekday5, "选择框_星期五", kGroup6, {17, 136, 64, 24}, "星期五")),
    OnPage(1, Check(SwitchField::weekday6, "选择框_星期六", kGroup6, {97, 136, 64, 24}, "星期六")),
    OnPage(1, Check(SwitchField::weekday7, "选择框_星期七", kGroup6, {177, 136, 64, 24}, "星期七")),

    OnPage(1, Group(kGroup1, "分组框1", kGroup5, {12, 225, 399, 128}, "图片加水印(留空为不添加)")),
    OnPage(1, Label(3050, "标签7", kGroup1, {17, 18, 62, 24}, "文字水印")),
    OnPage(1, Edit(TextField::watermarkText, "编辑框_水印", kGroup1, {71, 18, 200, 20})),
    OnPage(1, Label(3051, "标签8", kGroup1, {16, 54, 79, 24}, "文字水印位置")),
    OnPage(1, Combo(ChoiceField::watermarkTextPos, "组合框_文字", kGroup1, {96, 56, 88, 20})),
    OnPage(1, Label(3052, "标签9", kGroup1, {16, 88, 79, 24}, "图片水印位置")),
    OnPage(1, Combo(ChoiceField::watermarkPicturePos, "组合框_图片", kGroup1, {96, 91, 88, 20})),
    OnPage(1, Button(kAddPictureId, "按钮_加水印", kGroup1, {200, 51, 72, 24}, "加水印图", R::pickPicture)),
    OnPage(1, Button(kClearPictureId, "按钮_清水印", kGroup1, {200, 88, 72, 24}, "清空水印图", R::clearPicture)),
    OnPage(1, {kPictureId, "图片框_图片", K::picture, kGroup1, -1, {283, 15, 104, 104}, {}, kPlain, R::picture}),

    // 日志
    OnPage(2, {kLogListId, "超级列表框_日志", K::reportList, kTabsId, -1, {8, 32, 800, 568}, {}, kPlain, R::runLog}),
});

}  // namespace

// The table is static, so the span stays valid for the whole run of the program.
std::span<const ControlSpec> WindowLayout() { return kLayout; }

// True when no line of `text` is longer than kLongestWrappedLine bytes. The last line is measured
// too: that is the text after the final "\r\n", or the whole text when there is none.
bool WrapsLines(std::string_view text) {
  // An edit control breaks lines at "\r\n" only.
  for (;;) {
    const size_t end = text.find("\r\n");
    // When no separator is left, find returns npos and the min turns it into the rest of the text.
    // Example: "ab\r\ncde" measures 2, then drops 4 bytes and measures 3 with end at npos.
    if (std::min(end, text.size()) > kLongestWrappedLine) return false;
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 2);
  }
}

// Linear search of the table: returns the first entry with this ID, or null when none has it.
const ControlSpec* FindControl(int id) {
  for (const ControlSpec& control : kLayout)
    if (control.id == id) return &control;
  return nullptr;
}

// Compares whole names byte for byte; returns null when no entry matches.
const ControlSpec* FindControl(std::string_view name) {
  for (const ControlSpec& control : kLayout)
    if (control.name == name) return &control;
  return nullptr;
}

// Walks up the parent chain until a parent ID matches no entry, adding each parent's offset on the
// way. Example: the scheduleOn check box at {16, 24} gets 16+424+18+7 = 465 and 24+183+240+8 = 455
// through kGroup6, kGroup5 and the tabs.
ControlRect WindowRect(const ControlSpec& control) {
  ControlRect rect = control.rect;
  for (const ControlSpec* parent = FindControl(control.parent); parent; parent = FindControl(parent->parent)) {
    rect.x += parent->rect.x;
    rect.y += parent->rect.y;
  }
  return rect;
}

}  // namespace morvane
