/*
 * Provides picture decoding, watermark drawing, encoding and whole-file access on top of GDI+, COM
 * streams and Win32 file calls. Each GDI+ object and stream is held by a unique_ptr whose deleter
 * calls the matching release function, so every early return frees what was made so far.
 * RenderWatermarks decodes the base picture and the optional watermark picture from memory, draws
 * on a 24- or 32-bit copy, and encodes that copy with the encoder found for the format.
 * GdiplusSession starts GDI+ and counts the live sessions in a shared atomic.
 */
#include "picture/renderer_gdiplus_win32.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "win32_support.h"

#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

namespace morvane {
namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::Ok;

// Counts sessions whose startup succeeded and that have not yet been destroyed; running() is true
// while any exist.
std::atomic<int> gSessions{0};

// One owner type per GDI+ object kind and for COM streams.
template <typename T, auto Release>
struct Releaser {
  // unique_ptr calls this only for a non-null pointer, so the release functions never see null.
  void operator()(T* p) const { Release(p); }
};
template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;

void ReleaseStream(IStream* s) { s->Release(); }
using Stream = Owned<IStream, ReleaseStream>;
using Bitmap = Owned<GpBitmap, gp::GdipDisposeImage>;
using Graphics = Owned<GpGraphics, gp::GdipDeleteGraphics>;
using FontFamily = Owned<Gdiplus::GpFontFamily, gp::GdipDeleteFontFamily>;
using Font = Owned<Gdiplus::GpFont, gp::GdipDeleteFont>;
using Brush = Owned<Gdiplus::GpSolidFill, gp::GdipDeleteBrush>;
using StringFormat = Owned<Gdiplus::GpStringFormat, gp::GdipDeleteStringFormat>;

// A global memory block until a stream takes it over.
struct GlobalBlock {
  HGLOBAL block = nullptr;
  // CreateStreamOnHGlobal takes a movable block. A failed allocation leaves block null, which
  // Decode checks.
  explicit GlobalBlock(size_t size) : block(::GlobalAlloc(GMEM_MOVEABLE, size)) {}
  ~GlobalBlock() {
    if (block) ::GlobalFree(block);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  // Gives up ownership without freeing, once a stream has taken the block over.
  HGLOBAL release() { return std::exchange(block, nullptr); }
};

// GlobalLock for one scope.
class LockedGlobal {
 public:
  // data_ is null when locking fails, and then the destructor does not unlock.
  explicit LockedGlobal(HGLOBAL block) : block_(block), data_(::GlobalLock(block)) {}
  ~LockedGlobal() {
    if (data_) ::GlobalUnlock(block_);
  }
  LockedGlobal(const LockedGlobal&) = delete;
  LockedGlobal& operator=(const LockedGlobal&) = delete;
  void* data() const { return data_; }

