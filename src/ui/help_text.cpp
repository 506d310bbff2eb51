/*
 * Splits the owner's command list at each "\r\n" and rejoins it under a heading. Each line break
 * is doubled, except after the last three lines.
 */
#include "ui/help_text.h"

#include <vector>

#include "commands/owner_commands.h"

namespace morvane {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr size_t kNoteLines = 3;

}  // namespace

std::string WindowHelpText(std::string_view ownerHelp) {
  std::vector<std::string_view> lines;
  while (!ownerHelp.empty()) {
    const size_t end = ownerHelp.find(kLineBreak);
    lines.push_back(ownerHelp.substr(0, end));
    ownerHelp.remove_prefix(end == std::string_view::npos ? ownerHelp.size() : end + kLineBreak.size());
  }
  std::string text = "远程命令\r\n\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    text += kLineBreak;
    if (i + kNoteLines < lines.size()) text += kLineBreak;
  }
  return text;
}

std::string WindowHelpText() { return WindowHelpText(OwnerHelpText()); }

}  // namespace morvane
