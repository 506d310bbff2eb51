// The picture work of one message, timed under Wine with the plug-in's own code:
//   picture_bench.exe <picture> <watermark.png> <runs> [<address>]
// Prints the milliseconds RenderWatermarks takes to stamp the text and the
// picture watermark on <picture> and encode it as PNG, and, given an address,
// the time ComposeMessagePictures holds the host's thread for a message of one
// picture downloaded from there (download, stamp, PNG, file written).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "http/fetch_wininet_win32.h"
#include "picture/composer.h"
#include "picture/renderer_gdiplus_win32.h"
#include "settings/settings.h"
#include "win32_support.h"

namespace {

using namespace morvane;

std::string ReadFileBytes(const char* path) {
  std::string out;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Work>
std::vector<double> Time(int runs, Work work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER a, b;
    ::QueryPerformanceCounter(&a);
    if (!work()) return {};
    ::QueryPerformanceCounter(&b);
    ms.push_back(Milliseconds(a, b));
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void Report(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("%s: FAILED\n", what);
    return;
  }
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%s: median %.1f ms, min %.1f ms, mean %.1f ms over %zu runs\n", what, ms[ms.size() / 2], ms.front(),
              sum / static_cast<double>(ms.size()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: picture_bench.exe <picture> <watermark.png> <runs> [<address>]\n");
    return 2;
  }
  const std::string picture = ReadFileBytes(argv[1]);
  const std::string mark = ReadFileBytes(argv[2]);
  const int runs = std::max(1, std::atoi(argv[3]));

  Settings settings;
  settings.setText(TextField::watermarkText, "水印 Morvane");
  settings.setChoice(ChoiceField::watermarkTextPos, 5);     // 右下
  settings.setWatermarkPicture({mark, argv[2]});
  settings.setChoice(ChoiceField::watermarkPicturePos, 3);  // 中间

  GdiplusSession gdiplus;
  GdiplusRenderer renderer(gdiplus);
  const WatermarkLayout layout = ComposerLayout(settings, mark);
  std::string png;
  const auto render = Time(runs, [&] {
    png = renderer.RenderWatermarks(picture, layout, kFormatPng);
    return !png.empty();
  });
  Report("dll render (text + picture -> PNG)", render);
  if (argc > 5) {
    if (FILE* f = std::fopen(argv[5], "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }

  if (argc > 4 && argv[4][0] != '\0') {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "picture_bench";
    ::CreateDirectoryA(dir.c_str(), nullptr);
    WinInetApi internet;
    InternetPageFetcher fetcher(internet);
    Win32PictureFiles files;
    MessagePictureComposer composer(settings, fetcher, renderer, files, [&] { return dir; },
                                    [] { return static_cast<int64_t>(::GetTickCount64()); });
    const std::string message = std::string("[ZR:image,urls=") + argv[4] + "]";
    const auto compose = Time(runs, [&] {
      // The lease goes at once, as it does when the last job has posted.
      return composer.ComposeMessagePictures(message).text != message;
    });
    Report("host thread per picture (loopback download + compose)", compose);
    ::RemoveDirectoryA(dir.c_str());
  }
  return 0;
}
