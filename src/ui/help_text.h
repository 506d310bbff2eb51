// The help text of the settings window's label 标签11: the owner's command list
// ("菜单" reply) under the heading "远程命令", each command set apart by a blank
// line; the closing note (its last three lines) reads as one paragraph.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Built from `ownerHelp`, lines ended by "\r\n" as OwnerHelpText gives them.
std::string WindowHelpText(std::string_view ownerHelp);
// The same, from OwnerHelpText itself.
std::string WindowHelpText();

}  // namespace morvane
