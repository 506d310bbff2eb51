// hostsim's output: one line at a time from any thread, and the crash report.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace hostsim {

// The scenario line being run, for failure and crash reports.
extern std::atomic<int> gCurrentLine;

// printf-style; a line break is added.
void Print(const char* format, ...);

// The unhandled-exception filter: reports the crash and the line, exits with 3.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info);

// The manifest laid out for reading: one member per line, one line per
// object of an array of objects. Anything unexpected comes out as it is.
std::string PrettyManifest(const std::string& j);

}  // namespace hostsim
