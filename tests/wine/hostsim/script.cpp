/*
 * Turns scenario text into the bytes the runner hands the plug-in. SplitWords cuts a line into
 * words and leaves backslash escapes for later. DecodeText expands escapes, ${NAME} environment
 * values and @repeat(N,text), converting the file's UTF-8 to GBK along the way. ShowText renders
 * GBK bytes readably for messages, and ParseInt reads a number within a range. Each error is
 * thrown as a ScriptError.
 */
#include "script.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace hostsim {

// Spaces and tabs separate words only outside quotes. Quote marks are dropped, so "a b" becomes
// one word, a b. A backslash stays attached to its next character, so an escaped quote neither
// toggles quoting nor ends the word. start points at the word's first byte, which is the opening
// quote when there is one.
std::vector<Word> SplitWords(std::string_view line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Word word;
    word.start = i;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i + 1 < line.size()) {
        word.raw += c;
        word.raw += line[++i];
      } else {
        word.raw += c;
      }
    }
    if (quoted) throw ScriptError("unterminated quote");
    words.push_back(std::move(word));
  }
  return words;
}

namespace {

// Counts first, then converts into a buffer of that size. In strict mode bad UTF-8 is an error,
// while lossy mode returns empty text when the count fails.
std::wstring WideFromUtf8(std::string_view utf8, bool strict) {
  if (utf8.empty()) return {};
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  int n = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) {
    if (strict) throw ScriptError("text is not UTF-8");
    return {};
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Code page 936 is GBK. In strict mode the lost flag reports characters with no GBK form, and they
// become an error. Lossy mode passes no flag, so such characters are replaced without notice.
std::string Gbk(std::string_view utf8, bool strict) {
  std::wstring wide = WideFromUtf8(utf8, strict);
  if (wide.empty()) return {};
  BOOL lost = FALSE;
  BOOL* lostFlag = strict ? &lost : nullptr;
  int n = ::WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, lostFlag);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, lostFlag);
  if (lost) throw ScriptError("text has a character that GBK cannot hold");
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kRepeat = "@repeat(";
// This caps both an @repeat count and the bytes it produces.
constexpr size_t kMaxText = 64u << 20;

}  // namespace

std::string GbkFromUtf8(std::string_view utf8) { return Gbk(utf8, true); }
std::string GbkFromUtf8Lossy(std::string_view utf8) { return Gbk(utf8, false); }

// Plain characters collect in pending as UTF-8 and are converted in runs by flush. Bytes from \x
// escapes, environment values and @repeat output are already GBK, so they go straight to out after
// a flush. For example, ab\x81 gives a, b and the single byte 0x81, which UTF-8 conversion would
// have rejected.
std::string DecodeText(std::string_view raw) {
  std::string out, pending;  // pending: UTF-8 not yet converted
  auto flush = [&] {
    out += GbkFromUtf8(pending);
    pending.clear();
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\') {
      if (i + 1 >= raw.size()) throw ScriptError("a lone backslash ends the text");
      char e = raw[++i];
      switch (e) {
        case 'r': pending += '\r'; break;
        case 'n': pending += '\n'; break;
        case 't': pending += '\t'; break;
        // These characters would otherwise be special to SplitWords or DecodeText: an escaped $ or
        // @ is never expanded.
        case '\\': case '"': case '@': case ' ': case '$': pending += e; break;
        case 'x': {
          int hi = i + 1 < raw.size() ? HexDigit(raw[i + 1]) : -1;
          int lo = i + 2 < raw.size() ? HexDigit(raw[i + 2]) : -1;
          if (hi < 0 || lo < 0) throw ScriptError("\\x needs two hex digits");
          flush();
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default: throw ScriptError(std::string("unknown escape \\") + e);
      }
    } else if (c == '$' && raw.substr(i, 2) == "${") {
      size_t close = raw.find('}', i);
      if (close == std::string_view::npos) throw ScriptError("${ without }");
      std::string name(raw.substr(i + 2, close - i - 2));
      std::optional<std::string> fallback;  // ${NAME:-text}
      if (const size_t dash = name.find(":-"); dash != std::string::npos) {
        fallback = name.substr(dash + 2);
        name.resize(dash);
      }
      char value[32768];
      DWORD n = name.empty() ? 0 : ::GetEnvironmentVariableA(name.c_str(), value, sizeof(value));
      if ((n == 0 || n >= sizeof(value)) && !fallback)
        throw ScriptError("the environment variable \"" + name + "\" is not set");
      flush();
      if (n == 0 || n >= sizeof(value)) {
        out += *fallback;
      } else {
        out.append(value, n);  // ANSI (GBK) already
      }
      i = close;
    } else if (c == '@' && raw.substr(i, kRepeat.size()) == kRepeat) {
      size_t comma = raw.find(',', i);
      size_t close = raw.find(')', i);
      if (comma == std::string_view::npos || close == std::string_view::npos || close < comma)
        throw ScriptError("@repeat needs the form @repeat(N,text)");
      int64_t count = ParseInt(raw.substr(i + kRepeat.size(), comma - i - kRepeat.size()), 0, kMaxText);
      std::string piece = DecodeText(raw.substr(comma + 1, close - comma - 1));
      // Dividing instead of multiplying keeps the check from overflowing; for example, a 1 MiB
      // piece allows a count of at most 64.
      if (!piece.empty() && static_cast<size_t>(count) > kMaxText / piece.size())
        throw ScriptError("@repeat makes more than 64 MiB");
      flush();
      out.reserve(out.size() + piece.size() * static_cast<size_t>(count));
      for (int64_t k = 0; k < count; ++k) out += piece;
      i = close;
    } else {
      pending += c;
    }
  }
  flush();
  return out;
}

// A lead byte 0x81 to 0xFE followed by a trail byte 0x40 to 0xFE other than 0x7F is copied as one
// GBK character. Control bytes and other high bytes become \xHH. Output stops once i reaches
// limit, where a pair may run one byte past it, and the total size is then appended.
std::string ShowText(std::string_view gbk, size_t limit) {
  std::string out;
  size_t i = 0;
  auto hex = [&](unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
  };
  while (i < gbk.size() && i < limit) {
    unsigned char b = static_cast<unsigned char>(gbk[i]);
    if (b >= 0x81 && b <= 0xFE && i + 1 < gbk.size()) {
      unsigned char t = static_cast<unsigned char>(gbk[i + 1]);
      if (t >= 0x40 && t <= 0xFE && t != 0x7F) {
        out += gbk.substr(i, 2);
        i += 2;
        continue;
      }
    }
    if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b == '\t') out += "\\t";
    else if (b == '\\') out += "\\\\";
    else if (b < 0x20 || b >= 0x7F) hex(b);
    else out += static_cast<char>(b);
    ++i;
  }
  if (i < gbk.size()) out += "...(" + std::to_string(gbk.size()) + " bytes)";
  return out;
}

// The copy gives strtoll a terminator. Parsing is decimal only and must use the whole text, so
// "12x" fails, and so does a value beyond long long, which sets errno.
int64_t ParseInt(std::string_view text, int64_t min, int64_t max) {
  std::string s(text);
  if (s.empty()) throw ScriptError("a number is missing");
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < min || value > max)
    throw ScriptError("not a number in range [" + std::to_string(min) + ", " + std::to_string(max) + "]: " + s);
  return value;
}

}  // namespace hostsim
