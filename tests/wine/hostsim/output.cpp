#include "output.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace hostsim {

namespace {
std::mutex gOutputMutex;
}  // namespace

std::atomic<int> gCurrentLine{0};

void Print(const char* format, ...) {
  std::lock_guard lock(gOutputMutex);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stdout, "CRASH: exception 0x%08lX at %p while running line %d\n",
               info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress, gCurrentLine.load());
  std::fflush(stdout);
  ::ExitProcess(3);
  return EXCEPTION_EXECUTE_HANDLER;
}

namespace {

// The end of the compact JSON value that starts at i.
size_t JsonValueEnd(const std::string& j, size_t i) {
  int depth = 0;
  bool inString = false;
  for (; i < j.size(); ++i) {
    char c = j[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      if (!inString && depth == 0) return i + 1;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && c == ',') {
      return i;
    }
  }
  return j.size();
}

}  // namespace

std::string PrettyManifest(const std::string& j) {
  if (j.size() < 2 || j.front() != '{' || j.back() != '}') return j;
  std::string out = "{\n";
  size_t i = 1;
  while (i < j.size() - 1) {
    size_t keyEnd = JsonValueEnd(j, i);
    if (keyEnd >= j.size() || j[keyEnd] != ':') return j;
    size_t valueEnd = JsonValueEnd(j, keyEnd + 1);
    std::string value = j.substr(keyEnd + 1, valueEnd - keyEnd - 1);
    out += "    " + j.substr(i, keyEnd - i) + ":";
    if (value.size() > 2 && value[0] == '[' && value[1] == '{') {
      out += "[\n";
      size_t k = 1;
      while (k < value.size() - 1) {
        size_t end = JsonValueEnd(value, k);
        out += "      " + value.substr(k, end - k);
        k = end;
        if (k < value.size() - 1 && value[k] == ',') {
          out += ",";
          ++k;
        }
        out += "\n";
      }
      out += "    ]";
    } else {
      out += value;
    }
    i = valueEnd;
    if (i < j.size() - 1 && j[i] == ',') {
      out += ",";
      ++i;
    }
    out += "\n";
  }
  return out + "  }";
}

}  // namespace hostsim
