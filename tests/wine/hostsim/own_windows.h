// The windows of this process and their controls, as the scenario commands
// look at them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace hostsim {

std::vector<HWND> ProcessWindows();  // top-level windows of this process
std::vector<HWND> Descendants(HWND parent);
std::string WindowText(HWND hwnd);  // ANSI
std::string ClassName(HWND hwnd);
std::vector<HWND> WindowsWithCaption(const std::string& caption);
// The text of a report-view list's cell (ANSI).
std::string ListItemText(HWND list, int row, int column);
// A control of this process's windows by its ID; nullptr when none has it.
HWND ControlById(int id);

std::wstring WideFromGbkText(const std::string& gbk);
std::string ControlTextGbk(HWND hwnd);

}  // namespace hostsim