 private:
  HGLOBAL block_;
  void* data_;
};

// A picture decoded from bytes; GDI+ reads the stream lazily, so the stream
// lives as long as the picture (members go in reverse: the picture first).
struct Decoded {
  Stream stream;
  Bitmap bitmap;
  explicit operator bool() const { return bitmap != nullptr; }
};

Decoded Decode(std::string_view bytes) {
  Decoded out;
  // The header is read first: a small file can declare a size that would
  // exhaust the process once decoded.
  if (!PictureWithinBounds(bytes)) return out;
  // The bytes are copied into a global block of their own, because the stream is read lazily long
  // after the caller's buffer may be gone.
  GlobalBlock block(bytes.size());
  if (!block.block) return out;
  {
    // The lock ends before the stream takes the block, so the block stays locked only for the
    // copy.
    LockedGlobal locked(block.block);
    if (!locked.data()) return out;
    std::memcpy(locked.data(), bytes.data(), bytes.size());
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. Ownership moves only
  // on success; otherwise GlobalBlock frees the block.
  if (FAILED(::CreateStreamOnHGlobal(block.block, TRUE, &stream))) return out;
  block.release();
  out.stream.reset(stream);
  GpBitmap* bitmap = nullptr;
  // On a decoding failure out keeps the stream but no bitmap, and tests false.
  if (gp::GdipCreateBitmapFromStream(stream, &bitmap) == Ok && bitmap) out.bitmap.reset(bitmap);
  return out;
}

// Finds the installed encoder whose format GUID, printed as text, equals the text ImageFormatGuid
// gives for the format. Returns a zero CLSID when none matches or the list cannot be read.
CLSID EncoderFor(int format) {
  CLSID clsid{};
  UINT count = 0, size = 0;
  // The size is given in bytes and covers the strings the entries point to, so the buffer is sized
  // in bytes, not in entries.
  if (gp::GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return clsid;
  std::vector<std::byte> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (gp::GdipGetImageEncoders(count, size, codecs) != Ok) return clsid;
  const std::wstring wanted = win32::WideFromGbk(ImageFormatGuid(format));
  for (UINT i = 0; i < count; ++i) {
    wchar_t text[64] = {};
    ::StringFromGUID2(codecs[i].FormatID, text, 64);
    if (wanted == text) return codecs[i].Clsid;
  }
  return clsid;
}

// The encoded file bytes; empty when no encoder takes the format.
std::string EncodePicture(GpImage* image, int format) {
  const CLSID clsid = EncoderFor(format);
  IStream* raw = nullptr;
  // A null block makes the stream allocate and grow its own memory, which is freed together with
  // the stream.
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &raw))) return {};
  Stream stream(raw);
  if (gp::GdipSaveImageToStream(image, raw, &clsid, nullptr) != Ok) return {};
  HGLOBAL block = nullptr;
  if (FAILED(::GetHGlobalFromStream(raw, &block))) return {};
  STATSTG stat{};
  // The byte count comes from Stat because the global block can be larger than the bytes written.
  if (FAILED(raw->Stat(&stat, STATFLAG_NONAME))) return {};
  LockedGlobal locked(block);
  if (!locked.data()) return {};
  return std::string(static_cast<const char*>(locked.data()), static_cast<size_t>(stat.cbSize.QuadPart));
}

// Draws one text entry. When the family, font, brush or format cannot be made, only this entry is
// skipped and the other texts are still drawn.
void DrawText(GpGraphics* surface, const TextWatermark& entry, int W, int H, PresetRandom& random) {
  const std::wstring fontName = win32::WideFromGbk(entry.font);
  Gdiplus::GpFontFamily* rawFamily = nullptr;
  if (gp::GdipCreateFontFamilyFromName(fontName.c_str(), nullptr, &rawFamily) != Ok || !rawFamily) return;
  FontFamily family(rawFamily);
  Gdiplus::GpFont* rawFont = nullptr;
  gp::GdipCreateFont(rawFamily, entry.size, entry.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                     Gdiplus::UnitPixel, &rawFont);
  Font font(rawFont);
  Gdiplus::GpSolidFill* rawBrush = nullptr;
  gp::GdipCreateSolidFill(entry.argb, &rawBrush);
  Brush brush(rawBrush);
  Gdiplus::GpStringFormat* rawFormat = nullptr;
  gp::GdipCreateStringFormat(Gdiplus::StringFormatFlagsNoWrap, 0, &rawFormat);
  StringFormat format(rawFormat);
  if (!font || !brush || !format) return;

  gp::GdipSetTextRenderingHint(surface, entry.antiAlias ? Gdiplus::TextRenderingHintAntiAliasGridFit
                                                        : Gdiplus::TextRenderingHintSystemDefault);
  const std::wstring text = win32::WideFromGbk(entry.text);
  const INT length = static_cast<INT>(text.size());
  // The box the text takes, so that an anchor can put all of it inside.
  Gdiplus::RectF box(0, 0, 0, 0);
  // A corner placement does not depend on the text's size, so measuring is skipped and the box
  // stays 0 by 0.
  if (entry.at.kind != Placement::Kind::corner) {
    const Gdiplus::RectF unbounded(0, 0, 0, 0);
    gp::GdipMeasureString(surface, text.c_str(), length, font.get(), &unbounded, format.get(), &box, nullptr,
                          nullptr);
  }
  // Sizes are rounded up so the whole text fits: a measured 120.3 by 66.1 box is passed as 121 by
  // 67.
  const Point at = PlaceBox(entry.at, W, H, static_cast<int>(std::ceil(box.Width)),
                            static_cast<int>(std::ceil(box.Height)), random);
  const Gdiplus::RectF layout(static_cast<float>(at.x), static_cast<float>(at.y), 0, 0);
  // A layout rectangle of zero width and height draws from the point with no clipping, and the
  // no-wrap format keeps the text on one line.
  gp::GdipDrawString(surface, text.c_str(), length, font.get(), &layout, format.get(), brush.get());
}

}  // namespace

GdiplusSession::GdiplusSession() {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;  // version 1, no callback, background thread, external codecs
  // The token is kept only on success, so the destructor shuts down only sessions that actually
  // started.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Ok) {
    token_ = token;
    ++gSessions;
  }
}

GdiplusSession::~GdiplusSession() {
  if (token_ == 0) return;
  --gSessions;
  Gdiplus::GdiplusShutdown(token_);
}

bool GdiplusSession::running() { return gSessions.load() > 0; }

