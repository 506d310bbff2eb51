// hostsim: plays the QQ robot host for the plug-in DLL, under Wine.
//
//   hostsim [-v] [--keep] [--plugin <dll>] <scenario.scn>
//   hostsim --commands            (lists the commands)
//   hostsim ... --run-dir <dir> --from-line <n> <scenario.scn>   (restart: runner.cpp)
//
// It loads the stand-in KXOffer.dll from its own folder (to steer it and read
// what the plug-in asked of the host), then loads the plug-in (default:
// com.tavrel.dll beside hostsim.exe) with LoadLibrary as the host does and
// looks up its seventeen exports by name. Every export call goes through a
// thunk that checks how many stack bytes the export removed. The thread that
// runs the script plays the host's main thread: it calls AppInfo, Initialize,
// the lifecycle events and the menu, and pumps window messages whenever it
// waits. Chat events go to one event thread, as the host delivers them.
// Each run gets a fresh folder in the temp folder, removed afterwards unless
// --keep: it is the current directory and holds the app directory. -v prints
// the host calls as they happen and the manifest laid out for reading.
//
// The scenario language, one command per line, is described with the command
// table in commands.cpp; `hostsim --commands` lists it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files.h"
#include "output.h"
#include "runner.h"

int main(int argc, char** argv) {
  using namespace hostsim;
  const char* kUsage =
      "usage: hostsim [-v] [--keep] [--plugin <dll>] [--run-dir <dir> --from-line <n>] <scenario.scn> | --commands";
  ::SetUnhandledExceptionFilter(OnCrash);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  bool verbose = false, keep = false;
  std::string plugin, scenario, runDir;
  int fromLine = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-v") verbose = true;
    else if (arg == "--keep") keep = true;
    else if (arg == "--plugin" && i + 1 < argc) plugin = HostPath(argv[++i]);
    else if (arg == "--run-dir" && i + 1 < argc) runDir = HostPath(argv[++i]);
    else if (arg == "--from-line" && i + 1 < argc) fromLine = std::atoi(argv[++i]);
    else if (arg == "--commands") {
      for (size_t k = 0; k < kCommandCount; ++k) Print("%s %s", kCommands[k].name, kCommands[k].usage);
      return 0;
    } else if (scenario.empty() && !arg.empty() && arg[0] != '-') scenario = HostPath(arg);
    else {
      Print("%s", kUsage);
      return 2;
    }
  }
  if (scenario.empty()) {
    Print("%s", kUsage);
    return 2;
  }
  if (plugin.empty()) plugin = ExeFolder() + "com.tavrel.dll";
  char full[MAX_PATH * 4];
  if (::GetFullPathNameA(plugin.c_str(), sizeof(full), full, nullptr)) plugin = full;  // the run changes directory
  Runner runner(verbose, keep);
  if (!runDir.empty()) runner.continueRun(runDir, fromLine);
  int code = runner.run(scenario, plugin);
  std::fflush(stdout);
  return code;
}
