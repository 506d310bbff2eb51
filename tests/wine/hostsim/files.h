// Files and folders of the run, as the host sees them.
#pragma once

#include <string>

namespace hostsim {

bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Removes the folder with everything in it.
void RemoveTree(const std::string& dir);
// A Unix path from the command line (CTest passes those) as a Windows path.
std::string HostPath(const std::string& arg);
// hostsim.exe's folder, with its final "\\".
std::string ExeFolder();
std::string CurrentDirectory();

}  // namespace hostsim