std::string GdiplusRenderer::RenderWatermarks(std::string_view picture, const WatermarkLayout& layout, int format) {
  // Without a started GDI+ session nothing is decoded and the result is empty.
  if (!gdiplus_.started()) return {};
  const Decoded base = Decode(picture);
  if (!base) return {};
  // The watermark picture is decoded only when there are both its bytes and at least one place to
  // draw it.
  const Decoded mark = layout.picture.empty() || layout.pictures.empty() ? Decoded{} : Decode(layout.picture);
  if (layout.texts.empty() && !mark) return {};

  UINT W = 0, H = 0, flags = 0;
  gp::GdipGetImageWidth(base.bitmap.get(), &W);
  gp::GdipGetImageHeight(base.bitmap.get(), &H);
  gp::GdipGetImageFlags(base.bitmap.get(), &flags);
  // A drawable copy: palette, 16-bit and grey pictures give no drawing surface.
  const Gdiplus::PixelFormat pixels =
      (flags & Gdiplus::ImageFlagsHasAlpha) != 0 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  GpBitmap* rawCopy = nullptr;
  if (gp::GdipCloneBitmapAreaI(0, 0, static_cast<INT>(W), static_cast<INT>(H), pixels, base.bitmap.get(),
                               &rawCopy) != Ok ||
      !rawCopy) {
    return {};
  }
  Bitmap copy(rawCopy);
  {
    // The graphics context is deleted at the end of this block, after the flush, so all drawing is
    // finished before the copy is encoded.
    GpGraphics* rawSurface = nullptr;
    if (gp::GdipGetImageGraphicsContext(copy.get(), &rawSurface) != Ok || !rawSurface) return {};
    Graphics surface(rawSurface);
    const int width = static_cast<int>(W), height = static_cast<int>(H);
    // Texts are drawn first, so picture copies land on top of them.
    for (const TextWatermark& entry : layout.texts) DrawText(surface.get(), entry, width, height, random_);
    if (mark) {
      UINT w = 0, h = 0;
      gp::GdipGetImageWidth(mark.bitmap.get(), &w);
      gp::GdipGetImageHeight(mark.bitmap.get(), &h);
      for (const PictureWatermark& entry : layout.pictures) {
        // The copy is scaled by a percentage of the watermark picture's own size: 400 by 200 at 50
        // gives 200 by 100. PlaceBox gets those sizes truncated to whole pixels.
        const float ww = static_cast<float>(w) / 100.0f * static_cast<float>(entry.percent);
        const float wh = static_cast<float>(h) / 100.0f * static_cast<float>(entry.percent);
        const Point at = PlaceBox(entry.at, width, height, static_cast<int>(ww), static_cast<int>(wh), random_);
        gp::GdipDrawImageRect(surface.get(), mark.bitmap.get(), static_cast<float>(at.x), static_cast<float>(at.y),
                              ww, wh);
      }
    }
    gp::GdipFlush(surface.get(), Gdiplus::FlushIntentionSync);
  }
  return EncodePicture(copy.get(), format);
}

int TickPresetRandom::drawPreset() {
  // Seeded from the tick count on each call, so two draws made at the same tick count give the
  // same value from 1 to 9.
  std::minstd_rand engine(::GetTickCount());
  return std::uniform_int_distribution<int>(1, 9)(engine);
}

namespace {

struct FileTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::CloseHandle(h); }
};
using ScopedFile = win32::ScopedHandle<FileTraits>;

struct FindTraits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::FindClose(h); }
};
using ScopedFind = win32::ScopedHandle<FindTraits>;

}  // namespace

bool Win32PictureFiles::writeFile(std::string_view path, std::string_view bytes) {
  // CREATE_ALWAYS empties any existing file, and share mode 0 keeps other openers out while it is
  // written.
  ScopedFile file(::CreateFileW(win32::WideFromGbk(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    // Written in pieces of at most 1 MiB so each count fits a DWORD. A write of zero bytes ends
    // the loop with false instead of looping forever.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

bool Win32PictureFiles::renameFile(std::string_view from, std::string_view to) {
  // Both paths are converted from GBK; MOVEFILE_REPLACE_EXISTING lets the rename overwrite an
  // existing target.
  return ::MoveFileExW(win32::WideFromGbk(from).c_str(), win32::WideFromGbk(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The outcome is not reported, so a missing file or any other failure is ignored.
void Win32PictureFiles::deleteFile(std::string_view path) { ::DeleteFileW(win32::WideFromGbk(path).c_str()); }

std::vector<std::string> Win32PictureFiles::listFiles(std::string_view directory, std::string_view prefix) {
  std::vector<std::string> paths;
  const std::string folder = std::string(directory) + "\\";
  WIN32_FIND_DATAW found{};
  // Directory d and prefix p search the pattern d\p*. When nothing matches, or the search cannot
  // start, the list is empty.
  ScopedFind find(::FindFirstFileW(win32::WideFromGbk(folder + std::string(prefix) + "*").c_str(), &found));
  if (!find) return paths;
  do {
    // Directories are skipped; each name is converted back to GBK and joined to the folder to give
    // a full path.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      paths.push_back(folder + win32::GbkFromWide(found.cFileName));
    }
  } while (::FindNextFileW(find.get(), &found));
  return paths;
}

}  // namespace morvane
